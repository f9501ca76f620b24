// The private peer commands over loopback against the recording callbacks: every answer's reply
// after EHLO and after HELO, the MRTG row with its 8th value lowered, the arguments handed on
// (XBSIG untrimmed, the AWL commands trimmed) and the switches and greeting they need.
#include "foundation/process_state.h"
#include "smtpserver/esmtp_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/smtpserver/session_harness.h"

namespace brask {
namespace {

// With these switches on, the outcome of a peer command depends only on the callback's answer and
// the greeting. SwitchesAndGreeting runs the same commands with kServerEsmtp alone, where they get
// 502.
constexpr uint64_t kPeerOptions =
    kServerEsmtp | kServerNagios | kServerMrtg | kServerSignal | kServerAwl;

class PeerCommandsTest : public ::testing::Test {
protected:
  // The expected replies are literal English text, so the language has to be set before a session
  // starts.
  void SetUp() override {
    SetRunning(true);
    SetCurrentLanguage(kLanguageEnglish);
  }
};

struct PeerCase {
  const char* label;
  std::string command;
  // 0 accepts. The refusals are specific to a command: XBSIG is refused with 155, the three AWL
  // commands with 178, and 179 turns XBAWLQ into a 255 reply.
  int result;       // peerResult
  // Matters to the NAGIOS and MRTG rows only: the SIG and AWL rows leave it false and still expect
  // 250 when the result is 0.
  bool allowed;     // nagiosAllowed / mrtgAllowed
  std::string ehlo; // reply after EHLO
  std::string helo; // reply after HELO
  // What the recorder must hold, a tag for the command followed by its argument; when empty, the
  // recorded arguments are not checked.
  std::string argument;
};

TEST_F(PeerCommandsTest, RepliesForEveryAnswer) {
  // The space after the verb belongs to the XBSIG argument: "XBSIG x" is recorded as "SIG: x".
  // XBAWLQ drops outer blanks, while "XBAWLU a b" keeps the inner one. An allowed XBMRTG has its
  // own test below.
  const std::vector<PeerCase> cases = {
      {"NAGIOS allowed", "XBNAGIOS", 0, true, "250 2.0.0 OK - 3 queued", "250 OK - 3 queued", ""},
      {"NAGIOS refused", "XBNAGIOS", 0, false, "500 5.7.4 NAGIOS access denied",
       "500 NAGIOS access denied", ""},
      {"MRTG refused", "XBMRTG", 0, false, "500 5.7.4 MRTG access denied", "500 MRTG access denied",
       ""},
      {"SIG ok", "XBSIG  restart ", 0, false, "250 2.0.0 ok", "250 ok", "SIG:  restart "},
      {"SIG unknown", "XBSIG x", 156, false, "502 5.5.1 SIGNAL command not implemented",
       "502 SIGNAL command not implemented", "SIG: x"},
      {"SIG invalid", "XBSIG x", 157, false, "502 5.5.1 SIGNAL data is invalid",
       "502 SIGNAL data is invalid", "SIG: x"},
      {"SIG host refused", "XBSIG x", 155, false, "502 5.5.1 SIGNAL access denied",
       "502 SIGNAL access denied", "SIG: x"},
      {"AWLQ listed", "XBAWLQ  a@b.example ", 0, false, "250 2.0.0 query ok", "250 query ok",
       "Q:a@b.example"},
      {"AWLQ not listed", "XBAWLQ a@b.example", 179, false, "255 2.0.5 query failed",
       "255 query failed", "Q:a@b.example"},
      {"AWLQ refused", "XBAWLQ a@b.example", 178, false, "502 5.5.1 AWL access denied",
       "502 AWL access denied", "Q:a@b.example"},
      {"AWLU ok", "XBAWLU a b", 0, false, "250 2.0.0 update ok", "250 update ok", "U:a b"},
      {"AWLU refused", "XBAWLU a", 178, false, "502 5.5.1 AWL access denied",
       "502 AWL access denied", "U:a"},
      {"AWLD ok", "XBAWLD a", 0, false, "250 2.0.0 delete ok", "250 delete ok", "D:a"},
      {"AWLD refused", "XBAWLD a", 178, false, "502 5.5.1 AWL access denied",
       "502 AWL access denied", "D:a"},
  };
  for (const PeerCase& c : cases) {
    for (const bool ehlo : {true, false}) {
      SCOPED_TRACE(std::string(c.label) + (ehlo ? " after EHLO" : " after HELO"));
      EngineSession session;
      // The answers are set before Start, so they are in place before the session reads its first
      // command.
      session.callbacks.peerResult = c.result;
      session.callbacks.nagiosAllowed = c.allowed;
      session.callbacks.mrtgAllowed = c.allowed;
      session.callbacks.nagiosText = "OK - 3 queued";
      session.Start(kPeerOptions);
      // Takes the greeting off the connection; otherwise the next Ask would return it as the
      // answer to EHLO or HELO.
      session.Reply();
      session.Ask(ehlo ? "EHLO peer.example" : "HELO peer.example");
      EXPECT_EQ(session.Ask(c.command), ehlo ? c.ehlo : c.helo);
      session.Ask("QUIT");
      EXPECT_EQ(session.Join(), 0);
      if (!c.argument.empty()) {
        // Comparing the whole vector also proves that the command was handed on exactly once.
        EXPECT_EQ(session.callbacks.peerArguments, std::vector<std::string>{c.argument});
      }
    }
  }
}

// The 8th value is lowered by one but stops at 0: 3 gives "2", 1 gives "0", and 0 stays "0"
// instead of wrapping around as an unsigned number.
TEST_F(PeerCommandsTest, MrtgRowWithoutTheQueryingConnection) {
  struct Case {
    const char* label;
    uint32_t external;
    std::string eighth;
  };

  const std::vector<Case> cases = {
      {"only this connection", 1, "0"}, {"none counted", 0, "0"}, {"three", 3, "2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EngineSession session;
    session.callbacks.mrtgAllowed = true;
    // A different value in each column makes a swapped or dropped column visible.
    for (uint32_t i = 0; i < session.callbacks.mrtgCounters.size(); ++i) {
      session.callbacks.mrtgCounters[i] = 100 + i;
    }
    session.callbacks.mrtgCounters[7] = c.external;
    session.Start(kPeerOptions);
    session.Reply();
    session.Ask("EHLO peer.example");
    std::string want = "250 2.0.0 ";
    // A row has 35 values, each followed by a comma, the last one too. For external = 3 it runs
    // "...,106,2,108,...,134,".
    for (uint32_t i = 0; i < 35; ++i) {
      want += (i == 7 ? c.eighth : std::to_string(100 + i)) + ",";
    }
    EXPECT_EQ(session.Ask("XBMRTG"), want);
    session.Ask("QUIT");
    session.Join();
  }
}

TEST_F(PeerCommandsTest, SwitchesAndGreeting) {
  EngineSession before;
  before.Start(kPeerOptions);
  before.Reply();
  // All switches are on here, so the missing greeting alone causes the refusal. As after HELO, the
  // reply has no enhanced status code.
  EXPECT_EQ(before.Ask("XBNAGIOS"), "503 HELO or EHLO required");
  before.Ask("QUIT");
  before.Join();

  EngineSession off;
  off.Start(kServerEsmtp);
  off.Reply();
  off.Ask("EHLO peer.example");
  // XBDATA and BDAT are refused at the command line, so no data bytes follow them and the next
  // line is read as a new command.
  for (const char* command : {"XBNAGIOS", "XBMRTG", "XBSIG x", "XBAWLQ x", "XBAWLU x", "XBAWLD x",
                              "XBDATA SIZE=1 TYPE=RFCZR", "BDAT 1 LAST"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(off.Ask(command), "502 5.5.1 command not implemented");
  }
  off.Ask("QUIT");
  off.Join();
  // A command that is switched off must not reach the callbacks, even though its reply is already
  // an error.
  EXPECT_TRUE(off.callbacks.peerArguments.empty());
}

} // namespace
} // namespace brask
