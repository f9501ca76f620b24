// The values of the Logfiles, History, Statistic and Advanced pages that need no window: the
// purge rule and the size limits between the key and the page (what loads, what a visit writes
// back).
#include "config/app_context.h"
#include "config/config_keys.h"
#include "panel/sheets/config_page.h"
#include "panel/sheets/log_pages.h"
#include "panel/sheets/options_advanced_page.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/config/test_home.h"

namespace brask {
namespace {

// A store on a fresh program folder, read from the text given.
class LogValuesTest : public ::testing::Test {
protected:
  void TearDown() override { DeleteAppContext(); }

  void Start(const std::string& ini) {
    DeleteAppContext();
    home_.Write("brask.ini", ini);
    CreateAppContext();
    RegisterConfigKeys();
  }

  TestHome home_;
};

TEST_F(LogValuesTest, PurgeDaysAreKeptUnlessTheBoxIsCleared) {
  struct Case {
    const char* label;
    const char* stored; // nullptr: the key absent (0)
    int changeBox;      // -1 left as loaded, else the box's new state
    int64_t typedDays;  // -1 left as loaded
    int32_t wantBox;
    uint32_t wantShownDays;
    int32_t wantStored;
  };

  const Case cases[] = {
      {"absent: clear, 30 shown, 0 stays", nullptr, -1, -1, 0, 30, 0},
      {"0 ticked saves the 30 shown", "0", 1, -1, 0, 30, 30},
      {"7 loads ticked and stays 7", "7", -1, -1, 1, 7, 7},
      {"7 cleared saves 0", "7", 0, -1, 1, 7, 0},
      {"typed days while ticked", "7", -1, 14, 1, 7, 14},
      {"typed days while clear are not saved", "0", -1, 14, 0, 30, 0},
      {"ticked with 0 days saves 0", "0", 1, 0, 0, 30, 0},
      {"a stored negative count shows as unsigned and stays", "-1", -1, -1, 1, 4294967295U, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Start(c.stored == nullptr ? std::string()
                              : std::string("LogFilePurgeDays=") + c.stored + "\r\n");
    PurgeField field;
    field.Load(keyname::LogFilePurgeDays);
    EXPECT_EQ(field.purge, c.wantBox);
    EXPECT_EQ(field.days, c.wantShownDays);
    if (c.changeBox >= 0) {
      field.purge = c.changeBox;
    }
    if (c.typedDays >= 0) {
      field.days = static_cast<uint32_t>(c.typedDays);
    }
    field.Store(keyname::LogFilePurgeDays);
    EXPECT_EQ(LoadIntKey(keyname::LogFilePurgeDays), c.wantStored);
  }
}

TEST_F(LogValuesTest, AnUntouchedSizeLimitIsWrittenBackAsStored) {
  struct Case {
    const char* label;
    const char* stored;
    int changeBox;      // -1 left as loaded
    int64_t typed;      // -1 left as loaded
    int32_t wantBox;    // as loaded
    uint32_t wantShown; // kilobytes as loaded
    int32_t wantStored; // after the save
    bool wantChanged;   // the kilobytes differ from the loaded ones
  };

  const Case cases[] = {
      {"no limit: clear, 5120 shown", "0", -1, -1, 0, 5120, 0, false},
      {"1023 bytes: clear, 5120 shown, kept", "1023", -1, -1, 0, 5120, 1023, false},
      {"1023 bytes ticked: 5120 KB", "1023", 1, -1, 0, 5120, 5242880, false},
      {"1536 bytes: ticked, 1 KB, kept", "1536", -1, -1, 1, 1, 1536, false},
      {"1536 bytes cleared: 0", "1536", 0, -1, 1, 1, 0, false},
      {"1536 bytes cleared and ticked again: kept", "1536", 1, -1, 1, 1, 1536, false},
      {"typed 2 KB", "1536", -1, 2, 1, 1, 2048, true},
      {"typed back to the shown 1 KB: kept", "1536", -1, 1, 1, 1, 1536, false},
      {"the largest typed", "1048576", -1, 2097151, 1, 1024, 2147482624, true},
      {"typed while clear: 0", "0", -1, 64, 0, 5120, 0, true},
      {"a negative count shows as unsigned and stays", "-1", -1, -1, 1, 4194303, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Start(std::string("InboundSizeLimit=") + c.stored + "\r\n");
    SizeLimitField field;
    field.Load(keyname::InboundSizeLimit);
    EXPECT_EQ(field.limit, c.wantBox);
    EXPECT_EQ(field.kilobytes, c.wantShown);
    if (c.changeBox >= 0) {
      field.limit = c.changeBox;
    }
    if (c.typed >= 0) {
      field.kilobytes = static_cast<uint32_t>(c.typed);
    }
    EXPECT_EQ(field.Changed(), c.wantChanged);
    field.Store(keyname::InboundSizeLimit);
    EXPECT_EQ(LoadIntKey(keyname::InboundSizeLimit), c.wantStored);
  }
}

} // namespace
} // namespace brask
