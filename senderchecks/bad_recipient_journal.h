// The lines of the bad-recipient journal "BARE-A.dat": one line per recipient that a remote
// server refused (or that was added by hand), for people to read and for rebuilding the
// bad-recipient table. Fields are separated by ':':
//
//   sender : recipient : "5xx" or "4xx" : StampSeconds : "YYYY-MM-DD HH:MM:SS" [: manual added]
//
// The sender and recipient are written exactly as passed; the date is quoted so that the ':' of
// the time do not split it. Readers split at ':' outside double quotes into exactly five fields.
//
// The date text of these lines is also that of the address lists' journals (digest_list.h).
//
// Plain functions on the caller's values: any thread.
#pragma once

#include "foundation/date_time.h"
#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

// The local date and time of a stamp as the journals write it for people, "YYYY-MM-DD HH:MM:SS";
// empty when the stamp cannot be split.
SharedString FormatJournalTime(StampSeconds time);

// Journal times below this value are no times (the journal's writers never wrote one).
inline constexpr int64_t kBadRecipientEarliestTime = 2010;

// One journal line without its CR LF: sender, recipient, "5xx" for permanent or "4xx", the
// seconds in decimal and the quoted local date and time of the seconds; ":manual added" when
// byHand is set.
SharedString FormatBadRecipientLine(const SharedString& sender, const SharedString& recipient,
                                    bool permanent, bool byHand, StampSeconds time);

// The fields a reader takes from a journal line.
struct BadRecipientEntry {
  SharedString recipient; // field 2, ASCII lower-cased
  StampSeconds time = 0;  // field 4, or now when that is not a number of 2010 to 2^32 - 1
};

// Reads a line (without its line end). False for a line that gives no recipient (an empty line
// or one without a second field); entryOut is then undefined. now is the time taken for a
// missing or unusable time field.
bool ParseBadRecipientLine(const SharedString& line, StampSeconds now, BadRecipientEntry& entryOut);

} // namespace brask
