// Exactly once across a crash, with the real server: braskgate is killed at every step of the
// inbound and the outbound hand-off in turn (its test-only crash points), killed with SIGKILL at
// random moments while mail flows (also in the run of a message that the last kill cut), killed
// again and again in one message's run, and made to crash (SIGSEGV, SIGABRT) on one poison message
// until it is set aside; each time it is started again, and the smtp-sink instances behind it
// count every message by its Message-ID: every message answered 250 arrives exactly once, none
// twice, nothing killed is set aside, and the spool holds no leftover at the end.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/foundation/timed_waits.h"
#include "tests/gateway/background_smtp_send.h"
#include "tests/integration/gate_fixture.h"
#include "tests/integration/smtp_line_client.h"

namespace brask {
namespace {

// The Message-ID (without its angle brackets) of the message SendOne sends under id.
std::string MessageId(const std::string& id) {
  return id + "@client.test";
}

// Sends one small message from source to the gateway; the reply code to its data (250 when
// accepted), 0 when the connection failed or ended first.
int SendOne(int port, const char* source, const std::string& from, const std::string& to,
            const std::string& id) {
  SmtpLineClient client;
  if (!client.Connect(port, source) || client.Reply() != 220 ||
      client.Command("EHLO client.test") != 250 ||
      client.Command("MAIL FROM:<" + from + ">") != 250 ||
      client.Command("RCPT TO:<" + to + ">") != 250 || client.Command("DATA") != 354) {
    return 0;
  }
  const int code =
      client.Command("From: <" + from + ">\r\nTo: <" + to + ">\r\nSubject: " + id +
                     "\r\nMessage-ID: <" + MessageId(id) + ">\r\n\r\nBody of " + id + ".\r\n.");
  static_cast<void>(client.Command("QUIT"));
  return code;
}

class SpoolCrashGateTest : public GateTest {
protected:
  // Starts braskgate with the environment variables set for it alone and waits until it listens.
  // mayEnd: the gateway may end first, when it crashes at its crash point while it takes up the
  // spool (that can come before any probe connects); it is then left for the caller to reap.
  void StartGateWith(const std::map<std::string, std::string>& environment, bool mayEnd = false) {
    for (const auto& [name, value] : environment) {
      setenv(name.c_str(), value.c_str(), 1); // NOLINT(concurrency-mt-unsafe): one thread
    }
    gate_ = SpawnProgram({BRASK_GATE_PROGRAM}, true);
    for (const auto& [name, value] : environment) {
      unsetenv(name.c_str()); // NOLINT(concurrency-mt-unsafe): one thread
    }
    ASSERT_GT(gate_, 0);
    PeerProgram probe;
    const bool started = Eventually(
        [&] { return probe.WaitListening(gatePort_, 1) || (mayEnd && GateExited()); }, kWait);
    ASSERT_TRUE(started) << ReadFile("KQ.LOG");
  }

