// The gateway's answers to the ESMTP engine: policy checks with their refusal bookkeeping, the
// message hand-off, the monitoring, signal and limit questions of one connection.
#include "smtpserver/inbound_session_callbacks.h"

#include "config/app_context.h"
#include "config/config_key_ids.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "config/config_value.h"
#include "delivery/spool_hand_off.h"
#include "foundation/file_stamp.h"
#include "foundation/log.h"
#include "foundation/mail_address.h"
#include "foundation/message_text.h"
#include "foundation/path_helpers.h"
#include "foundation/platform/file_handle.h"
#include "foundation/platform/folder_ops.h"
#include "foundation/status_codes.h"
#include "foundation/text_replace.h"
#include "foundation/thread_base.h"
#include "gateway/auto_white_list.h"
#include "gateway/gateway_counters.h"
#include "gateway/gateway_server.h"
#include "mailformat/spool_file.h"
#include "mailformat/spool_folders.h"
#include "net/host_list_match.h"
#include "net/sliced_wait.h"
#include "senderchecks/awl_datagram.h"
#include "smtpserver/policy_lists.h"

#include <algorithm>

namespace brask {

namespace {

#include "smtpserver/policy_rows.inc"

// The keyword by which a peer gateway of the same kind recognises this server.
constexpr const char* kPeerGatewayKeyword = "XBRASK30";

// GetReplyText kinds.
constexpr int kReplySls = 2;
constexpr int kReplyGrey = 3;
constexpr int kReplySpf = 4;

// True when the peer's first address is on the address list or one of its names matches the
// host list (both keys read by name).
bool IsPeerListedByName(const Socket& peer, const char* ipKey, const char* hostKey) {
  const ConfigStore& config = GatewayServer::Config();
  return IsHostListed(peer.Peer().Primary(), config.GetValueByName(ipKey).NetworkList(),
                      config.GetTextListByName(hostKey));
}

// The same with keys by identifier.
bool IsPeerListedById(const Socket& peer, uint32_t ipKey, uint32_t hostKey) {
  const ConfigStore& config = GatewayServer::Config();
  return IsHostListed(peer.Peer().Primary(), config.GetValueById(ipKey).NetworkList(),
                      config.GetTextListById(hostKey));
}

// A number setting read as an unsigned count (negative values count as 0).
uint32_t UnsignedSetting(uint32_t id) {
  const int32_t value = GatewayServer::Config().GetIntById(id);
  return value < 0 ? 0 : static_cast<uint32_t>(value);
}

// A setting in seconds as milliseconds (negative values count as 0, at most UINT32_MAX).
uint32_t SecondsSettingMs(uint32_t id) {
  const uint64_t ms = uint64_t{UnsignedSetting(id)} * 1000;
  return ms > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ms);
}

// The AUTH failure settings of outside peers.
AuthFailureSettings AuthSettings() {
  AuthFailureSettings settings;
  settings.firstDelayMs = SecondsSettingMs(keyid::InboundSMTPAuthFailDelay);
  settings.limit = UnsignedSetting(keyid::InboundSMTPAuthFailLimit);
  settings.windowMs = SecondsSettingMs(keyid::InboundSMTPAuthFailWindow);
  settings.lockMs = SecondsSettingMs(keyid::InboundSMTPAuthLockTime);
  return settings;
}

// How long credentials wait while the checks under way of their address fill its AUTH failure
// limit, and the slice of that wait.
constexpr uint32_t kAuthBusyWaitMs = 30000;
constexpr uint32_t kAuthBusySliceMs = 50;

// The RCPT TO commands a session may send before it completes a message: two transactions'
// worth (InboundSMTPMaxSendToMessage each), and at least kRecipientMargin more than one
// transaction's worth, since a client that names more recipients than one message takes hears a
// temporary refusal for the rest (RFC 5321 section 4.5.3.1.10) and may go on naming them before
// it sends the message to those accepted. Without a per-message limit, kRecipientCeiling (twice
// a limit of 5000): the recipients a session holds stay bounded all the same.
constexpr uint64_t kRecipientRounds = 2;
constexpr uint64_t kRecipientMargin = 1000;
constexpr uint64_t kRecipientCeiling = 10000;

// The longest part of a client's user name a log line shows.
constexpr int32_t kLoggedUserLength = 64;

// True when the text begins with the name, ASCII case ignored.
bool StartsWithNoCase(const SharedString& text, const char* name) {
  return TextSlice(text).StartsWithNoCase(TextSlice::FromCString(name));
}

} // namespace

