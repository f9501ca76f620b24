// A test with an application context whose temporary folder is "tmp/" in the test's own folder,
// so that a test can see every temporary file a decoder leaves behind.
#pragma once

#include "config/app_context.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "temp_folder.h"
#include "wide_lines.h"

namespace brask {

class TempContextTest : public TempFolderTest {
protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    unsetenv("TEMP"); // NOLINT(concurrency-mt-unsafe): no other thread runs
    context_ = CreateAppContext();
    context_->AddTempFolderCandidate(SPath("tmp/"));
    ASSERT_EQ(Str(context_->GetTempFolder()), Path("tmp/"));
  }

  void TearDown() override {
    DeleteAppContext();
    TempFolderTest::TearDown();
  }

  // The names of the files in the temporary folder.
  std::vector<std::string> TempFiles() const {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(Path("tmp"), ignored)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // The bytes of the file at path; empty when it cannot be read.
  static std::string BytesAt(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }

  static std::string BytesAt(const SharedString& path) { return BytesAt(Str(path)); }

  AppContext* context_ = nullptr;
};

} // namespace brask
