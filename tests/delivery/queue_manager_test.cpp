// Delivery queues: which queue is due next, sub-queues, recorded results with their caps and
// special statuses, queueing for the internal server and for the Internet (splits, sender keys),
// walking, rotating and removing, and when control files are rewritten.
#include "delivery/queue_manager.h"
#include "foundation/date_time.h"
#include "foundation/log.h"
#include "foundation/path_helpers.h"
#include "foundation/status_codes.h"
#include "mailformat/spool_folders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/delivery/queue_plans.h"
#include "tests/foundation/cannot_run.h"
#include "tests/foundation/capture_sink.h"
#include "tests/foundation/timed_waits.h"
#include "tests/gateway/full_spool.h"
#include "tests/mailformat/spool_home.h"

namespace brask {
namespace {

namespace fs = std::filesystem;

class QueueManagerTest : public SpoolHomeTest {
protected:
  void SetUp() override {
    SpoolHomeTest::SetUp();
    now_ = StampSecondsNow();
  }

  // A message due at now + nextTryOffset that expires at now + expiryOffset, without files.
  SpoolMessage Message(int32_t priority, int64_t nextTryOffset = 0, int64_t expiryOffset = 3600) {
    SpoolMessage message;
    message.priority = priority;
    message.nextTry = static_cast<StampSeconds>(now_ + nextTryOffset);
    message.expiry = static_cast<StampSeconds>(now_ + expiryOffset);
    message.recipients.Append(EnvelopeRecipient(SharedString("r@example.org")));
    return message;
  }

  // A message whose message file exists in MSG-OUT, with the given recipients.
  SpoolMessage SpoolFileMessage(const std::string& name, const std::vector<const char*>& rcpts) {
    Put("MSG-OUT/" + name + ".TXT", "Subject: " + name + "\r\n\r\nbody\r\n");
    SpoolMessage message;
    message.messagePath = SpoolPath("MSG-OUT", name + ".TXT");
    message.sender = EnvelopeRecipient(SharedString("s@example.org"));
    message.expiry = now_ + 3600;
    for (const char* address : rcpts) {
      message.recipients.Append(EnvelopeRecipient(SharedString(address)));
    }
    return message;
  }

  // The recipients in a control file as read back.
  static std::vector<std::string> ControlRecipients(const SharedString& controlPath) {
    SpoolMessage read;
    read.controlPath = controlPath;
    EXPECT_TRUE(read.ReadControlFile(kSpoolDirectionOutgoing)) << controlPath.CStr();
    std::vector<std::string> addresses;
    for (uint32_t i = 1; i <= read.recipients.Count(); ++i) {
      addresses.emplace_back(read.recipients.At(i)->address.CStr());
    }
    return addresses;
  }

  // The attempts the control file records.
  static uint32_t ControlAttempts(const SharedString& controlPath) {
    SpoolMessage read;
    read.controlPath = controlPath;
    EXPECT_TRUE(read.ReadControlFile(kSpoolDirectionOutgoing)) << controlPath.CStr();
    return read.attempts;
  }

  // Names of the queues in order, and their message counts.
  static std::vector<std::pair<std::string, uint32_t>> Queues(const QueueManager& manager) {
    std::vector<std::pair<std::string, uint32_t>> queues;
    DeliveryQueue queue;
    for (int32_t key = 0; manager.GetNextQueue(key, queue); key = queue.key) {
      queues.emplace_back(queue.name.CStr(), queue.MessageCount());
    }
    return queues;
  }

