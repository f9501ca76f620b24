// Pattern-list tests of addresses and recipients, and the per-user value lookups: configured
// lists of address patterns (one per entry, or the pattern halves of "pattern:value" entries)
// held against an address, a text or a message's recipients.
//
// A pattern matches as a list entry (MatchTextPattern): with '*', '?' or '#' a wildcard match
// ignoring ASCII case; otherwise a suffix match ignoring case, or a whole match when the pattern
// begins with white space; an empty pattern matches nothing. Linear scans in list order; each
// list is read under its own lock one item at a time, so any thread may call these.
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "mailformat/envelope.h"

#include <cstdint>

namespace brask {

// False when the recipient's address is blank (the null sender matches no entry, not even "*").
// Otherwise at the first entry, in list order, that the address matches: addressOut receives the
// address, entryOut the entry, and the result is true. False when none matches (outs untouched).
bool FindMatchingPattern(const StringArray& patterns, const EnvelopeRecipient& address,
                         SharedString& addressOut, SharedString& entryOut);
// FindMatchingPattern for a plain text, such as a From address.
bool FindMatchingPatternText(const StringArray& patterns, const SharedString& text,
                             SharedString& textOut, SharedString& entryOut);
// FindMatchingPattern for each recipient in list order; the first that matches gives the outs
// and true. False for an empty list.
bool AnyRecipientMatchesPatterns(const StringArray& patterns, const RecipientArray& recipients,
                                 SharedString& addressOut, SharedString& entryOut);
// False at the first recipient that matches no entry; true when every recipient matches, and
// for an empty list. The outs hold the last match.
bool AllRecipientsMatchPatterns(const StringArray& patterns, const RecipientArray& recipients,
                                SharedString& addressOut, SharedString& entryOut);

// The position (from 1) of the first entry whose pattern matches the address and that has a
// value (position <= valueCount); 0 when none.
uint32_t FindFirstUserEntry(const SharedString& address, const StringArray& patterns,
                            uint32_t valueCount);
// The value of the first entry whose pattern matches the address and that has a value, into
// valueOut. Returns false (valueOut untouched) when there is none.
bool FindFirstUserValue(const SharedString& address, const StringArray& patterns,
                        const StringArray& values, SharedString& valueOut);
// Appends to listOut the value of every entry whose pattern matches the recipient's address and
// that has a value, in list order (duplicates kept). True when at least one was appended.
bool CollectUserValues(const EnvelopeRecipient& recipient, const StringArray& patterns,
                       const StringArray& values, StringArray& listOut);
// CollectUserValues for UTF-16 values (the per-user text and attachment rules).
bool CollectUserValues(const EnvelopeRecipient& recipient, const StringArray& patterns,
                       const WideStringArray& values, WideStringArray& listOut);

} // namespace brask