  // True when the gateway process has ended; it stays unreaped (waitpid still reports it).
  bool GateExited() const {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(gate_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == gate_;
  }

  // A stop that cannot fall into the one window SMTP leaves (between a peer's 250 and the
  // removal of the message): the spool is empty first.
  void StopIdleGate() {
    ASSERT_TRUE(Eventually([&] { return SpoolEmpty(); }, kWait)) << SpoolListing();
    StopGate();
  }

  // No message file, control file or record in either spool folder.
  bool SpoolEmpty() const { return SpoolListing().empty(); }

  std::string SpoolListing() const {
    std::string listing;
    for (const char* folder : {"MSG-IN", "MSG-OUT"}) {
      std::error_code ignored;
      for (const auto& entry : std::filesystem::directory_iterator(dir_ / folder, ignored)) {
        listing += std::string(folder) + "/" + entry.path().filename().string() + " ";
      }
    }
    return listing;
  }

  // Message-ID -> how many copies the two sinks took.
  std::map<std::string, int> Arrived() const {
    std::map<std::string, int> counts;
    for (const SmtpSink* sink : {&inside_, &smart_}) {
      for (const std::filesystem::path& path : sink->Files()) {
        const std::string text = ReadAll(path);
        const size_t at = text.find("\nMessage-ID: <");
        if (at != std::string::npos) {
          const size_t start = at + 14;
          ++counts[text.substr(start, text.find('>', start) - start)];
        }
      }
    }
    return counts;
  }

  // Waits until every one of the ids has arrived, then until the spool is empty.
  void WaitDelivered(const std::set<std::string>& ids) {
    const bool all = Eventually(
        [&] {
          const std::map<std::string, int> arrived = Arrived();
          return std::all_of(ids.begin(), ids.end(),
                             [&](const std::string& id) { return arrived.count(id) != 0; });
        },
        kWait);
    EXPECT_TRUE(all) << ReadFile("KQ.LOG");
    EXPECT_TRUE(Eventually([&] { return SpoolEmpty(); }, kWait)) << SpoolListing();
  }

  // Every accepted id arrived exactly once, every other at most once.
  void ExpectExactlyOnce(const std::set<std::string>& accepted) {
    for (const auto& [id, count] : Arrived()) {
      if (accepted.count(id) != 0) {
        EXPECT_EQ(count, 1) << id << " arrived " << count << " times";
      } else {
        EXPECT_LE(count, 1) << id << " (not answered 250) arrived " << count << " times";
      }
    }
    const std::map<std::string, int> arrived = Arrived();
    for (const std::string& id : accepted) {
      EXPECT_EQ(arrived.count(id), 1U) << id << " was answered 250 and never arrived";
    }
  }

  // A start without crash point after the crashes: every accepted message arrives exactly once
  // and the spool ends empty, with nothing set aside.
  void LastStartDeliversEachOnce(const std::set<std::string>& accepted) {
    ASSERT_NO_FATAL_FAILURE(StartGateWith({}));
    WaitDelivered(accepted);
    ExpectExactlyOnce(accepted);
    ASSERT_NO_FATAL_FAILURE(StopIdleGate());
    ExpectNoLeftovers();
  }

  // The messages the smart host took for the sender of the poison message: its reports.
  size_t ReportsToSender() const {
    size_t reports = 0;
    for (const std::filesystem::path& path : smart_.Files()) {
      const SinkMessage message = ParseSinkFile(ReadAll(path));
      reports += Recipients(message).count("<alice@example.net>");
    }
    return reports;
  }

  // The name of a file of the folder (the first listed).
  static std::string FirstFileOf(const std::filesystem::path& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      return entry.path().filename().string();
    }
    return std::string();
  }

  // Nothing is left in the spool, nothing set aside, no temporary file of the gateway's.
  void ExpectNoLeftovers() {
    EXPECT_TRUE(SpoolEmpty()) << SpoolListing();
    EXPECT_FALSE(std::filesystem::exists(dir_ / "MSG-ASIDE")) << ReadFile("KQ.LOG");
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "TEMP", ignored)) {
      ADD_FAILURE() << "left in TEMP: " << entry.path();
    }
  }
};

// A positive whole number from the environment variable, else fallback.
int SoakSetting(const char* name, int fallback) {
  const char* text = std::getenv(name); // NOLINT(concurrency-mt-unsafe): read before threads start
  const int value = text != nullptr ? std::atoi(text) : 0;
  return value > 0 ? value : fallback;
}

struct Direction {
  const char* scope;  // the crash scope of its hand-off
  const char* source; // the client's address: 127.0.0.1 is the internal mail server
  const char* from;
  const char* domain; // of the recipient
};

constexpr Direction kInbound{"inbound-handoff", "127.0.1.2", "alice@example.net", "internal.test"};
constexpr Direction kOutbound{"outbound-handoff", "127.0.0.1", "bob@internal.test", "example.org"};

// The gateway killed at each step of each hand-off, one message per step: the steps come from a
// traced run, so every step the code has is covered. After each crash the next start completes
// or undoes the cut hand-off, and the message arrives once.
TEST_F(SpoolCrashGateTest, KilledAtEveryHandOffStepEachMessageArrivesOnce) {
  WriteConfig();
  ASSERT_TRUE(StartSinks());
  const std::string trace = Path("steps.trace");
  ASSERT_NO_FATAL_FAILURE(StartGateWith({{"BRASK_CRASH_TRACE", trace}}));
  std::set<std::string> accepted;
  for (const Direction* direction : {&kInbound, &kOutbound}) {
    const std::string id = std::string("trace-") + direction->scope;
    ASSERT_EQ(SendOne(gatePort_, direction->source, direction->from,
                      "trace@" + std::string(direction->domain), id),
              250);
    accepted.insert(MessageId(id));
  }
  WaitDelivered(accepted);
  // The last step of each traced message, the removal of its control file after delivery, is
  // traced just after the file goes, so an empty spool can be seen a moment before its line is
  // written: the kill that ends this run waits for both lines.
  ASSERT_TRUE(Eventually(
      [&] {
        const std::string text = ReadAll(trace);
        for (const Direction* direction : {&kInbound, &kOutbound}) {
          if (text.find("trace@" + std::string(direction->domain) + " delivery:remove-control") ==
              std::string::npos) {
            return false;
          }
        }
        return true;
      },
      kWait))
      << ReadAll(trace);
  ASSERT_NO_FATAL_FAILURE(StopIdleGate());

  // The "<tag> <scope>:<step>#<n>" lines of the two traced messages, in order: the steps of
  // their hand-offs and of the removal after their delivery, which follows the sink's 250 at
  // once (a crash before its first step is the one window in which SMTP itself can deliver
  // twice).
  std::vector<std::pair<const Direction*, std::string>> steps;
  std::istringstream lines(ReadAll(trace));
  for (std::string line; std::getline(lines, line);) {
    line = line.substr(0, line.find('\r'));
    for (const Direction* direction : {&kInbound, &kOutbound}) {
      const std::string tag = "trace@" + std::string(direction->domain) + " ";
      for (const char* scope : {direction->scope, "delivery"}) {
        if (line.rfind(tag + scope + ":", 0) == 0) {
          steps.emplace_back(direction, line.substr(tag.size()));
        }
      }
    }
  }
  ASSERT_GE(steps.size(), 20U) << ReadAll(trace);

  const auto start = SteadyClock::now();
  int number = 0;
  for (const auto& [direction, step] : steps) {
    SCOPED_TRACE(step);
    const std::string id = "step-" + std::to_string(++number);
    const std::string recipient = id + "@" + direction->domain;
    // The message of the step before arrives first (the start finished its hand-off), so that
    // this crash cannot fall between the sink's 250 and its removal.
    ASSERT_NO_FATAL_FAILURE(
        StartGateWith({{"BRASK_CRASH_POINT", step}, {"BRASK_CRASH_TAG", recipient}}));
    WaitDelivered(accepted);
    // The message is stored before its processing begins, but the crash may come before the
    // reply reaches the client: it must arrive exactly once either way.
    const int reply = SendOne(gatePort_, direction->source, direction->from, recipient, id);
    ASSERT_TRUE(reply == 250 || reply == 0) << reply;
    accepted.insert(MessageId(id));
    ASSERT_TRUE(GateEnded()) << "no crash at " << step << "\n" << ReadFile("KQ.LOG");
  }
  ASSERT_NO_FATAL_FAILURE(LastStartDeliversEachOnce(accepted));
  const auto count = [&](const char* scope) {
    return std::count_if(steps.begin(), steps.end(), [&](const auto& step) {
      return step.second.rfind(std::string(scope) + ":", 0) == 0;
    });
  };
  std::cout
      << "[ spool crash ] " << steps.size() << " steps crashed (" << count(kInbound.scope)
      << " of the inbound hand-off, " << count(kOutbound.scope) << " of the outbound hand-off, "
      << count("delivery") << " of the removals after delivery) in "
      << std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count()
      << " ms\n";
}

