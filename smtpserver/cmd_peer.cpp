// The private commands of peer gateways and monitoring tools: XBNAGIOS (a status line), XBMRTG (a
// row of counters), XBSIG (a signal) and XBAWLQ, XBAWLU, XBAWLD (the auto white list of a peer).
// Who may use them and what they do is the callbacks' decision; the engine only turns the answers
// into replies. None of them changes the session or the transaction.
#include "foundation/status_codes.h"
#include "smtpserver/esmtp_verbs_private.h"

namespace brask {
namespace {

// The position (1-based) of the counter of running SMTP sessions from outside the internal
// network: the querying connection itself is one of them and is not counted.
constexpr size_t kExternalSessionsCounter = 8;

SharedString Trimmed(const SharedString& argument) {
  SharedString text = argument;
  text.Trim();
  return text;
}

} // namespace

int HandleNagios(EsmtpSession& session, const SharedString& /*argument*/) {
  SharedString text;
  if (session.Callbacks().OnNagiosQuery(session.Connection(), text) == 0) {
    return session.SendReply(500, "5.7.4", "NAGIOS access denied");
  }
  return session.SendReply(250, "2.0.0", text);
}

int HandleMrtg(EsmtpSession& session, const SharedString& /*argument*/) {
  MonitoringCounterRecord counters{};
  if (session.Callbacks().OnMrtgQuery(session.Connection(), counters) == 0) {
    return session.SendReply(500, "5.7.4", "MRTG access denied");
  }
  uint32_t& external = counters[kExternalSessionsCounter - 1];
  if (external > 0) {
    --external;
  }
  SharedString text;
  for (const uint32_t value : counters) {
    text.AppendDecimalUnsigned(value);
    text += ',';
  }
  return session.SendReply(250, "2.0.0", text);
}

int HandleSignal(EsmtpSession& session, const SharedString& argument) {
  switch (session.Callbacks().OnSignalCommand(session.Connection(), argument)) {
  case kOk:
    return session.SendReply(250, "2.0.0", "ok");
  case kStatusSignalNotImplemented:
    return session.SendReply(502, "5.5.1", "SIGNAL command not implemented");
  case kStatusSignalInvalid:
    return session.SendReply(502, "5.5.1", "SIGNAL data is invalid");
  default:
    return session.SendReply(502, "5.5.1", "SIGNAL access denied");
  }
}

int HandleAwlQuery(EsmtpSession& session, const SharedString& argument) {
  switch (session.Callbacks().OnAwlQuery(session.Connection(), Trimmed(argument))) {
  case kOk:
    return session.SendReply(250, "2.0.0", "query ok");
  case kStatusAwlNotListed:
    return session.SendReply(255, "2.0.5", "query failed");
  default:
    return session.SendReply(502, "5.5.1", "AWL access denied");
  }
}

int HandleAwlUpdate(EsmtpSession& session, const SharedString& argument) {
  if (session.Callbacks().OnAwlUpdate(session.Connection(), Trimmed(argument)) == kOk) {
    return session.SendReply(250, "2.0.0", "update ok");
  }
  return session.SendReply(502, "5.5.1", "AWL access denied");
}

int HandleAwlDelete(EsmtpSession& session, const SharedString& argument) {
  if (session.Callbacks().OnAwlDelete(session.Connection(), Trimmed(argument)) == kOk) {
    return session.SendReply(250, "2.0.0", "delete ok");
  }
  return session.SendReply(502, "5.5.1", "AWL access denied");
}

} // namespace brask
