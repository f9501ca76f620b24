// braskgate itself receiving mail: a pass starts its listener from the settings and a message
// sent with swaks is stored and processed; and no message answered 250 is lost while the server
// is killed with SIGKILL and restarted under a stream of messages.
#include "config/platform/child_process.h"
#include "mailformat/spool_folders.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "notification_fixture.h"
#include "tests/foundation/cannot_run.h"
#include "tests/foundation/run_command.h"
#include "tests/foundation/temp_home.h"
#include "tests/gateway/background_smtp_send.h"
#include "tests/net/peer_program.h"

namespace brask {
namespace {

class ListenerProcessTest : public TempHomeTest {
protected:
  void TearDown() override {
    if (child_.pid > 0) {
      KillChildProcess(child_);
    }
    TempHomeTest::TearDown();
  }

  // Settings with which the start-up succeeds and nothing reaches beyond loopback: the listener
  // on 127.0.0.1 at port_, the internal mail server at a port held closed for the whole test (its
  // mail stays queued in "MSG-OUT"; a merely free port could be taken by a test running beside
  // this one, whose server would then take the mail out of the spool).
  void WriteSettings() {
    port_ = FreeLoopbackPort();
    ASSERT_NE(internalPort_.Port(), 0);
    Put("brask.ini", "Interval=1\r\n"
                     "OutboundSMTPSendTyp=0\r\n"
                     "SmartHost=127.0.0.1\r\n"
                     "NameServer=127.0.0.1\r\n"
                     "ExchHost=127.0.0.1\r\n"
                     "ExchOutboundPort=" +
                         std::to_string(internalPort_.Port()) +
                         "\r\n"
                         "ExchInboundDomain=example.com\r\n"
                         "Postmaster=postmaster@example.com\r\n"
                         "SMTPMainMachineName=mx.example.com\r\n"
                         "ReverseLookup=0\r\n"
                         "SMTPIPAddress=127.0.0.1\r\n"
                         "SMTPInboundPort=" +
                         std::to_string(port_) + "\r\n");
  }

