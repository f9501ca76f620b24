// Big5, gb2312, gbk, EUC-KR, iso-2022-jp and iso-2022-kr: the cases of the published behaviour,
// round trips of every table entry, and a differential against glibc's iconv with the known
// differences listed.
#include "foundation/charset.h"
#include "foundation/charset_dbcs.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <atomic>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/foundation/charset_test_util.h"

namespace brask {
namespace {

// One two-byte code through iconv; U+FFFE when iconv rejects it or gives more than one unit.
class IconvCodes {
public:
  // UTF-16LE names its byte order, so iconv writes no byte order mark that would count as output.
  // A charset that iconv does not know gives the value -1, which Ok reports.
  explicit IconvCodes(const char* charset) : cd_(iconv_open("UTF-16LE", charset)) {}

  ~IconvCodes() {
    // A failed open left nothing to close, and iconv_close needs a descriptor that was opened.
    if (cd_ != reinterpret_cast<iconv_t>(-1)) {
      iconv_close(cd_);
    }
  }

  bool Ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Both bytes must be consumed and exactly one UTF-16 unit must come out. A pair read as two
  // single-byte characters gives two units and is refused like an invalid code. Call it only when
  // Ok is true.
  char16_t Decode(uint8_t first, uint8_t second) {
    char in[2] = {static_cast<char>(first), static_cast<char>(second)};
    char out[16];
    char* inPtr = in;
    size_t inLeft = 2;
    char* outPtr = out;
    size_t outLeft = sizeof out;
    // One descriptor serves many codes, so the state that a rejected code may leave behind is
    // reset first.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    size_t rc = iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft);
    if (rc != static_cast<size_t>(-1)) {
      // Flushes a character the converter may hold back while it waits for a combining one, so
      // that it is counted below.
      rc = iconv(cd_, nullptr, nullptr, &outPtr, &outLeft);
    }
    if (rc == static_cast<size_t>(-1) || inLeft != 0 || outPtr - out != 2) {
      return kUndecodable;
    }
    // The low byte comes first: 00 4E gives U+4E00.
    return static_cast<char16_t>(static_cast<uint8_t>(out[0]) | static_cast<uint8_t>(out[1]) << 8);
  }

private:
  iconv_t cd_;
};

TEST(CharsetDbcs, TableSizes) {
  // EveryEntryRoundTrips counts the entries of the Big5, GBK and KS X 1001 tables against the same
  // function, so these numbers fix the table contents as well.
  EXPECT_EQ(DoubleByteTableSize(DoubleByteTable::kBig5), 13710);
  EXPECT_EQ(DoubleByteTableSize(DoubleByteTable::kGbk), 21791);
  EXPECT_EQ(DoubleByteTableSize(DoubleByteTable::kKsx1001), 8226);
  EXPECT_EQ(DoubleByteTableSize(DoubleByteTable::kJisx0208), 6879);
  // The table maps 0x2140 to the ASCII backslash; kJisDifferences lists the disagreement with
  // glibc that follows from it.
  EXPECT_EQ(DoubleByteTableChar(DoubleByteTable::kJisx0208, 0x2140), u'\\');
}

TEST(CharsetDbcs, PublishedCases) {
  struct DecodeCase {
    const char* label;
    int32_t charsetId;
    std::string bytes;
    std::u16string want;
  };

  // Big5 takes a pair only when the first byte is A1 to F9: FA 40 becomes U+00FA and @, while A4
  // 0A uses both bytes for one U+FFFE. A lone last byte of Big5 keeps its value as a character.
  // iso-2022-kr bytes are 0x8080 below the EUC-KR ones, so 30 21 after the shift is the U+AC00 of
  // B0 A1. An unknown escape stays in the text. The letter a after \x0F is a separate literal
  // because the escape would take it as a hex digit.
  const DecodeCase decodes[] = {
      {"big5 A440", kCharsetBig5, "\xA4\x40", u"\u4E00"},
      {"big5 bad second byte", kCharsetBig5, "\xA4\x0A", u"\uFFFE"},
      {"big5 lone last byte", kCharsetBig5, "a\xA4", u"a\u00A4"},
      {"big5 0x80", kCharsetBig5, "\x80", u"\u0080"},
      {"big5 first byte outside A1..F9 is one character", kCharsetBig5, "\xFA\x40", u"\u00FA@"},
      {"gbk 8140", kCharsetGbk, "\x81\x40", u"\u4E02"},
      {"gbk B0A1", kCharsetGbk, "\xB0\xA1", u"\u554A"},
      {"gb2312 B0A1", kCharsetGb2312, "\xB0\xA1", u"\u554A"},
      {"gb2312 falls back to Big5", kCharsetGb2312, "\xA4\x40", u"\u4E00"},
      {"gbk without entry", kCharsetGbk, "\xA2\xA0x", u"\uFFFEx"},
      {"euc-kr B0A1", kCharsetEucKr, "\xB0\xA1", u"\uAC00"},
      {"ks_c_5601-1987 B0A1", kCharsetKsc5601, "\xB0\xA1", u"\uAC00"},
      {"euc-kr code without entry", kCharsetEucKr, "\xB0\x41", u"\uFFFE"},
      {"iso-2022-jp kanji", kCharsetIso2022Jp, "\x1B$B\x30\x21\x1B(B", u"\u4E9C"},
      {"iso-2022-jp old designator", kCharsetIso2022Jp, "\x1B$@\x30\x21\x1B(Ba", u"\u4E9Ca"},
      {"iso-2022-jp roman", kCharsetIso2022Jp, "\x1B(J\\~a\x1B(B\\", u"\u00A5\u203Ea\\"},
      {"iso-2022-jp reverse solidus", kCharsetIso2022Jp, "\x1B$B\x21\x40", u"\\"},
      {"iso-2022-jp missing second byte", kCharsetIso2022Jp, "\x1B$B\x30", u"\uFFFE"},
      {"iso-2022-jp unknown escape is text", kCharsetIso2022Jp, "\x1B(Ix", u"\x1B(Ix"},
      {"iso-2022-kr", kCharsetIso2022Kr,
       "\x1B$)C\x0E\x30\x21 \x30\x21\x0F"
       "a",
       u"\uAC00 \uAC00a"},
      {"iso-2022-kr missing second byte", kCharsetIso2022Kr, "\x0E\x30", u"\uFFFE"},
  };
  for (const DecodeCase& c : decodes) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Str(Slice(c.bytes).DecodeCharset(c.charsetId)), c.want);
  }

