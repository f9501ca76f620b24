// Charset identifiers, the ANSI/OEM code pages, the single-byte tables (against glibc's iconv as
// an independent oracle), Latin-1 and UTF-8.
#include "foundation/charset.h"
#include "foundation/ptr_array.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "tests/foundation/charset_test_util.h"
#include "tests/foundation/run_command.h"

namespace brask {
namespace {

// Decodes bytes with glibc's iconv into UTF-16 units; false when iconv rejects the input.
bool IconvDecode(const char* charset, const std::string& bytes, std::u16string& out) {
  // The target charset comes first. Naming the byte order keeps iconv from writing a byte order
  // mark, which would show up as an extra unit in front of each result.
  iconv_t cd = iconv_open("UTF-16LE", charset);
  // iconv_open signals failure with -1 cast to the handle type, not with null. The failure is
  // recorded here because callers read a plain false as "these bytes are invalid", so a missing
  // converter could otherwise pass for undecodable input.
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "iconv lacks " << charset;
    return false;
  }
  std::string in = bytes;
  // Four output bytes per input byte cover both uses: a single-byte character becomes one 2-byte
  // unit, and a four-byte UTF-8 sequence becomes a 4-byte pair. The extra 16 leave room for the
  // flush and keep the buffer non-empty for empty input.
  std::vector<char> buffer(in.size() * 4 + 16);
  char* inPtr = in.data();
  size_t inLeft = in.size();
  char* outPtr = buffer.data();
  size_t outLeft = buffer.size();
  // iconv moves both pointers and lowers both counts as it goes, so outPtr afterwards marks the
  // end of the written bytes and inLeft tells what was not consumed.
  size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  if (rc != static_cast<size_t>(-1)) {
    // Flush: some converters (Windows-1255) hold a character back for composition.
    rc = iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
  }
  // The handle is closed before the result is judged, so the success and failure paths both
  // release it.
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1) || inLeft != 0) {
    return false;
  }
  // The output is touched on success alone; after a false return the caller's string still holds
  // its earlier content.
  out.clear();
  // Units are rebuilt low byte first: AC 20 becomes 0x20AC. Without the uint8_t casts a signed
  // char AC would be sign-extended and set all the high bits of the result.
  for (char* p = buffer.data(); p + 1 < outPtr; p += 2) {
    out.push_back(
        static_cast<char16_t>(static_cast<uint8_t>(p[0]) | static_cast<uint8_t>(p[1]) << 8));
  }
  return true;
}

// Every byte 0x80..0xFF of every single-byte table against iconv, and the encoder's first-match
// rule: a character is written as the lowest byte that decodes to it.
TEST(Charset, SingleByteTablesMatchIconv) {
  // The position in this array is the identifier's distance from kCharsetIso8859_2, so the order
  // must follow the identifiers without a gap. For example 10003 (latin3) and 10013 (ISO-8859-15),
  // both used further down, are ten apart, as are indexes 1 and 11 here. An identifier added
  // inside the range needs its name at the same place, or the lookup shifts or runs past the end.
  const char* iconvNames[] = {
      "ISO-8859-2",   "ISO-8859-3",   "ISO-8859-4",   "ISO-8859-5",   "ISO-8859-6",
      "ISO-8859-7",   "ISO-8859-8",   "ISO-8859-9",   "ISO-8859-10",  "ISO-8859-13",
      "ISO-8859-14",  "ISO-8859-15",  "WINDOWS-1250", "WINDOWS-1251", "WINDOWS-1252",
      "WINDOWS-1253", "WINDOWS-1254", "WINDOWS-1255", "WINDOWS-1256", "WINDOWS-1257",
      "KOI8-R",       "KOI8-U",
  };
  for (int32_t id = kCharsetIso8859_2; id <= kCharsetKoi8U; ++id) {
    const char* name = iconvNames[id - kCharsetIso8859_2];
    SCOPED_TRACE(name);
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
      std::u16string want;
      // The && order matters: want[0] is read only after a successful decode to exactly one unit.
      // Everything else counts as kUndecodable, the value the tables are expected to give for an
      // unassigned byte.
      const char16_t wantChar =
          IconvDecode(name, std::string(1, static_cast<char>(byte)), want) && want.size() == 1
              ? want[0]
              : kUndecodable;
      const char16_t got = DecodeSingleByte(static_cast<uint8_t>(byte), id);
      ASSERT_EQ(got, wantChar) << "byte 0x" << std::hex << byte;
      // An unassigned byte has no character to write back, so the encoder check below does not
      // apply to it.
      if (got == kUndecodable) {
        continue;
      }
      // The expected byte is found by searching upward from 0x80, so if two bytes decode to the
      // same character the smaller one is expected. Bytes below 0x80 are not searched, which
      // presumes that no upper byte decodes to an ASCII character.
      int lowest = byte;
      for (int other = 0x80; other < byte; ++other) {
        if (DecodeSingleByte(static_cast<uint8_t>(other), id) == got) {
          lowest = other;
          break;
        }
      }
      // The cast makes bytes from 0x80 on compare as 128 to 255 rather than as negative values
      // where char is signed.
      EXPECT_EQ(static_cast<uint8_t>(EncodeSingleByte(got, id)), lowest);
    }
  }
}

