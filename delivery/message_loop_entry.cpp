// Entries of the mail-loop table.
#include "delivery/message_loop_entry.h"

namespace brask {

std::unique_ptr<MessageLoopEntry> MessageLoopEntry::CopyConstruct(const MessageLoopEntry& source) {
  auto entry = std::make_unique<MessageLoopEntry>();
  entry->Assign(source);
  return entry;
}

MessageLoopEntry& MessageLoopEntry::Assign(const MessageLoopEntry& other) {
  // Without this check the Clear calls below would empty the very arrays that are to be copied.
  if (&other == this) {
    return *this;
  }
  sender = other.sender;
  recipient = other.recipient;
  {
    // One lock spans Clear and AppendAll, so a thread that takes it never finds the array half
    // filled.
    LockGuard guard(times);
    times.Clear();
    times.AppendAll(other.times);
  }
  {
    LockGuard guard(texts);
    texts.Clear();
    texts.AppendAll(other.texts);
  }
  return *this;
}

MessageLoopEntryArray::~MessageLoopEntryArray() = default;

} // namespace brask
