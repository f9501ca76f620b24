// The SMTP listeners of a pass: their listen entries, the host name each announces, the
// listener identities and the own addresses the routers learn from them.
#include "config/config_keys.h"
#include "config/config_store.h"
#include "gateway/gateway_server.h"
#include "net/host_addresses.h"
#include "smtpserver/inbound_listener.h"
#include "smtpserver/listener_settings.h"

namespace brask {

namespace {

// An address other than 0.0.0.0 and :: (a text that does not parse, family 0, counts as
// specific: it names no local address).
bool IsSpecific(const IpAddress& address) {
  if (address.family == kIpFamilyIpv4) {
    return address.ipv4 != 0;
  }
  if (address.family == kIpFamilyIpv6) {
    return address.ipv6 != Ipv6Bytes{};
  }
  return true;
}

} // namespace

SharedString GatewayServer::ListenerHostName(const SharedString& address,
                                             const SharedString& hostName,
                                             const SharedString& natAddress) {
  // 1.
  if (!hostName.IsBlank()) {
    return hostName;
  }
  // 2. A NAT address is the name the listener is reached by from outside. Its parse fails for
  // all ones, so a parsed address is usable when it is not all zeros.
  IpAddress nat;
  if (IpAddress::Parse(nat, TextSlice(natAddress)) && IsSpecific(nat)) {
    HostAddresses host;
    host.SetAddress(nat);
    if (mainRouter.ResolveHost(host, 0, nullptr) == 0) {
      return host.name.IsBlank() ? localHost.NameText() : host.name;
    }
  }
  // 3.
  IpAddress listen;
  const bool parsed = IpAddress::Parse(listen, TextSlice(address));
  if (parsed && !IsSpecific(listen)) {
    return localHost.NameText();
  }
  // 4.
  const SharedString name = parsed ? localHost.NameOfAddress(listen) : SharedString();
  return name.IsBlank() ? localHost.NameText() : name;
}

void GatewayServer::AddListenerIdentity(const SharedString& address, const SharedString& hostName,
                                        const SharedString& natAddress) {
  // 1.
  IpAddress parsed;
  static_cast<void>(IpAddress::Parse(parsed, TextSlice(address))); // family 0 when it fails
  const bool specific = IsSpecific(parsed);
  // 2.
  if (specific) {
    IpAddressArray one;
    one.Append(parsed);
    LockGuard guard(listenerIdentities);
    bool known = false;
    for (uint32_t position = 1; !known && position <= listenerIdentities.Count(); ++position) {
      const HostAddresses& identity = *listenerIdentities.At(position);
      known =
          identity.addresses.Equals(one) && TextSlice(identity.name).EqualsNoCaseExact(hostName);
    }
    if (!known) {
      HostAddresses identity = HostAddresses::FromName(hostName);
      identity.addresses.Append(parsed);
      listenerIdentities.Append(identity);
    }
  }
  // 3.
  IpAddressArray own;
  if (specific) {
    own.Append(parsed);
  } else {
    localHost.GetFirstAddresses(own);
  }
  // 4. A failed parse never gives all ones, so a parsed NAT address is valid.
  IpAddress nat;
  if (!natAddress.IsBlank() && IpAddress::Parse(nat, TextSlice(natAddress)) && IsSpecific(nat)) {
    own.Append(nat);
  }
  // 5.
  static_cast<void>(mainRouter.AddOwnAddresses(own));
  static_cast<void>(domainRouter.AddOwnAddresses(own));
}

uint32_t GatewayServer::StartSmtpListeners(bool ipv6Allowed) {
  const ConfigStore& config = Config();
  // 1.
  StringArray entries;
  static_cast<void>(AddListenEntries(
      config.GetTextByName(keyname::SMTPIPAddress), config.GetIntByName(keyname::SMTPInboundPort),
      false, config.GetTextByName(keyname::SMTPMainMachineName),
      config.GetTextListByName(keyname::SMTPNATWanIPAddress), ipv6Allowed, entries));
  const StringArray& more = config.GetTextListByName(keyname::SMTPIPAddress2);
  for (uint32_t position = 1; position <= more.Count(); ++position) {
    entries.Append(*more.At(position));
  }
  // 2.
  uint32_t started = 0;
  for (uint32_t position = 1; position <= entries.Count(); ++position) {
    ListenEntry entry;
    if (!SplitListenEntry(*entries.At(position), entry) ||
        IsUsableListenAddress(entry.address, ipv6Allowed) == 0) {
      continue;
    }
    const SharedString name = ListenerHostName(entry.address, entry.hostName, entry.natAddress);
    AddListenerIdentity(entry.address, name, entry.natAddress);
    auto* listener = new InboundSmtpListener(this, entry.address, entry.port, name);
    if (listener->Start(true) == 0) {
      delete listener; // skipped; the other listeners go on
      continue;
    }
    ++started;
  }
  return started;
}

} // namespace brask
