// QueueManager: the delivery queues of one side (the internal mail server, or the Internet) by
// name, with first try, next try, expiry, attempts and the last status of every message.
//
// Queue names (ASCII case ignored): for the internal server "exch-" + priority + "-" + sub-queue
// number ("exch-3-1"); for the Internet a key (the route target of the recipient's domain, or
// with SpoolMessage::QueueBySender the sender address, a random five-digit number for a blank
// one) + "-" + priority, then "-" only when subQueueMax is above 1, then the sub-queue number
// ("example.org-31", "example.org-3-2").
//
// Messages go in and out as copies; a queue is addressed by its key and a message by its
// queueMessageId, so a delivery thread never holds a reference into a queue and a message removed
// meanwhile is simply not found.
//
// Control files: a message's durable state (its recipients, what they are owed) is written at once
// when it changes (ReplaceRecipients), and when that fails (a full or read-only disk) again at
// every poll of the connection manager, about once a second, until the disk takes it; at the
// latest when the manager is destroyed, so that a stop never lets recipients already served be
// delivered to again. Its retry state (next try, attempts, last status, enhanced status code and
// reply lines of a failed attempt) is kept here and reaches the file lazily, in batches with one
// folder sync each: half the retry delay after the attempt (at most a minute), at most once per
// attempt, in place where only those lines change (SpoolMessage::WriteRetryStateInPlace), else
// replaced together with the batch (DurableWriteBatch). A crash or a stop loses at most the latest
// attempt's retry state, never a delivery state: after a restart the message is tried sooner, or
// counts an attempt less.
//
// A queue whose round failed at its last host is held (HoldQueue): new messages wait with it
// instead of each starting a connection that fails again. The held queue has two kinds of rounds,
// each made whatever its messages' next tries:
// - its full rounds, one retry delay after the hold's first failure and then after each full
//   round that failed (retryAt): the rounds that the retry delay alone would make, so that no
//   outage and no pattern of outages delivers a message later than that;
// - its probes in between: kProbeSeconds after a failure, then as much again more for each probe
//   that fails in a row (45, 90, 135 s ...). Only a few run at once (SetProbeLimit): a probe of
//   a host that never answers holds a connection for its whole time-out, and probes must not
//   take the connections that mail for reachable destinations needs. A probe that has no place
//   waits for one (or for its full round); the oldest waiting probe goes first.
// A failed round counts an attempt only for the messages that were due by their own next try
// (new mail, and those whose retry delay has passed), so a long outage costs each message one
// attempt and one retry-state write per retry delay, whatever the probes. The first connection
// that works releases the hold (ReleaseQueue): the messages that waited only for the queue are due
// at once; those a host refused on their own keep their own next try, and a delivery round takes
// only the messages due (TakeMessageAfter). The hold and the reason of a wait live in memory
// only: after a restart every message is due at its stored next try, and the first round that
// connects carries the whole queue.
//
// Who writes the control files: the manager's control file writer (RunControlFileWriter, the
// gateway's thread for it) while it runs, so that the connection manager's poll never waits for
// the disk; else that poll itself (NextDueQueue). A batch is bounded (a number of retry states).
// A message whose control file a batch is writing is taken by no delivery thread and by no other
// batch until the write is over; in the queue of a delivery thread the writer takes only the
// messages that the thread will not take soon (those not due, and never the one it works on), so
// that the thread never waits for retry states but its own: it writes the durable states its
// deliveries need (WriteQueueStates), and the due messages it delivers need no retry state
// written.
//
// Thread-safe: every operation holds the manager's one re-entrant lock for its whole run, except
// that the planning makes its copies and RemoveMessage deletes files without holding it.
#pragma once

#include "delivery/delivery_queue.h"
#include "delivery/removal_syncs.h"
#include "foundation/date_time.h"
#include "foundation/lock.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "mailformat/spool_message.h"
#include "net/host_addresses.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace brask {

