// SPF record texts without DNS: the record body and tag, the choice among a domain's TXT
// strings, the cut into terms, the prefix test, the qualifiers, the macros of "exists" (with
// their length bound) and the "Received-SPF:" comments of every result (golden file).
#include "senderchecks/spf_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/foundation/ip_text.h"
#include "tests/foundation/std_strings.h"
#include "tests/mailformat/golden_ref.h"

namespace brask {
namespace {

StringArray Strings(const std::vector<std::string>& texts) {
  StringArray array;
  for (const std::string& text : texts) {
    array.Append(SharedString(text.c_str()));
  }
  return array;
}

// Positions in a StringArray run from 1 to Count() inclusive. EXPECT_TRUE is used because the
// fatal ASSERT form can't stand in a function that returns a value.
std::vector<std::string> Items(const StringArray& array) {
  std::vector<std::string> items;
  for (uint32_t position = 1; position <= array.Count(); ++position) {
    SharedString text;
    EXPECT_TRUE(array.GetAt(position, text));
    items.push_back(Str(text));
  }
  return items;
}

// The kind is 1 for a "v=spf1" record, 2 for "spf2.0/pra" and 0 for anything else. The tag has six
// characters and the one after it is dropped whatever it is: in "v=spf1x-all" the x goes and the
// body is "-all".
TEST(SpfRecordTest, BodyAndTag) {
  struct Case {
    const char* label;
    const char* text;
    int kind;
    const char* body;
  };

  const Case cases[] = {
      {"plain record", "v=spf1 ip4:192.0.2.1 -all", 1, "ip4:192.0.2.1 -all"},
      {"tag alone", "v=spf1", 1, ""},
      {"tag and blank", "v=spf1 ", 1, ""},
      {"case of the tag ignored", "V=SPF1 -ALL", 1, "-ALL"},
      {"white space trimmed", "v=spf1 \t mx  \t", 1, "mx"},
      {"the eighth character starts the body", "v=spf1x-all", 1, "-all"},
      {"sender id record", "spf2.0/pra ip4:192.0.2.0/24 -all", 2, "ip4:192.0.2.0/24 -all"},
      {"sender id tag case", "SPF2.0/PRA ?all", 2, "?all"},
      {"sender id tag alone", "spf2.0/pra", 2, ""},
      {"sender id for mail from is no record", "spf2.0/mfrom -all", 0, ""},
      {"other text", "google-site-verification=abc", 0, ""},
      {"shorter than the tag", "v=spf", 0, ""},
      {"empty", "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The old content shows that the body is overwritten in every case, even for kind 0, where it
    // must come back empty.
    SharedString body = "junk";
    EXPECT_EQ(SpfRecordBody(SharedString(c.text), body), c.kind);
    EXPECT_EQ(Str(body), c.body);
  }
}

// The expected order has four ranks: ordinary "v=spf1" records, ordinary sender id records, then
// held-back "v=spf1" and held-back sender id records. Held back are those whose body is just
// "+all" or "?all". In the last case "v=spf1 +all" therefore comes first although it stands second
// in the input.
TEST(SpfRecordTest, SelectionOrder) {
  struct Case {
    const char* label;
    std::vector<std::string> texts;
    bool found;
    std::vector<std::string> records;
  };

  const Case cases[] = {
      {"no record among other texts", {"hello", "world"}, false, {}},
      {"one record kept with its tag", {"x", "v=spf1 -all"}, true, {"v=spf1 -all"}},
      {"+all held back behind a later record",
       {"v=spf1 +all", "v=spf1 ip4:192.0.2.0/24 -all"},
       true,
       {"v=spf1 ip4:192.0.2.0/24 -all", "v=spf1 +all"}},
      {"the same in the other order",
       {"v=spf1 ip4:192.0.2.0/24 -all", "v=spf1 +all"},
       true,
       {"v=spf1 ip4:192.0.2.0/24 -all", "v=spf1 +all"}},
      {"?all held back, case ignored",
       {"v=spf1 ?ALL", "v=spf1 mx"},
       true,
       {"v=spf1 mx", "v=spf1 ?ALL"}},
      {"all without a qualifier is not held back",
       {"v=spf1 all", "v=spf1 mx"},
       true,
       {"v=spf1 all", "v=spf1 mx"}},
      {"v=spf1 records before sender id records",
       {"spf2.0/pra -all", "v=spf1 mx"},
       true,
       {"v=spf1 mx", "spf2.0/pra -all"}},
      {"a held-back v=spf1 record after sender id records",
       {"v=spf1 +all", "spf2.0/pra -all"},
       true,
       {"spf2.0/pra -all", "v=spf1 +all"}},
      {"only held-back records, in the order met",
       {"spf2.0/pra ?all", "v=spf1 +all"},
       true,
       {"v=spf1 +all", "spf2.0/pra ?all"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    StringArray records;
    EXPECT_EQ(SpfSelectRecords(Strings(c.texts), records), c.found);
    EXPECT_EQ(Items(records), c.records);
  }
}

// Terms come from one record only. Texts that are no record are passed over, but a bare "v=spf1"
// already decides: the result is false and the following "v=spf1 a" is not tried. The "?all" added
// at the end gives a list without a match of its own a neutral outcome.
TEST(SpfRecordTest, Terms) {
  struct Case {
    const char* label;
    std::vector<std::string> records;
    bool found;
    std::vector<std::string> terms;
  };

  // Each single blank cuts, so "a  mx" yields an empty term between "a" and "mx"; code that walks
  // the terms has to cope with empty ones.
  const Case cases[] = {
      {"terms and the appended ?all", {"v=spf1 mx -all"}, true, {"mx", "-all", "?all"}},
      {"empty pieces between blanks stay", {"v=spf1 a  mx"}, true, {"a", "", "mx", "?all"}},
      {"a tab is no separator", {"v=spf1 a\tmx"}, true, {"a\tmx", "?all"}},
      {"the first record with a body decides",
       {"x", "v=spf1 ptr", "v=spf1 a"},
       true,
       {"ptr", "?all"}},
      {"a record without terms gives none", {"v=spf1", "v=spf1 a"}, false, {"untouched"}},
      {"no record", {"hello"}, false, {"untouched"}},
      {"empty list", {}, false, {"untouched"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The seeded entry checks two things: success replaces the earlier content instead of adding
    // to it, and failure leaves the caller's list as it was.
    StringArray terms = Strings({"untouched"});
    EXPECT_EQ(SpfRecordTerms(Strings(c.records), terms), c.found);
    EXPECT_EQ(Items(terms), c.terms);
  }
}

TEST(SpfRecordTest, StripPrefixAndQualifiers) {
  struct Case {
    const char* label;
    const char* term;
    const char* prefix;
    bool fits;
    const char* rest;
  };

  const Case cases[] = {
      {"exact", "all", "all", true, ""},
      {"case ignored", "INCLUDE:x.test", "include:", true, "x.test"},
      {"term shorter than the prefix", "mx", "mx:", false, ""},
      {"different text", "ptr", "ip4:", false, ""},
      {"empty term", "", "a", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TextSlice rest;
    EXPECT_EQ(
        SpfStripPrefix(TextSlice::FromCString(c.term), TextSlice::FromCString(c.prefix), rest),
        c.fits);
    // The rest is compared only after a match; its content after a failed match is not part of
    // what this test fixes.
    if (c.fits) {
      // The string is built from pointer and length, so exactly the slice is compared and no
      // terminating zero is relied on.
      EXPECT_EQ(std::string(rest.pointer, static_cast<size_t>(rest.length)), c.rest);
    }
  }
  EXPECT_EQ(SpfQualifierResult('+'), kSpfPass);
  EXPECT_EQ(SpfQualifierResult('-'), kSpfFail);
  EXPECT_EQ(SpfQualifierResult('?'), kSpfNeutral);
  EXPECT_EQ(SpfQualifierResult('~'), kSpfSoftfail);
  // Any character outside the four qualifiers, the zero character included, must give the unknown
  // mechanism result and not fall back to pass.
  EXPECT_EQ(SpfQualifierResult('!'), kSpfUnknownMechanism);
  EXPECT_EQ(SpfQualifierResult('\0'), kSpfUnknownMechanism);
}

// Here %{i} stands for the client address, %{ir} for its reversed form and %{o} for the domain
// passed in. Names are cut at 253 characters: the return value says whether all of it fitted, and
// the output holds the first 253 characters even when it did not. Unknown, upper-case or
// unfinished macros are copied unchanged and are no failure.
TEST(SpfRecordTest, Macros) {
  struct Case {
    const char* label;
    std::string name;
    const char* client;
    bool fits;
    std::string expanded;
  };

  // The length is chosen to overflow by one: 241 characters plus the 13 of ".example.test" make
  // 254. The unexpanded name has only 246, so this case fails through expansion alone.
  const std::string longLabel(241, 'x');
  const Case cases[] = {
      {"reversed IPv4", "%{ir}.zone.test", "192.0.2.1", true, "1.2.0.192.zone.test"},
      {"IPv4 and domain", "%{i}.%{o}.test", "192.0.2.1", true, "192.0.2.1.example.test.test"},
      {"IPv6 in eight groups", "%{i}", "2001:db8::1", true, "2001:db8:0:0:0:0:0:1"},
      {"IPv6 reversed nibbles", "%{ir}.z", "2001:db8::1", true,
       "1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.8.b.d.0.1.0.0.2.z"},
      {"every occurrence", "%{o}%{o}", "192.0.2.1", true, "example.testexample.test"},
      {"case matters", "%{I}.%{O}", "192.0.2.1", true, "%{I}.%{O}"},
      {"other macros stay", "%{d}.%{l}", "192.0.2.1", true, "%{d}.%{l}"},
      {"unfinished macro", "%{i", "192.0.2.1", true, "%{i"},
      {"without macros", "plain.test", "192.0.2.1", true, "plain.test"},
      {"exactly at the bound", std::string(253, 'a'), "192.0.2.1", true, std::string(253, 'a')},
      {"too long before expansion", std::string(254, 'a'), "192.0.2.1", false,
       std::string(253, 'a')},
      {"too long after expansion", longLabel + ".%{o}", "192.0.2.1", false,
       (longLabel + ".example.test").substr(0, 253)},
      {"many domain macros are cut, not multiplied", std::string(60, 'x') + "%{o}%{o}%{o}%{o}",
       "192.0.2.1", true,
       std::string(60, 'x') + "example.testexample.testexample.testexample.test"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SharedString out;
    const SharedString name(c.name.c_str());
    EXPECT_EQ(SpfExpandMacros(TextSlice(name), Address(c.client), "example.test", out), c.fits);
    // Checked on failure too, since the cut text is part of the expected behaviour.
    EXPECT_EQ(Str(out), c.expanded);
  }
  // A record full of %{o} against a long domain never builds more than the bound.
  std::string many;
  // Full expansion would give 4000 times 200, or 800,000 characters. The second copy of the domain
  // already crosses the bound, and the output must end at exactly that length.
  for (int i = 0; i < 4000; ++i) {
    many += "%{o}";
  }
  SharedString out;
  const SharedString name(many.c_str());
  EXPECT_FALSE(SpfExpandMacros(TextSlice(name), Address("192.0.2.1"),
                               SharedString(std::string(200, 'd').c_str()), out));
  EXPECT_EQ(out.Length(), kSpfMaxExpandedName);
}

TEST(SpfRecordTest, TraceRowsAreWellFormed) {
  // Without this check an empty table would pass, because the loop below would have nothing to
  // test.
  EXPECT_FALSE(SpfTraceRows().empty());
  for (const MessageRow* row : SpfTraceRows()) {
    SCOPED_TRACE(row->text[0]);
    EXPECT_TRUE(IsWellFormedRow(*row));
    for (const char* text : row->text) {
      // rfind limited to position 0 returns 0 only if the text starts with the prefix, so every
      // text of a row has to carry it, not just the first.
      EXPECT_EQ(std::string(text).rfind("  SPF: ", 0), 0u) << text;
    }
  }
}

// The three hosts cover a client with name and address, one with an address but no name, and one
// with neither. Eleven result numbers times three hosts give 33 entries. The loop order fixes the
// order in the reference file, so a change to either loop or to the entry format needs a new
// reference.
TEST(SpfRecordTest, ReceivedCommentsGolden) {
  HostAddresses v4 = HostAddresses::FromName("client.test");
  v4.addresses.Append(Address("192.0.2.1"));
  HostAddresses v6;
  v6.addresses.Append(Address("2001:db8::1"));
  HostAddresses none;
  std::string got;
  for (SpfResult result = 0; result <= 10; ++result) {
    for (const HostAddresses* host : {&v4, &v6, &none}) {
      // The number ties a difference to its result, and the brackets make an empty comment or
      // blanks at its ends visible.
      got += std::to_string(result) + " [" +
             Str(SpfReceivedComment(result, "sender@example.test", *host)) + "]\n";
    }
  }
  ExpectMatchesRef(std::string(BRASK_FIXTURES) + "/senderchecks/spf_received_comments.ref", got);
}

} // namespace
} // namespace brask
