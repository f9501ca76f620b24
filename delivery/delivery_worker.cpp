// The SMTP connection procedure of the delivery threads: one connection to one host, shared by
// the delivery to the internal mail server and the outbound delivery (the profile says where they
// differ).
#include "delivery/delivery_worker.h"

#include "config/config_keys.h"
#include "config/config_store.h"
#include "delivery/dsn_message.h"
#include "delivery/outbound_delivery.h"
#include "delivery/recipient_merge.h"
#include "delivery/spool_hand_off.h"
#include "delivery/spool_leftovers.h"
#include "foundation/crash_point.h"
#include "foundation/date_time.h"
#include "foundation/file_stamp.h"
#include "foundation/message_text.h"
#include "foundation/password_scramble.h"
#include "foundation/path_helpers.h"
#include "foundation/status_codes.h"
#include "gateway/gateway_counters.h"
#include "gateway/gateway_server.h"
#include "mailformat/dane_check.h"
#include "mailformat/spool_file_check.h"
#include "mailformat/spool_folders.h"
#include "net/socket.h"
#include "net/tls_peer_check.h"
#include "senderchecks/bad_recipients.h"

#include <algorithm>

namespace brask {

namespace {

#include "delivery/exchange_delivery_rows.inc"
#include "delivery/outbound_delivery_rows.inc"

uint32_t SettingNumber(const ConfigStore& config, const char* name) {
  const int32_t value = config.GetIntByName(name);
  return value < 0 ? 0 : static_cast<uint32_t>(value);
}

bool SettingOn(const ConfigStore& config, const char* name) {
  return config.GetIntByName(name) != 0;
}

// The port that the connecting line of an Internet connection leaves unsaid.
constexpr int32_t kSmtpPort = 25;

bool IsTimeout(int32_t status) {
  return status == kStatusTimeout || status == kStatusReadTimeout || status == kStatusSendTimeout;
}

// The recipients of message that are in neither refusal list.
RecipientArray AcceptedRecipients(const SpoolMessage& message, const RecipientArray& permanent,
                                  const RecipientArray& temporary) {
  RecipientArray accepted;
  for (uint32_t position = 1; position <= message.recipients.Count(); ++position) {
    const EnvelopeRecipient& recipient = *message.recipients.At(position);
    if (permanent.IndexOfAddress(recipient.address) == 0 &&
        temporary.IndexOfAddress(recipient.address) == 0) {
      accepted.Append(recipient);
    }
  }
  return accepted;
}

} // namespace

DeliveryProfile ExchangeDeliveryProfile() {
  const ConfigStore& config = GatewayServer::Config();
  DeliveryProfile profile;
  profile.internalServer = true;
  profile.maxBytesSession = SettingNumber(config, keyname::InboundSMTPMaxBytesSession);
  profile.maxCountSession = SettingNumber(config, keyname::InboundSMTPMaxCountSession);
  profile.connectionCache = SettingOn(config, keyname::OutboundExchConnectionCache);
  profile.cacheWaitSeconds = SettingNumber(config, keyname::OutboundExchConnectionCacheWaitTime);
  profile.commandTimeout = SettingNumber(config, keyname::OutboundExchTimeout_COMMAND);
  profile.dataBeforeTimeout = SettingNumber(config, keyname::OutboundExchTimeout_DATA_Before);
  profile.dataTimeout = SettingNumber(config, keyname::OutboundExchTimeout_DATA);
  profile.dataAfterTimeout = SettingNumber(config, keyname::OutboundExchTimeout_DATA_After);
  profile.implicitTlsPort = config.GetIntByName(keyname::InboundESMTPTLSAutoPort);
  profile.ipv6Allowed = SettingOn(config, keyname::OutboundExchIPv6);
  profile.nextTrySeconds = SettingNumber(config, keyname::ExchOutboundNormalNextTry);
  profile.temporaryExpirySeconds = SettingNumber(config, keyname::ExchOutboundTempExpire);
  profile.relayedDsn = SettingOn(config, keyname::OutboundExchDSNRelayed);
  profile.timeoutIsPermanent = SettingOn(config, keyname::OutboundExchDATATimeoutIsPermanentError);
  profile.temporaryIsPermanent = SettingOn(config, keyname::OutboundExch4xxIsPermanentError);
  profile.honorPermanent = SettingOn(config, keyname::OutboundExchHonorPermanentError);
  profile.serverCheck = SettingOn(config, keyname::CheckExchange);
  return profile;
}

void RescheduleWholeQueue(QueueManager& queues, int32_t queueId, int32_t status,
                          uint32_t nextTrySeconds) {
  queues.RecordQueueResult(queueId, status, SharedString(), StringArray(), nextTrySeconds);
}

struct DeliveryWorker::Connection {
  Connection(const DeliveryProfile& connectionProfile, NetEndpoint target, bool last)
      : profile(connectionProfile), host(std::move(target)), lastHost(last) {}

