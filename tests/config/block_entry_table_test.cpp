// Block entry matching by network, host pattern, address pattern and domain, per group.
#include "config/block_entry_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/foundation/ip_text.h"

namespace brask {
namespace {

// Checks which connections a table of block rules matches. AddRule appends entries made of a
// group, a kind and a text; the tests then query the table by one text of a given kind, by a
// parsed address, or by all the texts of a connection at once, and compare the answers with lists
// of cases. A rule counts for its own group alone. The last test runs the combined query from
// several threads on a table that is filled before they start.
TextSlice T(const char* text) {
  return TextSlice::FromCString(text);
}

// The entry is a local that ends with this call, so the table must keep its own copy of the text;
// EntriesAreOwnedCopies checks that.
void AddRule(BlockEntryTable& table, int32_t group, int32_t kind, const char* text) {
  BlockEntry entry;
  entry.Set(group, kind, text);
  table.entries.Append(entry);
}

TEST(BlockEntryTable, MatchesByKind) {
  BlockEntryTable table;
  AddRule(table, 0, kBlockRuleNetwork, "10.");
  AddRule(table, 0, kBlockRuleNetwork, "2001:db8::/32");
  AddRule(table, 0, kBlockRuleNetwork, "192.168.1.300"); // no network: matches nothing
  AddRule(table, 0, kBlockRuleHost, ".ab.cd");
  AddRule(table, 0, kBlockRuleHost, "*.wild.cd");
  AddRule(table, 0, kBlockRuleHost, " whole.cd");
  AddRule(table, 0, kBlockRuleAddress, "@spam.example");
  AddRule(table, 0, kBlockRuleAddress, "bad?@x.example");
  AddRule(table, 0, kBlockRuleDomain, "ab.cd");
  AddRule(table, 1, kBlockRuleNetwork, "172.16.0.0/12");
  AddRule(table, 1, kBlockRuleHost, "group1.example");

  struct Case {
    const char* label;
    int32_t group;
    int32_t kind;
    const char* text;
    bool want;
  };

  const Case cases[] = {
      {"short network form", 0, 0, "10.1.2.3", true},
      {"outside the network", 0, 0, "11.1.2.3", false},
      {"ipv6 never matches an ipv4 rule", 0, 0, "::ffff:a01:203", false},
      {"ipv6 network", 0, 0, "2001:db8:1::5", true},
      {"rule text equal to the text", 0, 0, "192.168.1.300", true},
      {"unparsable rule is no network", 0, 0, "192.168.1.44", false},
      {"host suffix", 0, 1, "mail.ab.cd", true},
      {"host suffix ignores case", 0, 1, "MAIL.AB.CD", true},
      {"host suffix needs the dot", 0, 1, "xab.cd", false},
      {"host wildcard", 0, 1, "mail.wild.cd", true},
      {"leading space: whole text only", 0, 1, "mail.whole.cd", false},
      {"leading space: the whole text", 0, 1, "whole.cd", true},
      {"address suffix", 0, 2, "joe@spam.example", true},
      {"address wildcard", 0, 2, "Bad1@X.example", true},
      {"address wildcard, one character only", 0, 2, "bad12@x.example", false},
      {"domain equal ignoring case", 0, 3, "AB.CD", true},
      {"domain is no suffix match", 0, 3, "x.ab.cd", false},
      {"blank text", 0, 1, "  ", false},
      {"empty text", 0, 2, "", false},
      {"group 1 rule, group 0 query", 0, 0, "172.16.5.5", false},
      {"group 1 rule, group 1 query", 1, 0, "172.16.5.5", true},
      {"group 0 rule, group 1 query", 1, 1, "mail.ab.cd", false},
      {"unknown kind", 0, 7, "10.1.2.3", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(table.MatchesText(c.group, c.kind, T(c.text)), c.want);
  }
  EXPECT_TRUE(table.MatchesAddress(0, Address("10.200.0.1")));
  EXPECT_FALSE(table.MatchesAddress(0, Address("::a00:1")));
  EXPECT_FALSE(table.MatchesAddress(0, IpAddress()));
  // Group 2 has no rules, so the address that matched in group 0 finds nothing.
  EXPECT_FALSE(table.MatchesAddress(2, Address("10.200.0.1")));
}

TEST(BlockEntryTable, MatchesAnyOfTheConnectionsTexts) {
  BlockEntryTable table;
  const IpAddress clean = Address("198.51.100.7");
  EXPECT_FALSE(table.Matches(0, clean, T("a.b"), T("x@a.b"), T("a.b"))); // empty table
  AddRule(table, 0, kBlockRuleNetwork, "203.0.113.0/24");
  AddRule(table, 0, kBlockRuleHost, "*.dialup.example");
  AddRule(table, 0, kBlockRuleAddress, "@junk.example");
  AddRule(table, 0, kBlockRuleDomain, "ab.cd");
  AddRule(table, 1, kBlockRuleDomain, "other.example");

  struct Case {
    const char* label;
    const char* address;
    const char* host;
    const char* mail;
    const char* domain;
    bool want;
  };

  // Each matching row differs from the first row in one argument, so a wrong answer points at one
  // kind of rule.
  const Case cases[] = {
      {"nothing matches", "198.51.100.7", "mx.good.example", "a@good.example", "good.example",
       false},
      {"address", "203.0.113.9", "mx.good.example", "a@good.example", "good.example", true},
      {"host", "198.51.100.7", "p1.dialup.example", "a@good.example", "good.example", true},
      {"mail address", "198.51.100.7", "mx.good.example", "a@JUNK.example", "good.example", true},
      {"domain", "198.51.100.7", "mx.good.example", "a@good.example", "Ab.Cd", true},
      {"blank domain", "198.51.100.7", "", "", " ", false},
      {"domain of another group", "198.51.100.7", "", "", "other.example", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(table.Matches(0, Address(c.address), T(c.host), T(c.mail), T(c.domain)), c.want);
  }
  // Group 0 rejects this same domain above; the empty host and mail texts must not stop the domain
  // from matching.
  EXPECT_TRUE(table.Matches(1, clean, T(""), T(""), T("other.example")));
}

TEST(BlockEntryTable, EntriesAreOwnedCopies) {
  BlockEntry entry;
  entry.Set(0, kBlockRuleDomain, "ab.cd");
  BlockEntry copy;
  copy.Assign(entry);
  // Assigning an entry to itself must keep the text, which an Assign that dropped its old text
  // first would lose.
  copy.Assign(copy);
  EXPECT_STREQ(copy.text.CStr(), "ab.cd");
  BlockEntryTable table;
  table.entries.Append(entry);
  // Changing the source after Append would show up in the next query if the table shared the text.
  entry.text = "changed.example";
  EXPECT_TRUE(table.MatchesText(0, kBlockRuleDomain, T("ab.cd")));
  table.entries.Clear();
  EXPECT_FALSE(table.MatchesText(0, kBlockRuleDomain, T("ab.cd")));
}

TEST(BlockEntryTableConcurrency, SessionsReadAtOnce) {
  BlockEntryTable table;
  table.Create();
  table.entries.Create();
  for (int i = 0; i < 50; ++i) {
    AddRule(table, i % 2, kBlockRuleHost, "*.example");
  }
  // The one rule that can match the query below: "h" does not fit *.example, and there are no
  // address or domain rules for "m" and "d".
  AddRule(table, 0, kBlockRuleNetwork, "10.0.0.0/8");
  std::atomic<int> hits{0};
  std::vector<std::thread> sessions;
  for (int t = 0; t < 4; ++t) {
    sessions.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        if (table.Matches(0, Address("10.1.1.1"), T("h"), T("m"), T("d"))) {
          // Threads count hits in an atomic, since a plain int raised by four threads would be a
          // data race; the check itself waits until they have ended.
          ++hits;
        }
      }
    });
  }
  // A std::thread destroyed while still joinable ends the program, and the lambdas refer to the
  // table and the counter by reference, so both must outlive the threads.
  for (std::thread& session : sessions) {
    session.join();
  }
  EXPECT_EQ(hits.load(), 4 * 300);
}

} // namespace
} // namespace brask
