// The real server braskgate under two pressures on its delivery, seen from outside:
// - a spool that brings the disk below "DiskFullAlert" while the internal mail server is down:
//   the listeners answer 421 4.3.1, but once the internal server is back the spool drains to it,
//   and when the delivered messages have given their space back the gateway takes mail again.
//   The program folder is a small file system of its own, filled for real.
// - a stop while the internal server holds back its reply to a message's final "." (a server
//   that scans each message): the stop waits for the reply, so the message is delivered once and
//   not again after the restart.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/delivery/smtp_peers.h"
#include "tests/foundation/cannot_run.h"
#include "tests/foundation/small_file_system.h"
#include "tests/foundation/timed_waits.h"
#include "tests/integration/gate_fixture.h"

namespace brask {
namespace {

// The first line a new connection to 127.0.0.1:port hears (without CR LF); empty when none came.
std::string GreetingAt(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return "";
  }
  const timeval timeout{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
  std::string line;
  if (connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0) {
    char ch = 0;
    while (line.size() < 512 && recv(fd, &ch, 1, 0) == 1 && ch != '\n') {
      line += ch;
    }
  }
  close(fd);
  if (!line.empty() && line.back() == '\r') {
    line.pop_back();
  }
  return line;
}

// How often the text occurs in the text searched.
size_t Occurrences(const std::string& text, const std::string& searched) {
  size_t count = 0;
  for (size_t at = text.find(searched); at != std::string::npos;
       at = text.find(searched, at + searched.size())) {
    ++count;
  }
  return count;
}

class DeliveryPressureTest : public GateTest {
protected:
  void TearDown() override {
    StopGate();
    disk_.Unmount();
    if (!outside_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(outside_, ignored);
    }
    GateTest::TearDown();
  }

  // Free bytes of the program folder's file system.
  uint64_t FreeBytes() const {
    struct statvfs facts = {};
    if (statvfs(dir_.c_str(), &facts) != 0) {
      return 0;
    }
    return uint64_t{facts.f_bavail} * facts.f_frsize;
  }

  // Message files (".TXT") in a spool folder.
  size_t SpoolMessages(const char* folder) const {
    size_t count = 0;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / folder, ignored)) {
      count += entry.path().extension() == ".TXT" ? 1 : 0;
    }
    return count;
  }

  // Asks the gateway to stop as a service stop does (SIGTERM) and waits for the process to end;
  // true when it ended within the wait.
  bool StopGateAndWait() { return kill(gate_, SIGTERM) == 0 && GateEnded(); }

  SmallFileSystem disk_;
  std::filesystem::path outside_; // a folder outside the program folder's file system
};

