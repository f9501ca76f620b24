// The defaults of the callback interface: no answer, nothing refused, not authenticated.
#include "smtpserver/smtp_server_callbacks.h"

namespace brask {

// Supplies the neutral behaviour of each server callback, so an implementation needs to replace
// only those it cares about. The defaults keep no state and do not depend on call order. Most
// return 0 and leave their output arguments untouched, so a caller has to initialise those before
// the call. The meaning of 0 depends on the callback: for a check it is no refusal, but for the
// credentials it is no authentication.
SmtpServerCallbacks::~SmtpServerCallbacks() = default;

int SmtpServerCallbacks::OnMessageReceived(SpoolMessage& /*message*/, uint32_t /*size*/) {
  return 0;
}

void SmtpServerCallbacks::AddEhloKeywords(StringArray& /*keywords*/) {
}

int SmtpServerCallbacks::OnMrtgQuery(const Socket& /*peer*/,
                                     MonitoringCounterRecord& /*counters*/) {
  return 0;
}

int SmtpServerCallbacks::OnNagiosQuery(const Socket& /*peer*/, SharedString& /*textOut*/) {
  return 0;
}

int SmtpServerCallbacks::OnEtrn(const SharedString& /*nodeName*/) {
  return 0;
}

int SmtpServerCallbacks::CheckSender(SpoolMessage& /*message*/, EnvelopeRecipient& /*sender*/,
                                     uint32_t /*declaredSize*/) {
  return 0;
}

int SmtpServerCallbacks::RewriteRecipient(SpoolMessage& /*message*/,
                                          EnvelopeRecipient& /*recipient*/) {
  return 0;
}

int SmtpServerCallbacks::CheckRecipient(SpoolMessage& /*message*/, EnvelopeRecipient& /*recipient*/,
                                        uint32_t /*declaredSize*/) {
  return 0;
}

// Here 0 means the credentials were not accepted, unlike the sender and recipient checks, where 0
// lets the command go on. Without an override no client can authenticate.
int SmtpServerCallbacks::CheckAuth(const Socket& /*peer*/, AuthMechanism /*mechanism*/,
                                   const SharedString& /*challenge*/, const SharedString& /*user*/,
                                   const SharedString& /*secret*/) {
  return 0;
}

// replyCode and the reply text keep the caller's values.
int SmtpServerCallbacks::OnVrfy(const SharedString& /*argument*/, int& /*replyCode*/,
                                SharedString& /*replyTextOut*/) {
  return 0;
}

int SmtpServerCallbacks::OnSignalCommand(const Socket& /*peer*/, const SharedString& /*text*/) {
  return 0;
}

int SmtpServerCallbacks::IsConnectionRefused(const Socket& /*peer*/) {
  return 0;
}

int SmtpServerCallbacks::OnAwlQuery(const Socket& /*peer*/, const SharedString& /*data*/) {
  return 0;
}

int SmtpServerCallbacks::OnAwlUpdate(const Socket& /*peer*/, const SharedString& /*data*/) {
  return 0;
}

int SmtpServerCallbacks::OnAwlDelete(const Socket& /*peer*/, const SharedString& /*data*/) {
  return 0;
}

int SmtpServerCallbacks::IsMessageLimitReached(uint32_t /*count*/) {
  return 0;
}

int SmtpServerCallbacks::IsBadMailLimitReached(uint32_t /*count*/) {
  return 0;
}

// The delay is not written, so the caller's initial value stands.
int SmtpServerCallbacks::GetGreetDelay(const Socket& /*peer*/, int& /*delayMsOut*/) {
  return 0;
}

int SmtpServerCallbacks::GetBannerLines(int /*kind*/, StringArray& /*linesOut*/) {
  return 0;
}

int SmtpServerCallbacks::GetReplyText(int /*kind*/, SharedString& /*textOut*/) {
  return 0;
}

void SmtpServerCallbacks::OnMailCommand(const SharedString& /*commandText*/) {
}

void SmtpServerCallbacks::OnRcptCommand(const SharedString& /*commandText*/) {
}

// The id is left as passed in; no default id is made up.
void SmtpServerCallbacks::NewTransactionId(SharedString& /*idOut*/) {
}

uint32_t SmtpServerCallbacks::GetBandwidthLimit(const SpoolMessage& /*message*/) {
  return 0;
}

void SmtpServerCallbacks::GetSessionBounds(SessionBounds& /*boundsOut*/) {
}

void SmtpServerCallbacks::OnClientWait(ClientWait /*event*/) {
}

// Hands the normal limit back instead of 0, so a wait of 30000 ms stays 30000 ms.
uint32_t SmtpServerCallbacks::GetWaitLimit(uint32_t normalMs) {
  return normalMs;
}

int SmtpServerCallbacks::IsAuthRefused(const Socket& /*peer*/) {
  return 0;
}

uint32_t SmtpServerCallbacks::OnAuthFailed(const Socket& /*peer*/, const SharedString& /*user*/) {
  return 0;
}

// The wait is set explicitly, so a caller does not read a leftover value from an earlier attempt.
int SmtpServerCallbacks::BeginAuthCheck(const Socket& /*peer*/, uint32_t& waitMsOut) {
  waitMsOut = 0;
  return 0;
}

void SmtpServerCallbacks::EndAuthCheck(const Socket& /*peer*/) {
}

// The empty braces return a value-initialised DataPace, so the pace is whatever that type defines
// as its default.
DataPace SmtpServerCallbacks::GetDataPace() {
  return {};
}

void SmtpServerCallbacks::OnDataTransfer(bool /*receiving*/) {
}

void SmtpServerCallbacks::OnSessionEnding(bool /*quit*/) {
}

// Like GetDataPace, this returns the type's default value, not a status code.
TakeOver SmtpServerCallbacks::GetTakeOver() {
  return {};
}

} // namespace brask
