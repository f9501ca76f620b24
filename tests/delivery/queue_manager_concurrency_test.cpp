// The delivery queues from several threads at once: adders, result recorders and removers
// against a connection manager polling NextDueQueue and marking the queue it gets as running; and
// a delivery thread settling messages of its queue while the control file writer writes the
// waiting messages' retry states of the same queue.
#include "delivery/queue_manager.h"
#include "foundation/status_codes.h"
#include "mailformat/spool_folders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/delivery/queue_plans.h"
#include "tests/mailformat/spool_home.h"

namespace brask {
namespace {

constexpr int kAdders = 3;
constexpr int kMessagesPerAdder = 400;

// Visits every message of every queue (copies), as a delivery thread or the display would.
template <typename Visit>
void WalkAll(QueueManager& manager, Visit visit) {
  DeliveryQueue queue;
  for (int32_t key = 0; manager.GetNextQueue(key, queue); key = queue.key) {
    SpoolMessage message;
    for (int32_t id = 0; manager.GetMessageAfter(queue.key, id, message);
         id = message.queueMessageId) {
      visit(queue.key, message);
    }
  }
}

TEST(QueueManagerConcurrency, AddersRecordersAndRemoversAgainstAPoller) {
  QueueManager manager;
  manager.SetSubQueueMax(2);
  std::atomic<int> addersDone{0};
  std::atomic<bool> stop{false};
  std::atomic<int> runningTwice{0};
  std::vector<std::thread> threads;
  for (int a = 0; a < kAdders; ++a) {
    threads.emplace_back([&, a] {
      for (int i = 0; i < kMessagesPerAdder; ++i) {
        SpoolMessage message;
        message.priority = 1 + (i + a) % 5;
        message.expiry = 0xFFFFFFFFu;
        message.recipients.Append(EnvelopeRecipient(SharedString("r@example.org")));
        const std::string name =
            "target" + std::to_string(i % 4) + "-" + std::to_string(message.priority) + "-";
        (void)manager.AddToQueue(message, SharedString(name.c_str()));
      }
      ++addersDone;
    });
  }
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&] {
      while (!stop) {
        WalkAll(manager, [&](int32_t key, const SpoolMessage& message) {
          manager.RecordMessageResult(key, message.queueMessageId, kStatusTemporaryProblem,
                                      SharedString("4.0.0"), StringArray(), 0, 0);
          manager.RotateQueue(key);
        });
      }
    });
  }
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&] {
      while (!stop) {
        WalkAll(manager, [&](int32_t key, const SpoolMessage& message) {
          manager.RemoveMessage(key, message.queueMessageId, true);
        });
        if (addersDone == kAdders && manager.CountMessages() == 0) {
          stop = true;
        }
      }
    });
  }
  threads.emplace_back([&] {
    std::set<int32_t> running;
    while (!stop) {
      int32_t key = 0;
      if (manager.NextDueQueue(key)) {
        if (!running.insert(key).second) {
          ++runningTwice;
        }
        manager.SetQueueRunning(key, 1);
      }
      // The delivery of a queue ends after a while.
      if (running.size() > 3) {
        manager.SetQueueRunning(*running.begin(), 0);
        running.erase(running.begin());
      }
    }
    for (int32_t key : running) {
      manager.SetQueueRunning(key, 0);
    }
  });
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(runningTwice.load(), 0);
  EXPECT_EQ(manager.CountMessages(), 0u);
  DeliveryQueue queue;
  EXPECT_FALSE(manager.GetNextQueue(0, queue)); // every queue was dropped when emptied
}

class QueueFilesConcurrency : public SpoolHomeTest {};

