// The fixture of the panel's GUI tests. The toolkit starts once per process, in SetUpTestSuite;
// each test then gets a fresh program folder (BRASK_HOME), fresh XDG_CONFIG_HOME and HOME (the
// registry stand-in and the toolkit's settings land there), and a folder of stub programs put
// first on PATH: a recording "xdg-open" (its arguments, one call a line, go to xdg-open.log in
// the test folder), so that no test opens a browser. Every window and the application context
// are gone after each test, and the application object's flags and the language are back at
// their start values.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace brask {

class PanelGuiTest : public ::testing::Test {
protected:
  static void SetUpTestSuite();

  void SetUp() override;
  void TearDown() override;

  // The test's folder; BRASK_HOME is its "home" subfolder.
  const std::filesystem::path& Folder() const { return folder_; }

  std::filesystem::path ProgramFolder() const { return folder_ / "home"; }

  // The lines the stub xdg-open recorded.
  std::string XdgOpenLog() const;

private:
  // The process-wide switches of the program that tests set (the menu rules' flags, the
  // language, the frame's log-view and data-lock flags), as they were before the test.
  struct ProgramFlags {
    int32_t forceEnglish = 0;
    int32_t exchAddressList = 0;
    int32_t addOnMenu = 0;
    int32_t serviceMenu = 0;
    uint32_t language = 0;
    int32_t logViewClosed = 0;
    int32_t dataLockShown = 0;
  };

  std::filesystem::path folder_;
  ProgramFlags savedFlags_;
  std::string savedPath_;
  std::string savedHome_;
  std::string savedConfigHome_;
};

} // namespace brask
