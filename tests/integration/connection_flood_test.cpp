// Hostile connections against the real braskgate on its ready default configuration (100 slots
// for outside peers, so a tenth, 10, for one address): 300 idle connections from one address and
// 5,000 quick connect-and-close from another take no more than their shares, every refused
// connection hears "421 4.7.0" and the reason, a second address and the internal mail server are
// still greeted; once idle outside peers of many addresses fill the slots, a new outside address
// (taking a slot of the address over its fair share, or one an idle session freed) and the
// internal server are still greeted, and the idle sessions are closed with "421 4.4.2" or hear
// that their slot was taken over.
// The server's thread count stays bounded by the slots throughout.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gate_fixture.h"

namespace brask {
namespace {

constexpr const char* kShareTaken = "421 4.7.0 mail.internal.test too many connections from your "
                                    "address, closing transmission channel";
constexpr const char* kIdleClosed =
    "421 4.4.2 mail.internal.test timeout exceeded, closing transmission channel";
constexpr const char* kTakenOver =
    "421 4.7.0 mail.internal.test connection taken over for a new peer";

// A TCP connection to the gateway from a loopback source address.
class Connection {
public:
  Connection(const std::string& source, int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    connected_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
                 connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0;
  }

  ~Connection() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool Connected() const { return connected_; }

  // The first line the server sends (without CR LF) within the given seconds; "CLOSED" when it
  // closed without a word, "SILENT" when nothing came.
  std::string FirstLine(int seconds = 10) {
    std::string text;
    while (text.find("\r\n") == std::string::npos) {
      pollfd wait{fd_, POLLIN, 0};
      if (poll(&wait, 1, seconds * 1000) <= 0) {
        return text.empty() ? "SILENT" : text;
      }
      char buffer[512];
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) {
        return text.empty() ? "CLOSED" : text;
      }
      text.append(buffer, static_cast<size_t>(n));
    }
    return text.substr(0, text.find("\r\n"));
  }

private:
  int fd_ = -1;
  bool connected_ = false;
};

// The number of threads of the process (the "Threads:" line of /proc/PID/status).
int ThreadsOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) {
      return std::stoi(line.substr(8));
    }
  }
  return 0;
}

class ConnectionFloodTest : public GateTest {};

TEST_F(ConnectionFloodTest, FloodsFromOneAddressLeaveRoomForOthers) {
  WriteConfig();
  ASSERT_NO_FATAL_FAILURE(StartGate());
  // The server greets its first peer only when its start-up is done.
  {
    Connection first("127.0.1.29", gatePort_);
    ASSERT_EQ(first.FirstLine().rfind("220 ", 0), 0U);
  }
  const int baseline = ThreadsOf(gate_);
  std::atomic<bool> sampling{true};
  std::atomic<int> most{baseline};
  std::thread sampler([&] {
    while (sampling.load()) {
      most.store(std::max(most.load(), ThreadsOf(gate_)));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });

  // 300 idle connections from one address: 10 greeted, 290 refused with the reason.
  std::vector<std::unique_ptr<Connection>> idle;
  for (int i = 0; i < 300; ++i) {
    idle.push_back(std::make_unique<Connection>("127.0.1.30", gatePort_));
    ASSERT_TRUE(idle.back()->Connected());
  }
  int greeted = 0;
  int refused = 0;
  for (auto& connection : idle) {
    const std::string line = connection->FirstLine();
    greeted += line.rfind("220 ", 0) == 0 ? 1 : 0;
    refused += line == kShareTaken ? 1 : 0;
  }
  EXPECT_EQ(greeted, 10);
  EXPECT_EQ(refused, 290);

  // 5,000 quick connections from another address, each closed at once.
  int connected = 0;
  for (int i = 0; i < 5000; ++i) {
    Connection quick("127.0.1.31", gatePort_);
    connected += quick.Connected() ? 1 : 0;
  }
  EXPECT_EQ(connected, 5000);

  // A second address and the internal mail server are still greeted. Their connections queue
  // behind whatever of the flood the server has not yet accepted and refused, which on a busy
  // machine under the sanitizers can take longer than the usual ten seconds.
  Connection second("127.0.1.32", gatePort_);
  const std::string secondLine = second.FirstLine(90);
  EXPECT_EQ(secondLine.rfind("220 ", 0), 0U) << secondLine;
  Connection internal("127.0.0.1", gatePort_);
  const std::string internalLine = internal.FirstLine(90);
  EXPECT_EQ(internalLine.rfind("220 ", 0), 0U) << internalLine;

  // Idle outside peers of 89 more addresses fill the slots. From three quarters on (75) an
  // address may open only a quarter of its share, and idle outside sessions wait for their
  // client only the stress wait (20 seconds) or give their slot to a new connection: first one
  // of the address over its fair share (the first one, with 10), else the longest idle once it
  // idled 5 seconds. The slots never stay with the idle peers.
  std::vector<std::unique_ptr<Connection>> filling;
  for (int address = 0; address < 89; ++address) {
    const std::string source = "127.0.1." + std::to_string(40 + address);
    ASSERT_TRUE(Eventually([&] {
      auto connection = std::make_unique<Connection>(source, gatePort_);
      if (connection->FirstLine().rfind("220 ", 0) != 0) {
        return false;
      }
      filling.push_back(std::move(connection));
      return true;
    })) << source;
  }
  // A new outside peer gets a slot: one of the first address's ten, over its fair share, while
  // they still hold theirs; else one that their closing freed (once the stress began they waited
  // the stress wait at most, and a loaded machine fills the slots slowly).
  std::unique_ptr<Connection> outside;
  std::string outsideLine;
  EXPECT_TRUE(Eventually(
      [&] {
        outside = std::make_unique<Connection>("127.0.1.200", gatePort_);
        outsideLine = outside->FirstLine(90);
        return outsideLine.rfind("220 ", 0) == 0;
      },
      std::chrono::milliseconds(90000)))
      << outsideLine;
  Connection internalAgain("127.0.0.1", gatePort_);
  EXPECT_EQ(internalAgain.FirstLine().rfind("220 ", 0), 0U);
  // The ten greeted idle connections of the first address, idle since the start, heard why they
  // were closed: their wait ran out, or their slot went to the new peer (never a time-out then),
  // whichever came first.
  int closedWithReason = 0;
  int takenOver = 0;
  for (auto& connection : idle) {
    const std::string line = connection->FirstLine(90);
    closedWithReason += line == kIdleClosed ? 1 : 0;
    takenOver += line.rfind(kTakenOver, 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(closedWithReason + takenOver, 10);

  sampling = false;
  sampler.join();
  // 100 outside sessions, two of the internal server and the pool's spare threads at most: never
  // a thread per connection.
  EXPECT_LE(most.load(), baseline + 120) << "baseline " << baseline;
}

} // namespace
} // namespace brask
