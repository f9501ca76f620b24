// The operating system's clock and time zone, as the date and time code needs them: the current
// UTC time with milliseconds and the local zone's offset from UTC at a given moment; and the
// current time as a file time, on the clock that the file system stamps files with.
//
// All functions may be called from any thread.
#pragma once

#include "foundation/date_time.h"

#include <cstdint>

namespace brask {

// The real-time clock: whole seconds since 1970-01-01 00:00 UTC and the milliseconds (0..999).
void ReadSystemClock(int64_t& utcSecondsOut, uint32_t& millisecondsOut);

// The local time zone's offset from UTC (seconds east, daylight saving included) at the moment
// utcSeconds. Returns false, with offsetOut 0, when the system cannot convert the moment. The zone
// is the one of the TZ environment variable (or the system's) as last loaded by the C library.
[[nodiscard]] bool LocalZoneOffset(int64_t utcSeconds, int32_t& offsetOut);

// The moment seconds plus nanoseconds (0..999,999,999) after 1970-01-01 00:00 UTC as a file
// time; 0 for moments before 1601.
FileTime FileTimeOfUnixTime(int64_t seconds, int64_t nanoseconds);
// The real-time clock as a file time, to compare with the times of PathInfo
// (foundation/platform/file_handle.h); 0 when the clock cannot be read. Unlike the Clock of
// foundation/date_time.h, no test can set it.
FileTime ReadSystemFileTime();

} // namespace brask
