// A process that receives nothing but works through 200 messages of "MSG-IN" is killed with
// SIGKILL again and again and restarted: at the end every message has reached a delivery queue
// ("MSG-OUT" with control files naming each of its recipients exactly once: no restart hands a
// message off twice), "MSG-IN" is empty, and no message was set aside: a kill, however often it
// cuts the same message's run, is no crash of the message.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "processing_fixture.h"

namespace brask {
namespace {

constexpr int kMessages = 200;

class ProcessingCrashTest : public ProcessingTest {
protected:
  // The start-up of a pass and the housekeeping thread's starts, until "MSG-IN" is worked off.
  [[noreturn]] void RunPassInChild(GatewayServer& gateway) {
    gateway.ReloadInboundSpool();
    gateway.ready.store(1);
    for (int tick = 0; tick < 60000; ++tick) {
      gateway.StartQueuedProcessing();
      if (Drained(gateway) && Files("MSG-IN", ".INX").empty()) {
        _exit(0);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    _exit(3);
  }

  // Subject of the message file named by a control file of "MSG-OUT" -> its recipients, each as
  // often as a control file names it.
  std::map<std::string, std::multiset<std::string>> QueuedRecipients() const {
    std::map<std::string, std::multiset<std::string>> bySubject;
    for (const auto& entry : std::filesystem::directory_iterator(Path("MSG-OUT"))) {
      if (entry.path().extension() != ".ONX") {
        continue;
      }
      SpoolMessage read;
      read.controlPath = entry.path().string().c_str();
      EXPECT_TRUE(read.ReadControlFile(kSpoolDirectionOutgoing)) << entry.path();
      std::ifstream in(read.messagePath.CStr(), std::ios::binary);
      std::string line;
      std::string subject;
      while (std::getline(in, line) && line != "\r") {
        if (line.rfind("Subject: ", 0) == 0) {
          subject = line.substr(9, line.size() - 10);
        }
      }
      for (uint32_t i = 1; i <= read.recipients.Count(); ++i) {
        bySubject[subject].insert(read.recipients.At(i)->address.CStr());
      }
    }
    return bySubject;
  }
};

TEST_F(ProcessingCrashTest, KilledAndRestartedEveryMessageReachesAQueue) {
  GatewayServer& gateway =
      Prepare({"InboundQueueMaxThread=4", "OutboundQueueMaxThread=4", "Verbose=0"});
  std::map<std::string, std::set<std::string>> want;
  for (int i = 0; i < kMessages; ++i) {
    const std::string n = std::to_string(i);
    std::vector<std::string> recipients;
    switch (i % 3) {
    case 0:
      recipients = {"a" + n + "@corp.test"};
      break;
    case 1:
      recipients = {"b" + n + "@ext.test", "c" + n + "@ext.test"};
      break;
    default: // split by side when received, whole after a restart
      recipients = {"d" + n + "@corp.test", "e" + n + "@ext.test"};
      break;
    }
    char name[16];
    std::snprintf(name, sizeof name, "MSG%05d", i);
    std::vector<const char*> addresses;
    for (const std::string& address : recipients) {
      addresses.push_back(address.c_str());
    }
    Received(name, "s@ext.test", addresses, 1 + i % 5, PlainText("M" + n));
    want["M" + n] = std::set<std::string>(recipients.begin(), recipients.end());
  }
  std::mt19937 random(20261213);
  int killed = 0;
  bool finished = false;
  for (int round = 0; round < 40 && !finished; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      RunPassInChild(gateway);
    }
    // The last rounds run to the end; the others are cut short at a random moment.
    const bool cut = round < 12;
    int status = 0;
    if (cut) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 150));
      ASSERT_EQ(kill(child, SIGKILL), 0);
    }
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (WIFSIGNALED(status)) {
      ++killed;
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      ASSERT_EQ(WEXITSTATUS(status), 0);
      finished = true;
    }
  }
  ASSERT_TRUE(finished);
  EXPECT_GT(killed, 0);
  EXPECT_TRUE(Files("MSG-IN", ".INX").empty());
  EXPECT_FALSE(std::filesystem::exists(Path("MSG-ASIDE"))) << "a killed run set a message aside";
  const std::map<std::string, std::multiset<std::string>> queued = QueuedRecipients();
  for (const auto& [subject, recipients] : want) {
    SCOPED_TRACE(subject);
    const auto found = queued.find(subject);
    ASSERT_NE(found, queued.end());
    for (const std::string& recipient : recipients) {
      EXPECT_EQ(found->second.count(recipient), 1U) << recipient;
    }
  }
}

} // namespace
} // namespace brask
