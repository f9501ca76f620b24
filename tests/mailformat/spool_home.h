// A test with a fresh program folder, an application context on it (unique file names, the
// temporary folder) and the two spool folders, all removed after the test.
#pragma once

#include "config/app_context.h"
#include "mailformat/spool_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/foundation/temp_home.h"

namespace brask {

class SpoolHomeTest : public TempHomeTest {
protected:
  void SetUp() override {
    saved_ = std::filesystem::current_path();
    TempHomeTest::SetUp();
    unsetenv("TEMP"); // NOLINT(concurrency-mt-unsafe): no other thread runs
    ASSERT_NE(CreateAppContext(), nullptr);
    ASSERT_TRUE(CreateSpoolFolders());
  }

  void TearDown() override {
    DeleteAppContext();
    std::error_code ignored;
    std::filesystem::current_path(saved_, ignored);
    TempHomeTest::TearDown();
  }

  // The program folder with its '/'.
  std::string Home() const { return dir_.string() + "/"; }

  // The path of a file in a spool folder ("MSG-IN" or "MSG-OUT").
  SharedString SpoolPath(const std::string& folder, const std::string& name) const {
    return SPath(folder + "/" + name);
  }

  std::filesystem::path saved_;
};

} // namespace brask
