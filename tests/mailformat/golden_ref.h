// Golden files of the writers' tests: output compared byte for byte with a committed .ref file,
// which BRASK_UPDATE_REFS=1 rewrites instead (then review the difference before committing).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace brask {

// Compares with the committed file, or rewrites it when BRASK_UPDATE_REFS is set.
inline void ExpectMatchesRef(const std::filesystem::path& ref, const std::string& got) {
  if (std::getenv("BRASK_UPDATE_REFS") != nullptr) { // NOLINT(concurrency-mt-unsafe)
    std::ofstream(ref, std::ios::binary) << got;
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(ref)) << ref;
  std::ifstream in(ref, std::ios::binary);
  std::ostringstream want;
  want << in.rdbuf();
  EXPECT_EQ(got, want.str()) << ref;
}

} // namespace brask
