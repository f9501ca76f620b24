// The content-filter add-on probe: the "AdminBRFQueryStatus" shortcut and the two registry values
// of the stand-in file.
#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/content_filter_addon.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/config/test_home.h"

namespace brask {
namespace {

class ContentFilterAddOnTest : public ::testing::Test {
protected:
  void SetUp() override {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread runs
    setenv("XDG_CONFIG_HOME", home_.Path().c_str(), 1);
    std::filesystem::create_directories(home_.Path("brask"));
  }

  void TearDown() override {
    DeleteAppContext();
    unsetenv("XDG_CONFIG_HOME"); // NOLINT(concurrency-mt-unsafe): no other thread runs
  }

  // The registry stand-in with the add-on's two values (a value left out when its text is null).
  void Registry(const char* enabled, const char* present) const {
    std::string text;
    if (enabled != nullptr) {
      text += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarnwick\\BRASKFilter\\ContentFilter]\n"
              "Enabled=" +
              std::string(enabled) + "\n";
    }
    if (present != nullptr) {
      text += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarnwick\\BRASKFilter]\nBRASKFilterPresent=" +
              std::string(present) + "\n";
    }
    home_.Write("brask/registry.ini", text);
  }

  void Configure(const std::string& status) const {
    home_.Write("brask.ini", status.empty() ? "" : "AdminBRFQueryStatus=" + status + "\r\n");
    CreateAppContext();
    RegisterConfigKeys();
  }

  TestHome home_;
};

TEST_F(ContentFilterAddOnTest, RegistryValues) {
  struct Case {
    const char* label;
    const char* enabled;
    const char* present;
    int32_t want;
  };

  const Case cases[] = {
      {"no add-on", nullptr, nullptr, 0},
      {"enabled", "1", nullptr, 1},
      {"enabled 2 is not enabled", "2", nullptr, 0},
      {"enabled 0", "0", "0", 0},
      {"present alone", nullptr, "1", 1},
      {"present, not enabled", "0", "1", 1},
      {"not a number", "1x", "one", 0},
      {"blank", "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Registry(c.enabled, c.present);
    EXPECT_EQ(ProbeContentFilterAddOn(), c.want);
  }
}

TEST_F(ContentFilterAddOnTest, QueryStatusSetting) {
  struct Case {
    const char* label;
    std::string status;
    const char* enabled;
    int32_t want;
  };

  const Case cases[] = {
      {"1 answers without the add-on", "1", nullptr, 1},
      {"0 asks the registry", "0", nullptr, 0},
      {"0 with the add-on", "0", "1", 1},
      {"default 99 asks the registry", "", nullptr, 0},
      {"99 with the add-on", "99", "1", 1},
      {"99 with Enabled 2", "99", "2", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Registry(c.enabled, nullptr);
    Configure(c.status);
    EXPECT_EQ(IsContentFilterAddOnEnabled(), c.want);
  }
}

// The answer is kept while the registry file stays as it was; every change to the file is seen
// at the next call: a rewrite in place with the same size, removal, a new file.
TEST_F(ContentFilterAddOnTest, KeptAnswerFollowsTheFile) {
  Configure("0");
  Registry("0", nullptr);
  // Only a file that had not been changed for two seconds gives an answer that is kept: the file
  // is dated three seconds back instead of waiting.
  const std::filesystem::path registry = home_.Path("brask/registry.ini");
  std::filesystem::last_write_time(registry, std::filesystem::last_write_time(registry) -
                                                 std::chrono::seconds(3));
  EXPECT_EQ(IsContentFilterAddOnEnabled(), 0);
  EXPECT_EQ(IsContentFilterAddOnEnabled(), 0); // the kept answer
  Registry("1", nullptr);                      // same size, same file
  EXPECT_EQ(IsContentFilterAddOnEnabled(), 1);
  std::filesystem::remove(home_.Path("brask/registry.ini"));
  EXPECT_EQ(IsContentFilterAddOnEnabled(), 0);
  Registry(nullptr, "1");
  EXPECT_EQ(IsContentFilterAddOnEnabled(), 1);
  Registry(nullptr, "0");
  EXPECT_EQ(IsContentFilterAddOnEnabled(), 0);
}

} // namespace
} // namespace brask
