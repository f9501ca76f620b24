// DeliveryQueue: the messages that one delivery connection carries (for the internal server all
// messages of one priority, for the Internet those of one route target and priority), with the
// state of the delivery thread that works on it (operators see a queue as an "Object").
//
// Messages are copies owned by the queue, ordered by priority (1 first), arrival order within a
// priority; a message is found by its queueMessageId through an index, so a delivery round over a
// queue costs time in proportion to its length.
//
// A message's control file may lag behind its copy here: marked with its durable state changed
// (recipients, flags: written as soon as the disk takes it) or with its retry state alone (next
// try, attempts, last status: written lazily, from a time on). Each mark carries a version that
// every change of the message's marks raises, so that a write made from a copy settles the mark
// only when nothing changed since the copy was taken.
//
// A queue held by a QueueManager is used only under the manager's lock; a copy handed out by the
// manager belongs to the thread that asked for it.
#pragma once

#include "foundation/date_time.h"
#include "foundation/lock.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "mailformat/spool_message.h"
#include "net/host_addresses.h"

#include <cstdint>
#include <functional>
#include <list>
#include <unordered_map>

namespace brask {

class DeliveryQueue : public Lock {
public:
  DeliveryQueue() = default;
  DeliveryQueue(const DeliveryQueue&) = delete;
  DeliveryQueue& operator=(const DeliveryQueue&) = delete;
  ~DeliveryQueue() override;

  // Replaces everything by copies of source's fields and messages, leaving dirtyIds empty (the
  // copy the status display walks). Nothing when source is this queue.
  void AssignWithoutDirtyIds(const DeliveryQueue& source);
  // Empties the queue: name, key, state, hosts, messages and dirtyIds.
  void Clear();

  // Number of messages.
  uint32_t MessageCount() const { return static_cast<uint32_t>(messages_.size()); }

  // The message with that queueMessageId, null when it is not in the queue.
  SpoolMessage* FindMessage(int32_t queueMessageId);
  // The message after the one with that id; the first when the id is 0 or not in the queue;
  // null when there is none.
  SpoolMessage* MessageAfter(int32_t queueMessageId);
  // The first message, null for an empty queue.
  SpoolMessage* FirstMessage();
  // Calls visit for every message in queue order until it returns false.
  void ForEachMessage(const std::function<bool(SpoolMessage&)>& visit);

  // Why a queued message waits, beside its next try.
  struct WaitCause {
    // Its next try was set by a failure of the whole queue (no connection, a connection cut, a
    // refused check or authentication) or by joining the queue's hold, not by an attempt of its
    // own that a host refused: a connection that works again makes it due at once.
    bool queueFailure = false;
    // It was due when the queue's current delivery round began (or came due meanwhile): a
    // failure of the whole round counts an attempt for it.
    bool inRound = false;
    // The flush of control files that holds a copy of it to write (0: none): no other flush
    // writes it; a delivery thread that takes it before the flush has begun on it takes it from
    // the flush (0 again).
    uint32_t flushSerial = 0;
    // That flush is writing its control file now: no delivery thread takes it until then.
    bool beingWritten = false;
  };

  // The same walk with each message's wait cause.
  void ForEachMessageWithCause(const std::function<bool(SpoolMessage&, WaitCause&)>& visit);
  // Sets whether the message's next try was set by a failure of the whole queue; nothing for a
  // message not in the queue.
  void SetQueueFailure(int32_t queueMessageId, bool queueFailure);
  // The message's wait cause; null when it is not in the queue.
  WaitCause* CauseOf(int32_t queueMessageId);

  // Takes the message in, before the first message whose priority is greater (at the end when
  // there is none); its deliveryRunning follows the queue's activeDelivery.
  void InsertMessage(SpoolMessagePtr message);
  // Takes the message with that id out of the queue; null when it is not there.
  SpoolMessagePtr TakeMessage(int32_t queueMessageId);
  // Moves the first message to the end when the queue holds more than one.
  void RotateFirstToEnd();

  // What a marked message's control file waits for.
  struct ControlFileMark {
    bool durable = false;        // its durable state is not on disk: written as soon as it can be
    StampSeconds writeAfter = 0; // retry state alone: written from this time on
    uint32_t version = 0;
  };

  // Marks the message's durable state as not on disk (listed in dirtyIds).
  void MarkDurable(int32_t queueMessageId);
  // Marks the message's retry state as not on disk, to be written from writeAfter on; a message
  // marked already keeps its earlier time (one write covers every change until then).
  void MarkRetryState(int32_t queueMessageId, StampSeconds writeAfter);
  // The message's mark; false when it is not marked (or not in the queue).
  bool MarkOf(int32_t queueMessageId, ControlFileMark& markOut) const;
  // Drops the message's mark when it still has version (its file was written from a copy taken
  // then); true when dropped.
  bool Unmark(int32_t queueMessageId, uint32_t version);
  // Moves a retry-state mark's time on (a write that failed is not tried again at once).
  void PostponeRetryState(int32_t queueMessageId, StampSeconds writeAfter);
  // Takes the ids no longer marked (or no longer in the queue) out of dirtyIds.
  void CompactDirtyIds();

  SharedString name;
  int32_t key = 0;
  int32_t activeDelivery = 0; // a delivery thread works on the queue: never offered as due
  HostAddressesArray hosts;   // delivery hosts last resolved for the queue
  SharedString currentHost;   // host the queue's delivery thread is connected to
  StampSeconds connectedSince = 0;
  IntArray dirtyIds; // queueMessageId of messages whose control file must be rewritten
  // After a whole round of the queue failed at its last host: the time of its next probe (a round
  // made whether its messages are due or not); until then messages added to the queue wait with
  // the ones in it instead of starting a delivery each. It stays set after that time, while the
  // probe waits or runs, until a connection works (QueueManager::ReleaseQueue); 0 when not held.
  StampSeconds heldUntil = 0;
  // The failed rounds of the hold so far (each one lengthens the probe interval).
  uint32_t holdRounds = 0;
  // The time of the held queue's next full round: one retry delay after the last failed round
  // that a schedule without probes would have made too (the first failure of the hold, then each
  // such round that failed), so that the probes in between never make a delivery later than the
  // retry delay alone would. Probes never move it, and a connection that works keeps it until it
  // has passed; 0 when none.
  StampSeconds retryAt = 0;
  // The queue's delivery thread makes a probe (a round of the held queue before its retryAt): it
  // counts among the probes that the manager lets run at once.
  bool probing = false;
  // The message the queue's delivery thread works on (QueueManager::TakeMessageAfter): flushes
  // leave its control file to that thread; 0 when none.
  int32_t claimedId = 0;

private:
  struct Entry {
    SpoolMessagePtr message;
    bool dirty = false;  // marked
    bool listed = false; // in dirtyIds (until CompactDirtyIds takes an id no longer marked out)
    ControlFileMark mark;
    WaitCause cause;
  };

  using EntryList = std::list<Entry>;

  // Lists the entry's id in dirtyIds unless it is there.
  void List(Entry& entry, int32_t queueMessageId);

  EntryList messages_;
  std::unordered_map<int32_t, EntryList::iterator> index_;
  // True while the messages stand in priority order, so that an insertion point is found from
  // the end (rotation can break the order; the front-to-back search then holds).
  bool ordered_ = true;
};

using DeliveryQueuePtr = std::unique_ptr<DeliveryQueue>;

} // namespace brask
