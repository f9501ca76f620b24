// MessageLoopEntry: one entry of the gateway's mail-loop table (a sender and recipient pair with
// the times it was seen and the texts recorded with it), and MessageLoopEntryArray, the table.
//
// The table is shared between threads; its owner creates its lock. Append stores a copy,
// RemoveAt destroys an entry and closes the gap, Clear destroys every entry, each under the
// table's lock (PtrArray).
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"

#include <memory>

namespace brask {

struct MessageLoopEntry {
  SharedString sender;
  SharedString recipient;
  IntArray times; // StampSeconds values
  WideStringArray texts;

  MessageLoopEntry() = default;

  MessageLoopEntry(const MessageLoopEntry& other) { Assign(other); }

  MessageLoopEntry& operator=(const MessageLoopEntry& other) {
    Assign(other);
    return *this;
  }

  ~MessageLoopEntry() = default;

  // A new entry with empty members, assigned from source.
  static std::unique_ptr<MessageLoopEntry> CopyConstruct(const MessageLoopEntry& source);

  // Copies the two strings, then replaces times and texts by copies of other's, each under that
  // array's lock; nothing when other is this entry. Returns this entry.
  MessageLoopEntry& Assign(const MessageLoopEntry& other);
};

template <>
struct PtrArrayItemTraits<MessageLoopEntry> {
  static std::unique_ptr<MessageLoopEntry> Copy(const MessageLoopEntry& item) {
    return MessageLoopEntry::CopyConstruct(item);
  }
};

class MessageLoopEntryArray : public PtrArray<MessageLoopEntry> {
public:
  MessageLoopEntryArray() = default;
  ~MessageLoopEntryArray() override;
};

} // namespace brask