// The name of the delivery target that mail for a domain goes to (a static route, the smart host
// or the domain itself): the routing of the gateway's DNS router.
using RouteTargetFunction = std::function<SharedString(const SharedString& domain)>;

class QueueManager;

// Messages ready for the delivery queues: each part with the queue manager it goes to and its
// queue name without the sub-queue number (QueueManager::PlanForExchange and PlanForInternet, as
// GatewayServer::PlanDelivery chooses them). The parts' control files are written (by a
// SpoolHandOff) before they are queued (QueuePlannedParts).
struct DeliveryPlan {
  SpoolMessageArray parts;
  StringArray queueNames;
  std::vector<QueueManager*> queues;
};

class QueueManager {
public:
  QueueManager();
  QueueManager(const QueueManager&) = delete;
  QueueManager& operator=(const QueueManager&) = delete;
  // Writes the control files whose durable state is not on disk yet (one batch; a retry state not
  // yet written is dropped), then frees the queues and their copies; message and control files
  // stay in the spool for the next start.
  virtual ~QueueManager();

  // The removal syncs of the delivered messages' files (RemoveMessage); syncs must outlive the
  // manager. Without this call the manager's own, which do their steps at once. Call before the
  // delivery threads start.
  void SetRemovalSyncs(RemovalSyncs& syncs) { removalSyncs_ = &syncs; }

  // How many queues one target and priority may have (at least 1).
  void SetSubQueueMax(int32_t count);
  int32_t SubQueueMax() const;

  // ---- Planning and queueing ----
  // A message goes to the queues in three steps: planned into parts here (no control file
  // written), the parts' control files written (by the hand-off of the processed message, or by
  // QueueDeliveryPlan below for a message no hand-off owns), then the parts queued (AddToQueue,
  // QueuePlannedParts).
  // Appends the whole message to planOut for the internal-server queue of its priority in this
  // manager. Returns 0, or kStatusNoSendTo for a message without recipients (nothing appended).
  [[nodiscard]] int PlanForExchange(const SpoolMessage& message, DeliveryPlan& planOut);
  // Appends the parts of the message for the Internet queues of this manager to planOut: one
  // part per queue key of its recipients (keys from routeTarget, or the sender with
  // QueueBySender), the first keeping the message's file, each further one with a copy of it in
  // "MSG-OUT", each with its queue name without the sub-queue number. Returns 0, kStatusNoSendTo
  // for a message without recipients, or a failed copy's status (31 or 33; the copies made are
  // deleted again, planOut as before).
  [[nodiscard]] int PlanForInternet(const SpoolMessage& message,
                                    const RouteTargetFunction& routeTarget, DeliveryPlan& planOut);
  // The queue name without its sub-queue number of the internal server's queue of a priority
  // ("exch-3-").
  static SharedString ExchangeQueueBase(int32_t priority);
  // Gives a copy of the message the next queueMessageId and inserts it into the queue for name
  // (FindOrCreateQueue); controlFileStale marks its control file to be written with the next
  // batch. Returns that id.
  int32_t AddToQueue(const SpoolMessage& message, const SharedString& name,
                     bool controlFileStale = false);
  // The 1-based position of the queue for name completed by its sub-queue number; a new queue is
  // appended when none has that name.
  uint32_t FindOrCreateQueue(const SharedString& name);

