// Delivery queues of one side: queueing, scheduling, results and removal.
#include "delivery/queue_manager.h"

#include "config/app_context.h"
#include "delivery/recipient_merge.h"
#include "delivery/spool_hand_off.h"
#include "foundation/durable_file_writer.h"
#include "foundation/log.h"
#include "foundation/message_text.h"
#include "foundation/path_helpers.h"
#include "foundation/status_codes.h"
#include "foundation/text_slice.h"
#include "mailformat/spool_folders.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

namespace brask {
namespace {

#include "delivery/queueing_rows.inc"

constexpr StampSeconds kAllOnes = std::numeric_limits<StampSeconds>::max();

// A retry state is written this long after its attempt: half the retry delay, at most a minute,
// so that it is on disk before the next attempt and a message delivered or failed meanwhile is
// not written at all.
constexpr uint32_t kRetryStateDelayMost = 60;
// Retry states written by one flush at most: the lock is held only to copy them, a large queue's
// states are spread over several batches, and a stop waits for one batch at most.
constexpr size_t kRetryStatesPerFlush = 1000;
// The pause of the control file writer when nothing more is due, in slices of its stop check.
constexpr int kWriterPauseSlices = 10;
constexpr auto kWriterSlice = std::chrono::milliseconds(100);
// A retry state that could not be written is tried again this much later.
constexpr uint32_t kRetryStateFailedDelay = 30;
// Control files a flush writes together (one batch, one sync of their folder): a delivery thread
// waits for no more than one chunk's messages, and takes the messages of the chunks still to come.
constexpr size_t kFlushChunk = 64;

// The name as a map key ignoring ASCII case.
std::string NameKey(const SharedString& name) {
  SharedString lower = name;
  lower.MakeLower();
  return {lower.Data(), static_cast<size_t>(lower.Length())};
}

StampSeconds AddSeconds(StampSeconds stamp, uint32_t seconds) {
  const uint64_t sum = static_cast<uint64_t>(stamp) + seconds;
  return sum > kAllOnes ? kAllOnes : static_cast<StampSeconds>(sum);
}

uint32_t RetryStateDelay(uint32_t retrySeconds) {
  return std::clamp<uint32_t>(retrySeconds / 2, 1, kRetryStateDelayMost);
}

// A number from 1 to 99999 as five digits, for the queue of a blank sender.
SharedString RandomSenderKey() {
  uint32_t value = 0;
  if (AppContext* context = GetAppContext()) {
    value = context->NextRandom() * 32768u + context->NextRandom();
  } else {
    static std::atomic<uint32_t> fallback{0};
    value = fallback.fetch_add(7919) + StampSecondsNow();
  }
  SharedString key;
  key.AppendUnsigned(value % 99999u + 1, 10);
  key.ZeroPadLeft(5);
  return key;
}

bool HasRecipients(const SpoolMessage& message) {
  return !message.recipients.IsEmpty();
}

} // namespace

QueueManager::QueueManager() {
  lock_.Create();
}

QueueManager::~QueueManager() {
  FlushControlFiles(FlushScope::kDurableOnly);
}

void QueueManager::SetSubQueueMax(int32_t count) {
  LockGuard guard(lock_);
  subQueueMax_ = std::max(count, 1);
}

int32_t QueueManager::SubQueueMax() const {
  LockGuard guard(lock_);
  return subQueueMax_;
}

DeliveryQueue* QueueManager::QueueByKey(int32_t key) const {
  const auto found = byKey_.find(key);
  return found == byKey_.end() ? nullptr : found->second;
}

uint32_t QueueManager::FindOrCreateQueue(const SharedString& name) {
  LockGuard guard(lock_);
  int32_t number = 1;
  if (subQueueMax_ > 1 && !queues_.empty()) {
    int32_t fewestNumber = 0;
    uint32_t fewest = std::numeric_limits<uint32_t>::max();
    for (number = 1; number <= subQueueMax_; ++number) {
      SharedString candidate = name;
      candidate.AppendInt(number, 10);
      const auto found = byName_.find(NameKey(candidate));
      if (found == byName_.end() || found->second->MessageCount() == 0) {
        break;
      }
      if (found->second->MessageCount() < fewest) {
        fewest = found->second->MessageCount();
        fewestNumber = number;
      }
    }
    if (number > subQueueMax_) {
      number = fewestNumber;
    }
  }
  SharedString fullName = name;
  fullName.AppendInt(number, 10);
  nextDueTime_ = 0;
  const std::string nameKey = NameKey(fullName);
  const auto found = byName_.find(nameKey);
  if (found != byName_.end()) {
    for (size_t i = 0; i < queues_.size(); ++i) {
      if (queues_[i].get() == found->second) {
        return static_cast<uint32_t>(i + 1);
      }
    }
  }
  auto queue = std::make_unique<DeliveryQueue>();
  queue->name = fullName;
  queue->key = ++nextId_;
  const auto kept = retryAfterRemoval_.find(nameKey);
  if (kept != retryAfterRemoval_.end()) {
    // The queue went away empty while a full round of its hold was still to come: the round
    // stays (its destination may still be away, see RemoveQueueAt).
    if (kept->second > StampSecondsNow()) {
      queue->retryAt = kept->second;
    }
    retryAfterRemoval_.erase(kept);
  }
  byKey_[queue->key] = queue.get();
  byName_[nameKey] = queue.get();
  queues_.push_back(std::move(queue));
  return static_cast<uint32_t>(queues_.size());
}

int32_t QueueManager::InsertLocked(SpoolMessagePtr message, const SharedString& name,
                                   bool controlFileStale) {
  LockGuard guard(lock_);
  message->queueMessageId = ++nextId_;
  const int32_t id = message->queueMessageId;
  const StampSeconds dueBefore = nextDueTime_;
  DeliveryQueue& queue = *queues_[FindOrCreateQueue(name) - 1];
  const StampSeconds now = StampSecondsNow();
  bool joined = false;
  if (queue.heldUntil != 0) {
    // The queue's last round failed at its last host: the message waits with the others for the
    // queue's next round (the queue is not tried before then, FindDueQueue), its next try never
    // after its expiry.
    StampSeconds round = queue.heldUntil;
    if (queue.retryAt != 0) {
      round = std::min(round, queue.retryAt);
    }
    if (message->expiry != 0) {
      round = std::min(round, message->expiry);
    }
    joined = message->nextTry < round;
    message->nextTry = std::max(message->nextTry, round);
  } else if (message->attempts != 0 && message->nextTry > now) {
    // A message with attempts of its own and a next try to come (read from its control file at a
    // start) does not say why it waits: the first connection that works takes it with the rest.
    joined = true;
  }
  // Nothing else of the queues changed: the earliest next try is the message's when it comes
  // first (a new message in a large queue costs no scan of it).
  nextDueTime_ = std::min(dueBefore, message->nextTry);
  queue.InsertMessage(std::move(message));
  if (joined) {
    queue.SetQueueFailure(id, true); // due at once when the probe connects
  }
  if (controlFileStale) {
    queue.MarkDurable(id); // written again with the next flush
  }
  // A queue with a delivery thread gets the message from that thread, which frees the queue
  // (and wakes the manager) only after its last look for more.
  if (queue.activeDelivery == 0) {
    SignalChange();
  }
  return id;
}

void QueueManager::SignalChange() {
  {
    const std::lock_guard<std::mutex> guard(changeMutex_);
    changePending_ = true;
  }
  changed_.notify_all();
}

bool QueueManager::WaitForChange(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> guard(changeMutex_);
  const bool woken = changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                       [this] { return changePending_; });
  changePending_ = false;
  return woken;
}

