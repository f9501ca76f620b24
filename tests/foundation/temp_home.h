// A test fixture with a fresh program folder: a new temporary folder named by BRASK_HOME and set
// as the process's program folder, removed with everything in it after the test. The working folder
// is restored first, since an application context makes the program folder current and later tests
// of the same process must not run in a deleted folder.
#pragma once

#include "foundation/process_state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace brask {

class TempHomeTest : public ::testing::Test {
protected:
  void SetUp() override {
    savedWorkingFolder_ = std::filesystem::current_path();
    char pattern[] = "/tmp/brask-home-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    setenv("BRASK_HOME", pattern, 1); // NOLINT(concurrency-mt-unsafe): no other thread runs
    SetProgramFolder(SharedString((dir_.string() + "/").c_str()));
  }

  void TearDown() override {
    SetProgramFolder(SharedString());
    std::error_code ignored;
    std::filesystem::current_path(savedWorkingFolder_, ignored);
    std::filesystem::remove_all(dir_, ignored);
  }

  // The path of name inside the folder, as text and as a SharedString.
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  SharedString SPath(const std::string& name) const { return SharedString(Path(name).c_str()); }

  // Writes bytes as the whole content of the file name in the folder.
  void Put(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }

  // The bytes of a file in the folder; empty when it cannot be read.
  std::string ReadFile(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }

  std::filesystem::path dir_;

private:
  std::filesystem::path savedWorkingFolder_;
};

} // namespace brask