  // ---- Scheduling ----
  // True with keyOut the queue to deliver next: of the queues without a delivery thread, the
  // first (in creation order) holding a due message of the highest priority whose control file
  // is not being written; a held queue is due as a whole at its full round, and at its probe
  // while a probe may start (after every other due queue of that priority, the one waiting
  // longest first). False, keyOut 0, when nothing is due. The one connection manager of these
  // queues polls here and starts the delivery thread of the queue offered before it polls again:
  // the control file writer treats that queue as the thread's until then. Without a control
  // file writer running, at most once a second the control files that are due to be written are
  // written (a bounded batch, see above) before the call returns.
  bool NextDueQueue(int32_t& keyOut);
  // The loop of the control file writer: writes the control files that are due (those of
  // queues without a delivery thread, in bounded batches, one after the other while more are
  // due, else once a second) until keepRunning returns false (checked at least every 100 ms
  // and after each batch). While it runs NextDueQueue writes none. One writer at a time.
  void RunControlFileWriter(const std::function<bool()>& keepRunning);
  // Makes every message of every queue due now, and releases every hold.
  void MakeAllDue();
  // The probe interval of a held queue grows by this much with each of its rounds that fails.
  static constexpr uint32_t kProbeSeconds = 45;
  // A probe comes no sooner than this many times as long as the failed round before it held its
  // connection (a host that never answers holds one for the whole wait), so that the probes of a
  // queue hold a connection a small share of the time at most, and the probes of hosts that
  // refuse at once are not kept waiting behind those of hosts that never answer.
  static constexpr uint32_t kProbeCostFactor = 10;
  // How many probes of held queues may run at once: -1 (the default) any number, 0 none (held
  // queues go at their full rounds only). Any thread.
  void SetProbeLimit(int32_t limit);
  // The probe limit for a side whose delivery threads are limited to maxConnections (0 or less:
  // no limit): a tenth of them, at least one, none when there is only one connection (a probe
  // would take it), and no limit without a limit of connections.
  static int32_t ProbeLimitFor(int32_t maxConnections);
  // After a round of the queue failed as a whole at its last host (no connection, a connection
  // cut, a refused check or authentication) after roundSeconds: the queue is not due before its
  // next probe, kProbeSeconds times the rounds of the hold that failed so far (this one included)
  // or kProbeCostFactor times roundSeconds when that is longer, at most retrySeconds (at least a
  // second), or its next full round when that comes first: retrySeconds
  // after this failure when this was a round that the retry delay alone would have made too (the
  // hold's first failure, or its full round), else as it was. Its messages' next tries do not
  // make it due before then (new mail, and messages whose expiry comes first, which fail after
  // that round); then it is due as a whole. Messages added meanwhile get that time as their next
  // try (never after their expiry).
  void HoldQueue(int32_t key, uint32_t retrySeconds, uint32_t roundSeconds = 0);
  // A host took the queue's connection: the hold ends, and the messages whose next try a failure
  // of the whole queue set (or its hold) are due now; those a host refused keep theirs.
  void ReleaseQueue(int32_t key);
  // Marks the queue as worked on by a delivery thread (mark non-zero) or free again (0); also
  // each message's deliveryRunning; forgets the current host. A held queue started before its
  // full round is a probe, counted among the probes running until the thread frees the queue.
  void SetQueueRunning(int32_t key, int32_t mark);
  // Records the host the queue's delivery thread connected to, and since when (now).
  void SetQueueHost(int32_t key, const SharedString& hostName);
  // Waits up to timeoutMs until a message was queued in a queue without a delivery thread or a
  // queue became free again since the last wait returned: true when woken so, false when the time
  // passed. The one connection manager of these queues waits here between polls, so that new mail
  // starts a delivery at once.
  bool WaitForChange(uint32_t timeoutMs);
  // True when at least limit queues are connected to that host (ASCII case ignored).
  bool HostConnectionLimitReached(const SharedString& hostName, int32_t limit) const;
  // Replaces the queue's delivery hosts by copies of hosts.
  void SetQueueHosts(int32_t key, const HostAddressesArray& hostList);

