// RSET, NOOP, HELP, QUIT and VRFY (RFC 5321 sections 4.1.1.5 to 4.1.1.10), unrecognised commands
// and the honeypot counters that may close a session of a client probing the server.
#include "foundation/mail_address.h"
#include "smtpserver/esmtp_verbs_private.h"

namespace brask {
namespace {

// The count at which the honeypot closes the session for unrecognised commands, NOOP and HELP.
constexpr uint32_t kHoneypotCommandThreshold = 5;

// The honeypot's answer: the closing 554 and the end of the session.
int CloseAsHoneypot(EsmtpSession& session) {
  session.EndSession();
  return session.SendTransactionFailed();
}

} // namespace

int HandleRset(EsmtpSession& session, const SharedString& /*argument*/) {
  session.ResetTransaction();
  EsmtpSessionState& state = session.State();
  ++state.rsetCount;
  if (session.Callbacks().IsMessageLimitReached(state.rsetCount) != 0) {
    session.EndSession();
    return session.SendReply(451, "4.3.2", "too many messages");
  }
  return session.SendReply(250, "2.0.0", "ok");
}

int HandleNoop(EsmtpSession& session, const SharedString& /*argument*/) {
  EsmtpSessionState& state = session.State();
  ++state.noopCount;
  if (session.HoneypotReached(state.noopCount, kHoneypotCommandThreshold)) {
    return CloseAsHoneypot(session);
  }
  return session.SendReply(250, "2.0.0", "ok");
}

int HandleHelp(EsmtpSession& session, const SharedString& /*argument*/) {
  EsmtpSessionState& state = session.State();
  ++state.helpCount;
  if (session.HoneypotReached(state.helpCount, kHoneypotCommandThreshold)) {
    return CloseAsHoneypot(session);
  }
  return session.SendReply(211, "2.3.3", "no help available");
}

int HandleQuit(EsmtpSession& session, const SharedString& /*argument*/) {
  session.EndSession(true);
  return session.SendClosingReply();
}

int HandleVrfy(EsmtpSession& session, const SharedString& argument) {
  SharedString trimmed = argument;
  trimmed.Trim();
  SharedString address;
  int code = 553;
  SharedString text;
  if (NormalizeMailAddress(trimmed, address)) {
    code = 252;
    if (session.Callbacks().OnVrfy(address, code, text) == 0) {
      code = 252;
    }
  }
  // RFC 5321 section 3.5.3: 252 when the server cannot verify but will accept the address.
  switch (code) {
  case 250:
    break;
  case 251:
    text = "User not local, but will take message for this user and attempt delivery";
    break;
  case 252:
    text = "Unable to VRFY user ( e.g. info is not local ), but will take message for this user "
           "and attempt delivery";
    break;
  case 550:
    text = "String does not match anything";
    break;
  case 553:
    text = "User ambiguous";
    break;
  default:
    code = 252;
    text = "Unable to VRFY user ( e.g. info is not local ), but will take message and attempt "
           "delivery";
    break;
  }
  return session.SendReplyLine(code, text);
}

int HandleUnrecognised(EsmtpSession& session, const SharedString& line) {
  EsmtpSessionState& state = session.State();
  ++state.unrecognisedCount;
  if (session.HoneypotReached(state.unrecognisedCount, kHoneypotCommandThreshold)) {
    return CloseAsHoneypot(session);
  }
  if (state.heloSeen ||
      (!session.EsmtpEnabled() && StartsWithVerb(line, TextSlice::FromCString("EHLO")))) {
    return session.SendReply(502, "5.5.1", "command not implemented");
  }
  return session.SendReply(503, "5.5.4",
                           session.EsmtpEnabled() ? "HELO or EHLO required" : "HELO required");
}

} // namespace brask
