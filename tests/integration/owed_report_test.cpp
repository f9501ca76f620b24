// Reports that cannot be written at first, with the real server: "MSG-OUT" is a small file system
// of its own, remounted read-only while a report to a sender is due and writable again later.
// The report owed is neither dropped nor sent twice: the sender gets it exactly once after the
// folder can be written again, whether the server ran on meanwhile or was restarted while the
// report was still owed, or killed once the folder was writable again. Three reports: the one that
// sets aside a message whose processing failed three times in a row, the delivery status
// notification of a recipient refused for good, and the relayed success notice of a recipient that
// asked for one from a next hop without DSN support.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/foundation/run_command.h"
#include "tests/foundation/small_file_system.h"
#include "tests/foundation/timed_waits.h"
#include "tests/integration/gate_fixture.h"

namespace brask {
namespace {

// The parameter: whether the server is stopped and started again while the report is still owed,
// or runs on until the folder is writable again.
class OwedReportGateTest : public GateTest, public ::testing::WithParamInterface<bool> {
protected:
  void TearDown() override {
    StopGate(); // before the file system under its spool goes
    outgoing_.Unmount();
    GateTest::TearDown();
  }

  // "MSG-OUT" on a file system of its own that the test can make read-only.
  void MountOutgoing() {
    std::string whyNot;
    ASSERT_TRUE(outgoing_.Mount(dir_ / "MSG-OUT", 16 * 1024 * 1024, whyNot)) << whyNot;
  }

  // The remount waits while the server has a file of the folder open for writing (a control
  // file rewritten), which makes it busy.
  void SetOutgoingReadOnly(bool readOnly) {
    int error = 0;
    const bool done = Eventually(
        [&] {
          if (outgoing_.SetReadOnly(readOnly)) {
            return true;
          }
          error = errno;
          return false;
        },
        kWait);
    ASSERT_TRUE(done) << std::strerror(error);
  }

  // Waits until the log holds text more often than before (the owed report was tried once more).
  void WaitLoggedAgain(const std::string& text, size_t before) {
    ASSERT_TRUE(Eventually([&] { return LogCount(text) > before; }, kWait)) << ReadFile("KQ.LOG");
  }

  // The names in a spool folder with the extension.
  std::vector<std::string> SpoolFiles(const char* folder, const char* extension) const {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / folder, ignored)) {
      if (entry.path().extension() == extension) {
        names.push_back(entry.path().filename().string());
      }
    }
    return names;
  }

  // The case's course while the report is owed: a restart with the folder still read-only, which
  // must find the report owed again; then the folder writable.
  void ThenWritable(const std::string& owedLine) {
    if (GetParam()) {
      ASSERT_NO_FATAL_FAILURE(StopGateGracefully());
      const size_t before = LogCount(owedLine);
      ASSERT_NO_FATAL_FAILURE(StartGate());
      ASSERT_NO_FATAL_FAILURE(WaitLoggedAgain(owedLine, before));
    }
    ASSERT_NO_FATAL_FAILURE(SetOutgoingReadOnly(false));
  }

  // Waits until both spool folders hold no message (nothing is left to report on or to send), then
  // gives the messages the smart host took, the reports to alice@example.net among them.
  std::vector<SinkMessage> SettledReports() {
    const bool settled = Eventually(
        [&] {
          return SpoolFiles("MSG-IN", ".TXT").empty() && SpoolFiles("MSG-OUT", ".TXT").empty() &&
                 !smart_.Files().empty();
        },
        kWait);
    EXPECT_TRUE(settled) << ReadFile("KQ.LOG");
    return smart_.WaitFor(1);
  }

  // A message for bob@internal.test whose recipient asked for a success notice (NOTIFY=SUCCESS)
  // is taken by an internal server without DSN support (smtp-sink -N) while "MSG-OUT" is
  // read-only: the relayed notice to alice@example.net cannot be written and stays owed (owedLine
  // logged once). The queue's retry delay is an hour: only "OSMTP.sig" makes it due again.
  void OweRelayedNotice(const std::string& owedLine) {
    ASSERT_NO_FATAL_FAILURE(MountOutgoing());
    WriteConfig("ExchOutboundNormalNextTry=3600\r\n");
    ASSERT_TRUE(smart_.Start(tools_, smartPort_, dir_ / "smart"));
    ASSERT_NO_FATAL_FAILURE(StartGate());
    const std::string message = WriteMessage("notify.eml", "notify");
    int status = -1;
    const std::string sent = RunCommand(
        "python3 -c \"import smtplib, sys; s = smtplib.SMTP('127.0.0.1', " +
            std::to_string(gatePort_) +
            ", local_hostname='client.test', source_address=('127.0.1.2', 0)); "
            "s.sendmail('alice@example.net', ['bob@internal.test'], "
            "open(sys.argv[1], 'rb').read(), rcpt_options=['NOTIFY=SUCCESS']); s.quit()\" " +
            message + " 2>&1",
        &status);
    ASSERT_EQ(status, 0) << sent;
    ASSERT_TRUE(Eventually([&] { return !SpoolFiles("MSG-OUT", ".ONX").empty(); }, kWait))
        << ReadFile("KQ.LOG");
    ASSERT_NO_FATAL_FAILURE(SetOutgoingReadOnly(true));
    ASSERT_TRUE(inside_.Start(tools_, insidePort_, dir_ / "inside", {"-N"}));
    Put("OSMTP.sig", "");
    ASSERT_NO_FATAL_FAILURE(WaitLoggedAgain("Failed to send DSN", 0));
    EXPECT_TRUE(Eventually([&] { return LogCount(owedLine) == 1; }, kWait))
        << "the notice owed was dropped: " << ReadFile("KQ.LOG");
  }