int32_t QueueManager::AddToQueue(const SpoolMessage& message, const SharedString& name,
                                 bool controlFileStale) {
  return InsertLocked(SpoolMessage::CopyConstruct(message), name, controlFileStale);
}

SharedString QueueManager::ExchangeQueueBase(int32_t priority) {
  SharedString name("exch-");
  name.AppendInt(priority, 10);
  name += '-';
  return name;
}

int QueueManager::PlanForExchange(const SpoolMessage& message, DeliveryPlan& planOut) {
  if (!HasRecipients(message)) {
    return kStatusNoSendTo;
  }
  planOut.parts.Append(message);
  planOut.queueNames.Append(ExchangeQueueBase(message.priority));
  planOut.queues.push_back(this);
  return kOk;
}

SharedString QueueManager::InternetQueueBase(const SharedString& target, int32_t priority) const {
  SharedString name = target;
  name += '-';
  name.AppendInt(priority, 10);
  if (SubQueueMax() > 1) {
    name += '-';
  }
  return name;
}

SharedString QueueManager::InternetKeyOf(const SpoolMessage& message, EnvelopeRecipient& recipient,
                                         const RouteTargetFunction& routeTarget) const {
  SharedString target;
  if ((message.flags & SpoolMessage::QueueBySender) != 0) {
    target = message.sender.address.IsBlank() ? RandomSenderKey() : message.sender.address;
  } else {
    target = routeTarget(recipient.Domain());
  }
  return InternetQueueBase(target, message.priority);
}

int QueueManager::PlanForInternet(const SpoolMessage& message,
                                  const RouteTargetFunction& routeTarget, DeliveryPlan& planOut) {
  if (!HasRecipients(message)) {
    return kStatusNoSendTo;
  }
  SpoolMessage whole(message);
  StringArray keys;
  for (uint32_t i = 1; i <= whole.recipients.Count(); ++i) {
    keys.Append(InternetKeyOf(whole, *whole.recipients.At(i), routeTarget));
  }
  SpoolMessageArray parts;
  StringArray names;
  const int status = whole.SplitByKeys(keys, parts, names, kSpoolDirectionOutgoing, 0);
  if (status != kOk) {
    // The message stays whole with all its recipients: the copies made so far are not needed.
    for (uint32_t i = 2; i <= parts.Count(); ++i) {
      parts.At(i)->Reset(true);
    }
    return status;
  }
  for (uint32_t i = 1; i <= parts.Count(); ++i) {
    planOut.parts.Append(*parts.At(i));
    planOut.queueNames.Append(*names.At(i));
    planOut.queues.push_back(this);
  }
  return kOk;
}

