// The bad-recipient list: outbound recipients that remote servers refused, counted for the
// internal senders named in "OutboundBadReciFromAddress" in the gateway's badRecipientTable
// ("BARE-B.dat"; key: the MD4 digest of the ASCII lower-cased recipient, counter: refusal
// points, time: the last refusal), with the readable journal "BARE-A.dat"
// (senderchecks/bad_recipient_journal.h). A permanent refusal (or an addition by hand) counts
// "OutboundBadReciThresh" points at once, a temporary one 1 point; a recipient at the threshold
// within "OutboundBadReciTTL" seconds is known bad. Compiled into gateway_core.
//
// Threads: the table locks itself; the journal's appends and its rewrite on removal are
// serialised by the gateway's badRecipientJournalLock, so a rewrite never loses an append.
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "mailformat/envelope.h"

#include <cstdint>

namespace brask {

class GatewayServer;

// Start-up: false when "OutboundBadReciFromAddress" has no non-blank entry. Otherwise the
// table's maximum is set and, with "OutboundBadReciWriteLog" and a journal newer than
// "BARE-B.dat" (or no "BARE-B.dat"), the journal is imported: every line adds the threshold to
// its recipient with the line's time (now for a time below 2010); false when the journal cannot
// be opened. Otherwise the result of loading "BARE-B.dat". Run routine's thread.
bool LoadBadRecipientList(GatewayServer& gateway);

// True when "OutboundBadReciFromAddress" has an entry, the sender is not blank and it matches
// an entry (MatchesRecipientAddress). Any thread.
bool IsBadRecipientCheckedSender(const SharedString& sender);

// True when the sender is checked and a recipient (lower-cased) is in the table within
// "OutboundBadReciTTL" seconds with a counter of at least "OutboundBadReciThresh". Any thread.
bool HasKnownBadRecipient(GatewayServer& gateway, const SharedString& sender,
                          const RecipientArray& recipients);

// Counts refusals of the recipients (unless byHand, only for a checked sender): the threshold
// for a permanent refusal, else 1. A permanent refusal always gives a journal line, a temporary
// one only once the recipient is at the threshold. With "OutboundBadReciWriteLog" the lines are
// appended to "BARE-A.dat" in one write (a failed write is not reported: the table counted).
// True when a line was produced. Any thread.
bool RecordBadRecipients(GatewayServer& gateway, const SharedString& sender,
                         const RecipientArray& recipients, bool permanent, bool byHand);

// Removes the lower-cased address from the table. When the table held it and
// "OutboundBadReciWriteLog" is on, the journal is rewritten without every line that contains
// the address (ASCII case ignored, also inside a longer address or as the sender), which are
// appended to removedLinesOut: the kept lines go to "BARE-T.dat" (synced), "BARE-A.dat" becomes
// "BARE-O.dat" and "BARE-T.dat" becomes "BARE-A.dat" (when that last move fails, "BARE-O.dat"
// is moved back). A journal that cannot be read or rewritten stays as it is. threadNumber
// prefixes the "Verbose" lines. True when the table held the address. Any thread.
bool RemoveBadRecipient(GatewayServer& gateway, const SharedString& address, uint32_t threadNumber,
                        StringArray& removedLinesOut);

} // namespace brask
