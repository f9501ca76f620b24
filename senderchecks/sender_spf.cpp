// The gateway's SPF checks of senders: which client addresses are the gateway's own, one
// evaluation with its exclusions and result cache, the blocking check and the SPF-pass exclusion
// over the client and header hosts, the phishing evaluation, and the two sender-list tests of
// the SPF-pass and DKIM-valid exclusions.
#include "senderchecks/sender_spf.h"

#include "config/config_key_ids.h"
#include "config/config_store.h"
#include "config/config_value.h"
#include "foundation/digest.h"
#include "foundation/ip_address.h"
#include "foundation/text_slice.h"
#include "gateway/gateway_server.h"
#include "mailformat/url_finder.h"
#include "net/host_list_match.h"
#include "senderchecks/digest_table.h"

#include <algorithm>

namespace brask {

namespace {

// The switches that distinguish the blocking check from the SPF-pass exclusion, read only when a
// host's result needs them (each read takes the store's lock); NoKeyId: never on.
struct SpfWalkSettings {
  uint32_t headerHostsKey;   // walk the header hosts after the client host
  uint32_t blockSoftfailKey; // softfail ends the walk
  uint32_t blockNeutralKey;  // neutral ends the walk
};

bool IsSwitchOn(const ConfigStore& config, uint32_t key) {
  return key != keyid::NoKeyId && config.GetIntById(key) != 0;
}

// The cache key: the MD4 digest of the domain, the address text and the options word in
// decimal, without separators, digested piece by piece (no joined text is built).
DigestKey SpfCacheKey(const SharedString& domain, const TextSlice& addressText,
                      SpfOptions options) {
  char digits[16];
  int32_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + options % 10);
    options /= 10;
  } while (options != 0);
  std::reverse(digits, digits + count);
  Md4Context context;
  context.Update(domain.Data(), static_cast<size_t>(domain.Length()));
  context.Update(addressText.pointer, static_cast<size_t>(addressText.length));
  context.Update(digits, static_cast<size_t>(count));
  DigestKey key;
  Md4Final(key.data(), context);
  return key;
}

// The text of the host's first address (IpAddress::ToText) on the stack: the cache key is
// digested from it, and a string of it is made only for the caller's output.
struct ClientText {
  char chars[kIpTextCapacity];
  int32_t length;

  explicit ClientText(const IpAddress& client)
      : length(static_cast<int32_t>(client.WriteText(chars))) {}

  TextSlice Slice() const { return TextSlice(chars, length); }
};

DigestKey SpfCacheKey(const SharedString& domain, const HostAddresses& host, SpfOptions options) {
  return SpfCacheKey(domain, ClientText(host.FirstAddress()).Slice(), options);
}

// The cache switch, and the lifetime for lookups.
bool SpfCacheOn(const ConfigStore& config) {
  return config.GetIntById(keyid::InboundSPFCache) != 0;
}

// GatewayServer::EvaluateSpf; a null defaultRecord is read from "InboundSPFDefTXT" only when
// the record is evaluated (a cache hit reads no more settings than the cache needs).
SpfResult EvaluateSpfFor(GatewayServer& gateway, const SharedString& domain,
                         const HostAddresses& host, const IpNetworkArray& excludedNetworks,
                         const StringArray& excludedHosts, const SharedString* defaultRecord,
                         uint32_t threadNumber, SharedString& commentOut,
                         const SharedString& identity, SharedString& addressTextOut,
                         const SpfOptions* options) {
  if (domain.IsBlank()) {
    return kSpfNotEvaluated;
  }
  const SpfOptions word = options != nullptr ? *options : 0;
  const IpAddress client = host.FirstAddress();
  if ((word & SpfSkipExclusions) == 0) {
    if (gateway.IsInternalAddress(client) || IsAddressInNetworks(excludedNetworks, client) ||
        MatchesAnyPattern(excludedHosts, host.name)) {
      return kSpfNotEvaluated;
    }
  }
  const ConfigStore& config = GatewayServer::Config();
  const bool cacheOn = SpfCacheOn(config);
  const ClientText address(client);
  const DigestKey key = cacheOn ? SpfCacheKey(domain, address.Slice(), word) : DigestKey{};
  uint32_t cached = 0;
  SpfResult result = kSpfNotYetEvaluated;
  if (cacheOn &&
      gateway.spfCache.Lookup(
          key, cached, static_cast<uint32_t>(config.GetIntById(keyid::InboundSPFCacheTTL)))) {
    result = static_cast<SpfResult>(cached);
    SpfLogCachedResult(domain, threadNumber, options);
  } else {
    result = SpfCheck(gateway.mainRouter, domain, host,
                      defaultRecord != nullptr ? *defaultRecord
                                               : config.GetTextById(keyid::InboundSPFDefTXT),
                      threadNumber, options);
    if (cacheOn) {
      gateway.spfCache.Touch(key.data(), static_cast<uint32_t>(result), true);
    }
  }
  addressTextOut = SharedString::FromSlice(address.Slice());
  commentOut = SpfReceivedCommentFor(result, identity, addressTextOut);
  return result;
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
  for (uint32_t position = 1; position <= hosts.Count(); ++position) {
    if (position == 2 && !IsSwitchOn(config, walk.headerHostsKey)) {
      break;
    }
    // The caller's array is its own (one session's): its hosts are read in place.
    const HostAddresses* host = hosts.At(position);
    if (host == nullptr) {
      break;
    }
    const SpfResult result =
        EvaluateSpfFor(gateway, domain, *host, excludedNetworks, excludedHosts, nullptr,
                       threadNumber, commentOut, identity, addressTextOut, &options);
    if (result == kSpfPass || result == kSpfFail ||
        (result == kSpfSoftfail && IsSwitchOn(config, walk.blockSoftfailKey)) ||
        (result == kSpfNeutral && IsSwitchOn(config, walk.blockNeutralKey))) {
      return result;
    }
  }
  return kSpfNotEvaluated;
}

