// AUTH verification of the gateway: the configured account, the local account check, the test at
// the internal mail server and the AUTH program, tried in that order, each behind its switch.
#include "config/app_context.h"
#include "config/config_key_ids.h"
#include "config/config_store.h"
#include "config/external_program.h"
#include "foundation/digest.h"
#include "foundation/log.h"
#include "foundation/message_text.h"
#include "foundation/password_scramble.h"
#include "gateway/gateway_server.h"
#include "net/host_list_match.h"
#include "smtpserver/auth_account.h"
#include "smtpserver/policy_lists.h"
#include "smtpserver/verification_session.h"

namespace brask {

namespace {

#include "smtpserver/policy_rows.inc"

// Equal length and equal bytes; the time taken does not depend on where the texts differ.
// With foldCase, ASCII letters compare without case (hexadecimal digests).
bool EqualsInConstantTime(const SharedString& a, const SharedString& b, bool foldCase) {
  if (a.Length() != b.Length()) {
    return false;
  }
  unsigned difference = 0;
  for (int32_t i = 0; i < a.Length(); ++i) {
    auto x = static_cast<unsigned char>(a.Data()[i]);
    auto y = static_cast<unsigned char>(b.Data()[i]);
    if (foldCase) {
      x = static_cast<unsigned char>(x >= 'A' && x <= 'Z' ? x + ('a' - 'A') : x);
      y = static_cast<unsigned char>(y >= 'A' && y <= 'Z' ? y + ('a' - 'A') : y);
    }
    difference |= static_cast<unsigned>(x ^ y);
  }
  return difference == 0;
}

// The stored AUTH password in clear: trailing blanks removed, then unscrambled.
SharedString ConfiguredAuthPassword(const ConfigStore& config) {
  SharedString stored = config.GetTextById(keyid::InboundSMTPAuthPassword);
  stored.TrimRightBlanks();
  return UnscramblePassword(stored, PasswordKey(PasswordKind::kAuth));
}

// The credentials tried at the first internal mail server host; true when it accepted them.
bool AcceptedByInternalServer(GatewayServer& gateway, const SharedString& user,
                              const SharedString& password, int threadNumber) {
  DeliveryTargetArray hosts;
  DeliveryTarget host;
  if (gateway.GetExchangeHosts(hosts) != 0 || !hosts.GetAt(1, host)) {
    return false; // no internal host resolves: nobody is accepted this way
  }
  return TestCredentialsAt(host, gateway.GetMachineName(), user, password, threadNumber,
                           GatewayServer::Config().GetIntById(keyid::VerboseTransfer) != 0) == 0;
}

} // namespace

bool GatewayServer::CheckConfiguredAuthUser(AuthMechanism mechanism, const SharedString& challenge,
                                            const SharedString& user,
                                            const SharedString& secret) const {
  const ConfigStore& config = Config();
  const SharedString& configuredUser = config.GetTextById(keyid::InboundSMTPAuthUser);
  if (configuredUser.IsEmpty() || !EqualsIgnoringCase(user, configuredUser)) {
    return false;
  }
  // A blank password would let anyone in who knows the user name: it accepts nobody (the
  // start-up validation warns about it).
  const SharedString password = ConfiguredAuthPassword(config);
  if (password.IsEmpty()) {
    return false;
  }
  switch (mechanism) {
  case kAuthPlain:
  case kAuthLogin:
    return EqualsInConstantTime(secret, password, false);
  case kAuthCramMd5:
    // RFC 2195: the digest is sent as hexadecimal digits; either letter case is accepted.
    return EqualsInConstantTime(secret, HmacMd5Hex(challenge, password), true);
  default:
    return false;
  }
}

int GatewayServer::CheckAuthCredentials(const SharedString& /*peerText*/,
                                        const HostAddresses& /*peer*/, AuthMechanism mechanism,
                                        const SharedString& challenge, const SharedString& user,
                                        const SharedString& secret, int threadNumber) {
  if (user.IsEmpty()) {
    return 0;
  }
  const ConfigStore& config = Config();
  if (config.GetIntById(keyid::InboundSMTPAuth) != 0 &&
      CheckConfiguredAuthUser(mechanism, challenge, user, secret)) {
    return 1;
  }
  // The engine offers no CRAM-MD5 with the local account check, so the secret is a password.
  if (config.GetIntById(keyid::InboundSMTPAuthNTLM) != 0 && mechanism != kAuthCramMd5 &&
      CheckWindowsPassword(user, secret)) {
    return 1;
  }
  // A user name or secret holding CR, LF or NUL is refused by the internal server and the program
  // ways: it could split an argument or shift the fields of an AUTH PLAIN message (RFC 4616).
  const bool sendable = !HoldsLineBreakOrNul(user) && !HoldsLineBreakOrNul(secret);
  // A CRAM-MD5 secret is a digest over this gateway's challenge, which no other server can
  // check: the internal server is asked only for a password.
  if (config.GetIntById(keyid::InboundSMTPAuthProxy) != 0 && mechanism != kAuthCramMd5 &&
      sendable && AcceptedByInternalServer(*this, user, secret, threadNumber)) {
    return 1;
  }
  if (config.GetIntById(keyid::InboundSMTPAuthApp) != 0 && sendable) {
    ExternalProgram program(
        GetAppContext()->ResolveProgramPath(config.GetTextById(keyid::InboundSMTPAuthAppExe)),
        config.GetTextById(keyid::InboundSMTPAuthAppArg), threadNumber);
    program.SetPlaceholder("<USER>", user);
    program.SetPlaceholder("<PASSWORD>", secret, true);
    program.SetTimeout(config.GetIntById(keyid::ExchInboundEMailAddressQueryExeTimeout));
    if (program.RunExternalProgram(
            config.GetIntById(keyid::ExchInboundEMailAddressQueryExeNewConsole) != 0,
            config.GetIntById(keyid::InboundSMTPAuthAppExeVerbose) != 0) &&
        ExternalProgram::ExitCodeMatches(
            program.ExitCode(), config.GetTextById(keyid::InboundSMTPAuthAppExeExitCode))) {
      return 1;
    }
  }
  return 0;
}

bool GatewayServer::CheckAuthSettings() {
  const ConfigStore& config = Config();
  if (config.GetIntById(keyid::InboundSMTPAuth) == 0 ||
      config.GetTextById(keyid::InboundSMTPAuthUser).IsEmpty() ||
      !ConfiguredAuthPassword(config).IsEmpty()) {
    return true;
  }
  LogLineWithTime(GetLocalizedText(kRowAuthPasswordBlank));
  startupWarning.store(1);
  return false;
}

} // namespace brask
