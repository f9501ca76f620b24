// Real SMTP clients deliver into the engine on 127.0.0.1 and the stored message file must hold
// exactly the message they were given: swaks (dot lines, pipelined), python3 smtplib, and exim as
// a private instance with its own configuration that sends in BDAT chunks (RFC 3030).
#include "foundation/process_state.h"
#include "net/network_startup.h"
#include "smtpserver/esmtp_session.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/foundation/cannot_run.h"
#include "tests/foundation/run_command.h"
#include "tests/smtpserver/session_harness.h"
#include "tests/smtpserver/spool_home.h"

namespace brask {
namespace {

constexpr uint64_t kDeliveryOptions = kServerEsmtp | kServerDsn | kServerPipelining |
                                      kServerChunking | kServerSize | kServer8BitMime |
                                      kServerNoReceived;

// Dot lines of every kind: the client doubles them and the server must undo exactly that.
const std::string kMessage = "From: a@b.example\r\n"
                             "To: u@d.example\r\n"
                             "Subject: dots\r\n"
                             "\r\n"
                             ".\r\n"
                             "..\r\n"
                             ".x\r\n"
                             "plain line\r\n"
                             " .\r\n"
                             "last\r\n";

class RealDeliveryTest : public SpoolHomeTest {
protected:
  void SetUp() override {
    SpoolHomeTest::SetUp();
    NetworkStartup();
  }

  void TearDown() override {
    NetworkShutdown();
    SpoolHomeTest::TearDown();
  }

  // sent: the message as the client put it on the wire (without transparency dots).
  static void ExpectDelivered(ListeningSession& session, const std::string& output,
                              const std::string& sent = kMessage) {
    EXPECT_EQ(session.Join(), 0) << output;
    ASSERT_EQ(session.callbacks.receivedFiles.size(), 1U) << output;
    EXPECT_EQ(session.callbacks.receivedFiles[0], sent) << output;
    const SpoolMessage& message = session.callbacks.received[0];
    EXPECT_STREQ(message.sender.address.CStr(), "a@b.example");
    ASSERT_EQ(message.recipients.Count(), 1U);
    EXPECT_STREQ(message.recipients.At(1)->address.CStr(), "u@d.example");
  }
};

TEST_F(RealDeliveryTest, Swaks) {
  if (access("/usr/bin/swaks", X_OK) != 0) {
    BRASK_CANNOT_RUN(kNeedsTool) << "swaks is not installed (scripts/deps.sh test)";
  }
  for (const char* extra : {"", "--pipeline"}) {
    SCOPED_TRACE(extra);
    ListeningSession session(kDeliveryOptions);
    // A probe that connects and closes at once (another test waiting for its own peer on a port
    // that is now this listener's) does not use up the one session.
    RunCommand("bash -c 'exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(session.Port()) + "'");
    Put("message.eml", kMessage);
    const std::string output =
        RunCommand("swaks --server 127.0.0.1:" + std::to_string(session.Port()) +
                   " --ehlo client.example --from a@b.example --to u@d.example --timeout 10" +
                   " --data " + Path("message.eml") + " " + extra + " 2>&1");
    // swaks always sends an empty line of its own before the end mark (its transcript shows it).
    ExpectDelivered(session, output, kMessage + "\r\n");
    EXPECT_NE(output.find(" 250 2.6.0 message accepted ("), std::string::npos) << output;
  }
}

TEST_F(RealDeliveryTest, PythonSmtplib) {
  ListeningSession session(kDeliveryOptions);
  Put("message.eml", kMessage);
  Put("client.py", "import smtplib, sys\n"
                   "data = open(sys.argv[2], 'rb').read()\n"
                   "s = smtplib.SMTP('127.0.0.1', int(sys.argv[1]), "
                   "local_hostname='client.example', timeout=10)\n"
                   "print(s.sendmail('a@b.example', ['u@d.example'], data))\n"
                   "print(s.quit()[0])\n");
  int exitStatus = -1;
  const std::string output =
      RunCommand("python3 " + Path("client.py") + " " + std::to_string(session.Port()) + " " +
                     Path("message.eml") + " 2>&1",
                 &exitStatus);
  EXPECT_EQ(exitStatus, 0) << output;
  EXPECT_EQ(output, "{}\n221\n");
  ExpectDelivered(session, output);
}

TEST_F(RealDeliveryTest, EximSendsChunks) {
  if (access("/usr/sbin/exim4", X_OK) != 0) {
    BRASK_CANNOT_RUN(kNeedsTool) << "exim4 is not installed (scripts/deps.sh test)";
  }
  if (geteuid() != 0) {
    BRASK_CANNOT_RUN(kNeedsRoot) << "a private exim instance with its own configuration needs root";
  }
  ListeningSession session(kDeliveryOptions);
  // The spool belongs to exim's own user, which its delivery process runs as.
  char pattern[] = "/tmp/brask-exim-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string spool = pattern;
  RunCommand("chown Debian-exim: " + spool);
  // A private instance: its own spool and logs, every address routed to the engine's port,
  // CHUNKING and PIPELINING used whenever the server offers them.
  const std::string config = spool + "/exim.conf";
  std::ofstream(config) << ("primary_hostname = client.example\n"
                            "spool_directory = " +
                            spool +
                            "\n"
                            "log_file_path = " +
                            spool +
                            "/%slog\n"
                            "keep_environment =\n"
                            "received_header_text =\n"
                            "begin routers\n"
                            "to_engine:\n"
                            "  driver = manualroute\n"
                            "  route_list = * 127.0.0.1\n"
                            "  self = send\n"
                            "  transport = to_engine\n"
                            "begin transports\n"
                            "to_engine:\n"
                            "  driver = smtp\n"
                            "  port = " +
                            std::to_string(session.Port()) +
                            "\n"
                            "  allow_localhost\n"
                            "  hosts_try_chunking = *\n"
                            "  hosts_avoid_tls = *\n"
                            "  connect_timeout = 30s\n"
                            "  command_timeout = 60s\n"
                            "begin retry\n"
                            "* * F,1m,1m\n");
  // With its own Date and Message-Id and an empty Received text exim adds no header field.
  const std::string message = "Date: Sun, 13 Dec 2026 04:00:00 +0000\r\n"
                              "Message-Id: <dots@b.example>\r\n" +
                              kMessage;
  Put("message.eml", message);
  int exitStatus = -1;
  const std::string output = RunCommand(
      "timeout 120 /usr/sbin/exim4 -C " + config + " -odi -oi -f a@b.example " + "u@d.example < " +
          Path("message.eml") + " 2>&1; cat " + spool + "/mainlog 2>&1",
      &exitStatus);
  std::filesystem::remove_all(spool);
  ExpectDelivered(session, output, message);
  // "K" in exim's delivery line: the message went in BDAT chunks.
  EXPECT_NE(output.find(" K C=\"250 2.6.0 message accepted ("), std::string::npos) << output;
}

} // namespace
} // namespace brask
