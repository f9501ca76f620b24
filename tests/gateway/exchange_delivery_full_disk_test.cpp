// Delivery to the internal mail server while the spool's file system has no room left, filled for
// real ("MSG-OUT" is a small file system of its own): a report (DSN) owed on a message that cannot
// be written keeps the message in its queue with its files as they were, held back for the retry
// interval without an attempt counted; a recipient the server took leaves the message all the
// same. Once there is room again, the next round writes the report and the message leaves. No
// recipient gets a message twice, and no report is lost.
#include "foundation/status_codes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "exchange_delivery_fixture.h"
#include "full_spool.h"
#include "tests/foundation/cannot_run.h"

namespace brask {
namespace {

namespace fs = std::filesystem;

class ExchangeFullDiskTest : public ExchangeDeliveryTest {
protected:
  void TearDown() override {
    spool_.Unmount();
    ExchangeDeliveryTest::TearDown();
  }

  static std::vector<std::string> Addresses(const SpoolMessage& message) {
    std::vector<std::string> addresses;
    for (uint32_t position = 1; position <= message.recipients.Count(); ++position) {
      addresses.emplace_back(message.recipients.At(position)->address.CStr());
    }
    return addresses;
  }

  FullSpoolFolder spool_;
};

// What the internal server does with the message and which report is owed on it.
struct FullDiskCase {
  const char* label;
  std::string script;            // the scripted internal server
  bool expired;                  // past its expiry: the expiry's report is owed (no transfer)
  std::vector<std::string> kept; // the message's recipients while the report waits
  bool controlFileKept;          // its control file as it was (nobody took the message)
  size_t wantRcptR0;             // RCPT commands for r0 in both rounds
};

TEST_F(ExchangeFullDiskTest, ReportThatCannotBeWrittenKeepsTheMessageUntilThereIsRoom) {
  const std::vector<FullDiskCase> cases = {
      {"refused for good after the data",
       R"({"replies":{"DATA-END":["554 5.7.1 not taken"]}})",
       false,
       {"r0@corp.test", "r1@corp.test"},
       true,
       2},
      {"expired", R"({"replies":{}})", true, {"r0@corp.test", "r1@corp.test"}, true, 0},
      // The server took r0: it leaves the message, which waits for the report on r1 alone.
      {"taken for one recipient, the other refused for good",
       R"({"per_connection":[{"replies":{"RCPT":["250 ok","550 5.1.1 unknown"]}}],)"
       R"("replies":{"RCPT":["550 5.1.1 unknown"]}})",
       false,
       {"r1@corp.test"},
       false,
       1},
  };
  int number = 0;
  for (const FullDiskCase& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptServer server(c.script);
    Prepare(server.Port(), {});
    std::string whyNot;
    if (!spool_.Mount(dir_ / "MSG-OUT", whyNot)) {
      BRASK_CANNOT_RUN(kNeedsRoot)
          << "the full spool needs a small file system of its own: " << whyNot;
    }
    const std::string name = "MSG0009" + std::to_string(++number);
    const SpoolMessage queued = Queue(name, {"r0@corp.test", "r1@corp.test"});
    const std::string controlBefore = ReadFile("MSG-OUT/" + name + ".ONX");
    ASSERT_FALSE(controlBefore.empty());
    if (c.expired) {
      clock_.Advance(86401);
    }
    // A round of the queue; an expired message only meets the round's end, its expiry.
    const auto round = [&] {
      if (!c.expired) {
        DeliverRound();
        return;
      }
      const ConnectionFlags flags = ExchangeConnectionFlags();
      const SmtpClientOptions options = ExchangeClientOptions();
      ExchangeDeliveryWorker worker(gateway_.get(), FirstQueueKey(), &flags, &options);
      worker.ExpireMessages();
    };
    ASSERT_TRUE(spool_.Fill());

    round();

    // What a start after a kill would read now: the recipients the server took are gone from the
    // control file on disk, though there is no room for a new one.
    SpoolMessage onDisk;
    onDisk.controlPath = queued.controlPath;
    ASSERT_TRUE(onDisk.ReadControlFile(kSpoolDirectionOutgoing));
    EXPECT_EQ(Addresses(onDisk), c.kept);
    std::vector<SpoolMessage> left = Queued();
    ASSERT_EQ(left.size(), 1u) << "the message left without its report";
    EXPECT_EQ(Addresses(left[0]), c.kept);
    EXPECT_EQ(left[0].attempts, 0u) << "the attempt that could not be written down counts not";
    EXPECT_EQ(left[0].nextTry, Now() + 300);
    EXPECT_TRUE(fs::exists(Path("MSG-OUT/" + name + ".TXT")));
    if (c.controlFileKept) {
      EXPECT_EQ(ReadFile("MSG-OUT/" + name + ".ONX"), controlBefore);
    }
    EXPECT_EQ(spool_.Files(), (std::vector<std::string>{name + ".ONX", name + ".TXT"}));
    EXPECT_TRUE(Notifications().empty());
    EXPECT_EQ(LinesWith("The report on message " + name + " could not be written").size(), 1u);

    // Room again: the queue's next poll writes the control file of the message's recipients,
    // and the next round its report.
    spool_.Free();
    int32_t due = 0;
    EXPECT_FALSE(gateway_->internalQueues.NextDueQueue(due));
    SpoolMessage stored;
    stored.controlPath = queued.controlPath;
    ASSERT_TRUE(stored.ReadControlFile(kSpoolDirectionOutgoing));
    EXPECT_EQ(Addresses(stored), c.kept);
    clock_.Advance(300);
    round();

    EXPECT_TRUE(Queued().empty());
    EXPECT_FALSE(fs::exists(Path("MSG-OUT/" + name + ".TXT")));
    const std::vector<SpoolMessage> notices = Notifications();
    ASSERT_EQ(notices.size(), 1u);
    const std::string report = ReadWholeFile(notices[0].messagePath.CStr());
    // The report names the recipients that waited for it, and no other.
    for (const char* address : {"r0@corp.test", "r1@corp.test"}) {
      const bool waited = std::find(c.kept.begin(), c.kept.end(), address) != c.kept.end();
      EXPECT_EQ(report.find("Final-Recipient: rfc822; " + std::string(address)) !=
                    std::string::npos,
                waited)
          << address << "\n"
          << report;
    }
    size_t rcptR0 = 0;
    for (const std::string& command : CommandTexts(server.Commands())) {
      rcptR0 += command.rfind("RCPT TO:<r0@corp.test>", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(rcptR0, c.wantRcptR0);
  }
}

// The server takes r0 and refuses r1 for good while the disk is full: r1's report waits, and the
// control file, which cannot be replaced through a new file, is rewritten in place without r0.
// A stop while the disk is still full (its last rewrite of pending control files fails as well)
// and a start once there is room: the message is read from disk with r1 alone, so r0 does not get
// the message a second time, and r1's report goes out.
TEST_F(ExchangeFullDiskTest, RecipientTakenOnAFullDiskIsNotDeliveredAgainAfterARestart) {
  ScriptServer server(R"({"per_connection":[{"replies":{"RCPT":["250 ok","550 5.1.1 unknown"]}}],)"
                      R"("replies":{"RCPT":["550 5.1.1 unknown"]}})");
  Prepare(server.Port(), {});
  std::string whyNot;
  if (!spool_.Mount(dir_ / "MSG-OUT", whyNot)) {
    BRASK_CANNOT_RUN(kNeedsRoot) << "the full spool needs a small file system of its own: "
                                 << whyNot;
  }
  const SpoolMessage queued = Queue("MSG00099", {"r0@corp.test", "r1@corp.test"});
  ASSERT_TRUE(spool_.Fill());
  DeliverRound();
  ASSERT_EQ(Queued().size(), 1u);

  gateway_.reset(); // the stop, while the disk is full
  spool_.Free();
  Prepare(server.Port(), {});
  gateway_->ReloadOutboundSpool();
  ASSERT_EQ(Queued().size(), 1u);
  EXPECT_EQ(Addresses(Queued()[0]), std::vector<std::string>{"r1@corp.test"});
  DeliverRound();

  size_t rcptR0 = 0;
  for (const std::string& command : CommandTexts(server.Commands())) {
    rcptR0 += command.rfind("RCPT TO:<r0@corp.test>", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(rcptR0, 1u) << "r0 got the message again";
  EXPECT_TRUE(Queued().empty());
  ASSERT_EQ(Notifications().size(), 1u);
  const std::string report = ReadWholeFile(Notifications()[0].messagePath.CStr());
  EXPECT_NE(report.find("Final-Recipient: rfc822; r1@corp.test"), std::string::npos) << report;
  EXPECT_EQ(report.find("Final-Recipient: rfc822; r0@corp.test"), std::string::npos) << report;
}

} // namespace
} // namespace brask
