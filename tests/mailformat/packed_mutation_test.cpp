// Random mutations of every BinHex and TNEF fixture (flipped bytes, cuts, repeated pieces, large
// numbers written over lengths): each decoding ends with one of its result codes, and a failed
// one leaves no file in the temporary folder. Run under AddressSanitizer, this is the hostile
// input check of both decoders.
#include "foundation/status_codes.h"
#include "mailformat/binhex_decoder.h"
#include "mailformat/tnef_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "temp_context.h"

namespace brask {
namespace {

constexpr int kMutationsPerFixture = 120;

std::vector<std::string> FixturesEndingIn(const std::string& folder, const std::string& suffix) {
  std::vector<std::string> paths;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(BRASK_FIXTURES) + "/mailformat/" + folder)) {
    const std::string path = entry.path().string();
    if (path.size() > suffix.size() &&
        path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
      paths.push_back(path);
    }
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::string Mutate(std::string bytes, std::mt19937& random) {
  if (bytes.empty()) {
    return bytes;
  }
  const auto at = [&]() { return static_cast<size_t>(random() % bytes.size()); };
  switch (random() % 5) {
  case 0: // flip a few bytes
    for (int n = 1 + static_cast<int>(random() % 4); n > 0; --n) {
      bytes[at()] = static_cast<char>(random());
    }
    break;
  case 1: // cut
    bytes.resize(at());
    break;
  case 2: { // repeat a piece
    const size_t from = at();
    const size_t length = std::min<size_t>(bytes.size() - from, 1 + random() % 64);
    bytes.insert(at(), bytes.substr(from, length));
    break;
  }
  case 3: { // a large number over four bytes (lengths and counts)
    const size_t from = at();
    const char large[4] = {'\xff', '\xff', '\xff', static_cast<char>(random() % 2 ? 0x7f : 0xff)};
    bytes.replace(from, std::min<size_t>(4, bytes.size() - from), large, 4);
    break;
  }
  default: // remove a piece
    bytes.erase(at(), 1 + random() % 16);
    break;
  }
  return bytes;
}

class PackedMutationTest : public TempContextTest {};

TEST_F(PackedMutationTest, BinHexEndsWithACodeAndNoStrayFile) {
  const std::set<int> codes = {
      kOk,           kBinHexWriteFork,    kBinHexTruncated, kBinHexHeaderCrc, kBinHexDataForkCrc,
      kBinHexNoData, kBinHexEmptyDataFork};
  std::mt19937 random(104);
  const std::vector<std::string> fixtures = FixturesEndingIn("binhex", ".hqx");
  ASSERT_GE(fixtures.size(), 10u);
  for (const std::string& fixture : fixtures) {
    SCOPED_TRACE(fixture);
    const std::string original = BytesAt(fixture);
    for (int i = 0; i < kMutationsPerFixture; ++i) {
      Put("input.hqx", Mutate(original, random));
      SharedString fork;
      SharedString name;
      const int code = DecodeBinHexFile(SPath("input.hqx"), fork, name, 1024 * 1024);
      ASSERT_EQ(codes.count(code), 1u) << "code " << code;
      if (code == kOk) {
        std::filesystem::remove(Str(fork));
      }
      ASSERT_TRUE(TempFiles().empty()) << "code " << code;
    }
  }
}

TEST_F(PackedMutationTest, TnefEndsWithAResultAndNoStrayFile) {
  std::mt19937 random(105);
  const std::vector<std::string> fixtures = FixturesEndingIn("tnef", ".tnef");
  ASSERT_GE(fixtures.size(), 10u);
  for (const std::string& fixture : fixtures) {
    SCOPED_TRACE(fixture);
    const std::string original = BytesAt(fixture);
    for (int i = 0; i < kMutationsPerFixture; ++i) {
      Put("input.tnef", Mutate(original, random));
      WideStringArray names;
      StringArray files;
      StringArray texts;
      const int result = DecodeTnefFile(SPath("input.tnef"), names, files, texts);
      ASSERT_TRUE(result == 0 || result == 1);
      ASSERT_EQ(names.Count(), files.Count());
      ASSERT_EQ(TempFiles().size(), files.Count());
      for (uint32_t f = 1; f <= files.Count(); ++f) {
        std::filesystem::remove(Str(*files.At(f)));
      }
    }
  }
}

} // namespace
} // namespace brask
