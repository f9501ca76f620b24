// A real SMTP client (swaks) against a minimal SMTP dialogue on loopback built from the line and
// message-data operations: pipelined commands (RFC 2920) must be read one line at a time, and
// data lines with leading dots must be stored as the client meant them (RFC 5321 section 4.5.2).
#include "foundation/disk_file.h"
#include "foundation/process_state.h"
#include "foundation/ptr_array.h"
#include "foundation/status_codes.h"
#include "foundation/text_slice.h"
#include "net/line_transfer.h"
#include "net/socket.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/foundation/cannot_run.h"
#include "tests/foundation/run_command.h"
#include "tests/foundation/temp_home.h"
#include "tests/net/loopback_pair.h"

namespace brask {
namespace {

constexpr uint32_t kDialogueWaitMs = 10000;

// Answers one SMTP session on the accepted socket: stores the message data in file and records
// every command line. Returns the code that ended the session (0 after QUIT).
int ServeOneSession(Socket& session, DiskFile& file, std::vector<std::string>& commandsOut) {
  if (int code = SendCommandLine(session, "220 loopback ESMTP", kDialogueWaitMs, nullptr);
      code != 0) {
    return code;
  }
  SharedString line;
  while (true) {
    if (int code = session.ReadLine(line, kDialogueWaitMs, 512, nullptr); code != 0) {
      return code;
    }
    commandsOut.emplace_back(line.CStr());
    const TextSlice command(line);
    int code = 0;
    if (command.StartsWithNoCase(TextSlice::FromCString("EHLO"))) {
      StringArray reply;
      reply.Append("250-loopback");
      reply.Append("250-PIPELINING");
      reply.Append("250 8BITMIME");
      code = session.SendLines(reply, kDialogueWaitMs, nullptr);
    } else if (command.StartsWithNoCase(TextSlice::FromCString("DATA"))) {
      code = SendCommandLine(session, "354 go ahead", kDialogueWaitMs, nullptr);
      if (code == 0) {
        code = session.ReceiveMessageData(file, kDialogueWaitMs, 60000, 0, 1 << 20);
      }
      if (code == 0) {
        code = SendCommandLine(session, "250 stored", kDialogueWaitMs, nullptr);
      }
    } else if (command.StartsWithNoCase(TextSlice::FromCString("QUIT"))) {
      return SendCommandLine(session, "221 bye", kDialogueWaitMs, nullptr);
    } else {
      code = SendCommandLine(session, "250 ok", kDialogueWaitMs, nullptr);
    }
    if (code != 0) {
      return code;
    }
  }
}

class SmtpDialogueTest : public TempHomeTest {
protected:
  void SetUp() override {
    if (access("/usr/bin/swaks", X_OK) != 0) {
      BRASK_CANNOT_RUN(kNeedsTool) << "swaks is not installed (scripts/deps.sh test)";
    }
    TempHomeTest::SetUp();
    SetRunning(true);
  }
};

TEST_F(SmtpDialogueTest, PipelinedSessionWithDottedLines) {
  struct Case {
    const char* label;
    const char* extraArguments;
  };

  const Case cases[] = {
      {"pipelined", "--pipeline"},
      {"one command at a time", ""},
  };
  const std::string body = "Subject: dots\r\n"
                           "\r\n"
                           ".one dot\r\n"
                           "..two dots\r\n"
                           ".\r\n"
                           "a dot . inside\r\n"
                           "last line\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Put("body.txt", body.substr(0, body.size() - 2)); // swaks ends the data with CR LF itself
    Socket listener;
    ASSERT_EQ(listener.Create(kTransportStream, 0), 0);
    int port = 0;
    ASSERT_NO_FATAL_FAILURE(BindLoopback(listener, port));
    ASSERT_EQ(listener.Listen(), 0);
    int status = -1;
    std::string output;
    std::thread client([&] {
      output = RunCommand("swaks --server 127.0.0.1:" + std::to_string(port) +
                              " --timeout 10 --from ann@example.org --to bob@example.net "
                              "--helo client.example " +
                              c.extraArguments + " --data @" + Path("body.txt") + " 2>&1",
                          &status);
    });
    Socket session;
    IpAddress peer;
    ASSERT_NO_FATAL_FAILURE(AcceptInto(listener, session, peer));
    DiskFile file(SPath("stored.eml"));
    ASSERT_TRUE(file.Open(kFileModeCreate));
    std::vector<std::string> commands;
    EXPECT_EQ(ServeOneSession(session, file, commands), 0);
    client.join();
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(ReadFile("stored.eml"), body) << output;
    const std::vector<std::string> want = {"EHLO client.example", "MAIL FROM:<ann@example.org>",
                                           "RCPT TO:<bob@example.net>", "DATA", "QUIT"};
    EXPECT_EQ(commands, want);
  }
}

} // namespace
} // namespace brask