bool QueueManager::NextDueQueue(int32_t& keyOut) {
  bool flush = false;
  bool due = false;
  {
    LockGuard guard(lock_);
    // The queue offered by the last call has its delivery thread now (it marks the queue before
    // its start returns), or its start failed.
    offeredKey_ = 0;
    due = FindDueQueue(keyOut);
    offeredKey_ = keyOut;
    const StampSeconds now = StampSecondsNow();
    if (!writerRunning_ && now >= nextFlush_) {
      nextFlush_ = AddSeconds(now, 1);
      flush = true;
    }
  }
  if (flush) {
    static_cast<void>(FlushControlFiles(FlushScope::kDue));
  }
  return due;
}

void QueueManager::RunControlFileWriter(const std::function<bool()>& keepRunning) {
  {
    LockGuard guard(lock_);
    writerRunning_ = true;
  }
  while (keepRunning()) {
    if (FlushControlFiles(FlushScope::kDue)) {
      continue; // more are due now
    }
    for (int slice = 0; slice < kWriterPauseSlices && keepRunning(); ++slice) {
      std::this_thread::sleep_for(kWriterSlice);
    }
  }
  LockGuard guard(lock_);
  writerRunning_ = false;
  // The poll writes from now on, from its next call.
  nextFlush_ = 0;
}

QueueManager::DueKind QueueManager::DueKindOf(DeliveryQueue& queue, StampSeconds now) {
  if (queue.activeDelivery != 0) {
    return DueKind::kNo; // freeing it rescans
  }
  if (queue.heldUntil != 0) {
    // Held after a round that failed at its last host: nothing of it is tried before its next
    // round, neither new mail nor a message whose expiry comes first (it fails after that round);
    // then it is due as a whole, whatever its messages' next tries. A round needs a message that
    // waits for the queue (or whose own next try has come) and that no flush is writing (the end
    // of the flush rescans): messages that a host refused on their own do not make it due.
    bool takeable = false;
    StampSeconds ownTry = kAllOnes;
    queue.ForEachMessageWithCause([&](SpoolMessage& message, DeliveryQueue::WaitCause& cause) {
      if (!cause.beingWritten) {
        takeable = cause.queueFailure || message.nextTry <= now;
        ownTry = std::min(ownTry, message.nextTry);
      }
      return !takeable;
    });
    if (!takeable) {
      nextDueTime_ = std::min(nextDueTime_, ownTry);
      return DueKind::kNo;
    }
    if (queue.retryAt != 0 && queue.retryAt <= now) {
      return DueKind::kFullRound;
    }
    if (queue.heldUntil <= now) {
      if (probeLimit_ < 0 || probesRunning_ < probeLimit_) {
        return DueKind::kProbe;
      }
      // Every probe place is taken: a probe that ends rescans.
    } else {
      nextDueTime_ = std::min(nextDueTime_, queue.heldUntil);
    }
    if (queue.retryAt != 0) {
      nextDueTime_ = std::min(nextDueTime_, queue.retryAt);
    }
    return DueKind::kNo;
  }
  bool due = false;
  queue.ForEachMessageWithCause([&](SpoolMessage& message, DeliveryQueue::WaitCause& cause) {
    if (cause.beingWritten) {
      return true; // the end of its flush rescans
    }
    if (message.nextTry <= now) {
      due = true;
      return false;
    }
    nextDueTime_ = std::min(nextDueTime_, message.nextTry);
    return true;
  });
  return due ? DueKind::kMessages : DueKind::kNo;
}

bool QueueManager::FindDueQueue(int32_t& keyOut) {
  keyOut = 0;
  if (queues_.empty()) {
    return false;
  }
  const StampSeconds now = StampSecondsNow();
  if (now < nextDueTime_) {
    return false;
  }
  nextDueTime_ = kAllOnes;
  std::vector<std::pair<DeliveryQueue*, DueKind>> due;
  for (const DeliveryQueuePtr& queue : queues_) {
    const DueKind kind = DueKindOf(*queue, now);
    if (kind != DueKind::kNo) {
      due.emplace_back(queue.get(), kind);
    }
  }
  if (nextDueTime_ == kAllOnes || !due.empty()) {
    nextDueTime_ = 0;
  }
  // The highest priority first, queues in their order within it; a probe only after every other
  // due queue of its priority, the one that has waited longest first.
  for (int32_t priority = 1; priority <= 5; ++priority) {
    DeliveryQueue* probe = nullptr;
    for (const auto& entry : due) {
      DeliveryQueue* const queue = entry.first;
      const DueKind kind = entry.second;
      bool hit = false;
      queue->ForEachMessageWithCause([&](SpoolMessage& message, DeliveryQueue::WaitCause& cause) {
        hit = message.priority == priority && !cause.beingWritten &&
              (message.nextTry <= now || (kind != DueKind::kMessages && cause.queueFailure));
        return !hit;
      });
      if (!hit) {
        continue;
      }
      if (kind != DueKind::kProbe) {
        keyOut = queue->key;
        return true;
      }
      if (probe == nullptr || queue->heldUntil < probe->heldUntil) {
        probe = queue;
      }
    }
    if (probe != nullptr) {
      keyOut = probe->key;
      return true;
    }
  }
  return false;
}

