// The RFC 5322 date text (section 3.3) in the local zone or GMT, the zone bias of the clock, and
// the Received field written for every received message (RFC 5321 section 4.4).
//
// The zone comes from the process clock (CurrentClock), so that an installed test clock decides
// it. Every function may be called from any thread.
#pragma once

#include "foundation/date_time.h"
#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

// The minutes to add to the local time to get UTC (-60 one hour east of UTC), daylight saving
// included, from the clock's current zone offset.
int32_t LocalZoneBiasMinutes();

// Parses a Date value (RFC 5322 section 3.3, with the obsolete zones of section 4.3 and the
// military letters as RFC 822 defined them) into dateTimeOut, moved into the local zone of the
// clock. A four-digit year and HH:MM or HH:MM:SS are required; a missing or unknown zone counts as
// UTC. Returns true with dateTimeOut written, false (nothing written) otherwise.
[[nodiscard]] bool ParseRfc822Date(const SharedString& text, DateTime& dateTimeOut);

// "Mon, 1 Mar 2010 09:05:07 GMT": English day and month names, the day of the month without
// leading zero, the zone "GMT" when gmt is set, else the local zone as a sign and hhmm ("+0100"
// one hour east; a zero offset is written "-0000"). The day name comes from the date itself.
// Empty for an impossible date or time of day.
SharedString FormatRfc822Date(const CalendarDate& date, const TimeOfDay& time, bool gmt);

// The Received field, lines joined by CR LF, the last without a line end:
//   Received: from <fromText>            (only when fromText is not blank)
//   <TAB>by <byHost>
//   <TAB>over TLS secured channel <tlsText>   (only with tls)
//   <TAB>with <withText>
//   <TAB>for <<forText>>                 (only when forText is not blank)
//    ;
//   <TAB><FormatRfc822Date in the local zone>
// Peers choose the HELO name and the recipient, so every control character (CR, LF, TAB and the
// rest) in the inserted texts becomes a space: no text can add a line to the header. Only forText
// keeps its folds (CR LF TAB), which a long recipient list needs.
SharedString BuildReceivedHeader(const SharedString& withText, const SharedString& byHost,
                                 const CalendarDate& date, const TimeOfDay& time,
                                 const SharedString& fromText, bool tls,
                                 const SharedString& tlsText, const SharedString& forText);

} // namespace brask