  // ---- Reading ----
  // True with queueOut a copy (messages included, no dirtyIds) of the queue after the one with
  // that key; the first queue for key 0 or a key no longer present; false after the last.
  bool GetNextQueue(int32_t key, DeliveryQueue& queueOut) const;
  // True with messageOut a copy of the message after the one with that id in the queue (the
  // first for id 0 or an id no longer present); false when there is none or no such queue.
  // messageOut is reset first.
  bool GetMessageAfter(int32_t key, int32_t queueMessageId, SpoolMessage& messageOut) const;
  // The same walk over the messages whose expiry has come (now >= expiry).
  bool GetExpiredMessageAfter(int32_t key, int32_t queueMessageId, SpoolMessage& messageOut) const;
  // The same walk over the messages due (now >= next try) that owe a recipient its relayed success
  // notice (EnvelopeRecipient::successNoticeOwed).
  bool GetOwedMessageAfter(int32_t key, int32_t queueMessageId, SpoolMessage& messageOut) const;
  // Which messages the walk of a delivery thread takes.
  enum class MessagePick {
    kAny,
    kDue,     // its next try has come, or it is of the queue's current round (SetQueueRunning)
    kExpired, // its expiry has come
    kOwed,    // due, and owing a recipient its relayed success notice
  };
  // The walk of the queue's delivery thread: true with messageOut a copy of the first message
  // after the one with that id (from the front for 0 or an id no longer present) that pick
  // matches, passing over the messages whose control file a flush is writing right now (they wait
  // for the queue's next round); one that a flush was still to write is taken from that flush.
  // The message becomes the one the thread works on: no flush writes its control file until the
  // thread takes another or frees the queue. passedOut (when given) is
  // the last message passed over before it (0 when none): once the message has left the queue,
  // the walk goes on after that one.
  bool TakeMessageAfter(int32_t key, int32_t queueMessageId, MessagePick pick,
                        SpoolMessage& messageOut, int32_t* passedOut = nullptr);
  // The queue's name; empty for an unknown key.
  void GetQueueName(int32_t key, SharedString& nameOut) const;
  // Messages in all queues.
  uint32_t CountMessages() const;
  // For every queue with a connection time and a non-blank current host: that host and time.
  void ListQueueHosts(StringArray& hostsOut, IntArray& timesOut) const;

  // ---- Recording results ----
  // One failed or deferred attempt: next try after retrySeconds (never after the expiry), one
  // more attempt, with a temporaryExpirySeconds other than 0 the expiry that long after the
  // queue time, and unless status is 1 (stopping) the status, enhanced status code and reply
  // lines as the last ones. The control file's retry state is written lazily (see above).
  void RecordMessageResult(int32_t key, int32_t queueMessageId, int32_t status,
                           const SharedString& enhancedStatus, const StringArray& replies,
                           uint32_t retrySeconds, uint32_t temporaryExpirySeconds);
  // The same for the messages of the queue's round (no temporary expiry): those that were due
  // when its delivery thread began on it (SetQueueRunning) or came due since; a message waiting
  // for its own next try, or for the next probe of a held queue, keeps its state, so that a probe
  // that fails again costs no whole-queue rewrite. Their next tries count as set by the queue's
  // failure (ReleaseQueue). Status 65 (too many connections to the host, nothing tried) is
  // recorded for every message and also moves every expiry on by retrySeconds.
  void RecordQueueResult(int32_t key, int32_t status, const SharedString& enhancedStatus,
                         const StringArray& replies, uint32_t retrySeconds);
  // Defers every message of the queue with status 65 by 30, 60, 120 or 240 seconds for a first
  // message of priority 1, 2, 3 or other.
  void RescheduleQueue(int32_t key);
  // After a partial delivery the message keeps only these recipients; its control file is
  // rewritten at once, on a full disk in the blocks it has when the text is no longer
  // (SpoolMessage::WriteControlFile), and when that fails logged and written again at the next
  // polls until it is. Returns true when the file was rewritten (false also when the message is
  // no longer queued).
  bool ReplaceRecipients(int32_t key, int32_t queueMessageId, const RecipientArray& list);
  // Holds the message back until seconds from now, also past its expiry, without counting an
  // attempt or changing its last status and without rewriting its control file: for an outcome
  // that could not be written down (a report owed on it, on a full or read-only disk), so that
  // the same attempt is made again then. Nothing for a message no longer queued.
  void DeferMessage(int32_t key, int32_t queueMessageId, uint32_t seconds);
  // Moves the queue's first message to its end when it holds more than one.
  void RotateQueue(int32_t key);

