// Test fixture for the HTTP client: a fresh program folder with an application context, so that
// bodies land in its temporary folder ("TEMP/" inside it), and helpers to read what they left.
#pragma once

#include "config/app_context.h"
#include "foundation/process_state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace brask {

class HttpHomeTest : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/brask-http-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home_ = pattern;
    savedFolder_ = std::filesystem::current_path();
    savedProgramFolder_ = ProgramFolder();
    savedTempFolder_ = TempFolder();
    savedRunning_ = IsRunning();
    const char* temp = std::getenv("TEMP"); // NOLINT(concurrency-mt-unsafe): no other thread runs
    savedTempVariable_ = temp == nullptr ? std::optional<std::string>() : std::string(temp);
    setenv("BRASK_HOME", pattern, 1); // NOLINT(concurrency-mt-unsafe): no other thread runs
    unsetenv("TEMP");                 // NOLINT(concurrency-mt-unsafe): no other thread runs
    SetRunning(true);
    ASSERT_NE(CreateAppContext(), nullptr);
    ASSERT_FALSE(GetAppContext()->GetTempFolder().IsBlank());
  }

  void TearDown() override {
    DeleteAppContext();
    unsetenv("BRASK_HOME"); // NOLINT(concurrency-mt-unsafe): no other thread runs
    std::error_code ignored;
    // The context made the program folder the current one; it is about to go.
    std::filesystem::current_path(savedFolder_, ignored);
    std::filesystem::remove_all(home_, ignored);
    // The context set the process's folders and state; the tests after this one (of this binary)
    // find them as they were, not naming the folder just removed.
    SetProgramFolder(savedProgramFolder_);
    SetTempFolder(savedTempFolder_);
    SetRunning(savedRunning_);
    if (savedTempVariable_) {
      setenv("TEMP", savedTempVariable_->c_str(), 1); // NOLINT(concurrency-mt-unsafe): one thread
    }
  }

  // The files in the temporary folder (bodies that were left behind).
  int TempFileCount() const {
    int count = 0;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(home_ / "TEMP", ignored)) {
      count += entry.is_regular_file() ? 1 : 0;
    }
    return count;
  }

  static std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }

  std::filesystem::path home_;
  std::filesystem::path savedFolder_;
  SharedString savedProgramFolder_;
  SharedString savedTempFolder_;
  bool savedRunning_ = false;
  std::optional<std::string> savedTempVariable_;
};

} // namespace brask