  struct EncodeCase {
    const char* label;
    int32_t charsetId;
    std::u16string text;
    std::string want;
  };

  // What cannot be encoded becomes a question mark in Big5 and GBK but is left out in the ISO-2022
  // forms, where the mode switch stays: U+AC00 in iso-2022-jp gives ESC $ B and ESC ( B with
  // nothing between. Text that ends in another mode is switched back to ASCII. Plain text in
  // iso-2022-kr gets no header, and a blank between two Korean characters causes no shift.
  const EncodeCase encodes[] = {
      {"big5 U+4E00", kCharsetBig5, u"\u4E00", "\xA4\x40"},
      {"big5 U+00E9", kCharsetBig5, u"a\u00E9", "a?"},
      {"euc-kr U+AC00", kCharsetEucKr, u"\uAC00", "\xB0\xA1"},
      {"ks_c_5601-1987 U+AC00", kCharsetKsc5601, u"\uAC00", "\xB0\xA1"},
      {"gbk U+4E02", kCharsetGbk, u"\u4E02", "\x81\x40"},
      {"gb2312 via Big5 only where GBK lacks it", kCharsetGb2312, u"\u554A", "\xB0\xA1"},
      {"gbk unencodable", kCharsetGbk, u"\uAC00", "?"},
      {"iso-2022-jp kanji then ASCII", kCharsetIso2022Jp, u"\u4E9Ca", "\x1B$B\x30\x21\x1B(Ba"},
      {"iso-2022-jp yen", kCharsetIso2022Jp, u"\u00A5", "\x1B(J\\\x1B(B"},
      {"iso-2022-jp overline in kanji mode", kCharsetIso2022Jp, u"\u4E9C\u203E",
       "\x1B$B\x30\x21\x1B(J~\x1B(B"},
      {"iso-2022-jp unencodable is left out", kCharsetIso2022Jp, u"\uAC00", "\x1B$B\x1B(B"},
      {"iso-2022-kr", kCharsetIso2022Kr, u"\uAC00", "\x1B$)C\x0E\x30\x21\x0F"},
      {"iso-2022-kr plain", kCharsetIso2022Kr, u"plain text", "plain text"},
      {"iso-2022-kr blank between", kCharsetIso2022Kr, u"\uAC00 \uAC00",
       "\x1B$)C\x0E\x30\x21 \x30\x21\x0F"},
      {"iso-2022-kr unencodable left out", kCharsetIso2022Kr, u"\u0E01x", "\x1B$)C\x0E\x0Fx"},
  };
  for (const EncodeCase& c : encodes) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Str(WideSlice(Wide(c.text)).EncodeCharset(c.charsetId)), c.want);
  }
  // WriteGb2312Char appends to the string. U+4E00 comes out as the GBK code D2 BB and not as the
  // Big5 code A4 40, so the GBK table goes first in writing too.
  SharedString gb;
  WriteGb2312Char(u'\u4E00', gb);
  WriteGb2312Char(u'z', gb);
  EXPECT_EQ(Str(gb), "\xD2\xBBz");
}

