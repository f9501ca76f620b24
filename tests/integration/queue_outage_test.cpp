// A long outage of the internal mail server with the real server: 2,000 messages wait in "MSG-OUT"
// while nothing listens on the internal server's port, braskgate is killed (SIGKILL) at random
// moments and started again, new mail comes in between, some of the waiting messages reach their
// expiry meanwhile. Each kill loses at most the latest attempt of a message's retry state and
// counts none twice: a round of the queue counts an attempt for the messages whose next try has
// come, so the test follows each message's next try through the rounds the log shows since the
// start before (its count of attempts on disk is never more than one behind what those rounds
// counted for it, nor above the rounds logged). The expired messages each get one report to
// their sender and are not delivered, and once the server listens again every other message, new
// ones included, arrives exactly once.
// The smart host that takes the reports is closed while the kills go on: a kill between its final
// reply and the gateway's removal of the report would send that report again (as any SMTP client
// does), which is not what the test is after; a report made twice would still show as two.
#include "foundation/date_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/foundation/timed_waits.h"
#include "tests/integration/gate_fixture.h"
#include "tests/integration/queued_copies.h"
#include "tests/integration/smtp_line_client.h"

namespace brask {
namespace {

namespace fs = std::filesystem;

constexpr int kOutageQueued = 2000;
// The retry delay of the internal server's queue, and the messages that expire during the kills:
// their queue times lie so far back that each reaches its expiry 15 to 55 seconds after the
// first start.
constexpr int kOutageRetrySeconds = 20;
constexpr int kOutageExpireSeconds = 3600;
constexpr int kOutageExpiring = 160;
constexpr int kOutageKills = 5;

// A message's retry state as its control file holds it (lines 31, 32 and 34).
struct OutageRetryState {
  long attempts = 0;
  uint64_t nextTry = 0;
  uint64_t expiry = 0;
};

// The stamp (the gateway's local-clock seconds) of a log line's time "yy-mm-dd hh:mm:ss", 0 when
// the line has none.
uint64_t OutageLogStamp(const std::string& line) {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  if (std::sscanf(line.c_str(), "%2d-%2d-%2d %2d:%2d:%2d", &year, &month, &day, &hour, &minute,
                  &second) != 6) {
    return 0;
  }
  DateTime time;
  time.date = CalendarDate::Of(static_cast<uint16_t>(2000 + year), static_cast<uint16_t>(month),
                               static_cast<uint16_t>(day));
  time.time = TimeOfDay::Of(static_cast<uint16_t>(hour), static_cast<uint16_t>(minute),
                            static_cast<uint16_t>(second));
  return time.ToStampSeconds();
}

// The stamp of this machine's local clock now, as the gateway takes it.
uint64_t OutageStampNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  DateTime time;
  time.date = CalendarDate::Of(static_cast<uint16_t>(local.tm_year + 1900),
                               static_cast<uint16_t>(local.tm_mon + 1),
                               static_cast<uint16_t>(local.tm_mday));
  time.time =
      TimeOfDay::Of(static_cast<uint16_t>(local.tm_hour), static_cast<uint16_t>(local.tm_min),
                    static_cast<uint16_t>(local.tm_sec));
  return time.ToStampSeconds();
}

class QueueOutageGateTest : public GateTest {
protected:
  // The retry state of every queued message, by file name.
  std::map<std::string, OutageRetryState> States() const {
    std::map<std::string, OutageRetryState> states;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(dir_ / "MSG-OUT", ignored)) {
      if (entry.path().extension() != ".ONX") {
        continue;
      }
      const std::vector<std::string> lines = ControlFileLines(ReadAll(entry.path()));
      if (lines.size() >= 34) {
        OutageRetryState& state = states[entry.path().stem().string()];
        state.expiry = std::strtoull(lines[30].c_str(), nullptr, 10);
        state.nextTry = std::strtoull(lines[31].c_str(), nullptr, 10);
        state.attempts = std::strtol(lines[33].c_str(), nullptr, 10);
      }
    }
    return states;
  }

  // The attempts of every queued message, by file name.
  std::map<std::string, long> Attempts() const {
    std::map<std::string, long> attempts;
    for (const auto& [name, state] : States()) {
      attempts[name] = state.attempts;
    }
    return attempts;
  }

  // The times of the rounds to the internal server logged after the first `skip` of them.
  std::vector<uint64_t> RoundStamps(size_t skip) const {
    std::vector<uint64_t> stamps;
    std::istringstream log(ReadFile("KQ.LOG"));
    size_t seen = 0;
    for (std::string line; std::getline(log, line);) {
      if (line.find("Connecting with Exchange at") != std::string::npos && seen++ >= skip) {
        stamps.push_back(OutageLogStamp(line));
      }
    }
    return stamps;
  }

