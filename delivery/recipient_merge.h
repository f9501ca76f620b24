// Recipient lists built from address lists and envelopes: the configured addresses of a
// notification or report become envelope recipients, and the recipients of a failed or relayed
// message that asked for a notification become the recipients a notification reports on.
#pragma once

#include "foundation/ptr_array.h"
#include "mailformat/envelope.h"

namespace brask {

// For every item of addresses, in order, that is not blank and is a valid e-mail address
// (IsValidMailAddress): unless recipients already holds that address (same length, equal
// ignoring ASCII case), appends a new recipient with that address and nothing else. Items are
// read one at a time under the list's lock, recipients under theirs. Thread-safe.
void MergeIntoRecipients(const StringArray& addresses, RecipientArray& recipients);

// The recipients of a configured report mail: MergeIntoRecipients of list when it has entries,
// else of the one address fallback (the postmaster). Blank and unparsable entries are skipped,
// so recipients may stay empty. Thread-safe.
void MergeListOrFallback(const StringArray& list, const SharedString& fallback,
                         RecipientArray& recipients);

// The address of the first recipient, empty for an empty list. Thread-safe.
SharedString FirstRecipientAddress(const RecipientArray& recipients);
// The addresses of the recipients, in order. Thread-safe.
StringArray RecipientAddresses(const RecipientArray& recipients);

// Whether a recipient of the list has the message already and is owed only its relayed success
// notice (EnvelopeRecipient::successNoticeOwed). Thread-safe.
bool OwesSuccessNotice(const RecipientArray& recipients);
// Copies of the recipients, in order, that are owed their relayed success notice (owed true) or
// are still to be delivered to (owed false). Thread-safe.
RecipientArray RecipientsOwingNotice(const RecipientArray& recipients, bool owed);

// The recipients of a failure notification about sender's message: dsnRecipientOut becomes a
// recipient holding only the sender's address; for every recipient of affected that wants a
// failure notification (FailureNotificationWanted), in list order, a recipient holding only its
// address is appended to reportAddressesOut and a full copy (ORCPT and flags included) to
// reportRecipientsOut. True when at least one was appended. Thread-safe.
bool CollectFailureReportRecipients(const EnvelopeRecipient& sender, const RecipientArray& affected,
                                    EnvelopeRecipient& dsnRecipientOut,
                                    RecipientArray& reportAddressesOut,
                                    RecipientArray& reportRecipientsOut);
// The same for a success notification (SuccessNotificationWanted).
bool CollectRelayReportRecipients(const EnvelopeRecipient& sender, const RecipientArray& affected,
                                  EnvelopeRecipient& dsnRecipientOut,
                                  RecipientArray& reportAddressesOut,
                                  RecipientArray& reportRecipientsOut);

} // namespace brask
