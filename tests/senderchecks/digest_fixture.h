// The common fixture of the digest table and list tests: a fresh program folder, a clock that
// stands still until a test moves it, and a log sink that keeps the lines.
#pragma once

#include "foundation/date_time.h"
#include "foundation/log.h"
#include "senderchecks/digest_table.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/foundation/logging_home.h"
#include "tests/foundation/run_command.h"

namespace brask {

class DigestFixture : public LoggingHomeTest {
protected:
  // A distinct key per number.
  static DigestKey Key(int n) {
    return DigestOfText(SharedString(("key" + std::to_string(n)).c_str()));
  }

  StampSeconds Now() const { return StampSecondsNow(); }

  // Runs a python3 script (written to the folder) with arguments; returns its output.
  std::string Python(const std::string& script, const std::string& arguments) {
    Put("script.py", script);
    int status = 0;
    std::string out = RunCommand("python3 " + Path("script.py") + " " + arguments, &status);
    EXPECT_EQ(status, 0) << out;
    return out;
  }

  FixedClock clock_{CalendarDate::Of(2026, 3, 14), TimeOfDay::Of(12, 0, 0)};
  ClockOverride clockOverride_{clock_};
};

} // namespace brask
