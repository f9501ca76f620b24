// The ESMTP engine's frame: the start of a session (peer copy, overload refusal, greet delay,
// banner, greeting), the command loop, the reply senders and the end of a session.
#include "smtpserver/esmtp_session.h"

#include "foundation/message_text.h"
#include "foundation/path_helpers.h"
#include "foundation/process_state.h"
#include "foundation/status_codes.h"
#include "net/line_transfer.h"
#include "net/tls_context.h"
#include "smtpserver/esmtp_verbs_private.h"

namespace brask {
namespace {

constexpr uint32_t kReplyTimeoutMs = 300000;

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

int EsmtpSession::ReadClientLine(SharedString& lineOut, LineSecrecy secrecy) {
  // Plain command lines are logged by the command loop, which masks AUTH data first.
  const uint64_t readFlags =
      secrecy == LineSecrecy::kSecret ? connectionFlags_ : (connectionFlags_ & ~kOptionVerbose);
  const int code =
      connection_.ReadLine(lineOut, kCommandTimeoutMs, kCommandLineLimit, &readFlags, secrecy);
  if (code == kStatusReadTimeout) {
    LogError(kStatusClientNotResponding);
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
      status = row != nullptr ? row->handler(*this, argument) : HandleUnrecognised(*this, line);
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
