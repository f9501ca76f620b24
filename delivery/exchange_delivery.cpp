// The connection manager and the delivery threads of the internal mail server's queues, the
// internal server's AUTH credentials and the queue displays in the server log.
#include "delivery/exchange_delivery.h"

#include "config/config_keys.h"
#include "config/config_store.h"
#include "delivery/dsn_message.h"
#include "delivery/queue_display.h"
#include "foundation/date_time.h"
#include "foundation/message_text.h"
#include "foundation/password_scramble.h"
#include "gateway/gateway_counters.h"
#include "gateway/gateway_server.h"
#include "net/socket.h"
#include "net/tls_peer_check.h"

namespace brask {

namespace {

#include "delivery/exchange_delivery_rows.inc"

// Turns settings into the option words of SMTP connections and drives the internal queues with
// them. A manager thread builds both words once, then polls: it serves pending requests, asks the
// queue manager for a due queue and hands that queue's number to a new worker thread. The worker
// marks the queue as running, settles owed notices, tries the hosts and then expires messages.
// Manager and workers meet only in the gateway's shared state: queues, request flags and counters.
bool SettingOn(const char* name) {
  return GatewayServer::Config().GetIntByName(name) != 0;
}

// Pause after a failed thread start: the failure (no memory, thread limit) outlasts a poll.
constexpr uint32_t kStartFailurePauseMs = 1000;
// The longest wait of an idle manager between two polls.
constexpr uint32_t kIdleWaitMs = 100;

} // namespace

SmtpClientOptions ExchangeClientOptions() {
  return ClientOptionsFrom(keyname::OutboundExchFlags,
                           keyname::InboundESMTPConvDSNNeverToNullSender);
}

SmtpClientOptions ClientOptionsFrom(const char* flagsKey, const char* dsnNeverKey) {
  // The cast through uint32_t keeps a negative setting from sign-extending: -1 becomes
  // 0x00000000FFFFFFFF, while a direct conversion to the 64-bit word would set the high option
  // bits too.
  SmtpClientOptions options = static_cast<uint32_t>(GatewayServer::Config().GetIntByName(flagsKey));
  // Each switch decides its bit both ways, so a bit present in the flags setting is cleared when
  // its own switch is off. These calls must therefore follow the assignment above.
  SetOptionBits(options, kClientEsmtp, SettingOn(keyname::OutboundESMTP));
  SetOptionBits(options, kClientDsn, SettingOn(keyname::OutboundESMTPDSN));
  SetOptionBits(options, kClientPipelining, SettingOn(keyname::OutboundESMTPPIPELINING));
  SetOptionBits(options, kClientXbdata, SettingOn(keyname::OutboundESMTPXBDATA));
  SetOptionBits(options, kClientChunking, SettingOn(keyname::OutboundESMTPCHUNKING));
  SetOptionBits(options, kClientSize, SettingOn(keyname::OutboundESMTPSIZE));
  SetOptionBits(options, kClientAuthNtlm, SettingOn(keyname::OutboundESMTPNTLM));
  SetOptionBits(options, kClientTls, SettingOn(keyname::OutboundESMTPTLS));
  SetOptionBits(options, kClientPriority, SettingOn(keyname::OutboundESMTPPRIORITY));
  options |= kClientCollectRefusals | kClientPipelineData;
  // Inverted: the value 0 sets the bit and any other value clears it, whatever the flags setting
  // held.
  SetOptionBits(options, kClientPassNotifyNever, !SettingOn(dsnNeverKey));
  return options;
}

ConnectionFlags ExchangeConnectionFlags() {
  const bool verboseTransfer = SettingOn(keyname::VerboseTransfer);
  ConnectionFlags flags = 0;
  SetOptionBits(flags, kOptionVerbose, verboseTransfer);
  // Needs both switches: "VerboseTLS" on with "VerboseTransfer" off leaves the bit clear.
  SetOptionBits(flags, kOptionTlsSessionLog, verboseTransfer && SettingOn(keyname::VerboseTLS));
  SetOptionBits(flags, kOptionTlsVerifyPeer, SettingOn(keyname::OutboundExchTLSVerify));
  SetOptionBits(flags, kOptionTlsRevocation, SettingOn(keyname::OutboundExchTLSVerifyOCSPAndCLR));
  return flags;
}

// When authentication is switched off, returns before touching either output, so the caller must
// go by the result and not by the strings.
bool GatewayServer::GetExchangeAuth(SharedString& userOut, SharedString& passwordOut) const {
  const ConfigStore& config = Config();
  if (config.GetIntByName(keyname::OutboundExchAuth) == 0) {
    return false;
  }
  userOut = config.GetTextByName(keyname::OutboundExchAuthUser);
  SharedString stored = config.GetTextByName(keyname::OutboundExchAuthPassword);
  // Trims the scrambled text before decoding; blanks at the end of the decoded password are not
  // cut here.
  stored.TrimRightBlanks();
  passwordOut = UnscramblePassword(stored, PasswordKey(PasswordKind::kAuth));
  return true;
}

// ---- ExchangeConnectionManager ----

ExchangeConnectionManager::ExchangeConnectionManager(GatewayServer* owner) : GatewayThread(owner) {
}

ExchangeConnectionManager::~ExchangeConnectionManager() = default;

uint32_t ExchangeConnectionManager::Run() {
  // Both words are read once per run, so a changed setting reaches new workers only when the
  // manager is run again.
  const ConnectionFlags flags = ExchangeConnectionFlags();
  const SmtpClientOptions options = ExchangeClientOptions();
  RunManagerLoop(*gateway, *this, gateway->internalQueues, kRowManagerStarted, kRowManagerStopped,
                 [&] { return PollOnce(flags, options); });
  return 1;
}

void RunManagerLoop(GatewayServer& gateway, GatewayThread& thread, QueueManager& queues,
                    const MessageRow& startedRow, const MessageRow& stoppedRow,
                    const std::function<bool()>& pollOnce) {
  if (gateway.verbose != 0) {
    thread.LogLine(GetLocalizedText(startedRow));
  }
  thread.SignalReady();
  thread.WaitForStart();
  // No disk-full wait here: while the listeners refuse mail and the processing waits for space,
  // the deliveries go on, since every message delivered leaves the spool.
  while (thread.KeepRunning()) {
    // A poll that found work is followed by the next one without a wait, so several due queues are
    // started back to back.
    if (!pollOnce()) {
      // As short as the sleep slice: a stop is seen as soon as before.
      static_cast<void>(queues.WaitForChange(kIdleWaitMs));
    }
  }
  if (gateway.verbose != 0) {
    thread.LogLine(GetLocalizedText(stoppedRow));
  }
}

bool ExchangeConnectionManager::PollOnce(const ConnectionFlags& flags,
                                         const SmtpClientOptions& options) {
  // The exchange reads and clears the request in one atomic step: requests made before a poll
  // collapse into one, and one made later stays set for the next poll.
  if (gateway->requests[kRequestQueueDisplayInternal].exchange(0) != 0) {
    LogQueueDisplay();
  }
  // Comes before the search for a due queue, so that a deliver-now request takes effect in this
  // same poll.
  if (gateway->requests[kRequestDeliverInternal].exchange(0) != 0) {
    gateway->internalQueues.MakeAllDue();
  }
  int32_t key = 0;
  if (!gateway->internalQueues.NextDueQueue(key)) {
    return false;
  }
  auto* worker = new ExchangeDeliveryWorker(gateway, key, &flags, &options);
  // Only a worker that failed to start is deleted here; after a successful start this thread no
  // longer touches the object.
  if (worker->Start(true) == 0) {
    delete worker;
    LogLine(GetLocalizedText(kRowWorkerNotStarted));
    // Polling again at once would only log the same failure in a tight loop.
    SleepSliced(kStartFailurePauseMs);
  }
  // True after a failed start as well: the pause has already been taken, so the loop need not add
  // its idle wait.
  return true;
}

void ExchangeConnectionManager::LogQueueDisplay() {
  StringArray lines;
  AppendQueueDisplayLines(gateway->internalQueues, lines);
  for (uint32_t position = 1; position <= lines.Count(); ++position) {
    LogLine(*lines.At(position));
  }
}

void LogInternetQueueDisplay(GatewayServer& gateway, const ThreadBase& thread) {
  // The lines are collected before the log is locked, which keeps the queue work out of the time
  // other threads wait for the log.
  StringArray lines;
  AppendQueueDisplayLines(gateway.internetQueues, lines);
  LockGuard guard(gateway.serverLog);
  for (uint32_t position = 1; position <= lines.Count(); ++position) {
    thread.LogLine(*lines.At(position));
  }
}

// ---- ExchangeDeliveryWorker ----

ExchangeDeliveryWorker::ExchangeDeliveryWorker(GatewayServer* owner, int32_t queueId,
                                               const ConnectionFlags* connectionFlags,
                                               const SmtpClientOptions* clientOptions)
    : DeliveryWorker(owner, owner->internalQueues, queueId, connectionFlags, clientOptions) {
}

ExchangeDeliveryWorker::~ExchangeDeliveryWorker() = default;

uint32_t ExchangeDeliveryWorker::Run() {
  // Marked and counted before readiness is signalled, so a starter waiting for that signal finds
  // the queue already running. Every return from DeliverQueue leads back here, so both are undone.
  queues_.SetQueueRunning(queueId_, 1);
  gateway->counters[kConnectionsInternalCounter].fetch_add(1);
  SignalReady();
  DeliverQueue();
  gateway->counters[kConnectionsInternalCounter].fetch_sub(1);
  queues_.SetQueueRunning(queueId_, 0);
  return 1;
}

void ExchangeDeliveryWorker::DeliverQueue() {
  if (!SettleOwedNotices(ExchangeDeliveryProfile().nextTrySeconds)) {
    return; // only owed notices were left, and they are written
  }
  DeliveryTargetArray hosts;
  static_cast<void>(gateway->GetExchangeHosts(hosts)); // an empty list tries no host
  const uint32_t count = hosts.Count();
  for (uint32_t position = 1; position <= count && KeepRunning(); ++position) {
    // With three hosts, positions 1 and 2 pass false and position 3 passes true; a result of 1
    // from the second leaves the third untried.
    if (DeliverToExchangeHost(*hosts.At(position), position == count) == 1) {
      break;
    }
  }
  // Reached whether a host took the queue, all of them failed, the list was empty or the thread
  // was stopped.
  ExpireMessages();
}

int32_t ExchangeDeliveryWorker::DeliverToExchangeHost(NetEndpoint host, bool lastHost) {
  return DeliverToHost(std::move(host), lastHost, ExchangeDeliveryProfile());
}

void ExchangeDeliveryWorker::ExpireMessages() {
  FailExpiredMessages(SharedString(), false, ExchangeDeliveryProfile().nextTrySeconds);
}

} // namespace brask
