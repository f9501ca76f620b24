// A message that cannot be stored: the spool disk full for real (a small tmpfs mounted on "MSG-IN"
// while DATA or a BDAT chunk comes), the spool folder gone, a chunk file gone between chunks. The
// client hears "452 4.3.1", the data is read to its end, nothing of the message stays in the
// spool, and the session goes on: the next transaction is accepted. The log names the file, the
// system's reason and the room left.
#include "foundation/status_codes.h"
#include "smtpserver/esmtp_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/foundation/cannot_run.h"
#include "tests/foundation/capture_sink.h"
#include "tests/foundation/small_file_system.h"
#include "tests/smtpserver/session_harness.h"
#include "tests/smtpserver/spool_home.h"

namespace brask {
namespace {

constexpr uint64_t kStorageOptions =
    kServerEsmtp | kServerPipelining | kServerChunking | kServerSize | kServerNoReceived;
constexpr char kUnstored[] = "452 4.3.1 mail system failed to handle the data";
// The size of the spool's file system, and a message well past it.
constexpr size_t kSmallSpoolBytes = 64 * 1024;
constexpr size_t kPastTheSpoolLines = 2000; // of 100 bytes each

// Lines of text that, dot-stuffing aside, make a message larger than the small spool.
std::string LargeMessageText() {
  std::string text;
  for (size_t line = 0; line < kPastTheSpoolLines; ++line) {
    text += std::string(98, static_cast<char>('a' + line % 26)) + "\r\n";
  }
  return text;
}

class SpoolStorageTest : public SpoolHomeTest {
protected:
  void SetUp() override {
    SpoolHomeTest::SetUp();
    SetLogSink(&sink_);
  }

  void TearDown() override {
    spool_.Unmount();
    SetLogSink(nullptr);
    SpoolHomeTest::TearDown();
  }

  // Starts the engine with a fresh log, greets with EHLO and opens a transaction.
  void BeginSession(EngineSession& session) {
    sink_.Clear();
    session.callbacks.transactionId = "S1";
    session.Start(kStorageOptions);
    session.Reply();
    session.Ask("EHLO client.example");
    OpenTransaction(session);
  }

  // A transaction with one recipient.
  static void OpenTransaction(EngineSession& session) {
    EXPECT_EQ(session.Ask("MAIL FROM:<a@b.example>"), "250 2.1.0 originator <a@b.example> ok");
    EXPECT_EQ(session.Ask("RCPT TO:<u@d.example>"), "250 2.1.5 recipient <u@d.example> ok");
  }

  // The session still takes mail: a small message is accepted, then QUIT ends it.
  static void SendSmallMessageAndQuit(EngineSession& session) {
    OpenTransaction(session);
    EXPECT_EQ(session.Ask("DATA"), "354 start mail input");
    session.SendRaw("Subject: small\r\n\r\nfits\r\n.\r\n");
    EXPECT_EQ(session.Reply(), "250 2.6.0 message accepted (S1)");
    EXPECT_EQ(session.Ask("QUIT").substr(0, 3), "221");
    EXPECT_EQ(session.Join(), 0);
  }

  // The first logged line that holds the text, or "" when none does.
  std::string LoggedLineWith(const std::string& text) {
    for (const std::string& line : sink_.Lines()) {
      if (line.find(text) != std::string::npos) {
        return line;
      }
    }
    return "";
  }

