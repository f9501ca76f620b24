// Counter blocks on disk: 72 little-endian bytes, and reading files of other lengths.
#include "senderchecks/counter_block.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <string>

#include "tests/foundation/temp_home.h"

namespace brask {
namespace {

using CounterBlockTest = TempHomeTest;

TEST_F(CounterBlockTest, WriteThenReadBack) {
  std::array<std::atomic<uint32_t>, 18> block{};
  for (uint32_t i = 0; i < 18; ++i) {
    // Each counter gets a value of its own, up to 0x12243648 at index 17 without overflow, so a
    // counter stored in the wrong place shows.
    block[i].store(0x01020304u * (i + 1));
  }
  ASSERT_TRUE(WriteCounterBlock(SPath("c.dat"), block.data()));
  const std::string bytes = ReadFile("c.dat");
  ASSERT_EQ(bytes.size(), 72u);
  // A round trip alone would pass in either byte order; counter 0, 0x01020304, has to start with
  // its low byte 04.
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x04\x03\x02\x01", 4)) << "little-endian";
  std::array<std::atomic<uint32_t>, 18> read{};
  EXPECT_TRUE(ReadCounterBlock(SPath("c.dat"), read.data()));
  for (uint32_t i = 0; i < 18; ++i) {
    EXPECT_EQ(read[i].load(), block[i].load()) << i;
  }
}

TEST_F(CounterBlockTest, ShortLongAndMissingFiles) {
  struct Case {
    const char* label;
    std::string content; // "" with exists false: no file
    bool exists;
    bool want;
    uint32_t first;
    uint32_t second;
    uint32_t last;
  };

  // Bytes that are present are taken even when the result is false: of the six, 01 00 00 00 sets
  // counter 0 to 1, and 02 00 replaces the low half of counter 1, turning 0xAAAAAAAA into
  // 0xAAAA0002.
  const Case cases[] = {
      {"missing file keeps the block", "", false, false, 0xAAAAAAAAu, 0xAAAAAAAAu, 0xAAAAAAAAu},
      {"six bytes replace six", std::string("\x01\x00\x00\x00\x02\x00", 6), true, false, 1u,
       0xAAAA0002u, 0xAAAAAAAAu},
      {"longer file: the first 72 bytes", std::string(72, '\x00') + "tail", true, true, 0u, 0u, 0u},
      {"empty file", "", true, false, 0xAAAAAAAAu, 0xAAAAAAAAu, 0xAAAAAAAAu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.exists) {
      Put("c.dat", c.content);
    } else {
      std::filesystem::remove(dir_ / "c.dat");
    }
    std::array<std::atomic<uint32_t>, 18> block{};
    for (std::atomic<uint32_t>& counter : block) {
      // The fill marks the bytes a read leaves alone. With a block of zeros, the case of 72 zero
      // bytes would pass without any reading.
      counter.store(0xAAAAAAAAu);
    }
    EXPECT_EQ(ReadCounterBlock(SPath("c.dat"), block.data()), c.want);
    EXPECT_EQ(block[0].load(), c.first);
    EXPECT_EQ(block[1].load(), c.second);
    EXPECT_EQ(block[17].load(), c.last);
  }
}

TEST_F(CounterBlockTest, WriteIntoAMissingFolderFails) {
  std::array<std::atomic<uint32_t>, 18> block{};
  EXPECT_FALSE(WriteCounterBlock(SPath("no/such/folder/c.dat"), block.data()));
}

} // namespace
} // namespace brask