// Checks that both code pages map their upper half one to one: each byte must become iconv's
// character, and that character must lead back to the same byte.
TEST(Charset, AnsiAndOemBytesMatchIconv) {
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    SCOPED_TRACE(byte);
    const std::string one(1, static_cast<char>(byte));
    std::u16string want;
    // The five bytes Windows-1252 leaves undefined convert to the C1 control of their value.
    if (!IconvDecode("WINDOWS-1252", one, want)) {
      // Byte 0x81, for instance, is expected as U+0081. The windows-1252 table behind
      // DecodeSingleByte instead reports the same byte as kUndecodable, so the two routes are not
      // interchangeable.
      want = std::u16string(1, static_cast<char16_t>(byte));
    }
    EXPECT_EQ(AnsiByteToWide(static_cast<uint8_t>(byte)), want[0]);
    uint8_t back = 0;
    ASSERT_TRUE(WideCharToAnsiByte(want[0], back));
    EXPECT_EQ(back, byte);

    // CP850 assigns a character to each upper byte, so a rejection by iconv is a test failure here
    // and there is no fallback as above.
    ASSERT_TRUE(IconvDecode("CP850", one, want));
    EXPECT_EQ(OemByteToWide(static_cast<uint8_t>(byte)), want[0]);
    ASSERT_TRUE(WideCharToOemByte(want[0], back));
    EXPECT_EQ(back, byte);
  }
  // Characters without a byte must be reported by a false return. This differs from the text
  // conversion WideToAnsi, which puts "?" in their place.
  uint8_t byte = 0;
  EXPECT_FALSE(WideCharToAnsiByte(u'\u0100', byte));
  EXPECT_FALSE(WideCharToAnsiByte(kUndecodable, byte));
  EXPECT_FALSE(WideCharToOemByte(u'\u20AC', byte));
}