bool GatewayServer::IsSizeAllowed(uint32_t size, bool fromInternal) const {
  const ConfigStore& config = Config();
  if (size == 0 || config.GetIntById(keyid::InboundSizeLimitTransCheck) == 0) {
    return true;
  }
  uint32_t limit = 0;
  // Per-user limits ("InboundUserSizeLimit" and its older name, folded into one list) are
  // checked per recipient later; here only the largest of all limits applies.
  if (!inboundUserSizes.patterns.IsEmpty()) {
    limit = largestAdmittedSize;
  } else {
    limit = UnsignedSetting(fromInternal ? keyid::OutboundSizeLimit : keyid::InboundSizeLimit);
  }
  return limit == 0 || size <= limit;
}

bool IsInTimeWindow(const SharedString& begin, const SharedString& end, const TimeOfDay& now) {
  if (begin.IsBlank() || end.IsBlank()) {
    return false;
  }
  TimeOfDay from;
  TimeOfDay to;
  if (!from.ParseText(begin) || !to.ParseText(end)) {
    return false;
  }
  const uint32_t second = now.SecondsOfDay();
  return from.SecondsOfDay() <= second && second <= to.SecondsOfDay();
}

InboundSessionCallbacks::InboundSessionCallbacks(int32_t threadNumber, GatewayServer* gateway,
                                                 int32_t fromInternal, ConnectionSlots::Slot* slot)
    : threadNumber_(threadNumber), gateway_(gateway), fromInternal_(fromInternal), slot_(slot) {
  if (fromInternal_ != 0 && slot_ != nullptr) {
    // The internal server named by a host name was known only after the PTR lookup, after its
    // connection had taken an outside slot: it must not wait, pace or give way like an outside
    // peer.
    slot_->MoveToInternal();
  }
}

InboundSessionCallbacks::~InboundSessionCallbacks() {
  // A check the engine left open (it ends every check it began) must not hold the address's count.
  ReleaseAuthCheck();
}

int InboundSessionCallbacks::OnMessageReceived(SpoolMessage& message, uint32_t size) {
  if (gateway_ == nullptr) {
    return kStatusMessageNotStored;
  }
  GatewayServer& gateway = *gateway_;
  const bool fromInternal = fromInternal_ != 0;
  // 1. The payload: size times recipients, in 64 bits so that no product wraps under the limit.
  const uint32_t payloadLimit =
      UnsignedSetting(fromInternal ? keyid::OutboundPayloadLimit : keyid::InboundPayloadLimit);
  if (payloadLimit != 0 &&
      uint64_t{size} * uint64_t{message.recipients.Count()} > uint64_t{payloadLimit}) {
    return kStatusSizeLimit;
  }
  // 2. The size limit of the direction.
  if (!gateway.IsSizeAllowed(size, fromInternal)) {
    return kStatusSizeLimit;
  }
  // 3.
  gateway.CountEvent(fromInternal ? kCountReceivedInternal : kCountReceivedInternet);
  gateway.CountEvent(fromInternal ? kCountBytesReceivedInternal : kCountBytesReceivedInternet,
                     size);
  // 4. The message file's name with the extension "TXT".
  SpoolMessage received(message);
  const SharedString temporaryPath = received.messagePath;
  const SharedString txtPath =
      temporaryPath.IsEmpty() ? SharedString() : SpoolSidePath(temporaryPath, "TXT");
  if (txtPath.IsEmpty()) {
    return kStatusMessageNotStored; // the engine deletes the temporary file
  }
  received.messagePath = txtPath;
  // Written complete and synced under its temporary name: the size its control file records.
  received.SetMessageSize(FileSizeOfPath(temporaryPath));
  // 5.
  const int32_t priority = gateway.ComputePriority(received.priority, size, received);
  if (priority >= 1 && priority <= 5) {
    received.priority = priority;
  }
  // 6. The control file first (synced, never over an existing one), then the message file
  // leaves its temporary name (never over an existing file), then one folder sync makes both
  // names durable; only then may the client hear 250. A crash before the rename leaves a control
  // file without its message and a temporary file, both removed at the next start, and the
  // client, without its 250, sends again; a message file never stands without its control file.
  if (!received.WriteControlFile(kSpoolDirectionReceived, false, false)) {
    static_cast<void>(DeleteFileAt(temporaryPath)); // nothing of the message stays
    return kStatusMessageNotStored;
  }
  if (MoveFileNoReplace(temporaryPath, txtPath) != MoveResult::Moved) {
    static_cast<void>(DeleteFileAt(received.controlPath));
    static_cast<void>(DeleteFileAt(temporaryPath));
    return kStatusMessageNotStored;
  }
  if (!SyncFolder(SpoolFolderPath(SpoolFolderName(kSpoolDirectionReceived)).CStr())) {
    RemoveSpooledMessage(received); // the client is asked to send it again
    return kStatusMessageNotStored;
  }
  gateway.AcceptReceivedMessage(received, threadNumber_);
  if (slot_ != nullptr) {
    slot_->MarkProgress(); // the session completed a message: its slot is busy, not held
  }
  return 0;
}