  FixedClock clock_{CalendarDate::Of(2026, 3, 7), TimeOfDay::Of(12, 0, 0)};
  ClockOverride useClock_{clock_};
  StampSeconds now_ = 0;
};

RouteTargetFunction SameDomain() {
  return [](const SharedString& domain) { return domain; };
}

TEST_F(QueueManagerTest, NextDueQueueChoosesByPriorityThenOrder) {
  struct QueueSetup {
    const char* name;
    bool running;
    std::vector<std::pair<int32_t, int64_t>> messages; // priority, next-try offset
  };

  struct Case {
    const char* label;
    std::vector<QueueSetup> queues;
    int wantQueue; // index into queues, -1 for none
  };

  const std::vector<Case> cases = {
      {"a later queue with a higher priority wins",
       {{"a-3", false, {{3, 0}, {3, -5}}}, {"b-1", false, {{1, 0}}}},
       1},
      {"the earlier queue wins within a priority",
       {{"a-2", false, {{2, -1}}}, {"b-2", false, {{2, -9}}}},
       0},
      {"a running queue is skipped", {{"a-1", true, {{1, 0}}}, {"b-3", false, {{3, 0}}}}, 1},
      {"a running queue alone is not offered", {{"a-1", true, {{1, 0}}}}, -1},
      {"nothing due yet", {{"a-1", false, {{1, 10}}}, {"b-1", false, {{1, 20}}}}, -1},
      {"a due message behind one that waits", {{"a-4", false, {{1, 60}, {4, 0}}}}, 0},
      {"a priority due in a waiting queue's tail",
       {{"a-3", false, {{3, 60}}}, {"b-5", false, {{5, 0}}}, {"c-3", false, {{3, 0}}}},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    QueueManager manager;
    std::vector<int32_t> keys;
    for (const QueueSetup& setup : c.queues) {
      for (const auto& [priority, offset] : setup.messages) {
        (void)manager.AddToQueue(Message(priority, offset), SharedString(setup.name));
      }
      DeliveryQueue queue;
      int32_t key = keys.empty() ? 0 : keys.back();
      ASSERT_TRUE(manager.GetNextQueue(key, queue));
      keys.push_back(queue.key);
      if (setup.running) {
        manager.SetQueueRunning(queue.key, 1);
      }
    }
    int32_t key = -1;
    const bool due = manager.NextDueQueue(key);
    EXPECT_EQ(due, c.wantQueue >= 0);
    EXPECT_EQ(key, c.wantQueue >= 0 ? keys[static_cast<size_t>(c.wantQueue)] : 0);
  }
}

TEST_F(QueueManagerTest, PollingFollowsTheEarliestNextTryAndRunningMarks) {
  QueueManager manager;
  const int32_t id = manager.AddToQueue(Message(3, 100), SharedString("a-3"));
  int32_t key = 0;
  EXPECT_FALSE(manager.NextDueQueue(key));
  clock_.Advance(99);
  EXPECT_FALSE(manager.NextDueQueue(key));
  clock_.Advance(1);
  ASSERT_TRUE(manager.NextDueQueue(key));
  // A running queue is skipped, and its due message is looked at again at every call.
  manager.SetQueueRunning(key, 1);
  SpoolMessage message;
  ASSERT_TRUE(manager.GetMessageAfter(key, 0, message));
  EXPECT_EQ(message.deliveryRunning, 1);
  int32_t none = -1;
  EXPECT_FALSE(manager.NextDueQueue(none));
  EXPECT_EQ(none, 0);
  manager.SetQueueRunning(key, 0);
  int32_t again = 0;
  EXPECT_TRUE(manager.NextDueQueue(again));
  EXPECT_EQ(again, key);
  // A recorded failure defers it; MakeAllDue brings it back at once.
  manager.RecordMessageResult(key, id, kStatusTemporaryProblem, SharedString("4.0.0"),
                              StringArray(), 600, 0);
  EXPECT_FALSE(manager.NextDueQueue(again));
  manager.MakeAllDue();
  EXPECT_TRUE(manager.NextDueQueue(again));
}

TEST_F(QueueManagerTest, SubQueuesFillTheEmptiestFirst) {
  QueueManager manager;
  manager.SetSubQueueMax(2);
  const SharedString base("example.org-3-");
  const int32_t first = manager.AddToQueue(Message(3), base);
  (void)manager.AddToQueue(Message(3), base);
  (void)manager.AddToQueue(Message(3), base);
  EXPECT_EQ(Queues(manager), (std::vector<std::pair<std::string, uint32_t>>{
                                 {"example.org-3-1", 2}, {"example.org-3-2", 1}}));
  // Sub-queue 1 emptied: it is taken before the fuller one.
  DeliveryQueue queue;
  ASSERT_TRUE(manager.GetNextQueue(0, queue));
  manager.RemoveMessage(queue.key, first, false);
  SpoolMessage rest;
  ASSERT_TRUE(manager.GetMessageAfter(queue.key, 0, rest));
  manager.RemoveMessage(queue.key, rest.queueMessageId, false);
  (void)manager.AddToQueue(Message(3), base);
  EXPECT_EQ(Queues(manager), (std::vector<std::pair<std::string, uint32_t>>{
                                 {"example.org-3-1", 1}, {"example.org-3-2", 1}}));
  // Names compare ignoring case; one sub-queue gives the plain number.
  QueueManager single;
  (void)single.AddToQueue(Message(3), SharedString("Example.ORG-3"));
  (void)single.AddToQueue(Message(3), SharedString("example.org-3"));
  EXPECT_EQ(Queues(single), (std::vector<std::pair<std::string, uint32_t>>{{"Example.ORG-31", 2}}));
}

TEST_F(QueueManagerTest, RecordedResults) {
  struct Case {
    const char* label;
    int32_t status;
    uint32_t retry;
    uint32_t temporaryExpiry;
    StampSeconds queueTime;
    int64_t wantNextTry; // offsets from now
    int64_t wantExpiry;
    int32_t wantLastStatus;
    const char* wantLastError;
  };

  const std::vector<Case> cases = {
      {"a retry beyond the expiry is capped at it", kStatusTemporaryProblem, 300, 0, 0, 100, 100,
       kStatusTemporaryProblem, "4.4.1"},
      {"status 1 counts the attempt only", kStatusStopping, 30, 0, 0, 30, 100, 7, "5.0.0"},
      {"a temporary expiry counts from the queue time", kStatusTemporaryProblem, 30, 500, now_ - 50,
       30, 450, kStatusTemporaryProblem, "4.4.1"},
      {"a temporary expiry without queue time counts from now", kStatusTemporaryProblem, 30, 500, 0,
       30, 500, kStatusTemporaryProblem, "4.4.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    QueueManager manager;
    SpoolMessage message = Message(3, 0, 100);
    message.queueTime = c.queueTime;
    message.attempts = 2;
    message.lastStatus = 7;
    message.lastError = SharedString("5.0.0");
    message.lastReplies.Append(SharedString("old"));
    const int32_t id = manager.AddToQueue(message, SharedString("q-3"));
    int32_t key = 0;
    ASSERT_TRUE(manager.NextDueQueue(key));
    manager.RecordMessageResult(key, id, c.status, SharedString("4.4.1"),
                                StringArray::FromString(SharedString("451 later")), c.retry,
                                c.temporaryExpiry);
    SpoolMessage got;
    ASSERT_TRUE(manager.GetMessageAfter(key, 0, got));
    EXPECT_EQ(static_cast<int64_t>(got.nextTry) - now_, c.wantNextTry);
    EXPECT_EQ(static_cast<int64_t>(got.expiry) - now_, c.wantExpiry);
    EXPECT_EQ(got.attempts, 3u);
    EXPECT_EQ(got.lastStatus, c.wantLastStatus);
    EXPECT_STREQ(got.lastError.CStr(), c.wantLastError);
    ASSERT_EQ(got.lastReplies.Count(), 1u);
    EXPECT_STREQ(got.lastReplies.At(1)->CStr(), c.status == kStatusStopping ? "old" : "451 later");
  }
}

TEST_F(QueueManagerTest, RescheduleMovesEveryMessageByThePriorityDelay) {
  struct Case {
    const char* label;
    int32_t firstPriority;
    int64_t wantDelay;
  };

  const std::vector<Case> cases = {
      {"priority 1", 1, 30}, {"priority 2", 2, 60}, {"priority 3", 3, 120}, {"priority 5", 5, 240}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    QueueManager manager;
    (void)manager.AddToQueue(Message(c.firstPriority, 0, 3600), SharedString("q"));
    (void)manager.AddToQueue(Message(5, 0, 3600), SharedString("q"));
    DeliveryQueue queue;
    ASSERT_TRUE(manager.GetNextQueue(0, queue));
    manager.RescheduleQueue(queue.key);
    SpoolMessage message;
    for (int32_t id = 0; manager.GetMessageAfter(queue.key, id, message);
         id = message.queueMessageId) {
      EXPECT_EQ(static_cast<int64_t>(message.nextTry) - now_, c.wantDelay);
      EXPECT_EQ(static_cast<int64_t>(message.expiry) - now_, 3600 + c.wantDelay);
      EXPECT_EQ(message.attempts, 1u);
      EXPECT_EQ(message.lastStatus, kStatusRescheduled);
      EXPECT_TRUE(message.lastError.IsEmpty());
    }
  }
  // Other queue-wide statuses leave the expiry.
  QueueManager manager;
  (void)manager.AddToQueue(Message(3, 0, 3600), SharedString("q"));
  DeliveryQueue queue;
  ASSERT_TRUE(manager.GetNextQueue(0, queue));
  manager.RecordQueueResult(queue.key, kStatusConnectFailed, SharedString(), StringArray(), 60);
  SpoolMessage message;
  ASSERT_TRUE(manager.GetMessageAfter(queue.key, 0, message));
  EXPECT_EQ(message.expiry, now_ + 3600);
  EXPECT_EQ(message.nextTry, now_ + 60);
}

TEST_F(QueueManagerTest, InternetQueueingSplitsByRouteTarget) {
  struct Case {
    const char* label;
    std::vector<const char*> recipients;
    uint32_t flags;
    const char* sender;
    RouteTargetFunction route;
    std::vector<std::vector<std::string>> wantGroups; // recipients per queue, in queue order
    std::vector<std::string> wantNames;               // empty: not checked
  };

  const std::vector<Case> cases = {
      {"three recipients in two domains",
       {"a@one.example", "b@two.example", "c@ONE.example"},
       0,
       "s@example.org",
       SameDomain(),
       {{"a@one.example", "c@ONE.example"}, {"b@two.example"}},
       {"one.example-31", "two.example-31"}},
      {"one route target for two domains",
       {"a@one.example", "b@two.example"},
       0,
       "s@example.org",
       [](const SharedString&) { return SharedString("smart.example"); },
       {{"a@one.example", "b@two.example"}},
       {"smart.example-31"}},
      {"by sender",
       {"a@one.example", "b@two.example"},
       SpoolMessage::QueueBySender,
       "s@example.org",
       SameDomain(),
       {{"a@one.example", "b@two.example"}},
       {"s@example.org-31"}},
      {"by a blank sender: a random key for each recipient",
       {"a@one.example", "b@one.example", "c@one.example"},
       SpoolMessage::QueueBySender,
       "",
       SameDomain(),
       {{"a@one.example"}, {"b@one.example"}, {"c@one.example"}},
       {}},
  };
  GetAppContext()->SetRandomSeed(12345);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    QueueManager manager;
    SpoolMessage message = SpoolFileMessage("MSG0000" + std::to_string(++n), c.recipients);
    message.flags = c.flags;
    message.sender = EnvelopeRecipient(SharedString(c.sender));
    ASSERT_EQ(QueueInternetForTest(manager, message, c.route), kOk);
    std::set<std::string> files;
    std::vector<std::vector<std::string>> groups;
    DeliveryQueue queue;
    for (int32_t key = 0; manager.GetNextQueue(key, queue); key = queue.key) {
      SCOPED_TRACE(queue.name.CStr());
      if (!c.wantNames.empty()) {
        ASSERT_LT(groups.size(), c.wantNames.size());
        EXPECT_EQ(queue.name.CStr(), c.wantNames[groups.size()]);
      } else {
        EXPECT_EQ(queue.name.Length(), 8); // five digits, "-3" and the sub-queue number
      }
      ASSERT_EQ(queue.MessageCount(), 1u);
      const SpoolMessage& part = *queue.FirstMessage();
      files.insert(part.messagePath.CStr());
      // Every part's control file lists exactly the part's recipients.
      std::vector<std::string> inQueue;
      for (uint32_t i = 1; i <= part.recipients.Count(); ++i) {
        inQueue.emplace_back(part.recipients.At(i)->address.CStr());
      }
      EXPECT_EQ(ControlRecipients(part.controlPath), inQueue);
      groups.push_back(inQueue);
    }
    EXPECT_EQ(groups, c.wantGroups);
    EXPECT_EQ(files.size(), groups.size()); // every further part has its own file copy
    EXPECT_TRUE(files.count(message.messagePath.CStr()) == 1);
  }
}

TEST_F(QueueManagerTest, ExchangeQueueingKeepsTheMessageWhole) {
  QueueManager manager;
  SpoolMessage message = SpoolFileMessage("MSG00001", {"a@one.example", "b@two.example"});
  message.priority = 2;
  ASSERT_EQ(QueueInternalForTest(manager, message), kOk);
  ASSERT_EQ(QueueInternalForTest(manager, SpoolFileMessage("MSG00002", {"c@one.example"})), kOk);
  EXPECT_EQ(Queues(manager),
            (std::vector<std::pair<std::string, uint32_t>>{{"exch-2-1", 1}, {"exch-3-1", 1}}));
  EXPECT_EQ(ControlRecipients(SpoolPath("MSG-OUT", "MSG00001.ONX")),
            (std::vector<std::string>{"a@one.example", "b@two.example"}));
}

TEST_F(QueueManagerTest, AMessageWithoutRecipientsIsRefused) {
  QueueManager manager;
  SpoolMessage message = SpoolFileMessage("MSG00001", {});
  EXPECT_EQ(QueueInternalForTest(manager, message), kStatusNoSendTo);
  EXPECT_EQ(QueueInternetForTest(manager, message, SameDomain()), kStatusNoSendTo);
  EXPECT_EQ(manager.CountMessages(), 0u);
  EXPECT_FALSE(fs::exists(Path("MSG-OUT/MSG00001.ONX")));
}

TEST_F(QueueManagerTest, WalkingRotatingAndRemoving) {
  QueueManager manager;
  std::vector<int32_t> ids;
  for (int32_t priority : {3, 1, 3, 2}) {
    ids.push_back(manager.AddToQueue(Message(priority), SharedString("q")));
  }
  DeliveryQueue queue;
  ASSERT_TRUE(manager.GetNextQueue(0, queue));
  const int32_t key = queue.key;
  auto order = [&]() {
    std::vector<int32_t> got;
    SpoolMessage message;
    for (int32_t id = 0; manager.GetMessageAfter(key, id, message); id = message.queueMessageId) {
      got.push_back(message.queueMessageId);
    }
    return got;
  };
  // Priority first, arrival order within a priority.
  EXPECT_EQ(order(), (std::vector<int32_t>{ids[1], ids[3], ids[0], ids[2]}));
  manager.RotateQueue(key);
  EXPECT_EQ(order(), (std::vector<int32_t>{ids[3], ids[0], ids[2], ids[1]}));
  // After a rotation a new message still goes before the first one of a lower priority.
  const int32_t late = manager.AddToQueue(Message(2), SharedString("q"));
  EXPECT_EQ(order(), (std::vector<int32_t>{ids[3], late, ids[0], ids[2], ids[1]}));
  // A removed id starts the walk at the first message again.
  manager.RemoveMessage(key, ids[0], false);
  SpoolMessage message;
  ASSERT_TRUE(manager.GetMessageAfter(key, ids[0], message));
  EXPECT_EQ(message.queueMessageId, ids[3]);
  EXPECT_FALSE(manager.GetMessageAfter(key + 1000, 0, message));
  EXPECT_TRUE(message.messagePath.IsEmpty());
  EXPECT_EQ(manager.CountMessages(), 4u);
  SharedString name;
  manager.GetQueueName(key, name);
  EXPECT_STREQ(name.CStr(), "q1");
  manager.GetQueueName(key + 1000, name);
  EXPECT_TRUE(name.IsEmpty());
  // A queue goes only when it is empty.
  manager.RemoveQueueIfEmpty(key);
  EXPECT_EQ(Queues(manager).size(), 1u);
  for (int32_t id : {ids[1], ids[2], ids[3]}) {
    manager.RemoveMessage(key, id, false);
  }
  manager.RemoveMessage(key, late, true);
  EXPECT_TRUE(Queues(manager).empty());
  EXPECT_FALSE(manager.GetNextQueue(0, queue));
  EXPECT_TRUE(queue.name.IsEmpty());
}

TEST_F(QueueManagerTest, ExpiredMessagesAreWalkedAlone) {
  QueueManager manager;
  const int32_t a = manager.AddToQueue(Message(3, 0, -1), SharedString("q"));
  (void)manager.AddToQueue(Message(3, 0, 60), SharedString("q"));
  const int32_t c = manager.AddToQueue(Message(3, 0, 0), SharedString("q"));
  DeliveryQueue queue;
  ASSERT_TRUE(manager.GetNextQueue(0, queue));
  std::vector<int32_t> expired;
  SpoolMessage message;
  for (int32_t id = 0; manager.GetExpiredMessageAfter(queue.key, id, message);
       id = message.queueMessageId) {
    expired.push_back(message.queueMessageId);
  }
  EXPECT_EQ(expired, (std::vector<int32_t>{a, c}));
}

// A partial delivery reaches the control file at once. An attempt's retry state reaches it
// lazily: not at the next poll but once half its retry delay has passed (at most a minute), the
// file replaced when its text grows (a first failure), written in place (the same file) when only
// those lines change; and a retry state not yet written is not written when the manager goes (a
// stop): the restart then counts that attempt less.
TEST_F(QueueManagerTest, RetryStatesReachTheControlFileLazilyRecipientsAtOnce) {
  SpoolMessage message = SpoolFileMessage("MSG00001", {"a@one.example", "b@one.example"});
  const SharedString control = SpoolPath("MSG-OUT", "MSG00001.ONX");
  auto attempts = [&]() { return ControlAttempts(control); };
  auto fileNumber = [&]() {
    struct stat info {};

    EXPECT_EQ(stat(control.CStr(), &info), 0);
    return info.st_ino;
  };
  {
    QueueManager manager;
    ASSERT_EQ(QueueInternalForTest(manager, message), kOk);
    int32_t key = 0;
    ASSERT_TRUE(manager.NextDueQueue(key));
    SpoolMessage queued;
    ASSERT_TRUE(manager.GetMessageAfter(key, 0, queued));
    // A partial delivery: the control file holds the remaining recipient at once.
    RecipientArray rest;
    rest.Append(EnvelopeRecipient(SharedString("b@one.example")));
    manager.ReplaceRecipients(key, queued.queueMessageId, rest);
    EXPECT_EQ(ControlRecipients(control), (std::vector<std::string>{"b@one.example"}));
    const auto fail = [&] {
      manager.RecordMessageResult(key, queued.queueMessageId, kStatusTemporaryProblem,
                                  SharedString("4.0.0"), StringArray(), 60, 0);
    };
    fail();
    int32_t none = 0;
    clock_.Advance(29);
    ASSERT_FALSE(manager.NextDueQueue(none));
    EXPECT_EQ(attempts(), 0u) << "written before half the retry delay";
    clock_.Advance(1);
    ASSERT_FALSE(manager.NextDueQueue(none));
    EXPECT_EQ(attempts(), 1u);
    const auto replaced = fileNumber();
    fail(); // the same failure: only the next try and the attempts change
    clock_.Advance(30);
    ASSERT_FALSE(manager.NextDueQueue(none));
    EXPECT_EQ(attempts(), 2u);
    EXPECT_EQ(fileNumber(), replaced) << "not written in place";
    fail();
  }
  EXPECT_EQ(attempts(), 2u) << "the stop wrote a retry state";
  EXPECT_EQ(ControlRecipients(control), (std::vector<std::string>{"b@one.example"}));
  // Removing a message deletes both of its files.
  QueueManager manager;
  ASSERT_EQ(QueueInternalForTest(manager, message), kOk);
  DeliveryQueue queue;
  ASSERT_TRUE(manager.GetNextQueue(0, queue));
  manager.RemoveMessage(queue.key, queue.FirstMessage()->queueMessageId, true);
  EXPECT_FALSE(fs::exists(Path("MSG-OUT/MSG00001.TXT")));
  EXPECT_FALSE(fs::exists(Path("MSG-OUT/MSG00001.ONX")));
}

// While a delivery thread works on a queue (a long walk of expired messages, a long connection)
// the poll (or the control file writer) writes the retry states of the queue's messages that wait,
// but neither the one the thread works on nor those due, which the thread takes next; the thread
// itself writes no retry state, so that it never waits for other messages' states.
TEST_F(QueueManagerTest, UnderADeliveryThreadOnlyTheWaitingMessagesRetryStatesAreWritten) {
  QueueManager manager;
  std::vector<SharedString> controls;
  for (const char* name : {"MSG00001", "MSG00002", "MSG00003"}) {
    SpoolMessage message = SpoolFileMessage(name, {"a@one.example"});
    ASSERT_EQ(QueueInternalForTest(manager, message), kOk);
    controls.push_back(SpoolPath("MSG-OUT", std::string(name) + ".ONX"));
  }
  const auto attempts = [&] {
    std::vector<uint32_t> counts;
    for (const SharedString& control : controls) {
      counts.push_back(ControlAttempts(control));
    }
    return counts;
  };
  int32_t key = 0;
  ASSERT_TRUE(manager.NextDueQueue(key));
  manager.SetQueueRunning(key, 1);
  std::vector<int32_t> ids;
  SpoolMessage taken;
  for (int32_t after = 0;
       manager.TakeMessageAfter(key, after, QueueManager::MessagePick::kAny, taken);
       after = taken.queueMessageId) {
    ids.push_back(taken.queueMessageId);
  }
  ASSERT_EQ(ids.size(), 3U);
  // The first two were refused (60 s to their next try), the third by a shorter delay that has
  // passed by the time their states are due; the thread works on the second.
  for (size_t i = 0; i < 3; ++i) {
    manager.RecordMessageResult(key, ids[i], kStatusTemporaryProblem, SharedString("4.0.0"),
                                StringArray(), i == 2 ? 20 : 60, 0);
  }
  ASSERT_TRUE(manager.TakeMessageAfter(key, ids[0], QueueManager::MessagePick::kAny, taken));
  ASSERT_EQ(taken.queueMessageId, ids[1]);
  clock_.Advance(29);
  int32_t none = 0;
  EXPECT_FALSE(manager.NextDueQueue(none));
  EXPECT_EQ(attempts(), (std::vector<uint32_t>{0, 0, 0})) << "written before half the retry delay";
  clock_.Advance(1);
  manager.WriteQueueStates(key);
  EXPECT_EQ(attempts(), (std::vector<uint32_t>{0, 0, 0})) << "retry states written by the thread";
  EXPECT_FALSE(manager.NextDueQueue(none));
  EXPECT_EQ(attempts(), (std::vector<uint32_t>{1, 0, 0}))
      << "only the waiting message not taken by the thread";
  // The thread takes the third, which is due: the second is written now, the due one later.
  ASSERT_TRUE(manager.TakeMessageAfter(key, ids[1], QueueManager::MessagePick::kAny, taken));
  clock_.Advance(1);
  EXPECT_FALSE(manager.NextDueQueue(none));
  EXPECT_EQ(attempts(), (std::vector<uint32_t>{1, 1, 0}));
  // Freed, the queue is offered again for the due message, which its next round takes: its state
  // is left to that round (which records a new one).
  manager.SetQueueRunning(key, 0);
  clock_.Advance(1);
  EXPECT_TRUE(manager.NextDueQueue(none));
  EXPECT_EQ(attempts(), (std::vector<uint32_t>{1, 1, 0}));
}

// A delivery round takes the messages due and those of its round (a message a host refused on its
// own goes to the next host of the round), passing over the ones that wait and telling after which
// message the walk may go on; a later round, for new mail, leaves the refused message waiting for
// its own next try.
TEST_F(QueueManagerTest, ARoundTakesOnlyItsDueMessagesAndGoesOnAfterThosePassedOver) {
  QueueManager manager;
  const SharedString name("exch-3-");
  const int32_t first = manager.AddToQueue(Message(3), name);
  const int32_t waiting = manager.AddToQueue(Message(3, 600), name);
  const int32_t refused = manager.AddToQueue(Message(3), name);
  int32_t key = 0;
  ASSERT_TRUE(manager.NextDueQueue(key));
  manager.SetQueueRunning(key, 1);
  constexpr auto kDue = QueueManager::MessagePick::kDue;
  SpoolMessage taken;
  int32_t passed = -1;
  ASSERT_TRUE(manager.TakeMessageAfter(key, 0, kDue, taken, &passed));
  EXPECT_EQ(taken.queueMessageId, first);
  EXPECT_EQ(passed, 0);
  manager.RemoveMessage(key, first, false, false);
  ASSERT_TRUE(manager.TakeMessageAfter(key, 0, kDue, taken, &passed));
  EXPECT_EQ(taken.queueMessageId, refused) << "the waiting message is not due";
  EXPECT_EQ(passed, waiting);
  manager.RecordMessageResult(key, refused, kStatusTemporaryProblem, SharedString("4.7.1"),
                              StringArray(), 300, 0);
  ASSERT_TRUE(manager.TakeMessageAfter(key, waiting, kDue, taken, &passed))
      << "the next host of the round";
  EXPECT_EQ(taken.queueMessageId, refused);
  EXPECT_FALSE(manager.TakeMessageAfter(key, refused, kDue, taken, &passed));
  manager.SetQueueRunning(key, 0);

  clock_.Advance(20);
  const int32_t fresh = manager.AddToQueue(Message(3, 20), name);
  ASSERT_TRUE(manager.NextDueQueue(key));
  manager.SetQueueRunning(key, 1);
  manager.ReleaseQueue(key); // the connection works
  ASSERT_TRUE(manager.TakeMessageAfter(key, 0, kDue, taken, &passed));
  EXPECT_EQ(taken.queueMessageId, fresh) << "the refused message keeps its own next try";
  EXPECT_EQ(passed, refused);
  manager.SetQueueRunning(key, 0);
}

// With a control file writer running, the retry states that come due reach the disk without any
// further poll of the connection manager (the poll writes none then). Once the writer has stopped,
// the polls write them again.
TEST_F(QueueManagerTest, AControlFileWriterWritesTheStatesInsteadOfThePoll) {
  SpoolMessage message = SpoolFileMessage("MSG00001", {"a@one.example"});
  const SharedString control = SpoolPath("MSG-OUT", "MSG00001.ONX");
  auto attempts = [&]() { return ControlAttempts(control); };
  QueueManager manager;
  ASSERT_EQ(QueueInternalForTest(manager, message), kOk);
  std::atomic<bool> running{true};
  std::thread writer([&] { manager.RunControlFileWriter([&] { return running.load(); }); });
  int32_t key = 0;
  ASSERT_TRUE(manager.NextDueQueue(key));
  SpoolMessage queued;
  ASSERT_TRUE(manager.GetMessageAfter(key, 0, queued));
  const auto fail = [&] {
    manager.RecordMessageResult(key, queued.queueMessageId, kStatusTemporaryProblem,
                                SharedString("4.0.0"), StringArray(), 60, 0);
  };
  fail();
  clock_.Advance(30);
  EXPECT_TRUE(Eventually([&] { return attempts() == 1u; })) << "not written by the writer";
  running = false;
  writer.join();
  fail();
  clock_.Advance(30);
  int32_t none = 0;
  EXPECT_FALSE(manager.NextDueQueue(none));
  EXPECT_EQ(attempts(), 2u) << "not written by the poll after the writer stopped";
}

// A durable state that could not be written (a folder in the control file's place stands in for a
// read-only or full disk) is tried again at every poll, a second apart, and written at the first
// one after the disk takes it, though no message of the queue is due for an hour (the time the
// polls skip their scan until); while a delivery thread works on the message its file is left to
// the thread.
TEST_F(QueueManagerTest, ADurableStateIsWrittenAtTheNextPollOnceTheDiskTakesIt) {
  SpoolMessage message = SpoolFileMessage("MSG00001", {"a@one.example", "b@one.example"});
  message.nextTry = now_ + 3600;
  const SharedString control = SpoolPath("MSG-OUT", "MSG00001.ONX");
  const fs::path file = Path("MSG-OUT/MSG00001.ONX");
  QueueManager manager;
  ASSERT_EQ(QueueInternalForTest(manager, message), kOk);
  DeliveryQueue queue;
  ASSERT_TRUE(manager.GetNextQueue(0, queue));
  manager.SetQueueRunning(queue.key, 1);
  SpoolMessage taken; // the thread works on it
  ASSERT_TRUE(manager.TakeMessageAfter(queue.key, 0, QueueManager::MessagePick::kAny, taken));
  const int32_t id = taken.queueMessageId;
  fs::remove(file);
  fs::create_directory(file);
  RecipientArray rest;
  rest.Append(EnvelopeRecipient(SharedString("b@one.example")));
  EXPECT_FALSE(manager.ReplaceRecipients(queue.key, id, rest));
  fs::remove(file);
  int32_t none = 0;
  clock_.Advance(1);
  EXPECT_FALSE(manager.NextDueQueue(none));
  EXPECT_FALSE(fs::exists(file)) << "written while a delivery thread works on it";
  fs::create_directory(file);
  manager.SetQueueRunning(queue.key, 0);
  clock_.Advance(1);
  EXPECT_FALSE(manager.NextDueQueue(none)); // the poll scans: nothing due, the write fails
  EXPECT_TRUE(fs::is_directory(file));
  fs::remove(file);
  clock_.Advance(1);
  EXPECT_FALSE(manager.NextDueQueue(none));
  EXPECT_EQ(ControlRecipients(control), (std::vector<std::string>{"b@one.example"}));
}

// A queue whose round failed at its last host is held until its next probe, a short time rather
// than the retry delay: a message queued meanwhile waits with the queue (its next try the probe's,
// or its own expiry when that comes first) instead of making the queue due at once, and not even a
// message whose next try is its expiry makes the queue due before the probe (it fails after that
// round). At the probe the queue is due as a whole, although no message's own next try has come.
// A host that takes the connection or a deliver-now request ends the hold.
TEST_F(QueueManagerTest, MessagesQueuedWhileTheQueueIsHeldWaitForTheProbe) {
  constexpr int64_t kProbe = QueueManager::kProbeSeconds;
  QueueManager manager;
  const SharedString name("exch-3-");
  (void)manager.AddToQueue(Message(3), name);
  int32_t key = 0;
  ASSERT_TRUE(manager.NextDueQueue(key));
  manager.SetQueueRunning(key, 1);
  manager.RecordQueueResult(key, 10061, SharedString(), StringArray(), 300);
  manager.HoldQueue(key, 300);
  manager.SetQueueRunning(key, 0);
  const int32_t joining = manager.AddToQueue(Message(3), name);
  const int32_t expiring = manager.AddToQueue(Message(3, 0, 20), name);
  const auto nextTryOf = [&](int32_t id) {
    SpoolMessage message;
    for (int32_t after = 0; manager.GetMessageAfter(key, after, message);
         after = message.queueMessageId) {
      if (message.queueMessageId == id) {
        return static_cast<int64_t>(message.nextTry) - now_;
      }
    }
    return int64_t{-1};
  };
  EXPECT_EQ(nextTryOf(joining), kProbe);
  EXPECT_EQ(nextTryOf(expiring), 20);
  int32_t due = 0;
  EXPECT_FALSE(manager.NextDueQueue(due));
  clock_.Advance(20);
  EXPECT_FALSE(manager.NextDueQueue(due)) << "due at an expiry within the hold";
  clock_.Advance(kProbe - 21);
  EXPECT_FALSE(manager.NextDueQueue(due));
  clock_.Advance(1);
  EXPECT_TRUE(manager.NextDueQueue(due)) << "the probe";
  EXPECT_EQ(due, key);

  manager.ReleaseQueue(key);
  EXPECT_EQ(nextTryOf(manager.AddToQueue(Message(3), name)), 0) << "not held";
  manager.HoldQueue(key, 300);
  const int32_t held = manager.AddToQueue(Message(3), name);
  EXPECT_EQ(nextTryOf(held), 2 * kProbe);
  EXPECT_FALSE(manager.NextDueQueue(due));
  manager.MakeAllDue();
  EXPECT_TRUE(manager.NextDueQueue(due));
  EXPECT_EQ(nextTryOf(held), kProbe);
  EXPECT_EQ(nextTryOf(manager.AddToQueue(Message(3), name)), 0) << "a request ends the hold";
}

// During a long outage every probe that fails lengthens the hold by the probe interval, up to the
// retry delay (at least a second); a round that held its connection long (a host that never
// answers) puts the next probe off by ten times as long.
TEST_F(QueueManagerTest, EveryFailedProbeLengthensTheHoldUpToTheRetryDelay) {
  constexpr uint32_t kProbe = QueueManager::kProbeSeconds;

  struct Case {
    uint32_t retry;
    uint32_t roundSeconds;           // how long each failed round took
    std::vector<uint32_t> intervals; // of the holds one after another
  };

  const std::vector<Case> cases = {
      {200, 0, {kProbe, 2 * kProbe, 3 * kProbe, 4 * kProbe, 200, 200}},
      {1800, 2, {kProbe, 2 * kProbe, 3 * kProbe}},
      {1800, 15, {150, 150, 150, 4 * kProbe}},
      {1800, 134, {1340, 1340}},
      {1800, 300, {1800}},
      {30, 0, {30, 30}},
      {0, 0, {1, 1}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE("retry " + std::to_string(test.retry) + ", rounds of " +
                 std::to_string(test.roundSeconds) + " s");
    QueueManager manager;
    (void)manager.AddToQueue(Message(3), SharedString("exch-3-"));
    DeliveryQueue queue;
    ASSERT_TRUE(manager.GetNextQueue(0, queue));
    for (const uint32_t interval : test.intervals) {
      manager.HoldQueue(queue.key, test.retry, test.roundSeconds);
      DeliveryQueue copy;
      ASSERT_TRUE(manager.GetNextQueue(0, copy));
      EXPECT_EQ(copy.heldUntil, StampSecondsNow() + interval);
    }
  }
}

// A held queue is tried at its probes (45, 90, 135 s ... after the round before) and at its full
// rounds (the retry delay after the hold's first failure, and after each full round that failed),
// whichever comes first. A round that fails counts an attempt only for the messages due by their
// own next try (new mail, and those whose retry delay has passed): the others keep their retry
// state, so that a probe costs no rewrite of the whole queue. The round that connects makes every
// message that waited only for the queue due at once; a message that a host refused keeps its own
// next try.
TEST_F(QueueManagerTest, AFailedProbeRecordsOnlyDueMessagesAConnectionReleasesTheWaiting) {
  constexpr uint32_t kProbe = QueueManager::kProbeSeconds;
  constexpr uint32_t kRetry = 200;
  QueueManager manager;
  const SharedString name("exch-3-");
  const int32_t first = manager.AddToQueue(Message(3), name);
  const int32_t refused = manager.AddToQueue(Message(3), name);
  int32_t key = 0;
  ASSERT_TRUE(manager.NextDueQueue(key));
  // A connection: the second message is refused on its own (a 451), then the host goes away.
  manager.SetQueueRunning(key, 1);
  manager.ReleaseQueue(key);
  manager.RecordMessageResult(key, refused, 61, SharedString("4.3.0"), StringArray(), kRetry, 0);
  manager.RotateQueue(key);
  manager.SetQueueRunning(key, 0);
  clock_.Advance(10);
  ASSERT_TRUE(manager.NextDueQueue(key)) << "the first message is due";
  manager.SetQueueRunning(key, 1);
  manager.RecordQueueResult(key, 10061, SharedString(), StringArray(), kRetry);
  manager.HoldQueue(key, kRetry);
  manager.SetQueueRunning(key, 0);

  // Next try (from the test's start) and attempts of a message.
  const auto state = [&](int32_t id) {
    SpoolMessage message;
    for (int32_t after = 0; manager.GetMessageAfter(key, after, message);
         after = message.queueMessageId) {
      if (message.queueMessageId == id) {
        return std::make_pair(static_cast<int64_t>(message.nextTry) - now_, message.attempts);
      }
    }
    return std::make_pair(int64_t{-1}, uint32_t{0});
  };
  EXPECT_EQ(state(first), std::make_pair(int64_t{10 + kRetry}, uint32_t{1}));
  EXPECT_EQ(state(refused), std::make_pair(int64_t{kRetry}, uint32_t{1})) << "not due then";

  // The rounds that fail, from the test's start: probes at 55 and 145; the full round at 210
  // (the probe would have come at 280); a probe at 390 (210 + 4 x 45). A new message joins each
  // hold.
  struct Round {
    int64_t at;
    bool full;
  };

  std::vector<int32_t> joined;
  int64_t elapsed = 10;
  for (const Round round : {Round{10 + kProbe, false}, Round{10 + 3 * kProbe, false},
                            Round{10 + kRetry, true}, Round{10 + kRetry + 4 * kProbe, false}}) {
    SCOPED_TRACE("round at " + std::to_string(round.at));
    joined.push_back(manager.AddToQueue(Message(3), name));
    int32_t due = 0;
    clock_.Advance(round.at - elapsed - 1);
    EXPECT_FALSE(manager.NextDueQueue(due));
    clock_.Advance(1);
    elapsed = round.at;
    ASSERT_TRUE(manager.NextDueQueue(due));
    const auto before = std::make_pair(state(first), state(refused));
    manager.SetQueueRunning(key, 1);
    DeliveryQueue copy;
    ASSERT_TRUE(manager.GetNextQueue(0, copy));
    EXPECT_EQ(copy.probing, !round.full);
    manager.RecordQueueResult(key, 10061, SharedString(), StringArray(), kRetry);
    manager.HoldQueue(key, kRetry);
    manager.SetQueueRunning(key, 0);
    // The message that joined this hold counts its first attempt.
    EXPECT_EQ(state(joined.back()), std::make_pair(elapsed + kRetry, uint32_t{1}));
    // The older ones only when their own next try has come.
    for (const auto& [was, now] : {std::make_pair(before.first, state(first)),
                                   std::make_pair(before.second, state(refused))}) {
      if (was.first > elapsed) {
        EXPECT_EQ(now, was);
      } else {
        EXPECT_EQ(now, std::make_pair(elapsed + kRetry, was.second + 1));
      }
    }
  }
  EXPECT_EQ(state(first).second, 2U) << "at 10 and 210 seconds";

  // The next full round (at 410, the probe would have come at 615) connects; the refused message
  // is refused again on it.
  int32_t due = 0;
  clock_.Advance(10 + 2 * kRetry - elapsed - 1);
  EXPECT_FALSE(manager.NextDueQueue(due));
  clock_.Advance(1);
  elapsed = 10 + 2 * kRetry;
  ASSERT_TRUE(manager.NextDueQueue(due));
  manager.SetQueueRunning(key, 1);
  EXPECT_EQ(state(first).first, elapsed);
  for (const int32_t id : joined) {
    EXPECT_GE(state(id).first, elapsed) << id;
  }
  manager.ReleaseQueue(key);
  manager.RecordMessageResult(key, refused, 61, SharedString("4.3.0"), StringArray(), kRetry, 0);
  manager.RotateQueue(key);
  manager.SetQueueRunning(key, 0);
  for (const int32_t id : joined) {
    EXPECT_LE(state(id).first, elapsed) << id;
  }
  EXPECT_EQ(state(refused).first, elapsed + kRetry);
  ASSERT_TRUE(manager.NextDueQueue(due)) << "the rest of the queue goes at once";
  // Not held any more: new mail is due at once, and the next failure holds for one interval.
  EXPECT_LE(state(manager.AddToQueue(Message(3), name)).first, elapsed);
  manager.HoldQueue(key, kRetry);
  EXPECT_EQ(state(manager.AddToQueue(Message(3), name)).first, elapsed + kProbe);
}

// Probes of held queues run only up to the probe limit at once (a tenth of the outbound
// connections), the one that has waited longest first and after every other due queue; a full
// round needs no place, and a probe whose queue goes away frees its place.
TEST_F(QueueManagerTest, ProbesRunUpToTheirLimitTheLongestWaitingFirst) {
  for (const auto& [connections, limit] :
       std::vector<std::pair<int32_t, int32_t>>{{0, -1}, {1, 0}, {2, 1}, {35, 3}, {100, 10}}) {
    EXPECT_EQ(QueueManager::ProbeLimitFor(connections), limit) << connections;
  }
  constexpr uint32_t kRetry = 1800;
  QueueManager manager;
  manager.SetProbeLimit(1);
  std::map<std::string, int32_t> keys; // by queue name
  const auto collectKeys = [&] {
    DeliveryQueue queue;
    for (int32_t key = 0; manager.GetNextQueue(key, queue); key = queue.key) {
      keys[queue.name.CStr()] = queue.key;
    }
  };
  for (const char* name : {"c.example-3", "a.example-3", "b.example-3"}) {
    (void)manager.AddToQueue(Message(3, 5), SharedString(name));
  }
  collectKeys();
  // The three destinations fail a second apart, the last queue first.
  clock_.Advance(5);
  for (const char* name : {"b.example-31", "a.example-31", "c.example-31"}) {
    const int32_t key = keys[name];
    manager.SetQueueRunning(key, 1);
    manager.RecordQueueResult(key, 10061, SharedString(), StringArray(), kRetry);
    manager.HoldQueue(key, kRetry);
    manager.SetQueueRunning(key, 0);
    clock_.Advance(1);
  }
  int32_t due = 0;
  clock_.Advance(QueueManager::kProbeSeconds);
  ASSERT_TRUE(manager.NextDueQueue(due));
  EXPECT_EQ(due, keys["b.example-31"]) << "the probe that has waited longest";
  manager.SetQueueRunning(due, 1);
  EXPECT_FALSE(manager.NextDueQueue(due)) << "a second probe at once";

  // Mail for a destination that is not held goes while the probe runs.
  const int32_t upMessage = manager.AddToQueue(Message(3), SharedString("up.example-3"));
  collectKeys();
  ASSERT_TRUE(manager.NextDueQueue(due));
  EXPECT_EQ(due, keys["up.example-31"]);
  manager.SetQueueRunning(due, 1);
  manager.RemoveMessage(due, upMessage, true, false);
  manager.SetQueueRunning(due, 0);

  // A full round needs no probe's place.
  clock_.Advance(kRetry - QueueManager::kProbeSeconds - 3);
  EXPECT_FALSE(manager.NextDueQueue(due));
  clock_.Advance(1);
  ASSERT_TRUE(manager.NextDueQueue(due));
  EXPECT_EQ(due, keys["a.example-31"]) << "its full round, one retry delay after its failure";
  manager.SetQueueRunning(due, 1);
  DeliveryQueue copy;
  for (int32_t key = 0; manager.GetNextQueue(key, copy) && copy.key != due; key = copy.key) {
  }
  EXPECT_FALSE(copy.probing);
  EXPECT_FALSE(manager.NextDueQueue(due)) << "c's probe waits for the place";

  // The probing queue goes away (its last message expired): its place is free again.
  SpoolMessage last;
  ASSERT_TRUE(manager.GetMessageAfter(keys["b.example-31"], 0, last));
  manager.RemoveMessage(keys["b.example-31"], last.queueMessageId, true, false);
  ASSERT_TRUE(manager.NextDueQueue(due));
  EXPECT_EQ(due, keys["c.example-31"]);
}

// A partial delivery on a full disk ("MSG-OUT" a small file system of its own, filled): the
// remaining recipients are written into the control file's own blocks at once. A text longer than
// the file cannot be: the file stays as it was, marked for a later batch, and the log says so.
TEST_F(QueueManagerTest, OnAFullDiskFewerRecipientsAreWrittenAtOnceALongerTextLater) {
  FullSpoolFolder spool;
  std::string whyNot;
  if (!spool.Mount(dir_ / "MSG-OUT", whyNot)) {
    BRASK_CANNOT_RUN(kNeedsRoot) << whyNot;
  }
  CaptureSink sink;
  SetLogSink(&sink);

  struct SinkRemoval {
    ~SinkRemoval() { SetLogSink(nullptr); }
  } sinkRemoval;

  const SharedString control = SpoolPath("MSG-OUT", "MSG00001.ONX");
  {
    QueueManager manager;
    ASSERT_EQ(QueueInternalForTest(
                  manager, SpoolFileMessage("MSG00001", {"a@one.example", "b@two.example"})),
              kOk);
    int32_t key = 0;
    ASSERT_TRUE(manager.NextDueQueue(key));
    SpoolMessage queued;
    ASSERT_TRUE(manager.GetMessageAfter(key, 0, queued));
    ASSERT_TRUE(spool.Fill());
    RecipientArray rest;
    rest.Append(EnvelopeRecipient(SharedString("b@two.example")));
    EXPECT_TRUE(manager.ReplaceRecipients(key, queued.queueMessageId, rest));
    EXPECT_EQ(ControlRecipients(control), (std::vector<std::string>{"b@two.example"}));
    rest.Append(EnvelopeRecipient(SharedString("a-much-longer-address@three.example")));
    EXPECT_FALSE(manager.ReplaceRecipients(key, queued.queueMessageId, rest));
    EXPECT_EQ(ControlRecipients(control), (std::vector<std::string>{"b@two.example"}));
    const std::vector<std::string> lines = sink.Lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                              return line.find("could not be rewritten with the recipients left "
                                               "(2); it is written again once there is room") !=
                                     std::string::npos;
                            }),
              1)
        << ::testing::PrintToString(lines);
    spool.Free();
  }
  // Written when the manager went, with room again.
  EXPECT_EQ(ControlRecipients(control),
            (std::vector<std::string>{"b@two.example", "a-much-longer-address@three.example"}));
}

TEST_F(QueueManagerTest, AControlFileThatCannotBeWrittenIsWrittenWithALaterBatch) {
  SpoolMessage message = SpoolFileMessage("MSG00001", {"a@one.example", "b@two.example"});
  message.nextTry = now_ + 600;
  fs::create_directory(Path("MSG-OUT/MSG00001.ONX")); // the name is taken: no file can go there
  {
    QueueManager manager;
    ASSERT_EQ(QueueInternalForTest(manager, message), kOk);
    EXPECT_EQ(manager.CountMessages(), 1u); // queued all the same
    int32_t key = 0;
    EXPECT_FALSE(manager.NextDueQueue(key)); // tried again while idle, still in the way
    EXPECT_TRUE(fs::is_directory(Path("MSG-OUT/MSG00001.ONX")));
    fs::remove(Path("MSG-OUT/MSG00001.ONX"));
  } // still marked: written when the manager goes
  EXPECT_EQ(ControlRecipients(SpoolPath("MSG-OUT", "MSG00001.ONX")),
            (std::vector<std::string>{"a@one.example", "b@two.example"}));
}

TEST_F(QueueManagerTest, HostsOfRunningQueues) {
  QueueManager manager;
  for (const char* name : {"a", "b", "c"}) {
    (void)manager.AddToQueue(Message(3), SharedString(name));
  }
  std::vector<int32_t> keys;
  DeliveryQueue queue;
  for (int32_t key = 0; manager.GetNextQueue(key, queue); key = queue.key) {
    keys.push_back(queue.key);
  }
  manager.SetQueueHost(keys[0], SharedString("mx.example.org"));
  manager.SetQueueHost(keys[2], SharedString("MX.example.ORG"));
  EXPECT_TRUE(manager.HostConnectionLimitReached(SharedString("mx.example.org"), 2));
  EXPECT_FALSE(manager.HostConnectionLimitReached(SharedString("mx.example.org"), 3));
  HostAddressesArray hosts;
  hosts.Append(HostAddresses::FromName(SharedString("mx.example.org")));
  manager.SetQueueHosts(keys[1], hosts);
  ASSERT_TRUE(manager.GetNextQueue(keys[0], queue));
  ASSERT_EQ(queue.hosts.Count(), 1u);
  StringArray names;
  IntArray times;
  manager.ListQueueHosts(names, times);
  ASSERT_EQ(names.Count(), 2u);
  EXPECT_EQ(static_cast<StampSeconds>(*times.At(1)), now_);
  // The delivery thread's end forgets the host.
  manager.SetQueueRunning(keys[0], 0);
  EXPECT_FALSE(manager.HostConnectionLimitReached(SharedString("mx.example.org"), 2));
}

// A caller that has just written the control file durably (the pipeline's hand-off) queues
// without a second write: the file is the same file afterwards, not a replacement, and the queued
// copy names it. Without that word the file is written again.
TEST_F(QueueManagerTest, ACurrentControlFileIsNotWrittenAgain) {
  struct Case {
    const char* label;
    bool internet;
    bool current;
  };

  const Case cases[] = {
      {"internal server, current", false, true},
      {"internal server, not current", false, false},
      {"Internet, current", true, true},
      {"Internet, not current", true, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    QueueManager manager;
    SpoolMessage message = SpoolFileMessage("MSG0000" + std::to_string(++n), {"a@one.example"});
    ASSERT_TRUE(message.WriteControlFile(kSpoolDirectionOutgoing));

    struct stat before {};

    ASSERT_EQ(stat(message.controlPath.CStr(), &before), 0);
    const int status = c.internet ? QueueInternetForTest(manager, message, SameDomain(), c.current)
                                  : QueueInternalForTest(manager, message, c.current);
    ASSERT_EQ(status, kOk);

    struct stat after {};

    ASSERT_EQ(stat(message.controlPath.CStr(), &after), 0);
    EXPECT_EQ(before.st_ino == after.st_ino, c.current);
    EXPECT_EQ(ControlRecipients(message.controlPath), (std::vector<std::string>{"a@one.example"}));
    DeliveryQueue queue;
    ASSERT_TRUE(manager.GetNextQueue(0, queue));
    ASSERT_EQ(queue.MessageCount(), 1u);
    EXPECT_STREQ(queue.FirstMessage()->controlPath.CStr(), message.controlPath.CStr());
  }
}

} // namespace
} // namespace brask
