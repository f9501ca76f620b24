// Test helper: a fresh temporary folder per test, made the program folder as the programs would
// see it (BRASK_HOME and ProgramFolder()), removed afterwards.
#pragma once

#include "foundation/process_state.h"
#include "foundation/shared_string.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace brask {

class TempProgramFolderTest : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/brask-home-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home_ = pattern;
    setenv("BRASK_HOME", pattern, 1);
    SetProgramFolder(SharedString((home_ + "/").c_str()));
  }

  void TearDown() override {
    SetProgramFolder(SharedString());
    std::filesystem::remove_all(home_);
  }

  // The path of a name in the program folder.
  std::string Path(const std::string& name) const { return home_ + "/" + name; }

  std::string home_;
};

} // namespace brask
