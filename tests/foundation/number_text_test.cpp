// Number texts, widths, case, the OEM code page and control characters of SharedString and
// WideString.
#include "foundation/number_text.h"
#include "foundation/text_slice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

namespace brask {
namespace {

// Each text goes through both ToInt and ToInt64, so one row covers both widths. Reading skips
// white space, takes one optional sign and then the digits up to the first other character; with
// no digit at that point the result is 0. Overflow wraps instead of failing: 4294967297 is 2^32 +
// 1, so 32 bits give 1 while 64 bits keep the whole value.
TEST(NumberText, ToInt) {
  struct Case {
    const char* label;
    const char* input;
    int32_t want;
    int64_t want64;
  };

  const Case cases[] = {
      {"white space, sign, trailing text", "  -42abc", -42, -42},
      {"plus sign", "+7", 7, 7},
      {"no digits first", "x12", 0, 0},
      {"wraps modulo 2^32", "4294967297", 1, 4294967297},
      {"most negative", "-2147483648", std::numeric_limits<int32_t>::min(), -2147483648LL},
      {"one past the largest wraps", "2147483648", std::numeric_limits<int32_t>::min(),
       2147483648LL},
      {"64-bit wraps modulo 2^64", "18446744073709551617", 1, 1},
      {"all white space kinds", "\t\n\v\f\r 9", 9, 9},
      {"sign alone", "-", 0, 0},
      {"two signs", "--5", 0, 0},
      {"space after sign", "- 5", 0, 0},
      {"empty", "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The start value matches none of the expected results, so a call that leaves its output
    // untouched for "" or "x12" shows up as 12345 instead of 0.
    int32_t got = 12345;
    SharedString(c.input).ToInt(got);
    EXPECT_EQ(got, c.want);
    int64_t got64 = 12345;
    SharedString(c.input).ToInt64(got64);
    EXPECT_EQ(got64, c.want64);
  }
}

// A character that is no hex digit does not stop ParseHex; it counts as a digit of value 127, so
// "g1" gives 127 * 16 + 1 = 2033. Too many digits wrap: 0x100000001 keeps its low 32 bits, which
// is 1.
TEST(NumberText, ParseHex) {
  struct Case {
    const char* label;
    const char* input;
    uint32_t want;
  };

  const Case cases[] = {
      {"upper case", "1F", 31},           {"lower case", "ff", 255},
      {"not a digit adds 127", "g", 127}, {"digit after a non-digit", "g1", 127 * 16 + 1},
      {"wraps", "100000001", 1},          {"empty", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TextSlice s = TextSlice::FromCString(c.input);
    EXPECT_EQ(s.ParseHex(), c.want);
    // Parsing uses up the slice it is called on, bad digits included, so nothing remains to be
    // read afterwards.
    EXPECT_EQ(s.length, 0);
  }
}

TEST(NumberText, Writers) {
  struct Case {
    const char* label;
    SharedString got;
    const char* want;
  };

  // Starting from "n=" shows whether a call appends or replaces: the Append calls keep the prefix,
  // while AssignUnsigned drops it and leaves "77".
  auto append = [](auto fn) {
    SharedString s = "n=";
    fn(s);
    return s;
  };
  // The calls run while this table is built, before the loop starts. A format that AppendDouble
  // refuses falls back to two decimals, hence "n=1.00". With "%64.0f|" the number takes 63 blanks
  // and one digit, and the bar is lost to the 64-character limit. Zero padding works on the
  // finished text, so -5 at width 3 becomes "0-5", and 123 at width 2 loses its first digit.
  const Case cases[] = {
      {"base 36 digit z", append([](SharedString& s) { s.AppendUInt64(35, 36); }), "n=z"},
      {"base 36 ten", append([](SharedString& s) { s.AppendUInt64(36, 36); }), "n=10"},
      {"base 36 zero", append([](SharedString& s) { s.AppendUInt64(0, 36); }), "n=0"},
      {"base 36 largest",
       append([](SharedString& s) { s.AppendUInt64(std::numeric_limits<uint64_t>::max(), 36); }),
       "n=3w5e11264sgsf"},
      {"most negative", append([](SharedString& s) { s.AppendInt(-2147483647 - 1, 10); }),
       "n=-2147483648"},
      {"negative", append([](SharedString& s) { s.AppendDecimalInt(-305); }), "n=-305"},
      {"unsigned largest", append([](SharedString& s) { s.AppendDecimalUnsigned(4294967295U); }),
       "n=4294967295"},
      {"unsigned base 36", append([](SharedString& s) { s.AppendUnsigned(1295, 36); }), "n=zz"},
      {"binary", append([](SharedString& s) { s.AppendUnsigned(5, 2); }), "n=101"},
      {"assign", append([](SharedString& s) { s.AssignUnsigned(77); }), "77"},
      {"from int", SharedString::FromInt(-1), "-1"},
      {"from unsigned", SharedString::FromUnsigned(0), "0"},
      {"zero padded", FormatIntZeroPadded(7, 2), "07"},
      {"zero padded keeps the last digits", FormatIntZeroPadded(123, 2), "23"},
      {"zero padded goes before the sign", FormatIntZeroPadded(-5, 3), "0-5"},
      {"unsigned zero padded", FormatUnsignedZeroPadded(42, 5), "00042"},
      {"yes", FormatYesNo(true), "Y"},
      {"no", FormatYesNo(false), "N"},
      {"double default", SharedString::FromDouble(2.5), "2.50"},
      {"double rounds", SharedString::FromDouble(-0.005), "-0.01"},
      {"double caller format", append([](SharedString& s) { s.AppendDouble(3.14159, "%.3f%%"); }),
       "n=3.142%"},
      {"double empty format", append([](SharedString& s) { s.AppendDouble(1, ""); }), "n=1.00"},
      {"double refuses a string conversion",
       append([](SharedString& s) { s.AppendDouble(1, "%s"); }), "n=1.00"},
      {"double refuses two conversions",
       append([](SharedString& s) { s.AppendDouble(1, "%f %f"); }), "n=1.00"},
      {"double refuses a star width", append([](SharedString& s) { s.AppendDouble(1, "%*f"); }),
       "n=1.00"},
      {"double takes a width of 64", append([](SharedString& s) { s.AppendDouble(1, "%64.0f|"); }),
       "n=                                                               1"},
      {"double refuses a width of 65", append([](SharedString& s) { s.AppendDouble(1, "%65f"); }),
       "n=1.00"},
      {"double refuses a precision of 65",
       append([](SharedString& s) { s.AppendDouble(1, "%.65f"); }), "n=1.00"},
      {"double refuses a width of a gigabyte",
       append([](SharedString& s) { s.AppendDouble(1, "%1000000000f"); }), "n=1.00"},
      {"double refuses a precision past 32 bits",
       append([](SharedString& s) { s.AppendDouble(1, "%.99999999999999999999f"); }), "n=1.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_STREQ(c.got.CStr(), c.want);
  }
}

TEST(NumberText, AppendDoubleIsCutAt64Characters) {
  SharedString s;
  // A null format selects the default of two decimals in fixed notation. 1e300 has 301 digits
  // before the point, so the whole text would be 304 characters long.
  s.AppendDouble(1e300, nullptr);
  EXPECT_EQ(s.Length(), 64);
  EXPECT_TRUE(TextSlice(s).StartsWith(TextSlice::FromCString("1000000000000000052504760255")));
}

// AppendDouble writes what snprintf writes, for random values across the magnitudes and for
// the formats in use.
TEST(NumberTextDifferential, AppendDoubleAgainstSnprintf) {
  // The fixed seed repeats the same sequence in each run, so a reported mismatch can be
  // reproduced.
  std::mt19937_64 rng(4711);
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  // The largest magnitude is about 10 * 10^40, some 42 digits. With a sign and four decimals that
  // stays below 64 characters, so the length cut plays no part in this comparison.
  std::uniform_int_distribution<int> exponent(-12, 40);
  const char* formats[] = {"%0.2f", "%.0f", "%.3f", "%e", "%g", "%10.4f", "%-8.1f|"};
  for (int i = 0; i < 20000; ++i) {
    const double value = mantissa(rng) * std::pow(10.0, exponent(rng));
    const char* format = formats[static_cast<size_t>(i) % std::size(formats)];
    char want[65] = {};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    ASSERT_GT(std::snprintf(want, sizeof want, format, value), 0);
#pragma GCC diagnostic pop
    SharedString got;
    got.AppendDouble(value, format);
    ASSERT_STREQ(got.CStr(), want) << "value " << value << " format " << format;
  }
  // Random draws would hardly hit these: both zeros, infinity, NaN, an exact tie at the third
  // decimal and a subnormal number. FromDouble takes no format here and has to agree with "%0.2f".
  for (double special : {0.0, -0.0, std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN(), 0.125, 1e-320}) {
    char want[65] = {};
    ASSERT_GT(std::snprintf(want, sizeof want, "%0.2f", special), 0);
    EXPECT_STREQ(SharedString::FromDouble(special).CStr(), want);
  }
}

TEST(NumberText, Widths) {
  struct Case {
    const char* label;
    const char* input;
    int op; // 0 FitRight with '0', 1 RightJustify, 2 LeftJustify
    int32_t width;
    const char* want;
  };

  const Case cases[] = {
      {"fit zero width", "abc", 0, 0, ""},
      {"fit negative width", "abc", 0, -3, ""},
      {"fit keeps the last characters", "abcdef", 0, 3, "def"},
      {"fit pads in front", "7", 0, 3, "007"},
      {"fit same width", "abc", 0, 3, "abc"},
      {"fit empty", "", 0, 2, "00"},
      {"right justify", "ab", 1, 4, "  ab"},
      {"left justify pads", "ab", 2, 5, "ab   "},
      {"left justify cuts", "abcdef", 2, 2, "ab"},
      {"left justify zero", "abc", 2, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SharedString s = c.input;
    // The operations cut at opposite ends. ZeroPadLeft keeps the end of a text that is too long
    // ("abcdef" at 3 gives "def"), while LeftJustify keeps its beginning ("abcdef" at 2 gives
    // "ab").
    if (c.op == 0) {
      s.ZeroPadLeft(c.width);
    } else if (c.op == 1) {
      s.RightJustify(c.width);
    } else {
      s.LeftJustify(c.width);
    }
    EXPECT_STREQ(s.CStr(), c.want);
    // The stored length is checked as well, because CStr() alone would hide extra characters
    // behind a zero byte.
    EXPECT_EQ(s.Length(), static_cast<int32_t>(std::char_traits<char>::length(c.want)));
  }
}

// Equal GetRep() values mean that two strings still share one buffer. A conversion that changes
// nothing must keep that sharing, and one that does change something must first part from the
// copy, so that the copy keeps its old text.
TEST(NumberText, CaseConversionsKeepSharingWhenNothingChanges) {
  SharedString upper = "ABC 123 \xE4\xFF";
  SharedString copy = upper;
  upper.MakeUpper();
  EXPECT_EQ(upper.GetRep(), copy.GetRep());
  upper.MakeLower();
  EXPECT_NE(upper.GetRep(), copy.GetRep());
  EXPECT_STREQ(upper.CStr(), "abc 123 \xE4\xFF");
  EXPECT_STREQ(copy.CStr(), "ABC 123 \xE4\xFF");
  upper.MakeUpper();
  EXPECT_STREQ(upper.CStr(), "ABC 123 \xE4\xFF"); // bytes of 0x80 and above stay

  WideString w = u"straße ÿ İ ǅ";
  WideString wcopy = w;
  // Wide case mapping goes one character to one character: ß has no single upper-case partner and
  // stays, and the title-case ǅ moves to Ǆ or ǆ. The way back is not exact, since İ becomes a
  // plain i.
  w.MakeUpper();
  EXPECT_TRUE(w.Equals(WideString(u"STRAßE Ÿ İ Ǆ")));
  w.MakeLower();
  EXPECT_TRUE(w.Equals(WideString(u"straße ÿ i ǆ")));
  EXPECT_TRUE(wcopy.Equals(WideString(u"straße ÿ İ ǅ")));
  WideString plain = u"ABC-ÄÖ";
  WideString plainCopy = plain;
  plain.MakeUpper();
  EXPECT_EQ(plain.GetRep(), plainCopy.GetRep());
}

TEST(NumberText, ControlChars) {
  // The length is given because the text holds a zero byte, which would end a C string early.
  // Zero, 0x1F and 0x7F count as control characters; 0x80 does not, and the same border holds for
  // the wide form below.
  SharedString s = SharedString::FromBytes("a\tb\x7f\x1f\x80\0z", 8);
  SharedString copy = s;
  s.ReplaceControlChars(' ');
  EXPECT_TRUE(s.Equals(SharedString::FromBytes("a b  \x80 z", 8)));
  SharedString clean = "abc \xA0";
  SharedString cleanCopy = clean;
  clean.ReplaceControlChars('?');
  EXPECT_EQ(clean.GetRep(), cleanCopy.GetRep());
  WideString w = u"a\r\nb\u007f\u0080";
  w.ReplaceControlChars(u'_');
  EXPECT_TRUE(w.Equals(WideString(u"a__b_\u0080")));
}

TEST(NumberText, OemCodePage) {
  // In the rows below the letter e after a high byte is written as \x65, because a hex escape
  // takes in every hex digit that follows and "\xDFe" would be read as one number.
  struct Case {
    const char* label;
    const char* ansi;
    const char* oem;
  };

  // CP850: a-umlaut 0x84, u-umlaut 0x81, sharp s 0xE1, e-acute 0x82, pound 0x9C, section 0xF5.
  const Case cases[] = {
      {"umlauts", "Gr\xFC\xDF\x65 \xE4", "Gr\x81\xE1\x65 \x84"},
      {"accents and signs", "caf\xE9 \xA3\xA7", "caf\x82 \x9C\xF5"},
      {"euro sign is not in CP850", "\x80", "?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SharedString s = c.ansi;
    s.AnsiToOem();
    EXPECT_STREQ(s.CStr(), c.oem);
    EXPECT_STREQ(AnsiToOemCopy(SharedString(c.ansi)).CStr(), c.oem);
  }
  SharedString back = "Gr\x81\xE1\x65";
  back.OemToAnsi();
  EXPECT_STREQ(back.CStr(), "Gr\xFC\xDF\x65");

  SharedString ascii = "plain text";
  SharedString asciiCopy = ascii;
  ascii.AnsiToOem();
  ascii.OemToAnsi();
  EXPECT_EQ(ascii.GetRep(), asciiCopy.GetRep());
  // When no byte changes, the copying form hands back the same shared buffer instead of a new one.
  EXPECT_EQ(AnsiToOemCopy(asciiCopy).GetRep(), asciiCopy.GetRep());

  // A zero byte ends the conversion; the copy ends there, the in-place form keeps its length.
  SharedString zero = SharedString::FromBytes("\xE4\0\xE4", 3);
  EXPECT_EQ(AnsiToOemCopy(zero).Length(), 1);
  EXPECT_STREQ(AnsiToOemCopy(zero).CStr(), "\x84");
  zero.AnsiToOem();
  // The second 0xE4 lies behind the zero byte and therefore stays unconverted.
  EXPECT_TRUE(zero.Equals(SharedString::FromBytes("\x84\0\xE4", 3)));
}

} // namespace
} // namespace brask