// The readers of one character: what they give and how far they advance the slice.
// The gb2312 writer falls back to the Big5 table, but the reader tries the GBK table first: a
// Big5 code that GBK also holds would come back as another character. Every character the
// writer accepts must read back as itself; the others are unmappable.
TEST(CharsetDbcs, EveryGb2312CharacterWrittenReadsBackAsItself) {
  int32_t written = 0;
  // The counter is wider than 16 bits, because a 16-bit one would wrap at 0xFFFF and the loop
  // would not end. Starting at 0x80 leaves out the question mark itself, so a result of ? means
  // unmappable.
  for (char32_t ch = 0x80; ch <= 0xFFFF; ++ch) {
    const char16_t wide = static_cast<char16_t>(ch);
    const SharedString bytes = WideToGb2312(WideSlice(&wide, 1));
    SharedString single;
    WriteGb2312Char(wide, single);
    // The whole-text writer and the one-character writer must agree, also on the characters they
    // refuse.
    ASSERT_TRUE(single == bytes) << "U+" << std::hex << static_cast<uint32_t>(ch);
    if (bytes == "?") {
      continue;
    }
    ++written;
    const WideString back = Gb2312ToWide(TextSlice(bytes));
    ASSERT_TRUE(back.Length() == 1 && back.At(0) == wide)
        << "U+" << std::hex << static_cast<uint32_t>(ch) << " reads back as U+"
        << static_cast<uint32_t>(back.Length() > 0 ? back.At(0) : 0);
  }
  // Keeps the test from passing when the writer refuses nearly everything and the loop has little
  // to compare.
  EXPECT_GT(written, 20000);
  // By kBig5Differences the Big5 table holds these at A1C2, A1E3 and A1F2. The reader finds those
  // codes in the GBK table first, so the writer has to refuse the characters.
  for (const char16_t* text : {u"\u203E", u"\u223C", u"\u2641"}) {
    EXPECT_STREQ(WideToGb2312(WideSlice(text, 1)).CStr(), "?");
  }
}