TEST(Charset, AnsiTextConversions) {
  std::string all;
  // Starts at 1 because a zero byte ends the text in these conversions, as the cases below show;
  // that leaves 255 characters.
  for (int byte = 1; byte <= 0xFF; ++byte) {
    all.push_back(static_cast<char>(byte));
  }
  const SharedString allText =
      SharedString::FromBytes(all.data(), static_cast<int32_t>(all.size()));
  const WideString wide = AnsiToWide(allText);
  ASSERT_EQ(wide.Length(), 255);
  // The text starts with byte 1, so byte b stands at index b - 1.
  EXPECT_EQ(wide.At(0x80 - 1), u'\u20AC');
  // This includes the bytes Windows-1252 leaves undefined: they survive because they travel as C1
  // controls.
  EXPECT_EQ(Str(WideToAnsi(wide)), all) << "every narrow text survives the round trip";

  struct Case {
    const char* label;
    std::string narrow;
    std::u16string wide;
  };

  // The literals with a zero byte carry an explicit length, since building a std::string from the
  // bare literal would stop at the zero: 16 letters, the zero and "q" make 18. The long case puts
  // its special bytes at offsets 8 and 25, right after runs of 8 and 16 plain characters, where a
  // conversion working in blocks would go wrong.
  const Case cases[] = {
      {"plain ASCII", "Hello", u"Hello"},
      {"euro and umlaut", "\x80 \xE4", u"\u20AC \u00E4"},
      {"euro amid plain groups of eight", "abcdefgh\x80ijklmnopqrstuvwx\x9Fyz",
       u"abcdefgh\u20ACijklmnopqrstuvwx\u0178yz"},
      {"zero byte after plain groups", std::string("abcdefghijklmnop\0q", 18), u"abcdefghijklmnop"},
      {"ends at a zero byte", std::string("ab\0\xE4", 4), u"ab"},
      {"empty", "", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const SharedString narrow =
        SharedString::FromBytes(c.narrow.data(), static_cast<int32_t>(c.narrow.size()));
    // The free function and the slice method must agree, including on where a zero byte cuts the
    // text.
    EXPECT_EQ(Str(AnsiToWide(narrow)), c.wide);
    EXPECT_EQ(Str(TextSlice(narrow).AnsiToWide()), c.wide);
  }
  EXPECT_EQ(Str(AnsiCStringToWide(nullptr)), u"");
  EXPECT_EQ(Str(AnsiCStringToWide("\xDF")), u"\u00DF");
  // U+0100 and U+4E2D have no Windows-1252 byte and turn into "?", while the euro sign becomes
  // 0x80.
  EXPECT_EQ(Str(WideToAnsi(Wide(u"a\u0100\u20AC\u4E2D"))), "a?\x80?");
  EXPECT_EQ(Str(WideToAnsi(Wide(std::u16string(u"ab\0c", 4)))), "ab");
}

TEST(Charset, NamesAndIdentifiers) {
  struct Case {
    const char* label;
    const char* name;
    int32_t wantId;
  };

  // Names match without regard to case and with trailing blanks ignored, but a trailing tab or a
  // leading blank spoils the match. A name that is not recognised yields Latin-1, so that result
  // alone does not tell a caller whether the name was known.
  const Case cases[] = {
      {"mixed case latin1", "LaTiN1", kCharsetIso8859_1},
      {"small unicode utf-8", "unicode-1-1-utf-8", kCharsetUtf8},
      {"trailing blanks", "UTF-8  ", kCharsetUtf8},
      {"trailing tab", "UTF-8\t", kCharsetIso8859_1},
      {"leading blank", " UTF-8", kCharsetIso8859_1},
      {"unknown", "x-unknown", kCharsetIso8859_1},
      {"empty", "", kCharsetIso8859_1},
      {"us-ascii", "us-ascii", kCharsetUsAscii},
      {"latin3", "latin3", 10003},
      {"iso-8859-13", "ISO-8859-13", kCharsetIso8859_13},
      {"windows-1257", "windows-1257", kCharsetWindows1257},
      {"ks_c_5601-1987", "ks_c_5601-1987", kCharsetKsc5601},
      {"utf-7 alias", "UNICODE-1-1-UTF-7", kCharsetUtf7},
      {"gbk", "gbk", kCharsetGbk},
      {"prefix only", "UTF", kCharsetIso8859_1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(TextSlice::FromCString(c.name).CharsetId(), c.wantId);
  }
  // Walks the identifiers as one unbroken range, so each number between the two ends must have a
  // name. Because unknown names read as Latin-1, a name the parser does not know would show up
  // here as the wrong identifier.
  for (int32_t id = kCharsetUsAscii; id <= kCharsetUtf7; ++id) {
    SCOPED_TRACE(id);
    const SharedString name = CharsetName(id);
    ASSERT_FALSE(name.IsEmpty());
    EXPECT_EQ(TextSlice(name).CharsetId(), id) << "every name reads back as its identifier";
  }
  EXPECT_STREQ(CharsetName(kCharsetEucKr).CStr(), "EUC-KR");
  EXPECT_STREQ(CharsetName(kCharsetKsc5601).CStr(), "ks_c_5601-1987");
  // This identifier has to lie outside the range walked above, where an empty name is a failure.
  EXPECT_TRUE(CharsetName(kCharsetOtherCodePage).IsEmpty());
  EXPECT_TRUE(CharsetName(9999).IsEmpty());
  // A code page without an identifier of its own, such as 1258 or 932, maps to
  // kCharsetOtherCodePage.
  EXPECT_EQ(CodePageCharsetId(1252), kCharsetWindows1252);
  EXPECT_EQ(CodePageCharsetId(1250), kCharsetWindows1250);
  EXPECT_EQ(CodePageCharsetId(1258), kCharsetOtherCodePage);
  EXPECT_EQ(CodePageCharsetId(932), kCharsetOtherCodePage);
}

TEST(Charset, SingleByteEdges) {
  EXPECT_EQ(DecodeSingleByte(0x81, kCharsetWindows1252), kUndecodable);
  EXPECT_EQ(static_cast<uint8_t>(EncodeSingleByte(u'\u20AC', kCharsetWindows1252)), 0x80);
  EXPECT_EQ(EncodeSingleByte(u'\u20AC', kCharsetIso8859_1), '?');
  EXPECT_EQ(EncodeSingleByte(u'\u20AC', kCharsetUsAscii), '?');
  EXPECT_EQ(EncodeSingleByte(u'\u00E9', kCharsetUsAscii), '?');
  // The windows-1252 table has unassigned bytes such as 0x81 that decode to kUndecodable. Encoding
  // that marker must still give "?" and not find one of those bytes.
  EXPECT_EQ(EncodeSingleByte(kUndecodable, kCharsetWindows1252), '?');
  // kCharsetOtherCodePage behaves as Latin-1 in both directions, whereas the unknown identifier
  // 12345 below keeps ASCII and decodes an upper byte as "?".
  EXPECT_EQ(static_cast<uint8_t>(EncodeSingleByte(u'\u00E9', kCharsetOtherCodePage)), 0xE9);
  EXPECT_EQ(DecodeSingleByte(0xE9, kCharsetOtherCodePage), u'\u00E9');
  EXPECT_EQ(DecodeSingleByte(0xE9, 12345), u'?');
  EXPECT_EQ(DecodeSingleByte('A', 12345), u'A');
  EXPECT_EQ(Str(TextSlice("\xE9\xFF", 2).Latin1ToWide()), u"\u00E9\u00FF");
  EXPECT_EQ(Str(WideSlice(Wide(u"\u00E9\u0100x")).ToLatin1()), "\xE9?x");
}

TEST(Charset, ChooseCharsetOfListsAndAnsiLists) {
  // The same list grows step by step, and one line is enough to raise the result for the whole
  // list: ASCII, then Latin-1 for U+00E9, then UTF-8 for the euro sign, which Latin-1 lacks.
  WideStringArray lines;
  EXPECT_EQ(ChooseCharset(lines), kCharsetUsAscii);
  lines.Append(Wide(u"plain"));
  EXPECT_EQ(ChooseCharset(lines), kCharsetUsAscii);
  lines.Append(Wide(u"caf\u00E9"));
  EXPECT_EQ(ChooseCharset(lines), kCharsetIso8859_1);
  lines.Append(Wide(u"\u20AC"));
  EXPECT_EQ(ChooseCharset(lines), kCharsetUtf8);

  StringArray narrow;
  narrow.Append(SharedString("a\x80"));
  narrow.Append(SharedString(""));
  const WideStringArray wide = WideFromAnsiList(narrow);
  // Stops the test before the elements are dereferenced if the count is off. These arrays count
  // from 1, so At(1) is the first element and At(Count()) the last; empty strings keep their
  // place.
  ASSERT_EQ(wide.Count(), 2u);
  EXPECT_EQ(Str(*wide.At(1)), u"a\u20AC");
  EXPECT_EQ(Str(*wide.At(2)), u"");

  // And back: ASCII as it is, Windows-1252 characters as their bytes, others as "?".
  WideStringArray back;
  back.Append(Wide(u"plain"));
  back.Append(Wide(u"a\u20AC\u00FC"));
  back.Append(Wide(u"\u4E2D"));
  back.Append(Wide(u""));
  const StringArray ansi = AnsiFromWideList(back);
  ASSERT_EQ(ansi.Count(), 4u);
  EXPECT_STREQ(ansi.At(1)->CStr(), "plain");
  EXPECT_STREQ(ansi.At(2)->CStr(), "a\x80\xFC");
  EXPECT_STREQ(ansi.At(3)->CStr(), "?");
  EXPECT_STREQ(ansi.At(4)->CStr(), "");
  EXPECT_EQ(Str(*WideFromAnsiList(ansi).At(2)), u"a\u20AC\u00FC");
}

TEST(Charset, ChooseCharset) {
  EXPECT_EQ(ChooseCharsetForText(WideString()), kCharsetUsAscii);
  EXPECT_EQ(ChooseCharsetForText(Wide(u"abc")), kCharsetUsAscii);
  EXPECT_EQ(ChooseCharsetForText(Wide(u"caf\u00E9")), kCharsetIso8859_1);
  EXPECT_EQ(ChooseCharsetForText(Wide(u"\u00E9\u20AC")), kCharsetUtf8);
}

TEST(Charset, Utf8Decoding) {
  struct Case {
    const char* label;
    std::string bytes;
    std::u16string want;
  };

  // A malformed sequence yields one U+FFFE for all the bytes it covers, so the six-byte form gives
  // one marker, not six. A byte that breaks a sequence is not swallowed: C3 followed by "A" gives
  // the marker and then "A". Range limits are checked on the value: F4 90 80 80 would be 0x110000,
  // and F0 8F BF BF is 0xFFFF, which fits in three bytes and is therefore overlong. The "A" is a
  // separate literal because the hex escape would otherwise absorb it.
  const Case cases[] = {
      {"two bytes", "\xC3\xA9", u"\u00E9"},
      {"three bytes", "\xE0\xB8\x81", u"\u0E01"},
      {"overlong two-byte zero", "\xC0\x80", u"\uFFFE"},
      {"overlong three-byte", "\xE0\x81\x81", u"\uFFFE"},
      {"truncated at the end", "\xE4\xB8", u"\uFFFE"},
      {"broken sequence keeps the breaking byte",
       "\xC3"
       "A",
       u"\uFFFEA"},
      {"zero byte", std::string("a\0b", 3), u"a\uFFFEb"},
      {"stray continuation", "\x80x", u"\uFFFEx"},
      {"surrogate half", "\xED\xA0\x80", u"\uFFFE"},
      {"U+FFFF", "\xEF\xBF\xBF", u"\uFFFE"},
      {"U+FFFD passes", "\xEF\xBF\xBD", u"\uFFFD"},
      {"four-byte sequence is a surrogate pair", "\xF0\x9F\x98\x80z", u"\U0001F600z"},
      {"highest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFE"},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF", u"\uFFFE"},
      {"truncated four-byte", "\xF0\x9F\x98", u"\uFFFE"},
      {"six-byte lead", "\xFC\x84\x80\x80\x80\x80", u"\uFFFE"},
      {"long ASCII run then text", "abcdefghijklmnopqrstuvwxyz\xC3\xA9",
       u"abcdefghijklmnopqrstuvwxyz\u00E9"},
      {"empty", "", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const TextSlice slice(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
    EXPECT_EQ(Str(Utf8ToWide(slice)), c.want);
  }
  // Reading a character also advances the slice: the two bytes of U+00E9 take the length from 3 to
  // 1, and "x" takes it to 0.
  TextSlice slice("\xC3\xA9x", 3);
  EXPECT_EQ(slice.ReadUtf8Char(), u'\u00E9');
  EXPECT_EQ(slice.length, 1);
  EXPECT_EQ(slice.ReadUtf8Char(), u'x');
  EXPECT_EQ(slice.length, 0);
}

TEST(Charset, Utf8EncodingAndIconvDifferential) {
  EXPECT_EQ(Str(WideToUtf8(Wide(u"\u00E9"))), "\xC3\xA9");
  EXPECT_EQ(Str(WideToUtf8(Wide(u"\u4E2D"))), "\xE4\xB8\xAD");
  // These are the edges of the encoded lengths: 7F is the last one-byte value, 80 and 7FF bound
  // the two-byte range, and 800 starts the three-byte one.
  EXPECT_EQ(Str(WideToUtf8(Wide(u"\u007F\u0080\u07FF\u0800\uFFFD"))),
            "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBD");
  EXPECT_EQ(Str(WideToUtf8(WideString())), "");

  // Surrogates: a pair is one four-byte sequence, a lone half U+FFFD; never CESU-8.
  struct SurrogateCase {
    const char* label;
    std::u16string wide;
    std::string wantUtf8;
  };

  const SurrogateCase surrogateCases[] = {
      {"pair", u"a\U0001F600b",
       "a\xF0\x9F\x98\x80"
       "b"},
      {"highest pair", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
      {"lone high at the end", u"a\xD83D", "a\xEF\xBF\xBD"},
      {"lone high before a letter", u"\xD83Dx", "\xEF\xBF\xBDx"},
      {"lone low", u"\xDE00", "\xEF\xBF\xBD"},
      {"pair in the wrong order", u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"two highs then a low", u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
  };
  for (const SurrogateCase& c : surrogateCases) {
    SCOPED_TRACE(c.label);
    const std::string utf8 = Str(WideToUtf8(Wide(c.wide)));
    EXPECT_EQ(utf8, c.wantUtf8);
    std::u16string viaIconv;
    EXPECT_TRUE(IconvDecode("UTF-8", utf8, viaIconv)); // valid UTF-8
  }

  // Random texts without zero, U+FFFE/U+FFFF or lone surrogates (every tenth character a
  // supplementary one as a pair): encode, compare with iconv's decoding, and decode back.
  std::mt19937 random(1234);
  // The bounds leave out zero, U+FFFE and U+FFFF because Utf8ToWide turns them into U+FFFE, so
  // zero and U+FFFF could not come back unchanged.
  std::uniform_int_distribution<int> pick(1, 0xFFFD);
  for (int round = 0; round < 50; ++round) {
    std::u16string text;
    for (int i = 0; i < 200; ++i) {
      int ch = pick(random);
      if (ch >= 0xD800 && ch <= 0xDFFF) {
        ch = 'x';
      }
      if (i % 10 == 5) {
        // Spreads ch over the supplementary planes without passing U+10FFFF: the largest ch,
        // 0xFFFD, gives 0x10FFD0. With ch = 0x0F60 the value is 0x1F600, which the next two lines
        // split into D83D and DE00.
        const int32_t value = 0x10000 + (ch << 4);
        text.push_back(static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10)));
        text.push_back(static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF)));
        continue;
      }
      // At each third index the character is forced into ASCII so that short and long sequences
      // alternate. The | 1 keeps it from becoming zero: 0x4E00 & 0x7F is 0, which turns into 1.
      text.push_back(static_cast<char16_t>(i % 3 == 0 ? (ch & 0x7F) | 1 : ch));
    }
    const std::string utf8 = Str(WideToUtf8(Wide(text)));
    std::u16string viaIconv;
    ASSERT_TRUE(IconvDecode("UTF-8", utf8, viaIconv));
    // iconv judges the encoder before the project's own decoder is used, so an encoder and decoder
    // that share the same mistake cannot cancel each other out.
    ASSERT_EQ(viaIconv, text);
    EXPECT_EQ(Str(Utf8ToWide(TextSlice(utf8.data(), static_cast<int32_t>(utf8.size())))), text);
  }
}

TEST(Charset, Utf7) {
  struct Case {
    const char* label;
    std::u16string wide;
    std::string utf7;
  };

  // A run holds the UTF-16 units, high byte first, cut into 6-bit groups: 00E9 gives 0, 14 and 36
  // (after two padding bits), hence "AOk". A plus sign outside a run is "+-", but inside one it is
  // encoded like its neighbours. The hyphen that closes a run is consumed, so a real hyphen after
  // it appears as a second one.
  const Case roundTrips[] = {
      {"plus sign", u"a+b", "a+-b"},
      {"e acute between letters", u"a\u00E9b", "a+AOk-b"},
      {"direct punctuation", u"Hi (you), 1.5/2: ok? <x@y_z>!", "Hi (you), 1.5/2: ok? <x@y_z>!"},
      {"run at the end", u"x\u65E5\u672C", "x+ZeVnLA-"},
      {"plus inside a run", u"\u00E9+\u00E9", "+AOkAKwDp-"},
      {"line end is encoded", u"a\r\nb", "a+AA0ACg-b"},
      {"hyphen after a run", u"\u00E9-", "+AOk--"},
      {"empty", u"", ""},
  };
  for (const Case& c : roundTrips) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Str(WideToUtf7(Wide(c.wide))), c.utf7);
    EXPECT_EQ(Str(Utf7ToWide(TextSlice(c.utf7.data(), static_cast<int32_t>(c.utf7.size())))),
              c.wide);
  }
  // These spellings are accepted although the encoder writes the same texts differently. Four
  // Base64 characters carry 24 bits, so in "+AOkA" and "+AOk+-" one 16-bit unit is complete and
  // the 8 bits left over are dropped.
  const Case decodeOnly[] = {
      {"run ended by a blank", u"\u00E9 x", "+AOk x"},
      {"run up to the end without hyphen", u"\u00E9", "+AOk"},
      {"odd last byte dropped", u"\u00E9", "+AOkA"},
      {"plus at the very end", u"a", "a+"},
      {"plus is a Base64 character inside a run", u"\u00E9", "+AOk+-"},
      {"run ended by a plus-minus after a blank", u"\u00E9 +", "+AOk +-"},
  };
  for (const Case& c : decodeOnly) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Str(Utf7ToWide(TextSlice(c.utf7.data(), static_cast<int32_t>(c.utf7.size())))),
              c.wide);
  }
}