// SIGKILL at random moments while clients send in both directions; deliveries wait (the sinks
// are down, their ports held closed) so that no kill falls into the delivery's own window. A kill
// may fall into any run, the run of a message that the kill before cut short included: a kill is
// no crash of the message. At the end every message answered 250 arrives once and none twice, and
// nothing is set aside.
TEST_F(SpoolCrashGateTest, RandomKillsUnderLoadLoseAndDoubleNothing) {
  // A port left free while its sink is down could be taken by a peer of a test running beside
  // this one, which would take the messages meant for this test's sink: the two ports are held
  // (bound, not listening: a connection is refused at once) until the sinks start.
  auto insideHold = std::make_unique<HeldLoopbackPort>(HeldLoopbackPort::kClosed);
  auto smartHold = std::make_unique<HeldLoopbackPort>(HeldLoopbackPort::kClosed);
  ASSERT_NE(insideHold->Port(), 0);
  ASSERT_NE(smartHold->Port(), 0);
  insidePort_ = insideHold->Port();
  smartPort_ = smartHold->Port();
  WriteConfig("ExchOutboundNormalNextTry=1\r\nSMTPOutboundNormalNextTry=1\r\n");
  // The defaults fit the CI budget; "BRASK_SOAK_KILLS" and "BRASK_SOAK_MESSAGES" (per direction)
  // raise them for a long run by hand, "BRASK_SOAK_SEED" varies the moments.
  const int kKills = SoakSetting("BRASK_SOAK_KILLS", 20);
  const int kPerDirection = SoakSetting("BRASK_SOAK_MESSAGES", 60);
  std::mt19937 random(
      static_cast<std::mt19937::result_type>(SoakSetting("BRASK_SOAK_SEED", 20261214)));
  ASSERT_NO_FATAL_FAILURE(StartGateWith({}));
  BackgroundSmtpSend in("127.0.0.1", gatePort_, "127.0.1.40", "alice@example.net",
                        "bob@internal.test", kPerDirection, 3, Path("in.progress"), "in");
  BackgroundSmtpSend out("127.0.0.1", gatePort_, "127.0.0.1", "bob@internal.test",
                         "carol@example.org", kPerDirection, 3, Path("out.progress"), "out");
  const auto start = SteadyClock::now();
  for (int kill = 0; kill < kKills; ++kill) {
    // Mail flows into this start before it is cut short.
    const size_t before = in.Accepted() + out.Accepted();
    static_cast<void>(Eventually(
        [&] { return in.Accepted() + out.Accepted() >= before + 2 || (in.Ended() && out.Ended()); },
        kLongWait));
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 120));
    StopGate();
    ASSERT_NO_FATAL_FAILURE(StartGateWith({}));
  }
  ASSERT_TRUE(in.WaitEnded(kWait) && out.WaitEnded(kWait));
  std::set<std::string> accepted;
  for (auto* sender : {&in, &out}) {
    std::istringstream lines(sender->Output());
    int number = 0;
    for (std::string line; std::getline(lines, line); ++number) {
      if (line.rfind("DATA 250 ", 0) == 0) {
        accepted.insert(std::string(sender == &in ? "in" : "out") + "-" + std::to_string(number) +
                        "@client.test");
      }
    }
  }
  // Each start took at least two messages before it was killed.
  EXPECT_GE(accepted.size(), static_cast<size_t>(2 * kKills));
  StopGate();
  insideHold.reset();
  smartHold.reset();
  ASSERT_TRUE(StartSinks());
  LastStartDeliversEachOnce(accepted);
  // A long run by hand keeps the program folder of a failed run (log, spool, sinks) for its
  // trace in the folder that "BRASK_SOAK_KEEP" names.
  const char* keep = std::getenv("BRASK_SOAK_KEEP"); // NOLINT(concurrency-mt-unsafe): one thread
  if (HasFailure() && keep != nullptr) {
    const std::filesystem::path copy = std::filesystem::path(keep) / dir_.filename();
    std::filesystem::create_directories(copy);
    std::filesystem::copy(dir_, copy, std::filesystem::copy_options::recursive);
    std::cout << "[ spool crash ] kept in " << copy << "\n";
  }
  ASSERT_FALSE(HasFailure());
  std::cout
      << "[ spool crash ] " << kKills << " kills, " << accepted.size()
      << " messages answered 250, each delivered once, in "
      << std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count()
      << " ms\n";
}

