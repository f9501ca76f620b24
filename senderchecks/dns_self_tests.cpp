// The DNS self-tests: the zone groups of the block lists, white lists and URI lists asked for
// fixed test points (RFC 5782 section 5), the main router's DNS servers asked for the test names,
// and the inbound domains' mail exchangers collected into the own-MX list.
#include "senderchecks/dns_self_tests.h"

#include "config/config_key_ids.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "config/config_value.h"
#include "foundation/date_time.h"
#include "foundation/log.h"
#include "foundation/message_text.h"
#include "foundation/status_codes.h"
#include "gateway/gateway_server.h"
#include "net/sliced_wait.h"
#include "senderchecks/zone_groups.h"

#include <algorithm>

namespace brask {

namespace {

#include "gateway/import_rows.inc"
#include "senderchecks/block_list_rows.inc"
#include "senderchecks/reputation_rows.inc"

// Test points (RFC 5782 section 5): every list carries 127.0.0.2, its IPv6 form ::FFFF:7F00:2 and
// the name "test"; the negative points are documentation addresses (RFC 5737, RFC 3849) and the
// reserved name "invalid", which no list carries.
constexpr const char* kPositiveIpv4 = "127.0.0.2";
constexpr const char* kPositiveIpv6 = "::FFFF:7F00:2";
constexpr const char* kNegativeIpv4 = "192.0.2.1";
constexpr const char* kNegativeIpv6 = "2001:db8::1";
constexpr const char* kExampleTestName = "test.example";
constexpr const char* kTestName = "test";
constexpr const char* kNegativeName = "invalid";

// The pause slices of the DNS test's wait between tries.
constexpr uint32_t kPauseSliceMs = 100;
// Failed MX lookups in a row after which the MX check gives up.
constexpr int32_t kMxFailuresInARow = 6;

// Responding means the positive test point is listed and the negative one is not, Corrupt means
// both are listed, and NotResponding means the positive one is missing.
enum class GroupVerdict { Responding, Corrupt, NotResponding };

IpAddress TestAddress(const char* text) {
  IpAddress address;
  static_cast<void>(IpAddress::Parse(address, TextSlice::FromCString(text)));
  return address;
}

// Callers ask this between lookups, so a lookup already running is not cut off and a test can
// overrun the limit by that long. Exactly 120000 ms counts as timed out.
bool TimedOut(uint32_t start) {
  return TicksElapsed(start, TicksNow()) >= kSelfTestLimitMs;
}

void LogTimeout(GatewayServer& gateway) {
  LogLineWithTime(GetLocalizedText(kRowConfigTimeout));
  gateway.startupWarning.store(1);
}

// One result line (with "Verbose"); a group that did not pass sets the warning flag.
void ReportGroup(GatewayServer& gateway, GroupVerdict verdict, bool surblTexts,
                 const SharedString& host) {
  if (verdict != GroupVerdict::Responding) {
    gateway.startupWarning.store(1);
  }
  if (gateway.verbose == 0) {
    return;
  }
  const MessageRow* row = nullptr;
  switch (verdict) {
  case GroupVerdict::Responding:
    row = surblTexts ? &kRowSurblResponding : &kRowSlsResponding;
    break;
  case GroupVerdict::Corrupt:
    row = surblTexts ? &kRowSurblCorrupt : &kRowSlsCorrupt;
    break;
  case GroupVerdict::NotResponding:
    row = surblTexts ? &kRowSurblNotResponding : &kRowSlsNotResponding;
    break;
  }
  LogLineWithTime(
      ReplaceTag(GetLocalizedText(*row), surblTexts ? "<SURBLHOST>" : "<SLSHOST>", host));
}

// A hit on a point that should not be listed makes the list's other hits worthless, so positive
// and negative both true give Corrupt. Without the positive hit the negative result is ignored.
GroupVerdict Verdict(bool positive, bool negative) {
  if (!positive) {
    return GroupVerdict::NotResponding;
  }
  return negative ? GroupVerdict::Corrupt : GroupVerdict::Responding;
}

// The family bits come from the group's first zone, so the group must not be empty. A zone with
// the IPv6 bit is tested with the IPv6 points even if it lists IPv4 too; prefixOut then becomes
// "IPv4/IPv6 " or "IPv6 ", and stays as passed in for an IPv4 zone.
GroupVerdict TestIpGroup(DnsRouter& router, const ZoneGroup& group, SharedString& prefixOut) {
  const int32_t bits = ZoneFamilyBits(*group.At(1));
  const bool ipv6 = (bits & kZoneListsIpv6) != 0;
  if (ipv6) {
    prefixOut = (bits & kZoneListsIpv4) != 0 ? "IPv4/IPv6 " : "IPv6 ";
  }
  SharedString info;
  const bool positive = IsAddressListedInAllZones(
      router, TestAddress(ipv6 ? kPositiveIpv6 : kPositiveIpv4), group, info);
  const bool negative =
      positive && IsAddressListedInAllZones(
                      router, TestAddress(ipv6 ? kNegativeIpv6 : kNegativeIpv4), group, info);
  return Verdict(positive, negative);
}

GroupVerdict TestDomainGroup(DnsRouter& router, const ZoneGroup& group) {
  SharedString info;
  const bool positive = IsNameListedInAllZones(router, kExampleTestName, group, info) ||
                        IsNameListedInAllZones(router, kTestName, group, info) ||
                        IsAddressListedInAllZones(router, TestAddress(kPositiveIpv4), group, info);
  const bool negative = positive && IsNameListedInAllZones(router, kNegativeName, group, info);
  return Verdict(positive, negative);
}

void ReplaceGroups(TextRowArray& out, const TextRowArray& groups) {
  out.Clear();
  out.AppendAll(groups);
}

void WarnDns(GatewayServer& gateway, int32_t& warnedOut, const SharedString& text) {
  LogLineWithTime(text);
  warnedOut = 1;
  gateway.startupWarning.store(1);
}

// The warning of a failed lookup of the test host through one server.
SharedString HostFailureText(int status, const SharedString& host, const SharedString& server) {
  // The connection-level failures of TCP come back as the socket's error number.
  if (status == kStatusDnsConnect || status == kWsaConnectionRefused ||
      status == kWsaHostUnreachable || status == kWsaNetUnreachable) {
    return ReplaceTag(GetLocalizedText(kRowDnsUnableToConnect), "<IPADDRESS>", server);
  }
  if (status == kStatusReadTimeout) {
    return ReplaceTag(GetLocalizedText(kRowDnsConnectTimeout), "<IPADDRESS>", server);
  }
  return ReplaceTwoTags(GetLocalizedText(kRowDnsUnableToResolveUsing), "<HOST>", host.CStr(),
                        "<IPADDRESS>", server.CStr());
}

// An MX lookup of name with the exchangers' addresses; a blank name is skipped (true).
bool ResolvesMx(DnsRouter& router, const SharedString& name) {
  if (name.IsBlank()) {
    return true;
  }
  StringArray names;
  names.Append(name);
  IpAddressArray addresses;
  return router.ResolveNameList(names, addresses) == 0;
}

SharedString MxFailureText(const SharedString& name, const SharedString& server) {
  return ReplaceTwoTags(GetLocalizedText(kRowDnsUnableToResolveMxUsing), "<HOST>", name.CStr(),
                        "<IPADDRESS>", server.CStr());
}

// A switched-on built-in zone whose setting is empty: no group is built for it, and one warning
// line says why.
void WarnBuiltInZoneBlank(GatewayServer& gateway, const char* key) {
  LogLineWithTime(ReplaceTag(GetLocalizedText(kRowBuiltInZoneBlank), "<KEY>", key));
  gateway.startupWarning.store(1);
}

// One line for a blank test name: its step is skipped.
void NoteBlankTestName(const char* key, const SharedString& value) {
  if (value.IsBlank()) {
    LogLineWithTime(ReplaceTag(GetLocalizedText(kRowDnsTestNameBlank), "<KEY>", key));
  }
}

// One try over every server of full: the servers that resolved the test names are appended to
// workingOut. False when the time limit ended the try.
bool RunDnsTry(GatewayServer& gateway, const HostAddressesArray& full, uint32_t start,
               int32_t& warnedOut, HostAddressesArray& workingOut) {
  const ConfigStore& config = GatewayServer::Config();
  const SharedString& host = config.GetTextByName(keyname::DNSCheckHost);
  const SharedString& mx1 = config.GetTextByName(keyname::DNSCheckMXName1);
  const SharedString& mx2 = config.GetTextByName(keyname::DNSCheckMXName2);
  DnsRouter& router = gateway.mainRouter;
  for (uint32_t position = 1; position <= full.Count(); ++position) {
    const HostAddresses& server = *full.At(position);
    // The router is cut down to this one server, so that the lookups below test it and no other.
    // The last server tried is still set on return, which is why CheckDnsResolution has to put a
    // list back afterwards.
    router.ReplaceServers(HostAddressesArray::FromHost(server));
    HostAddresses test = HostAddresses::FromName(host);
    const int status = router.ResolveHost(test, 1, nullptr);
    if (status != 0) {
      WarnDns(gateway, warnedOut, HostFailureText(status, host, server.name));
      continue;
    }
    // On a timeout the server under test is left out of workingOut although its host lookup
    // succeeded; servers appended earlier in this try stay there.
    if (TimedOut(start)) {
      warnedOut = 1;
      LogTimeout(gateway);
      return false;
    }
    if (!ResolvesMx(router, mx1)) {
      WarnDns(gateway, warnedOut, MxFailureText(mx1, server.name));
      continue;
    }
    if (TimedOut(start)) {
      warnedOut = 1;
      LogTimeout(gateway);
      return false;
    }
    if (!ResolvesMx(router, mx2)) {
      WarnDns(gateway, warnedOut, MxFailureText(mx2, server.name));
    }
    if (TimedOut(start)) {
      warnedOut = 1;
      LogTimeout(gateway);
      return false;
    }
    workingOut.Append(server);
  }
  return true;
}

// One nonzero switch is enough. With all of them 0, CheckInboundDomainMx returns before it touches
// the list, so the previous entries stay.
bool AnyInboundCheckUsesOwnMx(const ConfigStore& config) {
  constexpr uint32_t kSwitches[] = {keyid::InboundGreyList,  keyid::InboundBlockNoMx,
                                    keyid::InboundBlockSLS,  keyid::InboundBlockCCS,
                                    keyid::InboundBlockHeur, keyid::InboundBlockBCKS,
                                    keyid::InboundBlockSPF};
  return std::any_of(std::begin(kSwitches), std::end(kSwitches),
                     [&config](uint32_t key) { return config.GetIntById(key) != 0; });
}

// The single-address network of an exchanger (prefix 32 or 128).
IpNetwork HostNetwork(const IpAddress& address) {
  IpNetwork network;
  network.address = address;
  network.prefix = address.family == kIpFamilyIpv6 ? 128 : 32;
  return network;
}

// FindIf gives a position counted from 1, so 0 means not found. For a shared list the caller must
// hold the lock across the search and the append, as CheckInboundDomainMx does for
// internalNetworks.
void AppendUnlessPresent(IpNetworkArray& list, const IpNetwork& network) {
  if (list.FindIf([&network](const IpNetwork& item) { return item.Equals(network); }) == 0) {
    list.Append(network);
  }
}

} // namespace

// Turns the entries into groups, asks them for their test points, IP groups first, and replaces
// the contents of both tables with the groups that passed. ipOut and domainOut must be different
// arrays, since each is locked and rewritten by itself.
void GatewayServer::TestZoneGroups(const StringArray& ipEntries, const StringArray& domainEntries,
                                   bool surblTexts, TextRowArray& ipOut, TextRowArray& domainOut) {
  // Held for the whole run: a block-list check that starts meanwhile waits for the new groups.
  LockGuard ipGuard(ipOut);
  // Taken after the IP table's lock; code that needs both must use the same order, or two threads
  // could each wait for the other.
  LockGuard domainGuard(domainOut);
  TextRowArray ipGroups;
  TextRowArray domainGroups;
  StringArray ipNames;
  StringArray domainNames;
  AppendZoneGroups(ipEntries, true, ipGroups, ipNames);
  AppendZoneGroups(domainEntries, false, domainGroups, domainNames);
  // With "SLSCheck" at 0 nothing is asked and all the groups go into use untested.
  if (Config().GetIntByName(keyname::SLSCheck) == 0) {
    ReplaceGroups(ipOut, ipGroups);
    ReplaceGroups(domainOut, domainGroups);
    return;
  }

  // One start time serves both loops. If the IP groups use up the 120 seconds, the domain loop
  // stops before its first group and domainOut ends up empty.
  const uint32_t start = TicksNow();
  TextRowArray passed;
  for (uint32_t position = 1; position <= ipGroups.Count(); ++position) {
    if (TimedOut(start)) {
      LogTimeout(*this);
      // Groups not reached before the limit are missing from passed, so the table loses them just
      // like failed ones.
      break;
    }
    SharedString prefix;
    const GroupVerdict verdict = TestIpGroup(mainRouter, *ipGroups.At(position), prefix);
    if (verdict == GroupVerdict::Responding) {
      passed.Append(*ipGroups.At(position));
      ReportGroup(*this, verdict, surblTexts, prefix + *ipNames.At(position));
    } else {
      ReportGroup(*this, verdict, surblTexts, *ipNames.At(position));
    }
  }
  // Runs even when passed is empty, and an empty table switches the check off: IsIpOnDnsWhiteList,
  // for one, returns false at once.
  ReplaceGroups(ipOut, passed);

  passed.Clear();
  for (uint32_t position = 1; position <= domainGroups.Count(); ++position) {
    if (TimedOut(start)) {
      LogTimeout(*this);
      break;
    }
    const GroupVerdict verdict = TestDomainGroup(mainRouter, *domainGroups.At(position));
    if (verdict == GroupVerdict::Responding) {
      passed.Append(*domainGroups.At(position));
    }
    ReportGroup(*this, verdict, surblTexts, *domainNames.At(position));
  }
  ReplaceGroups(domainOut, passed);
}

void GatewayServer::CheckDomainBlockListServices() {
  const ConfigStore& config = Config();
  if (config.GetIntById(keyid::InboundBlockSLS) == 0) {
    return;
  }
  TestZoneGroups(config.GetTextListByName(keyname::SLS), config.GetTextListByName(keyname::SLSDom),
                 false, zoneTables[kSlsIpGroups], zoneTables[kSlsDomainGroups]);
}

void GatewayServer::CheckExclusionListServices() {
  const ConfigStore& config = Config();
  const bool exclusionLists = config.GetIntById(keyid::InboundExclSLS) != 0;
  const bool whiteListZone = config.GetIntById(keyid::InboundExclDNSWL) != 0;
  if (!exclusionLists && !whiteListZone) {
    return;
  }
  // The configured lists and the built-in zone are gathered into one set of entries because
  // TestZoneGroups replaces the whole table: a second call for the zone would wipe out the groups
  // of the first.
  StringArray ipEntries;
  StringArray domainEntries;
  if (exclusionLists) {
    ipEntries.AppendAll(config.GetTextListByName(keyname::ExclSLSIP));
    domainEntries.AppendAll(config.GetTextListByName(keyname::ExclSLSDom));
  }
  const SharedString& zone = config.GetTextByName(keyname::DNSWLZone);
  // IsIpOnDnsWhiteList later compares single-zone groups with this same setting to decide whether
  // the category and trust masks apply.
  if (whiteListZone && !zone.IsBlank()) {
    ipEntries.Append(zone);
  } else if (whiteListZone) {
    WarnBuiltInZoneBlank(*this, keyname::DNSWLZone);
  }
  TestZoneGroups(ipEntries, domainEntries, false, zoneTables[kExclIpGroups],
                 zoneTables[kExclDomainGroups]);
}

void GatewayServer::CheckSurblServices() {
  const ConfigStore& config = Config();
  if (config.GetIntById(keyid::InboundBlockSURBL) == 0) {
    return;
  }
  StringArray domainEntries;
  domainEntries.AppendAll(config.GetTextListByName(keyname::SURBL));
  const SharedString& zone = config.GetTextByName(keyname::SURBLDefaultZone);
  // The default zone is a fallback here, unlike the white-list zone, which is added to the lists.
  // With one entry in "SURBL" the default zone is not added.
  if (domainEntries.IsEmpty() && !zone.IsBlank()) {
    domainEntries.Append(zone);
  } else if (domainEntries.IsEmpty()) {
    WarnBuiltInZoneBlank(*this, keyname::SURBLDefaultZone);
  }
  // This test has no IP entries; the local array just gives TestZoneGroups something to lock and
  // fill.
  TextRowArray discarded;
  TestZoneGroups(StringArray(), domainEntries, true, discarded, zoneTables[kSurblGroups]);
}

void CheckDnsResolution(GatewayServer& gateway, int32_t& warnedOut) {
  const ConfigStore& config = GatewayServer::Config();
  if (config.GetIntByName(keyname::DNSCheck) == 0 || gateway.dialUp != nullptr) {
    return;
  }
  const SharedString& host = config.GetTextByName(keyname::DNSCheckHost);
  NoteBlankTestName(keyname::DNSCheckHost, host);
  if (host.IsBlank()) {
    return;
  }
  DnsRouter& router = gateway.mainRouter;
  // With no server list there is nothing to test one by one, so the host is looked up once,
  // without the MX names or retries.
  if (router.ServerCount() == 0) {
    HostAddresses test = HostAddresses::FromName(host);
    if (router.ResolveHost(test, 1, nullptr) != 0) {
      WarnDns(gateway, warnedOut,
              ReplaceTag(GetLocalizedText(kRowDnsUnableToResolve), "<HOST>", host));
    }
    return;
  }
  NoteBlankTestName(keyname::DNSCheckMXName1, config.GetTextByName(keyname::DNSCheckMXName1));
  NoteBlankTestName(keyname::DNSCheckMXName2, config.GetTextByName(keyname::DNSCheckMXName2));

  // Has to be a copy, because RunDnsTry replaces the router's own list while it loops over this
  // one.
  const HostAddressesArray full = router.Servers();
  const int32_t tries = config.GetIntByName(keyname::CheckDNSTry);
  const auto delaySeconds = static_cast<uint32_t>(config.GetIntByName(keyname::CheckDNSDelay));
  // Taken once, so all tries and the pauses between them count against the same limit.
  const uint32_t start = TicksNow();
  HostAddressesArray working;
  bool retried = false;
  for (int32_t attempt = 1; attempt <= tries; ++attempt) {
    if (attempt > 1) {
      retried = true;
    }
    // Only the last try counts. If just server A passes try 1 and just server B passes try 2 of 2,
    // the router ends with B alone.
    working.Clear();
    const bool complete = RunDnsTry(gateway, full, start, warnedOut, working);
    if (complete && working.Count() == full.Count()) {
      break;
    }
    // Skipped after the last try, where nothing follows the wait; a delay of 0 also leaves out the
    // retry line.
    if (attempt < tries && delaySeconds != 0) {
      LogLineWithTime(GetLocalizedText(kRowDnsRetry));
      // Multiplied in 64 bits and then capped, since the pause takes 32: 5000000 seconds would be
      // 5000000000 ms and becomes 4294967295.
      const uint64_t pause = std::min<uint64_t>(uint64_t{delaySeconds} * 1000, UINT32_MAX);
      static_cast<void>(PauseWhileRunning(static_cast<uint32_t>(pause), kPauseSliceMs));
    }
  }
  // Undoes the narrowing done in RunDnsTry. Falling back to full keeps the gateway from losing its
  // DNS servers when none passed, and also covers "CheckDNSTry" at 0 or less, where no try runs.
  router.ReplaceServers(working.IsEmpty() ? full : working);
  if (retried) {
    LogLineWithTime(GetLocalizedText(kRowUsingDnsServer) + router.ServersText());
  }
}

void CheckInboundDomainMx(GatewayServer& gateway, int32_t& warnedOut) {
  const ConfigStore& config = GatewayServer::Config();
  DnsRouter& router = gateway.mainRouter;
  if (!AnyInboundCheckUsesOwnMx(config) || router.ServerCount() == 0) {
    return;
  }
  IpNetworkArray& own = gateway.internalNetworks;
  // Code that takes this lock waits while the lookups run, and so does not see the list emptied or
  // half filled.
  LockGuard guard(own);
  const uint32_t start = TicksNow();
  // Must be copied before Clear, as the merge after the lookups needs the earlier networks.
  const IpNetworkArray saved(own);
  own.Clear();

  // The second pass asks the configured public name servers; there are none built in.
  HostAddressesArray publicServers;
  AddServerAddresses(config.GetTextListByName(keyname::CheckDNSQueryMXPublicNSIP), publicServers);
  // With 0 passes the list ends up holding just "InboundDomainMX". One pass asks the router's
  // servers; the second needs both switches and at least one public server address.
  int32_t passes = 0;
  if (config.GetIntByName(keyname::CheckDNSQueryMX) != 0) {
    passes = config.GetIntByName(keyname::CheckDNSQueryMXPublicNS) != 0 && !publicServers.IsEmpty()
                 ? 2
                 : 1;
  }
  const StringArray& domains = config.GetTextListById(keyid::ExchInboundDomain);
  bool failed = false;
  bool cutShort = false;
  // Counts across domains and passes and goes back to 0 on a success: the last two domains failing
  // in pass 1 and the first four in pass 2 make 6 and end the run.
  int32_t failuresInARow = 0;
  for (int32_t pass = 1; pass <= passes && !cutShort; ++pass) {
    const HostAddressesArray servers = pass == 1 ? router.Servers() : publicServers;
    for (uint32_t position = 1; position <= domains.Count() && !cutShort; ++position) {
      StringArray names;
      names.Append(*domains.At(position));
      IpAddressArray addresses;
      if (router.ResolveNameListAt(servers, names, addresses) != 0) {
        failed = true;
        ++failuresInARow;
        if (gateway.verbose != 0) {
          LogLineWithTime(GetLocalizedText(kRowDnsInboundMxFailed) + *domains.At(position));
          warnedOut = 1;
        }
        if (failuresInARow >= kMxFailuresInARow) {
          LogTimeout(gateway);
          cutShort = true;
          break;
        }
      } else {
        failuresInARow = 0;
        for (uint32_t a = 1; a <= addresses.Count(); ++a) {
          AppendUnlessPresent(own, HostNetwork(*addresses.At(a)));
        }
      }
      if (TimedOut(start)) {
        LogTimeout(gateway);
        cutShort = true;
      }
    }
  }
  // After a failure the new list may lack exchangers that still exist, so the earlier ones are
  // merged in. With A and B saved, B and C found and one domain failed, the list becomes B, C, A;
  // had all lookups succeeded, A would have dropped out here.
  if (passes > 0 && (failed || cutShort)) {
    for (uint32_t position = 1; position <= saved.Count(); ++position) {
      AppendUnlessPresent(own, *saved.At(position));
    }
  }
  // Added after the lookups and the merge, so these networks are present whatever DNS answered,
  // also with 0 passes.
  own.AddMissing(config.GetValueByName(keyname::InboundDomainMX).NetworkList());
  if (config.GetIntById(keyid::VerboseDomainMX) != 0) {
    const SharedString prefix = GetLocalizedText(kRowDeterminedMx);
    for (uint32_t position = 1; position <= own.Count(); ++position) {
      LogLineWithTime(prefix + own.At(position)->FormatWithPrefix());
    }
  }
}

} // namespace brask
