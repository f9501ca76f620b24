// The ESMTP engine's frame: the start of a session (peer copy, overload refusal, greet delay,
// banner, greeting), the command loop, the reply senders and the end of a session.
#include "smtpserver/esmtp_session.h"

#include "foundation/date_time.h"
#include "foundation/message_text.h"
#include "foundation/path_helpers.h"
#include "foundation/process_state.h"
#include "foundation/status_codes.h"
#include "net/line_transfer.h"
#include "net/tls_context.h"
#include "smtpserver/esmtp_verbs_private.h"

#include <algorithm>
#include <cstdint>

namespace brask {
namespace {

#include "smtpserver/esmtp_session_rows.inc"

constexpr uint32_t kReplyTimeoutMs = 300000;
// The wait for the client re-asks GetWaitLimit this often.
constexpr uint32_t kClientWaitSliceMs = 1000;
// A closing 421 of a session whose slot is still open (a connection without a slot's limits:
// the internal server, an exempt address) goes into an empty send buffer; a client that reads
// nothing must not hold the session for the whole reply time-out.
constexpr uint32_t kClosingNoticeSendMs = 2000;
// A read of message data that keeps bringing bytes asks the callbacks at most this often.
constexpr uint32_t kDataAskIntervalMs = 250;

SharedString ReplyText(int code, char separator, const SharedString& text) {
  SharedString line = SharedString::FromInt(code);
  line.AppendChar(separator);
  line.AppendString(text);
  return line;
}

// True when a first address of the peer's entries is a local or private one.
bool PeerIsPrivate(const Socket& connection) {
  const HostAddressesArray& entries = connection.Peer().Entries();
  for (uint32_t i = 1; i <= entries.Count(); ++i) {
    if (entries.At(i)->FirstAddress().IsLocalOrPrivate()) {
      return true;
    }
  }
  return false;
}

} // namespace

DataTransfer::~DataTransfer() {
  End();
}

void DataTransfer::Begin(uint32_t throttleBytesPerSecond) {
  throttle_ = throttleBytesPerSecond;
  if (open_) {
    return;
  }
  open_ = true;
  bytes_ = 0;
  windowOpen_ = true;
  windowStart_ = TicksNow();
  windowBytes_ = 0;
  session_.Callbacks().OnDataTransfer(true);
}

void DataTransfer::End() {
  if (!open_) {
    return;
  }
  open_ = false;
  session_.Callbacks().OnDataTransfer(false);
}

int DataTransfer::Check(uint64_t readBytes) {
  if (!open_) {
    return 0;
  }
  DataPace pace = session_.Callbacks().GetDataPace();
  if (throttle_ != 0) {
    pace.bytesPerSecond = std::min(pace.bytesPerSecond, std::max<uint32_t>(throttle_ / 2, 1));
  }
  const uint32_t now = TicksNow();
  const uint64_t received = bytes_ + readBytes;
  if (pace.bytesPerSecond == 0 || pace.windowMs == 0) {
    windowOpen_ = false;
    return 0;
  }
  if (!windowOpen_) {
    windowOpen_ = true; // the rate applies from now on
    windowStart_ = now;
    windowBytes_ = received;
    return 0;
  }
  const uint32_t span = TicksElapsed(windowStart_, now);
  if (span < pace.windowMs) {
    return 0;
  }
  // Bytes that have arrived but wait unread were sent in this window as well: asked of the
  // connection only when what was read falls short.
  uint64_t arrived = received;
  const uint64_t needed = uint64_t{pace.bytesPerSecond} * span;
  if ((received >= windowBytes_ ? received - windowBytes_ : 0) * 1000 < needed) {
    arrived += session_.Connection().UnreadInput();
  }
  const uint64_t came = arrived >= windowBytes_ ? arrived - windowBytes_ : 0;
  if (came * 1000 >= needed) {
    windowStart_ = now; // kept to: the next window begins
    windowBytes_ = arrived;
    return 0;
  }
  // With TLS a record under way may hold what is missing: the window goes on until its bytes
  // are out. It is not granted anew each window, so a sender that only trickles is still cut
  // once the rate over the longer window passes the record.
  const uint64_t slack = session_.State().tlsActive ? kTlsRecordSlack : 0;
  return (came + slack) * 1000 >= needed ? 0 : kStatusDataTooSlow;
}

ClientReadGuard::ClientReadGuard(EsmtpSession& session, ClientReadKind kind, uint32_t normalWaitMs,
                                 DataTransfer* transfer)
    : session_(session), kind_(kind), normalWaitMs_(normalWaitMs), transfer_(transfer),
      start_(TicksNow()) {
}

ClientReadGuard::~ClientReadGuard() {
  End();
}

ReceiveGuard ClientReadGuard::Function() {
  return
      [this](uint32_t waitedMs, uint64_t receivedBytes) { return Check(waitedMs, receivedBytes); };
}

void ClientReadGuard::End() {
  if (ended_) {
    return;
  }
  ended_ = true;
  if (waiting_) {
    session_.Callbacks().OnClientWait(ClientWait::kAnswered);
    waiting_ = false;
  }
}

int ClientReadGuard::Check(uint32_t waitedMs, uint64_t receivedBytes) {
  SmtpServerCallbacks& callbacks = session_.Callbacks();
  // A wait for the client that has lasted a slice is an idle client for the slot table; bytes
  // that come end it.
  if (waitedMs > 0 && !waiting_) {
    callbacks.OnClientWait(ClientWait::kBegins);
    waiting_ = true;
  } else if (waitedMs == 0 && waiting_) {
    callbacks.OnClientWait(ClientWait::kAnswered);
    waiting_ = false;
  }
  if (session_.SessionTimeLeft() == 0) {
    return kStatusSessionTimeout;
  }
  const uint32_t now = TicksNow();
  if (waitedMs == 0 && asked_ && TicksElapsed(lastAsked_, now) < kDataAskIntervalMs) {
    return 0; // bytes keep coming: the callbacks are asked again a little later
  }
  asked_ = true;
  lastAsked_ = now;
  const uint32_t limit = callbacks.GetWaitLimit(normalWaitMs_);
  if (limit == 0) {
    return kStatusSlotTakenOver;
  }
  // Data: each wait for more bytes; a line or a handshake: all of it.
  const uint32_t waited = kind_ == ClientReadKind::kData ? waitedMs : TicksElapsed(start_, now);
  if (waited >= limit) {
    return kStatusReadTimeout;
  }
  return transfer_ != nullptr ? transfer_->Check(receivedBytes) : 0;
}

bool StartsWithVerb(const TextSlice& line, const TextSlice& verb) {
  return line.length >= verb.length && TextSlice(line.pointer, verb.length).EqualsNoCaseExact(verb);
}

EsmtpSession::EsmtpSession(Socket& connection, SmtpServerCallbacks& callbacks,
                           const SharedString& versionText, const SharedString& ownHostName,
                           uint32_t announcedSize, uint64_t options, uint64_t connectionFlags)
    : connection_(connection), callbacks_(callbacks), versionText_(versionText),
      ownHostName_(ownHostName), announcedSize_(announcedSize), options_(options),
      connectionFlags_(connectionFlags) {
}

void EsmtpSession::WithdrawStartTls() {
  const uint32_t position =
      state_.keywords.FindStringNoCase(TextSlice::FromCString(kStartTlsKeyword));
  if (position != 0) {
    state_.keywords.RemoveAt(position);
  }
  startTlsListed_ = false;
}

void EsmtpSession::LogError(int code) const {
  connection_.WriteLog(ErrorText(code), &connectionFlags_);
}

uint32_t EsmtpSession::ReplySendTimeout() {
  return SlotLeftCount() ? 0
                         : std::max(callbacks_.GetWaitLimit(kReplyTimeoutMs), kClosingNoticeSendMs);
}

bool EsmtpSession::SlotLeftCount() {
  // A wait limit of 0 tells that the session must close: its slot has left the count (QUIT, its
  // end begun, a take-over). It then waits for its peer no more: its last replies are handed to
  // the system at once (0: no wait, see Socket::SendAll), and the close does not linger, so that
  // a peer that takes no data holds no thread, and no room of the sessions that are ending, that
  // a newcomer needs.
  return callbacks_.GetWaitLimit(kReplyTimeoutMs) == 0;
}

int EsmtpSession::SendLine(const SharedString& line) {
  const int code = SendCommandLine(connection_, line, ReplySendTimeout(), &connectionFlags_);
  if (code != 0) {
    LogError(code);
  }
  return code;
}

int EsmtpSession::SendReply(int code, const char* enhanced, const SharedString& text) {
  SharedString line = SharedString::FromInt(code);
  line.AppendChar(' ');
  if (state_.ehloMode && enhanced != nullptr && enhanced[0] != '\0') {
    line.AppendCString(enhanced);
    line.AppendChar(' ');
  }
  line.AppendString(text);
  return SendLine(line);
}

int EsmtpSession::SendReplyLine(int code, const SharedString& text) {
  return SendLine(ReplyText(code, ' ', text));
}

int EsmtpSession::SendReplyContinuation(int code, const SharedString& text) {
  return SendLine(ReplyText(code, '-', text));
}

SharedString EsmtpSession::HostVersionText(const char* tail) const {
  SharedString text = ownHostName_;
  text.AppendChar(' ');
  text.AppendString(versionText_);
  text.AppendCString(tail);
  return text;
}

int EsmtpSession::SendClosingReply() {
  return SendReply(221, "2.0.0", HostVersionText(" closing transmission channel"));
}

int EsmtpSession::SendTransactionFailed() {
  return SendReply(554, "5.5.2",
                   HostVersionText(" transaction failed, closing transmission channel"));
}

int EsmtpSession::SendEhloKeywords() {
  StringArray lines;
  const uint32_t count = state_.keywords.Count();
  lines.Append(ReplyText(250, count == 0 ? ' ' : '-', ownHostName_));
  for (uint32_t i = 1; i <= count; ++i) {
    lines.Append(ReplyText(250, i == count ? ' ' : '-', *state_.keywords.At(i)));
  }
  const int code = connection_.SendLines(lines, ReplySendTimeout(), &connectionFlags_);
  if (code != 0) {
    LogError(code);
  }
  return code;
}

uint32_t EsmtpSession::SessionTimeLeft() const {
  if (bounds_.sessionTimeMs == 0) {
    return UINT32_MAX;
  }
  const uint32_t used = TicksElapsed(sessionStart_, TicksNow());
  return used >= bounds_.sessionTimeMs ? 0 : bounds_.sessionTimeMs - used;
}

int EsmtpSession::AwaitClient(uint32_t& lineTimeoutOut) {
  lineTimeoutOut = 0;
  callbacks_.OnClientWait(ClientWait::kBegins);
  const uint32_t start = TicksNow();
  int code = 0;
  while (true) {
    const uint32_t left = SessionTimeLeft();
    if (left == 0) {
      code = kStatusSessionTimeout;
      break;
    }
    // Between the chunks of a BDAT message its pace goes on: the time of the commands counts.
    code = chunkTransfer_.Check(0);
    if (code != 0) {
      break;
    }
    const uint32_t limit = callbacks_.GetWaitLimit(bounds_.commandWaitMs);
    const uint32_t waited = TicksElapsed(start, TicksNow());
    if (limit == 0) {
      code = kStatusSlotTakenOver;
      break;
    }
    if (waited >= limit) {
      code = kStatusReadTimeout;
      break;
    }
    code = connection_.WaitReadable(std::min({limit - waited, left, kClientWaitSliceMs}));
    if (code != kStatusReadTimeout) {
      break; // input (or the peer's close) is there, the program stops, or the wait failed
    }
  }
  if (code == 0) {
    // The session is busy from here on, so its slot can no longer be taken over as an idle one;
    // one taken over between the last look and now ends the session as a wait that ran out.
    callbacks_.OnClientWait(ClientWait::kAnswered);
    const uint32_t limit = callbacks_.GetWaitLimit(bounds_.commandWaitMs);
    if (limit != 0) {
      lineTimeoutOut = std::min(limit, SessionTimeLeft());
      return 0;
    }
    return kStatusSlotTakenOver; // its slot went to a new connection meanwhile
  }
  if (!IsClientTimeout(code)) {
    callbacks_.OnClientWait(ClientWait::kAnswered);
  }
  return code;
}

bool EsmtpSession::IsClientTimeout(int code) {
  return code == kStatusReadTimeout || code == kStatusSessionTimeout ||
         code == kStatusDataTooSlow || code == kStatusSlotTakenOver;
}

void EsmtpSession::DescribeTakeOver(SharedString& replyOut, SharedString& logOut) {
  const TakeOver why = callbacks_.GetTakeOver();
  const SharedString seconds = SharedString::FromUnsigned(why.seconds);
  replyOut = "connection taken over for a new peer";
  // The reply's detail in English, the log line's in the language of the log.
  SharedString detail;
  switch (why.reason) {
  case TakeOver::Reason::kAddressShare: {
    const SharedString held = SharedString::FromUnsigned(why.held);
    const SharedString share = SharedString::FromUnsigned(why.share);
    detail = held + " connections from your address, more than its share of " + share;
    logOut = ReplaceTwoTags(GetLocalizedText(why.afterMessage ? kRowSlotTakenOverShareAfterMessage
                                                              : kRowSlotTakenOverShare),
                            "<HELD>", held.CStr(), "<SHARE>", share.CStr());
    break;
  }
  case TakeOver::Reason::kIdle:
    detail = "idle for " + seconds + " s";
    logOut = ReplaceTag(GetLocalizedText(kRowSlotTakenOverIdle), "<SECONDS>", seconds);
    break;
  case TakeOver::Reason::kNoMessage:
    detail = "no message for " + seconds + " s";
    logOut = ReplaceTag(GetLocalizedText(kRowSlotTakenOverNoMessage), "<SECONDS>", seconds);
    break;
  case TakeOver::Reason::kNone:
    logOut = GetLocalizedText(kRowSlotTakenOverPlain);
    break;
  }
  if (!detail.IsEmpty()) {
    replyOut += ": ";
    replyOut += detail;
  }
}

int EsmtpSession::CloseForTimeout(int code, int loggedCode, bool reply) {
  // One line says why and with whom, so that the log shows why a peer's mail stopped.
  SharedString text;
  SharedString logged;
  const char* enhanced = "4.4.2";
  if (code == kStatusSlotTakenOver) {
    // A take-over is no time-out of the client's: it hears that its slot went to another peer.
    enhanced = "4.7.0";
    DescribeTakeOver(text, logged);
  } else {
    text = code == kStatusSessionTimeout ? "session time exceeded"
           : code == kStatusDataTooSlow  ? "data arriving too slowly"
                                         : "timeout exceeded";
    logged = ReplaceTag(GetLocalizedText(kRowSessionClosedFor), "<ERROR>", ErrorText(loggedCode));
  }
  connection_.WriteLog(ReplaceTag(logged, "<PEER>", connection_.Peer().ToText(false)),
                       &connectionFlags_);
  callbacks_.OnClientWait(ClientWait::kTimedOut);
  EndSession();
  if (reply) {
    text += ", closing transmission channel";
    // A failed send is logged; the session ends with the time-out either way.
    static_cast<void>(SendClosingNotice(enhanced, text));
  }
  return code;
}

int EsmtpSession::SendClosingNotice(const char* enhanced, const SharedString& text) {
  SharedString line("421 ");
  line.AppendCString(enhanced);
  line.AppendChar(' ');
  line.AppendString(ownHostName_);
  line.AppendChar(' ');
  line.AppendString(text);
  const int sent = SendCommandLine(connection_, line, SlotLeftCount() ? 0 : kClosingNoticeSendMs,
                                   &connectionFlags_);
  if (sent != 0) {
    LogError(sent);
  }
  return sent;
}

bool EsmtpSession::OverJunkLimit(int& statusOut) {
  statusOut = 0;
  if (bounds_.junkCommandLimit == 0 || state_.junkCommands < bounds_.junkCommandLimit) {
    return false;
  }
  EndSession();
  statusOut = SendClosingNotice(
      "4.7.0", "too many commands without a message, closing transmission channel");
  return true;
}

bool EsmtpSession::OverRecipientLimit(int& statusOut) {
  statusOut = 0;
  if (bounds_.recipientCommandLimit == 0 ||
      state_.recipientCommands < bounds_.recipientCommandLimit) {
    return false;
  }
  EndSession();
  statusOut = SendClosingNotice(
      "4.7.0", "too many recipients without a message, closing transmission channel");
  return true;
}

int EsmtpSession::ReadClientLine(SharedString& lineOut, LineSecrecy secrecy) {
  lineOut.Clear();
  // Plain command lines are logged by the command loop, which masks AUTH data first.
  const uint64_t readFlags =
      secrecy == LineSecrecy::kSecret ? connectionFlags_ : (connectionFlags_ & ~kOptionVerbose);
  uint32_t lineTimeout = 0;
  int code = AwaitClient(lineTimeout);
  if (code == 0) {
    // The rest of the line: a client that drips it is bounded like one that sends nothing.
    ClientReadGuard guard(*this, ClientReadKind::kLine, bounds_.commandWaitMs);
    code = connection_.ReadLine(lineOut, lineTimeout, kCommandLineLimit, &readFlags, secrecy,
                                guard.Function());
    guard.End();
  }
  if (IsClientTimeout(code)) {
    return CloseForTimeout(code, code == kStatusReadTimeout ? kStatusClientNotResponding : code,
                           true);
  }
  if (code != 0) {
    LogError(code);
  }
  if (code == kStatusLineTooLong) {
    // The over-long line was read to its end and dropped; its sender is not speaking SMTP.
    const int sent = SendReply(500, "5.5.2", "line too long");
    return sent != 0 ? sent : code;
  }
  return code;
}

void EsmtpSession::ResetTransaction() {
  state_.message.Reset(true);
  state_.declaredSize = 0;
  state_.senderAccepted = false;
  state_.noTemporaryRefusal = true;
  state_.spfResult = SpoolMessage::kSpfNotChecked;
  state_.spfExclusionResult = SpoolMessage::kSpfNotChecked;
  DropPartialBdat();
}

void EsmtpSession::DropPartialBdat() {
  if (!state_.partialBdatPath.IsEmpty()) {
    static_cast<void>(DeleteFileAt(state_.partialBdatPath)); // gone already is fine
    state_.partialBdatPath.Clear();
  }
  state_.partialBdatBytes = 0;
  state_.partialBdatStructure.reset();
  chunkTransfer_.End();
}

bool EsmtpSession::HoneypotReached(uint32_t count, uint32_t threshold) const {
  return HasOption(kServerHoneyPot) && count >= threshold;
}

void EsmtpSession::BuildKeywords() {
  if (!EsmtpEnabled()) {
    return;
  }
  startTlsListed_ = HasOption(kServerStartTls) && ServerTlsStatus() == 0;
  BuildEhloKeywords(*this, startTlsListed_, state_.keywords);
}

void EsmtpSession::LogCommandLine(const SharedString& line) const {
  if (!LogsProtocolLines(&connectionFlags_)) {
    return;
  }
  SharedString trimmed = line;
  trimmed.TrimLeft();
  if (StartsWithVerb(trimmed, TextSlice::FromCString("AUTH"))) {
    connection_.LogReceived(MaskedAuthLine(trimmed), &connectionFlags_);
    return;
  }
  connection_.LogReceived(LoggedLineText(line, LineSecrecy::kPlain), &connectionFlags_);
}

bool EsmtpSession::Greet(int& statusOut) {
  statusOut = 0;
  state_.peer.Assign(connection_.Peer().Primary());
  GreetingKind greeting = GreetingKind::kNormal;
  if (HasOption(kServerOverload) && callbacks_.IsConnectionRefused(connection_) != 0) {
    greeting = GreetingKind::kRefused;
  }
  if (HasOption(kServerNoReceivedInternal) && PeerIsPrivate(connection_)) {
    options_ |= kServerNoReceived;
  }
  int delayMs = 0;
  if (HasOption(kServerGreetDelay) && callbacks_.GetGreetDelay(connection_, delayMs) != 0 &&
      delayMs > 0) {
    SharedString early;
    const uint64_t quiet = connectionFlags_ & ~kOptionVerbose; // logged below, masked
    const int code =
        connection_.ReadLine(early, static_cast<uint32_t>(delayMs), kCommandLineLimit, &quiet);
    if (code == 0) {
      LogCommandLine(early);
    }
    if (code == 0 || code == kStatusLineTooLong) {
      greeting = GreetingKind::kEarlyTalker; // the client spoke first (RFC 5321 section 3.1)
    } else if (code == kStatusPeerClosed || code == kWsaConnectionReset ||
               code == kStatusStopping) {
      LogError(code);
      statusOut = code;
      return false;
    } else if (!IsRunning()) {
      return false;
    }
  }
  StringArray banner;
  if (callbacks_.GetBannerLines(1, banner) == 0) {
    banner.Clear();
  }
  if (greeting != GreetingKind::kNormal) {
    EndSession(); // the greeting ends it
  }
  statusOut = SendGreeting(greeting, banner);
  return statusOut == 0 && greeting == GreetingKind::kNormal;
}

int EsmtpSession::SendGreeting(GreetingKind kind, const StringArray& banner) {
  switch (kind) {
  case GreetingKind::kEarlyTalker:
    return SendReplyLine(554, "follow the rules of RFC 2821, closing transmission channel");
  case GreetingKind::kRefused:
    return SendReplyLine(421, "service not available, closing transmission channel");
  case GreetingKind::kNormal:
    break;
  }
  const uint32_t count = banner.Count();
  for (uint32_t i = 1; i <= count; ++i) {
    const int code =
        i == count ? SendReplyLine(220, *banner.At(i)) : SendReplyContinuation(220, *banner.At(i));
    if (code != 0) {
      return code;
    }
  }
  if (count != 0) {
    return 0;
  }
  SharedString text = ownHostName_;
  text.AppendCString(EsmtpEnabled() ? " ESMTP " : " ");
  text.AppendString(versionText_);
  return SendReplyLine(220, text);
}

int EsmtpSession::Run() {
  callbacks_.GetSessionBounds(bounds_);
  sessionStart_ = TicksNow();
  BuildKeywords();
  int status = 0;
  if (Greet(status)) {
    SharedString line;
    SharedString argument;
    while (!ending_) {
      if (!IsRunning()) {
        break; // stopping: no reply
      }
      status = ReadClientLine(line, LineSecrecy::kPlain);
      if (status != 0) {
        break;
      }
      LogCommandLine(line);
      line.TrimLeft();
      const VerbRow* row = FindVerb(*this, line, argument);
      // A command that is no step of a transaction counts against the junk bound unless it
      // started a transaction (MAIL FROM), authenticated the client (AUTH), added a recipient
      // (RCPT TO) or named one that is refused for now (a 4xx reply: an honest client past the
      // recipient limit or grey-listed hears it for every further recipient). RCPT TO also counts
      // against the recipients bound, which bounds those refused for now.
      const bool counted = row == nullptr || !row->transactionStep;
      const bool recipientCommand = row != nullptr && row->handler == &HandleRcptTo;
      if ((counted && OverJunkLimit(status)) || (recipientCommand && OverRecipientLimit(status))) {
        break;
      }
      const bool senderBefore = state_.senderAccepted;
      const bool authenticatedBefore = state_.authenticated;
      const uint32_t acceptedBefore = state_.acceptedMessages;
      const uint32_t recipientsBefore = state_.message.recipients.Count();
      status = row != nullptr ? row->handler(*this, argument) : HandleUnrecognised(*this, line);
      if (state_.acceptedMessages != acceptedBefore) {
        state_.junkCommands = 0;
        state_.recipientCommands = 0;
      } else {
        const bool advanced =
            (state_.senderAccepted && !senderBefore) ||
            (state_.authenticated && !authenticatedBefore) ||
            (recipientCommand &&
             (state_.message.recipients.Count() > recipientsBefore || state_.recipientDeferred));
        if (counted && !advanced) {
          ++state_.junkCommands;
        }
        if (recipientCommand) {
          ++state_.recipientCommands;
        }
      }
      if (status != 0) {
        break;
      }
    }
  }
  CloseSession();
  return status;
}

void EsmtpSession::EndSession(bool quit) {
  if (!ending_) {
    ending_ = true;
    callbacks_.OnSessionEnding(quit);
  }
}

void EsmtpSession::CloseSession() {
  EndSession();               // told before the close when no reply ended the session
  state_.message.Reset(true); // drops a half-received message
  DropPartialBdat();
  // A session whose slot has left the count does not wait for its last reply to leave: the
  // system sends it on its own after the close. Others (the internal server, exempt addresses)
  // linger as long as their wait limit allows.
  const int code =
      SlotLeftCount()
          ? connection_.CloseWithoutLinger(&connectionFlags_)
          : connection_.Close(std::min(kSessionCloseLingerMs,
                                       std::max(callbacks_.GetWaitLimit(kSessionCloseLingerMs),
                                                kClosingNoticeSendMs)),
                              &connectionFlags_);
  if (code != 0) {
    LogError(code);
  }
}

int RunEsmtpServerSession(Socket& connection, SmtpServerCallbacks& callbacks,
                          const SharedString& versionText, const SharedString& ownHostName,
                          uint32_t announcedSize, uint64_t options, uint64_t connectionFlags) {
  EsmtpSession session(connection, callbacks, versionText, ownHostName, announcedSize, options,
                       connectionFlags);
  return session.Run();
}

} // namespace brask