  size_t MessageFiles() const {
    size_t count = 0;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(dir_ / "MSG-OUT", ignored)) {
      count += entry.path().extension() == ".TXT" ? 1 : 0;
    }
    return count;
  }

  // How many of the sink's messages name each message (its subject "waiting q01234", which a
  // report quotes as well), counted once per message.
  static std::map<std::string, int> IdsIn(const std::vector<fs::path>& files) {
    std::map<std::string, int> seen;
    const std::string mark = "waiting ";
    for (const fs::path& file : files) {
      const std::string text = ReadAll(file);
      std::set<std::string> ids;
      for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
        const size_t start = at + mark.size();
        const size_t end = text.find_first_of(" \t\r\n=", start);
        ids.insert(text.substr(start, end == std::string::npos ? end : end - start));
      }
      for (const std::string& id : ids) {
        ++seen[id];
      }
    }
    return seen;
  }

  std::string MessageText(const std::string& id) const {
    return "From: Alice <alice@example.net>\r\nTo: Bob <bob@internal.test>\r\nSubject: waiting " +
           id + "\r\nMessage-ID: <" + id + "@example.net>\r\n\r\nBody of " + id + ".";
  }
};

TEST_F(QueueOutageGateTest, KillsDuringAnOutageLoseNoMessageAndAtMostAnAttemptEach) {
  WriteConfig("ExchOutboundNormalNextTry=" + std::to_string(kOutageRetrySeconds) +
              "\r\nExchOutboundNormalExpire=" + std::to_string(kOutageExpireSeconds) +
              "\r\nSMTPOutboundNormalNextTry=" + std::to_string(kOutageRetrySeconds) + "\r\n");
  // The template: one message queued by the gateway while the internal server is closed, kept
  // until its failed attempt is in its control file.
  ASSERT_NO_FATAL_FAILURE(StartGate());
  Put("template.eml", MessageText("q00000"));
  Swaks("alice@example.net", "bob@internal.test", "127.0.1.2", Path("template.eml"));
  const auto queued = SteadyClock::now();
  std::string templateName;
  ASSERT_TRUE(Eventually(
      [&] {
        for (const auto& [name, attempts] : Attempts()) {
          templateName = name;
          return attempts >= 1;
        }
        return false;
      },
      kWait))
      << ReadFile("KQ.LOG");
  ASSERT_NO_FATAL_FAILURE(StopGateGracefully());
  // The gateway's time now, from the template's queue time (control file line 3).
  const std::vector<std::string> templateLines =
      ControlFileLines(ReadFile("MSG-OUT/" + templateName + ".ONX"));
  const auto now = static_cast<uint32_t>(
      std::strtoul(templateLines.at(2).c_str(), nullptr, 10) +
      std::chrono::duration_cast<std::chrono::seconds>(SteadyClock::now() - queued).count());
  ASSERT_TRUE(MakeQueuedCopies(dir_ / "MSG-OUT", templateName, kOutageQueued - 1, [&](int number) {
    return number <= kOutageExpiring
               ? now - kOutageExpireSeconds + 15 + static_cast<uint32_t>(number % 40)
               : uint32_t{0};
  }));
  // The messages for the internal server (the reports made meanwhile wait for the smart host).
  std::set<std::string> forInside;
  for (const auto& [name, attempts] : Attempts()) {
    forInside.insert(name);
  }

  std::mt19937 random(std::random_device{}());
  std::vector<std::string> fresh;
  for (int kill = 0; kill < kOutageKills; ++kill) {
    SCOPED_TRACE("start " + std::to_string(kill + 1));
    const std::map<std::string, OutageRetryState> before = States();
    const size_t loggedBefore = LogCount("Connecting with Exchange at");
    ASSERT_NO_FATAL_FAILURE(StartGate());
    {
      // The greeting comes once the queue is read, which takes a while on a loaded machine under
      // the sanitizers; the new mail follows it.
      SmtpLineClient probe;
      ASSERT_TRUE(probe.Connect(gatePort_, "127.0.1.2"));
      ASSERT_EQ(probe.Reply(), 220) << ReadFile("KQ.LOG");
      static_cast<void>(probe.Command("QUIT"));
    }
    for (int k = 0; k < 2; ++k) {
      const std::string id = "n" + std::to_string(kill) + "-" + std::to_string(k);
      Put(id + ".eml", MessageText(id));
      Swaks("alice@example.net", "bob@internal.test", "127.0.1.2", Path(id + ".eml"));
      fresh.push_back(id);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1000 + random() % 24000));
    const std::vector<uint64_t> rounds = RoundStamps(loggedBefore);
    const uint64_t killed = OutageStampNow();
    StopGate();
    ASSERT_FALSE(rounds.empty()) << ReadFile("KQ.LOG");
    // A round counts an attempt for the messages whose next try has come; the round logged last
    // may not have counted its attempts yet when it began just before the kill (or one more may
    // have begun after the log was read).
    const bool lastUnderWay = killed < rounds.back() + 3;
    const long logged = static_cast<long>(rounds.size());
    int checked = 0;
    for (const auto& [name, state] : States()) {
      const auto was = before.find(name);
      if (was == before.end() || forInside.count(name) == 0) {
        continue; // a new message, or a report
      }
      ++checked;
      long counted = was->second.attempts;
      uint64_t nextTry = was->second.nextTry;
      for (size_t round = 0; round < rounds.size(); ++round) {
        if (nextTry <= rounds[round] && !(lastUnderWay && round + 1 == rounds.size())) {
          ++counted;
          nextTry = std::min<uint64_t>(rounds[round] + kOutageRetrySeconds, was->second.expiry);
        }
      }
      // At most the latest attempt lost, none counted twice.
      EXPECT_GE(state.attempts, counted - 1) << name;
      EXPECT_LE(state.attempts, was->second.attempts + logged + 1) << name;
      if (HasFailure()) {
        FAIL() << name << " " << state.attempts << " attempts, " << was->second.attempts
               << " before, " << counted << " counted by " << logged << " rounds logged\n"
               << ReadFile("KQ.LOG");
      }
    }
    EXPECT_GT(checked, kOutageQueued - kOutageExpiring - 1);
  }

  // Still closed: the rounds go on until every expired message is reported (a round fails the
  // messages whose expiry has come after its attempt), then the stop of a server with the whole
  // queue. The smart host opens: the reports made so far and those still to come reach it.
  ASSERT_TRUE(smart_.Start(tools_, smartPort_, dir_ / "smart"));
  ASSERT_NO_FATAL_FAILURE(StartGate());
  ASSERT_TRUE(
      Eventually([&] { return smart_.Files().size() >= kOutageExpiring; }, std::chrono::minutes(3)))
      << smart_.Files().size() << " reports\n"
      << ReadFile("KQ.LOG");
  const auto stopping = SteadyClock::now();
  ASSERT_NO_FATAL_FAILURE(StopGateGracefully());
  std::cout << "SIGTERM with " << MessageFiles() << " messages queued: "
            << std::chrono::duration<double>(SteadyClock::now() - stopping).count() << " s\n";

  // The server is back.
  ASSERT_TRUE(inside_.Start(tools_, insidePort_, dir_ / "inside"));
  ASSERT_NO_FATAL_FAILURE(StartGate());
  const bool drained = Eventually([&] { return MessageFiles() == 0; }, std::chrono::minutes(5));
  ASSERT_TRUE(drained) << MessageFiles() << " left\n" << ReadFile("KQ.LOG");
  const size_t wantDelivered = kOutageQueued - kOutageExpiring + fresh.size();
  ASSERT_EQ(inside_.WaitFor(wantDelivered).size(), wantDelivered);
  const std::vector<SinkMessage> reports = smart_.WaitFor(kOutageExpiring);
  EXPECT_EQ(reports.size(), static_cast<size_t>(kOutageExpiring));

  std::vector<std::string> delivered = fresh;
  std::vector<std::string> expired;
  delivered.push_back("q00000");
  for (int number = 1; number < kOutageQueued; ++number) {
    (number <= kOutageExpiring ? expired : delivered).push_back(QueuedCopyId(number));
  }
  const std::map<std::string, int> inside = IdsIn(inside_.Files());
  const std::map<std::string, int> reported = IdsIn(smart_.Files());
  const auto count = [](const std::map<std::string, int>& seen, const std::string& id) {
    const auto found = seen.find(id);
    return found == seen.end() ? 0 : found->second;
  };
  for (const std::string& id : delivered) {
    EXPECT_EQ(count(inside, id), 1) << id << " delivered";
  }
  for (const std::string& id : expired) {
    EXPECT_EQ(count(inside, id), 0) << id << " delivered after its expiry";
    EXPECT_EQ(count(reported, id), 1) << id << " reported";
  }
}

} // namespace
} // namespace brask