void QueueManager::MakeAllDue() {
  LockGuard guard(lock_);
  const StampSeconds now = StampSecondsNow();
  for (const DeliveryQueuePtr& queue : queues_) {
    queue->heldUntil = 0;
    queue->holdRounds = 0;
    queue->retryAt = 0;
    queue->ForEachMessageWithCause([now](SpoolMessage& message, DeliveryQueue::WaitCause& cause) {
      message.nextTry = now;
      cause.queueFailure = false;
      return true;
    });
  }
  nextDueTime_ = 0;
}

void QueueManager::SetProbeLimit(int32_t limit) {
  LockGuard guard(lock_);
  probeLimit_ = std::max(limit, -1);
  nextDueTime_ = 0;
}

int32_t QueueManager::ProbeLimitFor(int32_t maxConnections) {
  if (maxConnections <= 0) {
    return -1;
  }
  if (maxConnections == 1) {
    return 0;
  }
  return std::max(maxConnections / 10, 1);
}

void QueueManager::HoldQueue(int32_t key, uint32_t retrySeconds, uint32_t roundSeconds) {
  LockGuard guard(lock_);
  DeliveryQueue* queue = QueueByKey(key);
  if (queue == nullptr) {
    return;
  }
  if (queue->holdRounds < retrySeconds / kProbeSeconds + 1) {
    ++queue->holdRounds; // beyond that the retry delay bounds the interval anyway
  }
  const uint32_t retry = std::max<uint32_t>(retrySeconds, 1);
  const uint64_t growing = uint64_t{kProbeSeconds} * queue->holdRounds;
  const uint64_t cost = uint64_t{kProbeCostFactor} * roundSeconds;
  const auto interval = static_cast<uint32_t>(std::min<uint64_t>(std::max(growing, cost), retry));
  const StampSeconds now = StampSecondsNow();
  queue->heldUntil = AddSeconds(now, interval);
  if (now >= queue->retryAt) {
    // A round the retry delay alone would have made too (the hold's first failure, or its full
    // round): the next full round is one retry delay on. A probe that fails keeps it.
    queue->retryAt = AddSeconds(now, retry);
  }
}

void QueueManager::ReleaseQueue(int32_t key) {
  LockGuard guard(lock_);
  DeliveryQueue* queue = QueueByKey(key);
  if (queue == nullptr) {
    return;
  }
  queue->heldUntil = 0;
  queue->holdRounds = 0;
  // In memory only: the messages go on this connection, and a stop before they do leaves them
  // their stored next try (see the class comment).
  const StampSeconds now = StampSecondsNow();
  queue->ForEachMessageWithCause([now](SpoolMessage& message, DeliveryQueue::WaitCause& cause) {
    if (cause.queueFailure) {
      message.nextTry = std::min(message.nextTry, now);
      cause.queueFailure = false;
    }
    return true;
  });
  nextDueTime_ = 0;
}

void QueueManager::SetQueueRunning(int32_t key, int32_t mark) {
  LockGuard guard(lock_);
  DeliveryQueue* queue = QueueByKey(key);
  if (queue == nullptr) {
    return;
  }
  queue->activeDelivery = mark;
  const StampSeconds now = StampSecondsNow();
  queue->ForEachMessageWithCause(
      [mark, now](SpoolMessage& message, DeliveryQueue::WaitCause& cause) {
        message.deliveryRunning = mark;
        cause.inRound = mark != 0 && message.nextTry <= now;
        return true;
      });
  queue->currentHost.Clear();
  queue->connectedSince = 0;
  queue->claimedId = 0;
  if (mark != 0) {
    const bool fullRound = queue->retryAt != 0 && queue->retryAt <= now;
    if (queue->heldUntil != 0 && !fullRound && !queue->probing) {
      queue->probing = true;
      ++probesRunning_;
    }
    return;
  }
  if (queue->probing) {
    queue->probing = false;
    --probesRunning_;
  }
  // Its messages count again for the earliest next try (the scans skipped them meanwhile), and a
  // probe's place may be free.
  nextDueTime_ = 0;
  SignalChange();
}

void QueueManager::SetQueueHost(int32_t key, const SharedString& hostName) {
  LockGuard guard(lock_);
  if (DeliveryQueue* queue = QueueByKey(key)) {
    queue->currentHost = hostName;
    queue->connectedSince = StampSecondsNow();
  }
}

bool QueueManager::HostConnectionLimitReached(const SharedString& hostName, int32_t limit) const {
  LockGuard guard(lock_);
  int32_t count = 0;
  for (const DeliveryQueuePtr& queue : queues_) {
    if (TextSlice(queue->currentHost).EqualsNoCaseExact(hostName)) {
      ++count;
    }
  }
  return count >= limit;
}

void QueueManager::SetQueueHosts(int32_t key, const HostAddressesArray& hostList) {
  LockGuard guard(lock_);
  if (DeliveryQueue* queue = QueueByKey(key)) {
    queue->hosts.Clear();
    queue->hosts.AppendAll(hostList);
  }
}

