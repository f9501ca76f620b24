// Opening an SMTP client connection: connect (directly or through SOCKS), implicit TLS, the
// greeting, EHLO with the fall-back to HELO (RFC 5321 section 4.1.1.1), and STARTTLS (RFC 3207)
// with a plain-text probe after a failed handshake.
#include "delivery/smtp_client_private.h"
#include "delivery/smtp_client_session.h"
#include "foundation/log.h"
#include "foundation/message_text.h"
#include "foundation/process_state.h"
#include "foundation/status_codes.h"
#include "net/connect.h"
#include "net/line_transfer.h"
#include "net/tls_context.h"

namespace brask {

namespace {

// The connect, the wait for the greeting and the send of EHLO.
constexpr uint32_t kConnectTimeoutMs = 300000;
constexpr uint32_t kGreetingWaitMs = 300000;
constexpr uint32_t kEhloSendTimeoutMs = 300000;
// Open attempts in all while a TLS handshake fails.
constexpr int kOpenAttempts = 4;

bool IsTlsFailure(int code) {
  return code == kStatusTlsConnect || code == kStatusTlsCipher;
}

} // namespace

void SmtpClientSession::FillKeywords(const StringArray& replyLines) {
  const uint32_t count = replyLines.Count();
  for (uint32_t i = 1; i <= count; ++i) {
    const SharedString* line = replyLines.At(i);
    SharedString keyword = line->Length() > 4
                               ? SharedString::FromBytes(line->Data() + 4, line->Length() - 4)
                               : SharedString();
    keyword.Trim();
    // The first line names the server; it counts as a keyword only when it is no host name.
    if (i == 1 && (keyword.IndexOfCString(".") >= 0 || keyword.IsEmpty())) {
      continue;
    }
    keywords_.Append(keyword);
  }
}

int SmtpClientSession::SendHello(const SharedString& helloName, SharedString& enhancedOut,
                                 StringArray& transcript, const SmtpClientOptions* options,
                                 const ConnectionFlags* flags) {
  keywords_.Clear();
  StringArray lines;
  if (HasOption(options, kClientEsmtp)) {
    int result = SendCommandLine(socket_, "EHLO " + helloName, kEhloSendTimeoutMs, flags);
    if (result == 0) {
      result = ReadReply(lines, commandTimeoutMs_, flags);
    }
    if (result == 0) {
      SharedString ehloEnhanced;
      result = ParseSmtpReply(kReplyGreeting, *lines.Last(), ehloEnhanced, options);
    }
    if (result == 0) {
      FillKeywords(lines);
      return 0;
    }
    if (IsTransportError(result)) {
      return result;
    }
    // A server that refuses EHLO may still know HELO; the refusal is not part of the transcript.
  }
  const SharedString command = "HELO " + helloName;
  int result = SendCommandLine(socket_, command, commandTimeoutMs_, flags);
  if (result == 0) {
    result = ReadReply(lines, commandTimeoutMs_, flags);
  }
  if (result == 0) {
    result = ParseSmtpReply(kReplyGreeting, *lines.Last(), enhancedOut, options);
  }
  if (result != 0) {
    AddTranscriptExchange(transcript, command, lines);
  }
  return result;
}

int SmtpClientSession::StartTls(const NetEndpoint& endpoint, const SharedString& helloName,
                                SharedString& enhancedOut, StringArray& transcript,
                                const SmtpClientOptions* options, const ConnectionFlags* flags) {
  const SharedString command = "STARTTLS";
  int result = SendCommandLine(socket_, command, commandTimeoutMs_, flags);
  if (result != 0) {
    return result;
  }
  StringArray lines;
  result = ReadReply(lines, commandTimeoutMs_, flags);
  if (result != 0) {
    return result;
  }
  SharedString enhanced;
  result = ParseSmtpReply(kReplyGeneral, *lines.Last(), enhanced, options);
  if (result != 0) {
    if (HasOption(options, kClientTlsRequired) && result == kStatusTemporaryProblem) {
      enhancedOut = enhanced;
      AddTranscriptExchange(transcript, command, lines);
      return kStatusTemporaryProblem;
    }
    return 0; // plain text goes on; the envelope refuses the message when TLS is required
  }
  // RFC 3207 section 4.2: nothing the server sent before the handshake may pass for protected data.
  static_cast<void>(socket_.DiscardBufferedInput());
  const int handshake = StartTlsHandshake(socket_, endpoint, SharedString(), SharedString(), flags);
  // 163 (no server certificate) leaves an encrypted session in place: the certificate checks are
  // the delivery's business, the connection goes on over TLS.
  if (handshake == 0 || handshake == kStatusTlsNoCertificate) {
    // RFC 3207 section 4.2: the keywords learnt in plain text are discarded and asked for again.
    result = SendHello(helloName, enhancedOut, transcript, options, flags);
    if (result != 0) {
      return result;
    }
    tlsActive_ = 1;
    return 0;
  }
  if (IsTransportError(handshake)) {
    return handshake;
  }
  LogLine(ErrorText(handshake), true);
  // Some servers go on in plain text after a failed handshake: probe with NOOP.
  bool answered = false;
  for (int i = 0; i < 2; ++i) {
    if (SendCommandLine(socket_, "NOOP", commandTimeoutMs_, flags) != 0 ||
        ReadReply(lines, commandTimeoutMs_, flags) != 0) {
      break;
    }
    answered = answered || i == 0;
  }
  return answered ? 0 : handshake;
}

int SmtpClientSession::Open(const NetEndpoint& endpoint, const SharedString& helloName,
                            const SharedString& connectText, SharedString& enhancedOut,
                            StringArray& transcript, const SmtpClientOptions* options,
                            const ConnectionFlags* flags) {
  tlsActive_ = 0;
  keywords_.Clear();
  if (socket_.HasHandle()) {
    static_cast<void>(socket_.Close(0, flags));
  }
  int result = ConnectViaProxy(socket_, endpoint, kConnectTimeoutMs, flags);
  if (result == kStatusConnectFailed) {
    return kStatusMailHostConnectFailed;
  }
  if (result != 0) {
    return result;
  }
  if (!IsRunning()) {
    return kStatusStopping;
  }
  if (!connectText.IsBlank()) {
    LogLine(connectText + socket_.Remote().ToText(true), true);
  }
  if (HasOption(options, kClientTls) && endpoint.option != kEndpointPlain &&
      socket_.CanRetryTls() && ClientTlsStatus() == 0) {
    result = StartTlsHandshake(socket_, endpoint, SharedString(), SharedString(), flags);
    if (result != 0 && result != kStatusTlsNoCertificate) {
      LogLine(ErrorText(result), true);
      return result;
    }
    tlsActive_ = 1;
  }
  if (socket_.WaitReadable(kGreetingWaitMs) != 0) {
    return kStatusConnectFailed;
  }
  StringArray lines;
  result = ReadAndParseReply(lines, enhancedOut, commandTimeoutMs_, options, flags);
  if (result != 0) {
    AddTranscriptReply(transcript, lines);
    return result;
  }
  result = SendHello(helloName, enhancedOut, transcript, options, flags);
  if (result != 0) {
    return result;
  }
  if (!HasOption(options, kClientTls) || FindKeyword("STARTTLS") == 0 || !socket_.CanRetryTls() ||
      ClientTlsStatus() != 0 || tlsActive_ != 0) {
    return 0;
  }
  return StartTls(endpoint, helloName, enhancedOut, transcript, options, flags);
}

int SmtpClientSession::OpenWithRetry(const NetEndpoint& endpoint, const SharedString& helloName,
                                     const SharedString& connectText, SharedString& enhancedOut,
                                     StringArray& transcript, const SmtpClientOptions* options,
                                     const ConnectionFlags* flags) {
  int result = 0;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    result = Open(endpoint, helloName, connectText, enhancedOut, transcript, options, flags);
    if (!IsTlsFailure(result)) {
      break;
    }
  }
  return result;
}

int SmtpClientSession::OpenWithRetry(const NetEndpoint& endpoint, const SharedString& helloName,
                                     const SharedString& connectText,
                                     const SmtpClientOptions* options,
                                     const ConnectionFlags* flags) {
  SharedString enhanced;
  StringArray transcript;
  return OpenWithRetry(endpoint, helloName, connectText, enhanced, transcript, options, flags);
}

} // namespace brask