void InboundSessionCallbacks::AddEhloKeywords(StringArray& keywords) {
  keywords.Append(SharedString(kPeerGatewayKeyword));
}

int InboundSessionCallbacks::OnMrtgQuery(const Socket& peer, MonitoringCounterRecord& counters) {
  if (gateway_ == nullptr || !IsPeerListedById(peer, keyid::MRTGAllowIP, keyid::MRTGAllowHost)) {
    return 0;
  }
  return static_cast<int>(gateway_->GetMrtgCounters(counters));
}

int InboundSessionCallbacks::OnNagiosQuery(const Socket& peer, SharedString& textOut) {
  if (gateway_ == nullptr ||
      !IsPeerListedById(peer, keyid::NAGIOSAllowIP, keyid::NAGIOSAllowHost)) {
    return 0;
  }
  return static_cast<int>(gateway_->BuildMonitorStatusReply(textOut));
}

int InboundSessionCallbacks::RecordRefusal(const SpoolMessage& message,
                                           const SharedString& recipient, int status,
                                           bool afterRecipient) {
  GatewayServer& gateway = *gateway_;
  gateway.CountEvent(kCountBlocked);
  static_cast<void>(gateway.WriteSpamStatistic(
      message.peer.FirstAddress().ToText(), message.peer.name, message.sender.address, recipient,
      status, SharedString(), SharedString(), SharedString(), message.heloName));
  // Refusals that are no offence of the client's address: the sender domain's DNS failing or
  // unresolved after retries, STARTTLS first, an unknown HELO name; a size limit, an unknown user,
  // grey-listing, too many recipients.
  const bool excused =
      afterRecipient ? status == kStatusSizeLimit || status == kStatusUserUnknown ||
                           status == kStatusGreylisting || status == kStatusTooManyRecipients
                     : status == kStatusSenderDomainResolve || status == kStatusStartTlsFirst ||
                           status == kStatusHeloNotFound || status == kStatusSenderDomainRetries;
  const ConfigStore& config = GatewayServer::Config();
  if (!excused && config.GetIntById(keyid::InboundBlockABIP) != 0 &&
      config.GetIntById(keyid::InboundBlockABIPAddSMTPLevel) != 0) {
    gateway.CountAutoBlockIpHit(message.peer.FirstAddress());
  }
  return status;
}

int InboundSessionCallbacks::CheckSender(SpoolMessage& message, EnvelopeRecipient& sender,
                                         uint32_t /*declaredSize*/) {
  if (gateway_ == nullptr) {
    return 0;
  }
  const int status = gateway_->CheckConnectionAndSender(message, sender, threadNumber_);
  if (status == 0) {
    return 0;
  }
  return RecordRefusal(message, SharedString(), status, false);
}

int InboundSessionCallbacks::RewriteRecipient(SpoolMessage& /*message*/,
                                              EnvelopeRecipient& recipient) {
  if (gateway_ == nullptr) {
    return 0;
  }
  const bool translated = gateway_->TranslateRecipient(recipient);
  const bool fax = gateway_->TranslateFaxAddress(recipient);
  return translated || fax ? 1 : 0;
}