// python3's utf-7 codec as the oracle: its error handler here drops only the stray '+' and goes
// on at the byte after it, which is what RFC 2152 asks (the shift ends, the byte stays).
// Returns the decoded texts as UTF-16 code units, one per input.
std::vector<std::u16string> PythonUtf7(const std::vector<std::string>& inputs) {
  // The program is placed between double quotes on the shell command line, so it must stay free of
  // double quotes, dollar signs, backquotes and backslashes that the shell would interpret.
  std::string program =
      "import codecs,sys\n"
      "codecs.register_error('plus', lambda e: ('', e.start + 1))\n"
      "for h in sys.argv[1:]:\n"
      "  print(bytes.fromhex(h).decode('utf-7', 'plus').encode('utf-16-be').hex())\n";
  std::string command = "python3 -c \"" + program + "\"";
  // Each input travels as hex digits, so quotes, line ends and upper bytes in it cannot disturb
  // the command line. The unsigned loop variable keeps the shift within 0 to 15 as an index.
  for (const std::string& input : inputs) {
    command += " '";
    for (unsigned char byte : input) {
      static const char kHex[] = "0123456789abcdef";
      command += kHex[byte >> 4];
      command += kHex[byte & 15];
    }
    command += "'";
  }
  int status = -1;
  const std::string out = RunCommand(command, &status);
  EXPECT_EQ(status, 0) << "python3 failed";
  std::vector<std::u16string> texts;
  std::u16string line;
  // Each printed line is one text, and an empty line still adds an empty text, which keeps results
  // and inputs aligned. Four hex digits make one unit, and the big-endian form lets them be read
  // as a plain number: "00e9" is 0x00E9.
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\n') {
      texts.push_back(line);
      line.clear();
    } else if (i + 4 <= out.size()) {
      line += static_cast<char16_t>(std::stoul(out.substr(i, 4), nullptr, 16));
      // Together with the loop's own increment this moves on by the four digits just read.
      i += 3;
    }
  }
  return texts;
}

