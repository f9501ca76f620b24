// The ESMTP engine on one end of a loopback pair, run on its own thread against a recording
// implementation of the callbacks, with the other end as a raw client that sends bytes and reads
// reply lines with bounded waits.
#pragma once

#include "foundation/digest.h"
#include "foundation/process_state.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "foundation/status_codes.h"
#include "net/socket.h"
#include "smtpserver/esmtp_session.h"
#include "smtpserver/smtp_server_callbacks.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/net/loopback_pair.h"

namespace brask {

constexpr uint32_t kClientWaitMs = 10000;
constexpr const char* kOwnHost = "mx.test.invalid";
constexpr const char* kVersion = "Brask v3.49";
constexpr const char* kGoodUser = "tim";
constexpr const char* kGoodPassword = "tanstaaftanstaaf";

// What the engine asked, and the answers the test set beforehand. The engine calls it from the
// session thread only; the test reads it after the session ended.
class RecordingCallbacks : public SmtpServerCallbacks {
public:
  struct AuthCall {
    AuthMechanism mechanism;
    std::string challenge;
    std::string user;
    std::string secret;
  };

  int CheckAuth(const Socket& /*peer*/, AuthMechanism mechanism, const SharedString& challenge,
                const SharedString& user, const SharedString& secret) override {
    authCalls.push_back({mechanism, challenge.CStr(), std::string(user.Data(), user.Length()),
                         std::string(secret.Data(), secret.Length())});
    if (!user.Equals(SharedString(kGoodUser))) {
      return 0;
    }
    if (mechanism == kAuthCramMd5) {
      return HmacMd5Hex(challenge, kGoodPassword).Equals(secret) ? 1 : 0;
    }
    return secret.Equals(SharedString(kGoodPassword)) ? 1 : 0;
  }

  int OnVrfy(const SharedString& argument, int& replyCode, SharedString& replyTextOut) override {
    vrfyArguments.emplace_back(argument.CStr());
    if (vrfyCode == 0) {
      return 0;
    }
    replyCode = vrfyCode;
    replyTextOut = vrfyText.c_str();
    return 1;
  }

  int IsConnectionRefused(const Socket& /*peer*/) override { return refuseConnection ? 1 : 0; }

  int IsMessageLimitReached(uint32_t count) override {
    rsetCounts.push_back(count);
    return messageLimit != 0 && count >= messageLimit ? 1 : 0;
  }

  int GetGreetDelay(const Socket& /*peer*/, int& delayMsOut) override {
    delayMsOut = greetDelayMs;
    return greetDelayMs > 0 ? 1 : 0;
  }

  int GetBannerLines(int kind, StringArray& linesOut) override {
    bannerKinds.push_back(kind);
    for (const std::string& line : banner) {
      linesOut.Append(line.c_str());
    }
    return banner.empty() ? 0 : 1;
  }

  void AddEhloKeywords(StringArray& keywords) override {
    ++keywordCalls;
    for (const std::string& keyword : extraKeywords) {
      keywords.Append(keyword.c_str());
    }
  }

  int OnEtrn(const SharedString& /*nodeName*/) override {
    ++etrnCalls;
    return 1;
  }

  // Answers.
  bool refuseConnection = false;
  int greetDelayMs = 0;
  std::vector<std::string> banner;
  std::vector<std::string> extraKeywords;
  int vrfyCode = 0;
  std::string vrfyText;
  uint32_t messageLimit = 0;
  // Calls.
  std::vector<AuthCall> authCalls;
  std::vector<std::string> vrfyArguments;
  std::vector<uint32_t> rsetCounts;
  std::vector<int> bannerKinds;
  int keywordCalls = 0;
  int etrnCalls = 0;
};

// One engine session over loopback.
class EngineSession {
public:
  EngineSession() { ConnectPair(false, client, server); }

  ~EngineSession() { Join(); }

  EngineSession(const EngineSession&) = delete;
  EngineSession& operator=(const EngineSession&) = delete;

  // Runs the engine on a new thread; onStart runs first on that thread (when given).
  void Start(uint64_t options, uint64_t flags = 0, uint32_t announcedSize = 0,
             std::function<void()> onStart = {}) {
    thread_ = std::thread([this, options, flags, announcedSize, onStart] {
      if (onStart) {
        onStart();
      }
      status = RunEsmtpServerSession(server, callbacks, kVersion, kOwnHost, announcedSize, options,
                                     flags);
    });
  }

  // Waits for the session's end; its status.
  int Join() {
    if (thread_.joinable()) {
      thread_.join();
    }
    return status;
  }

  void SendRaw(const std::string& bytes) {
    ASSERT_EQ(client.SendAll(bytes.data(), static_cast<uint32_t>(bytes.size()), kClientWaitMs), 0);
  }

  // One reply line, or "<closed>" when the server closed, "<code N>" on another failure.
  std::string Line() {
    SharedString line;
    const int code = client.ReadLine(line, kClientWaitMs, 100000, nullptr);
    if (code == kStatusPeerClosed || code == kWsaConnectionReset) {
      return "<closed>";
    }
    if (code != 0) {
      return "<code " + std::to_string(code) + ">";
    }
    return std::string(line.Data(), line.Length());
  }

  // The lines of one reply (up to the line whose fourth character is a blank) joined by "|".
  std::string Reply() {
    std::string all;
    while (true) {
      const std::string line = Line();
      all += line;
      if (line.size() < 4 || line[3] != '-') {
        return all;
      }
      all += "|";
    }
  }

  // Sends the command and CR LF and returns the reply.
  std::string Ask(const std::string& command) {
    SendRaw(command + "\r\n");
    return Reply();
  }

  Socket client;
  Socket server;
  RecordingCallbacks callbacks;
  int status = -1;

private:
  std::thread thread_;
};

} // namespace brask
