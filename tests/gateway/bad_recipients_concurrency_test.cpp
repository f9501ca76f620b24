// The bad-recipient journal under concurrent appends and a removal's rewrite, and offences of
// one address counted from several threads: nothing is lost.
#include "senderchecks/bad_recipients.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gateway_fixture.h"

namespace brask {
namespace {

// Puts the bad-recipient journal and the auto-block table under load from several threads, then
// checks exact totals once the threads are joined. In the journal test, writers append new
// addresses while one thread removes older ones, and BARE-A.dat must end up with just the writers'
// lines. In the other, threads count hits for one client address while also asking whether it is
// blocked.
class BadRecipientConcurrency : public GatewayTest {};

// The lines of the journal without their CR LF.
std::vector<std::string> JournalLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // getline cuts at LF and leaves the CR. Blank lines are kept, so a stray one would upset the
    // line count.
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    lines.push_back(line);
  }
  return lines;
}

TEST_F(BadRecipientConcurrency, AppendsSurviveRemovals) {
  constexpr int kWriters = 8;
  constexpr int kPerWriter = 60;
  constexpr int kOld = 40;
  GatewayServer& gateway = Apply({"OutboundBadReciFromAddress=*@corp.test"});
  // These entries are written before any thread starts, so the remover has something to find from
  // its first step.
  for (int k = 0; k < kOld; ++k) {
    const std::string address = "old-" + std::to_string(k) + "@remote.test";
    RecipientArray recipients;
    recipients.Append(EnvelopeRecipient(SharedString(address.c_str())));
    ASSERT_TRUE(RecordBadRecipients(gateway, "boss@corp.test", recipients, true, false));
  }
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    // The writer number is captured by value because the loop goes on changing w while the thread
    // runs.
    threads.emplace_back([&gateway, &go, w] {
      while (!go.load()) {
        std::this_thread::yield();
      }
      for (int i = 0; i < kPerWriter; ++i) {
        const std::string address =
            "t" + std::to_string(w) + "-" + std::to_string(i) + "@remote.test";
        RecipientArray recipients;
        recipients.Append(EnvelopeRecipient(SharedString(address.c_str())));
        EXPECT_TRUE(RecordBadRecipients(gateway, "boss@corp.test", recipients, true, false));
      }
    });
  }
  threads.emplace_back([&gateway, &go] {
    while (!go.load()) {
      std::this_thread::yield();
    }
    for (int k = 0; k < kOld; ++k) {
      StringArray removed;
      const std::string address = "old-" + std::to_string(k) + "@remote.test";
      EXPECT_TRUE(RemoveBadRecipient(gateway, address.c_str(), 9, removed));
      // Exactly one entry must go per call, even while the journal is growing.
      EXPECT_EQ(removed.Count(), 1u);
    }
  });
  // Released only after all nine threads exist, so that appends and removals overlap.
  go = true;
  for (std::thread& thread : threads) {
    thread.join();
  }

  const std::vector<std::string> lines = JournalLines(ReadFile("BARE-A.dat"));
  // 8 writers times 60 addresses is 480 lines. A lost append would give fewer, and an old entry
  // left behind or brought back would give more.
  EXPECT_EQ(lines.size(), static_cast<size_t>(kWriters * kPerWriter));
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kPerWriter; ++i) {
      const std::string needle =
          ":t" + std::to_string(w) + "-" + std::to_string(i) + "@remote.test:5xx:";
      // The total alone could hide one lost line behind one doubled line, so each address is
      // counted. The "@" right after the number keeps t1-1 from matching t1-10.
      EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                              [&](const std::string& line) {
                                return line.find(needle) != std::string::npos;
                              }),
                1)
          << needle;
    }
  }
}

TEST_F(BadRecipientConcurrency, OffencesFromManyThreads) {
  // The threshold equals the hits made below, 4 threads times 100.
  GatewayServer& gateway = Apply({"InboundBlockABIP=1", "InboundBlockABIPThreshold=400"});
  const IpAddress client = Address("192.0.2.77");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&gateway, client] {
      for (int i = 0; i < 100; ++i) {
        gateway.CountAutoBlockIpHit(client);
        // The answer depends on timing and is dropped; the call is there to read the table while
        // other threads count.
        static_cast<void>(gateway.IsAutoBlockedIp(client));
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_TRUE(gateway.IsAutoBlockedIp(client));
  uint32_t counter = 0;
  EXPECT_TRUE(gateway.autoBlockIpTable.LookupText("192.0.2.77", counter, 0));
  // Exactly 400 shows that no hit was lost and that the lookups did not add to the count.
  EXPECT_EQ(counter, 400u);
}

} // namespace
} // namespace brask
