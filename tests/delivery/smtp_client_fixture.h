// The fixture of the SMTP client tests: a fresh program folder with an application context (the
// temporary files of XBDATA), the run flag set, the network layer started, and helpers that build
// server scripts and open sessions.
#pragma once

#include "config/app_context.h"
#include "delivery/smtp_client_session.h"
#include "foundation/process_state.h"
#include "net/network_startup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/delivery/smtp_peers.h"
#include "tests/foundation/std_strings.h"
#include "tests/foundation/temp_home.h"

namespace brask {

// Every option bit of the low 32 bits set: the client may use all it knows.
inline constexpr uint64_t kAllLow = 0xFFFFFFFF;

// A JSON string literal of the text.
inline std::string Json(const std::string& text) {
  std::string out = "\"";
  for (const char ch : text) {
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (ch == '\r') {
      out += "\\r";
    } else if (ch == '\n') {
      out += "\\n";
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

// A JSON list of strings.
inline std::string JsonList(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (const std::string& text : texts) {
    out += (out.size() > 1 ? "," : "") + Json(text);
  }
  return out + "]";
}

// The commands of the log without the connection number, of every connection or of one.
inline std::vector<std::string> CommandTexts(const std::vector<std::string>& logged,
                                             int connection = 0) {
  std::vector<std::string> texts;
  for (const std::string& line : logged) {
    const size_t blank = line.find(' ');
    if (connection == 0 || line.substr(0, blank) == std::to_string(connection)) {
      texts.push_back(line.substr(blank + 1));
    }
  }
  return texts;
}

class SmtpClientTest : public TempHomeTest {
protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    unsetenv("TEMP"); // NOLINT(concurrency-mt-unsafe): no other thread runs
    ASSERT_NE(CreateAppContext(), nullptr);
    SetRunning(true);
    NetworkStartup();
  }

  void TearDown() override {
    NetworkShutdown();
    DeleteAppContext();
    TempHomeTest::TearDown();
  }

  // Opens the session to the server with short time-outs; the open's result.
  static int OpenSession(SmtpClientSession& session, const NetEndpoint& endpoint,
                         SmtpClientOptions options, StringArray* transcriptOut = nullptr,
                         SharedString* enhancedOut = nullptr) {
    session.SetTimeouts(10000, 10000, 10000, 10000);
    SharedString enhanced;
    StringArray transcript;
    const ConnectionFlags flags = 0;
    const int result = session.OpenWithRetry(endpoint, "client.example", SharedString(), enhanced,
                                             transcript, &options, &flags);
    if (transcriptOut != nullptr) {
      transcriptOut->Assign(transcript);
    }
    if (enhancedOut != nullptr) {
      *enhancedOut = enhanced;
    }
    return result;
  }
};

} // namespace brask