  // Makes the message's queue due ("OSMTP.sig", again until it is taken: a signal taken before a
  // start's reload makes nothing due) until the smart host has something.
  void DeliverNowUntilTheSmartHostHasMail() {
    ASSERT_TRUE(Eventually(
        [&] {
          if (!std::filesystem::exists(dir_ / "OSMTP.sig")) {
            Put("OSMTP.sig", "");
          }
          return !smart_.Files().empty();
        },
        kWait))
        << ReadFile("KQ.LOG");
  }

  static void ExpectOneReportTo(const std::vector<SinkMessage>& got, const std::string& sender,
                                const std::vector<std::string>& texts) {
    ASSERT_EQ(got.size(), 1U) << "want exactly one report";
    EXPECT_EQ(got[0].mailArgs.substr(0, got[0].mailArgs.find(' ')), "<>") << got[0].text;
    EXPECT_EQ(Recipients(got[0]), std::set<std::string>{"<" + sender + ">"}) << got[0].text;
    const std::string unfolded = Unfolded(got[0].text);
    for (const std::string& text : texts) {
      EXPECT_NE(unfolded.find(text), std::string::npos) << text << "\n" << got[0].text;
    }
  }

  // The text without the quoted-printable soft line breaks.
  static std::string Unfolded(std::string text) {
    for (size_t at = text.find("=\n"); at != std::string::npos; at = text.find("=\n", at)) {
      text.erase(at, 2);
    }
    return text;
  }

  SmallFileSystem outgoing_;
};

// A message whose hand-off fails three times in a row because "MSG-OUT" is read-only is due to be
// set aside with a 5.3.0 report, which cannot be written either. The message stays in "MSG-IN"
// (not processed again) until the folder is writable; then it is set aside and its sender gets the
// one report, also when the server was restarted while the report was owed.
TEST_P(OwedReportGateTest, SetAsideReportArrivesOnceTheFolderIsWritable) {
  const std::string owedLine = "could not be set aside together with its report to the sender";
  ASSERT_NO_FATAL_FAILURE(MountOutgoing());
  WriteConfig("ProcessingRetryDelay=1\r\n");
  ASSERT_TRUE(StartSinks());
  ASSERT_NO_FATAL_FAILURE(StartGate());
  ASSERT_NO_FATAL_FAILURE(SetOutgoingReadOnly(true));
  Swaks("alice@example.net", "bob@internal.test", "127.0.1.2",
        WriteMessage("aside.eml", "set aside"));
  // The third failed hand-off, then one more try of the set-aside: the report stays owed.
  ASSERT_NO_FATAL_FAILURE(WaitLoggedAgain(owedLine, 0));
  ASSERT_NO_FATAL_FAILURE(WaitLoggedAgain(owedLine, 1));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "MSG-ASIDE")) << "set aside without its report";
  ASSERT_NO_FATAL_FAILURE(ThenWritable(owedLine));

  ExpectOneReportTo(SettledReports(), "alice@example.net",
                    {"Status: 5.3.0", "could not be processed for delivery",
                     "it has been set aside for the postmaster"});
  EXPECT_EQ(SpoolFiles("MSG-ASIDE", ".TXT").size(), 1U) << ReadFile("KQ.LOG");
  EXPECT_TRUE(inside_.Files().empty()) << "the message set aside was delivered";
  EXPECT_EQ(LogCount("its processing failed in the same way at 3 runs in a row"), 1U);
  EXPECT_EQ(LogCount("Processing inbound message from"), 3U) << "processed again while owed";
  EXPECT_EQ(LogCount("Sending DSN (type failed) 5.3.0"), 1U) << "logged as sent at each try";
}