int InboundSessionCallbacks::CheckRecipient(SpoolMessage& message, EnvelopeRecipient& recipient,
                                            uint32_t declaredSize) {
  if (gateway_ == nullptr) {
    return 0;
  }
  int status = gateway_->CheckRecipientPolicy(message, recipient, threadNumber_);
  if (status == 0 && !gateway_->IsSizeAllowed(declaredSize, fromInternal_ != 0)) {
    status = kStatusSizeLimit;
  }
  if (status == 0) {
    return 0;
  }
  if (status == kStatusGreylisting) {
    return status; // the grey list has counted and recorded the delay itself
  }
  return RecordRefusal(message, recipient.address, status, true);
}

int InboundSessionCallbacks::CheckAuth(const Socket& peer, AuthMechanism mechanism,
                                       const SharedString& challenge, const SharedString& user,
                                       const SharedString& secret) {
  if (gateway_ == nullptr) {
    return 0;
  }
  const HostAddresses& host = peer.Peer().Primary();
  return gateway_->CheckAuthCredentials(host.ToPeerText(), host, mechanism, challenge, user, secret,
                                        threadNumber_);
}

int InboundSessionCallbacks::OnAwlQuery(const Socket& peer, const SharedString& data) {
  SharedString user;
  SharedString address;
  if (!SplitAllowedAwlData(peer, data, user, address)) {
    return kStatusAwlHostRefused;
  }
  return QueryAutoWhiteList(*gateway_, user, address, false,
                            static_cast<uint32_t>(threadNumber_)) != 0
             ? 0
             : kStatusAwlNotListed;
}

int InboundSessionCallbacks::OnAwlUpdate(const Socket& peer, const SharedString& data) {
  SharedString user;
  SharedString address;
  if (!SplitAllowedAwlData(peer, data, user, address)) {
    return kStatusAwlHostRefused;
  }
  StringArray one;
  one.Append(address);
  static_cast<void>(
      UpdateAutoWhiteList(*gateway_, user, one, false, true, static_cast<uint32_t>(threadNumber_)));
  return 0;
}

int InboundSessionCallbacks::OnAwlDelete(const Socket& peer, const SharedString& data) {
  SharedString user;
  SharedString address;
  if (!SplitAllowedAwlData(peer, data, user, address)) {
    return kStatusAwlHostRefused;
  }
  static_cast<void>(
      DeleteFromAutoWhiteList(*gateway_, user, address, static_cast<uint32_t>(threadNumber_)));
  return 0;
}

bool InboundSessionCallbacks::SplitAllowedAwlData(const Socket& peer, const SharedString& data,
                                                  SharedString& userOut,
                                                  SharedString& addressOut) const {
  if (gateway_ == nullptr ||
      !IsPeerListedById(peer, keyid::InboundAWLAllowIP, keyid::InboundAWLAllowHost)) {
    return false;
  }
  SplitAwlPeerText(TextSlice(data), userOut, addressOut);
  return true;
}

int InboundSessionCallbacks::OnSignalCommand(const Socket& peer, const SharedString& text) {
  if (gateway_ == nullptr || !IsPeerListedByName(peer, keyname::InboundSMTPSignalAllowIP,
                                                 keyname::InboundSMTPSignalAllowHost)) {
    return kStatusSignalHostRefused;
  }
  GatewayServer& gateway = *gateway_;
  SharedString command = text;
  command.Trim();
  SharedString name = command;
  SharedString argument;
  const int32_t blank = command.Find(TextSlice::FromCString(" "));
  if (blank >= 0) {
    name = SharedString::FromBytes(command.Data(), blank);
    argument = SharedString::FromBytes(command.Data() + blank + 1, command.Length() - blank - 1);
    argument.Trim();
  }
  if (StartsWithNoCase(name, "OSMTP.sig")) {
    gateway.requests[kRequestDeliverInternet].store(1);
    gateway.requests[kRequestDeliverInternal].store(1);
    return 0;
  }
  if (StartsWithNoCase(name, "Stat.sig")) {
    gateway.requests[kRequestStatusDump].store(1);
    return 0;
  }
  if (StartsWithNoCase(name, "OQueue.sig")) {
    gateway.requests[kRequestQueueDisplayInternet].store(1);
    gateway.requests[kRequestQueueDisplayInternal].store(1);
    return 0;
  }
  if (StartsWithNoCase(name, "SendLog.sig")) {
    if (!argument.IsEmpty() && !IsValidMailAddress(TextSlice(argument))) {
      return kStatusSignalInvalid;
    }
    int threadNumber = threadNumber_;
    static_cast<void>(gateway.SendLogFileMail(threadNumber, argument)); // failures are logged
    return 0;
  }
  if (StartsWithNoCase(name, "Quit.sig")) {
    GetAppContext()->Stop();
    return 0;
  }
  return kStatusSignalNotImplemented;
}

