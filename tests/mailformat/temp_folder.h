// A test with a fresh program folder (TempHomeTest) and helpers for the fixtures of this folder
// and for part files written into the test's folder.
#pragma once

#include "foundation/disk_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/foundation/temp_home.h"

namespace brask {

class TempFolderTest : public TempHomeTest {
protected:
  // The bytes of a fixture file of tests/fixtures/mailformat; empty when it cannot be read.
  static std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(BRASK_FIXTURES) + "/mailformat/" + name, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }

  // Opens a new output file name in the folder for writing.
  void CreateOutput(DiskFile& file, const std::string& name) const {
    file.SetPath(SPath(name));
    ASSERT_TRUE(file.Open(kFileModeCreate));
  }
};

} // namespace brask
