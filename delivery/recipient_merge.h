// Recipient lists built from address lists: the configured addresses of a notification or
// report become envelope recipients.
#pragma once

#include "foundation/ptr_array.h"
#include "mailformat/envelope.h"

namespace brask {

// For every item of addresses, in order, that is not blank and is a valid e-mail address
// (IsValidMailAddress): unless recipients already holds that address (same length, equal
// ignoring ASCII case), appends a new recipient with that address and nothing else. Items are
// read one at a time under the list's lock, recipients under theirs. Thread-safe.
void MergeIntoRecipients(const StringArray& addresses, RecipientArray& recipients);

} // namespace brask
