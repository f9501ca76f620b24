// Dead destinations beside one that answers, with the real server: outbound mail for a dozen
// domains whose host accepts the connection and never greets (it drops the connection after a
// while, as the gateway's own wait for a greeting would end it, only sooner), a dozen whose host
// refuses the connection, and one domain whose host takes mail at once (static routes to loopback
// addresses of their own). After the first wave of new mail, which may take every outbound
// connection, the dead domains' queues are held and probed; their probes must leave the outbound
// connections to the mail that can go: the working domain's mail leaves within a few seconds of
// its 250 all the while, every message of it arrives once, and the dead domains are still probed.
//
// Scaled for the test command: 10 outbound connections, the silent hosts drop a connection after
// 10 s (the registered wait for a greeting is 300 s). bench/dead_destinations.py measures the
// registered settings.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/foundation/timed_waits.h"
#include "tests/integration/gate_fixture.h"
#include "tests/integration/smtp_line_client.h"

namespace brask {
namespace {

namespace fs = std::filesystem;

constexpr int kSilentDomains = 12;
constexpr int kRefusingDomains = 12;
constexpr int kOutboundConnections = 10;
constexpr auto kSilentHold = std::chrono::seconds(10);
// The first wave: the silent hosts take the connections for two holds at most.
constexpr auto kFirstWave = std::chrono::seconds(30);
// The traffic runs this long: the refusing hosts are probed 45 s after their first failures, the
// silent ones (whose failed round took 10 s) 100 s after theirs.
constexpr auto kTraffic = std::chrono::seconds(150);
constexpr auto kWorkingBound = std::chrono::seconds(5);

// Hosts that accept every connection (on every loopback address, at one port) and never greet:
// each connection is dropped kSilentHold after it came, or when its peer closes it.
class SilentHosts {
public:
  ~SilentHosts() { Stop(); }

  bool Start(int port) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (listener_ < 0 ||
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 128) != 0) {
      return false;
    }
    running_ = true;
    thread_ = std::thread([this] { Serve(); });
    return true;
  }

  void Stop() {
    if (running_.exchange(false)) {
      thread_.join();
    }
    if (listener_ >= 0) {
      close(listener_);
      listener_ = -1;
    }
  }