  // ---- Removing ----
  // Takes the message out of the queue (and the queue out when dropEmptyQueue is set and it is
  // now empty), then, outside the lock, with deleteFiles removes its message file and hands the
  // folder sync and the removal of its control file to the removal syncs (RemoveDeliveredMessage):
  // once the message file is gone, no restart delivers the message again. Without deleteFiles the
  // caller has dealt with them (a SpoolHandOff that removed the message with its notifications).
  void RemoveMessage(int32_t key, int32_t queueMessageId, bool dropEmptyQueue,
                     bool deleteFiles = true);
  // Removes the queue when it holds no message.
  void RemoveQueueIfEmpty(int32_t key);
  // Rewrites the control file (direction 2) of every message marked for it now, the retry states
  // not yet due too; a file that cannot be written stays marked.
  void WriteDirtyControlFiles();
  // Writes the control files of the queue's messages whose durable state is not on disk yet (a
  // write that failed on a full or read-only disk). The queue's delivery thread calls it every
  // second while it works on the queue, so that a long connection or a long walk of expired
  // messages keeps no such state from the disk; the retry states of its waiting messages are the
  // control file writer's, so the thread never waits for them.
  void WriteQueueStates(int32_t key);

private:
  // Which marked control files a flush writes: those due (durable states, retry states whose time
  // has come, a bounded number of them; in the queue of a delivery thread only the messages it
  // will not take soon); every durable state (a stop); the durable states of one queue (for its
  // delivery thread); every mark.
  enum class FlushScope { kDue, kDurableOnly, kQueueDurable, kEverything };
  // How a queue without a delivery thread is due now.
  enum class DueKind { kNo, kMessages, kFullRound, kProbe };

  DeliveryQueue* QueueByKey(int32_t key) const;
  // How the queue is due at now; lowers nextDueTime_ to when it may be due when it is not.
  DueKind DueKindOf(DeliveryQueue& queue, StampSeconds now);
  // The due scan of NextDueQueue, under the lock.
  bool FindDueQueue(int32_t& keyOut);
  // Writes the marked control files of scope: copies taken under the lock, written outside it
  // (retry states in place where they can be, everything else in one DurableWriteBatch), the
  // marks of what was written dropped under it again. The messages to write are marked
  // (WaitCause::flushSerial): no other flush writes them; they are written in chunks, and those
  // of the chunk being written (WaitCause::beingWritten) are taken by no delivery thread. Returns
  // true when the bound of retry states was reached (more may be due at once).
  bool FlushControlFiles(FlushScope scope, int32_t key = 0);
  // The walk of GetExpiredMessageAfter, GetOwedMessageAfter and TakeMessageAfter, under the lock:
  // the first message of the queue after the one with that id (from the front for 0 or an id no
  // longer present) that pick matches at now; with skipBeingWritten, not one whose control file a
  // flush is writing, and passedOut (when given) the last message passed over before it (0 when
  // none). Null when there is none.
  SpoolMessage* PickMessageAfter(DeliveryQueue& queue, int32_t queueMessageId, MessagePick pick,
                                 StampSeconds now, bool skipBeingWritten, int32_t* passedOut) const;
  // GetMessageAfter, GetExpiredMessageAfter and GetOwedMessageAfter: a copy of the message that
  // PickMessageAfter finds (every message counts, also one a flush is writing).
  bool CopyMessageAfter(int32_t key, int32_t queueMessageId, MessagePick pick,
                        SpoolMessage& messageOut) const;
  // Whether the queue's delivery thread (or one starting on it) takes the message next: the one
  // it works on, or one due at now. A flush of due states leaves it to the thread, which records
  // a new state when it tries it.
  bool LeftToThread(DeliveryQueue& queue, int32_t queueMessageId, StampSeconds now) const;
  // The queue's name without its sub-queue number for a message's Internet key.
  SharedString InternetQueueBase(const SharedString& target, int32_t priority) const;
  SharedString InternetKeyOf(const SpoolMessage& message, EnvelopeRecipient& recipient,
                             const RouteTargetFunction& routeTarget) const;
  // Gives the message the next id and inserts it into the queue for name; controlFileStale
  // marks its control file for rewriting. Returns the id.
  int32_t InsertLocked(SpoolMessagePtr message, const SharedString& name, bool controlFileStale);
  void RemoveQueueAt(size_t position);
  // Wakes WaitForChange.
  void SignalChange();
  // One attempt recorded on message of queue, its retry state marked for a lazy write.
  void RecordOne(DeliveryQueue& queue, SpoolMessage& message, StampSeconds now, int32_t status,
                 const SharedString& enhancedStatus, const StringArray& replies,
                 uint32_t retrySeconds);

