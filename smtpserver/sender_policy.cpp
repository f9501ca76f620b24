// The MAIL FROM pass of the gateway: which connections and senders it takes mail from, the TLS
// requirement, the greet-delay cache and the callback verification of a sender. Checks that need
// the sender-check services (white lists, countries) are joined by those services.
#include "config/app_context.h"
#include "config/config_key_ids.h"
#include "config/config_store.h"
#include "config/config_value.h"
#include "foundation/status_codes.h"
#include "gateway/auto_white_list.h"
#include "gateway/gateway_server.h"
#include "net/host_list_match.h"
#include "senderchecks/block_lists.h"
#include "senderchecks/reputation_answers.h"
#include "senderchecks/reputation_services.h"
#include "senderchecks/sender_spf.h"
#include "smtpserver/policy_lists.h"
#include "smtpserver/verification_session.h"

namespace brask {

namespace {

// Tries of the sender domain check and the pause between them with "InboundSMTPValidateDomainEnh".
constexpr int kDomainTries = 3;
constexpr uint32_t kDomainRetryPauseSeconds = 20;

// Block entries of group 0 refuse the connection.
constexpr int32_t kConnectionBlockGroup = 0;

// The blocking check (or the SPF-pass exclusion) of the sender for the peer host alone; the
// texts for the header are the inbound pipeline's and are not kept here.
int EvaluateSenderSpf(GatewayServer& gateway, const SpoolMessage& message,
                      EnvelopeRecipient& sender, int threadNumber, bool exclusion) {
  SharedString comment;
  SharedString identity;
  SharedString addressText;
  const auto number = static_cast<uint32_t>(threadNumber);
  const HostAddressesArray hosts = HostAddressesArray::FromHost(message.peer);
  return exclusion ? gateway.CheckSenderSpfForExclusion(hosts, sender, message.heloName, number,
                                                        comment, identity, addressText)
                   : gateway.CheckSenderSpf(hosts, sender, message.heloName, number, comment,
                                            identity, addressText);
}

// Whether the SPF result refuses the sender at MAIL FROM: fail always; softfail and neutral by
// their switches, unless only fail refuses here.
bool IsSpfRefused(const ConfigStore& config, int32_t result) {
  if (result == kSpfFail) {
    return true;
  }
  if (config.GetIntById(keyid::InboundBlockSPFSMTPLevelOnlyFail) != 0) {
    return false;
  }
  return (result == kSpfSoftfail && config.GetIntById(keyid::InboundBlockSPFSoftFail) != 0) ||
         (result == kSpfNeutral && config.GetIntById(keyid::InboundBlockSPFNeutral) != 0);
}

} // namespace

bool GatewayServer::IsTlsRequired(const SpoolMessage& message, EnvelopeRecipient& sender) const {
  const ConfigStore& config = Config();
  const SharedString& domain = sender.Domain();
  if (!domain.IsEmpty() &&
      (config.GetTextListById(keyid::InboundSMTPTLSReqired).ContainsStringNoCase(domain) ||
       config.GetTextListById(keyid::InboundSMTPTLSRequired).ContainsStringNoCase(domain))) {
    return true;
  }
  if (IsPeerOrSenderListed(config, keyid::InboundSMTPTLSRequiredIP,
                           keyid::InboundSMTPTLSRequiredHost, 0, message.peer.FirstAddress(),
                           message.peer.name, SharedString())) {
    return true;
  }
  return config.GetIntById(keyid::InboundSMTPTLSRequiredAuthUsers) != 0 &&
         (message.flags & SpoolMessage::SenderAuthenticated) != 0;
}

bool GatewayServer::IsInGreetDelayCache(const IpAddress& address) {
  const ConfigStore& config = Config();
  if (config.GetIntById(keyid::InboundSMTPGreetDelayCache) == 0) {
    return false;
  }
  uint32_t count = 0;
  return greetDelayCache.LookupText(
      address.ToText(), count,
      static_cast<uint32_t>(config.GetIntById(keyid::InboundSMTPGreetDelayCacheTTL)));
}

bool GatewayServer::VerifySenderByCallback(EnvelopeRecipient& sender, int threadNumber) {
  const ConfigStore& config = Config();
  // The gateway's own domains are checked by the recipient verification; a domain whose mail
  // must go over TLS is not asked in the clear; an address holding CR, LF or NUL would split the
  // RCPT TO line.
  if (sender.address.IsEmpty() || HoldsLineBreakOrNul(sender.address) || IsInboundDomain(sender)) {
    return false;
  }
  const SharedString& domain = sender.Domain();
  if (config.GetTextListById(keyid::OutboundSMTPTLSReqired).ContainsStringNoCase(domain) ||
      config.GetTextListById(keyid::OutboundSMTPTLSRequired).ContainsStringNoCase(domain)) {
    return false;
  }
  const bool cacheOn = config.GetIntById(keyid::InboundBlockCABACache) != 0;
  if (cacheOn) {
    uint32_t verdict = 0;
    if (cabaCache.LookupText(
            sender.address, verdict,
            static_cast<uint32_t>(config.GetIntById(keyid::InboundBlockCABACacheTTL)))) {
      return verdict == 1;
    }
  }
  DeliveryTargetArray hosts;
  const int resolved = mainRouter.ResolveDeliveryHosts(domain, hosts, nullptr);
  // A domain that does not exist, has no mail host (neither MX nor address records, RFC 5321
  // section 5.1) or whose MX points at the local host cannot take mail for this sender.
  if (resolved == kStatusDnsMailHostName || resolved == kStatusDnsNxDomain ||
      resolved == kStatusMxLocalhost) {
    return true;
  }
  DeliveryTarget host;
  if (resolved != 0 || !hosts.GetAt(1, host)) {
    return false;
  }
  if (host.port == 0) {
    host.port = config.GetIntById(keyid::SMTPOutboundPort);
  }
  // RCPT TO for the sender after MAIL FROM:<>: only a permanent refusal counts (a temporary one,
  // a failed connection or greeting never refuses the sender).
  const bool refused =
      AskRecipientAt(VerificationPeer::kSenderHost, host, GetMachineName(), sender.address,
                     threadNumber,
                     config.GetIntById(keyid::VerboseTransfer) != 0) == kStatusPermanentProblem;
  if (cacheOn) {
    cabaCache.TouchText(sender.address, refused ? 1 : 0, true);
  }
  return refused;
}

int GatewayServer::CheckConnectionAndSender(SpoolMessage& message, EnvelopeRecipient& sender,
                                            int threadNumber) {
  const ConfigStore& config = Config();
  const IpAddress peerAddress = message.peer.FirstAddress();
  const SharedString& peerName = message.peer.name;
  const SharedString& senderText = sender.address;
  const auto listed = [&](uint32_t ipKey, uint32_t hostKey, uint32_t fromKey) {
    return IsPeerOrSenderListed(config, ipKey, hostKey, fromKey, peerAddress, peerName, senderText);
  };

  // 1. The internal mail server and the hosts of the internal routes.
  if (IsExchangeHost(peerAddress, peerName) || IsListedInternalHost(peerAddress, peerName)) {
    return 0;
  }
  // 2. This peer is not delayed again within the cache's lifetime.
  if (config.GetIntById(keyid::InboundSMTPGreetDelay) != 0 &&
      config.GetIntById(keyid::InboundSMTPGreetDelayCache) != 0) {
    greetDelayCache.TouchText(peerAddress.ToText(), 1, true);
  }
  // 3. Connection-blocking entries of the blocking data file.
  if (blockEntries.Matches(kConnectionBlockGroup, peerAddress, TextSlice(peerName),
                           TextSlice(senderText), TextSlice(sender.Domain()))) {
    return kStatusAccessDenied;
  }
  // 4. STARTTLS first.
  if ((message.flags & SpoolMessage::ReceivedOverTls) == 0 && IsTlsRequired(message, sender)) {
    return kStatusStartTlsFirst;
  }
  // 5. Local and private peers.
  if (peerAddress.IsLocalOrPrivate()) {
    return 0;
  }
  // 6. Another MX of the gateway's own domains.
  const bool ownMxPeer = IsAddressInNetworks(internalNetworks, peerAddress);
  if (ownMxPeer && config.GetIntById(keyid::InboundSMTPCheckDomainMXSMTPLevel) == 0) {
    return 0;
  }
  // 7. Authenticated clients; 8. peers that may relay; 9. the global exclusions.
  if ((message.flags & SpoolMessage::SenderAuthenticated) != 0 ||
      IsRelayAllowed(sender, peerAddress, peerName) ||
      listed(keyid::InboundExclIP, keyid::InboundExclHost, keyid::InboundExclBlockFromAddress)) {
    return 0;
  }
  // 10. A sender on the auto white list (kept for all internal users).
  if (config.GetIntById(keyid::OutboundAddressWhiteListUserBased) == 0 &&
      config.GetIntById(keyid::OutboundAddressWhiteListDomainBased) == 0 &&
      QueryAutoWhiteList(*this, SharedString(), senderText, false,
                         static_cast<uint32_t>(threadNumber)) != 0) {
    return 0;
  }

  // 11. A peer on a DNS white list skips the remaining checks.
  if ((config.GetIntById(keyid::InboundExclSLS) != 0 ||
       config.GetIntById(keyid::InboundExclDNSWL) != 0) &&
      IsIpOnDnsWhiteList(message.peer)) {
    return 0;
  }
  // 12. The SPF-pass exclusion, evaluated once per transaction.
  if (config.GetIntById(keyid::InboundExclSPF) != 0 && IsSpfExclusionSender(*this, senderText)) {
    if (message.spfExclusionResult == SpoolMessage::kSpfNotChecked) {
      message.spfExclusionResult = EvaluateSenderSpf(*this, message, sender, threadNumber, true);
    }
    if (message.spfExclusionResult == kSpfPass) {
      return 0;
    }
  }
  // 13. The blocking SPF verdict, used at step 19.
  const bool spfAtMailFrom = config.GetIntById(keyid::InboundBlockSPF) != 0 &&
                             config.GetIntById(keyid::InboundBlockSPFSMTPLevel) != 0;
  if (spfAtMailFrom && message.spfResult == SpoolMessage::kSpfNotChecked) {
    message.spfResult = EvaluateSenderSpf(*this, message, sender, threadNumber, false);
  }

  // 14. The null sender.
  if (senderText.IsEmpty() && config.GetIntById(keyid::InboundBlockDSN) != 0 &&
      config.GetIntById(keyid::InboundBlockDSNSMTPLevel) != 0 &&
      !listed(keyid::InboundExclBlockDSNIP, keyid::InboundExclBlockDSNHost,
              keyid::InboundExclBlockDSNFromAddress)) {
    return kStatusBlankSender;
  }
  // 15. A peer without a reverse name keeps its address text as its name.
  if (config.GetIntById(keyid::InboundSMTPValidatePTR) != 0 &&
      !listed(keyid::InboundSMTPValidatePTRExclIP, keyid::InboundSMTPValidatePTRExclHost,
              keyid::InboundSMTPValidatePTRExclFromAddress) &&
      peerName.Equals(peerAddress.ToText())) {
    return kStatusSenderIpNoPtr;
  }
  // 16. DNS block lists, asked once per session: a verdict of an earlier transaction holds.
  if (config.GetIntById(keyid::InboundBlockSLS) != 0 &&
      config.GetIntById(keyid::InboundBlockSLSSMTPLevel) != 0 && !ownMxPeer &&
      !MatchesAnyPattern(config.GetTextListById(keyid::SLSExclFromAddress), senderText)) {
    if ((message.flags & SpoolMessage::SlsBlocked) != 0) {
      return kStatusSpamAccessDenied;
    }
    if ((message.flags & SpoolMessage::SlsPassed) == 0) {
      SharedString info;
      const auto logNumber = static_cast<uint32_t>(threadNumber);
      const bool onList = CheckIpOnBlockLists(*this, message.peer, logNumber, info) ||
                          CheckNameOnBlockLists(*this, message.peer, sender, logNumber, info);
      message.SetSlsVerdict(onList ? SpoolMessage::kSlsListed : SpoolMessage::kSlsNotListed);
      message.slsResult = info;
      if (onList) {
        return kStatusSpamAccessDenied;
      }
    }
  }
  // 17. Addresses blocked for earlier offences.
  if (config.GetIntById(keyid::InboundBlockABIP) != 0 &&
      config.GetIntById(keyid::InboundBlockABIPSMTPLevel) != 0 &&
      !listed(keyid::InboundExclBlockABIPIP, keyid::InboundExclBlockABIPHost,
              keyid::InboundExclBlockABIPFromAddress) &&
      IsAutoBlockedIp(peerAddress)) {
    return kStatusAutoIpAccessDenied;
  }
  // 18. Countries: only while the country service is available (its test keeps the flag).
  if (serviceStates[kCountryServiceAvailable].load() != 0 &&
      config.GetIntById(keyid::InboundBlockCTYSMTPLevel) != 0 &&
      !listed(keyid::InboundExclBlockCTYIP, keyid::InboundExclBlockCTYHost,
              keyid::InboundExclBlockCTYFromAddress)) {
    SharedString countryText;
    if (IsIpFromBlockedCountry(*this, peerAddress, countryText)) {
      return kStatusCountryAccessDenied;
    }
  }
  // 19. The SPF verdict of step 13.
  if (spfAtMailFrom && !ownMxPeer && !senderText.IsEmpty() &&
      !listed(keyid::InboundExclBlockSPFIP, keyid::InboundExclBlockSPFHost,
              keyid::InboundExclBlockSPFFromAddress) &&
      IsSpfRefused(config, message.spfResult)) {
    return kStatusSpfAccessDenied;
  }

  // 20. The HELO name must resolve.
  if (config.GetIntById(keyid::InboundSMTPValidateFQDN) != 0 &&
      !listed(keyid::InboundSMTPValidateFQDNExclIP, keyid::InboundSMTPValidateFQDNExclHost,
              keyid::InboundSMTPValidateFQDNExclFromAddress)) {
    HostAddresses helo = HostAddresses::FromName(message.heloName);
    const int status = mainRouter.ResolveHost(helo, 1, nullptr);
    if (status == kStatusHostNotResolved || status == kStatusDnsNoHost) {
      if (!ownMxPeer) {
        return kStatusHeloNotFound;
      }
    } else if (status != 0) {
      return kStatusHeloResolveFailed;
    }
  }
  // 21. The sender domain must resolve.
  const SharedString& senderDomain = sender.Domain();
  if (!senderDomain.IsEmpty() && mainRouter.ServerCount() != 0 &&
      config.GetIntById(keyid::InboundSMTPValidateDomain) != 0 &&
      !listed(keyid::InboundSMTPValidateDomainExclIP, keyid::InboundSMTPValidateDomainExclHost,
              keyid::InboundSMTPValidateDomainExclFromAddress)) {
    const bool retry = config.GetIntById(keyid::InboundSMTPValidateDomainEnh) != 0;
    for (int attempt = 1; attempt <= kDomainTries; ++attempt) {
      const int status = mainRouter.CheckDomainResolves(senderDomain);
      if (status == kStatusDnsNxDomain) {
        return kStatusSenderDomainNotFound;
      }
      if (status == 0) {
        break;
      }
      if (attempt < kDomainTries && retry) {
        PolicyPause(kDomainRetryPauseSeconds);
        continue;
      }
      if (!ownMxPeer) {
        return attempt < kDomainTries ? kStatusSenderDomainResolve : kStatusSenderDomainRetries;
      }
      break;
    }
  }
  // 22. The sender's own mail host must know the sender.
  if (config.GetIntById(keyid::InboundBlockCABA) != 0 &&
      !listed(keyid::InboundExclBlockCABAIP, keyid::InboundExclBlockCABAHost,
              keyid::InboundExclBlockCABAFromAddress) &&
      VerifySenderByCallback(sender, threadNumber)) {
    return kStatusSenderCallbackFailed;
  }

  // 23. Throttling.
  const auto throttle = static_cast<uint32_t>(config.GetIntById(keyid::InboundSMTPThrottling));
  if (throttle != 0 && !ownMxPeer &&
      !listed(keyid::InboundSMTPThrottlingExclIP, keyid::InboundSMTPThrottlingExclHost,
              keyid::InboundSMTPThrottlingExclFromAddress)) {
    PolicyPause(throttle);
  }
  return 0;
}

} // namespace brask