bool QueueManager::GetNextQueue(int32_t key, DeliveryQueue& queueOut) const {
  LockGuard guard(lock_);
  queueOut.Clear();
  size_t next = 0; // the first queue for key 0 and for a key no longer present
  for (size_t i = 0; key != 0 && i < queues_.size(); ++i) {
    if (queues_[i]->key == key) {
      next = i + 1;
      break;
    }
  }
  if (next >= queues_.size()) {
    return false;
  }
  queueOut.AssignWithoutDirtyIds(*queues_[next]);
  return true;
}

bool QueueManager::GetMessageAfter(int32_t key, int32_t queueMessageId,
                                   SpoolMessage& messageOut) const {
  return CopyMessageAfter(key, queueMessageId, MessagePick::kAny, messageOut);
}

SpoolMessage* QueueManager::PickMessageAfter(DeliveryQueue& queue, int32_t queueMessageId,
                                             MessagePick pick, StampSeconds now,
                                             bool skipBeingWritten, int32_t* passedOut) const {
  if (passedOut != nullptr) {
    *passedOut = 0;
  }
  for (SpoolMessage* message = queue.MessageAfter(queueMessageId); message != nullptr;
       message = queue.MessageAfter(message->queueMessageId)) {
    // The wait cause (a lookup) only where the pick needs it.
    const DeliveryQueue::WaitCause* cause = pick == MessagePick::kDue || skipBeingWritten
                                                ? queue.CauseOf(message->queueMessageId)
                                                : nullptr;
    bool matches = true;
    switch (pick) {
    case MessagePick::kAny:
      break;
    case MessagePick::kDue:
      // A message of the round stays one when a host refuses it: the next host gets it too.
      matches = now >= message->nextTry || (cause != nullptr && cause->inRound);
      break;
    case MessagePick::kExpired:
      matches = now >= message->expiry;
      break;
    case MessagePick::kOwed:
      matches = now >= message->nextTry && OwesSuccessNotice(message->recipients);
      break;
    }
    if (matches && !(skipBeingWritten && cause != nullptr && cause->beingWritten)) {
      return message;
    }
    if (passedOut != nullptr) {
      *passedOut = message->queueMessageId;
    }
  }
  return nullptr;
}

bool QueueManager::CopyMessageAfter(int32_t key, int32_t queueMessageId, MessagePick pick,
                                    SpoolMessage& messageOut) const {
  LockGuard guard(lock_);
  messageOut.Reset(false);
  DeliveryQueue* queue = QueueByKey(key);
  const SpoolMessage* message =
      queue == nullptr
          ? nullptr
          : PickMessageAfter(*queue, queueMessageId, pick, StampSecondsNow(), false, nullptr);
  if (message == nullptr) {
    return false;
  }
  messageOut.Assign(*message);
  return true;
}

bool QueueManager::GetExpiredMessageAfter(int32_t key, int32_t queueMessageId,
                                          SpoolMessage& messageOut) const {
  return CopyMessageAfter(key, queueMessageId, MessagePick::kExpired, messageOut);
}

bool QueueManager::GetOwedMessageAfter(int32_t key, int32_t queueMessageId,
                                       SpoolMessage& messageOut) const {
  return CopyMessageAfter(key, queueMessageId, MessagePick::kOwed, messageOut);
}

bool QueueManager::TakeMessageAfter(int32_t key, int32_t queueMessageId, MessagePick pick,
                                    SpoolMessage& messageOut, int32_t* passedOut) {
  LockGuard guard(lock_);
  messageOut.Reset(false);
  if (passedOut != nullptr) {
    *passedOut = 0;
  }
  DeliveryQueue* queue = QueueByKey(key);
  SpoolMessage* message = queue == nullptr ? nullptr
                                           : PickMessageAfter(*queue, queueMessageId, pick,
                                                              StampSecondsNow(), true, passedOut);
  if (message == nullptr) {
    return false;
  }
  DeliveryQueue::WaitCause* cause = queue->CauseOf(message->queueMessageId);
  if (cause != nullptr) {
    cause->flushSerial = 0; // a flush that was to write it later leaves it
  }
  queue->claimedId = message->queueMessageId;
  messageOut.Assign(*message);
  return true;
}

void QueueManager::GetQueueName(int32_t key, SharedString& nameOut) const {
  LockGuard guard(lock_);
  const DeliveryQueue* queue = QueueByKey(key);
  nameOut = queue == nullptr ? SharedString() : queue->name;
}

uint32_t QueueManager::CountMessages() const {
  LockGuard guard(lock_);
  uint32_t count = 0;
  for (const DeliveryQueuePtr& queue : queues_) {
    count += queue->MessageCount();
  }
  return count;
}

void QueueManager::ListQueueHosts(StringArray& hostsOut, IntArray& timesOut) const {
  LockGuard guard(lock_);
  for (const DeliveryQueuePtr& queue : queues_) {
    if (queue->connectedSince != 0 && !queue->currentHost.IsBlank()) {
      hostsOut.Append(queue->currentHost);
      timesOut.Append(static_cast<int32_t>(queue->connectedSince));
    }
  }
}