int InboundSessionCallbacks::IsConnectionRefused(const Socket& peer) {
  if (gateway_ == nullptr) {
    return 0;
  }
  if (IsPeerListedById(peer, keyid::InboundSMTPAutoDisableOnThreadWatermarkExcludeIP,
                       keyid::InboundSMTPAutoDisableOnThreadWatermarkExcludeHost)) {
    return 0;
  }
  GatewayServer& gateway = *gateway_;
  const uint64_t outboundMark = uint64_t{gateway.outboundThreadLimit} * 2;
  const uint64_t inboundMark = uint64_t{gateway.inboundThreadLimit} * 2;
  const bool outboundFull = gateway.outboundWaiting.Count() >= outboundMark;
  const bool inboundFull = gateway.inboundWaiting.Count() >= inboundMark;
  if (GatewayServer::Config().GetIntById(
          keyid::InboundSMTPAutoDisableOnThreadWatermarkOnBothQueues) != 0 &&
      (outboundFull || inboundFull)) {
    return 1;
  }
  if (fromInternal_ != 0) {
    return outboundFull ? 1 : gateway.inboundDisabledBySmartHost.load();
  }
  return inboundFull ? 1 : gateway.inboundDisabledByExchHost.load();
}

int InboundSessionCallbacks::IsMessageLimitReached(uint32_t count) {
  const uint32_t limit = UnsignedSetting(keyid::InboundSMTPMaxMsgCount);
  return limit != 0 && count >= limit ? 1 : 0;
}

int InboundSessionCallbacks::IsBadMailLimitReached(uint32_t count) {
  const uint32_t limit = UnsignedSetting(keyid::InboundSMTPMaxBadMailSession);
  return limit != 0 && count >= limit ? 1 : 0;
}

int InboundSessionCallbacks::GetGreetDelay(const Socket& peer, int& delayMsOut) {
  if (fromInternal_ != 0 || gateway_ == nullptr) {
    return 0;
  }
  const IpAddress address = peer.Peer().Primary().FirstAddress();
  if (address.IsLocalOrPrivate() ||
      IsPeerListedById(peer, keyid::InboundSMTPGreetDelayExclIP,
                       keyid::InboundSMTPGreetDelayExclHost) ||
      IsPeerListedById(peer, keyid::MRTGAllowIP, keyid::MRTGAllowHost) ||
      IsPeerListedById(peer, keyid::SMTPRelayAllowIP, keyid::SMTPRelayAllowHost) ||
      IsPeerListedById(peer, keyid::InboundExclIP, keyid::InboundExclHost) ||
      gateway_->IsInGreetDelayCache(address)) {
    return 0;
  }
  const uint64_t delay = uint64_t{UnsignedSetting(keyid::InboundSMTPGreetDelaySeconds)} * 1000;
  delayMsOut = static_cast<int>(delay > INT32_MAX ? INT32_MAX : delay);
  return 1;
}

int InboundSessionCallbacks::GetBannerLines(int kind, StringArray& linesOut) {
  if (kind != 1) {
    return 0;
  }
  const StringArray& banner = GatewayServer::Config().GetTextListById(keyid::SMTPTextBanner);
  if (banner.IsEmpty()) {
    return 0;
  }
  linesOut.Clear();
  for (uint32_t position = 1; position <= banner.Count(); ++position) {
    linesOut.Append(*banner.At(position));
  }
  return 1;
}