// A recipient that the internal server refuses for good while "MSG-OUT" is read-only: its delivery
// status notification cannot be written, so the message stays queued as it was; once the folder
// is writable, the next attempt meets the refusal again and the sender gets the one notification.
TEST_P(OwedReportGateTest, DeliveryNotificationArrivesOnceTheFolderIsWritable) {
  const std::string owedLine = "could not be written: its refused recipients stay queued";
  ASSERT_NO_FATAL_FAILURE(MountOutgoing());
  WriteConfig("ExchOutboundNormalNextTry=1\r\n");
  // The internal server is not there yet: the message waits in its queue in "MSG-OUT".
  ASSERT_TRUE(smart_.Start(tools_, smartPort_, dir_ / "smart"));
  ASSERT_NO_FATAL_FAILURE(StartGate());
  Swaks("alice@example.net", "nobody@internal.test", "127.0.1.2",
        WriteMessage("refused.eml", "for nobody"));
  ASSERT_TRUE(Eventually([&] { return !SpoolFiles("MSG-OUT", ".ONX").empty(); }, kWait))
      << ReadFile("KQ.LOG");
  ASSERT_NO_FATAL_FAILURE(SetOutgoingReadOnly(true));
  ASSERT_TRUE(inside_.Start(tools_, insidePort_, dir_ / "inside",
                            {"-f", "RCPT", "-B", "550 5.1.1 No such user here"}));
  // Refused, its notification not written, and refused once more: the notification stays owed.
  ASSERT_NO_FATAL_FAILURE(WaitLoggedAgain(owedLine, 0));
  ASSERT_NO_FATAL_FAILURE(WaitLoggedAgain(owedLine, 1));
  EXPECT_EQ(SpoolFiles("MSG-OUT", ".TXT").size(), 1U) << "the message left without its report";
  ASSERT_NO_FATAL_FAILURE(ThenWritable(owedLine));

  ExpectOneReportTo(SettledReports(), "alice@example.net",
                    {"nobody@internal.test", "550 5.1.1 No such user here"});
  EXPECT_TRUE(inside_.Files().empty());
  EXPECT_EQ(LogCount("Sending DSN (type failed)"), 1U) << "logged as sent at each try";
}

// A recipient that asked for a success notice (NOTIFY=SUCCESS) gets the message from an internal
// server without DSN support while "MSG-OUT" is read-only: the relayed notice cannot be written.
// The recipient stays recorded with the message as owed that notice only: further rounds (made
// due by "OSMTP.sig") try the notice again without delivering again; once the folder is writable
// the sender gets the one notice and the recipient still has one copy, also when the server was
// stopped and started again while the notice was owed.
TEST_P(OwedReportGateTest, RelayedSuccessNoticeArrivesOnceTheFolderIsWritable) {
  const std::string owedLine = "could not be written: the recipients that received the message";
  ASSERT_NO_FATAL_FAILURE(OweRelayedNotice(owedLine));
  // One more round while the folder is read-only (the message was held back when the line was
  // written): the notice is tried again, the message is not sent again.
  Put("OSMTP.sig", "");
  EXPECT_TRUE(Eventually([&] { return LogCount(owedLine) == 2; }, kWait))
      << "the notice owed was not tried again: " << ReadFile("KQ.LOG");
  EXPECT_EQ(LogCount("Failed to send DSN"), 2U) << ReadFile("KQ.LOG");
  EXPECT_EQ(inside_.WaitFor(1).size(), 1U) << ReadFile("KQ.LOG");
  ASSERT_NO_FATAL_FAILURE(SetOutgoingReadOnly(false));
  if (GetParam()) {
    // The control file rewritten meanwhile, or at the stop, records the recipient as owed.
    ASSERT_NO_FATAL_FAILURE(StopGateGracefully());
    ASSERT_NO_FATAL_FAILURE(StartGate());
  }
  ASSERT_NO_FATAL_FAILURE(DeliverNowUntilTheSmartHostHasMail());

  ExpectOneReportTo(SettledReports(), "alice@example.net",
                    {"Action: relayed", "bob@internal.test"});
  EXPECT_EQ(inside_.WaitFor(1).size(), 1U) << "delivered again: " << ReadFile("KQ.LOG");
}

// The owed notice's state reaches the control file as soon as the folder takes writes, not at the
// message's next round (an hour off here): the server is killed (SIGKILL) 25 seconds after
// "MSG-OUT" is writable again, with no round of the queue in between, and after the start the
// sender gets the one notice while the recipient keeps the one copy it had.
class OwedNoticeKillGateTest : public OwedReportGateTest {};

TEST_F(OwedNoticeKillGateTest, RelayedNoticeOwedSurvivesAKillAfterTheFolderIsWritable) {
  const std::string owedLine = "could not be written: the recipients that received the message";
  ASSERT_NO_FATAL_FAILURE(OweRelayedNotice(owedLine));
  EXPECT_EQ(inside_.WaitFor(1).size(), 1U) << ReadFile("KQ.LOG");
  ASSERT_NO_FATAL_FAILURE(SetOutgoingReadOnly(false));
  std::this_thread::sleep_for(std::chrono::seconds(25));
  StopGate();
  ASSERT_NO_FATAL_FAILURE(StartGate());
  ASSERT_NO_FATAL_FAILURE(DeliverNowUntilTheSmartHostHasMail());

  ExpectOneReportTo(SettledReports(), "alice@example.net",
                    {"Action: relayed", "bob@internal.test"});
  EXPECT_EQ(inside_.WaitFor(1).size(), 1U) << "delivered again: " << ReadFile("KQ.LOG");
}

INSTANTIATE_TEST_SUITE_P(Owed, OwedReportGateTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& restart) {
                           return std::string(restart.param ? "AcrossARestart" : "WithinTheRun");
                         });

} // namespace
} // namespace brask
