// The ClamAV daemon client: the reply verdicts, exchanges with a real clamd on 127.0.0.1 (a
// database made by the test), and daemons that misbehave (a python3 script).
#include "classifiers/scanner_clamd.h"
#include "foundation/log.h"
#include "foundation/message_text.h"
#include "foundation/process_state.h"
#include "foundation/status_codes.h"
#include "net/host_addresses.h"
#include "net/socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/classifiers/clamd_peer.h"
#include "tests/classifiers/fake_clamd.h"
#include "tests/foundation/capture_sink.h"
#include "tests/foundation/temp_home.h"

namespace brask {
namespace {

// Checks the ClamAV client in two layers: the reading of a reply text on its own, then whole
// exchanges over the loopback address. ParseClamAvReply and ClamAvReplyIsClean are asked about the
// same reply, so an error reply shows up as neither found nor clean. For an exchange, a ClamdPeer
// or a FakeClamd supplies the port, Loopback turns it into an endpoint, and ClamAvScanFile fills
// the reply. The fixture catches the log in sink_, and the tests compare it along with the return
// code.
NetEndpoint Loopback(int port) {
  return {HostAddresses::FromName(SharedString("127.0.0.1")), port, 2, kEndpointPlain};
}

// The text after the last colon decides. The first reply has one colon after the drive letter and
// one after the path; cutting at the last leaves "Eicar-Test-Signature FOUND", and without the
// closing word that is the name. Cutting at the first would put the rest of the path into the
// name.
TEST(ClamAvReply, VerdictIsReadFromTheEnd) {
  struct Case {
    const char* label;
    const char* reply;
    bool found;
    const char* name;
    // Not the opposite of found: an error reply and an empty one have false in both columns, so a
    // file that was not scanned does not count as clean.
    bool clean;
  } cases[] = {
      {"drive letter colon is not the last", "C:\\spool\\$TE0001A: Eicar-Test-Signature FOUND\n",
       true, "Eicar-Test-Signature", false},
      {"path and OK", "/var/spool/$TE0001A: OK", false, "", true},
      {"no colon", "  Eicar-Sig   FOUND", true, "Eicar-Sig", false},
      {"folder named FOUND, clean", "/spool/FOUND/a b.txt: OK", false, "", true},
      {"folder named FOUND, infected", "/spool/FOUND/x: Sig.One FOUND", true, "Sig.One", false},
      {"word FOUND inside a name", "/spool/$TEFOUND: OK", false, "", true},
      {"error reply", "/x: lstat() failed: No such file or directory. ERROR", false, "", false},
      {"size limit", "/x: Size limit exceeded. ERROR", false, "", false},
      {"FOUND without a blank before it", "/x: NOTFOUND", false, "", false},
      {"OK without a blank before it", "/x: NOTOK", false, "", false},
      {"trailing CR LF", "/x: Sig FOUND\r\n", true, "Sig", false},
      {"empty", "", false, "", false},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The preset text shows whether the parser touches the name when there is no finding; an empty
    // string could not tell "left alone" from "cleared".
    SharedString name("unchanged");
    EXPECT_EQ(ParseClamAvReply(SharedString(c.reply), name), c.found);
    if (c.found) {
      EXPECT_STREQ(name.CStr(), c.name);
    } else {
      EXPECT_STREQ(name.CStr(), "unchanged");
    }
    EXPECT_EQ(ClamAvReplyIsClean(SharedString(c.reply)), c.clean);
  }
}

class ClamAvClientTest : public TempHomeTest {
protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    SetRunning(true);
    SetLogSink(&sink_);
  }

  // SetLogSink was given the address of sink_, so the log must let go of it here, while the
  // fixture and its members still exist.
  void TearDown() override {
    SetLogSink(nullptr);
    SetRunning(true);
    TempHomeTest::TearDown();
  }