// A message whose processing crashes the process (its crash switch at the start of processing: a
// bad memory access in the run that received it, abort() in the next): the run that received it
// and the start that took it up alone die on it, within the service unit's start limit (5 starts
// in 300 s) with room for a second such message; the next start sets it aside with its files,
// sends its sender exactly one report and serves again. The other messages arrive once. Then the
// set-aside is cut short by a kill at each kind of its steps (the spool as the two crashes left it
// restored each time): the next start finishes it with exactly one report.
TEST_F(SpoolCrashGateTest, PoisonMessageIsSetAsideWithOneReportWithinTheStartLimit) {
  WriteConfig();
  ASSERT_TRUE(StartSinks());
  const std::string trace = Path("steps.trace");
  std::map<std::string, std::string> poisoned = {{"BRASK_CRASH_POINT", "processing:begin"},
                                                 {"BRASK_CRASH_TAG", "poison@internal.test"},
                                                 {"BRASK_CRASH_TRACE", trace},
                                                 {"BRASK_CRASH_SIGNAL", "SIGSEGV"}};
  ASSERT_NO_FATAL_FAILURE(StartGateWith(poisoned));
  ASSERT_EQ(SendOne(gatePort_, "127.0.1.2", "alice@example.net", "bob@internal.test", "good-1"),
            250);
  WaitDelivered({MessageId("good-1")});
  // Stored before it is processed; the crash may come before the reply reaches the client.
  const int poisonReply =
      SendOne(gatePort_, "127.0.1.2", "alice@example.net", "poison@internal.test", "poison");
  EXPECT_TRUE(poisonReply == 250 || poisonReply == 0) << poisonReply;
  int deaths = 0;
  while (deaths < 4 && GateEnded()) {
    ++deaths;
    if (deaths == 2) {
      break;
    }
    poisoned["BRASK_CRASH_SIGNAL"] = "SIGABRT";
    ASSERT_NO_FATAL_FAILURE(StartGateWith(poisoned, true));
  }
  // The run that received it, and the start that took it up alone.
  ASSERT_EQ(deaths, 2) << ReadFile("KQ.LOG");
  const std::filesystem::path saved = dir_ / "saved-in";
  std::filesystem::copy(dir_ / "MSG-IN", saved);
  ASSERT_NO_FATAL_FAILURE(StartGateWith(poisoned, true));
  ASSERT_TRUE(Eventually([&] { return ReportsToSender() == 1; }, kWait)) << ReadFile("KQ.LOG");
  EXPECT_NE(ReadFile("KQ.LOG").find("its processing ended the program at 2 runs in a row"),
            std::string::npos);
  std::vector<std::string> aside;
  for (const auto& entry : std::filesystem::directory_iterator(dir_ / "MSG-ASIDE")) {
    aside.push_back(entry.path().extension().string());
  }
  std::sort(aside.begin(), aside.end());
  EXPECT_EQ(aside, (std::vector<std::string>{".INX", ".TRY", ".TXT"}));
  ASSERT_EQ(SendOne(gatePort_, "127.0.1.2", "alice@example.net", "bob@internal.test", "good-2"),
            250);
  WaitDelivered({MessageId("good-1"), MessageId("good-2")});
  ExpectExactlyOnce({MessageId("good-1"), MessageId("good-2")});
  EXPECT_EQ(Arrived().count(MessageId("poison")), 0U);
  ASSERT_NO_FATAL_FAILURE(StopIdleGate());

  // The kinds of steps of the set-aside, each at its first pass.
  std::set<std::string> seen;
  std::vector<std::string> steps;
  std::istringstream lines(ReadAll(trace));
  const std::string prefix = "poison@internal.test processing-aside:";
  for (std::string line; std::getline(lines, line);) {
    line = line.substr(0, line.find('\r'));
    if (line.rfind(prefix, 0) == 0) {
      const std::string step = line.substr(prefix.size() - std::string("processing-aside:").size());
      if (seen.insert(step.substr(0, step.find('#'))).second) {
        steps.push_back(step);
      }
    }
  }
  ASSERT_GE(steps.size(), 5U) << ReadAll(trace);
  const auto start = SteadyClock::now();
  for (const std::string& step : steps) {
    SCOPED_TRACE(step);
    std::filesystem::remove_all(dir_ / "MSG-ASIDE");
    std::filesystem::remove_all(dir_ / "MSG-IN");
    std::filesystem::copy(saved, dir_ / "MSG-IN");
    const size_t reports = ReportsToSender();
    ASSERT_NO_FATAL_FAILURE(StartGateWith(
        {{"BRASK_CRASH_POINT", step}, {"BRASK_CRASH_TAG", "poison@internal.test"}}, true));
    ASSERT_TRUE(GateEnded()) << "no crash at " << step << "\n" << ReadFile("KQ.LOG");
    ASSERT_NO_FATAL_FAILURE(StartGateWith({}));
    ASSERT_TRUE(Eventually(
        [&] {
          return std::filesystem::exists(dir_ / "MSG-ASIDE") &&
                 !std::filesystem::exists(dir_ / "MSG-IN" / FirstFileOf(saved));
        },
        kWait))
        << ReadFile("KQ.LOG");
    ASSERT_NO_FATAL_FAILURE(StopIdleGate());
    EXPECT_EQ(ReportsToSender(), reports + 1);
  }
  std::cout
      << "[ spool crash ] the set-aside of a poison message cut at " << steps.size() << " steps in "
      << std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count()
      << " ms\n";
}

