// Sessions that have ended but whose peer reads nothing, against the real braskgate on its ready
// default configuration (100 outside slots, a tenth of them per address, stress wait 20 s, least
// data rate 4,096 B/s), in a network namespace of the test's own. Attackers with the smallest
// receive buffer read the greeting, send EHLO, MAIL, 150 RCPT and then QUIT (or the commands that
// reach the junk-command bound) in one write, read nothing more and keep the connection open
// while they start the next one, as fast as they can, from one IPv4 address, from one IPv6 /64
// or from 50 IPv4 addresses. Every ended session leaves its slot at once, and its close must not
// keep it in the room of the sessions that are ending either: new peers from other addresses,
// one every half a second, are greeted all the same, and the gateway's threads and descriptors
// stay within what its slots allow.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gate_fixture.h"
#include "tests/net/private_network.h"
#include "tests/net/raw_client.h"

namespace brask {
namespace {

// The ready configuration's outside slots (InboundSMTPMaxConnections); the sessions that are
// ending may take as many again.
constexpr int kReadyOutsideSlots = 100;
constexpr int kAttackThreads = 8;
constexpr int kRecipients = 150;
// New peers: one every kProbeEveryMs once the attack has run kWarmUpMs (and ended enough
// sessions); at least kWantGreeted of kProbes greeted.
constexpr int kProbes = 20;
constexpr int kWantGreeted = 18;
constexpr int kProbeEveryMs = 500;
constexpr int kWarmUpMs = 2000;
// An attacker closes a connection (which resets it, with replies unread) once it is this old, or
// once it holds this many, so that the test's own descriptors stay bounded; long enough for any
// wait of the gateway's close that is bounded by seconds to show.
constexpr auto kHoldFor = std::chrono::seconds(6);
constexpr size_t kHoldAtMost = 1200;

enum class Ending { kQuit, kJunkBound };

struct FloodCase {
  const char* label;
  bool ipv6;
  int addresses; // the attack's source addresses (IPv6: all of one /64)
  Ending ending;
};

void PrintTo(const FloodCase& c, std::ostream* out) {
  *out << c.label;
}

// The attacker's index-th source address: 127.1.1.x, or an interface identifier of the one /64
// 2001:db8:0:1::/64.
std::string AttackSource(bool ipv6, int index) {
  return ipv6 ? "2001:db8:0:1::" + std::to_string(index + 1)
              : "127.1.1." + std::to_string(index + 1);
}

// The index-th new peer's address, each of its own (IPv6: a /64 of its own).
std::string ProbeSource(bool ipv6, int index) {
  return ipv6 ? "2001:db8:0:" + std::to_string(100 + index) + "::1"
              : "127.1.2." + std::to_string(index + 1);
}

// What one write of the attacker carries: the whole dialogue after the greeting.
std::string AttackBatch(Ending ending) {
  std::string batch = "EHLO flood.test\r\nMAIL FROM:<flood@ext.test>\r\n";
  for (int i = 0; i < kRecipients; ++i) {
    batch += "RCPT TO:<user" + std::to_string(i) + "@internal.test>\r\n";
  }
  if (ending == Ending::kQuit) {
    return batch + "QUIT\r\n";
  }
  // EHLO counts against the junk bound of 20 (InboundSMTPMaxJunkCommands); so does each RSET.
  // The 20th RSET finds the bound reached: the session ends with its 421, and no line of the
  // batch is left unread (which would make the gateway's close reset the connection).
  for (int i = 0; i < 20; ++i) {
    batch += "RSET\r\n";
  }
  return batch;
}

// The entries of a folder of /proc (a process's threads or descriptors).
int EntriesOf(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    return 0;
  }
  int count = 0;
  while (const dirent* entry = readdir(dir)) {
    count += entry->d_name[0] != '.' ? 1 : 0;
  }
  closedir(dir);
  return count;
}

class EndingSessionsTest : public GateTest, public ::testing::WithParamInterface<FloodCase> {
protected:
  void RunFlood(const FloodCase& c) {
    ASSERT_NO_FATAL_FAILURE(StartGateOnBothFamilies());
    const std::string proc = "/proc/" + std::to_string(gate_);
    const int baseThreads = EntriesOf(proc + "/task");
    const int baseDescriptors = EntriesOf(proc + "/fd");
    const size_t overworkBefore = LogCount("Connection overwork dropped with ");

    std::atomic<bool> running{true};
    std::atomic<int> mostThreads{baseThreads};
    std::atomic<int> mostDescriptors{baseDescriptors};
    std::thread sampler([&] {
      while (running.load()) {
        mostThreads.store(std::max(mostThreads.load(), EntriesOf(proc + "/task")));
        mostDescriptors.store(std::max(mostDescriptors.load(), EntriesOf(proc + "/fd")));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });

    // The attackers.
    const std::string batch = AttackBatch(c.ending);
    std::atomic<int> sessions{0};
    std::atomic<int> refused{0};
    std::atomic<int> next{0};
    std::vector<std::thread> attackers;
    for (int thread = 0; thread < kAttackThreads; ++thread) {
      attackers.emplace_back([&] {
        std::deque<std::pair<std::unique_ptr<RawClient>, SteadyClock::time_point>> held;
        while (running.load()) {
          while (!held.empty() && (held.size() >= kHoldAtMost ||
                                   SteadyClock::now() - held.front().second > kHoldFor)) {
            held.pop_front(); // closed with replies unread: reset
          }
          const std::string source = AttackSource(c.ipv6, next++ % c.addresses);
          auto link = std::make_unique<RawClient>(source.c_str(), gatePort_, 1);
          if (link->FirstWords(5000).rfind("220 ", 0) != 0) {
            ++refused; // the refusal was read: nothing is left unread at the close
            continue;
          }
          if (link->TrySend(batch)) {
            ++sessions;
            held.emplace_back(std::move(link), SteadyClock::now()); // never read again
          }
        }
      });
    }

    // New peers from addresses of their own, one every kProbeEveryMs, once the attack has run
    // kWarmUpMs and ended as many sessions as the open slots and the room of the ending sessions
    // hold (a slow gateway, under the sanitizers on a loaded machine, takes longer for that).
    std::this_thread::sleep_for(std::chrono::milliseconds(kWarmUpMs));
    static_cast<void>(Eventually([&] { return sessions.load() >= 2 * kReadyOutsideSlots; }, kWait));
    std::atomic<int> greeted{0};
    std::mutex heardMutex;
    std::vector<std::string> heard;
    std::vector<std::thread> probes;
    for (int probe = 0; probe < kProbes; ++probe) {
      probes.emplace_back([&, probe] {
        RawClient link(ProbeSource(c.ipv6, probe).c_str(), gatePort_);
        const std::string words = link.FirstWords(15000);
        if (words.rfind("220 ", 0) == 0) {
          ++greeted;
          static_cast<void>(link.TrySend("QUIT\r\n"));
          return;
        }
        const std::lock_guard<std::mutex> guard(heardMutex);
        heard.push_back(ProbeSource(c.ipv6, probe) + ": " + words.substr(0, words.find('\r')));
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(kProbeEveryMs));
    }
    for (std::thread& probe : probes) {
      probe.join();
    }
    running = false;
    for (std::thread& attacker : attackers) {
      attacker.join();
    }
    sampler.join();

    std::string refusals;
    for (const std::string& line : heard) {
      refusals += "\n  " + line;
    }
    const size_t overwork = LogCount("Connection overwork dropped with ") - overworkBefore;
    const size_t endingRoomFull =
        LogCount("Connection dropped, every slot and the room of the ending sessions taken");
    std::cout << "[ figures  ] " << c.label << ": " << greeted.load() << " of " << kProbes
              << " new peers greeted; attack sessions " << sessions.load() << ", refused "
              << refused.load() << "; log: " << overwork << " overwork, " << endingRoomFull
              << " ending room full; threads " << baseThreads << " -> at most "
              << mostThreads.load() << ", descriptors " << baseDescriptors << " -> at most "
              << mostDescriptors.load() << "\n";
    EXPECT_GE(greeted.load(), kWantGreeted) << "the new peers that were not greeted:" << refusals;
    EXPECT_GE(sessions.load(), 2 * kReadyOutsideSlots)
        << "the attack could not have filled the slots and the room of the ending sessions";
    // Open sessions and the room of those that are ending: twice the outside slots at most, beside
    // the threads and descriptors the gateway had before.
    EXPECT_LE(mostThreads.load(), baseThreads + 2 * kReadyOutsideSlots);
    EXPECT_LE(mostDescriptors.load(), baseDescriptors + 2 * kReadyOutsideSlots);
  }
};

TEST_P(EndingSessionsTest, NewPeersAreGreetedBesideSessionsThatEndUnread) {
  const FloodCase& c = GetParam();
  const bool made = RunInPrivateNetwork([&] {
    for (int index = 0; c.ipv6 && index < c.addresses; ++index) {
      ASSERT_TRUE(AddLoopbackIpv6(AttackSource(true, index).c_str())) << index;
    }
    for (int index = 0; c.ipv6 && index < kProbes; ++index) {
      ASSERT_TRUE(AddLoopbackIpv6(ProbeSource(true, index).c_str())) << index;
    }
    RunFlood(c);
    // The gateway was started from this thread and dies with it: stopped here.
    StopGate();
  });
  ASSERT_TRUE(made) << "no network namespace (CAP_SYS_ADMIN needed)";
}

INSTANTIATE_TEST_SUITE_P(
    Floods, EndingSessionsTest,
    ::testing::Values(FloodCase{"OneAddressQuits", false, 1, Ending::kQuit},
                      FloodCase{"OneIpv6NetworkQuits", true, 8, Ending::kQuit},
                      FloodCase{"FiftyAddressesReachTheJunkBound", false, 50, Ending::kJunkBound}),
    [](const ::testing::TestParamInfo<FloodCase>& named) { return named.param.label; });

} // namespace
} // namespace brask
