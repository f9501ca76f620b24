// Address translation: alias expansion with keep flags, ORCPT and loops, the rename maps and
// their order, rejected entries and pairs.
#include "delivery/alias_table.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/mailformat/wide_lines.h"
#include "tests/net/list_fixtures.h"

namespace brask {
namespace {

using R = EnvelopeRecipient;

// Checks the two ways AliasTable changes recipients. Expansion can turn one recipient into several
// and records the first address as ORCPT, while the rename maps rewrite a recipient and leave its
// ORCPT alone. Small builders turn C strings into the lists the table takes, and Describe turns
// results back into text, so that one comparison covers addresses, order and ORCPT. A table is
// filled first and queried afterwards; the last test shares one filled table among several threads
// that do nothing but look up.
struct Alias {
  const char* source;
  const char* target;
  int32_t keep;
};

// One recipient as "address" or "address <orcpt>".
std::string Describe(const R& recipient) {
  std::string text = Str(recipient.address);
  // The flag decides whether there is an ORCPT, not whether the text is empty.
  if ((recipient.dsnFlags & R::HasOrcpt) != 0) {
    text += " <" + Str(recipient.dsnText) + ">";
  }
  return text;
}

std::vector<std::string> Describe(const RecipientArray& list) {
  std::vector<std::string> out;
  // Positions in a RecipientArray start at 1, so the loop includes Count() itself.
  for (uint32_t i = 1; i <= list.Count(); ++i) {
    out.push_back(Describe(*list.At(i)));
  }
  return out;
}

// Recipients built here carry no ORCPT, so one that shows up in a result was added by the
// expansion.
RecipientArray Recipients(const std::vector<const char*>& addresses) {
  RecipientArray list;
  for (const char* address : addresses) {
    list.Append(R(SharedString(address)));
  }
  return list;
}

TEST(AliasTable, ExpandRecipients) {
  struct Case {
    const char* label;
    std::vector<Alias> aliases;
    std::vector<const char*> in;
    bool wantChanged;
    std::vector<std::string> want; // out when changed
  };

  // The ORCPT names the address as first given, in its own spelling, through all passes: a to b to
  // c ends as c with ORCPT a. Two aliases that point at each other swap the address in each pass,
  // and since ten is even it ends as a again. A kept source follows its target and gets no ORCPT.
  // Where b stands after a, the translated b takes its place; where b stands ahead of a and is the
  // one target, the list counts as unchanged.
  const Case cases[] = {
      {"keep flag keeps the source after the target",
       {{"a@x.org", "b@x.org", 1}},
       {"a@x.org"},
       true,
       {"b@x.org <rfc822;a@x.org>", "a@x.org"}},
      {"without keep the source is replaced",
       {{"a@x.org", "b@x.org", 0}},
       {"a@x.org"},
       true,
       {"b@x.org <rfc822;a@x.org>"}},
      {"one source, two targets",
       {{"a@x.org", "b@x.org", 0}, {"a@x.org", "c@x.org", 0}},
       {"a@x.org"},
       true,
       {"b@x.org <rfc822;a@x.org>", "c@x.org <rfc822;a@x.org>"}},
      {"an existing B yields to the translated B",
       {{"a@x.org", "b@x.org", 0}, {"a@x.org", "c@x.org", 0}},
       {"a@x.org", "b@x.org"},
       true,
       {"b@x.org <rfc822;a@x.org>", "c@x.org <rfc822;a@x.org>"}},
      {"A and B aliased to each other end as A after ten passes",
       {{"a@x.org", "b@x.org", 0}, {"b@x.org", "a@x.org", 0}},
       {"a@x.org"},
       true,
       {"a@x.org <rfc822;a@x.org>"}},
      {"chain of two",
       {{"a@x.org", "b@x.org", 0}, {"b@x.org", "c@x.org", 0}},
       {"a@x.org"},
       true,
       {"c@x.org <rfc822;a@x.org>"}},
      {"source compared ignoring case",
       {{"a@x.org", "b@x.org", 0}},
       {"A@X.ORG"},
       true,
       {"b@x.org <rfc822;A@X.ORG>"}},
      {"no entry matches", {{"a@x.org", "b@x.org", 0}}, {"c@x.org"}, false, {}},
      {"target already present: no change",
       {{"a@x.org", "b@x.org", 0}},
       {"b@x.org", "a@x.org"},
       false,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    AliasTable table;
    for (const Alias& a : c.aliases) {
      ASSERT_TRUE(table.AddAliasEntry(SharedString(a.source), SharedString(a.target), a.keep));
    }
    RecipientArray out;
    // The entry placed in out beforehand shows two things: a result of false leaves out as it was,
    // and a result of true replaces its content instead of adding to it.
    out.Append(R(SharedString("untouched@x.org")));
    EXPECT_EQ(table.ExpandRecipients(Recipients(c.in), out), c.wantChanged);
    if (c.wantChanged) {
      EXPECT_EQ(Describe(out), c.want);
    } else {
      EXPECT_EQ(Describe(out), std::vector<std::string>{"untouched@x.org"});
    }
  }
}

TEST(AliasTable, ClientOrcptSurvivesExpansion) {
  AliasTable table;
  ASSERT_TRUE(table.AddAliasEntry(SharedString("a@x.org"), SharedString("b@x.org"), 0));
  R recipient(SharedString("a@x.org"));
  recipient.SetOrcptFromXtext(TextSlice::FromCString("rfc822;first@y.org"));
  recipient.SetDsnOption(R::NotifySuccess);
  RecipientArray in;
  in.Append(recipient);
  RecipientArray out;
  ASSERT_TRUE(table.ExpandRecipients(in, out));
  ASSERT_EQ(out.Count(), 1u);
  EXPECT_EQ(Describe(*out.At(1)), "b@x.org <rfc822;first@y.org>");
  // Compared as a whole, so the notify option has to pass to the target and no other flag may
  // appear.
  EXPECT_EQ(out.At(1)->dsnFlags, R::HasOrcpt | R::NotifySuccess);
}

TEST(AliasTable, EntriesNormalisedOrRejected) {
  struct Case {
    const char* label;
    Alias alias;
    bool wantAdded;
  };

  // A keep value of 2 does not reject the entry. It is added, but behaves like 0.
  const Case cases[] = {
      {"valid pair", {"a@x.org", "b@x.org", 1}, true},
      {"invalid source", {"no address", "b@x.org", 0}, false},
      {"invalid target", {"a@x.org", "b@", 0}, false},
      {"blank target", {"a@x.org", "", 0}, false},
      {"keep above 1 is stored as 0", {"c@x.org", "d@x.org", 2}, true},
  };
  // One table takes all rows, so the expected count runs 1, 1, 1, 1, 2 and shows that a rejected
  // entry leaves nothing behind.
  AliasTable table;
  uint32_t added = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(table.AddAliasEntry(SharedString(c.alias.source), SharedString(c.alias.target),
                                  c.alias.keep),
              c.wantAdded);
    added += c.wantAdded ? 1 : 0;
    EXPECT_EQ(table.AliasCount(), added);
  }
  RecipientArray out;
  ASSERT_TRUE(table.ExpandRecipients(Recipients({"c@x.org"}), out));
  EXPECT_EQ(Describe(out), std::vector<std::string>{"d@x.org <rfc822;c@x.org>"});

  table.Clear();
  EXPECT_EQ(table.AliasCount(), 0u);
  // The same lookup that changed the list before Clear now finds nothing.
  EXPECT_FALSE(table.ExpandRecipients(Recipients({"c@x.org"}), out));
}

// Sources and targets are paired by position, so the two lists of a map must be equally long. The
// third map leads from a domain to a whole address.
struct Maps {
  std::vector<const char*> domainSources, domainTargets;
  std::vector<const char*> userSources, userTargets;
  std::vector<const char*> addressSources, addressTargets;
};

StringArray AliasList(const std::vector<const char*>& items) {
  StringArray list;
  for (const char* item : items) {
    list.Append(SharedString(item));
  }
  return list;
}

TEST(AliasTable, TranslateOne) {
  // x.example is a source both in the domain map and in the domain-to-address map, so that a row
  // can show which of them wins.
  const Maps standard = {
      {"old.example", "x.example"},  {"new.example", "y.example"},          {"jdoe"}, {"john.doe"},
      {"x.example", "gone.example"}, {"catch@y.example", "all@new.example"}};

  struct Case {
    const char* label;
    Maps maps;
    const char* address;
    bool useUserMap;
    bool wantChanged;
    const char* want;
  };

  const Case cases[] = {
      {"domain renamed", standard, "a@Old.Example", false, true, "a@new.example"},
      {"domain map wins over the domain-to-address map", standard, "a@x.example", false, true,
       "a@y.example"},
      {"domain-to-address map when nothing else matched", standard, "a@gone.example", false, true,
       "all@new.example"},
      {"user map only when asked", standard, "jdoe@other.example", false, false, ""},
      {"user map", standard, "JDoe@other.example", true, true, "john.doe@other.example"},
      {"user and domain map together", standard, "jdoe@old.example", true, true,
       "john.doe@new.example"},
      {"user map match keeps the domain-to-address map out", standard, "jdoe@gone.example", true,
       true, "john.doe@gone.example"},
      {"nothing matches", standard, "a@else.example", true, false, ""},
      {"no parts to rename", standard, "not an address", true, false, ""},
      {"all maps empty", Maps{}, "a@old.example", true, false, ""},
      {"uneven domain pair is ignored, the others apply",
       Maps{{"old.example", "x.example", "z.example"},
            {"new.example", "y.example"},
            {"jdoe"},
            {"john.doe"},
            {},
            {}},
       "jdoe@old.example", true, true, "john.doe@old.example"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    AliasTable table;
    // Two empty lists count as even, so setting an empty map succeeds.
    const bool evenDomain = c.maps.domainSources.size() == c.maps.domainTargets.size();
    EXPECT_EQ(table.SetDomainMap(AliasList(c.maps.domainSources), AliasList(c.maps.domainTargets)),
              evenDomain);
    EXPECT_TRUE(table.SetUserMap(AliasList(c.maps.userSources), AliasList(c.maps.userTargets)));
    EXPECT_TRUE(table.SetDomainAddressMap(AliasList(c.maps.addressSources),
                                          AliasList(c.maps.addressTargets)));
    R recipient(SharedString(c.address));
    recipient.SetOrcptFromXtext(TextSlice::FromCString("rfc822;orig@example.org"));
    recipient.SetDsnOption(R::NotifyFailure);
    R out;
    // Must stop on a mismatch, as out is worth reading only when the recipient was changed.
    ASSERT_EQ(table.TranslateOne(recipient, out, c.useUserMap), c.wantChanged);
    if (c.wantChanged) {
      EXPECT_EQ(Str(out.address), c.want);
      // The rename maps keep the client's ORCPT and options.
      EXPECT_EQ(Str(out.dsnText), "rfc822;orig@example.org");
      EXPECT_EQ(out.dsnFlags, R::HasOrcpt | R::NotifyFailure);
      EXPECT_EQ(out.isSplit, 0);
    }
  }
}

TEST(AliasTable, TranslateList) {
  AliasTable table;
  RecipientArray out;
  EXPECT_FALSE(table.TranslateList(Recipients({"a@old.example"}), out, false));
  EXPECT_EQ(out.Count(), 0u); // all maps empty: out untouched

  ASSERT_TRUE(table.SetDomainMap(AliasList({"old.example"}), AliasList({"new.example"})));
  // A recipient that no map matches is carried over at its place, so out holds the full list and
  // not just the changed entries.
  EXPECT_TRUE(table.TranslateList(Recipients({"b@else.example", "a@old.example"}), out, false));
  EXPECT_EQ(Describe(out), (std::vector<std::string>{"b@else.example", "a@new.example"}));

  RecipientArray unchanged;
  // Once a map is loaded, a list without a match still gives false, but out receives a copy of it.
  // With all maps empty, as at the start of this test, out is not touched. Callers cannot take
  // false to mean that out is empty.
  EXPECT_FALSE(table.TranslateList(Recipients({"b@else.example"}), unchanged, false));
  EXPECT_EQ(Describe(unchanged), std::vector<std::string>{"b@else.example"});
}

// Sessions translate recipients while other threads expand received messages: the loaded table is
// only read, each list under its own lock.
TEST(AliasTableConcurrency, LookupsFromSeveralThreads) {
  // All loading is done before the first thread starts, and nothing changes the table after that.
  AliasTable table;
  ASSERT_TRUE(table.AddAliasEntry(SharedString("a@x.org"), SharedString("b@x.org"), 1));
  ASSERT_TRUE(table.SetDomainMap(AliasList({"old.example"}), AliasList({"new.example"})));
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  // One element for each thread, so the counts need no lock. With bool elements the vector would
  // pack them into shared bytes, and the threads would write over each other.
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    // The index is copied because the loop goes on changing it. Table and counts can be captured
    // by reference, since the threads are joined before either goes out of scope.
    threads.emplace_back([&table, &failures, t] {
      for (int i = 0; i < kRounds; ++i) {
        RecipientArray out;
        R translated;
        const bool expanded =
            table.ExpandRecipients(Recipients({"a@x.org"}), out) &&
            Describe(out) == std::vector<std::string>{"b@x.org <rfc822;a@x.org>", "a@x.org"};
        const bool renamed =
            table.TranslateOne(R(SharedString("u@old.example")), translated, false) &&
            Str(translated.address) == "u@new.example";
        // The condition is the whole "expanded && renamed", so a round with either lookup wrong
        // adds one failure.
        failures[t] += expanded && renamed ? 0 : 1;
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  // The counts are read after the joins, and comparing the whole vector shows which thread failed
  // and in how many rounds.
  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
}

} // namespace
} // namespace brask