// A delivery thread works on its queue message by message: it records refusals (whose retry
// states come due for the control file writer a second later), then at once, in its next round,
// while the writer writes, takes each message in turn and after a while (the transfer) narrows its
// recipient list (written at once) or removes it with its files. The writer never writes the
// message the thread works on, nor one the thread is about to take: no narrowed list is ever
// overwritten by an older copy, and no control file comes back after its message was removed.
TEST_F(QueueFilesConcurrency, TheWriterAndADeliveryThreadNeverMeetOnAMessage) {
  constexpr int kMessages = 100;
  constexpr int kRounds = 10;
  QueueManager manager;
  for (int number = 0; number < kMessages; ++number) {
    const std::string name = "MSG" + std::to_string(10000 + number);
    Put("MSG-OUT/" + name + ".TXT", "Subject: " + name + "\r\n\r\nbody\r\n");
    SpoolMessage message;
    message.messagePath = SpoolPath("MSG-OUT", name + ".TXT");
    message.sender = EnvelopeRecipient(SharedString("s@example.org"));
    message.expiry = 0xFFFFFFF0u;
    for (int r = 0; r <= kRounds; ++r) {
      message.recipients.Append(
          EnvelopeRecipient(SharedString(("r" + std::to_string(r) + "@one.example").c_str())));
    }
    ASSERT_EQ(QueueInternalForTest(manager, message), kOk);
  }
  std::atomic<bool> running{true};
  std::thread writer([&] { manager.RunControlFileWriter([&] { return running.load(); }); });
  std::map<int32_t, std::vector<std::string>> narrowed; // id -> the list last written
  std::set<std::string> removed;                        // control paths of removed messages
  int32_t key = 0;
  // Every control file lists the recipients last written for it; no removed one came back.
  const auto check = [&] {
    for (const std::string& control : removed) {
      ASSERT_FALSE(std::filesystem::exists(control)) << control;
    }
    for (const auto& [id, addresses] : narrowed) {
      SpoolMessage queued;
      bool found = false;
      for (int32_t after = 0; !found && manager.GetMessageAfter(key, after, queued);
           after = queued.queueMessageId) {
        found = queued.queueMessageId == id;
      }
      if (!found) {
        continue;
      }
      SpoolMessage read;
      read.controlPath = queued.controlPath;
      ASSERT_TRUE(read.ReadControlFile(kSpoolDirectionOutgoing)) << queued.controlPath.CStr();
      std::vector<std::string> onDisk;
      for (uint32_t r = 1; r <= read.recipients.Count(); ++r) {
        onDisk.emplace_back(read.recipients.At(r)->address.CStr());
      }
      ASSERT_EQ(onDisk, addresses) << queued.controlPath.CStr();
    }
  };
  int count = 0;
  for (int round = 0; round < kRounds; ++round) {
    while (!manager.NextDueQueue(key)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    manager.SetQueueRunning(key, 1);
    SpoolMessage message;
    int32_t after = 0;
    int32_t passed = 0;
    while (
        manager.TakeMessageAfter(key, after, QueueManager::MessagePick::kAny, message, &passed)) {
      after = message.queueMessageId;
      const int32_t id = message.queueMessageId;
      if (round % 2 == 0) {
        // Refused: its retry state comes due a second later, its next try with it; a reply of
        // another length each time, so that the whole control file is replaced.
        StringArray replies;
        replies.Append(SharedString(("451 4.0.0 busy" + std::string(round + 1, '.')).c_str()));
        manager.RecordMessageResult(key, id, kStatusTemporaryProblem, SharedString("4.0.0"),
                                    replies, 1, 0);
        continue;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(15)); // the transfer
      if (++count % 7 == 0) {
        removed.insert(message.controlPath.CStr());
        manager.RemoveMessage(key, id, false);
        after = passed;
        continue;
      }
      RecipientArray rest;
      std::vector<std::string> addresses;
      for (uint32_t r = 2; r <= message.recipients.Count(); ++r) {
        rest.Append(*message.recipients.At(r));
        addresses.emplace_back(message.recipients.At(r)->address.CStr());
      }
      if (!rest.IsEmpty() && manager.ReplaceRecipients(key, id, rest)) {
        narrowed[id] = addresses;
      }
    }
    manager.SetQueueRunning(key, 0);
    if (round % 2 != 0) {
      // After a round of transfers the writer catches up; after a round of refusals the next
      // round begins at once, so that their states come due while it takes its messages.
      std::this_thread::sleep_for(std::chrono::milliseconds(1200));
      ASSERT_NO_FATAL_FAILURE(check());
    }
  }
  running = false;
  writer.join();
  ASSERT_NO_FATAL_FAILURE(check());
}

} // namespace
} // namespace brask
