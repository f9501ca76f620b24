// The RCPT TO decision of the gateway: relay permission, the own domains with recipient
// verification, then the per-recipient blocks (the inbound address black list and grey-listing
// among them) and throttling. The white-list question belongs to the sender-check services.
#include "config/config_key_ids.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "config/config_value.h"
#include "foundation/status_codes.h"
#include "gateway/auto_white_list.h"
#include "gateway/gateway_counters.h"
#include "gateway/gateway_server.h"
#include "mailformat/envelope_match.h"
#include "net/host_list_match.h"
#include "senderchecks/address_black_list.h"
#include "senderchecks/grey_listing.h"
#include "senderchecks/sender_spf.h"
#include "smtpserver/policy_lists.h"

namespace brask {

namespace {

bool IsOn(const ConfigStore& config, uint32_t key) {
  return config.GetIntById(key) != 0;
}

// True when any block of the per-recipient pass is configured.
bool AnyRecipientBlockConfigured(const ConfigStore& config) {
  return IsOn(config, keyid::InboundBlockIPHSMTPLevel) ||
         IsOn(config, keyid::InboundBlockAddressSMTPLevel) ||
         (IsOn(config, keyid::InboundBlockFromUs) &&
          IsOn(config, keyid::InboundBlockFromUsSMTPLevel)) ||
         (IsOn(config, keyid::InboundAddressBlackList) &&
          IsOn(config, keyid::InboundAddressBlackListBlockSMTPLevel) &&
          !IsOn(config, keyid::InboundAddressBlackListUserBased)) ||
         (IsOn(config, keyid::InboundBlockSPF) && IsOn(config, keyid::InboundBlockSPFSMTPLevel)) ||
         config.GetIntById(keyid::InboundSMTPMaxSendToMessage) != 0 ||
         IsOn(config, keyid::InboundGreyList);
}

// The grey-listing step (before or after the recipient checks): true when the recipient must
// wait, after the delay was counted and recorded in the spam statistic (reason 79). Skipped for
// a blank sender, own-MX peers and the built-in and configured exclusions.
bool IsGreyListDelayed(GatewayServer& gateway, const SpoolMessage& message,
                       const EnvelopeRecipient& recipient, int threadNumber) {
  const ConfigStore& config = GatewayServer::Config();
  const SharedString& sender = message.sender.address;
  if (!IsOn(config, keyid::InboundGreyList) || sender.IsBlank()) {
    return false;
  }
  const IpAddress peerAddress = message.peer.FirstAddress();
  const SharedString& peerName = message.peer.name;
  {
    LockGuard guard(gateway.internalNetworks);
    if (IsAddressInNetworks(gateway.internalNetworks, peerAddress)) {
      return false;
    }
  }
  if (IsGreyListDefaultExcluded(gateway, peerAddress, peerName, sender) ||
      IsPeerSenderOrRecipientListed(
          config, keyid::InboundGreyListExclIP, keyid::InboundGreyListExclHost,
          keyid::InboundGreyListExclFromAddress, keyid::InboundGreyListExclToAddress, peerAddress,
          peerName, sender, recipient.address)) {
    return false;
  }
  SharedString result;
  SharedString tripletId;
  if (CheckGreyList(gateway, sender, recipient.address, peerAddress,
                    static_cast<uint32_t>(threadNumber), result, tripletId)) {
    return false;
  }
  gateway.CountEvent(kCountGreyBlocked);
  static_cast<void>(gateway.WriteSpamStatistic(
      peerAddress.ToText(), peerName, sender, recipient.address, kStatusGreylisting, SharedString(),
      result, tripletId, message.heloName));
  return true;
}

// W of the recipient pass: the auto white list's answer for the sender, with the recipient as
// internal address when the list is kept per user or per domain.
bool IsRecipientSenderWhiteListed(GatewayServer& gateway, const SpoolMessage& message,
                                  const EnvelopeRecipient& recipient, int threadNumber) {
  const ConfigStore& config = GatewayServer::Config();
  const bool keyed = IsOn(config, keyid::OutboundAddressWhiteListUserBased) ||
                     IsOn(config, keyid::OutboundAddressWhiteListDomainBased);
  return QueryAutoWhiteList(gateway, keyed ? recipient.address : SharedString(),
                            message.sender.address, false,
                            static_cast<uint32_t>(threadNumber)) != 0;
}

} // namespace

int GatewayServer::CheckRecipientPolicy(SpoolMessage& message, EnvelopeRecipient& recipient,
                                        int threadNumber) {
  const ConfigStore& config = Config();
  const IpAddress peerAddress = message.peer.FirstAddress();
  const SharedString& peerName = message.peer.name;
  const bool authenticated = (message.flags & SpoolMessage::SenderAuthenticated) != 0;
  const bool overTls = (message.flags & SpoolMessage::ReceivedOverTls) != 0;

  // A. Relay permission: every recipient is taken.
  if (IsOn(config, keyid::SMTPRelay) ||
      (IsOn(config, keyid::SMTPRelayReservedIP) && peerAddress.IsLocalOrPrivate()) ||
      (authenticated && IsOn(config, keyid::SMTPRelayAuthUsers)) ||
      IsRelayAllowed(message.sender, peerAddress, peerName) ||
      (IsOn(config, keyid::SMTPRelayExchHost) &&
       (IsExchangeHost(peerAddress, peerName) || IsListedInternalHost(peerAddress, peerName)))) {
    return 0;
  }

  // B. The grey list before the recipient checks.
  if (!IsOn(config, keyid::InboundGreyListAfterRecipientCheck) &&
      IsGreyListDelayed(*this, message, recipient, threadNumber)) {
    return kStatusGreylisting;
  }

  // C. Own domains and the recipient's existence.
  const bool inbound = IsInboundDomain(recipient);
  if (IsOn(config, keyid::SMTPRelayExchDomain) && inbound) {
    if (!VerifyInboundRecipient(message, recipient, threadNumber)) {
      return kStatusUserUnknown;
    }
  } else if (EqualsIgnoringCase(recipient.address, generatedMailSender)) {
    return 0;
  } else if (IsOn(config, keyid::SMTPRelayStaticRoute) &&
             config.GetTextListById(keyid::ExchInboundDomain)
                 .ContainsStringNoCase(recipient.Domain())) {
    // Exactly an inbound domain (no sub-domains): on to the blocks.
  } else {
    const int32_t sendType = mainRouter.SendType();
    if (!IsOn(config, keyid::SMTPRelayAutoMXCheck) || (sendType != 1 && sendType != 2) ||
        mainRouter.CheckMxPointsHere(recipient.Domain()) != 0) {
      return kStatusRelayDenied;
    }
  }

  const SharedString& senderText = message.sender.address;
  if (AnyRecipientBlockConfigured(config)) {
    // D.2 Authenticated and TLS clients.
    if ((authenticated && IsOn(config, keyid::InboundExclAuth)) ||
        (overTls && IsOn(config, keyid::InboundExclTLS)) ||
        (overTls && IsOn(config, keyid::InboundExclTLSRequired) &&
         IsTlsRequired(message, message.sender))) {
      return 0;
    }
    // D.3 The global exclusion.
    const bool globallyExcluded =
        IsMessageListed(config.GetValueById(keyid::InboundExclIP).NetworkList(),
                        config.GetTextListById(keyid::InboundExclHost),
                        config.GetTextListById(keyid::InboundExclBlockFromAddress), StringArray(),
                        message) ||
        MatchesRecipientAddress(config.GetTextListById(keyid::InboundExclBlockToAddress),
                                recipient);
    const auto listed = [&](uint32_t ipKey, uint32_t hostKey, uint32_t fromKey, uint32_t toKey) {
      return IsPeerSenderOrRecipientListed(config, ipKey, hostKey, fromKey, toKey, peerAddress,
                                           peerName, senderText, recipient.address);
    };
    // D.4 A sender whose domain passed SPF at MAIL FROM.
    if (IsOn(config, keyid::InboundExclSPF) && message.spfExclusionResult == kSpfPass &&
        IsSpfExclusionSender(*this, senderText)) {
      return 0;
    }
    // D.5 The auto white list, asked with the recipient as internal address in the per-user
    // and per-domain modes (the list keys the domain from the address itself).
    const bool whiteListed = IsRecipientSenderWhiteListed(*this, message, recipient, threadNumber);
    // D.6 Peer address and host name.
    if (IsOn(config, keyid::InboundBlockIPHSMTPLevel) &&
        !(globallyExcluded && IsOn(config, keyid::InboundGlobalExclIPH)) &&
        !(whiteListed && IsOn(config, keyid::InboundAddressWhiteListExclIPH)) &&
        !listed(keyid::InboundExclBlockIPHIP, keyid::InboundExclBlockIPHHost,
                keyid::InboundExclBlockIPHFromAddress, keyid::InboundExclBlockIPHToAddress) &&
        IsPeerOrSenderListed(config, keyid::InboundBlockIPHIP, keyid::InboundBlockIPHHost, 0,
                             peerAddress, peerName, SharedString())) {
      return kStatusIpAccessDenied;
    }
    // D.7 Sender and recipient addresses.
    if (IsOn(config, keyid::InboundBlockAddressSMTPLevel)) {
      if (inbound) {
        if (!(globallyExcluded && IsOn(config, keyid::InboundGlobalExclAdr)) &&
            !(whiteListed && IsOn(config, keyid::InboundAddressWhiteListExclAdr)) &&
            ((!senderText.IsEmpty() &&
              MatchesAnyPattern(config.GetTextListById(keyid::InboundBlockFromAddress),
                                senderText)) ||
             MatchesAnyPattern(config.GetTextListById(keyid::InboundBlockToAddress),
                               recipient.address))) {
          return kStatusAddressAccessDenied;
        }
      } else if ((!senderText.IsEmpty() &&
                  MatchesAnyPattern(config.GetTextListById(keyid::OutboundBlockFromAddress),
                                    senderText)) ||
                 MatchesAnyPattern(config.GetTextListById(keyid::OutboundBlockToAddress),
                                   recipient.address)) {
        return kStatusAddressAccessDenied;
      }
    }
    // D.8 Mail from the own domains arriving from outside.
    if (IsOn(config, keyid::InboundBlockFromUs) &&
        IsOn(config, keyid::InboundBlockFromUsSMTPLevel) && inbound &&
        !IsAddressInNetworks(internalNetworks, peerAddress) && !senderText.IsEmpty() &&
        !(globallyExcluded && IsOn(config, keyid::InboundGlobalExclFromUs)) &&
        !(whiteListed && IsOn(config, keyid::InboundAddressWhiteListExclFromUs)) &&
        !listed(keyid::InboundExclBlockFromUsIP, keyid::InboundExclBlockFromUsHost,
                keyid::InboundExclBlockFromUsFromAddress, keyid::InboundExclBlockFromUsToAddress) &&
        IsInboundDomainForSender(message.sender, recipient)) {
      return kStatusSelfSendingSpam;
    }
    // D.9 The inbound address black list (not user-based at this level).
    if (IsOn(config, keyid::InboundAddressBlackList) &&
        IsOn(config, keyid::InboundAddressBlackListBlockSMTPLevel) &&
        !IsOn(config, keyid::InboundAddressBlackListUserBased) && inbound &&
        !senderText.IsBlank() && !(globallyExcluded && IsOn(config, keyid::InboundGlobalExclAdr)) &&
        !(whiteListed && IsOn(config, keyid::InboundAddressWhiteListExclAdr)) &&
        IsSenderAddressBlackListed(*this, message.recipients, senderText)) {
      return kStatusAddressAccessDenied;
    }
    // D.10 The grey list after the recipient checks.
    if (IsOn(config, keyid::InboundGreyListAfterRecipientCheck) &&
        !(globallyExcluded && IsOn(config, keyid::InboundGlobalExclGreyList)) &&
        !(whiteListed && IsOn(config, keyid::InboundAddressWhiteListExclGreyList)) &&
        IsGreyListDelayed(*this, message, recipient, threadNumber)) {
      return kStatusGreylisting;
    }

    // D.11 Recipient limit.
    const auto limit = static_cast<uint32_t>(config.GetIntById(keyid::InboundSMTPMaxSendToMessage));
    if (limit != 0 && message.recipients.Count() >= limit) {
      return kStatusTooManyRecipients;
    }
  }

  // D.12 Throttling, once for every accepted recipient.
  const auto throttle = static_cast<uint32_t>(config.GetIntById(keyid::InboundSMTPThrottling));
  if (throttle != 0 &&
      !IsPeerSenderOrRecipientListed(
          config, keyid::InboundSMTPThrottlingExclIP, keyid::InboundSMTPThrottlingExclHost,
          keyid::InboundSMTPThrottlingExclFromAddress, keyid::InboundSMTPThrottlingExclToAddress,
          peerAddress, peerName, senderText, recipient.address)) {
    PolicyPause(throttle);
  }
  return 0;
}

} // namespace brask