void QueueManager::RecordOne(DeliveryQueue& queue, SpoolMessage& message, StampSeconds now,
                             int32_t status, const SharedString& enhancedStatus,
                             const StringArray& replies, uint32_t retrySeconds) {
  message.nextTry = std::min(AddSeconds(now, retrySeconds), message.expiry);
  ++message.attempts;
  if (status != kStatusStopping) {
    message.lastStatus = status;
    message.lastError = enhancedStatus;
    message.lastReplies.Assign(replies);
  }
  queue.MarkRetryState(message.queueMessageId, AddSeconds(now, RetryStateDelay(retrySeconds)));
}

void QueueManager::RecordMessageResult(int32_t key, int32_t queueMessageId, int32_t status,
                                       const SharedString& enhancedStatus,
                                       const StringArray& replies, uint32_t retrySeconds,
                                       uint32_t temporaryExpirySeconds) {
  LockGuard guard(lock_);
  DeliveryQueue* queue = QueueByKey(key);
  SpoolMessage* message = queue == nullptr ? nullptr : queue->FindMessage(queueMessageId);
  if (message == nullptr) {
    return;
  }
  const StampSeconds now = StampSecondsNow();
  RecordOne(*queue, *message, now, status, enhancedStatus, replies, retrySeconds);
  queue->SetQueueFailure(queueMessageId, false); // its own next try now
  if (temporaryExpirySeconds != 0) {
    if (message->queueTime == 0) {
      message->queueTime = now;
    }
    message->expiry = AddSeconds(message->queueTime, temporaryExpirySeconds);
  }
}

void QueueManager::RecordQueueResult(int32_t key, int32_t status,
                                     const SharedString& enhancedStatus, const StringArray& replies,
                                     uint32_t retrySeconds) {
  LockGuard guard(lock_);
  DeliveryQueue* queue = QueueByKey(key);
  if (queue == nullptr) {
    return;
  }
  const StampSeconds now = StampSecondsNow();
  const bool rescheduled = status == kStatusRescheduled;
  queue->ForEachMessageWithCause([&](SpoolMessage& message, DeliveryQueue::WaitCause& cause) {
    if (rescheduled) {
      RecordOne(*queue, message, now, status, enhancedStatus, replies, retrySeconds);
      message.expiry = AddSeconds(message.expiry, retrySeconds);
    } else if (cause.inRound || message.nextTry <= now) {
      // A message of the round (one host after another records it again): a probe that fails
      // leaves the messages waiting for their own next try or for the probe as they were.
      cause.inRound = true;
      RecordOne(*queue, message, now, status, enhancedStatus, replies, retrySeconds);
      cause.queueFailure = true;
    }
    return true;
  });
  nextDueTime_ = 0;
}

void QueueManager::RescheduleQueue(int32_t key) {
  LockGuard guard(lock_);
  DeliveryQueue* queue = QueueByKey(key);
  const SpoolMessage* first = queue == nullptr ? nullptr : queue->FirstMessage();
  if (first == nullptr) {
    return;
  }
  uint32_t delay = 240;
  switch (first->priority) {
  case 1:
    delay = 30;
    break;
  case 2:
    delay = 60;
    break;
  case 3:
    delay = 120;
    break;
  default:
    break;
  }
  RecordQueueResult(key, kStatusRescheduled, SharedString(), StringArray(), delay);
}

bool QueueManager::ReplaceRecipients(int32_t key, int32_t queueMessageId,
                                     const RecipientArray& list) {
  LockGuard guard(lock_);
  DeliveryQueue* queue = QueueByKey(key);
  SpoolMessage* message = queue == nullptr ? nullptr : queue->FindMessage(queueMessageId);
  if (message == nullptr) {
    return false;
  }
  message->recipients.Assign(list);
  // At once: a stop before the next batch would otherwise deliver again to the recipients
  // already served. On a full disk the file is rewritten in the blocks it has when the new text
  // is not longer (SpoolMessage::WriteControlFile).
  if (message->WriteControlFile(kSpoolDirectionOutgoing)) {
    // The file holds the retry state too.
    DeliveryQueue::ControlFileMark mark;
    if (queue->MarkOf(queueMessageId, mark)) {
      static_cast<void>(queue->Unmark(queueMessageId, mark.version));
    }
    return true;
  }
  queue->MarkDurable(queueMessageId);
  LogLineWithTime(ReplaceTwoTags(GetLocalizedText(kRowControlFileNotRewritten), "<FILE>",
                                 message->controlPath.CStr(), "<COUNT>",
                                 SharedString::FromUnsigned(list.Count()).CStr()));
  return false;
}

void QueueManager::DeferMessage(int32_t key, int32_t queueMessageId, uint32_t seconds) {
  LockGuard guard(lock_);
  DeliveryQueue* queue = QueueByKey(key);
  SpoolMessage* message = queue == nullptr ? nullptr : queue->FindMessage(queueMessageId);
  if (message != nullptr) {
    message->nextTry = AddSeconds(StampSecondsNow(), seconds);
    queue->SetQueueFailure(queueMessageId, false);
  }
}

void QueueManager::RotateQueue(int32_t key) {
  LockGuard guard(lock_);
  if (DeliveryQueue* queue = QueueByKey(key)) {
    queue->RotateFirstToEnd();
  }
}