int InboundSessionCallbacks::GetReplyText(int kind, SharedString& textOut) {
  const ConfigStore& config = GatewayServer::Config();
  switch (kind) {
  case kReplySls:
    textOut = config.GetTextById(keyid::SMTPTextSLS);
    return 1;
  case kReplyGrey:
    textOut = config.GetTextById(keyid::SMTPTextGrey);
    return 1;
  case kReplySpf:
    textOut = config.GetTextById(keyid::SMTPTextSPF);
    return 1;
  default:
    return 0;
  }
}

void InboundSessionCallbacks::NewTransactionId(SharedString& idOut) {
  if (gateway_ == nullptr) {
    return;
  }
  idOut = gateway_->NextGeneratedMessageId();
}

uint32_t InboundSessionCallbacks::GetBandwidthLimit(const SpoolMessage& message) {
  const ConfigStore& config = GatewayServer::Config();
  const uint32_t excluded = UnsignedSetting(keyid::InboundSMTPBandwidthThrottlingExcl);
  bool listed =
      IsPeerOrSenderListed(config, keyid::InboundSMTPBandwidthThrottlingExclIP,
                           keyid::InboundSMTPBandwidthThrottlingExclHost,
                           keyid::InboundSMTPBandwidthThrottlingExclFromAddress,
                           message.peer.FirstAddress(), message.peer.name, message.sender.address);
  const StringArray& toPatterns =
      config.GetTextListById(keyid::InboundSMTPBandwidthThrottlingExclToAddress);
  for (uint32_t position = 1; !listed && position <= message.recipients.Count(); ++position) {
    listed = MatchesAnyPattern(toPatterns, message.recipients.At(position)->address);
  }
  if (listed) {
    return excluded;
  }
  CalendarDate date;
  TimeOfDay now;
  GetLocalDateTime(date, now);
  if (IsInTimeWindow(config.GetTextById(keyid::InboundSMTPBandwidthThrottlingExclBeg),
                     config.GetTextById(keyid::InboundSMTPBandwidthThrottlingExclEnd), now)) {
    return excluded;
  }
  return UnsignedSetting(keyid::InboundSMTPBandwidthThrottling);
}

void InboundSessionCallbacks::GetSessionBounds(SessionBounds& boundsOut) {
  if (fromInternal_ != 0 || gateway_ == nullptr) {
    return;
  }
  boundsOut.junkCommandLimit = UnsignedSetting(keyid::InboundSMTPMaxJunkCommands);
  // An honest client fills at most one whole transaction (and names a few more that are refused
  // for now), and may repeat it once after a temporary failure, before it completes a message.
  const uint64_t perMessage = UnsignedSetting(keyid::InboundSMTPMaxSendToMessage);
  const uint64_t recipients =
      perMessage == 0 ? kRecipientCeiling
                      : std::max(perMessage * kRecipientRounds, perMessage + kRecipientMargin);
  boundsOut.recipientCommandLimit =
      recipients > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(recipients);
  boundsOut.sessionTimeMs = SecondsSettingMs(keyid::InboundSMTPMaxSessionTime);
}

void InboundSessionCallbacks::OnClientWait(ClientWait event) {
  if (slot_ == nullptr) {
    return;
  }
  if (event == ClientWait::kTimedOut) {
    slot_->MarkTimedOut();
  } else {
    slot_->MarkIdle(event == ClientWait::kBegins);
  }
}

uint32_t InboundSessionCallbacks::GetWaitLimit(uint32_t normalMs) {
  return slot_ != nullptr ? slot_->WaitLimit(normalMs) : normalMs;
}

int InboundSessionCallbacks::BeginAuthCheck(const Socket& peer, uint32_t& waitMsOut) {
  waitMsOut = 0;
  if (fromInternal_ != 0 || gateway_ == nullptr) {
    return 0;
  }
  const IpAddress address = peer.Peer().Primary().FirstAddress();
  const AuthFailureSettings settings = AuthSettings();
  AuthCheckTicket ticket = gateway_->smtpAuthFailures.BeginCheck(address, settings);
  // While the checks under way of the address fill its limit, their outcome decides: wait for
  // one to end (a check takes moments; a failure's delay begins after its end), then ask again.
  for (uint32_t waitedMs = 0; ticket.busy && waitedMs < kAuthBusyWaitMs;
       waitedMs += kAuthBusySliceMs) {
    if (!PauseWhileRunning(kAuthBusySliceMs, kAuthBusySliceMs)) {
      return 1;
    }
    ticket = gateway_->smtpAuthFailures.BeginCheck(address, settings);
  }
  if (ticket.refused || ticket.busy) {
    return 1;
  }
  authCheckOpen_ = true;
  authCheckAddress_ = peer.Peer().Primary().FirstAddress();
  waitMsOut = ticket.waitMs;
  return 0;
}