  // Starts the program and waits until its listener answers.
  void StartServer() {
    ASSERT_EQ(StartChildProcessToFile({BRASK_GATE_PROGRAM}, Path("stdout.txt"), child_), 0);
    for (int i = 0; i < 600; ++i) {
      if (Answers()) {
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const std::string log = ReadFile("KQ.LOG");
    FAIL() << "the listener did not answer: "
           << log.substr(log.size() > 3000 ? log.size() - 3000 : 0) << ReadFile("stdout.txt");
  }

  // True when a connection to the listener gets a greeting.
  bool Answers() const {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    bool greeted = false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      char buffer[4] = {};
      greeted = recv(fd, buffer, 3, MSG_WAITALL) == 3 && std::string(buffer, 3) == "220";
    }
    close(fd);
    return greeted;
  }

  // The text of every message file in "MSG-IN" and "MSG-OUT".
  std::string SpoolTexts() const {
    std::string all;
    for (const char* folder : {"MSG-IN", "MSG-OUT"}) {
      if (!std::filesystem::exists(dir_ / folder)) {
        continue;
      }
      for (const auto& entry : std::filesystem::directory_iterator(dir_ / folder)) {
        if (entry.path().extension() == ".TXT") {
          std::ifstream in(entry.path(), std::ios::binary);
          std::ostringstream text;
          text << in.rdbuf();
          all += text.str();
        }
      }
    }
    return all;
  }

  ChildProcess child_;
  int port_ = 0;
  HeldLoopbackPort internalPort_{HeldLoopbackPort::kClosed};
};

TEST_F(ListenerProcessTest, ThePassListensAndStoresMail) {
  if (access("/usr/bin/swaks", X_OK) != 0) {
    BRASK_CANNOT_RUN(kNeedsTool) << "swaks is not installed (scripts/deps.sh test)";
  }
  WriteSettings();
  ASSERT_NO_FATAL_FAILURE(StartServer());
  int status = -1;
  const std::string swaks =
      RunCommand("swaks --server 127.0.0.1:" + std::to_string(port_) +
                     " --from alice@ext.test --to bob@example.com --header 'Subject: via the pass'"
                     " 2>&1",
                 &status);
  EXPECT_EQ(status, 0) << swaks;
  EXPECT_NE(swaks.find("<-  220 mx.example.com ESMTP"), std::string::npos) << swaks;
  bool queued = false;
  for (int i = 0; i < 600 && !queued; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    queued = SpoolTexts().find("Subject: via the pass") != std::string::npos &&
             std::filesystem::exists(dir_ / "MSG-OUT") &&
             !std::filesystem::is_empty(dir_ / "MSG-OUT");
  }
  EXPECT_TRUE(queued) << ReadFile("KQ.LOG");
  const std::string log = ReadFile("KQ.LOG");
  EXPECT_NE(log.find("SMTP inbound connection manager started on IPv4"), std::string::npos) << log;
}

// Every message answered 250 is in a spool folder after the server was killed three times while
// ten clients sent 2,000 messages.
TEST_F(ListenerProcessTest, NoAcceptedMessageIsLostToSigkill) {
  WriteSettings();
  ASSERT_NO_FATAL_FAILURE(StartServer());
  BackgroundSmtpSend sender("127.0.0.1", port_, "127.0.1.40", "alice@ext.test", "bob@example.com",
                            2000, 10, Path("accepted.txt"));
  for (int kill = 0; kill < 3; ++kill) {
    // Each pass is killed while it takes mail: once it has answered 20 messages (with ten
    // clients, at most ten replies written by the killed pass can still be on their way).
    sender.WaitAccepted(sender.Accepted() + 20, std::chrono::seconds(120));
    KillChildProcess(child_);
    ASSERT_NO_FATAL_FAILURE(StartServer());
  }
  ASSERT_TRUE(sender.WaitEnded(std::chrono::seconds(500)));
  const std::string replies = sender.Output();
  KillChildProcess(child_);
  const std::string spool = SpoolTexts();
  std::istringstream lines(replies);
  int number = 0;
  int accepted = 0;
  int lost = 0;
  for (std::string line; std::getline(lines, line); ++number) {
    if (line.rfind("DATA 250 ", 0) != 0) {
      continue;
    }
    ++accepted;
    const std::string subject = "Subject: message " + std::to_string(number) + "\r\n";
    if (spool.find(subject) == std::string::npos) {
      ++lost;
      ADD_FAILURE() << "message " << number << " was answered 250 and is not in the spool";
    }
  }
  EXPECT_EQ(number, 2000);
  EXPECT_GT(accepted, 100) << replies.substr(0, 2000);
  EXPECT_EQ(lost, 0);
}

// The reply swaks shows to its RCPT TO for the recipient (the line after the command).
std::string RcptReply(const std::string& swaks, const std::string& recipient) {
  const size_t command = swaks.find("RCPT TO:<" + recipient + ">");
  if (command == std::string::npos) {
    return "";
  }
  const size_t start = swaks.find('\n', command);
  const size_t end = swaks.find('\n', start + 1);
  return start == std::string::npos ? "" : swaks.substr(start + 1, end - start - 1);
}

// Grey-listing and the inbound address black list through the listener of braskgate, which runs
// under libfaketime: the test moves the server's clock by rewriting the time file (the sliced
// waits keep the real monotonic clock).
TEST_F(ListenerProcessTest, GreyListingAndBlackListThroughTheListener) {
  const char* preload = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
  if (access("/usr/bin/swaks", X_OK) != 0 || access(preload, R_OK) != 0) {
    BRASK_CANNOT_RUN(kNeedsTool) << "swaks or faketime is not installed (scripts/deps.sh test)";
  }
  WriteSettings();
  Put("brask.ini", ReadFile("brask.ini") +
                       "InboundGreyList=1\r\nVerboseGrey=1\r\nInboundAddressBlackList=1\r\n"
                       "InboundAddressBlackListBlockSMTPLevel=1\r\n");
  Put("AdrIBL-A.dat", "spam@bad.test\r\n"); // imported at start-up (no "AdrIBL-B.dat")
  const std::string timeFile = Path("faketime.txt");
  Put("faketime.txt", "+0\n");
  // NOLINTBEGIN(concurrency-mt-unsafe): no other thread runs while the child starts
  // Under AddressSanitizer the preloaded library comes before the sanitizer's runtime.
  const char* asanOptions = getenv("ASAN_OPTIONS");
  const std::string savedAsanOptions = asanOptions != nullptr ? asanOptions : "";
  setenv("ASAN_OPTIONS", (savedAsanOptions + ":verify_asan_link_order=0").c_str(), 1);
  setenv("LD_PRELOAD", preload, 1);
  setenv("FAKETIME_TIMESTAMP_FILE", timeFile.c_str(), 1);
  setenv("FAKETIME_NO_CACHE", "1", 1);
  setenv("FAKETIME_DONT_FAKE_MONOTONIC", "1", 1);
  // File times stay real: shifted ones would look like changed settings files (a restart).
  setenv("NO_FAKE_STAT", "1", 1);
  StartServer();
  for (const char* name : {"LD_PRELOAD", "FAKETIME_TIMESTAMP_FILE", "FAKETIME_NO_CACHE",
                           "FAKETIME_DONT_FAKE_MONOTONIC", "NO_FAKE_STAT"}) {
    unsetenv(name);
  }
  if (asanOptions != nullptr) {
    setenv("ASAN_OPTIONS", savedAsanOptions.c_str(), 1);
  } else {
    unsetenv("ASAN_OPTIONS");
  }
  // NOLINTEND(concurrency-mt-unsafe)
  if (HasFatalFailure()) {
    return;
  }
  const auto send = [&](const std::string& from, const std::string& to) {
    return RunCommand("swaks --server 127.0.0.1:" + std::to_string(port_) +
                      " --local-interface 127.0.1.6 --quit-after RCPT --from " + from + " --to " +
                      to + " 2>&1");
  };
  std::string swaks = send("alice@ext.test", "bob@example.com");
  EXPECT_EQ(RcptReply(swaks, "bob@example.com").rfind("<** 451 4.7.1", 0), 0u) << swaks;
  // Too early: still refused.
  Put("faketime.txt", "+100\n");
  swaks = send("alice@ext.test", "bob@example.com");
  EXPECT_EQ(RcptReply(swaks, "bob@example.com").rfind("<** 451 4.7.1", 0), 0u) << swaks;
  // 301 seconds after the first attempt the triplet passes, and the address is now compliant.
  Put("faketime.txt", "+301\n");
  swaks = send("alice@ext.test", "bob@example.com");
  EXPECT_EQ(RcptReply(swaks, "bob@example.com").rfind("<-  250", 0), 0u) << swaks;
  swaks = send("other@ext.test", "carol@example.com");
  EXPECT_EQ(RcptReply(swaks, "carol@example.com").rfind("<-  250", 0), 0u) << swaks;
  // The black list comes before the grey list: the sender and its BATV form are refused.
  for (const char* sender : {"spam@bad.test", "prvs=0123abcd=spam@bad.test"}) {
    SCOPED_TRACE(sender);
    swaks = send(sender, "bob@example.com");
    const std::string reply = RcptReply(swaks, "bob@example.com");
    EXPECT_EQ(reply.rfind("<** 550 5.7.1", 0), 0u) << swaks;
    EXPECT_NE(reply.find("e-mail address access denied"), std::string::npos) << swaks;
  }
  const std::string log = ReadFile("KQ.LOG");
  EXPECT_NE(log.find("Grey: Triplet is new"), std::string::npos) << log;
  EXPECT_NE(log.find("Grey: Triplet is too early"), std::string::npos) << log;
  EXPECT_NE(log.find("Grey: Triplet is ok"), std::string::npos) << log;
}

// Outbound mail from the internal side (swaks from 127.0.0.1) teaches braskgate: each feed
// message changes its list (the journals are read after each one), is never delivered, and its
// confirmation reaches the internal mail server (an aiosmtpd catcher), read by python3's email
// package; a personal message goes on to the smart host (the same catcher).
TEST_F(ListenerProcessTest, FeedMessagesThroughTheListener) {
  if (access("/usr/bin/swaks", X_OK) != 0 ||
      RunCommand("/usr/bin/python3 -c 'import aiosmtpd' 2>&1") != "") {
    BRASK_CANNOT_RUN(kNeedsTool)
        << "swaks or python3-aiosmtpd is not installed (scripts/deps.sh test)";
  }
  WriteSettings();
  const int catcherPort = FreeLoopbackPort();
  std::filesystem::create_directories(dir_ / "caught");
  Put("brask.ini", ReadFile("brask.ini") + "ExchOutboundPort=" + std::to_string(catcherPort) +
                       "\r\nSmartHostPort=" + std::to_string(catcherPort) +
                       "\r\nVerbose=1\r\n"
                       "OutboundAddressWhiteList=1\r\n"
                       "OutboundAddressWhiteListFeedAdd=awl-add@gw.test\r\n"
                       "InboundAddressBlackList=1\r\n"
                       "InboundAddressBlackListFeedAdd=bl-add@gw.test\r\n"
                       "OutboundBadReciFromAddress=*@example.com\r\n"
                       "OutboundBadReciFeedAdd=bad-add@gw.test\r\n");
  PeerProgram catcher;
  ASSERT_TRUE(catcher.Start({"/usr/bin/python3",
                             std::string(BRASK_FIXTURES) + "/gateway/learning/mail_catcher.py",
                             std::to_string(catcherPort), Path("caught")}));
  ASSERT_TRUE(catcher.WaitListening(catcherPort, 20));
  ASSERT_NO_FATAL_FAILURE(StartServer());

  struct Case {
    const char* label;
    const char* to;
    const char* subject;
    const char* recipient; // of the message that reaches the catcher
    const char* body;      // its text (a confirmation), or "" for the personal message
    const char* journal;   // a file that holds journalText afterwards, or ""
    const char* journalText;
  };

  const Case cases[] = {
      {"white-list add", "awl-add@gw.test", "carol@ext.test", "alice@example.com",
       "carol@ext.test was added to the White List\n", "", ""},
      {"subject that is no address", "awl-add@gw.test", "add my friend", "alice@example.com",
       "add my friend wasn't added to the White List\n", "", ""},
      {"black-list add", "bl-add@gw.test", "spammer@ext.test", "alice@example.com",
       "spammer@ext.test was added to the Black List\n", "AdrIBL-A.dat", "spammer@ext.test"},
      {"bad-recipient add", "bad-add@gw.test", "gone@remote.test", "alice@example.com",
       "gone@remote.test was added to the Bad Recipient list\n\n", "BARE-A.dat",
       "alice@example.com:gone@remote.test:5xx:"},
      {"personal mail", "dave@ext.test", "Lunch on Friday", "dave@ext.test", "", "", ""},
  };
  int caught = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    int status = -1;
    const std::string swaks = RunCommand("swaks --server 127.0.0.1:" + std::to_string(port_) +
                                             " --from alice@example.com --to " + c.to +
                                             " --header 'Subject: " + c.subject + "' 2>&1",
                                         &status);
    ASSERT_EQ(status, 0) << swaks;
    ++caught;
    const std::string name = "caught/" + std::to_string(caught);
    bool arrived = false;
    for (int i = 0; i < 600 && !arrived; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      arrived = std::filesystem::exists(dir_ / (name + ".eml"));
    }
    ASSERT_TRUE(arrived) << ReadFile("KQ.LOG");
    EXPECT_EQ(ReadFile(name + ".rcpt"), std::string(c.recipient) + "\n");
    if (c.body[0] != '\0') {
      EXPECT_EQ(DecodedTextBody(SPath(name + ".eml")), c.body);
    }
    if (c.journal[0] != '\0') {
      const std::string journal = ReadFile(c.journal);
      EXPECT_NE(journal.find(c.journalText), std::string::npos) << journal;
    }
  }
  const std::string badRecipients = ReadFile("BARE-A.dat");
  EXPECT_NE(badRecipients.find(":manual added\r\n"), std::string::npos) << badRecipients;
  // Nothing more arrives: no feed message went on to its feed address.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_FALSE(std::filesystem::exists(dir_ / ("caught/" + std::to_string(caught + 1) + ".eml")));
  const std::string log = ReadFile("KQ.LOG");
  EXPECT_NE(log.find("  Why: White List add message, e-mail was added"), std::string::npos);
  EXPECT_NE(log.find("  Why: White List add message, e-mail wasn't added"), std::string::npos);
}

} // namespace
} // namespace brask