TEST(CharsetDbcs, OneCharacterReaders) {
  enum class Reader { kBig5, kGb2312, kGbk, kEucKr };

  struct Case {
    const char* label;
    Reader reader;
    std::string bytes;
    char16_t want;
    // Bytes that remain after the read; this tells a read that used the whole pair from one that
    // used the first byte alone.
    int32_t wantLeft;
  };

  // A pair that fails still uses both bytes, so a caller moves on: A4 0A x leaves the x. A byte
  // taken as a single character uses one, as FA before 40 does. An empty slice also gives
  // kUndecodable, so a caller has to look at the length beforehand to tell the end of the text
  // from a bad code.
  const Case cases[] = {
      {"big5 pair", Reader::kBig5, "\xA4\x40x", u'\u4E00', 1},
      {"big5 ASCII byte", Reader::kBig5, "ab", u'a', 1},
      {"big5 first byte outside A1..F9", Reader::kBig5, "\xFA\x40", u'\u00FA', 1},
      {"big5 bad second byte uses both", Reader::kBig5, "\xA4\x0Ax", kUndecodable, 1},
      {"big5 lone last byte", Reader::kBig5, "\xA4", u'\u00A4', 0},
      {"gbk pair", Reader::kGbk, "\x81\x40", u'\u4E02', 0},
      {"gbk pair without entry uses both", Reader::kGbk, "\xA2\xA0x", kUndecodable, 1},
      {"gbk lone last byte", Reader::kGbk, "\x81", u'\u0081', 0},
      {"gb2312 from the GBK table", Reader::kGb2312, "\xB0\xA1", u'\u554A', 0},
      {"gb2312 from the Big5 table", Reader::kGb2312, "\xA4\x40", u'\u4E00', 0},
      {"gb2312 ASCII byte", Reader::kGb2312, "\x7F\xB0", u'\x7F', 1},
      {"euc-kr pair", Reader::kEucKr, "\xB0\xA1z", u'\uAC00', 1},
      {"euc-kr second byte below 0x80", Reader::kEucKr, "\xB0\x41", kUndecodable, 0},
      {"euc-kr lone last byte", Reader::kEucKr, "\xB0", u'\u00B0', 0},
      {"empty big5", Reader::kBig5, "", kUndecodable, 0},
      {"empty gb2312", Reader::kGb2312, "", kUndecodable, 0},
      {"empty gbk", Reader::kGbk, "", kUndecodable, 0},
      {"empty euc-kr", Reader::kEucKr, "", kUndecodable, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TextSlice slice = Slice(c.bytes);
    char16_t got = 0;
    switch (c.reader) {
    case Reader::kBig5:
      got = slice.ReadBig5Char();
      break;
    case Reader::kGb2312:
      got = slice.ReadGb2312Char();
      break;
    case Reader::kGbk:
      got = slice.ReadGbkChar();
      break;
    case Reader::kEucKr:
      got = slice.ReadEucKrChar();
      break;
    }
    EXPECT_EQ(static_cast<int>(got), static_cast<int>(c.want));
    EXPECT_EQ(slice.length, c.wantLeft);
    // Pointer and length must move together: with 3 bytes given and 1 left, the pointer stands 2
    // past the start.
    EXPECT_EQ(slice.pointer, c.bytes.data() + (c.bytes.size() - static_cast<size_t>(c.wantLeft)));
  }
}

// Every code of a table decodes to its character through the whole decoder, and every character
// encodes to the first code that holds it.
TEST(CharsetDbcs, EveryEntryRoundTrips) {
  struct Table {
    const char* label;
    DoubleByteTable table;
    int32_t charsetId;
    uint16_t offset; // added to the table code to give the bytes
  };

  // The KS X 1001 table is keyed by 7-bit bytes: table code 0x3021 plus 0x8080 gives the EUC-KR
  // bytes B0 A1.
  const Table tables[] = {
      {"big5", DoubleByteTable::kBig5, kCharsetBig5, 0},
      {"gbk", DoubleByteTable::kGbk, kCharsetGbk, 0},
      {"euc-kr", DoubleByteTable::kKsx1001, kCharsetEucKr, 0x8080},
  };
  for (const Table& t : tables) {
    SCOPED_TRACE(t.label);
    int32_t entries = 0;
    // emplace does not overwrite and the codes ascend, so a character held twice keeps its lowest
    // code, the one the encoder must choose.
    std::map<char16_t, uint16_t> firstCode;
    for (uint32_t code = 1; code < 0x10000; ++code) {
      const char16_t ch = DoubleByteTableChar(t.table, static_cast<uint16_t>(code));
      if (ch == kUndecodable) {
        continue;
      }
      ++entries;
      firstCode.emplace(ch, static_cast<uint16_t>(code));
      const uint16_t bytes = static_cast<uint16_t>(code + t.offset);
      const std::string encoded{static_cast<char>(bytes >> 8), static_cast<char>(bytes & 0xFF)};
      ASSERT_EQ(Str(Slice(encoded).DecodeCharset(t.charsetId)), std::u16string(1, ch))
          << std::hex << code;
    }
    // Ties the size the table reports to the number of codes that really decode.
    EXPECT_EQ(entries, DoubleByteTableSize(t.table));
    for (const auto& [ch, code] : firstCode) {
      ASSERT_EQ(DoubleByteTableCode(t.table, ch), code) << std::hex << static_cast<int>(ch);
      const uint16_t bytes = static_cast<uint16_t>(code + t.offset);
      ASSERT_EQ(Str(WideSlice(&ch, 1).EncodeCharset(t.charsetId)),
                std::string({static_cast<char>(bytes >> 8), static_cast<char>(bytes & 0xFF)}));
    }
  }
  // The ISO-2022 forms of every JIS X 0208 and KS X 1001 character decode back.
  for (uint32_t code = 0x2121; code < 0x7F7F; ++code) {
    const char16_t jis =
        DoubleByteTableChar(DoubleByteTable::kJisx0208, static_cast<uint16_t>(code));
    // Leaves out entries below U+0080, such as the backslash at 0x2140, since iso-2022-jp has
    // ASCII for these.
    if (jis != kUndecodable && jis >= 0x80) {
      const SharedString encoded = WideToIso2022Jp(WideSlice(&jis, 1));
      ASSERT_EQ(Str(Iso2022JpToWide(encoded)), std::u16string(1, jis)) << std::hex << code;
    }
    const char16_t ks = DoubleByteTableChar(DoubleByteTable::kKsx1001, static_cast<uint16_t>(code));
    if (ks != kUndecodable) {
      const SharedString encoded = WideToIso2022Kr(WideSlice(&ks, 1));
      ASSERT_EQ(Str(Iso2022KrToWide(encoded)), std::u16string(1, ks)) << std::hex << code;
    }
  }
}

// Codes where the published tables and glibc's charsets disagree, with the reason.
struct KnownDifference {
  // Both ends belong to the range. These are the byte codes given to iconv, with the table offset
  // already added: 0x2140 of JIS X 0208 stands as 0xA1C0.
  uint16_t first;
  uint16_t last;
  const char* why;
};

// A range may also span values that are no valid code; the test asks that a differing code lies in
// one of the ranges.
const KnownDifference kBig5Differences[] = {
    {0xA145, 0xA145, "published U+2022, CP950 U+2027"},
    {0xA14E, 0xA14E, "published U+FF64, CP950 U+FE51"},
    {0xA1C2, 0xA1C2, "published U+203E, CP950 U+00AF"},
    {0xA1E3, 0xA1E3, "published U+223C, CP950 U+FF5E"},
    {0xA1F2, 0xA1F3, "published U+2641/U+2609, CP950 U+2295/U+2299"},
    {0xA241, 0xA242, "published U+FF0F/U+FF3C, CP950 U+2215/U+FE68"},
    {0xA244, 0xA244, "published U+00A5, CP950 U+FFE5"},
    {0xA246, 0xA247, "published U+00A2/U+00A3, CP950 U+FFE0/U+FFE1"},
    {0xA15A, 0xA15A, "in doubt: U+FFFD"},
    {0xA1C3, 0xA1C3, "in doubt: U+FFFD"},
    {0xA1C5, 0xA1C5, "in doubt: U+FFFD"},
    {0xA1FE, 0xA1FE, "in doubt: U+FFFD"},
    {0xA240, 0xA240, "in doubt: U+FFFD"},
    {0xA2CC, 0xA2CC, "in doubt: U+FFFD"},
    {0xA2CE, 0xA2CE, "in doubt: U+FFFD"},
    {0xA3E1, 0xA3E1, "euro sign: CP950 only"},
    {0xC6A1, 0xC8FE, "kana and Cyrillic extension: CP950 gives private use"},
    {0xF9D6, 0xF9FE, "CP950 additions after the published table ends at 0xF9D5"},
};
const KnownDifference kKsxDifferences[] = {
    {0xA2E8, 0xA2E8, "postal code mark of KS X 1001:2002, newer than the table"},
};
const KnownDifference kJisDifferences[] = {
    {0xA1C0, 0xA1C0, "0x2140 is U+005C in the published table, U+FF3C in glibc"},
};

// Every two-byte code of each table against glibc's iconv: every difference must be a listed
// one, and the number of differences is fixed.
TEST(CharsetDbcs, IconvDifferential) {
  struct Table {
    const char* label;
    // EUC-JP carries JIS X 0208 as two bytes with 0x8080 added, so that table can be compared
    // through it.
    const char* iconvName;
    DoubleByteTable table;
    uint16_t offset;
    // Byte ranges with both ends included; together they span the pairs tried for the table.
    int firstLow, firstHigh, secondLow, secondHigh;
    std::vector<KnownDifference> known;
    // The exact number also catches a listed code that no longer differs, which the range check
    // alone would let pass.
    int wantDifferences;
  };

  // The 468 of Big5 add up from its list: C6A1 to C8FE holds 94 + 157 + 157 = 408 valid codes,
  // F9D6 to F9FE holds 41, and the single codes and short ranges make up 19.
  const Table tables[] = {
      {"big5", "CP950", DoubleByteTable::kBig5, 0, 0xA1, 0xF9, 0x40, 0xFE,
       std::vector<KnownDifference>(std::begin(kBig5Differences), std::end(kBig5Differences)), 468},
      {"gbk", "GBK", DoubleByteTable::kGbk, 0, 0x81, 0xFE, 0x40, 0xFE, {}, 0},
      {"ks x 1001", "EUC-KR", DoubleByteTable::kKsx1001, 0x8080, 0xA1, 0xFE, 0xA1, 0xFE,
       std::vector<KnownDifference>(std::begin(kKsxDifferences), std::end(kKsxDifferences)), 1},
      {"jis x 0208", "EUC-JP", DoubleByteTable::kJisx0208, 0x8080, 0xA1, 0xFE, 0xA1, 0xFE,
       std::vector<KnownDifference>(std::begin(kJisDifferences), std::end(kJisDifferences)), 1},
  };
  for (const Table& t : tables) {
    SCOPED_TRACE(t.label);
    IconvCodes iconvCodes(t.iconvName);
    // Fatal, since Decode must not run on a descriptor that failed to open.
    ASSERT_TRUE(iconvCodes.Ok());
    int differences = 0;
    for (int first = t.firstLow; first <= t.firstHigh; ++first) {
      for (int second = t.secondLow; second <= t.secondHigh; ++second) {
        const int bytes = first << 8 | second;
        // The offset is taken off for the table: B0 A1 is looked up as 0x3021, while iconv gets
        // the bytes themselves.
        const char16_t ours = DoubleByteTableChar(t.table, static_cast<uint16_t>(bytes - t.offset));
        const char16_t theirs =
            iconvCodes.Decode(static_cast<uint8_t>(first), static_cast<uint8_t>(second));
        // A code that neither side maps counts as agreement, since both then give kUndecodable.
        if (ours == theirs) {
          continue;
        }
        ++differences;
        bool listed = false;
        for (const KnownDifference& known : t.known) {
          listed = listed || (bytes >= known.first && bytes <= known.last);
        }
        // Not fatal, so one run shows every unlisted difference with both values.
        EXPECT_TRUE(listed) << std::hex << "code " << bytes << ": ours " << static_cast<int>(ours)
                            << ", iconv " << static_cast<int>(theirs);
      }
    }
    EXPECT_EQ(differences, t.wantDifferences);
  }
}

// The indexes are built on first use; threads that arrive together must all see them whole.
TEST(CharsetDbcsConcurrency, FirstUseFromManyThreads) {
  std::vector<std::thread> threads;
  threads.reserve(8);
  // Counted in the threads and checked once after the joins, in the test's own thread.
  std::atomic<int> failures{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&failures] {
      // Goes through the double-byte decoders, the GBK encoder and the single-byte encoder, so
      // that several indexes are asked for at once. An index is still unbuilt only if nothing in
      // the process has used it before, as when this test runs alone.
      const bool ok = Str(GbkToWide(Slice("\x81\x40"))) == u"\u4E02" &&
                      Str(Big5ToWide(Slice("\xA4\x40"))) == u"\u4E00" &&
                      Str(EucKrToWide(Slice("\xB0\xA1"))) == u"\uAC00" &&
                      Str(Iso2022JpToWide(Slice("\x1B$B\x30\x21"))) == u"\u4E9C" &&
                      Str(WideToGbk(Wide(u"\u4E02"))) == "\x81\x40" &&
                      EncodeSingleByte(u'\u20AC', kCharsetWindows1252) == '\x80';
      if (!ok) {
        ++failures;
      }
    });
  }
  for (std::thread& thread : threads) {
    // The threads have to end before failures is read and goes out of scope, since the lambda
    // holds a reference to it.
    thread.join();
  }
  EXPECT_EQ(failures.load(), 0);
}

} // namespace
} // namespace brask
