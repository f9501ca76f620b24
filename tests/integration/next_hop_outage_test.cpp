// Short outages of the next hop with the real server on its registered retry delays (30 minutes
// for the smart host, 5 minutes for the internal server). New mail comes in at a steady rate in
// both directions while the smart host and the internal server go away together (listener closed,
// open connections cut) and come back, in cycles; then both stay up. Every message answered 250
// arrives exactly once, and none later than 90 seconds after its 250: a queue whose next hop went
// away is tried again after a short probe interval, not after its retry delay. A message in the
// final-reply window of a cut connection may arrive twice (as from any SMTP client), so each cut
// may cost one double in each direction.
//
// Scaled for the test command: BRASK_HOP_CYCLES (1) cycles of BRASK_HOP_UP (10) seconds up
// and BRASK_HOP_DOWN (20) seconds down, BRASK_HOP_RATE (4) new messages a second in each
// direction. bench/next_hop_outage.sh runs it with the full figures (5 minutes of 30 seconds up
// and 30 seconds down at 20 a second) and BRASK_HOP_PROGRAM (another braskgate, such as an
// older build) and collects the figures it prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/foundation/timed_waits.h"
#include "tests/integration/gate_fixture.h"
#include "tests/integration/smtp_line_client.h"

namespace brask {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds kHopLatencyBound{90};

long HopSetting(const char* name, long fallback) {
  const char* value = std::getenv(name); // NOLINT(concurrency-mt-unsafe): read before threads
  return value == nullptr || *value == '\0' ? fallback : std::strtol(value, nullptr, 10);
}

double HopSeconds(SteadyClock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

// One direction of the traffic: where its messages come from and go, and what became of each.
struct HopDirection {
  HopDirection(const char* labelText, const char* sourceAddress, const char* sender,
               const char* recipient, char prefix)
      : label(labelText), source(sourceAddress), from(sender), to(recipient), idPrefix(prefix) {}

  const char* label;
  const char* source; // the sending client's local address
  const char* from;
  const char* to;
  char idPrefix;
  std::mutex mutex;
  std::map<std::string, SteadyClock::time_point> accepted; // by id: when the 250 came
  std::map<std::string, SteadyClock::time_point> arrived;  // by id: when the sink had it first
  std::map<std::string, int> copies;                       // by id: files at the sink
  std::set<fs::path> read;                                 // the sink's files looked at
  int refused = 0;                                         // messages not answered 250
};

class NextHopOutageTest : public GateTest {
protected:
  static std::string MessageText(const std::string& id, const char* from, const char* to) {
    return std::string("From: ") + from + "\r\nTo: " + to + "\r\nSubject: flow " + id +
           "\r\nMessage-ID: <" + id + "@flow.test>\r\n\r\nBody of " + id + ".\r\n";
  }

  // Sends one message; true when it was answered 250.
  bool SendOne(const HopDirection& direction, const std::string& id) const {
    SmtpLineClient client;
    if (!client.Connect(gatePort_, direction.source) || client.Reply() != 220 ||
        client.Command("EHLO client.test") != 250 ||
        client.Command(std::string("MAIL FROM:<") + direction.from + ">") != 250 ||
        client.Command(std::string("RCPT TO:<") + direction.to + ">") != 250 ||
        client.Command("DATA") != 354) {
      return false;
    }
    const bool taken = client.Command(MessageText(id, direction.from, direction.to) + ".") == 250;
    static_cast<void>(client.Command("QUIT"));
    return taken;
  }

  // Reads the sink's new files into direction's arrivals. A file is counted once it holds the
  // whole message: one still being written is read again at the next look, and one that a cut
  // connection left partial never counts.
  static void Collect(HopDirection& direction, const SmtpSink& sink) {
    const auto now = SteadyClock::now();
    const std::string mark = "Message-ID: <";
    for (const fs::path& file : sink.Files()) {
      if (direction.read.count(file) != 0) {
        continue;
      }
      const std::string text = ReadAll(file);
      const size_t at = text.find(mark);
      const size_t end = at == std::string::npos ? at : text.find("@flow.test>", at);
      if (end == std::string::npos) {
        continue;
      }
      const std::string id = text.substr(at + mark.size(), end - at - mark.size());
      if (text.find("Body of " + id + ".", end) == std::string::npos) {
        continue;
      }
      direction.read.insert(file);
      const std::lock_guard<std::mutex> guard(direction.mutex);
      ++direction.copies[id];
      direction.arrived.emplace(id, now);
    }
  }

  // Sends direction's messages at rate a second from start until stop.
  void Send(HopDirection& direction, SteadyClock::time_point start, SteadyClock::time_point stop,
            long rate) {
    for (long number = 0;; ++number) {
      const auto due = start + std::chrono::microseconds(number * 1000000 / rate);
      if (due >= stop) {
        return;
      }
      std::this_thread::sleep_until(due);
      std::string digits = std::to_string(number);
      const std::string id =
          std::string(1, direction.idPrefix) + std::string(6 - digits.size(), '0') + digits;
      if (SendOne(direction, id)) {
        const std::lock_guard<std::mutex> guard(direction.mutex);
        direction.accepted.emplace(id, SteadyClock::now());
      } else {
        const std::lock_guard<std::mutex> guard(direction.mutex);
        ++direction.refused;
      }
    }
  }

  // True once every accepted message of the direction arrived.
  static bool AllArrived(HopDirection& direction) {
    const std::lock_guard<std::mutex> guard(direction.mutex);
    return std::all_of(direction.accepted.begin(), direction.accepted.end(),
                       [&](const auto& entry) { return direction.arrived.count(entry.first); });
  }

  // Checks one direction and prints its figures.
  static void Check(HopDirection& direction, int cuts) {
    const std::lock_guard<std::mutex> guard(direction.mutex);
    std::vector<double> latencies;
    int missing = 0;
    int doubled = 0;
    double worst = 0;
    std::string worstId;
    for (const auto& [id, when] : direction.accepted) {
      const auto found = direction.arrived.find(id);
      if (found == direction.arrived.end()) {
        ++missing;
        continue;
      }
      const double latency = HopSeconds(found->second - when);
      latencies.push_back(latency);
      if (latency > worst) {
        worst = latency;
        worstId = id;
      }
    }
    for (const auto& [id, count] : direction.copies) {
      doubled += count > 1 ? count - 1 : 0;
      EXPECT_NE(direction.accepted.count(id), 0U) << id << " arrived but was never answered 250";
    }
    std::sort(latencies.begin(), latencies.end());
    const double median = latencies.empty() ? 0 : latencies[latencies.size() / 2];
    std::cout << "figures " << direction.label << ": accepted " << direction.accepted.size()
              << " refused " << direction.refused << " delivered " << latencies.size()
              << " missing " << missing << " doubled " << doubled << " median_s " << median
              << " max_s " << worst << " (" << worstId << ")\n";
    EXPECT_EQ(direction.refused, 0) << direction.label;
    EXPECT_EQ(missing, 0) << direction.label;
    EXPECT_LE(doubled, cuts) << direction.label << ": more doubles than cut connections";
    EXPECT_LE(worst, HopSeconds(kHopLatencyBound)) << direction.label << ": " << worstId;
  }
};

TEST_F(NextHopOutageTest, MailFlowsWithinAMinuteOrSoOfTheNextHopComingBack) {
  const long cycles = HopSetting("BRASK_HOP_CYCLES", 1);
  const long up = HopSetting("BRASK_HOP_UP", 10);
  const long down = HopSetting("BRASK_HOP_DOWN", 20);
  const long rate = HopSetting("BRASK_HOP_RATE", 4);
  const char* other = std::getenv("BRASK_HOP_PROGRAM"); // NOLINT(concurrency-mt-unsafe)
  if (other != nullptr && *other != '\0') {
    program_ = other;
  }
  ASSERT_GT(rate, 0);
  // The registered retry delays: nothing set but the ports.
  WriteConfig();
  ASSERT_TRUE(StartSinks());
  ASSERT_NO_FATAL_FAILURE(StartGate());

  HopDirection outbound("outbound (smart host)", "127.0.0.1", "bob@internal.test",
                        "alice@example.net", 'o');
  HopDirection inbound("inbound (internal server)", "127.0.1.2", "alice@example.net",
                       "bob@internal.test", 'i');
  std::atomic<bool> watching{true};
  std::thread watcher([&] {
    while (watching) {
      Collect(outbound, smart_);
      Collect(inbound, inside_);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  const auto start = SteadyClock::now();
  const auto stop = start + std::chrono::seconds(cycles * (up + down));
  std::thread outSender([&] { Send(outbound, start, stop, rate); });
  std::thread inSender([&] { Send(inbound, start, stop, rate); });
  bool restarted = true;
  for (long cycle = 0; cycle < cycles; ++cycle) {
    std::this_thread::sleep_until(start + std::chrono::seconds(cycle * (up + down) + up));
    smart_.Stop();
    inside_.Stop();
    std::this_thread::sleep_until(start + std::chrono::seconds((cycle + 1) * (up + down)));
    restarted = restarted && inside_.Start(tools_, insidePort_, dir_ / "inside") &&
                smart_.Start(tools_, smartPort_, dir_ / "smart");
  }
  outSender.join();
  inSender.join();
  EXPECT_TRUE(restarted);
  // Up for good: everything arrives within the bound after the last 250 (and a little more for a
  // file the sink is still writing).
  const bool arrived = Eventually([&] { return AllArrived(outbound) && AllArrived(inbound); },
                                  kHopLatencyBound + std::chrono::seconds(10));
  std::this_thread::sleep_for(std::chrono::seconds(1)); // a late double shows as well
  watching = false;
  watcher.join();
  Collect(outbound, smart_);
  Collect(inbound, inside_);
  std::cout << "figures run: " << cycles << " cycles of " << up << " s up and " << down
            << " s down, " << rate << " messages a second each way, "
            << HopSeconds(SteadyClock::now() - start) << " s\n";
  Check(outbound, static_cast<int>(cycles));
  Check(inbound, static_cast<int>(cycles));
  EXPECT_TRUE(arrived) << "connection attempts to the smart host: " << LogCount("Connecting with")
                       << "\n";
  if (HasFailure()) {
    const std::string log = ReadFile("KQ.LOG");
    std::cout << log.substr(log.size() > 20000 ? log.size() - 20000 : 0) << "\n";
  }
}

} // namespace
} // namespace brask