TEST(Charset, Utf7StrayPlusEndsTheShiftAndKeepsTheByte) {
  struct Case {
    const char* label;
    std::string utf7;
  };

  const Case cases[] = {
      {"blank after plus", "a+ b"},
      {"exclamation mark after plus", "a+!b"},
      {"full stop after plus", "a+.b"},
      {"comma after plus", "a+,b"},
      {"line end after plus", "a+\r\nb"},
      {"parenthesis after plus", "(+)"},
      {"stray plus before a run", "x+ +AOk-y"},
      {"run, then a stray plus", "+AOk-+ z"},
      {"plus-minus, then a stray plus", "+-+ "},
      {"stray plus before another stray plus", "+?+?"},
      {"plus at the end after a stray one", "a+ +"},
  };
  std::vector<std::string> inputs;
  for (const Case& c : cases) {
    inputs.push_back(c.utf7);
  }
  // All inputs go to a single python3 process, and the results are matched to the cases by
  // position; the size check below must come before any indexing.
  const std::vector<std::u16string> want = PythonUtf7(inputs);
  ASSERT_EQ(want.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].label);
    const std::string& utf7 = cases[i].utf7;
    EXPECT_EQ(Str(Utf7ToWide(TextSlice(utf7.data(), static_cast<int32_t>(utf7.size())))), want[i]);
  }
}

