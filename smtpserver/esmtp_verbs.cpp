// The verb table of the ESMTP engine: which command line goes to which handler, and when.
//
// The order is the matching order: the envelope and message commands first (they are the most
// frequent), the private peer commands last. ETRN has no row: the server answers it as an
// unknown command.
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

// An ESMTP-only command after EHLO with its switch on.
template <uint64_t kBit>
bool AfterEhloWith(const EsmtpSession& session) {
  const EsmtpSessionState& state = session.State();
  return state.heloSeen && state.ehloMode && session.HasOption(kBit);
}

// A private peer command after HELO or EHLO with its switch on.
template <uint64_t kBit>
bool AfterGreetingWith(const EsmtpSession& session) {
  return session.State().heloSeen && session.HasOption(kBit);
}

constexpr std::array kVerbRows{
    VerbRow{"MAIL FROM:", AfterGreeting, HandleMailFrom},
    VerbRow{"SOML FROM:", AfterGreeting, HandleMailFrom},
    VerbRow{"SAML FROM:", AfterGreeting, HandleMailFrom},
    VerbRow{"RCPT TO:", AfterGreeting, HandleRcptTo},
    VerbRow{"DATA", AfterGreeting, HandleData, true},
    VerbRow{"BDAT", AfterEhloWith<kServerChunking>, HandleBdat, true},
    VerbRow{"XBDATA", AfterEhloWith<kServerXbdata>, HandleXbdata, true},
    VerbRow{"HELO", Always, HandleHelo},
    VerbRow{"EHLO", EsmtpOn, HandleEhlo},
    VerbRow{"RSET", Always, HandleRset},
    VerbRow{"QUIT", Always, HandleQuit, true},
    VerbRow{"STARTTLS", StartTlsGate, HandleStartTls},
    VerbRow{"AUTH", AuthGate, HandleAuth},
    VerbRow{"NOOP", Always, HandleNoop},
    VerbRow{"HELP", AfterGreeting, HandleHelp},
    VerbRow{"VRFY", AfterGreeting, HandleVrfy},
    VerbRow{"XBNAGIOS", AfterGreetingWith<kServerNagios>, HandleNagios},
    VerbRow{"XBMRTG", AfterGreetingWith<kServerMrtg>, HandleMrtg},
    VerbRow{"XBSIG", AfterGreetingWith<kServerSignal>, HandleSignal},
    VerbRow{"XBAWLQ", AfterGreetingWith<kServerAwl>, HandleAwlQuery},
    VerbRow{"XBAWLU", AfterGreetingWith<kServerAwl>, HandleAwlUpdate},
    VerbRow{"XBAWLD", AfterGreetingWith<kServerAwl>, HandleAwlDelete},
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
