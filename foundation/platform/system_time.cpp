// Clock and zone offsets through clock_gettime and localtime_r.
#include "foundation/platform/system_time.h"

#include <time.h>

namespace brask {

// Reads the real-time clock as Unix seconds or as a file time, a count of 100-nanosecond units
// since 1601, and looks up the local zone's offset. A clock that cannot be read gives zeros
// instead of an error.
void ReadSystemClock(int64_t& utcSecondsOut, uint32_t& millisecondsOut) {
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) {
    utcSecondsOut = 0;
    millisecondsOut = 0;
    return;
  }
  utcSecondsOut = now.tv_sec;
  millisecondsOut = static_cast<uint32_t>(now.tv_nsec / 1000000);
}

FileTime FileTimeOfUnixTime(int64_t seconds, int64_t nanoseconds) {
  // 1601-01-01 is 11,644,473,600 seconds before 1970-01-01.
  constexpr int64_t kUnixToFileTimeSeconds = 11644473600LL;
  const int64_t fileSeconds = seconds + kUnixToFileTimeSeconds;
  // Tested while still signed: the cast below would turn a negative count into a huge time.
  if (fileSeconds < 0) {
    return 0;
  }
  // Second 0 with 250 nanoseconds gives 116444736000000000 + 2; the remaining 50 are dropped.
  return static_cast<FileTime>(fileSeconds) * 10000000ULL +
         static_cast<FileTime>(nanoseconds / 100);
}

FileTime ReadSystemFileTime() {
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) {
    return 0;
  }
  return FileTimeOfUnixTime(now.tv_sec, now.tv_nsec);
}

bool LocalZoneOffset(int64_t utcSeconds, int32_t& offsetOut) {
  offsetOut = 0;
  time_t moment = static_cast<time_t>(utcSeconds);
  tm local{};
  if (localtime_r(&moment, &local) == nullptr) {
    return false;
  }
  // tm_gmtoff is in seconds east of UTC, so one hour ahead gives 3600.
  offsetOut = static_cast<int32_t>(local.tm_gmtoff);
  return true;
}

} // namespace brask
