// STARTTLS (RFC 3207): the server-side TLS handshake inside an SMTP session.
#include "foundation/message_text.h"
#include "foundation/status_codes.h"
#include "net/line_transfer.h"
#include "net/tls_context.h"
#include "smtpserver/esmtp_verbs_private.h"

namespace brask {
namespace {

#include "smtpserver/esmtp_session_rows.inc"

} // namespace

int HandleStartTls(EsmtpSession& session, const SharedString& /*argument*/) {
  EsmtpSessionState& state = session.State();
  if (state.tlsActive) {
    // RFC 3207 section 4: no second handshake inside the TLS session.
    return session.SendReply(503, "5.5.1", "TLS already active");
  }
  if (const int code = session.SendReply(220, "2.0.0", "ready to start TLS"); code != 0) {
    return code;
  }
  Socket& connection = session.Connection();
  // RFC 3207 section 4.2: what the client pipelined behind STARTTLS came before the protection
  // and must not pass for commands sent inside it.
  static_cast<void>(connection.DiscardBufferedInput());
  ClientReadGuard guard(session, ClientReadKind::kHandshake, kTlsHandshakeTimeoutMs);
  const int code = StartTlsServer(connection, guard.Function());
  guard.End();
  if (code == kStatusReadTimeout || code == kStatusSessionTimeout || code == kStatusSlotTakenOver) {
    // The client sent nothing after the go-ahead (or its slot went to a new connection before it
    // did): no TLS began, and the reason goes out in plain text.
    return session.CloseForTimeout(
        code, code == kStatusReadTimeout ? kStatusClientNotResponding : code, true);
  }
  if (code == kStatusTimeout) {
    // The handshake began and stalled: nothing but TLS can go out inside it.
    return session.CloseForTimeout(code, code, false);
  }
  if (code != 0) {
    session.LogError(code);
    // A refused handshake, or any failure that left the connection usable, goes on in plain text.
    return code == kStatusTlsCipher || !IsTransportError(code) ? 0 : code;
  }
  state.tlsCipherDescription.Clear();
  state.tlsShortText.Clear();
  static_cast<void>(connection.CipherDescription(state.tlsCipherDescription, state.tlsShortText));
  const uint64_t* flags = session.ConnectionFlags();
  if (LogsProtocolLines(flags) && (*flags & kConnectionVerboseTls) != 0) {
    connection.WriteLog(
        ReplaceTag(GetLocalizedText(kRowCipherLogLine), "<CIPHER>", state.tlsCipherDescription),
        flags);
  }
  state.tlsActive = true;
  // RFC 3207 section 4.2: everything learnt from the client before the handshake is forgotten:
  // the greeting, the transaction and the authentication.
  state.heloSeen = false;
  state.ehloMode = false;
  state.authenticated = false;
  session.ResetTransaction();
  session.WithdrawStartTls();
  return 0;
}

} // namespace brask
