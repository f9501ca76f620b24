// Crash safety of the spool: a child process that keeps writing control files and splitting
// messages into Internet queues is killed with SIGKILL at random moments. After the start-up
// recovery of cut hand-offs every control file left must be whole, and the control files of each
// message together must name every one of its recipients exactly once.
#include "delivery/queue_manager.h"
#include "delivery/spool_hand_off.h"
#include "foundation/disk_file.h"
#include "mailformat/spool_file.h"
#include "mailformat/spool_folders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <set>
#include <string>

#include "tests/delivery/queue_plans.h"
#include "tests/foundation/killed_writer.h"
#include "tests/mailformat/spool_home.h"

namespace brask {
namespace {

const std::vector<std::string> kRecipients = {"a@d0.example", "b@d1.example", "c@d2.example",
                                              "d@d0.example", "e@d1.example"};

// The child's work, until it is killed: new messages, control files rewritten several times,
// then a split into one queue per domain. Each message is told apart by its message id. The
// first message split whole is reported.
[[noreturn]] void WriteSpoolForever(int child, FirstUnitReport& report) {
  for (int i = 0;; ++i) {
    DiskFile file;
    if (!CreateSpoolFile(file, "MSG-OUT", "MSG", "TXT", nullptr) ||
        file.Write("Subject: x\r\n\r\nbody\r\n", 20) != 20 || !file.Close()) {
      _exit(2);
    }
    SpoolMessage message;
    message.messagePath = file.Path();
    message.messageId = SharedString((std::to_string(child) + "-" + std::to_string(i)).c_str());
    message.sender = EnvelopeRecipient(SharedString("s@example.org"));
    for (const std::string& address : kRecipients) {
      message.recipients.Append(EnvelopeRecipient(SharedString(address.c_str())));
    }
    for (int round = 0; round < 2; ++round) {
      message.attempts = static_cast<uint32_t>(round);
      message.lastReplies.Append(SharedString(("451 try " + std::to_string(round)).c_str()));
      (void)message.WriteControlFile(kSpoolDirectionOutgoing);
    }
    QueueManager manager;
    if (QueueInternetForTest(manager, message, [](const SharedString& domain) { return domain; }) !=
        0) {
      _exit(3);
    }
    report();
  }
}

using SpoolCrashTest = SpoolHomeTest;

TEST_F(SpoolCrashTest, KilledWritersLeaveWholeControlFilesAndEveryRecipientOnce) {
  std::mt19937 random(20261212);
  for (int round = 0; round < 20; ++round) {
    ASSERT_NO_FATAL_FAILURE(KillWriterAfterFirstUnit(
        [round](FirstUnitReport& report) { WriteSpoolForever(round, report); },
        std::chrono::milliseconds(5 + random() % 40)));
  }

  static_cast<void>(RecoverHandOffRecords());
  StringArray names;
  ListSpoolControlFiles(kSpoolDirectionOutgoing, names);
  ASSERT_GT(names.Count(), 0u);
  std::map<std::string, std::multiset<std::string>> recipientsOfFamily;
  for (uint32_t i = 1; i <= names.Count(); ++i) {
    const std::string name = names.At(i)->CStr();
    SCOPED_TRACE(name);
    const std::string bytes = ReadFile("MSG-OUT/" + name);
    SpoolMessage message;
    message.controlPath = *names.At(i);
    ASSERT_TRUE(message.ReadControlFile(kSpoolDirectionOutgoing));
    ASSERT_GE(message.recipients.Count(), 1u);
    EXPECT_EQ(static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n')),
              55 + 10 * message.recipients.Count());
    EXPECT_TRUE(bytes.size() >= 2 && bytes.substr(bytes.size() - 2) == "\r\n");
    for (uint32_t r = 1; r <= message.recipients.Count(); ++r) {
      recipientsOfFamily[message.messageId.CStr()].insert(message.recipients.At(r)->address.CStr());
    }
  }
  const std::multiset<std::string> everyone(kRecipients.begin(), kRecipients.end());
  for (const auto& [family, recipients] : recipientsOfFamily) {
    SCOPED_TRACE(family);
    EXPECT_EQ(recipients, everyone);
  }
}

} // namespace
} // namespace brask
