// Helpers shared by the daily files (daily_log_file.cpp, daily_csv_file.cpp): where they lie,
// the date in their names and when an idle file is closed.
#pragma once

#include "foundation/date_time.h"
#include "foundation/shared_string.h"

namespace brask {

// The configured folder as a folder path. A text too long for a path is kept as it is (it is not
// blank, so no fallback applies): the files named from it then fail to open instead of landing
// in the program folder.
SharedString DayFileConfiguredFolder(const SharedString& folder);

// The configured folder, or the program folder when none is configured (blank).
SharedString DayFileFolder(const SharedString& folder);

// The date as it stands in a day file's name: YYMMDD.
SharedString DayFileDate(const CalendarDate& date);

// True when more than two minutes have passed since lastWrite: an open day file is then closed,
// so that other programs may move or read it.
bool DayFileIdle(const DateTime& lastWrite);

} // namespace brask
