// Test fixture base for tests that touch files: a fresh folder per test, named by BRASK_HOME and
// made the program folder as the programs would see it, removed again afterwards; with helpers
// to build paths and to write and read whole files.
#pragma once

#include "foundation/process_state.h"
#include "foundation/shared_string.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace brask {

class TempHomeTest : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/brask-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home_ = pattern;
    setenv("BRASK_HOME", pattern, 1);
    SetProgramFolder(SharedString((home_ + "/").c_str()));
  }

  void TearDown() override {
    SetProgramFolder(SharedString());
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }

  // The path of name inside the folder.
  std::string Path(const std::string& name) const { return home_ + "/" + name; }

  SharedString SPath(const std::string& name) const { return SharedString(Path(name).c_str()); }

  // Writes bytes as the whole content of the file name.
  void Put(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }

  // The whole content of the file name (empty when it is missing).
  std::string Bytes(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string home_;
};

} // namespace brask