TEST(Charset, Dispatch) {
  struct Case {
    const char* label;
    int32_t charsetId;
    std::string bytes;
    std::u16string wide;
  };

  // Each row decodes the bytes to the wide text and encodes the wide text back to the bytes.
  const Case cases[] = {
      {"us-ascii decodes as ANSI", kCharsetUsAscii, "abc", u"abc"},
      {"latin-1", kCharsetIso8859_1, "\xE9\x80", u"\u00E9\u0080"},
      {"other code page as latin-1", kCharsetOtherCodePage, "\xE9", u"\u00E9"},
      {"koi8-r", kCharsetKoi8R, "\xC1\xC2", u"\u0430\u0431"},
      {"iso-8859-15 euro", 10013, "\xA4", u"\u20AC"},
      {"windows-1252", kCharsetWindows1252, "\x80\x9F", u"\u20AC\u0178"},
      {"utf-8", kCharsetUtf8, "\xE4\xB8\xAD", u"\u4E2D"},
      {"utf-7", kCharsetUtf7, "a+AOk-b", u"a\u00E9b"},
      {"gbk", kCharsetGbk, "\xD6\xD0", u"\u4E2D"},
      {"empty", kCharsetUtf8, "", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const SharedString bytes =
        SharedString::FromBytes(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
    // The same byte can mean different things by identifier: 0x80 is U+0080 in the Latin-1 row but
    // the euro sign in the windows-1252 row. Rows must be reversible in both directions, so
    // one-way behaviour is tested after the loop.
    EXPECT_EQ(Str(DecodeCharset(bytes, c.charsetId)), c.wide);
    EXPECT_EQ(Str(EncodeCharset(Wide(c.wide), c.charsetId)), c.bytes);
  }
  // us-ascii decodes through the ANSI code page but encodes only ASCII.
  EXPECT_EQ(Str(DecodeCharset("\x80", kCharsetUsAscii)), u"\u20AC");
  EXPECT_EQ(Str(EncodeCharset(Wide(u"\u00E9x"), kCharsetUsAscii)), "?x");
  // An identifier outside the table: "?" both ways from 0x80 on.
  EXPECT_EQ(Str(DecodeCharset("a\xE9", 20000)), u"a?");
  EXPECT_EQ(Str(EncodeCharset(Wide(u"a\u00E9"), 20000)), "a?");
  EXPECT_EQ(Str(EncodeCharset(Wide(u"\u0100"), kCharsetIso8859_1)), "?");
}

} // namespace
} // namespace brask