  Lock lock_;
  std::vector<DeliveryQueuePtr> queues_ GUARDED_BY(lock_);
  // Queues by key and by lower-case name.
  std::unordered_map<int32_t, DeliveryQueue*> byKey_ GUARDED_BY(lock_);
  std::unordered_map<std::string, DeliveryQueue*> byName_ GUARDED_BY(lock_);
  int32_t nextId_ GUARDED_BY(lock_) = 0;
  int32_t subQueueMax_ GUARDED_BY(lock_) = 1;
  StampSeconds nextDueTime_ GUARDED_BY(lock_) = 0;
  // No flush of control files by NextDueQueue before this time.
  StampSeconds nextFlush_ GUARDED_BY(lock_) = 0;
  // A control file writer runs (RunControlFileWriter): NextDueQueue flushes nothing.
  bool writerRunning_ GUARDED_BY(lock_) = false;
  // The queue NextDueQueue offered last: its delivery thread may be starting, so the writer
  // treats it as a queue with a thread until the next call.
  int32_t offeredKey_ GUARDED_BY(lock_) = 0;
  // By lower-case name: the full round still to come of a held queue that was removed empty
  // (after a probe delivered its mail); a queue made again under the name keeps it.
  std::unordered_map<std::string, StampSeconds> retryAfterRemoval_ GUARDED_BY(lock_);
  // The number of the last flush of control files (never 0), marking the messages it writes.
  uint32_t flushSerial_ GUARDED_BY(lock_) = 0;
  // Probes that may run at once (-1: any number), and those running.
  int32_t probeLimit_ GUARDED_BY(lock_) = -1;
  int32_t probesRunning_ GUARDED_BY(lock_) = 0;
  // A change since the last WaitForChange; taken after lock_ where both are held.
  std::mutex changeMutex_;
  std::condition_variable changed_;
  bool changePending_ = false;
  // No thread runs these: they do their steps at once.
  RemovalSyncs ownRemovalSyncs_;
  RemovalSyncs* removalSyncs_ = &ownRemovalSyncs_;
};

// Queues every part of the plan in its manager; their control files are on disk. Any thread.
void QueuePlannedParts(const DeliveryPlan& plan);

// Queues a message whose files are in "MSG-OUT" and that no hand-off owns (a generated mail, a
// message found at a start), planned into plan. A plan of one part gets that part's control file
// written (not again when controlFileCurrent: the caller has just written the message's control
// file durably, and the plan did not change the message's flags; a file that cannot be written
// is written with a later batch of the manager) and queued. Several parts are made through a
// SpoolHandOff from the message itself (delivery/spool_hand_off.h): its own control file (written
// first unless current) lists every recipient until the further parts' control files exist, then
// shrinks to the first part's, so that a crash never leaves a recipient in two control files or
// in none. Returns 0; kStatusNoSendTo for an empty plan; kStatusSpoolWriteFile when a control
// file could not be written: nothing is queued then, the further parts' files are deleted and the
// message's own files keep every recipient. Any thread, one message at a time.
[[nodiscard]] int QueueDeliveryPlan(SpoolMessage& message, DeliveryPlan& plan,
                                    bool controlFileCurrent);

} // namespace brask