void InboundSessionCallbacks::EndAuthCheck(const Socket& /*peer*/) {
  ReleaseAuthCheck();
}

void InboundSessionCallbacks::ReleaseAuthCheck() {
  if (authCheckOpen_ && gateway_ != nullptr) {
    static_cast<void>(
        gateway_->smtpAuthFailures.EndCheck(authCheckAddress_, AuthSettings(), false));
  }
  authCheckOpen_ = false;
}

DataPace InboundSessionCallbacks::GetDataPace() {
  if (slot_ == nullptr) {
    return {};
  }
  const ConnectionSlots::Pace pace = slot_->DataPace();
  return {pace.bytesPerSecond, pace.windowMs};
}

void InboundSessionCallbacks::OnDataTransfer(bool receiving) {
  if (slot_ != nullptr) {
    slot_->MarkTransfer(receiving);
  }
}

TakeOver InboundSessionCallbacks::GetTakeOver() {
  return slot_ != nullptr ? slot_->Why() : TakeOver{};
}

void InboundSessionCallbacks::OnSessionEnding(bool quit) {
  if (slot_ != nullptr) {
    slot_->MarkEnding(quit);
  }
}

int InboundSessionCallbacks::IsAuthRefused(const Socket& peer) {
  if (fromInternal_ != 0 || gateway_ == nullptr) {
    return 0;
  }
  return gateway_->smtpAuthFailures.IsLocked(peer.Peer().Primary().FirstAddress()) ? 1 : 0;
}

uint32_t InboundSessionCallbacks::OnAuthFailed(const Socket& peer, const SharedString& user) {
  if (gateway_ == nullptr) {
    return 0;
  }
  GatewayServer& gateway = *gateway_;
  const IpAddress address = peer.Peer().Primary().FirstAddress();
  const SharedString addressText = address.ToText();
  // The user name is the client's own bytes: shown printable and short, never the secret.
  SharedString shown = user.Length() > kLoggedUserLength
                           ? SharedString::FromBytes(user.Data(), kLoggedUserLength) + "..."
                           : user;
  shown.ReplaceControlChars('?');
  // The client's text goes in last, so that a tag inside it stays text.
  const SharedString line = ReplaceTag(GetLocalizedText(kRowAuthFailed), "<ADDRESS>", addressText);
  LogLineWithTime(ThreadNumberText(static_cast<uint32_t>(threadNumber_)) +
                  ReplaceTag(line, "<USER>", shown));
  const ConfigStore& config = GatewayServer::Config();
  if (config.GetIntById(keyid::InboundBlockABIP) != 0 &&
      config.GetIntById(keyid::InboundBlockABIPAddSMTPLevel) != 0) {
    gateway.CountAutoBlockIpHit(address); // internal addresses are never counted
  }
  if (fromInternal_ != 0) {
    return 0;
  }
  const AuthFailureSettings settings = AuthSettings();
  const AuthFailureVerdict verdict =
      authCheckOpen_ ? gateway.smtpAuthFailures.EndCheck(authCheckAddress_, settings, true)
                     : gateway.smtpAuthFailures.RecordFailure(address, settings);
  authCheckOpen_ = false;
  if (verdict.lockedNow) {
    SharedString locked = ReplaceTag(GetLocalizedText(kRowAuthLocked), "<ADDRESS>", addressText);
    locked =
        ReplaceTag(locked, "<SECONDS>",
                   SharedString::FromUnsigned(UnsignedSetting(keyid::InboundSMTPAuthLockTime)));
    locked = ReplaceTag(locked, "<COUNT>", SharedString::FromUnsigned(verdict.failures));
    LogLineWithTime(ThreadNumberText(static_cast<uint32_t>(threadNumber_)) + locked);
  }
  return verdict.delayMs;
}

} // namespace brask
