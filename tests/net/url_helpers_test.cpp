// URL decoding of form-encoded text.
#include "net/url_helpers.h"

#include <gtest/gtest.h>

#include <string>

namespace brask {
namespace {

TEST(UrlHelpers, UrlDecode) {
  struct Case {
    const char* label;
    std::string input;
    std::string want;
  };

  const Case cases[] = {
      {"plus is a space", "a+b", "a b"},
      {"escape", "%41", "A"},
      {"lower-case digits", "%e9t%C3%a9", "\xE9t\xC3\xA9"},
      {"escape at the end", "x%2F", "x/"},
      {"one character after the percent", "%4", "%4"},
      {"percent alone", "100%", "100%"},
      {"non-digit counts as 0x7F", "%zz", std::string(1, '\x6F')},
      {"non-digit low half", "%4z", std::string(1, '\xBF')},
      {"escaped percent is not decoded again", "%2541", "%41"},
      {"zero byte", "a%00b", std::string("a\0b", 3)},
      {"escaped plus stays a plus", "%2B+", "+ "},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const SharedString got =
        UrlDecode(TextSlice(c.input.data(), static_cast<int32_t>(c.input.size())));
    EXPECT_EQ(std::string(got.Data(), static_cast<size_t>(got.Length())), c.want);
  }
}

} // namespace
} // namespace brask