  CaptureSink sink_;
  ShortClamAvWaits waits_;
};

TEST_F(ClamAvClientTest, RealDaemonReplies) {
  ClamdPeer clamd;
  ASSERT_TRUE(clamd.Start(dir_)) << clamd.Error();
  std::filesystem::create_directories(dir_ / "FOUND");
  Put("eicar.com", EicarText());
  Put("marker.txt", std::string("prefix ") + kClamdMarkerText + " suffix");
  Put("FOUND/clean file.txt", "nothing to see here\r\n");

  struct Case {
    const char* label;
    std::string path;
    bool found;
    const char* name;
    bool clean;
  } cases[] = {
      {"EICAR by its digest", Path("eicar.com"), true, kClamdEicarName, false},
      {"marker text", Path("marker.txt"), true, kClamdMarkerName, false},
      {"clean file under a folder named FOUND", Path("FOUND/clean file.txt"), false, "", true},
      {"missing file gives an error reply", Path("missing.txt"), false, "", false},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Socket socket;
    SharedString reply;
    // A failed exchange ends the test here, because the checks below read the last character of
    // the reply and need one to be there.
    ASSERT_EQ(ClamAvScanFile(socket, Loopback(clamd.Port()), SharedString(c.path.c_str()), reply,
                             ClamAvOptions(false)),
              0);
    // A search from the end that starts at position 0 can match only at the very front, so this
    // asks that the reply begins with the scanned path and ": ".
    EXPECT_EQ(std::string(reply.CStr()).rfind(c.path + ": ", 0), 0u) << reply.CStr();
    EXPECT_NE(reply.At(reply.Length() - 1), '\n');
    SharedString name;
    EXPECT_EQ(ParseClamAvReply(reply, name), c.found) << reply.CStr();
    EXPECT_STREQ(name.CStr(), c.name);
    EXPECT_EQ(ClamAvReplyIsClean(reply), c.clean) << reply.CStr();
  }
  EXPECT_TRUE(sink_.Lines().empty()); // nothing logged without the debug bit
}

TEST_F(ClamAvClientTest, DebugLogsTheDialogueUnderTheThreadNumber) {
  ClamdPeer clamd;
  ASSERT_TRUE(clamd.Start(dir_)) << clamd.Error();
  Put("eicar.com", EicarText());
  Socket socket;
  // The log pads this number to four digits, so 42 stands as 0042 at the head of each expected
  // line.
  socket.SetConnectionNumber(42);
  SharedString reply;
  ASSERT_EQ(ClamAvScanFile(socket, Loopback(clamd.Port()), SPath("eicar.com"), reply,
                           ClamAvOptions(true)),
            0);
  const std::string host = "127.0.0.1:" + std::to_string(clamd.Port());
  const std::vector<std::string> want = {
      "0042: Connection opened with ClamAV at " + host,
      "0042: > SCAN " + Path("eicar.com"),
      "0042: < " + Path("eicar.com") + ": " + kClamdEicarName + " FOUND",
      "0042: Connection closed with ClamAV at " + host,
  };
  // Comparing the whole lists also catches an extra line or a changed order.
  EXPECT_EQ(sink_.Lines(), want);
}

TEST_F(ClamAvClientTest, FailedExchanges) {
  struct Case {
    const char* label;
    const char* mode; // fake daemon mode, or "" for a closed port
    int code;
  } cases[] = {
      {"closed port", "", kStatusClamAvConnectFailed},
      {"daemon closes at once", "close", kStatusPeerClosed},
      {"daemon never answers", "silent", kStatusReadTimeout},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    FakeClamd fake;
    ASSERT_TRUE(fake.Start(c.mode));
    const int port = fake.Port();
    Socket socket;
    SharedString reply("unchanged");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ClamAvScanFile(socket, Loopback(port), SPath("a.txt"), reply, ClamAvOptions(true)),
              c.code);
    EXPECT_STREQ(reply.CStr(), "unchanged");
    // A failed exchange must not leave the socket open, whichever step it failed at.
    EXPECT_FALSE(socket.HasHandle());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    const auto lines = sink_.Lines();
    // Fatal, because the next check indexes the second line from the end. The cases share sink_,
    // so the lines of the current case are looked up from the back.
    ASSERT_GE(lines.size(), 3u);
    // The error text of the code stands between the "opened" and "closed" lines.
    EXPECT_NE(lines[lines.size() - 2].find(ErrorText(c.code).CStr()), std::string::npos)
        << lines[lines.size() - 2];
    EXPECT_NE(lines.back().find("Connection closed with ClamAV"), std::string::npos);
  }
}

} // namespace
} // namespace brask