void QueueManager::RemoveQueueAt(size_t position) {
  DeliveryQueue* queue = queues_[position].get();
  if (queue->probing) {
    --probesRunning_; // its thread ends without the queue
  }
  const StampSeconds now = StampSecondsNow();
  if (queue->retryAt > now) {
    // A probe delivered everything while the full round of the hold is still to come: mail that
    // comes for the destination before then and finds it away again gets that round too, as it
    // would have without the probes. Kept by name; those whose time has passed are dropped as
    // more are kept, so the table stays within the destinations held within a retry delay.
    if (retryAfterRemoval_.size() >= 2 * queues_.size() + 64) {
      std::erase_if(retryAfterRemoval_, [now](const auto& entry) { return entry.second <= now; });
    }
    retryAfterRemoval_[NameKey(queue->name)] = queue->retryAt;
  }
  byKey_.erase(queue->key);
  byName_.erase(NameKey(queue->name));
  queues_.erase(queues_.begin() + static_cast<std::ptrdiff_t>(position));
}

void QueueManager::RemoveMessage(int32_t key, int32_t queueMessageId, bool dropEmptyQueue,
                                 bool deleteFiles) {
  SpoolMessagePtr taken;
  {
    LockGuard guard(lock_);
    DeliveryQueue* queue = QueueByKey(key);
    if (queue == nullptr) {
      return;
    }
    taken = queue->TakeMessage(queueMessageId);
    if (dropEmptyQueue) {
      RemoveQueueIfEmpty(key);
    }
    nextDueTime_ = 0;
  }
  if (taken != nullptr && deleteFiles) {
    RemoveDeliveredMessage(*taken, *removalSyncs_);
  }
}

void QueueManager::RemoveQueueIfEmpty(int32_t key) {
  LockGuard guard(lock_);
  for (size_t i = 0; i < queues_.size(); ++i) {
    if (queues_[i]->key == key) {
      if (queues_[i]->MessageCount() == 0) {
        RemoveQueueAt(i);
      }
      break;
    }
  }
  nextDueTime_ = 0;
}

bool QueueManager::LeftToThread(DeliveryQueue& queue, int32_t queueMessageId,
                                StampSeconds now) const {
  if (queue.activeDelivery == 0 && queue.key != offeredKey_) {
    return false;
  }
  if (queueMessageId == queue.claimedId) {
    return true; // the thread settles it (its files going, or handed on)
  }
  const SpoolMessage* message = queue.FindMessage(queueMessageId);
  return message != nullptr && message->nextTry <= now;
}

void QueueManager::WriteDirtyControlFiles() {
  static_cast<void>(FlushControlFiles(FlushScope::kEverything));
}

void QueueManager::WriteQueueStates(int32_t key) {
  static_cast<void>(FlushControlFiles(FlushScope::kQueueDurable, key));
}

