// The verb table of the ESMTP engine: which command line goes to which handler, and when.
//
// The order is the matching order. The envelope and message commands (MAIL FROM:, SOML FROM:,
// SAML FROM:, RCPT TO:, DATA, BDAT, XBDATA) take the places before HELO, the private peer
// commands (XBNAGIOS, XBMRTG, XBSIG, XBAWLQ, XBAWLU, XBAWLD) the places after VRFY. ETRN has no
// row: the server answers it as an unknown command.
#include "net/keyword_text.h"
#include "smtpserver/esmtp_verbs_private.h"

#include <array>

namespace brask {
namespace {

bool Always(const EsmtpSession& /*session*/) {
  return true;
}

bool AfterGreeting(const EsmtpSession& session) {
  return session.State().heloSeen;
}

bool EsmtpOn(const EsmtpSession& session) {
  return session.EsmtpEnabled();
}

// RFC 3207 section 4: only after EHLO; inside TLS the handler refuses it.
bool StartTlsGate(const EsmtpSession& session) {
  const EsmtpSessionState& state = session.State();
  return state.heloSeen && state.ehloMode && (session.StartTlsOffered() || state.tlsActive);
}

bool AuthGate(const EsmtpSession& session) {
  return session.State().ehloMode && session.AuthAvailable();
}

constexpr std::array kVerbRows{
    VerbRow{"HELO", Always, HandleHelo},
    VerbRow{"EHLO", EsmtpOn, HandleEhlo},
    VerbRow{"RSET", Always, HandleRset},
    VerbRow{"QUIT", Always, HandleQuit},
    VerbRow{"STARTTLS", StartTlsGate, HandleStartTls},
    VerbRow{"AUTH", AuthGate, HandleAuth},
    VerbRow{"NOOP", Always, HandleNoop},
    VerbRow{"HELP", AfterGreeting, HandleHelp},
    VerbRow{"VRFY", AfterGreeting, HandleVrfy},
};

} // namespace

std::span<const VerbRow> EsmtpVerbTable() {
  return kVerbRows;
}

const VerbRow* FindVerb(const EsmtpSession& session, const SharedString& line,
                        SharedString& argumentOut) {
  const TextSlice text(line);
  for (const VerbRow& row : EsmtpVerbTable()) {
    const TextSlice verb = TextSlice::FromCString(row.verb);
    if (StartsWithVerb(text, verb) && row.recognised(session) &&
        TakeAfterKeyword(line, verb, argumentOut) != 0) {
      return &row;
    }
  }
  return nullptr;
}

} // namespace brask
