// The delivery queues from several threads at once: adders, result recorders and removers
// against a connection manager polling NextDueQueue and marking the queue it gets as running.
#include "delivery/queue_manager.h"
#include "foundation/status_codes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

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

} // namespace
} // namespace brask
