// Many sessions receive messages at the same time into the one spool folder (run under
// ThreadSanitizer by the tsan preset): every message gets a file of its own with exactly its
// own bytes.
#include "smtpserver/esmtp_session.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/smtpserver/session_harness.h"
#include "tests/smtpserver/spool_home.h"

namespace brask {
namespace {

// About n bytes of body text in lines of 100 octets (RFC 5321 allows no longer ones).
std::string XLines(size_t n) {
  std::string text;
  for (size_t done = 0; done < n; done += 100) {
    text += std::string(98, 'x') + "\r\n";
  }
  return text;
}

using MessageReceptionConcurrency = SpoolHomeTest;

TEST_F(MessageReceptionConcurrency, ParallelSessionsStoreTheirOwnMessages) {
  constexpr int kSessions = 8;
  constexpr int kMessages = 3;
  const uint64_t options = kServerEsmtp | kServerPipelining | kServerChunking | kServerNoReceived;
  const std::vector<std::unique_ptr<EngineSession>> sessions = StartSessions(kSessions, options);
  for (int i = 0; i < kSessions; ++i) {
    ASSERT_EQ(sessions[i]->Reply().substr(0, 4), "220 ");
    sessions[i]->SendRaw("EHLO c" + std::to_string(i) + ".example\r\n");
  }
  // Each session sends its messages pipelined, by DATA (even) or BDAT (odd).
  for (int i = 0; i < kSessions; ++i) {
    std::string batch;
    for (int m = 0; m < kMessages; ++m) {
      const std::string body = "session " + std::to_string(i) + " message " + std::to_string(m) +
                               "\r\n\r\n" + XLines(5000 * (m + 1));
      batch += "MAIL FROM:<a@b.example>\r\nRCPT TO:<u@d.example>\r\n";
      if (i % 2 == 0) {
        batch += "DATA\r\n" + body + "\r\n.\r\n";
      } else {
        batch += "BDAT " + std::to_string(body.size()) + " LAST\r\n" + body;
      }
    }
    sessions[i]->SendRaw(batch);
  }
  std::set<std::string> paths;
  for (int i = 0; i < kSessions; ++i) {
    SCOPED_TRACE(i);
    EngineSession& session = *sessions[i];
    EXPECT_EQ(session.Reply().substr(0, 4), "250-");
    for (int m = 0; m < kMessages; ++m) {
      EXPECT_EQ(session.Reply().substr(0, 4), "250 ");
      EXPECT_EQ(session.Reply().substr(0, 4), "250 ");
      if (i % 2 == 0) {
        EXPECT_EQ(session.Reply(), "354 start mail input");
      }
      EXPECT_EQ(session.Reply().substr(0, 10), "250 2.6.0 ");
    }
    EXPECT_EQ(session.Ask("QUIT").substr(0, 4), "221 ");
    EXPECT_EQ(session.Join(), 0);
    ASSERT_EQ(session.callbacks.receivedFiles.size(), static_cast<size_t>(kMessages));
    for (int m = 0; m < kMessages; ++m) {
      const std::string body = "session " + std::to_string(i) + " message " + std::to_string(m) +
                               "\r\n\r\n" + XLines(5000 * (m + 1));
      EXPECT_EQ(session.callbacks.receivedFiles[m], i % 2 == 0 ? body + "\r\n" : body);
      paths.insert(session.callbacks.receivedPaths[m]);
    }
  }
  EXPECT_EQ(paths.size(), static_cast<size_t>(kSessions * kMessages));
}

} // namespace
} // namespace brask
