// The gateway's short SMTP sessions of its own, each from connect to QUIT: ETRN (RFC 1985), the
// auto-white-list commands XBAWLQ, XBAWLU and XBAWLD towards peer gateways, recipient
// verification and the test of AUTH credentials at the internal mail server.
#include "delivery/smtp_client_session.h"
#include "foundation/status_codes.h"
#include "mailformat/envelope.h"

namespace brask {

namespace {

// The connect text of these sessions: logged only when protocol lines are.
SharedString ConnectText(const ConnectionFlags* flags) {
  // Null flags or a clear bit give a blank text, for which Open writes no connect line.
  return flags != nullptr && (*flags & kOptionVerbose) != 0 ? ConnectionEstablishedText()
                                                            : SharedString();
}

} // namespace

// Returns the error of the open, or else what QuitAndClose returns: a server without the ETRN
// keyword and a refused ETRN both look like success when QUIT works.
int SmtpClientSession::RequestEtrn(const StringArray& domains, const NetEndpoint& endpoint,
                                   const SharedString& helloName, const ConnectionFlags* flags) {
  const SmtpClientOptions options = kEtrnSessionOptions;
  const int opened = OpenWithRetry(endpoint, helloName, ConnectText(flags), &options, flags);
  if (opened != 0) {
    Close(flags);
    return opened;
  }
  if (FindKeyword("ETRN") != 0) {
    const uint32_t count = domains.Count();
    for (uint32_t i = 1; i <= count; ++i) {
      const SharedString& domain = *domains.At(i);
      if (domain.IsBlank()) {
        continue;
      }
      SharedString reply;
      int result = SendAndReadLine("ETRN " + domain, reply, commandTimeoutMs_, flags);
      if (result == 0) {
        SharedString enhanced;
        result = ParseSmtpReply(kReplyGeneral, reply, enhanced, &options);
      }
      // ETRN is best effort: a refusal ends the requests but is not reported.
      if (result != 0) {
        break;
      }
    }
  }
  return QuitAndClose(&options, flags);
}

// Gives 0 when the entry is listed, kStatusAwlNotListed when the peer accepted the query with
// another reply, and the failing step's code when the query or the QUIT failed.
int SmtpClientSession::AwlPeerQuery(const NetEndpoint& endpoint, const SharedString& helloName,
                                    const SharedString& query, const ConnectionFlags* flags) {
  const SmtpClientOptions options = kPeerSessionOptions;
  int result = OpenWithRetry(endpoint, helloName, ConnectText(flags), &options, flags);
  SharedString reply;
  if (result == 0) {
    result = SendAndReadLine("XBAWLQ " + query, reply, commandTimeoutMs_, flags);
  }
  if (result == 0) {
    SharedString enhanced;
    result = ParseSmtpReply(kReplyGeneral, reply, enhanced, &options);
  }
  // The one exit for failures up to here: each step above runs only while result is 0, so a failed
  // open, a lost reply and a refusal all close without QUIT.
  if (result != 0) {
    Close(flags);
    return result;
  }
  // 250 lists the entry; any other accepted reply (255) does not.
  const bool listed = TextSlice(reply).StartsWith(TextSlice::FromCString("250"));
  // A failed QUIT outranks the answer: even after a 250 its code is returned and listed is
  // dropped.
  const int quit = QuitAndClose(&options, flags);
  if (quit != 0) {
    return quit;
  }
  return listed ? 0 : kStatusAwlNotListed;
}

int SmtpClientSession::AwlPeerEntries(const char* verb, const NetEndpoint& endpoint,
                                      const SharedString& helloName, const StringArray& entries,
                                      const ConnectionFlags* flags) {
  const SmtpClientOptions options = kPeerSessionOptions;
  int result = OpenWithRetry(endpoint, helloName, ConnectText(flags), &options, flags);
  if (result != 0) {
    Close(flags);
    return result;
  }
  SharedString reply; // only the reply to the last entry counts
  const uint32_t count = entries.Count();
  for (uint32_t i = 1; i <= count; ++i) {
    SharedString command = verb;
    command += ' ';
    command += *entries.At(i);
    result = SendAndReadLine(command, reply, commandTimeoutMs_, flags);
    // Only a failed send or read stops the loop. Replies are not parsed until after it, so the
    // refusal of an earlier entry neither holds back the later ones nor shows in the result.
    if (result != 0) {
      Close(flags);
      return result;
    }
  }
  SharedString enhanced;
  result = ParseSmtpReply(kReplyGeneral, reply, enhanced, &options);
  if (result == 0) {
    result = QuitAndClose(&options, flags);
  }
  // After a refused last entry no QUIT was sent, and this is what closes the connection.
  Close(flags);
  return result;
}

int SmtpClientSession::AwlPeerUpdate(const NetEndpoint& endpoint, const SharedString& helloName,
                                     const StringArray& entries, const ConnectionFlags* flags) {
  return AwlPeerEntries("XBAWLU", endpoint, helloName, entries, flags);
}

int SmtpClientSession::AwlPeerDelete(const NetEndpoint& endpoint, const SharedString& helloName,
                                     const StringArray& entries, const ConnectionFlags* flags) {
  return AwlPeerEntries("XBAWLD", endpoint, helloName, entries, flags);
}

// Goes from the envelope straight to QUIT. The return value is that of SendEnvelope, which is also
// handed both output lists.
int SmtpClientSession::VerifyRecipients(const NetEndpoint& endpoint, const SharedString& helloName,
                                        const EnvelopeRecipient& sender,
                                        const RecipientArray& recipients,
                                        RecipientArray& permanentOut, RecipientArray& temporaryOut,
                                        SmtpClientOptions* options, const ConnectionFlags* flags) {
  // The bit is cleared in the caller's own option word and stays cleared after the return. HELO
  // gathers no keywords, so Open finds no STARTTLS; TLS is then possible only right after the
  // connect. Null options read as no bits and lead to HELO as well.
  if (options != nullptr) {
    *options &= ~kClientEsmtp; // HELO only
  }
  const int opened = OpenWithRetry(endpoint, helloName, ConnectText(flags), options, flags);
  if (opened != 0) {
    return opened; // destroying the session closes the socket
  }
  SharedString enhanced;
  StringArray transcript;
  const int result = SendEnvelope(sender, recipients, 1, 3, enhanced, transcript, permanentOut,
                                  temporaryOut, options, flags, nullptr);
  // A refusal still ends with QUIT, a transport error does not. The outcome of Quit leaves result
  // unchanged; when it fails, the socket stays open until the session is destroyed.
  if (!IsTransportError(result) && Quit(options, flags) == 0) {
    Close(flags);
  }
  return result;
}

// Needs kClientEsmtp in options and a server that accepts EHLO, as only then are there keywords to
// choose a mechanism from. Otherwise the result is kStatusNoAuthInEhlo, which says nothing about
// the credentials.
int SmtpClientSession::TestCredentials(const NetEndpoint& endpoint, const SharedString& helloName,
                                       const SharedString& user, const SharedString& password,
                                       const SmtpClientOptions* options,
                                       const ConnectionFlags* flags) {
  const int opened = OpenWithRetry(endpoint, helloName, ConnectText(flags), options, flags);
  if (opened != 0) {
    return opened;
  }
  const int result = Authenticate(user, password, options, flags);
  // Refused credentials get the same QUIT as accepted ones, and result keeps what Authenticate
  // returned.
  if (!IsTransportError(result) && Quit(options, flags) == 0) {
    Close(flags);
  }
  return result;
}

} // namespace brask
