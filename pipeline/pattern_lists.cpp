// Pattern-list tests and per-user value lookups.
#include "pipeline/pattern_lists.h"

#include "foundation/text_slice.h"

namespace brask {

namespace {

// The position of the first entry from position `from` on that the text matches, 0 when none.
uint32_t FirstMatchFrom(const StringArray& patterns, const SharedString& text, uint32_t from,
                        SharedString& entryOut) {
  // Positions count from 1, which leaves 0 free to mean no match. The scan takes no count
  // beforehand; it ends at the first position GetAt refuses. entryOut is overwritten by each entry
  // read, so after a miss it holds the last one tried.
  for (uint32_t position = from; patterns.GetAt(position, entryOut); ++position) {
    if (MatchTextPattern(text, entryOut)) {
      return position;
    }
  }
  return 0;
}

// Appends to listOut the value of every entry whose pattern matches the recipient's address and
// that has a value, in list order; true when one was appended.
template <typename Value, typename List>
bool CollectMatchingValues(const EnvelopeRecipient& recipient, const StringArray& patterns,
                           const List& values, List& listOut) {
  bool appended = false;
  SharedString entry;
  Value value;
  for (uint32_t position = FirstMatchFrom(patterns, recipient.address, 1, entry); position != 0;
       position = FirstMatchFrom(patterns, recipient.address, position + 1, entry)) {
    if (values.GetAt(position, value)) {
      listOut.Append(value);
      appended = true;
    }
  }
  return appended;
}

} // namespace

bool FindMatchingPatternText(const StringArray& patterns, const SharedString& text,
                             SharedString& textOut, SharedString& entryOut) {
  if (text.IsBlank()) {
    return false;
  }
  // A local entry takes the scan's overwrites, so the caller's outs change only on a match.
  SharedString entry;
  if (FirstMatchFrom(patterns, text, 1, entry) == 0) {
    return false;
  }
  textOut = text;
  entryOut = entry;
  return true;
}

bool FindMatchingPattern(const StringArray& patterns, const EnvelopeRecipient& address,
                         SharedString& addressOut, SharedString& entryOut) {
  return FindMatchingPatternText(patterns, address.address, addressOut, entryOut);
}

bool AnyRecipientMatchesPatterns(const StringArray& patterns, const RecipientArray& recipients,
                                 SharedString& addressOut, SharedString& entryOut) {
  EnvelopeRecipient recipient;
  // Recipient order outranks pattern order: an earlier recipient matching the last entry wins over
  // a later one matching the first. Blank addresses are passed over.
  for (uint32_t position = 1; recipients.GetAt(position, recipient); ++position) {
    if (FindMatchingPattern(patterns, recipient, addressOut, entryOut)) {
      return true;
    }
  }
  return false;
}

bool AllRecipientsMatchPatterns(const StringArray& patterns, const RecipientArray& recipients,
                                SharedString& addressOut, SharedString& entryOut) {
  EnvelopeRecipient recipient;
  for (uint32_t position = 1; recipients.GetAt(position, recipient); ++position) {
    // A blank address counts as a miss and fails the whole test. Outs set by earlier recipients
    // remain: if the first matches and the second does not, the result is false while the outs
    // still name the first.
    if (!FindMatchingPattern(patterns, recipient, addressOut, entryOut)) {
      return false;
    }
  }
  return true;
}

uint32_t FindFirstUserEntry(const SharedString& address, const StringArray& patterns,
                            uint32_t valueCount) {
  SharedString entry;
  // One scan is enough: if the first match lies beyond valueCount, later matches do as well.
  const uint32_t position = FirstMatchFrom(patterns, address, 1, entry);
  // Entries beyond the values have no value; the parallel lists normally have equal lengths.
  return position != 0 && position <= valueCount ? position : 0;
}

bool FindFirstUserValue(const SharedString& address, const StringArray& patterns,
                        const StringArray& values, SharedString& valueOut) {
  const uint32_t position = FindFirstUserEntry(address, patterns, values.Count());
  // GetAt can still fail after the position check, because the count and the value are read
  // separately.
  return position != 0 && values.GetAt(position, valueOut);
}

bool CollectUserValues(const EnvelopeRecipient& recipient, const StringArray& patterns,
                       const StringArray& values, StringArray& listOut) {
  // The value type appears in no parameter, so it must be named here; the list type is deduced.
  return CollectMatchingValues<SharedString>(recipient, patterns, values, listOut);
}

bool CollectUserValues(const EnvelopeRecipient& recipient, const StringArray& patterns,
                       const WideStringArray& values, WideStringArray& listOut) {
  return CollectMatchingValues<WideString>(recipient, patterns, values, listOut);
}

} // namespace brask
