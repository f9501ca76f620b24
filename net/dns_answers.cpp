// What the resolver reads out of parsed answers (addresses through CNAMEs, MX exchangers by
// preference, TLSA texts), and the host helpers it shares between its files. See dns_resolver.h.
#include "foundation/list_ops.h"
#include "net/dns_resolver.h"
#include "net/dns_resolver_private.h"
#include "net/ipv6_class.h"
#include "net/network_startup.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace brask {
namespace {

// Calls of one top-level DnsAddressesFromAnswers: at most 14 CNAME links inside one answer.
constexpr int32_t kMaxAddressCalls = 15;
// Option bit 39 of the options word: prefer IPv6 addresses.
constexpr uint64_t kOptionPreferIpv6 = 1ull << 39;

// The records of an answer by owner name (ASCII case ignored), each name's records in message
// order, so that a lookup reads only the records of its name: an answer of many exchangers and
// many address records stays linear.
class OwnerIndex {
public:
  explicit OwnerIndex(const DnsAnswerList& records) {
    const uint32_t count = records.Count();
    for (uint32_t i = 1; i <= count; ++i) {
      const DnsRecord* record = records.At(i);
      owners_[Key(record->ownerName)].push_back(record);
    }
  }

  // The records whose owner is name; empty when none.
  const std::vector<const DnsRecord*>& Find(const SharedString& name) const {
    static const std::vector<const DnsRecord*> kNone;
    const auto found = owners_.find(Key(name));
    return found == owners_.end() ? kNone : found->second;
  }

  static std::string Key(const SharedString& name) {
    std::string key(name.Data(), static_cast<size_t>(name.Length()));
    for (char& ch : key) {
      if (ch >= 'A' && ch <= 'Z') {
        ch = static_cast<char>(ch - 'A' + 'a');
      }
    }
    return key;
  }

private:
  std::unordered_map<std::string, std::vector<const DnsRecord*>> owners_;
};

void AddAddress(IpAddressArray& addresses, const IpAddress& address, bool unique) {
  if (!unique || addresses.IndexOf(address) == 0) {
    addresses.Append(address);
  }
}

} // namespace

bool DnsLiteralAddress(HostAddresses& host) {
  IpAddress address;
  if (!IpAddress::Parse(address, TextSlice(host.name))) {
    return false;
  }
  host.addresses.Clear();
  host.addresses.Append(address);
  return true;
}

bool DnsLocalhostAddresses(HostAddresses& host, uint64_t options) {
  if (!TextSlice(host.name).EqualsNoCaseExact(TextSlice("localhost", 9))) {
    return false;
  }
  Ipv6Bytes loopback{};
  loopback[0] = 1; // ::1, bytes reversed
  const IpAddress v4 = IpAddress::FromIpv4(0x7F000001);
  IpAddress v6;
  v6.family = kIpFamilyIpv6;
  v6.ipv6 = loopback;
  const bool ipv6 = (NetworkFlags() & kNetIpv6Sockets) != 0;
  host.addresses.Clear();
  if ((options & kDnsOptionIpv4Only) != 0) {
    host.addresses.Append(v4);
    if (ipv6) {
      host.addresses.Append(v6);
    }
  } else {
    if (ipv6) {
      host.addresses.Append(v6);
    }
    host.addresses.Append(v4);
  }
  return true;
}

void DnsSetHostAddresses(HostAddresses& host, const IpAddressArray& addresses) {
  host.addresses.Assign(addresses);
  if (host.name.IsBlank() && !addresses.IsEmpty()) {
    host.name = addresses.First()->ToText();
  }
}

void DnsConnectionOrder(IpAddressArray& addresses, uint64_t options) {
  if (addresses.Count() < 2) {
    return;
  }
  // Classes: 0 IPv4, 1 native IPv6, 2 6to4/Teredo, 3 IPv4-embedded, 4 local IPv6.
  auto classOf = [](const IpAddress& address) {
    if (address.family != kIpFamilyIpv6) {
      return 0;
    }
    switch (Ipv6AddressKindFlag(address.ipv6)) {
    case kNetIpv6Tunnelled:
      return 2;
    case kNetIpv6Embedded:
      return 3;
    case kNetIpv6LinkLocal:
      return 4;
    default:
      return 1;
    }
  };
  const bool native = (NetworkFlags() & kNetIpv6Native) != 0;
  static constexpr int kOrders[5][5] = {
      {1, 2, 3, 4, 0}, // prefer IPv6 with a native IPv6 address
      {2, 3, 4, 0, 1}, // prefer IPv6
      {0, 1, 2, 3, 4}, // prefer IPv4
      {1, 0, 2, 3, 4}, // a native IPv6 address
      {0, 2, 3, 4, 1}, // otherwise
  };
  const bool preferIpv6 = (options & kOptionPreferIpv6) != 0;
  const int* order = preferIpv6 && native                  ? kOrders[0]
                     : preferIpv6                          ? kOrders[1]
                     : (options & kDnsOptionIpv4Only) != 0 ? kOrders[2]
                     : native                              ? kOrders[3]
                                                           : kOrders[4];
  IpAddressArray ordered;
  for (int step = 0; step < 5; ++step) {
    for (uint32_t i = 1; i <= addresses.Count(); ++i) {
      if (classOf(*addresses.At(i)) == order[step]) {
        ordered.Append(*addresses.At(i));
      }
    }
  }
  addresses.Assign(ordered);
}