// A kill that falls into the same message's run at every start (its crash point at the start of
// processing as a SIGKILL, as an out-of-memory kill or a power cut at the same moment would): four
// starts in a row die in its run, and the message is neither processed alone as a crashing one nor
// set aside nor reported; the start after the kills delivers it once.
TEST_F(SpoolCrashGateTest, KillsInTheSameMessagesRunSetNothingAside) {
  WriteConfig();
  ASSERT_TRUE(StartSinks());
  const std::map<std::string, std::string> killed = {{"BRASK_CRASH_POINT", "processing:begin"},
                                                     {"BRASK_CRASH_TAG", "victim@internal.test"}};
  ASSERT_NO_FATAL_FAILURE(StartGateWith(killed));
  // Stored before it is processed; the kill may come before the reply reaches the client.
  const int reply =
      SendOne(gatePort_, "127.0.1.2", "alice@example.net", "victim@internal.test", "victim");
  EXPECT_TRUE(reply == 250 || reply == 0) << reply;
  for (int start = 1; start <= 4; ++start) {
    SCOPED_TRACE(start);
    ASSERT_TRUE(GateEnded()) << "no kill in the message's run\n" << ReadFile("KQ.LOG");
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "MSG-IN", ignored)) {
      EXPECT_NE(entry.path().extension(), ".TRY") << "a kill was counted as a crash";
    }
    if (start < 4) {
      ASSERT_NO_FATAL_FAILURE(StartGateWith(killed, true));
    }
  }
  ASSERT_NO_FATAL_FAILURE(LastStartDeliversEachOnce({MessageId("victim")}));
  EXPECT_EQ(ReportsToSender(), 0U);
}

} // namespace
} // namespace brask
