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

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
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

  // ---- Envelope and message ----
  int CheckSender(SpoolMessage& message, EnvelopeRecipient& sender,
                  uint32_t declaredSize) override {
    senders.emplace_back(sender.address.CStr());
    senderFlags.push_back(sender.dsnFlags);
    senderDsnTexts.emplace_back(sender.dsnText.CStr());
    declaredSizes.push_back(declaredSize);
    if (!slsTextToSet.empty()) {
      message.slsResult = slsTextToSet.c_str();
    }
    return senderResult;
  }

  int RewriteRecipient(SpoolMessage& /*message*/, EnvelopeRecipient& recipient) override {
    const auto found = rewrites.find(recipient.address.CStr());
    if (found == rewrites.end()) {
      return 0;
    }
    recipient.SetAddress(found->second.c_str());
    return 1;
  }

  int CheckRecipient(SpoolMessage& /*message*/, EnvelopeRecipient& recipient,
                     uint32_t /*declaredSize*/) override {
    recipients.emplace_back(recipient.address.CStr());
    recipientFlags.push_back(recipient.dsnFlags);
    recipientDsnTexts.emplace_back(recipient.dsnText.CStr());
    const auto found = recipientResults.find(recipient.address.CStr());
    return found == recipientResults.end() ? 0 : found->second;
  }

  int GetReplyText(int kind, SharedString& textOut) override {
    const auto found = replyTexts.find(kind);
    if (found == replyTexts.end()) {
      return 0;
    }
    textOut = found->second.c_str();
    return 1;
  }

  int IsBadMailLimitReached(uint32_t count) override {
    badMailCounts.push_back(count);
    return badMailLimit != 0 && count >= badMailLimit ? 1 : 0;
  }

  void OnMailCommand(const SharedString& commandText) override {
    mailCommands.emplace_back(commandText.CStr());
  }

  void OnRcptCommand(const SharedString& commandText) override {
    rcptCommands.emplace_back(commandText.CStr());
  }

  void NewTransactionId(SharedString& idOut) override { idOut = transactionId.c_str(); }

  uint32_t GetBandwidthLimit(const SpoolMessage& /*message*/) override {
    ++bandwidthCalls;
    return bandwidthLimit;
  }

  // ---- Bounds of the session and failed AUTH ----
  void GetSessionBounds(SessionBounds& boundsOut) override { boundsOut = bounds; }

  void OnClientWait(ClientWait event) override {
    const std::lock_guard<std::mutex> guard(waitMutex);
    clientWaits.push_back(event);
  }

  uint32_t GetWaitLimit(uint32_t normalMs) override {
    const uint32_t limit = waitLimitMs.load();
    return limit == kNormalWait ? normalMs : limit;
  }

  int IsAuthRefused(const Socket& /*peer*/) override { return authRefused ? 1 : 0; }

  int BeginAuthCheck(const Socket& /*peer*/, uint32_t& waitMsOut) override {
    waitMsOut = authCheckWaitMs;
    return authCheckRefused ? 1 : 0;
  }

  void EndAuthCheck(const Socket& /*peer*/) override { ++authChecksEnded; }

  DataPace GetDataPace() override {
    const std::lock_guard<std::mutex> guard(waitMutex);
    return dataPace;
  }

  void OnDataTransfer(bool receiving) override {
    std::function<void(bool)> hook;
    {
      const std::lock_guard<std::mutex> guard(waitMutex);
      dataTransfers.push_back(receiving);
      hook = onDataTransfer;
    }
    if (hook) {
      hook(receiving); // on the session thread
    }
  }

  TakeOver GetTakeOver() override { return takeOver; }

  void OnSessionEnding(bool quit) override {
    const std::lock_guard<std::mutex> guard(waitMutex);
    sessionEnds.push_back(quit);
  }

  // OnSessionEnding's calls so far (a copy taken under waitMutex).
  std::vector<bool> SessionEnds() {
    const std::lock_guard<std::mutex> guard(waitMutex);
    return sessionEnds;
  }

  uint32_t OnAuthFailed(const Socket& /*peer*/, const SharedString& user) override {
    failedUsers.emplace_back(user.Data(), user.Length());
    ++authFailures;
    return authFailDelayMs;
  }

  // Keeps a copy of the message record and of its file's bytes.
  int OnMessageReceived(SpoolMessage& message, uint32_t size) override {
    {
      const std::lock_guard<std::mutex> guard(waitMutex);
      receivingAtReceipt.push_back(!dataTransfers.empty() && dataTransfers.back());
    }
    received.push_back(message);
    receivedSizes.push_back(size);
    std::ifstream in(message.messagePath.CStr(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    receivedFiles.push_back(bytes.str());
    receivedPaths.emplace_back(message.messagePath.CStr());
    return messageResult;
  }

  // ---- Private peer commands ----
  int OnNagiosQuery(const Socket& /*peer*/, SharedString& textOut) override {
    textOut = nagiosText.c_str();
    return nagiosAllowed ? 1 : 0;
  }

  int OnMrtgQuery(const Socket& /*peer*/, MonitoringCounterRecord& counters) override {
    counters = mrtgCounters;
    return mrtgAllowed ? 1 : 0;
  }

  int OnSignalCommand(const Socket& /*peer*/, const SharedString& text) override {
    peerArguments.push_back("SIG:" + std::string(text.CStr()));
    return peerResult;
  }

  int OnAwlQuery(const Socket& /*peer*/, const SharedString& data) override {
    peerArguments.push_back("Q:" + std::string(data.CStr()));
    return peerResult;
  }

  int OnAwlUpdate(const Socket& /*peer*/, const SharedString& data) override {
    peerArguments.push_back("U:" + std::string(data.CStr()));
    return peerResult;
  }

  int OnAwlDelete(const Socket& /*peer*/, const SharedString& data) override {
    peerArguments.push_back("D:" + std::string(data.CStr()));
    return peerResult;
  }

  // Answers.
  static constexpr uint32_t kNormalWait = UINT32_MAX;
  SessionBounds bounds;
  std::atomic<uint32_t> waitLimitMs{kNormalWait}; // GetWaitLimit; kNormalWait: the normal one
  TakeOver takeOver;                              // GetTakeOver, set before the session starts
  bool authRefused = false;
  bool authCheckRefused = false; // BeginAuthCheck refuses the credentials that arrived
  uint32_t authCheckWaitMs = 0;  // BeginAuthCheck's wait before the check
  int authChecksEnded = 0;       // EndAuthCheck calls
  uint32_t authFailDelayMs = 0;
  bool refuseConnection = false;
  int greetDelayMs = 0;
  std::vector<std::string> banner;
  std::vector<std::string> extraKeywords;
  int vrfyCode = 0;
  std::string vrfyText;
  uint32_t messageLimit = 0;
  int senderResult = 0;
  std::string slsTextToSet;
  std::map<std::string, std::string> rewrites;
  std::map<std::string, int> recipientResults;
  std::map<int, std::string> replyTexts;
  uint32_t badMailLimit = 0;
  std::string transactionId;
  uint32_t bandwidthLimit = 0;
  int messageResult = 0;
  bool nagiosAllowed = false;
  std::string nagiosText;
  bool mrtgAllowed = false;
  MonitoringCounterRecord mrtgCounters{};
  int peerResult = 0;
  // Calls.
  std::vector<AuthCall> authCalls;
  std::vector<std::string> vrfyArguments;
  std::vector<uint32_t> rsetCounts;
  std::vector<int> bannerKinds;
  int keywordCalls = 0;
  int etrnCalls = 0;
  std::vector<std::string> senders;
  std::vector<uint32_t> senderFlags;
  std::vector<std::string> senderDsnTexts;
  std::vector<uint32_t> declaredSizes;
  std::vector<std::string> recipients;
  std::vector<uint32_t> recipientFlags;
  std::vector<std::string> recipientDsnTexts;
  std::vector<uint32_t> badMailCounts;
  std::vector<std::string> mailCommands;
  std::vector<std::string> rcptCommands;
  int bandwidthCalls = 0;
  std::vector<SpoolMessage> received;
  std::vector<uint32_t> receivedSizes;
  std::vector<std::string> receivedFiles;
  std::vector<std::string> receivedPaths;
  std::vector<std::string> peerArguments;
  std::mutex waitMutex;
  std::vector<ClientWait> clientWaits;      // OnClientWait, guarded by waitMutex
  DataPace dataPace;                        // GetDataPace's answer, guarded by waitMutex
  std::function<void(bool)> onDataTransfer; // run by each OnDataTransfer, guarded by waitMutex
  std::vector<bool> dataTransfers;          // OnDataTransfer, guarded by waitMutex
  std::vector<bool> sessionEnds;            // OnSessionEnding (quit), guarded by waitMutex
  // Per OnMessageReceived: whether the data's transfer was still open (guarded by waitMutex).
  std::vector<bool> receivingAtReceipt;
  std::vector<std::string> failedUsers;
  std::atomic<int> authFailures{0}; // OnAuthFailed calls, for a test waiting on them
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

// count sessions, each started with the options on its own thread.
inline std::vector<std::unique_ptr<EngineSession>> StartSessions(int count, uint64_t options) {
  std::vector<std::unique_ptr<EngineSession>> sessions;
  for (int i = 0; i < count; ++i) {
    sessions.push_back(std::make_unique<EngineSession>());
    sessions.back()->Start(options);
  }
  return sessions;
}

// One engine session behind a loopback listener: the client connects to Port() and the session
// runs on its own thread until the client is done. The listener closes once it has accepted.
class ListeningSession {
public:
  explicit ListeningSession(uint64_t options, uint32_t announcedSize = 0) {
    EXPECT_EQ(listener_.Create(kTransportStream, 0), 0);
    BindLoopback(listener_, port_);
    EXPECT_EQ(listener_.Listen(), 0);
    thread_ = std::thread([this, options, announcedSize] {
      SocketHandle handle = kNoSocketHandle;
      HostEntry peer;
      // A connection closed before the greeting is a stray probe: another test beside this one
      // waits for its own peer on a port that was free a moment ago and now is this listener's.
      // It is dropped and the next connection taken; an SMTP client sends nothing before the
      // greeting.
      for (int probes = 0; probes < 8 && handle == kNoSocketHandle; ++probes) {
        if (listener_.WaitSocket(kWaitReadable, kClientWaitMs) != 0 ||
            listener_.AcceptIpv4(handle, peer, false) != 0) {
          return;
        }
        if (ClosedBeforeGreeting(handle)) {
          close(handle);
          handle = kNoSocketHandle;
        }
      }
      if (handle == kNoSocketHandle) {
        return;
      }
      // One session only: a client that tries again is refused at once instead of waiting in
      // the backlog of a listener that no longer accepts.
      static_cast<void>(listener_.CloseRaw());
      server_.AdoptHandle(handle, 0);
      server_.Peer() = peer;
      status_ =
          RunEsmtpServerSession(server_, callbacks, kVersion, kOwnHost, announcedSize, options, 0);
    });
  }

  ~ListeningSession() { Join(); }

  ListeningSession(const ListeningSession&) = delete;
  ListeningSession& operator=(const ListeningSession&) = delete;

  int Port() const { return port_; }

  int Join() {
    if (thread_.joinable()) {
      thread_.join();
    }
    return status_;
  }

  RecordingCallbacks callbacks;

private:
  // True when the peer has closed (or reset) the connection within 50 ms of its acceptance.
  static bool ClosedBeforeGreeting(SocketHandle handle) {
    pollfd wait{handle, POLLIN | POLLRDHUP, 0};
    if (poll(&wait, 1, 50) <= 0) {
      return false;
    }
    char byte = 0;
    return recv(handle, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
  }

  Socket listener_;
  Socket server_;
  int port_ = 0;
  int status_ = -1;
  std::thread thread_;
};

} // namespace brask
