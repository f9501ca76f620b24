// Text conversion between the toolkit's Unicode strings and the store's Windows-1252 and UTF-16
// texts.
#include "panel/resources/wx_text.h"

#include <gtest/gtest.h>

#include <string>

namespace brask {
namespace {

// Conversion to Windows-1252 is all or nothing: one character without a byte refuses the whole
// text, and its zero-based position is reported. For "abc", U+0142, "d" that is 3. Whatever does
// convert must come back unchanged through WxFromAnsi.
TEST(WxTextTest, WindowsCodePageRoundTripsAndRefusesWhatItCannotHold) {
  struct Case {
    const char* label;
    std::wstring wide;  // the toolkit's text
    std::string narrow; // its Windows-1252 bytes, when it has them
    bool wantConverts;
    int32_t wantBadIndex; // when it does not
  };

  const Case cases[] = {
      {"empty", L"", "", true, -1},
      {"ASCII", L"Brask Admin", "Brask Admin", true, -1},
      {"Latin-1 letters", L"Gr\u00FC\u00DFe, \u00E9t\u00E9",
       "Gr\xFC\xDF"
       "e, \xE9t\xE9",
       true, -1},
      {"euro sign and quotes from the 0x80 row", L"\u20AC \u201Ex\u201C", "\x80 \x84x\x93", true,
       -1},
      {"undefined byte 0x81 as its C1 control", L"a\u0081b",
       "a\x81"
       "b",
       true, -1},
      {"Polish letter has no byte", L"abc\u0142d", "", false, 3},
      {"character beyond the 16-bit plane", L"x\U0001F600", "", false, 1},
      {"first character refused", L"\u4E2D", "", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const wxString text(c.wide);
    // Preset so that the refused rows can show that a failed conversion leaves the caller's string
    // alone.
    SharedString narrow("unchanged");
    int32_t bad = -1;
    ASSERT_EQ(AnsiFromWx(text, narrow, &bad), c.wantConverts);
    if (c.wantConverts) {
      EXPECT_EQ(std::string(narrow.Data(), narrow.Length()), c.narrow);
      EXPECT_EQ(WxFromAnsi(SharedString::FromBytes(c.narrow.data(),
                                                   static_cast<int32_t>(c.narrow.size()))),
                text);
    } else {
      EXPECT_STREQ(narrow.CStr(), "unchanged");
      EXPECT_EQ(bad, c.wantBadIndex);
    }
  }
}

// Each surrogate without its partner becomes one U+FFFD of its own, so two high surrogates give
// two replacement characters, while a proper pair stays one character.
TEST(WxTextTest, Utf16KeepsSupplementaryCharactersAndReplacesLoneSurrogates) {
  struct Case {
    const char* label;
    std::u16string utf16;
    std::wstring want;
    bool roundTrips; // the toolkit's text converts back to the same UTF-16
  };

  const Case cases[] = {
      {"plain", u"Ab\u00E9", L"Ab\u00E9", true},
      {"surrogate pair", u"x\U0001F600y", L"x\U0001F600y", true},
      {"high surrogate at the end", std::u16string(u"a") + char16_t(0xD83D), L"a\uFFFD", false},
      {"low surrogate alone", std::u16string(1, char16_t(0xDE00)) + u"b", L"\uFFFDb", false},
      {"two high surrogates", std::u16string{char16_t(0xD800), char16_t(0xD800)}, L"\uFFFD\uFFFD",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const WideString wide =
        WideString::FromChars(c.utf16.data(), static_cast<int32_t>(c.utf16.size()));
    const wxString text = WxFromWide(wide);
    EXPECT_EQ(text, wxString(c.want));
    const WideString back = WideFromWx(text);
    // The result of the comparison is itself the expected value, so the lossy rows must come back
    // different. A lone 0xD83D at the end turns into U+FFFD and stays that on the way back, as the
    // surrogate can no longer be recovered.
    EXPECT_EQ(std::u16string(back.Data(), back.Length()) == c.utf16, c.roundTrips);
  }
}

} // namespace
} // namespace brask
