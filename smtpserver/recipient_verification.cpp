// Recipient verification for the inbound domains: the user-address table built from
// "DataUser.DAT", or a query source with its cache (the internal mail server asked over SMTP, or
// the query program), and the start-up test of the query source.
#include "config/config_key_ids.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "config/external_program.h"
#include "foundation/log.h"
#include "foundation/message_text.h"
#include "foundation/status_codes.h"
#include "gateway/gateway_server.h"
#include "net/dns_resolver.h"
#include "smtpserver/policy_lists.h"
#include "smtpserver/verification_session.h"

namespace brask {

namespace {

#include "smtpserver/policy_rows.inc"

// Answers of the query sources.
constexpr int kRecipientExists = 1;
// The one answer that refuses a recipient. Like kRecipientExists it is definite, so it may be kept
// in the cache.
constexpr int kRecipientUnknown = 2;
// Covers whatever gives no definite answer, such as a program that does not run or a temporary
// reply. It is not cached and does not refuse the recipient.
constexpr int kRecipientUndecided = 3;

} // namespace

// Returns true to accept the recipient and false to refuse it. The table goes before the query:
// when both are ready, the table alone decides and no query is made.
bool GatewayServer::VerifyInboundRecipient(const SpoolMessage& message,
                                           EnvelopeRecipient& recipient, int threadNumber) {
  const ConfigStore& config = Config();
  const bool tableReady =
      config.GetIntById(keyid::ExchInboundEMailAddress) != 0 && userCacheUsable.load() != 0;
  const bool queryReady =
      config.GetIntById(keyid::ExchInboundEMailAddressQuery) != 0 && recipientQuery != 0;
  // With neither source ready there is nothing to check against, so every recipient is accepted,
  // not refused.
  if (!tableReady && !queryReady) {
    return true;
  }
  // Alias sources and echo addresses are handled by the gateway itself.
  if (aliasTable.IsAliasSource(recipient.address) ||
      config.GetTextListById(keyid::SMTPEchoAddress).ContainsStringNoCase(recipient.address) ||
      IsPeerSenderOrRecipientListed(
          config, keyid::ExchInboundEMailAddressExclIP, keyid::ExchInboundEMailAddressExclHost,
          keyid::ExchInboundEMailAddressExclFromAddress,
          keyid::ExchInboundEMailAddressExclToAddress, message.peer.FirstAddress(),
          message.peer.name, message.sender.address, recipient.address)) {
    return true;
  }

  // The lower-case copy serves as table key, cache key and query text, so addresses that differ
  // only in case share one entry. The recipient itself keeps its spelling.
  SharedString lower = recipient.address;
  lower.MakeLower();
  if (tableReady) {
    return localAddressTable.Count(DigestOfText(lower).data()) != 0;
  }

  const bool cacheOn = config.GetIntById(keyid::ExchInboundEMailAddressQueryCache) != 0;
  if (cacheOn) {
    uint32_t cached = 0;
    const auto ttl =
        static_cast<uint32_t>(config.GetIntById(keyid::ExchInboundEMailAddressQueryCacheTTL));
    // A hit ends the check only for the values 1 and 2; anything else falls through to a fresh
    // query.
    if (recipientQueryCache.LookupText(lower, cached, ttl)) {
      if (cached == kRecipientExists) {
        return true;
      }
      if (cached == kRecipientUnknown) {
        return false;
      }
    }
  }
  const int answer = config.GetIntById(keyid::ExchInboundEMailAddressQueryInternal) != 0
                         ? QueryRecipientAtInternalServer(lower, threadNumber)
                         : QueryRecipientByProgram(lower, threadNumber, true);
  // An undecided answer stays out of the cache, so the next message to this address asks again
  // instead of repeating a passing failure until the TTL ends.
  if (cacheOn && (answer == kRecipientExists || answer == kRecipientUnknown)) {
    recipientQueryCache.TouchText(lower, static_cast<uint32_t>(answer), true);
  }
  // Undecided counts as accepted, so an outage of the query source does not turn mail away.
  return answer != kRecipientUnknown;
}

// Turns the SMTP result into one of the three answers: 0 gives exists, kStatusPermanentProblem
// gives unknown, and any other status gives undecided.
int GatewayServer::QueryRecipientAtInternalServer(const SharedString& address, int threadNumber) {
  if (HoldsLineBreakOrNul(address)) {
    return kRecipientUndecided; // it would split the RCPT TO line
  }
  const ConfigStore& config = Config();
  // The domain's own internal route first, else the internal mail server list.
  EnvelopeRecipient recipient(address);
  uint64_t options = config.GetIntById(keyid::OutboundExchIPv6) != 0 ? 0 : kDnsOptionIpv4Only;
  DeliveryTargetArray hosts;
  if (domainRouter.ResolveDeliveryHosts(recipient.Domain(), hosts, &options) != 0 ||
      hosts.IsEmpty()) {
    // Drops whatever the route lookup left behind, so the fallback list starts empty.
    hosts.Clear();
    if (GetExchangeHosts(hosts) != 0) {
      return kRecipientUndecided; // no internal host resolves
    }
  }
  DeliveryTarget host;
  // One host is asked per query; if it fails, the others in the list are not tried.
  if (!hosts.GetAt(1, host)) {
    return kRecipientUndecided;
  }
  const int result =
      AskRecipientAt(VerificationPeer::kInternalServer, host, GetMachineName(), address,
                     threadNumber, config.GetIntById(keyid::VerboseTransfer) != 0);
  if (result == 0) {
    return kRecipientExists;
  }
  return result == kStatusPermanentProblem ? kRecipientUnknown : kRecipientUndecided;
}

// Runs the configured program with the address in place of <EMAIL> and judges it by its exit code
// alone. verboseAllowed set to false silences the step log even when the setting asks for it.
int GatewayServer::QueryRecipientByProgram(const SharedString& address, int threadNumber,
                                           bool verboseAllowed) {
  if (HoldsLineBreakOrNul(address)) {
    return kRecipientUndecided;
  }
  const ConfigStore& config = Config();
  ExternalProgram program(recipientQueryProgram,
                          config.GetTextById(keyid::ExchInboundEMailAddressQueryArg), threadNumber);
  program.SetPlaceholder("<EMAIL>", address);
  program.SetTimeout(config.GetIntById(keyid::ExchInboundEMailAddressQueryExeTimeout));
  const bool logSteps =
      verboseAllowed && config.GetIntById(keyid::ExchInboundEMailAddressQueryExeVerbose) != 0;
  if (!program.RunExternalProgram(
          config.GetIntById(keyid::ExchInboundEMailAddressQueryExeNewConsole) != 0, logSteps)) {
    return kRecipientUndecided;
  }
  // The success codes are tested first, so a code that matches both settings means the recipient
  // exists. A code that matches neither is undecided.
  if (ExternalProgram::ExitCodeMatches(
          program.ExitCode(), config.GetTextById(keyid::ExchInboundEMailAddressQueryExeExitCode))) {
    return kRecipientExists;
  }
  if (ExternalProgram::ExitCodeMatches(
          program.ExitCode(),
          config.GetTextById(keyid::ExchInboundEMailAddressQueryExeExitCodeFail))) {
    return kRecipientUnknown;
  }
  return kRecipientUndecided;
}

void GatewayServer::TestRecipientQuery() {
  // Cleared first, so each early return below leaves the query switched off unless it sets the
  // flag itself.
  recipientQuery = 0;
  const ConfigStore& config = Config();
  if (config.GetIntById(keyid::ExchInboundEMailAddressQuery) == 0) {
    return;
  }
  // The internal server is taken as usable without a test; a failure shows up later as an
  // undecided answer.
  if (config.GetIntById(keyid::ExchInboundEMailAddressQueryInternal) != 0) {
    recipientQuery = 1;
    return;
  }
  const SharedString& testAddress = config.GetTextById(keyid::ExchInboundEMailAddressQueryValidate);
  // Without a test address the program cannot be proved, so the query stays off, and no start-up
  // warning is raised.
  if (testAddress.IsEmpty()) {
    return;
  }
  // The first run is silent. Only if it fails and verbose is on does a second run log its steps,
  // and the answer of that second run then decides.
  int answer = QueryRecipientByProgram(testAddress, 0, false);
  if (answer != kRecipientExists &&
      config.GetIntById(keyid::ExchInboundEMailAddressQueryExeVerbose) != 0) {
    answer = QueryRecipientByProgram(testAddress, 0, true);
  }
  recipientQuery = answer == kRecipientExists ? 1 : 0;
  // A failed test leaves the query off, so VerifyInboundRecipient accepts all recipients unless
  // the table is ready.
  if (recipientQuery == 0) {
    startupWarning.store(1);
  }
  if (config.GetIntByName(keyname::Verbose) != 0) {
    const MessageRow& row =
        recipientQuery != 0 ? kRowRecipientQueryPassed : kRowRecipientQueryFailed;
    LogLineWithTime(ReplaceTag(GetLocalizedText(row), "<EMAIL>", testAddress));
  }
}

} // namespace brask
