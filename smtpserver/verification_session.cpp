// The policy's verification sessions over the SMTP client.
#include "smtpserver/verification_session.h"

#include "delivery/smtp_client_session.h"
#include "foundation/log.h"
#include "foundation/message_text.h"
#include "foundation/status_codes.h"
#include "foundation/thread_base.h"
#include "mailformat/envelope.h"
#include "smtpserver/policy_lists.h"

namespace brask {

namespace {

#include "smtpserver/verification_rows.inc"

SharedString HostText(const NetEndpoint& endpoint) {
  if (!endpoint.host.name.IsBlank() || endpoint.host.addresses.IsEmpty()) {
    return endpoint.host.name;
  }
  return endpoint.host.FirstAddress().ToText();
}

// Logs the row with the endpoint's host and port after the thread number text.
void LogPeerLine(const MessageRow& row, int threadNumber, const NetEndpoint& endpoint) {
  SharedString text = ReplaceTag(GetLocalizedText(row), "<HOST>", HostText(endpoint));
  text = ReplaceTag(text, "<PORT>", SharedString::FromInt(endpoint.port));
  LogLineWithTime(ThreadNumberText(static_cast<uint32_t>(threadNumber)) + text);
}

// A client session numbered after the calling thread, so that its protocol lines carry that
// number, with the peer's lines logged around it.
class VerificationSession {
public:
  // Logs the line before the session with verbose.
  VerificationSession(VerificationPeer peer, const NetEndpoint& endpoint, int threadNumber,
                      bool verbose)
      : peer_(peer), endpoint_(endpoint), threadNumber_(threadNumber),
        flags_(verbose ? kOptionVerbose : 0) {
    client_.GetSocket().SetConnectionNumber(static_cast<uint32_t>(threadNumber));
    if (verbose) {
      LogPeerLine(peer_ == VerificationPeer::kInternalServer ? kRowQueryInternalServer
                                                             : kRowCallbackConnecting,
                  threadNumber_, endpoint_);
    }
  }

  // Logs the line after the session with verbose; the client closes a connection still open.
  ~VerificationSession() {
    if (flags_ != 0) {
      LogPeerLine(peer_ == VerificationPeer::kInternalServer ? kRowInternalServerClosed
                                                             : kRowCallbackClosed,
                  threadNumber_, endpoint_);
    }
  }

  VerificationSession(const VerificationSession&) = delete;
  VerificationSession& operator=(const VerificationSession&) = delete;

  SmtpClientSession& Client() { return client_; }

  const ConnectionFlags* Flags() const { return &flags_; }

private:
  SmtpClientSession client_;
  VerificationPeer peer_;
  const NetEndpoint& endpoint_;
  int threadNumber_;
  ConnectionFlags flags_;
};

} // namespace

int AskRecipientAt(VerificationPeer peer, const NetEndpoint& endpoint,
                   const SharedString& helloName, const SharedString& address, int threadNumber,
                   bool verbose) {
  if (HoldsLineBreakOrNul(address)) {
    return kStatusTemporaryProblem;
  }
  VerificationSession session(peer, endpoint, threadNumber, verbose);
  RecipientArray recipients;
  recipients.Append(EnvelopeRecipient(address));
  RecipientArray permanent;
  RecipientArray temporary;
  SmtpClientOptions options = kVerificationOptions;
  return session.Client().VerifyRecipients(endpoint, helloName, EnvelopeRecipient(), recipients,
                                           permanent, temporary, &options, session.Flags());
}

int TestCredentialsAt(const NetEndpoint& endpoint, const SharedString& helloName,
                      const SharedString& user, const SharedString& password, int threadNumber,
                      bool verbose) {
  VerificationSession session(VerificationPeer::kInternalServer, endpoint, threadNumber, verbose);
  const SmtpClientOptions options = kVerificationOptions;
  return session.Client().TestCredentials(endpoint, helloName, user, password, &options,
                                          session.Flags());
}

} // namespace brask
