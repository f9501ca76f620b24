// The BinHex decoder: the hand-made streams of tests/fixtures/mailformat/binhex (make_binhex.py)
// with every result code, files made by `binhex` (macutils) and decoded alike by `hexbin` and
// Convert::BinHex, the expansion limit, and the temporary files left on every path.
#include "foundation/status_codes.h"
#include "mailformat/binhex_decoder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "temp_context.h"
#include "tests/foundation/run_command.h"

namespace brask {
namespace {

// The decoder is run on committed streams, on damaged ones and on output of the `binhex` tool, and
// its result code, file name and data fork are compared with what is expected. Most calls go
// through the fixture's Decode, which reads the data fork into a string, deletes its file and
// checks that the temporary folder is empty again, so one call cannot disturb the next. The
// checksum is tested by itself against a bit-by-bit calculation. The tool test also has other
// decoders read the same stream.
const std::string kBinhexFixtures = std::string(BRASK_FIXTURES) + "/mailformat/binhex/";

class BinHexTest : public TempContextTest {
protected:
  // Decodes the file; on success the data fork goes to forkOut and the file is deleted.
  int Decode(const std::string& path, std::string& forkOut, std::string& nameOut,
             uint64_t limit = kDefaultBinHexExpandLimit) {
    SharedString forkPath;
    SharedString name;
    const int code = DecodeBinHexFile(SharedString(path.c_str()), forkPath, name, limit);
    // The name is handed on for failures too, because a stream that breaks after its header still
    // reports the name read from it.
    nameOut = Str(name);
    forkOut.clear();
    if (code == kOk) {
      forkOut = BytesAt(forkPath);
      // This must come before the deletion: exactly one file may exist on success, and none after
      // it is removed.
      EXPECT_EQ(TempFiles().size(), 1u) << "only the data fork file stays";
      std::filesystem::remove(Str(forkPath));
    } else {
      EXPECT_TRUE(forkPath.IsEmpty());
    }
    EXPECT_TRUE(TempFiles().empty()) << "a temporary file was left behind";
    return code;
  }
};

TEST(BinHexCrcTest, IsXmodemAndTheAugmentedForm) {
  // 0x31C3 is the published check value of CRC-16/XMODEM for these nine digits, with a start value
  // of 0.
  EXPECT_EQ(BinHexCrc(0, "123456789", 9), 0x31C3);
  // The form RFC 1741 describes: bits shifted into the low end, two zero bytes fed at the end.
  std::mt19937 random(55);
  for (int round = 0; round < 64; ++round) {
    // Lengths run from 0 to 299, so the empty input can occur as well; both forms give 0 for it.
    std::string data(static_cast<size_t>(random() % 300), '\0');
    for (char& ch : data) {
      ch = static_cast<char>(random());
    }
    uint16_t augmented = 0;
    // The 16 added zero bits push the last message bits through the register. BinHexCrc gets the
    // data without them and must still reach the same value.
    for (unsigned char byte : data + std::string(2, '\0')) {
      for (int bit = 7; bit >= 0; --bit) {
        // The top bit is read before the shift because the cast to 16 bits drops it. With 0x8000
        // and a next bit of 0, the shift gives 0 and the polynomial makes it 0x1021.
        const bool top = (augmented & 0x8000) != 0;
        augmented = static_cast<uint16_t>((augmented << 1) | ((byte >> bit) & 1));
        if (top) {
          augmented ^= 0x1021;
        }
      }
    }
    EXPECT_EQ(BinHexCrc(0, data.data(), data.size()), augmented);
  }
}

TEST_F(BinHexTest, HandMadeStreams) {
  const std::string hello = "Hello from a Mac.\r\nSecond line.\r\n";

  struct Case {
    const char* label;
    const char* file;
    int wantCode;
    const char* wantName;
    std::string wantFork;
  };

  // The wanted name shows how far a failing stream got: damage in the header leaves it empty,
  // while damage in the data fork still gives "hello.txt". Two rows with the same code,
  // kBinHexTruncated, differ in just this.
  const Case cases[] = {
      {"prose before the start line, blank line after it", "prose_before.hqx", kOk, "hello.txt",
       hello},
      {"line breaks and spaces inside the data", "spaced.hqx", kOk, "hello.txt", hello},
      {"runs, literal 0x90, 0x90 0x01 and a run of 0x90", "runs.hqx", kOk, "runs.bin",
       Fixture("binhex/runs.bin")},
      {"a leading run repeats 0x00", "leading_run.hqx", kOk, "", hello},
      {"the stream ends right after the data fork", "ends_after_data_fork.hqx", kOk, "hello.txt",
       Fixture("binhex/ends_after_data_fork.bin")},
      {"no closing colon: the incomplete last group is dropped", "unterminated.hqx", kOk,
       "hello.txt", hello},
      {"no start line", "no_start_line.hqx", kBinHexNoData, "", ""},
      {"a # line before the data", "hash_before_data.hqx", kBinHexNoData, "", ""},
      {"no line beginning with a colon", "no_data_line.hqx", kBinHexNoData, "", ""},
      {"empty data fork with a resource fork", "empty_data_fork.hqx", kBinHexEmptyDataFork,
       "rsrc.only", ""},
      {"header CRC", "bad_header_crc.hqx", kBinHexHeaderCrc, "", ""},
      {"data fork CRC", "bad_data_crc.hqx", kBinHexDataForkCrc, "hello.txt", ""},
      {"cut inside the header", "cut_in_header.hqx", kBinHexTruncated, "", ""},
      {"cut inside the data fork", "cut_in_data_fork.hqx", kBinHexTruncated, "hello.txt", ""},
      {"a character outside the alphabet", "outside_alphabet.hqx", kBinHexDataForkCrc, "hello.txt",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string fork;
    std::string name;
    EXPECT_EQ(Decode(kBinhexFixtures + c.file, fork, name), c.wantCode);
    EXPECT_EQ(name, c.wantName);
    EXPECT_EQ(fork, c.wantFork);
  }
}

TEST_F(BinHexTest, RunBombStopsAtTheExpandLimit) {
  std::string fork;
  std::string name;
  // About 50 MB of runs: a limit of 1 MB stops the expansion long before.
  EXPECT_EQ(Decode(kBinhexFixtures + "run_bomb.hqx", fork, name, 1024 * 1024), kBinHexTruncated);
  // The data fork of this file has 33 bytes (19 and 14 for its two lines), yet a limit of 40 stops
  // it, so the limit covers more of the expanded stream than the data fork.
  EXPECT_EQ(Decode(kBinhexFixtures + "prose_before.hqx", fork, name, 40), kBinHexTruncated);
}

TEST_F(BinHexTest, FileErrorsLeaveNothing) {
  std::string fork;
  std::string name;
  EXPECT_EQ(Decode(Path("missing.hqx"), fork, name), kBinHexOpenInput);
  // A temporary folder that takes no new file.
  std::filesystem::remove_all(Path("tmp"));
  // Decode looks into the temporary folder after the call, so with that folder gone the decoder is
  // called directly. The last check makes sure that it does not create the folder itself.
  SharedString forkPath;
  SharedString binName;
  EXPECT_EQ(DecodeBinHexFile(SharedString((kBinhexFixtures + "prose_before.hqx").c_str()), forkPath,
                             binName),
            kBinHexCreateTemp);
  EXPECT_TRUE(forkPath.IsEmpty());
  EXPECT_FALSE(std::filesystem::exists(Path("tmp")));
}

// Files hexified by `binhex` come back byte for byte from this decoder, from `hexbin` and from
// Convert::BinHex.
TEST_F(BinHexTest, AgreesWithTheBinHexTools) {
  std::string binary;
  std::mt19937 random(4);
  for (int i = 0; i < 20000; ++i) {
    // A quarter of the steps add 0x90, the byte that marks a run in BinHex, and a quarter add a
    // run of up to 599 equal bytes, more than the 255 that one count byte can hold.
    const int kind = static_cast<int>(random() % 4);
    if (kind == 0) {
      binary.push_back('\x90');
    } else if (kind == 1) {
      binary.append(static_cast<size_t>(random() % 600), static_cast<char>(random()));
    } else {
      binary.push_back(static_cast<char>(random()));
    }
  }
  std::string big(50u * 1024 * 1024, '\0');
  // Each 4096-byte block starts with its number cut to one byte (block 300 gives 44) and a 0x90,
  // so the long runs of zeros are broken up by bytes that need escaping.
  for (size_t i = 0; i < big.size(); i += 4096) {
    big[i] = static_cast<char>(i / 4096);
    big[i + 1] = '\x90';
  }

  struct Case {
    const char* label;
    const char* name;
    std::string content;
    bool viaPerl; // the pure-Perl decoder is too slow for the largest file
  };

  const Case cases[] = {
      {"text", "note.txt", "Some text\r\nwith lines\r\n\r\nand an empty one\r\n", true},
      {"binary with 0x90 bytes and long runs", "runs.dat", binary, true},
      {"a 50 MB data fork", "big.bin", big, false},
  };
  std::filesystem::create_directories(Path("tools"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string source = Path("tools/") + c.name;
    Put(std::string("tools/") + c.name, c.content);
    int status = 0;
    std::string hexed = RunCommand("cd " + Path("tools") + " && binhex -d " + c.name, &status);
    ASSERT_EQ(status, 0);
    // macutils writes a start line of its own; mail carries the BinHex 4.0 line.
    const size_t firstLineEnd = hexed.find('\n');
    ASSERT_NE(firstLineEnd, std::string::npos);
    Put("tools/own_line.hqx", hexed);
    // The kept part begins with the line end itself, so only the text of the first line is
    // exchanged.
    hexed = "(This file must be converted with BinHex 4.0)" + hexed.substr(firstLineEnd);
    Put("tools/file.hqx", hexed);

    std::string fork;
    std::string name;
    ASSERT_EQ(Decode(Path("tools/file.hqx"), fork, name), kOk);
    EXPECT_EQ(name, c.name);
    // Comparing inside EXPECT_TRUE keeps a failure from printing up to 50 MB of data.
    EXPECT_TRUE(fork == c.content) << "the data fork differs";
    // With the tool's own start line the same data must be refused: the decoder goes by that line
    // and not by the colon alone.
    EXPECT_EQ(Decode(Path("tools/own_line.hqx"), fork, name), kBinHexNoData);

    RunCommand("cd " + Path("tools") + " && rm -f *.data && hexbin -d file.hqx", &status);
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(ReadFile(std::string("tools/") + c.name + ".data") == c.content)
        << "hexbin decodes otherwise";
    if (c.viaPerl) {
      RunCommand("perl -MConvert::BinHex -e 'my $h = Convert::BinHex->open(Expr => \"<\" . "
                 "$ARGV[0]) or die; $h->read_header; open(my $o, \">\", $ARGV[1]) or die; "
                 "binmode $o; print $o $h->read_data; close $o or die' " +
                     Path("tools/file.hqx") + " " + Path("tools/perl.out") + " 2>/dev/null",
                 &status);
      ASSERT_EQ(status, 0);
      EXPECT_TRUE(ReadFile("tools/perl.out") == c.content) << "Convert::BinHex decodes otherwise";
    }
  }
}

} // namespace
} // namespace brask
