// The list tests on envelopes: a recipient or a recipient list against a pattern list, and a
// whole message (its peer, sender and recipients) against the four lists of a policy rule or an
// exclusion. They sit beside the envelope types so that the SMTP server, the sender checks, the
// pipelines and delivery can all use them.
//
// Linear scans in list order, stopping at the first match; each list is read under its own lock
// and nothing else is taken, so every function may be called from any thread.
#pragma once

#include "foundation/ip_address.h"
#include "foundation/ptr_array.h"
#include "mailformat/envelope.h"
#include "mailformat/spool_message.h"

namespace brask {

// MatchesAnyPattern(patterns, the recipient's address).
bool MatchesRecipientAddress(const StringArray& patterns, const EnvelopeRecipient& recipient);

// True at the first recipient, in list order, whose address matches the patterns. Each recipient
// is copied out under the list's lock and tested outside it.
bool AnyRecipientMatches(const StringArray& patterns, const RecipientArray& recipients);

// True when the message's peer (its first address) lies in the networks, or the peer's name
// matches hostPatterns, or the sender's address matches senderPatterns, or any recipient matches
// recipientPatterns, tested in that order. Empty lists never match.
bool IsMessageListed(const IpNetworkArray& networks, const StringArray& hostPatterns,
                     const StringArray& senderPatterns, const StringArray& recipientPatterns,
                     const SpoolMessage& message);

} // namespace brask