  int Accepted() const { return accepted_.load(); }

private:
  void Serve() {
    std::vector<std::pair<int, SteadyClock::time_point>> open;
    while (running_) {
      std::vector<pollfd> watched{{listener_, POLLIN, 0}};
      for (const auto& entry : open) {
        watched.push_back({entry.first, POLLIN, 0});
      }
      poll(watched.data(), watched.size(), 100);
      for (int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC); fd >= 0;
           fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) {
        open.emplace_back(fd, SteadyClock::now());
        ++accepted_;
      }
      const auto now = SteadyClock::now();
      std::vector<std::pair<int, SteadyClock::time_point>> kept;
      for (size_t i = 0; i < open.size(); ++i) {
        char byte = 0;
        // Connections accepted in this pass were not watched yet.
        const bool readable =
            i + 1 < watched.size() && (watched[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
        const bool gone = readable && recv(open[i].first, &byte, 1, MSG_DONTWAIT) == 0;
        if (gone || now - open[i].second >= kSilentHold) {
          close(open[i].first);
        } else {
          kept.push_back(open[i]);
        }
      }
      open.swap(kept);
    }
    for (const auto& entry : open) {
      close(entry.first);
    }
  }

  int listener_ = -1;
  std::atomic<bool> running_{false};
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

class DeadDestinationsTest : public GateTest {
protected:
  // Sends one message from the internal side; true when it was answered 250.
  bool SendOutbound(const std::string& to, const std::string& id) const {
    SmtpLineClient client;
    if (!client.Connect(gatePort_, "127.0.0.1") || client.Reply() != 220 ||
        client.Command("EHLO inside.internal.test") != 250 ||
        client.Command("MAIL FROM:<bob@internal.test>") != 250 ||
        client.Command("RCPT TO:<" + to + ">") != 250 || client.Command("DATA") != 354) {
      return false;
    }
    const std::string text = "From: bob@internal.test\r\nTo: " + to + "\r\nSubject: " + id +
                             "\r\nMessage-ID: <" + id + "@dead.test>\r\n\r\nBody of " + id +
                             ".\r\n.";
    const bool taken = client.Command(text) == 250;
    static_cast<void>(client.Command("QUIT"));
    return taken;
  }

  // The working domain's messages at the sink that were not seen before, with now as arrival.
  void Collect() {
    const auto now = SteadyClock::now();
    const std::string mark = "Message-ID: <";
    for (const fs::path& file : smart_.Files()) {
      if (read_.count(file) != 0) {
        continue;
      }
      const std::string text = ReadAll(file);
      const size_t at = text.find(mark);
      const size_t end = at == std::string::npos ? at : text.find("@dead.test>", at);
      if (end == std::string::npos || text.find("Body of ", end) == std::string::npos) {
        continue; // still being written
      }
      read_.insert(file);
      const std::string id = text.substr(at + mark.size(), end - at - mark.size());
      const std::lock_guard<std::mutex> guard(mutex_);
      ++copies_[id];
      arrived_.emplace(id, now);
    }
  }

  std::set<fs::path> read_;
  std::mutex mutex_;
  std::map<std::string, SteadyClock::time_point> accepted_; // working domain: when its 250 came
  std::map<std::string, SteadyClock::time_point> arrived_;
  std::map<std::string, int> copies_;
};

TEST_F(DeadDestinationsTest, ProbesOfDeadDestinationsLeaveTheConnectionsToMailThatCanGo) {
  // BRASK_DEAD_PROGRAM: another braskgate in its place (an older build, to compare).
  const char* other = std::getenv("BRASK_DEAD_PROGRAM"); // NOLINT(concurrency-mt-unsafe)
  if (other != nullptr && *other != '\0') {
    program_ = other;
  }
  const int silentPort = FreeLoopbackTcpPort();
  int refusingPort = FreeLoopbackTcpPort();
  for (int tries = 0; tries < 100 && refusingPort == silentPort; ++tries) {
    refusingPort = FreeLoopbackTcpPort();
  }
  ASSERT_NE(silentPort, refusingPort);
  SilentHosts silent;
  ASSERT_TRUE(silent.Start(silentPort));
  std::vector<std::string> dead;
  std::string routes;
  for (int number = 1; number <= kSilentDomains; ++number) {
    dead.push_back("silent" + std::to_string(number) + ".test");
    routes += "SMTPStaticRoute=" + dead.back() + ":127.0.3." + std::to_string(number) + ":" +
              std::to_string(silentPort) + "\r\n";
  }
  for (int number = 1; number <= kRefusingDomains; ++number) {
    dead.push_back("refusing" + std::to_string(number) + ".test");
    routes += "SMTPStaticRoute=" + dead.back() + ":127.0.4." + std::to_string(number) + ":" +
              std::to_string(refusingPort) + "\r\n";
  }
  routes += "SMTPStaticRoute=up.test:127.0.0.1:" + std::to_string(smartPort_) + "\r\n";
  WriteConfig("OutboundSMTPMaxConnections=" + std::to_string(kOutboundConnections) + "\r\n" +
              routes);
  ASSERT_TRUE(smart_.Start(tools_, smartPort_, dir_ / "smart"));
  ASSERT_NO_FATAL_FAILURE(StartGate());

  std::atomic<bool> watching{true};
  std::thread watcher([&] {
    while (watching) {
      Collect();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  // The first wave: a message for every dead domain at once; then, a second apart in turn, one
  // for the next dead domain and one for the working domain.
  const auto start = SteadyClock::now();
  int refused = 0;
  for (const std::string& domain : dead) {
    refused += SendOutbound("nobody@" + domain, "first-" + domain) ? 0 : 1;
  }
  for (int tick = 0; SteadyClock::now() - start < kTraffic; ++tick) {
    std::this_thread::sleep_until(start + std::chrono::seconds(tick));
    const std::string id = "work" + std::to_string(tick);
    if (SendOutbound("alice@up.test", id)) {
      const std::lock_guard<std::mutex> guard(mutex_);
      accepted_.emplace(id, SteadyClock::now());
    } else {
      ++refused;
    }
    const std::string& domain = dead[static_cast<size_t>(tick) % dead.size()];
    refused += SendOutbound("nobody@" + domain, "dead" + std::to_string(tick)) ? 0 : 1;
  }
  const bool all = Eventually(
      [&] {
        const std::lock_guard<std::mutex> guard(mutex_);
        return arrived_.size() >= accepted_.size();
      },
      std::chrono::seconds(60));
  watching = false;
  watcher.join();
  Collect();
  const size_t probesLogged =
      LogCount("Connecting with 127.0.3.") + LogCount("Connecting with 127.0.4.");

  EXPECT_EQ(refused, 0);
  EXPECT_TRUE(all) << arrived_.size() << " of " << accepted_.size() << " arrived";
  double worst = 0;
  double worstFirstWave = 0;
  std::string worstId;
  int late = 0;
  for (const auto& [id, when] : accepted_) {
    const auto found = arrived_.find(id);
    if (found == arrived_.end()) {
      ADD_FAILURE() << id << " never arrived";
      continue;
    }
    EXPECT_EQ(copies_[id], 1) << id;
    const double latency = std::chrono::duration<double>(found->second - when).count();
    if (when - start < kFirstWave) {
      worstFirstWave = std::max(worstFirstWave, latency);
      continue;
    }
    if (latency > worst) {
      worst = latency;
      worstId = id;
    }
    late += found->second - when > kWorkingBound ? 1 : 0;
  }
  std::cout << "figures: working domain " << accepted_.size() << " messages, most "
            << worstFirstWave << " s in the first wave, then most " << worst << " s (" << worstId
            << "), " << late << " later than " << kWorkingBound.count() << " s; connections to "
            << "the silent hosts " << silent.Accepted() << ", tries of dead domains logged "
            << probesLogged << "\n";
  EXPECT_EQ(late, 0) << "the working domain's mail waited for the dead domains' probes";
  // The dead domains are still probed after their first failures (each at least once more).
  EXPECT_GE(probesLogged, dead.size() + kRefusingDomains / 2);
  if (HasFailure()) {
    // The tries of the dead domains and what became of them.
    std::istringstream log(ReadFile("KQ.LOG"));
    for (std::string line; std::getline(log, line);) {
      if (line.find("127.0.3.") != std::string::npos ||
          line.find("127.0.4.") != std::string::npos || line.find("Error") != std::string::npos ||
          line.find("refused") != std::string::npos) {
        std::cout << line << "\n";
      }
    }
  }
}

} // namespace
} // namespace brask