// The disk below "DiskFullAlert" with four messages of 600 KB for the internal server, which is
// down. Reception is refused with 421 4.3.1 and no thread suspends itself; the internal server
// comes back, the four messages reach it once each, the space they held is free again, and the
// gateway takes (and delivers) mail again.
TEST_F(DeliveryPressureTest, FullSpoolDrainsToTheInternalServerWhenItIsBack) {
  constexpr uint64_t kMiB = 1024 * 1024;
  constexpr uint64_t kAlert = 6 * kMiB;
  std::string whyNot;
  if (!disk_.Mount(dir_, 16 * kMiB, whyNot)) {
    BRASK_CANNOT_RUN(kNeedsRoot) << "the full disk needs a small file system of its own: "
                                 << whyNot;
  }
  chmod(dir_.c_str(), 0755);
  char pattern[] = "/tmp/brask-inside-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  outside_ = pattern;
  WriteConfig("DiskFullAlert=" + std::to_string(kAlert) + "\r\nExchOutboundNormalNextTry=1\r\n");
  ASSERT_NO_FATAL_FAILURE(StartGate());

  constexpr int kMessages = 4;
  for (int number = 1; number <= kMessages; ++number) {
    const std::string name = "full-" + std::to_string(number);
    const std::string file = WriteMessage(name, name, 7800); // about 600 KB
    Swaks("alice@example.net", "bob@internal.test", "127.0.1.2", file);
    std::filesystem::remove(file);
  }
  ASSERT_TRUE(Eventually(
      [&] { return SpoolMessages("MSG-IN") == 0 && SpoolMessages("MSG-OUT") == kMessages; }, kWait))
      << ReadFile("KQ.LOG");

  // One MiB short of the alert: the disk counts as full within a housekeeping tick.
  const uint64_t free = FreeBytes();
  ASSERT_GT(free, kAlert);
  {
    std::ofstream filler(dir_ / "filler", std::ios::binary);
    const std::string block(64 * 1024, 'f');
    for (uint64_t left = free - (kAlert - kMiB); left > 0;) {
      const uint64_t part = std::min<uint64_t>(left, block.size());
      filler.write(block.data(), static_cast<std::streamsize>(part));
      left -= part;
    }
  }
  ASSERT_TRUE(Eventually(
      [&] { return ReadFile("KQ.LOG").find("The disk is full: ") != std::string::npos; }, kWait));
  EXPECT_EQ(GreetingAt(gatePort_).rfind("421 4.3.1 ", 0), 0u);

  // The internal server comes back: the queue drains to it while the disk is still full.
  SmtpSink inside;
  ASSERT_TRUE(inside.Start(tools_, insidePort_, outside_));
  EXPECT_TRUE(
      Eventually([&] { return inside.Files().size() >= kMessages; }, std::chrono::seconds(30)))
      << ReadFile("KQ.LOG");
  EXPECT_TRUE(Eventually([&] { return SpoolMessages("MSG-OUT") == 0; }, kWait));
  // The space the delivered messages held is free again: the gateway takes mail again.
  EXPECT_TRUE(Eventually(
      [&] { return ReadFile("KQ.LOG").find("The disk is no longer full: ") != std::string::npos; },
      kWait));
  EXPECT_EQ(GreetingAt(gatePort_).rfind("220 ", 0), 0u);
  Swaks("alice@example.net", "bob@internal.test", "127.0.1.2", WriteMessage("after", "after"));

  const std::vector<SinkMessage> got = inside.WaitFor(kMessages + 1);
  std::map<std::string, int> copies;
  for (const SinkMessage& message : got) {
    const std::string id = FieldValue(message, "Message-ID");
    ++copies[id];
  }
  for (const char* name : {"full-1", "full-2", "full-3", "full-4", "after"}) {
    EXPECT_EQ(copies["<" + std::string(name) + "@example.net>"], 1) << name;
  }
  EXPECT_EQ(got.size(), static_cast<size_t>(kMessages + 1));
  EXPECT_EQ(ReadFile("KQ.LOG").find("Suspending thread because the disk is full"),
            std::string::npos);
}

// The internal server answers the final "." of a message eight seconds after it came, and the
// gateway is asked to stop in between: the stop waits for the reply, the message leaves the spool,
// and after the restart only the next message reaches the server.
TEST_F(DeliveryPressureTest, StopWaitsForTheFinalReplySoEachMessageArrivesOnce) {
  ScriptServer inside(R"({"per_connection":[{"replies":{"DATA-END":["delay:8000:250 stored"]}}]})");
  insidePort_ = inside.Port();
  WriteConfig();
  ASSERT_NO_FATAL_FAILURE(StartGate());
  Swaks("alice@example.net", "bob@internal.test", "127.0.1.2", WriteMessage("slow", "slow"));
  // The server has the whole message (it stores it before it answers): now the stop comes.
  ASSERT_TRUE(Eventually([&] { return inside.HasData(1); }, kWait)) << ReadFile("KQ.LOG");
  ASSERT_TRUE(StopGateAndWait()) << ReadFile("KQ.LOG");
  // The reply was read: the message is out of the spool before the process ends.
  EXPECT_EQ(SpoolMessages("MSG-OUT"), 0u) << ReadFile("KQ.LOG");

  ASSERT_NO_FATAL_FAILURE(StartGate());
  Swaks("alice@example.net", "bob@internal.test", "127.0.1.2", WriteMessage("next", "next"));
  ASSERT_TRUE(Eventually(
      [&] { return inside.AllData().find("Message-ID: <next@example.net>") != std::string::npos; },
      kWait))
      << ReadFile("KQ.LOG");
  ASSERT_TRUE(Eventually([&] { return SpoolMessages("MSG-OUT") == 0; }, kWait));
  const std::string data = inside.AllData();
  EXPECT_EQ(Occurrences(data, "Message-ID: <slow@example.net>"), 1u);
  EXPECT_EQ(Occurrences(data, "Message-ID: <next@example.net>"), 1u);
}

} // namespace
} // namespace brask
