// bench-libs: delivery
// A delivery round over one queue (GetMessageAfter, RecordMessageResult, RemoveMessage for every
// message, as a delivery thread walks its queue) over 10,000 queued messages against the same
// round over 1,000 in the same run: with messages found through the index the cost per message
// stays the same, so the counter per_message_10k_vs_1k stays near 1 (a linear search would make
// it near 10).
#include "delivery/queue_manager.h"
#include "foundation/status_codes.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/mail_corpus.h"

namespace {

using brask::DeliveryQueue;
using brask::EnvelopeRecipient;
using brask::QueueManager;
using brask::SharedString;
using brask::SpoolMessage;
using brask::StringArray;
using Clock = std::chrono::steady_clock;

// kCorpusSize messages with different senders, recipients and reply texts, queued in turn.
const std::vector<SpoolMessage>& Messages() {
  static const std::vector<SpoolMessage> messages = [] {
    std::vector<SpoolMessage> all(brask::bench::kCorpusSize);
    const std::vector<std::string> words = brask::bench::Vocabulary(3 * all.size(), 41);
    for (size_t i = 0; i < all.size(); ++i) {
      all[i].sender = EnvelopeRecipient(SharedString((words[i] + "@example.org").c_str()));
      all[i].recipients.Append(
          EnvelopeRecipient(SharedString((words[i + all.size()] + "@example.net").c_str())));
      all[i].expiry = 0xFFFFFFFFu;
      all[i].lastReplies.Append(SharedString(("451 4.7.1 " + words[i + 2 * all.size()]).c_str()));
    }
    return all;
  }();
  return messages;
}

// Queues count messages in one queue, then times one delivery round that records a result for
// every message and removes it. Returns the round's seconds.
double DeliveryRound(int count) {
  QueueManager manager;
  const std::vector<SpoolMessage>& messages = Messages();
  for (int i = 0; i < count; ++i) {
    (void)manager.AddToQueue(messages[static_cast<size_t>(i) % messages.size()],
                             SharedString("example.net-3"));
  }
  DeliveryQueue queue;
  if (!manager.GetNextQueue(0, queue)) {
    std::abort();
  }
  const int32_t key = queue.key;
  const StringArray replies = StringArray::FromString(SharedString("451 4.4.1 try later"));
  const SharedString status("4.4.1");
  SpoolMessage message;
  int delivered = 0;
  const auto start = Clock::now();
  for (int32_t id = 0; manager.GetMessageAfter(key, id, message); id = message.queueMessageId) {
    manager.RecordMessageResult(key, message.queueMessageId, brask::kStatusTemporaryProblem, status,
                                replies, 300, 0);
    manager.RemoveMessage(key, message.queueMessageId, false);
    ++delivered;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (delivered != count) {
    std::abort();
  }
  return seconds;
}

void BM_DeliveryRound(benchmark::State& state) {
  double small = 0;
  double large = 0;
  for (auto _ : state) {
    small += DeliveryRound(1000);
    const double seconds = DeliveryRound(10000);
    large += seconds;
    state.SetIterationTime(seconds);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 10000);
  state.counters["per_message_10k_vs_1k"] = (large / 10000) / (small / 1000);
}

BENCHMARK(BM_DeliveryRound)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace
