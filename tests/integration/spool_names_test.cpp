// Spool names and message ids across starts, with the real server: two starts whose clocks stand in
// the same second (libfaketime) lose nothing, whether the counters file is kept or removed by hand
// between them; after a restart in the same second with 300 messages waiting in "MSG-IN" every new
// message is answered 250 at once, and all of them are delivered once.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "tests/foundation/timed_waits.h"
#include "tests/gateway/background_smtp_send.h"
#include "tests/integration/gate_fixture.h"

namespace brask {
namespace {

constexpr char kFakeTimeLibrary[] = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
// The second both starts see (libfaketime's absolute form: the clock stands still there).
constexpr char kFrozenSecond[] = "2027-02-03 10:00:00";
// A virus scanner that cannot run: messages wait in "MSG-IN" for their scan, retried only after a
// day (never, while the clock stands still).
constexpr char kScanCannotRun[] = "ScanInboundMessages=1\r\nVirusScannerFailRetries=100\r\n"
                                  "VirusScannerFailRetryDelay=86400\r\nVirusScanner=";

// A listener on 127.0.0.1:port that never accepts: a client's connection is made (the system
// completes it) and then waits for a greeting that never comes.
class SilentListener {
public:
  explicit SilentListener(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(fd_, 16), 0);
  }

  ~SilentListener() { close(fd_); }

  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

private:
  int fd_ = -1;
};

class SpoolNamesTest : public GateTest {
protected:
  // Starts braskgate with its clock standing in kFrozenSecond (the monotonic clock and file times
  // stay real), or with the real clock when frozen is false.
  void StartGateAt(bool frozen) {
    if (!frozen) {
      ASSERT_NO_FATAL_FAILURE(StartGate());
      return;
    }
    ASSERT_EQ(access(kFakeTimeLibrary, R_OK), 0)
        << "libfaketime is not installed (scripts/deps.sh test)";
    Put("faketime.txt", std::string(kFrozenSecond) + "\n");
    // NOLINTBEGIN(concurrency-mt-unsafe): no other thread runs while the child starts
    const char* asanOptions = getenv("ASAN_OPTIONS");
    const std::string savedAsanOptions = asanOptions != nullptr ? asanOptions : "";
    // Under AddressSanitizer the preloaded library comes before the sanitizer's runtime.
    setenv("ASAN_OPTIONS", (savedAsanOptions + ":verify_asan_link_order=0").c_str(), 1);
    const std::map<std::string, std::string> environment = {
        {"LD_PRELOAD", kFakeTimeLibrary},
        {"FAKETIME_TIMESTAMP_FILE", Path("faketime.txt")},
        {"FAKETIME_NO_CACHE", "1"},
        {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
        {"NO_FAKE_STAT", "1"}};
    for (const auto& [name, value] : environment) {
      setenv(name.c_str(), value.c_str(), 1);
    }
    StartGate();
    for (const auto& [name, value] : environment) {
      unsetenv(name.c_str());
    }
    if (asanOptions != nullptr) {
      setenv("ASAN_OPTIONS", savedAsanOptions.c_str(), 1);
    } else {
      unsetenv("ASAN_OPTIONS");
    }
    // NOLINTEND(concurrency-mt-unsafe)
  }

  // SIGTERM, as a service stop: the server ends its pass.
  void StopGateGracefully() {
    ASSERT_GT(gate_, 0);
    kill(gate_, SIGTERM);
    ASSERT_TRUE(GateEnded(kWait)) << ReadFile("KQ.LOG");
  }

  // Sends count messages from the Internet side to bob@internal.test, each with the Message-ID
  // "<prefix>-N@client.test"; the client's line per message ("DATA 250 ...", "DATA 452 ...").
  std::vector<std::string> Send(int count, const std::string& prefix) {
    BackgroundSmtpSend send("127.0.0.1", gatePort_, "127.0.1.2", "alice@example.net",
                            "bob@internal.test", count, 4, Path(prefix + ".progress"), prefix);
    EXPECT_TRUE(send.WaitEnded(kWait * 3)) << ReadFile("KQ.LOG");
    std::istringstream lines(send.Output());
    std::vector<std::string> replies;
    for (std::string line; std::getline(lines, line);) {
      replies.push_back(line);
    }
    EXPECT_EQ(replies.size(), static_cast<size_t>(count));
    return replies;
  }

  // The number of files with the extension (".INX") in a spool folder.
  size_t SpoolCount(const char* folder, const char* extension) const {
    size_t count = 0;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / folder, ignored)) {
      count += entry.path().extension() == extension ? 1 : 0;
    }
    return count;
  }

  // Message-ID -> how many copies the internal server took.
  std::map<std::string, int> Arrived() const {
    std::map<std::string, int> counts;
    for (const std::filesystem::path& path : inside_.Files()) {
      const std::string id = FieldValue(ParseSinkFile(ReadAll(path)), "Message-ID");
      ++counts[id.size() > 2 ? id.substr(1, id.size() - 2) : id];
    }
    return counts;
  }

  // The first start takes message A and hands it to "MSG-OUT", where its control file names its
  // source; the internal server takes the connection and never greets, so no delivery attempt
  // ends and the file stays so. The gateway is killed. The second start, its clock in the same
  // second, takes message B, which waits in "MSG-IN" for a scan that cannot run, and is killed as
  // well. The third start, on the real clock and with no scan, must neither take B for the source
  // of A's finished hand-off nor lose anything: both arrive once. removeCounters: the counters
  // file is removed by hand before the second start.
  void TwoStartsInOneSecond(bool removeCounters) {
    // The folders of a gateway that ran before: both starts then take the same steps up to the
    // message.
    for (const char* folder : {"MSG-IN", "MSG-OUT", "TEMP"}) {
      std::filesystem::create_directory(dir_ / folder);
    }
    {
      SilentListener internalServer(insidePort_);
      WriteConfig();
      ASSERT_NO_FATAL_FAILURE(StartGateAt(true));
      ASSERT_EQ(Send(1, "a").at(0).rfind("DATA 250 ", 0), 0U);
      ASSERT_TRUE(Eventually(
          [&] {
            return SpoolCount("MSG-OUT", ".ONX") == 1 && SpoolCount("MSG-IN", ".INX") == 0 &&
                   ReadFile("KQ.LOG").find("Connecting with Exchange") != std::string::npos;
          },
          kWait))
          << ReadFile("KQ.LOG");
      StopGate();
      if (removeCounters) {
        ASSERT_TRUE(std::filesystem::remove(dir_ / "Sequences.dat"));
      }
      WriteConfig(kScanCannotRun + Path("no-such-scanner") + "\r\n");
      ASSERT_NO_FATAL_FAILURE(StartGateAt(true));
      ASSERT_EQ(Send(1, "b").at(0).rfind("DATA 250 ", 0), 0U);
      ASSERT_TRUE(Eventually(
          [&] {
            return ReadFile("KQ.LOG").find("could not be scanned and is not delivered") !=
                       std::string::npos &&
                   SpoolCount("MSG-IN", ".TRY") == 0;
          },
          kWait))
          << ReadFile("KQ.LOG");
      StopGate();
    }
    EXPECT_EQ(SpoolCount("MSG-IN", ".INX"), 1U);
    EXPECT_EQ(SpoolCount("MSG-OUT", ".ONX"), 1U);
    ASSERT_NO_FATAL_FAILURE(ExpectEachDeliveredOnce({"a-0@client.test", "b-0@client.test"}));
  }

  // The last start, on the real clock and with no scan: every one of ids reaches the internal
  // server exactly once, nothing else arrives, the spool ends empty and nothing is set aside.
  void ExpectEachDeliveredOnce(const std::set<std::string>& ids) {
    WriteConfig();
    ASSERT_TRUE(StartSinks());
    ASSERT_NO_FATAL_FAILURE(StartGateAt(false));
    ASSERT_TRUE(Eventually([&] { return Arrived().size() >= ids.size(); }, kWait * 2))
        << Arrived().size() << " of " << ids.size() << " arrived\n"
        << ReadFile("KQ.LOG");
    ASSERT_TRUE(Eventually(
        [&] { return SpoolCount("MSG-IN", ".INX") + SpoolCount("MSG-OUT", ".ONX") == 0; }, kWait))
        << ReadFile("KQ.LOG");
    std::map<std::string, int> expected;
    for (const std::string& id : ids) {
      expected[id] = 1;
    }
    EXPECT_EQ(Arrived(), expected);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "MSG-ASIDE")) << ReadFile("KQ.LOG");
  }
};

// A and B get names, queue seconds and ids of their own, so nothing is lost.
TEST_F(SpoolNamesTest, TwoStartsInOneSecondLoseNothing) {
  ASSERT_NO_FATAL_FAILURE(TwoStartsInOneSecond(false));
}

// Without the counters file the clock gives the second start the ids of the first again; B's name
// of its own (A's still stands in "MSG-OUT") keeps the two apart all the same.
TEST_F(SpoolNamesTest, TwoStartsInOneSecondLoseNothingWithTheCountersFileRemovedByHand) {
  ASSERT_NO_FATAL_FAILURE(TwoStartsInOneSecond(true));
}

// 300 messages wait in "MSG-IN" for a scan that cannot run; the server is stopped and started
// again in the same second, its counters file removed by hand, so that the clock gives it the
// names of the first start again. Each of 20 new messages is answered 250 (a name still taken by
// a waiting message is passed over), and once the scan is no longer asked for, all 320 arrive
// once.
TEST_F(SpoolNamesTest, NewMailAfterARestartWithMessagesWaitingIsTakenAtOnce) {
  WriteConfig(kScanCannotRun + Path("no-such-scanner") + "\r\n");
  ASSERT_NO_FATAL_FAILURE(StartGateAt(true));
  std::set<std::string> ids;
  const std::vector<std::string> waiting = Send(300, "waiting");
  for (size_t n = 0; n < waiting.size(); ++n) {
    ASSERT_EQ(waiting[n].rfind("DATA 250 ", 0), 0U) << n << ": " << waiting[n];
    ids.insert("waiting-" + std::to_string(n) + "@client.test");
  }
  ASSERT_NO_FATAL_FAILURE(StopGateGracefully());
  ASSERT_EQ(SpoolCount("MSG-IN", ".INX"), 300U);

  static_cast<void>(std::filesystem::remove(dir_ / "Sequences.dat"));
  ASSERT_NO_FATAL_FAILURE(StartGateAt(true));
  const std::vector<std::string> fresh = Send(20, "new");
  for (size_t n = 0; n < fresh.size(); ++n) {
    EXPECT_EQ(fresh[n].rfind("DATA 250 ", 0), 0U) << n << ": " << fresh[n];
    ids.insert("new-" + std::to_string(n) + "@client.test");
  }
  const std::string log = ReadFile("KQ.LOG");
  EXPECT_EQ(log.find("could not be stored"), std::string::npos) << log;
  ASSERT_NO_FATAL_FAILURE(StopGateGracefully());

  ASSERT_NO_FATAL_FAILURE(ExpectEachDeliveredOnce(ids));
}

} // namespace
} // namespace brask
