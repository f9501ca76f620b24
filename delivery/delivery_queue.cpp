// Delivery queues: priority-ordered message copies with an index by queue message id.
#include "delivery/delivery_queue.h"

#include <iterator>

namespace brask {

DeliveryQueue::~DeliveryQueue() = default;

void DeliveryQueue::AssignWithoutDirtyIds(const DeliveryQueue& source) {
  // Clear below would wipe the source if both were the same queue.
  if (&source == this) {
    return;
  }
  Clear();
  name = source.name;
  key = source.key;
  activeDelivery = source.activeDelivery;
  hosts.AppendAll(source.hosts);
  currentHost = source.currentHost;
  connectedSince = source.connectedSince;
  heldUntil = source.heldUntil;
  holdRounds = source.holdRounds;
  retryAt = source.retryAt;
  probing = source.probing;
  claimedId = source.claimedId;
  for (const Entry& entry : source.messages_) {
    SpoolMessagePtr copy = SpoolMessage::CopyConstruct(*entry.message);
    const int32_t id = copy->queueMessageId;
    // The copies start unmarked and unlisted to match the empty dirtyIds; only the wait cause
    // comes along.
    messages_.push_back(Entry{std::move(copy), false, false, ControlFileMark{}, entry.cause});
    index_[id] = std::prev(messages_.end());
  }
  // The messages were copied in the source's order, so its flag holds here too; Clear had set it
  // to true.
  ordered_ = source.ordered_;
}

void DeliveryQueue::Clear() {
  name.Clear();
  key = 0;
  activeDelivery = 0;
  hosts.Clear();
  currentHost.Clear();
  connectedSince = 0;
  dirtyIds.Clear();
  heldUntil = 0;
  holdRounds = 0;
  retryAt = 0;
  probing = false;
  claimedId = 0;
  index_.clear();
  messages_.clear();
  ordered_ = true;
}

SpoolMessage* DeliveryQueue::FindMessage(int32_t queueMessageId) {
  const auto found = index_.find(queueMessageId);
  return found == index_.end() ? nullptr : found->second->message.get();
}

SpoolMessage* DeliveryQueue::MessageAfter(int32_t queueMessageId) {
  const auto found = index_.find(queueMessageId);
  // A walk whose current message has meanwhile left the queue starts again at the front, so a
  // caller must be ready to meet messages a second time.
  if (queueMessageId == 0 || found == index_.end()) {
    return FirstMessage();
  }
  const auto next = std::next(found->second);
  return next == messages_.end() ? nullptr : next->message.get();
}

SpoolMessage* DeliveryQueue::FirstMessage() {
  return messages_.empty() ? nullptr : messages_.front().message.get();
}

// visit must not take the message it is given out of the queue: that would erase the list entry
// the loop stands on.
void DeliveryQueue::ForEachMessage(const std::function<bool(SpoolMessage&)>& visit) {
  for (Entry& entry : messages_) {
    if (!visit(*entry.message)) {
      return;
    }
  }
}

void DeliveryQueue::ForEachMessageWithCause(
    const std::function<bool(SpoolMessage&, WaitCause&)>& visit) {
  for (Entry& entry : messages_) {
    if (!visit(*entry.message, entry.cause)) {
      return;
    }
  }
}

void DeliveryQueue::SetQueueFailure(int32_t queueMessageId, bool queueFailure) {
  const auto found = index_.find(queueMessageId);
  if (found != index_.end()) {
    found->second->cause.queueFailure = queueFailure;
  }
}

DeliveryQueue::WaitCause* DeliveryQueue::CauseOf(int32_t queueMessageId) {
  const auto found = index_.find(queueMessageId);
  return found == index_.end() ? nullptr : &found->second->cause;
}

void DeliveryQueue::InsertMessage(SpoolMessagePtr message) {
  message->deliveryRunning = activeDelivery;
  // Priority and id are read now because message is moved into the entry below. The index holds
  // one entry per id, so the id must not be in the queue already.
  const int32_t priority = message->priority;
  const int32_t id = message->queueMessageId;
  EntryList::iterator at;
  if (ordered_) {
    at = messages_.end();
    // Searching from the end makes the usual append cheap. With priorities 1, 1, 3 a new 1 steps
    // over the 3 and stops behind the second 1, which keeps arrival order.
    while (at != messages_.begin() && std::prev(at)->message->priority > priority) {
      --at;
    }
  } else {
    at = messages_.begin();
    while (at != messages_.end() && at->message->priority <= priority) {
      ++at;
    }
  }
  index_[id] =
      messages_.insert(at, Entry{std::move(message), false, false, ControlFileMark{}, WaitCause{}});
}

SpoolMessagePtr DeliveryQueue::TakeMessage(int32_t queueMessageId) {
  const auto found = index_.find(queueMessageId);
  if (found == index_.end()) {
    return nullptr;
  }
  SpoolMessagePtr message = std::move(found->second->message);
  // The list entry goes first, while found still leads to it. An id listed in dirtyIds stays there
  // until CompactDirtyIds finds it missing from the index.
  messages_.erase(found->second);
  index_.erase(found);
  // An empty queue is in order again, which ends the front-to-back search that a rotation may have
  // caused.
  if (messages_.empty()) {
    ordered_ = true;
  }
  return message;
}

void DeliveryQueue::RotateFirstToEnd() {
  if (messages_.size() < 2) {
    return;
  }
  const int32_t first = messages_.front().message->priority;
  const int32_t last = messages_.back().message->priority;
  // splice relinks the node without copying it, so the iterators in index_ stay valid.
  messages_.splice(messages_.end(), messages_, messages_.begin());
  // In an ordered queue, first >= last means that all priorities are equal, and rotating changes
  // nothing: 2, 2 stays ordered, while 1, 3 becomes 3, 1. Once lost, the order is not looked for
  // again here.
  ordered_ = ordered_ && first >= last;
}

void DeliveryQueue::List(Entry& entry, int32_t queueMessageId) {
  // listed outlives Unmark, so a message marked again before the next CompactDirtyIds does not get
  // its id in twice.
  if (!entry.listed) {
    entry.listed = true;
    dirtyIds.Append(queueMessageId);
  }
}

void DeliveryQueue::MarkDurable(int32_t queueMessageId) {
  const auto found = index_.find(queueMessageId);
  if (found == index_.end()) {
    return;
  }
  Entry& entry = *found->second;
  List(entry, queueMessageId);
  // Overrides a retry-state mark: once durable is set, writeAfter no longer delays the write.
  entry.dirty = true;
  entry.mark.durable = true;
  ++entry.mark.version;
}

void DeliveryQueue::MarkRetryState(int32_t queueMessageId, StampSeconds writeAfter) {
  const auto found = index_.find(queueMessageId);
  if (found == index_.end()) {
    return;
  }
  Entry& entry = *found->second;
  List(entry, queueMessageId);
  // An existing mark keeps its kind and time, so a durable one is not weakened. Marked for 100 and
  // again for 160, a new entry stays at 100 with version 2, and Unmark with version 1 then fails,
  // since that copy lacks the second change.
  if (!entry.dirty) {
    entry.dirty = true;
    entry.mark.durable = false;
    entry.mark.writeAfter = writeAfter;
  }
  ++entry.mark.version;
}

bool DeliveryQueue::MarkOf(int32_t queueMessageId, ControlFileMark& markOut) const {
  const auto found = index_.find(queueMessageId);
  if (found == index_.end() || !found->second->dirty) {
    return false;
  }
  markOut = found->second->mark;
  return true;
}

bool DeliveryQueue::Unmark(int32_t queueMessageId, uint32_t version) {
  const auto found = index_.find(queueMessageId);
  if (found == index_.end() || !found->second->dirty || found->second->mark.version != version) {
    return false;
  }
  // The version is not reset, so a late writer holding an old number cannot settle a later mark.
  found->second->dirty = false;
  found->second->mark.durable = false;
  return true;
}

void DeliveryQueue::PostponeRetryState(int32_t queueMessageId, StampSeconds writeAfter) {
  const auto found = index_.find(queueMessageId);
  // The version stays the same because the message did not change: a copy already taken can still
  // settle the mark.
  if (found != index_.end() && found->second->dirty && !found->second->mark.durable) {
    found->second->mark.writeAfter = writeAfter;
  }
}

void DeliveryQueue::CompactDirtyIds() {
  IntArray kept;
  for (uint32_t i = 1; i <= dirtyIds.Count(); ++i) {
    const int32_t id = *dirtyIds.At(i);
    const auto found = index_.find(id);
    if (found == index_.end()) {
      continue;
    }
    if (found->second->dirty) {
      kept.Append(id);
    } else {
      // Without this reset, List would take the id for listed, and a later mark would never reach
      // dirtyIds.
      found->second->listed = false;
    }
  }
  dirtyIds.Clear();
  dirtyIds.AppendAll(kept);
}

} // namespace brask