  CaptureSink sink_;
  SmallFileSystem spool_;
};

// How a transfer meets the full disk and what the client hears.
struct FullSpoolCase {
  const char* label;
  bool chunked;
  std::vector<std::string> wantReplies;
  const char* wantError; // the start of the logged error line
};

TEST_F(SpoolStorageTest, FullDiskGivesFourFiftyTwoAndTheSessionGoesOn) {
  const std::vector<FullSpoolCase> cases = {
      {"DATA", false, {kUnstored, "250 2.0.0 ok"}, "Error: Unable to write to file [33] (file "},
      // A first chunk fits; the second does not. The chunk pipelined behind it is read and
      // refused as a chunk without a transaction (RFC 3030 section 2).
      {"BDAT",
       true,
       {"250 2.0.0 message part ok", kUnstored, "554 5.5.0 no valid recipients given",
        "250 2.0.0 ok"},
       "Error: Unable to write to file [21] (file "},
  };
  const std::string large = LargeMessageText();
  for (const FullSpoolCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::string whyNot;
    if (!spool_.Mount(dir_ / "MSG-IN", kSmallSpoolBytes, whyNot)) {
      BRASK_CANNOT_RUN(kNeedsRoot)
          << "the full-disk case needs a small file system of its own: " << whyNot;
    }
    EngineSession session;
    BeginSession(session);
    if (c.chunked) {
      session.SendRaw("BDAT 100\r\n" + std::string(100, 'h') + "BDAT " +
                      std::to_string(large.size()) + "\r\n" + large +
                      "BDAT 5 LAST\r\nhelloNOOP\r\n");
    } else {
      EXPECT_EQ(session.Ask("DATA"), "354 start mail input");
      session.SendRaw(large + ".\r\nNOOP\r\n");
    }
    for (const std::string& want : c.wantReplies) {
      EXPECT_EQ(session.Reply(), want);
    }
    EXPECT_TRUE(InboundFiles().empty()); // the partial file is gone
    SendSmallMessageAndQuit(session);
    EXPECT_EQ(session.callbacks.received.size(), 1U);
    EXPECT_EQ(InboundFiles().size(), 1U); // only the message that was accepted

    const std::string error = LoggedLineWith(c.wantError);
    EXPECT_NE(error.find(Path("MSG-IN/MSG")), std::string::npos) << error;
    EXPECT_NE(error.find(": No space left on the disk)"), std::string::npos) << error;
    const std::string left = LoggedLineWith(" left on the disk of " + Path("MSG-IN") + "/");
    EXPECT_NE(left.find(" KB left"), std::string::npos) << left;
    spool_.Unmount();
  }
}

// The spool file cannot be made or opened again: the same answer, the data or chunk read to its
// end, the session usable; the log says which file and why.
TEST_F(SpoolStorageTest, MissingSpoolFileGivesFourFiftyTwo) {
  struct Case {
    const char* label;
    std::string firstChunk; // sent and stored before the files go ("" for DATA)
    std::string rest;       // sent after DATA's 354, or the chunk command and its bytes
    std::vector<std::string> wantReplies;
    const char* wantError;
  };

  const std::vector<Case> cases = {
      {"DATA",
       "",
       "Subject: x\r\n\r\nbody\r\n.\r\nNOOP\r\n",
       {kUnstored, "250 2.0.0 ok"},
       "Error: Unable to create file [31] (file "},
      {"empty DATA", "", ".\r\nNOOP\r\n", {kUnstored, "250 2.0.0 ok"}, "Error: Unable to create"},
      {"BDAT: the chunk file is gone",
       "hello",
       "BDAT 8 LAST\r\n world\r\nNOOP\r\n",
       {kUnstored, "250 2.0.0 ok"},
       "Error: Unable to open file [32] (file "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EngineSession session;
    BeginSession(session);
    if (!c.firstChunk.empty()) {
      session.SendRaw("BDAT " + std::to_string(c.firstChunk.size()) + "\r\n" + c.firstChunk);
      EXPECT_EQ(session.Reply(), "250 2.0.0 message part ok");
    }
    std::filesystem::remove_all(dir_ / "MSG-IN");
    if (c.firstChunk.empty()) {
      EXPECT_EQ(session.Ask("DATA"), "354 start mail input");
    }
    session.SendRaw(c.rest);
    for (const std::string& want : c.wantReplies) {
      EXPECT_EQ(session.Reply(), want);
    }
    std::filesystem::create_directory(dir_ / "MSG-IN");
    SendSmallMessageAndQuit(session);
    EXPECT_EQ(session.callbacks.received.size(), 1U);
    const std::string error = LoggedLineWith(c.wantError);
    EXPECT_NE(error.find(Path("MSG-IN/MSG")), std::string::npos) << error;
    EXPECT_NE(error.find(": No such file or folder)"), std::string::npos) << error;
    std::filesystem::remove_all(dir_ / "MSG-IN");
    std::filesystem::create_directory(dir_ / "MSG-IN");
  }
}

} // namespace
} // namespace brask