// The domain in ASCII lower case: the text itself when it holds no upper-case letter (the
// usual case, no copy), else a lower-cased copy made in storage.
const SharedString& LowerCaseDomain(const SharedString& domain, SharedString& storage) {
  const char* chars = domain.Data();
  const char* end = chars + domain.Length();
  if (std::none_of(chars, end, [](char c) { return c >= 'A' && c <= 'Z'; })) {
    return domain;
  }
  storage = domain;
  storage.MakeLower();
  return storage;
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
  return EvaluateSpfFor(*this, domain, host, excludedNetworks, excludedHosts, &defaultRecord,
                        threadNumber, commentOut, identity, addressTextOut, options);
}

bool GatewayServer::LookupSpfCache(const SharedString& domain, const HostAddresses& host,
                                   SpfResult& resultOut, SpfOptions options) {
  const ConfigStore& config = Config();
  uint32_t counter = 0;
  if (!SpfCacheOn(config) ||
      !spfCache.Lookup(SpfCacheKey(domain, host, options), counter,
                       static_cast<uint32_t>(config.GetIntById(keyid::InboundSPFCacheTTL)))) {
    return false;
  }
  resultOut = static_cast<SpfResult>(counter);
  return true;
}

void GatewayServer::StoreSpfCache(const SharedString& domain, const HostAddresses& host,
                                  SpfResult result, SpfOptions options) {
  if (SpfCacheOn(Config())) {
    spfCache.Touch(SpfCacheKey(domain, host, options).data(), static_cast<uint32_t>(result), true);
  }
}

int GatewayServer::CheckSenderSpf(const HostAddressesArray& hosts, EnvelopeRecipient& sender,
                                  const SharedString& heloName, uint32_t threadNumber,
                                  SharedString& commentOut, SharedString& identityOut,
                                  SharedString& addressTextOut) {
  if (mainRouter.ServerCount() == 0) {
    return kSpfNotEvaluated;
  }
  const ConfigStore& config = Config();
  SharedString baseDomain;
  const SharedString* domainText = &baseDomain;
  if (sender.address.IsBlank()) {
    if (config.GetIntById(keyid::InboundBlockSPFOmitNullSender) != 0) {
      return kSpfNotEvaluated;
    }
    // The null sender (RFC 7208 section 2.3): the HELO identity, by its registrable domain.
    baseDomain = BaseDomain(heloName);
    identityOut = heloName;
  } else {
    domainText = &sender.Domain();
    identityOut = sender.address;
  }
  SharedString lowered;
  const SharedString& domain = LowerCaseDomain(*domainText, lowered);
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
  const SpfWalkSettings walk{keyid::InboundSPFIPHeader, keyid::InboundBlockSPFSoftFail,
                             keyid::InboundBlockSPFNeutral};
  return WalkHosts(*this, config, hosts, domain, identityOut, threadNumber, options, walk,
                   commentOut, addressTextOut);
}

int GatewayServer::CheckSenderSpfForExclusion(const HostAddressesArray& hosts,
                                              EnvelopeRecipient& sender,
                                              const SharedString& /*heloName*/,
                                              uint32_t threadNumber, SharedString& commentOut,
                                              SharedString& identityOut,
                                              SharedString& addressTextOut) {
  if (mainRouter.ServerCount() == 0 || sender.address.IsBlank()) {
    return kSpfNotEvaluated;
  }
  const ConfigStore& config = Config();
  SharedString lowered;
  const SharedString& domain = LowerCaseDomain(sender.Domain(), lowered);
  identityOut = sender.address;
  SpfOptions options = 0;
  if (config.GetIntById(keyid::VerboseSPF) != 0) {
    options |= SpfTrace;
  }
  if (config.GetIntById(keyid::InboundExclSPFUselessAsFail) != 0) {
    options |= SpfUselessAsFail;
  }
  const SpfWalkSettings walk{keyid::InboundExclSPFIPHeader, keyid::NoKeyId, keyid::NoKeyId};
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
