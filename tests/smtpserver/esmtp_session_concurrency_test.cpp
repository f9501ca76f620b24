// Many engine sessions at once, each on its own thread and connection, as the listeners run them:
// every session's state is its own (run under ThreadSanitizer by the tsan preset).
#include "foundation/process_state.h"
#include "smtpserver/esmtp_session.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/smtpserver/session_harness.h"

namespace brask {
namespace {

TEST(EsmtpSessionConcurrency, ParallelSessionsKeepTheirOwnState) {
  SetRunning(true);
  constexpr int kSessions = 8;
  const uint64_t options = kServerEsmtp | kServerAuth | kServerCramMd5Allowed | kServerCramMd5 |
                           kServerAuthPlain | kServerHoneyPot;
  const std::vector<std::unique_ptr<EngineSession>> sessions = StartSessions(kSessions, options);
  // Odd sessions greet with HELO, even ones with EHLO; replies must follow each session's mode.
  for (int i = 0; i < kSessions; ++i) {
    ASSERT_EQ(sessions[i]->Reply().substr(0, 4), "220 ");
    sessions[i]->SendRaw(i % 2 == 0 ? "EHLO even.example.org\r\nNOOP\r\nAUTH CRAM-MD5\r\n"
                                    : "HELO odd.example.org\r\nNOOP\r\n");
  }
  for (int i = 0; i < kSessions; ++i) {
    SCOPED_TRACE(i);
    EngineSession& session = *sessions[i];
    if (i % 2 == 0) {
      EXPECT_EQ(session.Reply().substr(0, 4), "250-");
      EXPECT_EQ(session.Reply(), "250 2.0.0 ok");
      EXPECT_EQ(session.Reply().substr(0, 4), "334 ");
      EXPECT_EQ(session.Ask("dGltIDAw"), "535 5.7.0 authentication of tim failed, access denied");
    } else {
      EXPECT_EQ(session.Reply(), std::string("250 ") + kOwnHost);
      EXPECT_EQ(session.Reply(), "250 ok");
    }
    session.SendRaw("QUIT\r\n");
  }
  for (int i = 0; i < kSessions; ++i) {
    EXPECT_EQ(sessions[i]->Reply().substr(0, 4), "221 ");
    EXPECT_EQ(sessions[i]->Join(), 0);
  }
}

} // namespace
} // namespace brask
