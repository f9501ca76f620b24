// The meaning of DNS white-list and country answers: the category and trust masks over the third
// and fourth octets, the letters of a country answer and the answers that carry no code.
#include "senderchecks/reputation_answers.h"

#include <gtest/gtest.h>

namespace brask {
namespace {

// An ASSERT_ macro needs a function returning void, so a text that does not parse is reported as a
// non-fatal failure here and the address is still returned.
IpAddress Answer(const char* text) {
  IpAddress address;
  EXPECT_TRUE(IpAddress::Parse(address, TextSlice::FromCString(text))) << text;
  return address;
}

TEST(ReputationAnswers, WhiteListMasks) {
  struct Case {
    const char* label;
    int32_t category;
    int32_t trust;
    const char* answer;
    bool want;
  };

  // Bit n of the category mask stands for a third octet of n, bit n of the trust mask for a fourth
  // octet of n. Trust 12 is binary 1100, bits 2 and 3, so answers ending in .2 and .3 pass while
  // .0 and .1 do not. -1 has every bit set.
  const Case cases[] = {
      {"default masks take every answer", -1, -1, "127.0.15.2", true},
      {"trust 12 takes trust 2", -1, 12, "127.0.15.2", true},
      {"trust 12 takes trust 3", -1, 12, "127.0.15.3", true},
      {"trust 12 refuses trust 1", -1, 12, "127.0.15.1", false},
      {"trust 12 refuses trust 0", -1, 12, "127.0.15.0", false},
      {"category 0 refuses every category below 32", 0, -1, "127.0.15.2", false},
      {"category 0 refuses category 0", 0, -1, "127.0.0.2", false},
      {"category bit 15 alone", 1 << 15, -1, "127.0.15.2", true},
      {"category bit 14 alone refuses 15", 1 << 14, -1, "127.0.15.2", false},
      {"bit 31 of the category", INT32_MIN, -1, "127.0.31.2", true},
      {"a third octet of 32 white-lists whatever the masks", 0, 0, "127.0.32.2", true},
      {"a fourth octet of 255 white-lists whatever the masks", 0, 0, "127.0.1.255", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(WhiteListAnswerPasses(c.category, c.trust, Answer(c.answer)), c.want);
  }
}

TEST(ReputationAnswers, CountryCodes) {
  struct Case {
    const char* label;
    const char* answer;
    const char* want; // nullptr: no code
  };

  const Case cases[] = {
      {"cn", "127.0.99.110", "cn"},
      {"at", "127.0.97.116", "at"},
      {"the test answer", "127.0.0.2", "zz"},
      {"only the last two octets count", "127.1.110.108", "nl"},
      {"first and last letter", "127.0.97.122", "az"},
      {"another list answer", "127.0.0.3", nullptr},
      {"upper-case letters", "127.0.67.78", nullptr},
      {"one letter", "127.0.99.0", nullptr},
      {"just past z", "127.0.123.110", nullptr},
      {"just before a", "127.0.96.110", nullptr},
      {"outside 127.0.0.0/8", "128.0.99.110", nullptr},
      {"an ordinary address", "192.0.2.1", nullptr},
      {"an IPv6 answer", "::ffff:7f00:636e", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A preset text shows that a refused answer leaves the output as it was.
    SharedString code("unchanged");
    const bool found = CountryCodeFromAnswer(Answer(c.answer), code);
    EXPECT_EQ(found, c.want != nullptr);
    EXPECT_STREQ(code.CStr(), c.want != nullptr ? c.want : "unchanged");
  }
}

TEST(ReputationAnswers, WhiteListKey) {
  // The suffix follows the address text without a separator.
  EXPECT_STREQ(WhiteListAddressKey(Answer("192.0.2.1")).CStr(), "192.0.2.1EI");
}

} // namespace
} // namespace brask