bool QueueManager::FlushControlFiles(FlushScope scope, int32_t key) {
  struct Item {
    int32_t key;
    int32_t id;
    DeliveryQueue::ControlFileMark mark;
    SpoolMessagePtr copy;
    bool left = false; // taken by a delivery thread before its chunk began, or gone
    bool written = false;
  };

  std::vector<Item> items;
  StampSeconds now = 0;
  size_t retryStates = 0;
  uint32_t serial = 0;
  {
    LockGuard guard(lock_);
    if (++flushSerial_ == 0) {
      ++flushSerial_; // 0 marks no flush
    }
    serial = flushSerial_;
    now = StampSecondsNow();
    for (const DeliveryQueuePtr& queue : queues_) {
      if (scope == FlushScope::kQueueDurable && queue->key != key) {
        continue;
      }
      queue->CompactDirtyIds();
      for (uint32_t i = 1; i <= queue->dirtyIds.Count(); ++i) {
        const int32_t id = *queue->dirtyIds.At(i);
        DeliveryQueue::ControlFileMark mark;
        DeliveryQueue::WaitCause* cause = queue->CauseOf(id);
        if (cause == nullptr || cause->flushSerial != 0 || !queue->MarkOf(id, mark)) {
          continue; // another flush writes it
        }
        if (scope == FlushScope::kDue && LeftToThread(*queue, id, now)) {
          continue;
        }
        if (!mark.durable) {
          if (scope == FlushScope::kDurableOnly || scope == FlushScope::kQueueDurable ||
              (scope == FlushScope::kDue &&
               (mark.writeAfter > now || retryStates >= kRetryStatesPerFlush))) {
            continue;
          }
          ++retryStates;
        }
        items.push_back(
            Item{queue->key, id, mark, SpoolMessage::CopyConstruct(*queue->FindMessage(id))});
        cause->flushSerial = serial;
      }
    }
  }
  if (items.empty()) {
    return false;
  }
  // In chunks, each written outside the lock: the messages of a chunk are marked as being
  // written, so no delivery thread takes them and no other flush writes them; a message of a later
  // chunk that a delivery thread takes meanwhile (TakeMessageAfter) is left to that thread.
  for (size_t begin = 0; begin < items.size(); begin += kFlushChunk) {
    const size_t end = std::min(begin + kFlushChunk, items.size());
    {
      LockGuard guard(lock_);
      const StampSeconds at = StampSecondsNow();
      for (size_t i = begin; i < end; ++i) {
        Item& item = items[i];
        DeliveryQueue* queue = QueueByKey(item.key);
        DeliveryQueue::WaitCause* cause = queue == nullptr ? nullptr : queue->CauseOf(item.id);
        if (cause == nullptr || cause->flushSerial != serial) {
          item.left = true;
          continue;
        }
        if (scope == FlushScope::kDue && LeftToThread(*queue, item.id, at)) {
          cause->flushSerial = 0;
          item.left = true;
          continue;
        }
        cause->beingWritten = true;
      }
    }
    DurableWriteBatch batch(kPrivateFilePermissions);
    std::vector<size_t> batched;
    for (size_t i = begin; i < end; ++i) {
      Item& item = items[i];
      if (item.left) {
        continue;
      }
      if (!item.mark.durable) {
        const RetryStateWrite result = item.copy->WriteRetryStateInPlace(kSpoolDirectionOutgoing);
        if (result != RetryStateWrite::kWholeFile) {
          item.written = result == RetryStateWrite::kWritten;
          continue;
        }
      }
      if (item.copy->AddControlFileTo(batch, kSpoolDirectionOutgoing)) {
        batched.push_back(i);
      } else if (item.mark.durable) {
        // No room for a temporary file: a text no longer than the file's fits into its blocks.
        item.written = item.copy->WriteControlFile(kSpoolDirectionOutgoing);
      }
    }
    const std::vector<bool> committed = batch.Commit();
    for (size_t k = 0; k < batched.size(); ++k) {
      items[batched[k]].written = committed[k];
    }
    LockGuard guard(lock_);
    // A message skipped while it was written may be due.
    nextDueTime_ = 0;
    SignalChange();
    for (size_t i = begin; i < end; ++i) {
      const Item& item = items[i];
      DeliveryQueue* queue = item.left ? nullptr : QueueByKey(item.key);
      SpoolMessage* message = queue == nullptr ? nullptr : queue->FindMessage(item.id);
      if (message == nullptr) {
        continue;
      }
      DeliveryQueue::WaitCause* cause = queue->CauseOf(item.id);
      cause->beingWritten = false;
      cause->flushSerial = 0;
      if (item.written) {
        if (queue->Unmark(item.id, item.mark.version)) {
          // The size the write recorded (a file written before sizes were) is the message's
          // now.
          message->messageSize = item.copy->messageSize;
          message->messageSizePath = item.copy->messageSizePath;
        }
      } else if (!item.mark.durable) {
        queue->PostponeRetryState(item.id, AddSeconds(now, kRetryStateFailedDelay));
      }
    }
  }
  return retryStates >= kRetryStatesPerFlush;
}

void QueuePlannedParts(const DeliveryPlan& plan) {
  for (uint32_t position = 1; position <= plan.parts.Count(); ++position) {
    static_cast<void>(plan.queues[position - 1]->AddToQueue(*plan.parts.At(position),
                                                            *plan.queueNames.At(position)));
  }
}

int QueueDeliveryPlan(SpoolMessage& message, DeliveryPlan& plan, bool controlFileCurrent) {
  if (plan.parts.IsEmpty()) {
    return kStatusNoSendTo;
  }
  SpoolMessage& first = *plan.parts.At(1);
  if (plan.parts.Count() == 1) {
    // The plan may have set QueueBySender, which the file on disk does not hold yet. A control
    // file that cannot be written now is written with a later batch of the manager.
    const bool current = controlFileCurrent && first.flags == message.flags;
    const bool written = current || first.WriteControlFile(kSpoolDirectionOutgoing);
    message.controlPath = first.controlPath;
    static_cast<void>(plan.queues[0]->AddToQueue(first, *plan.queueNames.At(1), !written));
    return kOk;
  }
  // Several parts: the message's own control file lists every recipient until the further
  // parts' control files exist, then keeps the first part's (SpoolHandOff), so that a crash in
  // between leaves every recipient in exactly one control file.
  if (!controlFileCurrent && !message.WriteControlFile(kSpoolDirectionOutgoing)) {
    for (uint32_t position = 2; position <= plan.parts.Count(); ++position) {
      static_cast<void>(DeleteFileAt(plan.parts.At(position)->messagePath));
    }
    return kStatusSpoolWriteFile;
  }
  first.controlPath = message.controlPath;
  SpoolHandOff handOff(message, kSpoolDirectionOutgoing, kSpoolDirectionOutgoing);
  for (uint32_t position = 2; position <= plan.parts.Count(); ++position) {
    handOff.AddOutput(*plan.parts.At(position));
  }
  if (!handOff.CommitNarrowingSource(
          first.recipients, [&first] { return first.WriteControlFile(kSpoolDirectionOutgoing); })) {
    return kStatusSpoolWriteFile;
  }
  // The outputs' control paths were set by their writes.
  for (uint32_t position = 2; position <= plan.parts.Count(); ++position) {
    plan.parts.At(position)->controlPath = handOff.Outputs().At(position - 1)->controlPath;
  }
  QueuePlannedParts(plan);
  return kOk;
}

} // namespace brask
