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

const MessageRow& RowOf(VerificationLine line) {
  switch (line) {
  case VerificationLine::kQueryInternalServer:
    return kRowQueryInternalServer;
  case VerificationLine::kInternalServerClosed:
    return kRowInternalServerClosed;
  case VerificationLine::kCallbackConnecting:
    return kRowCallbackConnecting;
  case VerificationLine::kCallbackClosed:
    break;
  }
  return kRowCallbackClosed;
}

// A session numbered after the calling thread, so that its protocol lines carry that number.
class VerificationSession : public SmtpClientSession {
public:
  VerificationSession(int threadNumber, bool verbose) : flags_(verbose ? kOptionVerbose : 0) {
    GetSocket().SetConnectionNumber(static_cast<uint32_t>(threadNumber));
  }

  const ConnectionFlags* Flags() const { return &flags_; }

private:
  ConnectionFlags flags_;
};

} // namespace

void LogVerificationLine(VerificationLine line, int threadNumber, const NetEndpoint& endpoint) {
  SharedString text = ReplaceTag(GetLocalizedText(RowOf(line)), "<HOST>", HostText(endpoint));
  text = ReplaceTag(text, "<PORT>", SharedString::FromInt(endpoint.port));
  LogLineWithTime(ThreadNumberText(static_cast<uint32_t>(threadNumber)) + text);
}

int AskRecipientAt(const NetEndpoint& endpoint, const SharedString& helloName,
                   const SharedString& address, int threadNumber, bool verbose) {
  if (HoldsLineBreakOrNul(address)) {
    return kStatusTemporaryProblem;
  }
  VerificationSession session(threadNumber, verbose);
  RecipientArray recipients;
  recipients.Append(EnvelopeRecipient(address));
  RecipientArray permanent;
  RecipientArray temporary;
  SmtpClientOptions options = kVerificationOptions;
  return session.VerifyRecipients(endpoint, helloName, EnvelopeRecipient(), recipients, permanent,
                                  temporary, &options, session.Flags());
}

int TestCredentialsAt(const NetEndpoint& endpoint, const SharedString& helloName,
                      const SharedString& user, const SharedString& password, int threadNumber,
                      bool verbose) {
  VerificationSession session(threadNumber, verbose);
  const SmtpClientOptions options = kVerificationOptions;
  return session.TestCredentials(endpoint, helloName, user, password, &options, session.Flags());
}

} // namespace brask