  const DeliveryProfile& profile;
  NetEndpoint host;
  bool lastHost;
  SmtpClientSession session;
  SmtpClientOptions options = 0;
  ConnectionFlags flags = 0; // the thread's word, with the SOCKS bits of an outbound session
  int32_t resumeAfter = 0;   // the next message follows this one (0: from the front)
  bool verbose = false;
  bool verboseCache = false;
  bool verboseTransfer = false;
  bool autoDisableBdat = false;
  bool cache = false;
  bool peerDsn = false;
  int32_t result = 1;
  int32_t status = 0; // of the last step
  uint64_t bytesSent = 0;
  uint32_t messagesSent = 0;
};

DeliveryWorker::DeliveryWorker(GatewayServer* owner, QueueManager& queues, int32_t queueId,
                               const ConnectionFlags* connectionFlags,
                               const SmtpClientOptions* clientOptions)
    : GatewayThread(owner), queues_(queues), queueId_(queueId),
      connectionFlags_(connectionFlags != nullptr ? *connectionFlags : 0),
      clientOptions_(clientOptions != nullptr ? *clientOptions : 0),
      roundStartTicks_(CurrentTicks().Now()) {
}

DeliveryWorker::~DeliveryWorker() = default;

void DeliveryWorker::HoldAfterLastHost(const Connection& connection) {
  if (connection.lastHost) {
    queues_.HoldQueue(queueId_, connection.profile.nextTrySeconds,
                      (CurrentTicks().Now() - roundStartTicks_) / 1000);
  }
}

void DeliveryWorker::LogClosed(const Connection& connection) const {
  if (connection.profile.internalServer) {
    LogLine(ReplaceTag(GetLocalizedText(kRowClosedExchange), "<HOST>", connection.host.host.name));
  } else {
    LogLine(ReplaceTag(GetLocalizedText(kRowClosedOutbound), "<HOST>",
                       connection.host.host.ToDisplayText()));
  }
}

void DeliveryWorker::PrepareOutbound(Connection& connection) {
  const ConfigStore& config = GatewayServer::Config();
  const int32_t socksKind = config.GetIntByName(keyname::SOCKSHostTyp);
  if (socksKind == 1 || socksKind == 2) {
    connection.flags |= socksKind == 1 ? kOptionSocks4 : kOptionSocks5;
    SharedString user = config.GetTextByName(keyname::SOCKSUser);
    SharedString password;
    if (socksKind == 2) {
      SharedString stored = config.GetTextByName(keyname::SOCKSPassword);
      stored.TrimRightBlanks();
      password = UnscramblePassword(stored, PasswordKey(PasswordKind::kSocks));
    }
    SharedString host;
    uint32_t port = 0;
    SplitSocksHost(config.GetTextByName(keyname::SOCKSHost), host, port);
    Socket& socket = connection.session.GetSocket();
    socket.SetSocksProxy(host, user, password);
    if (port != 0) {
      socket.SetSocksPort(port);
    }
    WipeSecret(password);
  }
  if ((connection.flags & kOptionTlsDane) != 0) {
    // The records go with the target to the TLS layer; a failed lookup leaves them empty.
    static_cast<void>(gateway->mainRouter.FetchTlsa(connection.host));
  }
}

int32_t DeliveryWorker::DeliverToHost(NetEndpoint host, bool lastHost,
                                      const DeliveryProfile& profile) {
  const ConfigStore& config = GatewayServer::Config();
  Connection connection(profile, std::move(host), lastHost);
  connection.verbose = gateway->verbose != 0;
  connection.verboseCache =
      connection.verbose && SettingOn(config, keyname::VerboseConnectionCache);
  connection.verboseTransfer = SettingOn(config, keyname::VerboseTransfer);
  connection.autoDisableBdat = SettingOn(config, keyname::OutboundSMTPAutoDisableBDAT);
  connection.cache = profile.connectionCache;
  connection.flags = connectionFlags_;
  connection.session.GetSocket().SetConnectionNumber(ThreadNumber());

  NetEndpoint& target = connection.host;
  if (!profile.internalServer && target.port == 0) {
    target.port = profile.defaultPort;
  }
  if ((clientOptions_ & kClientTls) != 0 && target.port == profile.implicitTlsPort) {
    target.option = kEndpointStartsWithTls;
  }
  SharedString connecting;
  if (profile.internalServer) {
    connecting = ReplaceTwoTags(GetLocalizedText(kRowConnectingExchange), "<HOST>",
                                target.host.ToDisplayText().CStr(), "<PORT>",
                                SharedString::FromInt(target.port).CStr());
  } else {
    connecting =
        ReplaceTag(GetLocalizedText(kRowConnectingOutbound), "<HOST>", target.host.ToDisplayText());
    if (target.port != kSmtpPort) {
      connecting += " Port:" + SharedString::FromInt(target.port);
    }
  }
  if (SettingOn(config, keyname::VerboseSMTPObject)) {
    SharedString queueName;
    queues_.GetQueueName(queueId_, queueName);
    connecting += " (" + queueName + ")";
  }
  LogLine(connecting);

  connection.options = clientOptions_;
  if (connection.autoDisableBdat && gateway->IsBdatAutoDisabled(target.host.name)) {
    connection.options &= ~(kClientXbdata | kClientChunking);
  }
  connection.session.SetTimeouts(profile.commandTimeout * 1000, profile.dataBeforeTimeout * 1000,
                                 profile.dataTimeout * 1000, profile.dataAfterTimeout * 1000);
  if ((connectionFlags_ & kOptionTlsRevocation) != 0) {
    connection.session.GetSocket().SetRevocation(gateway->smimePaths.cacheFolder,
                                                 config.GetTextByName(keyname::HTTPProxy),
                                                 SettingNumber(config, keyname::VerboseHTTP));
  }

  if (!profile.internalServer) {
    PrepareOutbound(connection);
  }
  // A stop ends the call without rescheduling anything; every other failure of these steps has
  // rescheduled the queue and logged why.
  if (OpenConnection(connection) != kOk || !CheckDane(connection) || !CheckServer(connection) ||
      !AuthenticateAtHost(connection)) {
    return 0;
  }
  RunMessageLoop(connection);

  // A transfer that had to end a started DATA by closing the connection leaves nothing to quit.
  if (!IsTransportError(connection.status) && connection.session.GetSocket().HasHandle()) {
    const int quit = connection.session.Quit(&connection.options, &connection.flags);
    if (quit != kOk) {
      LogLine(ErrorText(quit));
    }
  }
  const int closed = connection.session.Close(&connection.flags);
  if (closed != kOk) {
    LogLine(ErrorText(closed));
  }
  if (connection.result == 1 && connection.cache) {
    queues_.RemoveQueueIfEmpty(queueId_);
  }
  LogClosed(connection);
  return connection.result;
}

int DeliveryWorker::OpenConnection(Connection& connection) {
  const ConfigStore& config = GatewayServer::Config();
  NetEndpoint& target = connection.host;
  const bool internal = connection.profile.internalServer;
  SharedString helloName = gateway->GetMachineName();
  SharedString enhanced;
  StringArray replies;
  int status = kOk;
  const IpAddress* first = target.host.addresses.First();
  if (!connection.profile.ipv6Allowed && first != nullptr && first->family == kIpFamilyIpv6) {
    status = kStatusIpv6Prohibited;
  } else {
    SharedString listenerName;
    IpAddress listenerAddress;
    if (SettingOn(config, keyname::SMTPOutboundBindAddress) &&
        gateway->GetFirstListenerIdentity(listenerName, listenerAddress)) {
      helloName = listenerName;
      target.localAddresses.Clear();
      target.localAddresses.Append(listenerAddress);
    }
    status = connection.session.OpenWithRetry(
        target, helloName,
        GetLocalizedText(internal ? kRowConnectedExchange : kRowConnectedOutbound), enhanced,
        replies, &connection.options, &connection.flags);
  }
  if (status == kStatusStopping) {
    return status;
  }
  if (status != kOk) {
    if (internal || connection.verbose) {
      LogLine(ErrorText(status));
    }
    queues_.RecordQueueResult(queueId_, status, enhanced, replies,
                              connection.profile.nextTrySeconds);
    HoldAfterLastHost(connection);
    if (connection.lastHost) {
      if (internal) {
        if (gateway->SetExchangeDown(true)) {
          LogLine(GetLocalizedText(kRowExchangeDisabling));
        }
      } else if (connection.profile.smartHostTarget && gateway->SetSmartHostDown(true)) {
        LogLine(GetLocalizedText(kRowSmartHostDisabling));
      }
    }
    if (status == kStatusTlsCipher) {
      LogClosed(connection);
    }
    return status;
  }
  queues_.ReleaseQueue(queueId_); // the waiting messages and new ones go at once again
  if (internal) {
    if (gateway->SetExchangeDown(false)) {
      LogLine(GetLocalizedText(kRowExchangeEnabling));
    }
  } else if (connection.profile.smartHostTarget && gateway->SetSmartHostDown(false)) {
    LogLine(GetLocalizedText(kRowSmartHostEnabling));
  }
  return kOk;
}

bool DeliveryWorker::CheckDane(Connection& connection) {
  // RFC 7672 section 2.2: usable TLSA records that DNSSEC vouches for make TLS authenticated by
  // them the condition of delivery. Unauthenticated records and the plain chain verification only
  // show in the session's log lines; the internal server is never asked for records.
  if (connection.profile.internalServer || (connection.flags & kOptionTlsDane) == 0 ||
      !HasUsableTlsaRecord(connection.host.tlsaRecords, nullptr)) {
    return true;
  }
  const TlsPeerOutcome& outcome = connection.session.GetSocket().PeerOutcome();
  int status = kOk;
  if (!connection.session.TlsActive()) {
    status = kStatusDaneNoTls; // no STARTTLS offered, refused, or a handshake that failed
  } else if (!outcome.checked || !outcome.daneUsed || !outcome.daneGood) {
    status = kStatusDaneMismatch;
  }
  if (status == kOk) {
    return true;
  }
  LogLine(ReplaceTwoTags(GetLocalizedText(kRowDaneDeferred), "<HOST>",
                         connection.host.host.ToDisplayText().CStr(), "<REASON>",
                         ErrorText(status).CStr()));
  // Nothing goes over this session. The mail waits as after any temporary failure of the host
  // (the next host is tried now), and fails with a delivery report only at its expiry.
  const int quit = connection.session.Quit(&connection.options, &connection.flags);
  if (quit != kOk) {
    LogLine(ErrorText(quit));
  }
  static_cast<void>(connection.session.Close(&connection.flags));
  queues_.RecordQueueResult(queueId_, status, SharedString("4.7.5"), StringArray(),
                            connection.profile.nextTrySeconds);
  HoldAfterLastHost(connection);
  LogClosed(connection);
  return false;
}

bool DeliveryWorker::CheckServer(Connection& connection) {
  if ((connection.options & kClientEsmtp) == 0 || !connection.profile.serverCheck) {
    return true;
  }
  const SmtpClientSession& session = connection.session;
  const MessageRow* lines[4] = {};
  if (session.HasPeerMarker()) {
    // Another gateway of this system: delivering to it would send the mail round in a loop.
    lines[0] = &kRowPeerGatewayFound;
    lines[2] = &kRowPeerGatewayHint;
    lines[3] = &kRowPeerGatewayDisable;
  } else if (!session.HasXexch50() && !session.HasXqtern30()) {
    lines[0] = &kRowNoExchangeFound;
    lines[2] = &kRowNoExchangeHint;
    lines[3] = &kRowNoExchangeDisable;
  } else {
    return true;
  }
  lines[1] = &kRowNoMessageToHost;
  LogLine(ReplaceTag(GetLocalizedText(*lines[0]), "<HOST>", connection.host.host.name));
  for (int index = 1; index < 4; ++index) {
    LogLine(GetLocalizedText(*lines[index]));
  }
  RescheduleWholeQueue(queues_, queueId_, connection.status, connection.profile.nextTrySeconds);
  HoldAfterLastHost(connection);
  LogClosed(connection);
  return false;
}

bool DeliveryWorker::AuthenticateAtHost(Connection& connection) {
  const bool internal = connection.profile.internalServer;
  if (!internal && !connection.profile.smartHostTarget) {
    return true; // credentials belong to the smart host only
  }
  SharedString user;
  SharedString password;
  if (!(internal ? gateway->GetExchangeAuth(user, password)
                 : gateway->GetOutboundSmtpAuth(user, password))) {
    return true;
  }
  const int status =
      connection.session.Authenticate(user, password, &connection.options, &connection.flags);
  WipeSecret(password);
  if (status == kOk || (internal && status == kStatusNoAuthInEhlo)) {
    return true; // an internal server without AUTH is trusted as configured
  }
  if (status == kStatusStopping) {
    if (!internal) {
      LogClosed(connection);
    }
    return false;
  }
  LogLine(ErrorText(status));
  RescheduleWholeQueue(queues_, queueId_, status, connection.profile.nextTrySeconds);
  HoldAfterLastHost(connection);
  LogClosed(connection);
  return false;
}

void DeliveryWorker::RunMessageLoop(Connection& connection) {
  connection.peerDsn = connection.session.HasDsn();
  bool firstMessage = true;
  uint32_t cacheWaits = 0;
  uint32_t cacheWaitStart = 0;
  const uint32_t cacheWaitMs = connection.profile.cacheWaitSeconds * 1000;
  SpoolMessage message;
  for (;;) {
    // A durable state this connection could not write (a full or read-only disk) is tried again
    // every second while it lasts; the connection manager takes this over once the queue is free.
    KeepQueueStatesWritten();
    // Only the messages due go: one that a host refused on its own waits for its own next try,
    // whatever other mail opened the connection. Messages that failed on this connection, and
    // those passed over, stay in front of the ones still to send: the walk goes on after the
    // last of them (a failure ends the connection cache, so no wait follows).
    int32_t passed = 0;
    if (!queues_.TakeMessageAfter(queueId_, connection.resumeAfter, QueueManager::MessagePick::kDue,
                                  message, &passed)) {
      if (!connection.cache) {
        return;
      }
      const uint32_t now = CurrentTicks().Now();
      if (cacheWaits == 0) {
        if (connection.verboseCache) {
          LogLine(GetLocalizedText(kRowCacheWaitStarted));
        }
        cacheWaitStart = now;
      } else if (now - cacheWaitStart >= cacheWaitMs) {
        if (connection.verboseCache) {
          LogLine(GetLocalizedText(kRowCacheWaitEnded));
        }
        return;
      }
      ++cacheWaits;
      if (!SleepSliced(100) || !KeepRunning()) {
        return;
      }
      continue;
    }
    if (connection.cache && cacheWaits > 0 && connection.verbose) {
      SharedString line = GetLocalizedText(kRowCacheEnabled);
      if (connection.verboseCache) {
        line += " (" + SharedString::FromUnsigned(CurrentTicks().Now() - cacheWaitStart) + "ms)";
      }
      LogLine(line);
    }
    cacheWaits = 0;
    const int32_t resumeBefore = connection.resumeAfter;
    if (!DeliverOneMessage(connection, message, firstMessage)) {
      return;
    }
    if (connection.resumeAfter == resumeBefore && passed != 0) {
      // The message has left the queue: the next one is after those passed over, which are not
      // looked at again for every message.
      connection.resumeAfter = passed;
    }
  }
}

bool DeliveryWorker::DeliverOneMessage(Connection& connection, SpoolMessage& message,
                                       bool& firstMessage) {
  const DeliveryProfile& profile = connection.profile;
  uint32_t rate = 0;
  const EnvelopeRecipient* sender = &message.sender;
  const EnvelopeRecipient nullSender;
  if (!profile.internalServer) {
    // TLS is required by the message's own recipients, so that a queue for a smart host or a
    // static route never carries mail for a TLS-only domain in clear text.
    if (IsTlsRequiredForMessage(message)) {
      connection.options |= kClientTlsRequired;
    } else {
      connection.options &= ~kClientTlsRequired;
    }
    rate = GetSendBandwidthLimit(message);
    if (profile.returnPathNull) {
      sender = &nullSender;
    }
  }
  // The message file is opened and checked before any command of the transaction: one that is
  // gone, is no regular file or not the size its control file recorded ends its entry here, and
  // the next message follows on this connection.
  if (EndIfUnusable(message, !connection.cache)) {
    return KeepRunning();
  }
  if (OwesSuccessNotice(message.recipients)) {
    // Its notice owed could not be written at this round's start (SettleOwedNotices): the
    // recipients still to be delivered to wait with the message until it is.
    connection.resumeAfter = message.queueMessageId;
    return KeepRunning();
  }
  SharedString enhanced;
  StringArray replies;
  RecipientArray permanent;
  RecipientArray temporary;
  // Taken now: a message the peer takes leaves the spool before its statistics are written.
  const uint64_t size = FileSizeOfPath(message.messagePath);
  // From the second message on an RSET ends the previous transaction, sent with the envelope
  // where the server pipelines. A failed RSET leaves the message untouched and ends the
  // connection.
  int reset = kOk;
  int32_t status = connection.session.SendMessage(
      message.messagePath, *sender, message.recipients, message.priority, rate, enhanced, replies,
      permanent, temporary, &connection.options, &connection.flags,
      firstMessage ? nullptr : &reset);
  firstMessage = false;
  if (reset != kOk) {
    LogLine(ErrorText(reset));
    connection.status = reset;
    connection.result = 0;
    return false;
  }
  // Gone or changed since the check (a transfer that could not read it has closed a connection
  // in the data phase): the entry ends as above.
  const bool connected = connection.session.GetSocket().HasHandle();
  if ((status == kStatusOpenFile || status == kStatusOpenMessageToSend) &&
      EndIfUnusable(message, !connection.cache)) {
    connection.status = status;
    return connected && KeepRunning();
  }
  bool done = true;
  if (status != kOk) {
    const bool permanentFailure =
        (IsTimeout(status) && profile.timeoutIsPermanent) ||
        (status == kStatusTemporaryProblem && profile.temporaryIsPermanent) ||
        (status == kStatusPermanentProblem && profile.honorPermanent);
    if (permanentFailure) {
      MessageNotices notices;
      FailWholeMessage(connection, message, status, enhanced, replies, notices);
      if (!SettleMessage(message, nullptr, notices, !connection.cache)) {
        // Its report could not be written: the message waits as it was, and the rest of the
        // queue goes on (each delivery frees space).
        KeepForReport(message, profile.nextTrySeconds);
        connection.status = status;
        connection.resumeAfter = message.queueMessageId;
        return !IsTransportError(status) && connected && KeepRunning();
      }
    } else {
      gateway->WriteSendStatistic(!profile.internalServer, message, message.recipients, enhanced,
                                  status);
      LogLine(ErrorText(status) + " (" + message.messageId + ")");
      done = false;
      if (connection.autoDisableBdat) {
        gateway->AddBdatAutoDisableHost(connection.host.host.name);
      }
    }
  } else {
    // The peer took the message (for some recipients at least). What it took must leave the
    // spool at once: until the message file is gone, a restart would send it again.
    MessageNotices notices;
    const RecipientArray* remaining = temporary.Count() != 0 ? &temporary : nullptr;
    const RecipientArray relayed = RelayedRecipients(connection, message, permanent, temporary);
    const bool noticesDue = permanent.Count() != 0 || !relayed.IsEmpty();
    if (!noticesDue) {
      // Without notices nothing can keep it from settling (a rewrite that fails is made later).
      static_cast<void>(SettleMessage(message, remaining, notices, !connection.cache));
    }
    RecordAcceptedMessage(connection, message, size, permanent, temporary, status, enhanced,
                          replies, rate, notices);
    if (noticesDue && !SettleMessage(message, remaining, notices, !connection.cache) &&
        KeepUnreported(message, permanent, temporary, relayed, connection.host.host.name,
                       !connection.cache, profile.nextTrySeconds)) {
      // Not again on this connection: the walk goes on after it.
      connection.resumeAfter = message.queueMessageId;
    }
    if (status != kOk) {
      done = false;
      connection.result = 0;
    }
  }
  connection.status = status;

  if (done) {
    if (!profile.internalServer) {
      gateway->RecordDeliveryDelay(message.queueTime);
    }
    if (IsTransportError(status) || !connected) {
      return false;
    }
    if ((profile.maxBytesSession != 0 && connection.bytesSent > profile.maxBytesSession) ||
        (profile.maxCountSession != 0 && connection.messagesSent > profile.maxCountSession)) {
      return false;
    }
    return KeepRunning();
  }
  connection.result = 0;
  if (connection.cache) {
    connection.cache = false;
    if (connection.verboseCache) {
      LogLine(GetLocalizedText(kRowCacheDisabled));
    }
  }
  if (status == kStatusStopping) {
    return false;
  }
  // The Internet side applies the temporary expiry from the second temporary refusal in a row.
  const bool temporaryExpiry =
      status == kStatusTemporaryProblem &&
      (profile.internalServer || message.lastStatus == kStatusTemporaryProblem);
  if (IsTransportError(status)) {
    queues_.RecordQueueResult(queueId_, status, enhanced, replies, profile.nextTrySeconds);
    HoldAfterLastHost(connection);
    if (profile.internalServer || connection.lastHost) {
      queues_.RotateQueue(queueId_);
    }
    return false;
  }
  queues_.RecordMessageResult(queueId_, message.queueMessageId, status, enhanced, replies,
                              profile.nextTrySeconds,
                              temporaryExpiry ? profile.temporaryExpirySeconds : 0);
  if (profile.internalServer || connection.lastHost || !connected) {
    queues_.RotateQueue(queueId_);
    return false;
  }
  // Another target follows: the rest of the queue is not held up by this message.
  connection.resumeAfter = message.queueMessageId;
  return KeepRunning();
}

bool DeliveryWorker::EndIfUnusable(const SpoolMessage& message, bool dropEmptyQueue) {
  SharedString reason;
  const SpoolFileProblem problem = CheckSpoolMessageFile(message, reason);
  if (problem == SpoolFileProblem::kNone || problem == SpoolFileProblem::kNotNow) {
    return false; // a file that cannot be opened at the moment fails the attempt, to be retried
  }
  // Out of the queue first, so that no rewrite of its control file follows the files' move.
  queues_.RemoveMessage(queueId_, message.queueMessageId, dropEmptyQueue, false);
  static_cast<void>(
      SetAsideUnusableMessage(message.messagePath, message.controlPath, problem, reason));
  return true;
}

void DeliveryWorker::FailWholeMessage(Connection& connection, const SpoolMessage& message,
                                      int32_t status, const SharedString& enhanced,
                                      const StringArray& replies, MessageNotices& notices) {
  const bool internal = connection.profile.internalServer;
  if (!internal) {
    // Remote servers that refuse a whole message for good refuse each of its recipients.
    static_cast<void>(
        RecordBadRecipients(*gateway, message.sender.address, message.recipients, true, false));
  }
  WideStringArray information;
  if (status == kStatusPermanentProblem) {
    gateway->WriteSendStatistic(!internal, message, message.recipients, enhanced, status);
    if (TextSlice(enhanced).EqualsNoCase(TextSlice::FromCString("5.3.4"))) {
      AddMessageSizeLine(static_cast<uint32_t>(FileSizeOfPath(message.messagePath)), information);
    }
    SendFailedDsnFor(connection, message, message.recipients, status, enhanced, replies,
                     information, notices);
    return;
  }
  LogLine(ErrorText(status));
  gateway->WriteSendStatistic(!internal, message, message.recipients, enhanced, status);
  SendFailedDsnFor(connection, message, message.recipients, status, enhanced, replies, information,
                   notices);
  // A transfer that timed out may have been cut by the chunked transfer; the next ones use DATA.
  if (IsTimeout(status) && connection.autoDisableBdat) {
    gateway->AddBdatAutoDisableHost(connection.host.host.name);
  }
}

void DeliveryWorker::RecordAcceptedMessage(Connection& connection, const SpoolMessage& message,
                                           uint64_t size, const RecipientArray& permanent,
                                           const RecipientArray& temporary, int32_t& status,
                                           const SharedString& enhanced, const StringArray& replies,
                                           uint32_t rate, MessageNotices& notices) {
  const bool internal = connection.profile.internalServer;
  if (!internal && permanent.Count() != 0) {
    static_cast<void>(
        RecordBadRecipients(*gateway, message.sender.address, permanent, true, false));
  }
  const uint32_t refused = permanent.Count() + temporary.Count();
  if (refused < message.recipients.Count()) {
    const auto size32 = static_cast<uint32_t>(size > UINT32_MAX ? UINT32_MAX : size);
    if (connection.verboseTransfer && connection.verbose) {
      const SharedString id = internal ? message.messageId + "-" + FileBaseName(message.messagePath)
                                       : message.messageId;
      LogLine(ReplaceThreeTags(GetLocalizedText(kRowMessageSent), "<SIZE>",
                               SharedString::FromUnsigned(BytesToKb(size32)).CStr(), "<RATE>",
                               SharedString::FromUnsigned(rate).CStr(), "<ID>", id.CStr()));
    }
    gateway->CountEvent(internal ? kCountSentInternal : kCountSentInternet);
    gateway->CountEvent(internal ? kCountBytesSentInternal : kCountBytesSentInternet, size32);
    connection.bytesSent += size;
    ++connection.messagesSent;
    if (refused == 0) {
      gateway->WriteSendStatistic(!internal, message, message.recipients, "2.0.0", kOk);
    } else {
      const RecipientArray accepted = AcceptedRecipients(message, permanent, temporary);
      if (accepted.Count() != 0) {
        gateway->WriteSendStatistic(!internal, message, accepted, "2.0.0", kOk);
      }
    }
  }
  if (permanent.Count() != 0) {
    gateway->WriteSendStatistic(!internal, message, permanent, enhanced, status);
    SendFailedDsnFor(connection, message, permanent, status, enhanced, replies, WideStringArray(),
                     notices);
  }
  const RecipientArray relayed = RelayedRecipients(connection, message, permanent, temporary);
  if (relayed.Count() != 0) {
    gateway->SendRelayedDsn(ThreadNumber(), message.sender, "2.0.2", relayed, message.messagePath,
                            message.peer.ToDisplayText(),
                            DateTime::FromStampSeconds(message.queueTime),
                            connection.host.host.name, message.messageId, 0, notices.pending.List(),
                            &notices.unwritten);
  }
  if (temporary.Count() != 0) {
    gateway->WriteSendStatistic(!internal, message, temporary, enhanced, status);
    status = kStatusTemporaryProblem;
  }
}

void DeliveryWorker::FailExpiredMessages(const SharedString& remoteHost, bool recordDelay,
                                         uint32_t retrySeconds, bool countBadRecipients) {
  SpoolMessage message;
  // The walk goes on after the last message kept (a failed one leaves the queue).
  int32_t after = 0;
  while (queues_.TakeMessageAfter(queueId_, after, QueueManager::MessagePick::kExpired, message)) {
    KeepQueueStatesWritten(); // a wave of expiries can take longer than the retry delay
    if (EndIfUnusable(message, true)) {
      continue; // a message deleted (or damaged) while it waited is not reported as undelivered
    }
    int32_t errorCode = message.lastStatus;
    // Recipients that have the message already get the success notice owed to them, never a
    // failure report.
    const RecipientArray undelivered = RecipientsOwingNotice(message.recipients, false);
    MessageNotices notices;
    if (!undelivered.IsEmpty()) {
      gateway->SendFailedDsn(
          ThreadNumber(), message.sender, errorCode, message.lastError, message.lastReplies,
          WideStringArray(), undelivered, message.messagePath, message.peer.ToDisplayText(),
          DateTime::FromStampSeconds(message.queueTime), remoteHost, message.messageId, 1,
          kDsnRepeatedProblem, notices.pending.List(), &notices.unwritten);
    }
    WriteOwedNotices(message, notices);
    if (!SettleMessage(message, nullptr, notices, true)) {
      KeepForReport(message, retrySeconds, undelivered.IsEmpty());
      after = message.queueMessageId;
      continue;
    }
    if (countBadRecipients) {
      static_cast<void>(
          RecordBadRecipients(*gateway, message.sender.address, undelivered, false, false));
    }
    if (recordDelay) {
      gateway->RecordDeliveryDelay(message.queueTime);
    }
  }
}

RecipientArray DeliveryWorker::RelayedRecipients(const Connection& connection,
                                                 const SpoolMessage& message,
                                                 const RecipientArray& permanent,
                                                 const RecipientArray& temporary) const {
  RecipientArray relayed;
  if (connection.peerDsn || !connection.profile.relayedDsn) {
    return relayed;
  }
  for (uint32_t position = 1; position <= message.recipients.Count(); ++position) {
    const EnvelopeRecipient& recipient = *message.recipients.At(position);
    if (recipient.SuccessNotificationWanted() && permanent.IndexOfAddress(recipient.address) == 0 &&
        temporary.IndexOfAddress(recipient.address) == 0) {
      relayed.Append(recipient);
    }
  }
  return relayed;
}

bool DeliveryWorker::SettleMessage(const SpoolMessage& message, const RecipientArray* remaining,
                                   MessageNotices& notices, bool dropEmptyQueue) {
  const CrashScope crashScope("delivery", FirstRecipientAddress(message.recipients));
  const int32_t id = message.queueMessageId;
  if (notices.unwritten) {
    // A report owed on the message is missing: settling now would lose it for good.
    notices.pending.Discard();
    return false;
  }
  SpoolMessageArray written;
  notices.pending.TakeAll(written);
  DeliveryPlan plan;
  for (uint32_t position = 1; position <= written.Count(); ++position) {
    const int status = gateway->PlanDelivery(*written.At(position), plan);
    if (status != kOk) {
      LogLine(ErrorText(status));
      // The copies the plan made and the notices themselves go; the message waits as it was.
      for (uint32_t part = 1; part <= plan.parts.Count(); ++part) {
        static_cast<void>(DeleteFileAt(plan.parts.At(part)->messagePath));
      }
      for (uint32_t notice = 1; notice <= written.Count(); ++notice) {
        static_cast<void>(DeleteFileAt(written.At(notice)->messagePath));
      }
      return false;
    }
  }
  if (plan.parts.IsEmpty()) {
    if (remaining != nullptr) {
      static_cast<void>(queues_.ReplaceRecipients(queueId_, id, *remaining));
    } else {
      queues_.RemoveMessage(queueId_, id, dropEmptyQueue);
    }
    return true;
  }
  // The notifications and the message's new state go together.
  SpoolHandOff handOff(message, kSpoolDirectionOutgoing, kSpoolDirectionOutgoing);
  for (uint32_t position = 1; position <= plan.parts.Count(); ++position) {
    handOff.AddOutput(*plan.parts.At(position));
  }
  const bool committed =
      remaining != nullptr
          ? handOff.CommitNarrowingSource(
                *remaining, [&] { return queues_.ReplaceRecipients(queueId_, id, *remaining); })
          : handOff.CommitConsumingSource();
  if (!committed) {
    // The hand-off removed the notifications again and left the message's files as they were.
    LogLine(ErrorText(kStatusSpoolWriteFile));
    return false;
  }
  if (remaining == nullptr) {
    queues_.RemoveMessage(queueId_, id, dropEmptyQueue, false);
  }
  for (uint32_t position = 1; position <= plan.parts.Count(); ++position) {
    plan.parts.At(position)->controlPath = handOff.Outputs().At(position)->controlPath;
  }
  QueuePlannedParts(plan);
  return true;
}

void DeliveryWorker::KeepForReport(const SpoolMessage& message, uint32_t retrySeconds,
                                   bool successNotice) {
  // Never due again at once: the next round would only meet the same full or read-only folder.
  const uint32_t seconds = std::max<uint32_t>(retrySeconds, 1);
  queues_.DeferMessage(queueId_, message.queueMessageId, seconds);
  LogLine(ReplaceTwoTags(
      GetLocalizedText(successNotice ? kRowSuccessNoticeNotWritten : kRowReportNotWritten), "<ID>",
      message.messageId.CStr(), "<SECONDS>", SharedString::FromUnsigned(seconds).CStr()));
}

bool DeliveryWorker::SettleOwedNotices(uint32_t retrySeconds) {
  SpoolMessage message;
  // A message settled or held back is no longer found by the walk, which may begin anew.
  int32_t after = 0;
  while (queues_.TakeMessageAfter(queueId_, after, QueueManager::MessagePick::kOwed, message)) {
    KeepQueueStatesWritten();
    after = message.queueMessageId;
    if (EndIfUnusable(message, false)) {
      continue;
    }
    MessageNotices notices;
    WriteOwedNotices(message, notices);
    const RecipientArray remaining = RecipientsOwingNotice(message.recipients, false);
    if (!SettleMessage(message, remaining.IsEmpty() ? nullptr : &remaining, notices, false)) {
      KeepForReport(message, retrySeconds, true);
    }
  }
  SpoolMessage first;
  if (queues_.GetMessageAfter(queueId_, 0, first)) {
    return true;
  }
  queues_.RemoveQueueIfEmpty(queueId_);
  return false;
}

void DeliveryWorker::KeepQueueStatesWritten() {
  const uint32_t now = CurrentTicks().Now();
  if (statesWrittenTicks_ == 0) {
    statesWrittenTicks_ = now; // the thread's first round: nothing of it is due yet
    return;
  }
  if (now - statesWrittenTicks_ >= 1000) {
    statesWrittenTicks_ = now;
    queues_.WriteQueueStates(queueId_);
  }
}

void DeliveryWorker::WriteOwedNotices(const SpoolMessage& message, MessageNotices& notices) {
  RecipientArray owed = RecipientsOwingNotice(message.recipients, true);
  // One notice per host that took the message, which it names.
  while (!owed.IsEmpty()) {
    const SharedString host = owed.At(1)->relayedTo;
    RecipientArray sameHost;
    RecipientArray others;
    for (uint32_t position = 1; position <= owed.Count(); ++position) {
      const EnvelopeRecipient& recipient = *owed.At(position);
      (recipient.relayedTo.Equals(host) ? sameHost : others).Append(recipient);
    }
    gateway->SendRelayedDsn(ThreadNumber(), message.sender, "2.0.2", sameHost, message.messagePath,
                            message.peer.ToDisplayText(),
                            DateTime::FromStampSeconds(message.queueTime), host, message.messageId,
                            0, notices.pending.List(), &notices.unwritten);
    owed.Assign(others);
  }
}

bool DeliveryWorker::KeepUnreported(const SpoolMessage& message, const RecipientArray& permanent,
                                    const RecipientArray& temporary, const RecipientArray& relayed,
                                    const SharedString& relayHost, bool dropEmptyQueue,
                                    uint32_t retrySeconds) {
  RecipientArray kept;
  kept.AppendAll(temporary);
  kept.AppendAll(permanent);
  // The recipients of the relayed notice have the message: they stay only as owed that notice,
  // so that neither a later round nor a restart delivers to them again.
  for (uint32_t position = 1; position <= relayed.Count(); ++position) {
    EnvelopeRecipient owed = *relayed.At(position);
    owed.successNoticeOwed = true;
    owed.relayedTo = relayHost;
    kept.Append(owed);
  }
  if (kept.IsEmpty()) {
    queues_.RemoveMessage(queueId_, message.queueMessageId, dropEmptyQueue);
    return false;
  }
  // Written at once, or marked for the next batch when even that has no room: the recipients
  // that took the message are out of the queue's copy either way.
  static_cast<void>(queues_.ReplaceRecipients(queueId_, message.queueMessageId, kept));
  KeepForReport(message, retrySeconds, permanent.IsEmpty());
  return true;
}

void DeliveryWorker::SendFailedDsnFor(const Connection& connection, const SpoolMessage& message,
                                      const RecipientArray& recipients, int32_t status,
                                      const SharedString& enhanced, const StringArray& replies,
                                      const WideStringArray& information, MessageNotices& notices) {
  int32_t errorCode = status;
  gateway->SendFailedDsn(ThreadNumber(), message.sender, errorCode, enhanced, replies, information,
                         recipients, message.messagePath, message.peer.ToDisplayText(),
                         DateTime::FromStampSeconds(message.queueTime), connection.host.host.name,
                         message.messageId, 1, 0, notices.pending.List(), &notices.unwritten);
}

} // namespace brask