namespace {

bool AddressesFromIndex(const OwnerIndex& index, bool unique, const SharedString& name,
                        IpAddressArray& addressesOut, StringArray& cnameTargetsOut,
                        int32_t& callCounter) {
  addressesOut.Clear();
  if (++callCounter > kMaxAddressCalls) {
    return false;
  }
  for (const DnsRecord* record : index.Find(name)) {
    if (record->type == kDnsTypeA && record->ipv4 != kIpv4Unset) {
      AddAddress(addressesOut, IpAddress::FromIpv4(record->ipv4), unique);
    } else if (record->type == kDnsTypeAaaa && Ipv6IsNotAllOnes(record->ipv6)) {
      IpAddress address;
      address.family = kIpFamilyIpv6;
      address.ipv6 = record->ipv6;
      AddAddress(addressesOut, address, unique);
    } else if (record->type == kDnsTypeCname) {
      IpAddressArray targetAddresses;
      if (AddressesFromIndex(index, true, record->text1, targetAddresses, cnameTargetsOut,
                             callCounter)) {
        addressesOut.AppendAll(targetAddresses);
      } else {
        cnameTargetsOut.Append(record->text1);
      }
    }
  }
  return !addressesOut.IsEmpty();
}

} // namespace

bool DnsAddressesFromAnswers(const DnsAnswerList& records, bool unique, const SharedString& name,
                             IpAddressArray& addressesOut, StringArray& cnameTargetsOut,
                             int32_t& callCounter) {
  return AddressesFromIndex(OwnerIndex(records), unique, name, addressesOut, cnameTargetsOut,
                            callCounter);
}

bool DnsMxFromAnswers(const DnsAnswerList& records, HostAddressesArray& exchangersOut,
                      IntArray& preferencesOut, IntArray& ttlsOut) {
  exchangersOut.Clear();
  preferencesOut.Clear();
  ttlsOut.Clear();
  PreferenceArray entries;
  const uint32_t count = records.Count();
  for (uint32_t i = 1; i <= count; ++i) {
    const DnsRecord& record = *records.At(i);
    if (record.type == kDnsTypeMx && !record.text1.IsBlank()) {
      entries.AppendOwned(std::make_unique<PreferenceEntry>(
          PreferenceEntry{record.text1, record.value1, record.ttl}));
    }
  }
  entries.SortByPreference();
  const OwnerIndex index(records);
  // An exchanger named twice reads the records once.
  std::unordered_map<std::string, IpAddressArray> found;
  for (uint32_t i = 1; i <= entries.Count(); ++i) {
    const PreferenceEntry& entry = *entries.At(i);
    HostAddresses exchanger = HostAddresses::FromName(entry.text);
    if (!DnsLiteralAddress(exchanger)) {
      const std::string key = OwnerIndex::Key(entry.text);
      auto known = found.find(key);
      if (known == found.end()) {
        known = found.emplace(key, IpAddressArray()).first;
        StringArray targets;
        int32_t counter = 0;
        static_cast<void>(
            AddressesFromIndex(index, true, entry.text, known->second, targets, counter));
      }
      exchanger.addresses.Assign(known->second);
    }
    exchangersOut.Append(exchanger);
    preferencesOut.Append(entry.preference);
    ttlsOut.Append(entry.secondValue);
  }
  return !exchangersOut.IsEmpty();
}

bool DnsTlsaTexts(const DnsAnswerList& records, bool authenticated, StringArray& textsOut) {
  textsOut.Clear();
  const uint32_t count = records.Count();
  for (uint32_t i = 1; i <= count; ++i) {
    const DnsRecord& record = *records.At(i);
    if (record.type == kDnsTypeTlsa) {
      textsOut.Append(
          TlsaRecordText(authenticated, record.value2, record.value3, record.value4, record.text1));
    }
  }
  return !textsOut.IsEmpty();
}

} // namespace brask
