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

constexpr uint32_t kReplyTimeoutMs = 300000;
// The wait for the client re-asks GetWaitLimit this often.
constexpr uint32_t kClientWaitSliceMs = 1000;
// A closing 421 goes into an empty send buffer; a client that reads nothing must not hold the
// session for the whole reply time-out.
constexpr uint32_t kClosingNoticeSendMs = 2000;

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

int EsmtpSession::SendLine(const SharedString& line) {
  const int code = SendCommandLine(connection_, line, kReplyTimeoutMs, &connectionFlags_);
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
  const int code = connection_.SendLines(lines, kReplyTimeoutMs, &connectionFlags_);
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
    const uint32_t limit = callbacks_.GetWaitLimit(bounds_.commandWaitMs);
    const uint32_t waited = TicksElapsed(start, TicksNow());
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
    // The session is busy from here on, so its slot can no longer be taken over; one taken over
    // between the last look and now ends the session as a wait that ran out.
    callbacks_.OnClientWait(ClientWait::kAnswered);
    const uint32_t limit = callbacks_.GetWaitLimit(bounds_.commandWaitMs);
    if (limit != 0) {
      lineTimeoutOut = std::min(limit, SessionTimeLeft());
      return 0;
    }
    code = kStatusReadTimeout;
  }
  callbacks_.OnClientWait(code == kStatusReadTimeout || code == kStatusSessionTimeout
                              ? ClientWait::kTimedOut
                              : ClientWait::kAnswered);
  return code;
}

int EsmtpSession::SendClosingNotice(const char* enhanced, const char* text) {
  SharedString line("421 ");
  line.AppendCString(enhanced);
  line.AppendChar(' ');
  line.AppendString(ownHostName_);
  line.AppendChar(' ');
  line.AppendCString(text);
  const int sent = SendCommandLine(connection_, line, kClosingNoticeSendMs, &connectionFlags_);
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
  statusOut = SendClosingNotice(
      "4.7.0", "too many commands without a message, closing transmission channel");
  EndSession();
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
    code = connection_.ReadLine(lineOut, lineTimeout, kCommandLineLimit, &readFlags, secrecy);
    if (code == kStatusReadTimeout) {
      callbacks_.OnClientWait(ClientWait::kTimedOut); // the line itself took too long
    }
  }
  if (code == kStatusReadTimeout || code == kStatusSessionTimeout) {
    LogError(code == kStatusReadTimeout ? kStatusClientNotResponding : code);
    // RFC 5321 section 3.8: the server says why before it closes; RFC 3463 X.4.2 "bad
    // connection". A failed send is logged; the session ends with the time-out either way.
    static_cast<void>(
        SendClosingNotice("4.4.2", code == kStatusSessionTimeout
                                       ? "session time exceeded, closing transmission channel"
                                       : "timeout exceeded, closing transmission channel"));
  } else if (code != 0) {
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
      // started a transaction (MAIL FROM) or authenticated the client (AUTH).
      const bool counted = row == nullptr || !row->transactionStep;
      if (counted && OverJunkLimit(status)) {
        break;
      }
      const bool senderBefore = state_.senderAccepted;
      const bool authenticatedBefore = state_.authenticated;
      const uint32_t acceptedBefore = state_.acceptedMessages;
      status = row != nullptr ? row->handler(*this, argument) : HandleUnrecognised(*this, line);
      if (state_.acceptedMessages != acceptedBefore) {
        state_.junkCommands = 0;
      } else if (counted && !(state_.senderAccepted && !senderBefore) &&
                 !(state_.authenticated && !authenticatedBefore)) {
        ++state_.junkCommands;
      }
      if (status != 0) {
        break;
      }
    }
  }
  CloseSession();
  return status;
}

void EsmtpSession::CloseSession() {
  state_.message.Reset(true); // drops a half-received message
  DropPartialBdat();
  if (const int code = connection_.Close(kSessionCloseLingerMs, &connectionFlags_); code != 0) {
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
