// The policy's own short SMTP sessions: one address asked with RCPT TO after MAIL FROM:<> (the
// sender callback at the sender's mail host, the recipient check at the internal mail server),
// and AUTH credentials tried at the internal mail server. Both run the SMTP client's special
// sessions with its default time-outs and the option word that allows every client feature the
// peer offers; the protocol lines go to the log (after the thread number) when asked.
#pragma once

#include "foundation/shared_string.h"
#include "net/net_endpoint.h"

#include <cstdint>

namespace brask {

// The option word of these sessions.
constexpr uint64_t kVerificationOptions = 0xFFFFFFFF;

// Whom a session asks, which chooses its verbose lines (each after the thread number text): the
// internal mail server ("Query Exchange at <HOST> Port:<PORT>" before, "Connection closed with
// Exchange at <HOST>" after) or the mail host of a sender ("Connecting with <HOST>", "Connection
// closed with <HOST>").
enum class VerificationPeer { kInternalServer, kSenderHost };

// Greets the endpoint with HELO helloName and asks for the address with MAIL FROM:<> and one
// RCPT TO, then QUIT; with verbose, the peer's lines around the session and its protocol lines
// are logged. 0 the address was accepted, 60 it was refused permanently; any other code
// (61 refused for now, 14 no connection, a greeting or transport failure) leaves it undecided.
// An address holding CR, LF or NUL would split the command line: 61 without a connection. Any
// thread; the session is the call's own.
[[nodiscard]] int AskRecipientAt(VerificationPeer peer, const NetEndpoint& endpoint,
                                 const SharedString& helloName, const SharedString& address,
                                 int threadNumber, bool verbose);

// Greets the endpoint and authenticates with the user name and password (the mechanism the
// server offers, RFC 4954), then QUIT, logged as AskRecipientAt at the internal server. 0 when the
// server accepted them (its last reply 2xx); else the failure of the open or of the AUTH exchange.
// Any thread.
[[nodiscard]] int TestCredentialsAt(const NetEndpoint& endpoint, const SharedString& helloName,
                                    const SharedString& user, const SharedString& password,
                                    int threadNumber, bool verbose);

} // namespace brask
