// The gateway's SPF checks of senders: which client addresses are the gateway's own, one
// evaluation with its exclusions and result cache, the blocking check and the SPF-pass exclusion
// over the client and header hosts, the phishing evaluation, and the two sender-list tests of
// the SPF-pass and DKIM-valid exclusions.
#include "senderchecks/sender_spf.h"

#include "config/config_key_ids.h"
#include "config/config_store.h"
#include "config/config_value.h"
#include "gateway/gateway_server.h"
#include "mailformat/url_finder.h"
#include "net/host_list_match.h"
#include "senderchecks/digest_table.h"

namespace brask {

namespace {

// The settings that distinguish the blocking check from the SPF-pass exclusion.
struct SpfWalkSettings {
  bool headerHosts;   // walk the header hosts after the client host
  bool blockSoftfail; // softfail ends the walk
  bool blockNeutral;  // neutral ends the walk
};

// The cache key text: domain, address text and the options word in decimal, unseparated.
SharedString SpfCacheKey(const SharedString& domain, const HostAddresses& host,
                         SpfOptions options) {
  SharedString key = domain;
  key += host.FirstAddress().ToText();
  key.AppendDecimalUnsigned(options);
  return key;
}

// Walks the hosts in order: the first result that ends the walk is returned, 9 after the last
// host (or the first one without header hosts).
int WalkHosts(GatewayServer& gateway, const ConfigStore& config, const HostAddressesArray& hosts,
              const SharedString& domain, const SharedString& identity, uint32_t threadNumber,
              const SpfOptions options, const SpfWalkSettings& walk, SharedString& commentOut,
              SharedString& addressTextOut) {
  const IpNetworkArray& excludedNetworks =
      config.GetValueById(keyid::InboundExclBlockSPFIP).NetworkList();
  const StringArray& excludedHosts = config.GetTextListById(keyid::InboundExclBlockSPFHost);
  const SharedString& defaultRecord = config.GetTextById(keyid::InboundSPFDefTXT);
  for (uint32_t position = 1; position <= hosts.Count(); ++position) {
    if (position > 1 && !walk.headerHosts) {
      break;
    }
    HostAddresses host;
    if (!hosts.GetAt(position, host)) {
      break;
    }
    const SpfResult result =
        gateway.EvaluateSpf(domain, host, excludedNetworks, excludedHosts, defaultRecord,
                            threadNumber, commentOut, identity, addressTextOut, &options);
    if (result == kSpfPass || result == kSpfFail || (result == kSpfSoftfail && walk.blockSoftfail) ||
        (result == kSpfNeutral && walk.blockNeutral)) {
      return result;
    }
  }
  return kSpfNotEvaluated;
}

bool IsSenderOnExclusionList(const StringArray& entries, const SharedString& sender) {
  if (sender.IsBlank()) {
    return false;
  }
  return entries.IsEmpty() || MatchesAnyPattern(entries, sender);
}

} // namespace

bool GatewayServer::IsInternalAddress(const IpAddress& address) const {
  return address.IsLocalOrPrivate() || mainRouter.IsOwnAddress(address) ||
         IsAddressInNetworks(internalNetworks, address);
}

SpfResult GatewayServer::EvaluateSpf(const SharedString& domain, const HostAddresses& host,
                                     const IpNetworkArray& excludedNetworks,
                                     const StringArray& excludedHosts,
                                     const SharedString& defaultRecord, uint32_t threadNumber,
                                     SharedString& commentOut, const SharedString& identity,
                                     SharedString& addressTextOut, const SpfOptions* options) {
  if (domain.IsBlank()) {
    return kSpfNotEvaluated;
  }
  const SpfOptions word = options != nullptr ? *options : 0;
  if ((word & SpfSkipExclusions) == 0) {
    const IpAddress client = host.FirstAddress();
    if (IsInternalAddress(client) || IsAddressInNetworks(excludedNetworks, client) ||
        MatchesAnyPattern(excludedHosts, host.name)) {
      return kSpfNotEvaluated;
    }
  }
  SpfResult result = kSpfNotYetEvaluated;
  if (LookupSpfCache(domain, host, result, word)) {
    SpfLogCachedResult(domain, threadNumber, options);
  } else {
    result = SpfCheck(mainRouter, domain, host, defaultRecord, threadNumber, options);
    StoreSpfCache(domain, host, result, word);
  }
  addressTextOut = host.FirstAddress().ToText();
  commentOut = SpfReceivedComment(result, identity, host);
  return result;
}

bool GatewayServer::LookupSpfCache(const SharedString& domain, const HostAddresses& host,
                                   SpfResult& resultOut, SpfOptions options) {
  const ConfigStore& config = Config();
  if (config.GetIntById(keyid::InboundSPFCache) == 0) {
    return false;
  }
  uint32_t counter = 0;
  if (!spfCache.LookupText(SpfCacheKey(domain, host, options), counter,
                           static_cast<uint32_t>(config.GetIntById(keyid::InboundSPFCacheTTL)))) {
    return false;
  }
  resultOut = static_cast<SpfResult>(counter);
  return true;
}

void GatewayServer::StoreSpfCache(const SharedString& domain, const HostAddresses& host,
                                  SpfResult result, SpfOptions options) {
  if (Config().GetIntById(keyid::InboundSPFCache) == 0) {
    return;
  }
  spfCache.TouchText(SpfCacheKey(domain, host, options), static_cast<uint32_t>(result), true);
}

int GatewayServer::CheckSenderSpf(HostAddressesArray hosts, EnvelopeRecipient& sender,
                                  const SharedString& heloName, uint32_t threadNumber,
                                  SharedString& commentOut, SharedString& identityOut,
                                  SharedString& addressTextOut) {
  if (mainRouter.ServerCount() == 0) {
    return kSpfNotEvaluated;
  }
  const ConfigStore& config = Config();
  SharedString domain;
  if (sender.address.IsBlank()) {
    if (config.GetIntById(keyid::InboundBlockSPFOmitNullSender) != 0) {
      return kSpfNotEvaluated;
    }
    // The null sender (RFC 7208 section 2.3): the HELO identity, by its registrable domain.
    domain = BaseDomain(heloName);
    identityOut = heloName;
  } else {
    domain = sender.Domain();
    identityOut = sender.address;
  }
  domain.MakeLower();
  SpfOptions options = 0;
  if (config.GetIntById(keyid::InboundSPFUseDefTXT) != 0) {
    options |= SpfUseDefaultRecord;
  }
  if (config.GetIntById(keyid::VerboseSPF) != 0) {
    options |= SpfTrace;
  }
  if (config.GetIntById(keyid::InboundSPFUselessAsFail) != 0) {
    options |= SpfUselessAsFail;
  }
  const SpfWalkSettings walk{config.GetIntById(keyid::InboundSPFIPHeader) != 0,
                             config.GetIntById(keyid::InboundBlockSPFSoftFail) != 0,
                             config.GetIntById(keyid::InboundBlockSPFNeutral) != 0};
  return WalkHosts(*this, config, hosts, domain, identityOut, threadNumber, options, walk,
                   commentOut, addressTextOut);
}

int GatewayServer::CheckSenderSpfForExclusion(HostAddressesArray hosts, EnvelopeRecipient& sender,
                                              const SharedString& /*heloName*/,
                                              uint32_t threadNumber, SharedString& commentOut,
                                              SharedString& identityOut,
                                              SharedString& addressTextOut) {
  if (mainRouter.ServerCount() == 0 || sender.address.IsBlank()) {
    return kSpfNotEvaluated;
  }
  const ConfigStore& config = Config();
  SharedString domain = sender.Domain();
  domain.MakeLower();
  identityOut = sender.address;
  SpfOptions options = 0;
  if (config.GetIntById(keyid::VerboseSPF) != 0) {
    options |= SpfTrace;
  }
  if (config.GetIntById(keyid::InboundExclSPFUselessAsFail) != 0) {
    options |= SpfUselessAsFail;
  }
  const SpfWalkSettings walk{config.GetIntById(keyid::InboundExclSPFIPHeader) != 0, false, false};
  return WalkHosts(*this, config, hosts, domain, identityOut, threadNumber, options, walk,
                   commentOut, addressTextOut);
}

SpfResult GatewayServer::EvaluatePhishingSpf(HostAddresses host, SharedString domain,
                                             uint32_t threadNumber) {
  if (mainRouter.ServerCount() == 0) {
    return kSpfNotEvaluated;
  }
  const SharedString identity = domain;
  domain.MakeLower();
  SpfOptions options = SpfSkipExclusions;
  if (Config().GetIntById(keyid::VerbosePhi) != 0) {
    options |= SpfTrace;
  }
  SharedString comment;
  SharedString addressText;
  return EvaluateSpf(domain, host, IpNetworkArray(), StringArray(), SharedString(), threadNumber,
                     comment, identity, addressText, &options);
}

bool IsSpfExclusionSender(const GatewayServer& /*gateway*/, const SharedString& sender) {
  return IsSenderOnExclusionList(
      GatewayServer::Config().GetTextListById(keyid::InboundExclSPFFromAddress), sender);
}

bool IsDkimExclusionSender(const GatewayServer& /*gateway*/, const SharedString& sender) {
  return IsSenderOnExclusionList(
      GatewayServer::Config().GetTextListById(keyid::InboundExclDKIMFromAddress), sender);
}

} // namespace brask
