// The lookups of the resolver client: hosts forward and reverse, TXT, TLSA, MX and what the
// delivery and the relay check make of MX answers. See dns_resolver.h.
#include "net/dns_resolver.h"

#include "foundation/status_codes.h"
#include "net/address_order.h"
#include "net/host_resolve.h"
#include "net/network_startup.h"

namespace brask {
namespace {

// A TLSA lookup follows at most this many CNAME hops.
constexpr int kMaxTlsaHops = 10;
// A forward lookup asks for at most this many names: the host and the CNAME targets its answers
// name. Every answer can name new targets, so without a bound a zone could keep a lookup going
// for ever.
constexpr uint32_t kMaxForwardNames = 16;
// The preference and TTL of the implicit MX (RFC 5321 section 5.1).
constexpr int32_t kImplicitMxPreference = 10;

// The query outcome that ends a TXT, TLSA, PTR or MX lookup at once.
bool NameDoesNotExist(int status) {
  return status == kStatusDnsNameError || status == kStatusDnsNxDomain;
}

bool HasDot(const SharedString& domain) {
  return domain.CountChar('.') > 0;
}

// Text 1 of every record of type, trimmed of spaces, blank ones left out, duplicates (ASCII case
// ignored) left out.
void GatherTargets(const DnsAnswerList& records, int32_t type, StringArray& targetsOut) {
  targetsOut.Clear();
  for (uint32_t i = 1; i <= records.Count(); ++i) {
    const DnsRecord& record = *records.At(i);
    if (record.type != type) {
      continue;
    }
    // A copy, so that trimming leaves the record in the caller's list as it was parsed.
    SharedString target = record.text1;
    target.TrimBlanks();
    if (!target.IsEmpty()) {
      targetsOut.AddUniqueNoCase(target);
    }
  }
}

// Asks the server at position s of the list (copied under the list's lock) for name and type
// into records, which is cleared first. adOut receives the answer's AD bit when given.
int AskServer(Socket& socket, const HostAddressesArray& servers, uint32_t s,
              const SharedString& name, uint8_t type, uint8_t queryBits, DnsAnswerList& records,
              uint64_t options, int32_t* adOut = nullptr) {
  HostAddresses server;
  // The result is dropped because the callers keep s between 1 and the server count.
  static_cast<void>(servers.GetAt(s, server));
  // Callers reuse one list for several servers and names; without this, records of an earlier
  // answer would be read as part of the new one.
  records.Clear();
  int32_t aa = 0;
  int32_t ad = 0;
  const int status = DnsQuery(socket, server, name, type, records, aa, ad, queryBits, options);
  if (adOut != nullptr) {
    *adOut = ad;
  }
  return status;
}

// Puts addresses into the order in which connections try them.
void PutInConnectionOrder(IpAddressArray& addresses, const uint64_t& options) {
  IpAddressArray ordered;
  // When no order can be made, the addresses stay as they were.
  if (OrderAddresses(addresses, ordered, &options)) {
    addresses.Assign(ordered);
  }
}

// Drops the addresses that are not of the address record type (kDnsTypeA or kDnsTypeAaaa).
void KeepAddressesOfType(IpAddressArray& addresses, uint8_t type) {
  const int32_t family = type == kDnsTypeAaaa ? kIpFamilyIpv6 : kIpFamilyIpv4;
  IpAddressArray kept;
  for (uint32_t i = 1; i <= addresses.Count(); ++i) {
    if (addresses.At(i)->family == family) {
      kept.Append(*addresses.At(i));
    }
  }
  addresses.Assign(kept);
}

// A forward lookup as limits say: DnsResolveHost without them, DnsResolveHostOfType with them
// (its names added to namesAsked).
int ResolveAddresses(Socket& socket, const HostAddressesArray& servers, HostAddresses& host,
                     const DnsAddressLimits* limits, uint64_t& options, uint32_t& namesAsked) {
  // Without limits the names asked are not counted and namesAsked stays unchanged.
  if (limits == nullptr) {
    return DnsResolveHost(socket, servers, host, 1, options);
  }
  // DnsResolveHostOfType sets its counter back to 0, so it gets a local one and the caller's
  // running total survives.
  uint32_t asked = 0;
  const int status = DnsResolveHostOfType(socket, servers, host, *limits, options, asked);
  namesAsked += asked;
  return status;
}

// True when the exchanger still has to be looked up: it has no address (of limits.type, with
// limits).
bool NeedsLookup(const HostAddresses& exchanger, const DnsAddressLimits* limits) {
  if (limits == nullptr) {
    return exchanger.addresses.IsEmpty();
  }
  // The filter works on a copy, because this is a question about the exchanger and must not remove
  // its addresses of the other family.
  IpAddressArray addresses;
  addresses.Assign(exchanger.addresses);
  KeepAddressesOfType(addresses, limits->type);
  return addresses.IsEmpty();
}

// Works through a growing list of names, starting with the host. For every name it tries the
// record types in turn, and for every type the servers until one settles it. Answers without
// addresses add their targets to the list. The addresses found are collected in host and put into
// connection order at the end.
int ResolveForward(Socket& socket, const HostAddressesArray& servers, HostAddresses& host,
                   uint64_t& options) {
  if (ResolveLiteralAddress(host) || LocalhostAddresses(host, &options) == kOk) {
    return kOk;
  }
  static constexpr uint8_t kDualTypes[] = {kDnsTypeAny, kDnsTypeA, kDnsTypeAaaa};
  static constexpr uint8_t kIpv4Types[] = {kDnsTypeA};
  // IPv6 addresses are asked for when the process has IPv6 sockets and the caller did not restrict
  // the lookup to IPv4; otherwise a single A query per name is enough.
  const bool dual = (NetworkFlags() & kNetIpv6Sockets) != 0 && (options & kDnsOptionIpv4Only) == 0;
  const uint8_t* types = dual ? kDualTypes : kIpv4Types;
  const int typeCount = dual ? 3 : 1;

  StringArray names;
  names.Append(host.name);
  bool found = false;
  bool asked = false;
  int result = kStatusDnsRefused;
  DnsAnswerList records;
  // Count is read again on every round, so targets appended below are looked up by this same loop.
  for (uint32_t n = 1; n <= names.Count(); ++n) {
    // A copy, which stays valid while names grows further down.
    const SharedString name = *names.At(n);
    for (int t = 0; t < typeCount; ++t) {
      for (uint32_t s = 1; s <= servers.Count(); ++s) {
        const int status = AskServer(socket, servers, s, name, types[t], 0, records, options);
        asked = true;
        // A name error is taken as final for this type: the remaining servers are skipped, but the
        // next type is still tried.
        if (status == kStatusDnsNameError) {
          result = kStatusDnsNoHost;
          break;
        }
        // Another failure may be the server's own, so the next server is asked; if nothing is
        // found later, the last status recorded is what the caller sees.
        if (status != kOk) {
          result = status;
          continue;
        }
        IpAddressArray addresses;
        StringArray targets;
        int32_t counter = 0;
        if (DnsAddressesFromAnswers(records, true, name, addresses, targets, counter)) {
          // With ANY unanswered, A and then AAAA can both succeed; the second result must be added
          // to the first, not replace it.
          if (host.addresses.IsEmpty()) {
            host.SetAddresses(addresses);
          } else {
            host.addresses.AppendAll(addresses);
          }
          found = true;
          break;
        }
        // The limit is tested before each addition and counts the host itself, so at most 15
        // targets join it. A CNAME loop ends by itself, because a name already in the list is not
        // added again.
        for (uint32_t i = 1; i <= targets.Count() && names.Count() < kMaxForwardNames; ++i) {
          names.AddUniqueNoCase(*targets.At(i));
        }
        result = kStatusDnsNoRecords;
      }
      // A found ANY (or A alone) settles the name; after A the AAAA query still runs.
      if (t == 0 && found) {
        break;
      }
    }
  }
  if (found) {
    PutInConnectionOrder(host.addresses, options);
    return kOk;
  }
  return asked ? result : kStatusDnsRefused;
}

// Asks the servers in order for the PTR record of the host's first address and writes the name
// found to host.name. Loopback and the all-zero IPv6 address are settled without a query, the
// latter with host.name left as it was.
int ResolveReverse(Socket& socket, const HostAddressesArray& servers, HostAddresses& host,
                   uint64_t& options) {
  const IpAddress address = host.FirstAddress();
  if (address.IsLoopback()) {
    host.name = "localhost";
    return kOk;
  }
  if (address.family == kIpFamilyIpv6 && Ipv6IsZero(address.ipv6)) {
    return kOk;
  }
  // RFC 1035 section 3.5 and RFC 3596 section 2.5.
  SharedString name;
  if (address.family == kIpFamilyIpv4) {
    name = address.ReverseName() + ".in-addr.arpa";
  } else if (address.family == kIpFamilyIpv6) {
    name = address.ReverseName() + ".ip6.arpa";
  }
  int result = kStatusDnsNoServers;
  DnsAnswerList records;
  for (uint32_t s = 1; s <= servers.Count(); ++s) {
    const int status = AskServer(socket, servers, s, name, kDnsTypePtr, 0, records, options);
    // A missing name ends the lookup, while a failure or an answer without a usable PTR record
    // moves on to the next server.
    if (NameDoesNotExist(status)) {
      return kStatusDnsNxDomain;
    }
    if (status != kOk) {
      result = status;
      continue;
    }
    StringArray targets;
    GatherTargets(records, kDnsTypePtr, targets);
    if (targets.IsEmpty()) {
      result = kStatusDnsNoRecords;
      continue;
    }
    // An address may have several PTR records; the first non-blank one in message order is taken.
    host.name = *targets.First();
    return kOk;
  }
  return result;
}

// DnsResolveMx with the implicit MX looked up as limits say (ResolveAddresses); the names it
// asks for are added to namesAsked.
int ResolveMxWithin(Socket& socket, const HostAddressesArray& servers, const SharedString& domain,
                    bool implicitMx, const DnsAddressLimits* limits,
                    HostAddressesArray& exchangersOut, IntArray& preferencesOut, IntArray& ttlsOut,
                    uint64_t& options, uint32_t& namesAsked) {
  exchangersOut.Clear();
  preferencesOut.Clear();
  ttlsOut.Clear();
  const bool dot = HasDot(domain);
  // A name without a dot is never asked for as MX; it goes straight to the implicit MX, if that is
  // allowed.
  if (dot) {
    const int status =
        DnsQueryMx(socket, servers, domain, exchangersOut, preferencesOut, ttlsOut, options);
    // Falling back to the host's own address is right only when the domain is known to have no MX.
    // Success and every other failure, such as a server that could not be reached, go back to the
    // caller here.
    if (status != kStatusNoMx) {
      return status;
    }
  }
  if (!implicitMx) {
    return dot ? kStatusDnsMailHostName : kStatusDnsNxDomain;
  }
  HostAddresses host = HostAddresses::FromName(domain);
  const int status = ResolveAddresses(socket, servers, host, limits, options, namesAsked);
  if (status == kOk) {
    // The three output lists run in parallel: position i in each belongs to the same exchanger, so
    // they must grow together.
    exchangersOut.Append(host);
    preferencesOut.Append(kImplicitMxPreference);
    ttlsOut.Append(0);
    return kOk;
  }
  if (!dot) {
    return kStatusDnsNxDomain;
  }
  // These four outcomes mean that the domain has no address to deliver to, and they become one
  // status. Other failures keep their own, so that the caller can tell them apart from a domain
  // without a mail host.
  const bool noAddress = status == kStatusHostNotResolved || status == kStatusNoMx ||
                         status == kStatusDnsNoRecords || status == kStatusDnsNoHost;
  return noAddress ? kStatusDnsMailHostName : status;
}

} // namespace

int DnsResolveHost(Socket& socket, const HostAddressesArray& servers, HostAddresses& host,
                   int forward, uint64_t& options) {
  // With this option the configured server list is not used in either direction.
  if ((options & kDnsOptionSystemResolver) != 0) {
    return forward != 0 ? ResolveHost(socket, host, &options)
                        : ReverseLookupHostName(socket, host, &options);
  }
  return forward != 0 ? ResolveForward(socket, servers, host, options)
                      : ResolveReverse(socket, servers, host, options);
}

// Follows one chain of names for a single address type. An answer either yields addresses, which
// ends the lookup, or names the next name to ask for, or neither, in which case the next server is
// tried. If host a leads to b in a separate answer and b has the address, namesAskedOut ends at 2.
int DnsResolveHostOfType(Socket& socket, const HostAddressesArray& servers, HostAddresses& host,
                         const DnsAddressLimits& limits, uint64_t& options,
                         uint32_t& namesAskedOut) {
  namesAskedOut = 0;
  if (ResolveLiteralAddress(host) || LocalhostAddresses(host, &options) == kOk) {
    return kOk;
  }
  if ((options & kDnsOptionSystemResolver) != 0) {
    // The system resolver does not report the names it follows, so its whole lookup counts as one.
    namesAskedOut = 1;
    // The IPv4 restriction goes into a copy, so that the caller's options do not change. For AAAA
    // the option is not set, and the filter below removes the IPv4 addresses instead.
    uint64_t systemOptions = limits.type == kDnsTypeA ? options | kDnsOptionIpv4Only : options;
    const int status = ResolveHost(socket, host, &systemOptions);
    if (status != kOk) {
      return status;
    }
    KeepAddressesOfType(host.addresses, limits.type);
    return host.addresses.IsEmpty() ? kStatusDnsNoRecords : kOk;
  }
  SharedString name = host.name;
  // Set once, before the loop, because the link limit belongs to the whole lookup and not to one
  // name.
  uint32_t linksLeft = limits.maxLinks;
  int result = kStatusDnsRefused;
  DnsAnswerList records;
  while (!name.IsEmpty()) {
    ++namesAskedOut;
    // Starts empty for every name: if no server supplies a next name, the assignment after the
    // server loop makes name empty and ends the outer loop.
    SharedString askNext;
    for (uint32_t s = 1; s <= servers.Count(); ++s) {
      const int status = AskServer(socket, servers, s, name, limits.type, 0, records, options);
      if (status == kStatusDnsNameError) {
        return kStatusDnsNoHost;
      }
      if (status != kOk) {
        result = status;
        continue;
      }
      IpAddressArray addresses;
      if (DnsChainAddresses(records, limits.type, name, linksLeft, addresses, askNext)) {
        if (host.addresses.IsEmpty()) {
          host.SetAddresses(addresses);
        } else {
          host.addresses.AppendAll(addresses);
        }
        return kOk;
      }
      result = kStatusDnsNoRecords;
      // A next name makes the other servers unnecessary for this one; the new name starts again at
      // the first server.
      if (!askNext.IsEmpty()) {
        break;
      }
    }
    name = askNext;
  }
  return result;
}

// Returns the texts of the first server that has a non-blank one. Unlike GatherTargets it keeps
// duplicates, so a caller can see that a record occurs twice.
int DnsResolveTxt(Socket& socket, const HostAddressesArray& servers, const SharedString& name,
                  StringArray& textsOut, uint64_t& options) {
  textsOut.Clear();
  int result = kStatusDnsNoServers;
  DnsAnswerList records;
  for (uint32_t s = 1; s <= servers.Count(); ++s) {
    const int status = AskServer(socket, servers, s, name, kDnsTypeTxt, 0, records, options);
    if (NameDoesNotExist(status)) {
      return kStatusDnsNxDomain;
    }
    if (status != kOk) {
      result = status;
      continue;
    }
    for (uint32_t i = 1; i <= records.Count(); ++i) {
      const DnsRecord& record = *records.At(i);
      if (record.type != kDnsTypeTxt) {
        continue;
      }
      SharedString text = record.text1;
      text.TrimBlanks();
      if (!text.IsEmpty()) {
        textsOut.Append(text);
      }
    }
    // textsOut is still empty whenever another server is asked, so texts of different servers
    // never mix.
    if (!textsOut.IsEmpty()) {
      return kOk;
    }
    result = kStatusDnsNoRecords;
  }
  return result;
}

// Asks one server at a time and follows CNAME records by hand. A round that does not return either
// moves to an alias, raising hops, or moves to the next server, raising s; since both are bounded,
// the loop ends.
int DnsResolveTlsa(Socket& socket, const HostAddressesArray& servers, SharedString ownerName,
                   StringArray& textsOut, uint64_t& options) {
  textsOut.Clear();
  const uint32_t serverCount = servers.Count();
  // The loop asks server 1 before it compares s with the count, so an empty list has to be caught
  // first.
  if (serverCount == 0) {
    return kStatusDnsNoServers;
  }
  SharedString name = ownerName;
  uint32_t s = 1;
  int hops = 0;
  int result = kOk;
  DnsAnswerList records;
  // hops starts at 0, so the owner name and up to 10 aliases are asked for.
  while (hops <= kMaxTlsaHops) {
    int32_t ad = 0;
    result =
        AskServer(socket, servers, s, name, kDnsTypeTlsa, kDnsQueryTlsa, records, options, &ad);
    if (NameDoesNotExist(result)) {
      return kStatusDnsNxDomain;
    }
    if (result == kOk) {
      // The AD bit of this answer goes into the record texts, where it marks them as authenticated
      // or not.
      if (DnsTlsaTexts(records, ad != 0, textsOut)) {
        return kOk;
      }
      StringArray targets;
      GatherTargets(records, kDnsTypeCname, targets);
      if (!targets.IsEmpty()) {
        // Neither s nor the server changes here: the server that named the alias is asked for it
        // next.
        name = *targets.First();
        ++hops;
        continue;
      }
      result = kStatusDnsNoRecords;
    }
    // With two servers, s goes from 1 to 2 and the loop continues; the next failure makes it 3 and
    // returns. name is not reset, so the next server continues from the alias already reached.
    if (++s > serverCount) {
      return result;
    }
  }
  return result;
}

int DnsQueryMx(Socket& socket, const HostAddressesArray& servers, const SharedString& domain,
               HostAddressesArray& exchangersOut, IntArray& preferencesOut, IntArray& ttlsOut,
               uint64_t& options) {
  exchangersOut.Clear();
  preferencesOut.Clear();
  ttlsOut.Clear();
  int result = kStatusDnsNoServers;
  DnsAnswerList records;
  for (uint32_t s = 1; s <= servers.Count(); ++s) {
    const int status = AskServer(socket, servers, s, domain, kDnsTypeMx, 0, records, options);
    if (status == kOk) {
      // The first successful answer decides, even when it holds no usable MX; later servers are
      // asked only after a failure.
      return DnsMxFromAnswers(records, exchangersOut, preferencesOut, ttlsOut) ? kOk : kStatusNoMx;
    }
    // No records is an answer about the domain, not a fault of the server, and is reported in the
    // same way as an answer without MX records.
    if (status == kStatusDnsNoRecords) {
      return kStatusNoMx;
    }
    if (NameDoesNotExist(status)) {
      return kStatusDnsNxDomain;
    }
    result = status;
  }
  return result;
}

int DnsResolveMx(Socket& socket, const HostAddressesArray& servers, const SharedString& domain,
                 bool implicitMx, HostAddressesArray& exchangersOut, IntArray& preferencesOut,
                 IntArray& ttlsOut, uint64_t& options) {
  // Needed for the call but not used: without limits nothing is counted.
  uint32_t namesAsked = 0;
  return ResolveMxWithin(socket, servers, domain, implicitMx, nullptr, exchangersOut,
                         preferencesOut, ttlsOut, options, namesAsked);
}

// Turns the exchangers into a flat delivery list with one entry per address. An exchanger with two
// addresses gives two entries that repeat its name, preference and TTL. The list stops where the
// gateway itself appears, since passing mail to an exchanger no nearer than itself could make it
// loop.
int DnsResolveMxTargets(Socket& socket, const HostAddressesArray& servers,
                        const SharedString& domain, bool implicitMx, HostAddressesArray& hostsOut,
                        IntArray& preferencesOut, IntArray& ttlsOut,
                        const IpAddressArray& ownAddresses, uint64_t& options) {
  hostsOut.Clear();
  preferencesOut.Clear();
  ttlsOut.Clear();
  HostAddressesArray exchangers;
  IntArray preferences;
  IntArray ttls;
  const int status =
      DnsResolveMx(socket, servers, domain, implicitMx, exchangers, preferences, ttls, options);
  if (status != kOk) {
    return status;
  }
  // i is the position in the exchanger lists, not in the outputs, which run ahead as soon as an
  // exchanger has several addresses.
  auto addEntry = [&](const SharedString& name, const IpAddress& address, uint32_t i) {
    HostAddresses entry = HostAddresses::FromName(name);
    entry.addresses.Append(address);
    hostsOut.Append(entry);
    preferencesOut.Append(*preferences.At(i));
    ttlsOut.Append(*ttls.At(i));
  };
  for (uint32_t i = 1; i <= exchangers.Count(); ++i) {
    HostAddresses exchanger = *exchangers.At(i);
    if (exchanger.addresses.IsEmpty() &&
        DnsResolveHost(socket, servers, exchanger, 1, options) != kOk) {
      // The exchanger stays in the list so that delivery reports it: the unset address.
      addEntry(exchanger.name.IsBlank() ? SharedString("255.255.255.255") : exchanger.name,
               IpAddress::FromIpv4(kIpv4Unset), i);
      continue;
    }
    PutInConnectionOrder(exchanger.addresses, options);
    for (uint32_t a = 1; a <= exchanger.addresses.Count(); ++a) {
      const IpAddress address = *exchanger.addresses.At(a);
      // A loopback address with nothing before it makes the domain undeliverable. After other
      // entries it just drops the rest of this exchanger's addresses, and the next exchanger is
      // still looked at.
      if (address.IsLoopback()) {
        if (hostsOut.IsEmpty()) {
          return kStatusMxLocalhost;
        }
        break;
      }
      // IndexOf gives a position from 1, and 0 when the address is not in the list.
      if (ownAddresses.IndexOf(address) != 0) {
        // Exchangers from here on are the gateway itself or less preferred than it.
        if (hostsOut.IsEmpty()) {
          // Without an earlier entry the gateway is the first choice; its own address is then
          // listed so that the caller does not get an empty list with kOk.
          addEntry(exchanger.name, address, i);
        }
        return kOk;
      }
      addEntry(exchanger.name, address, i);
    }
  }
  return kOk;
}

// Tells whether an exchanger of the domain is the gateway itself: kOk when one is,
// kStatusRelayDenied when none matches, and another status when the MX lookup gives no exchangers.
// There is no implicit MX here, so a domain without MX records is not accepted through its own
// address.
int DnsCheckMxIsOwn(Socket& socket, const HostAddressesArray& servers, const SharedString& domain,
                    const IpAddressArray& ownAddresses, uint64_t& options) {
  if (!HasDot(domain)) {
    return kStatusDnsNxDomain;
  }
  HostAddressesArray exchangers;
  IntArray preferences;
  IntArray ttls;
  const int status = DnsQueryMx(socket, servers, domain, exchangers, preferences, ttls, options);
  if (status == kStatusNoMx) {
    return kStatusDnsMailHostName;
  }
  if (status != kOk) {
    return status;
  }
  for (uint32_t i = 1; i <= exchangers.Count(); ++i) {
    HostAddresses exchanger = *exchangers.At(i);
    if (exchanger.addresses.IsEmpty() &&
        DnsResolveHost(socket, servers, exchanger, 1, options) != kOk) {
      // An exchanger that cannot be resolved cannot match, but a later one still may.
      continue;
    }
    // The first address stands for the exchanger; its further addresses are not compared.
    if (ownAddresses.IndexOf(exchanger.FirstAddress()) != 0) {
      return kOk;
    }
  }
  return kStatusRelayDenied;
}

// Collects the addresses of all exchangers, or of the domain itself when it has no MX.
// addressesOut is not cleared, so addresses already in it stay and are not added twice.
int DnsCollectMxAddresses(Socket& socket, const HostAddressesArray& servers,
                          const SharedString& domain, IpAddressArray& addressesOut,
                          uint64_t& options, const DnsAddressLimits* limits) {
  HostAddressesArray exchangers;
  IntArray preferences;
  IntArray ttls;
  uint32_t namesAsked = 0;
  const int status = ResolveMxWithin(socket, servers, domain, true, limits, exchangers, preferences,
                                     ttls, options, namesAsked);
  if (status != kOk) {
    return status;
  }
  // 0 stands for no bound, both without limits and when the limits set none.
  const uint32_t maxLookups = limits != nullptr ? limits->maxAddressLookups : 0;
  if (maxLookups != 0) {
    // Counts what is certain to be needed before asking: the names already spent on an implicit MX
    // plus one for each exchanger that lacks an address. With a bound of 10, eleven such
    // exchangers are refused before any of them is looked up.
    uint32_t lookups = namesAsked;
    for (uint32_t i = 1; i <= exchangers.Count(); ++i) {
      lookups += NeedsLookup(*exchangers.At(i), limits) ? 1 : 0;
    }
    if (lookups > maxLookups) {
      return kStatusDnsTooManyLookups;
    }
  }
  for (uint32_t i = 1; i <= exchangers.Count(); ++i) {
    HostAddresses exchanger = *exchangers.At(i);
    if (NeedsLookup(exchanger, limits)) {
      // A failed lookup is passed over, so one dead exchanger does not hide the addresses of the
      // others.
      static_cast<void>(ResolveAddresses(socket, servers, exchanger, limits, options, namesAsked));
      // The count above assumed one name per exchanger, but aliases can cost more. With a bound of
      // 10 and nine exchangers, one that takes three names brings the total to 11 and ends the
      // collection; addresses gathered until then remain in addressesOut.
      if (maxLookups != 0 && namesAsked > maxLookups) {
        return kStatusDnsTooManyLookups;
      }
    }
    for (uint32_t a = 1; a <= exchanger.addresses.Count(); ++a) {
      if (addressesOut.IndexOf(*exchanger.addresses.At(a)) == 0) {
        addressesOut.Append(*exchanger.addresses.At(a));
      }
    }
  }
  return kOk;
}

} // namespace brask
