// What the resolver reads out of parsed answers (addresses through CNAMEs, MX exchangers by
// preference, TLSA texts). See dns_resolver.h.
#include "foundation/list_ops.h"
#include "net/dns_resolver.h"
#include "net/host_resolve.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace brask {
namespace {

// Calls of one top-level DnsAddressesFromAnswers: at most 14 CNAME links inside one answer.
constexpr int32_t kMaxAddressCalls = 15;

// The records of an answer by owner name (ASCII case ignored), each name's records in message
// order, so that a lookup reads only the records of its name: an answer of many exchangers and
// many address records stays linear.
class OwnerIndex {
public:
  // The index keeps pointers into records, not copies, so the list must outlive the index and stay
  // unchanged while it is used. Positions in the list start at 1.
  explicit OwnerIndex(const DnsAnswerList& records) {
    const uint32_t count = records.Count();
    for (uint32_t i = 1; i <= count; ++i) {
      const DnsRecord* record = records.At(i);
      owners_[Key(record->ownerName)].push_back(record);
    }
  }

  // The records whose owner is name; empty when none.
  const std::vector<const DnsRecord*>& Find(const SharedString& name) const {
    // Find returns a reference, so a miss needs a vector that outlives the call. One static empty
    // vector serves every miss, and callers can loop over the result without a test.
    static const std::vector<const DnsRecord*> kNone;
    const auto found = owners_.find(Key(name));
    return found == owners_.end() ? kNone : found->second;
  }

  // Insertion and lookup both go through this folding, so Mail.Example and mail.example share a
  // key. Only A to Z change; a trailing dot would still make a different key.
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

// IndexOf gives a position counted from 1, so 0 means that the address is not in the list yet.
void AddAddress(IpAddressArray& addresses, const IpAddress& address, bool unique) {
  if (!unique || addresses.IndexOf(address) == 0) {
    addresses.Append(address);
  }
}

} // namespace

namespace {

// Collects depth first: the A and AAAA records of name in message order, and for a CNAME record
// whatever a call for its target finds. The counter is shared by the whole recursion and never
// goes down, so it bounds the calls in total, not just the depth. Starting from 0, a loop such as
// a to b to a ends when the sixteenth call returns false.
bool AddressesFromIndex(const OwnerIndex& index, bool unique, const SharedString& name,
                        IpAddressArray& addressesOut, StringArray& cnameTargetsOut,
                        int32_t& callCounter) {
  // Cleared before the limit is tested, so a refused call leaves no old addresses behind.
  // cnameTargetsOut is not cleared, because all calls of the recursion add to it.
  addressesOut.Clear();
  if (++callCounter > kMaxAddressCalls) {
    return false;
  }
  for (const DnsRecord* record : index.Find(name)) {
    // The parser keeps an AAAA record whose RDATA is not 16 bytes long but does not fill in its
    // address, so a record of the right type may still have nothing to add.
    if (record->type == kDnsTypeA && record->ipv4 != kIpv4Unset) {
      AddAddress(addressesOut, IpAddress::FromIpv4(record->ipv4), unique);
    } else if (record->type == kDnsTypeAaaa && Ipv6IsNotAllOnes(record->ipv6)) {
      IpAddress address;
      address.family = kIpFamilyIpv6;
      address.ipv6 = record->ipv6;
      AddAddress(addressesOut, address, unique);
    } else if (record->type == kDnsTypeCname) {
      // The inner call clears its output list, so it needs one of its own; with addressesOut the
      // addresses found so far would be lost.
      IpAddressArray targetAddresses;
      if (AddressesFromIndex(index, true, record->text1, targetAddresses, cnameTargetsOut,
                             callCounter)) {
        addressesOut.AppendAll(targetAddresses);
      } else {
        // Targets are added as the calls return, the deepest first: for a to b to c with no
        // records for c, the list becomes c, b.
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
  // The temporary index lives until the end of this full expression, which covers the whole
  // recursion.
  return AddressesFromIndex(OwnerIndex(records), unique, name, addressesOut, cnameTargetsOut,
                            callCounter);
}

// Follows aliases in a loop and stops at the first name that has addresses of the wanted type.
// linksLeft belongs to the caller and drops by one per alias, so one budget can span several
// answers. With linksLeft 2 and a to b to c, where the answer has no records for c, it ends at 0
// with c in askNextOut.
bool DnsChainAddresses(const DnsAnswerList& records, uint8_t type, const SharedString& name,
                       uint32_t& linksLeft, IpAddressArray& addressesOut,
                       SharedString& askNextOut) {
  addressesOut.Clear();
  askNextOut.Clear();
  const OwnerIndex index(records);
  SharedString current = name;
  bool followed = false;
  while (true) {
    const std::vector<const DnsRecord*>& owned = index.Find(current);
    const DnsRecord* alias = nullptr;
    for (const DnsRecord* record : owned) {
      if (record->type != type) {
        // An owner has one CNAME record at most (RFC 2181 section 10.1): the first one counts.
        if (record->type == kDnsTypeCname && alias == nullptr) {
          alias = record;
        }
      } else if (type == kDnsTypeA && record->ipv4 != kIpv4Unset) {
        AddAddress(addressesOut, IpAddress::FromIpv4(record->ipv4), true);
      } else if (type == kDnsTypeAaaa && Ipv6IsNotAllOnes(record->ipv6)) {
        IpAddress address;
        address.family = kIpFamilyIpv6;
        address.ipv6 = record->ipv6;
        AddAddress(addressesOut, address, true);
      }
    }
    // Addresses win over an alias of the same owner, so the chain goes on only where a name has
    // none.
    if (!addressesOut.IsEmpty()) {
      return true;
    }
    // No next question is set when the first name has no records, as it would repeat the question,
    // or when a target has records but none that help.
    if (alias == nullptr) {
      // A target the answer says nothing about is asked for in its turn.
      if (followed && owned.empty()) {
        askNextOut = current;
      }
      return false;
    }
    // This also ends an alias loop, since each round spends a link. askNextOut stays empty here.
    if (linksLeft == 0) {
      return false;
    }
    --linksLeft;
    followed = true;
    current = alias->text1;
  }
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
    // A lone MX record for the root name, the "no mail" form of RFC 7505, is read as an empty text
    // and skipped, so the result is false.
    if (record.type == kDnsTypeMx && !record.text1.IsBlank()) {
      // The TTL travels inside the entry, so sorting keeps it with its exchanger; it is read back
      // as secondValue below.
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
    if (!ResolveLiteralAddress(exchanger)) {
      const std::string key = OwnerIndex::Key(entry.text);
      auto known = found.find(key);
      // An empty result is remembered too, so a repeated exchanger without addresses is not
      // searched for again. The counter starts at 0 for each new name, which gives each its full
      // number of calls.
      if (known == found.end()) {
        known = found.emplace(key, IpAddressArray()).first;
        StringArray targets;
        int32_t counter = 0;
        static_cast<void>(
            AddressesFromIndex(index, true, entry.text, known->second, targets, counter));
      }
      exchanger.addresses.Assign(known->second);
    }
    // The three lists grow together, so one position describes one exchanger. An exchanger without
    // addresses is still listed.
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
      // The authenticated flag becomes the first byte of each text: usage 3, selector 1 and
      // matching type 1 give 2A030101 before the data when it is true, 20030101 when it is false.
      textsOut.Append(
          TlsaRecordText(authenticated, record.value2, record.value3, record.value4, record.text1));
    }
  }
  return !textsOut.IsEmpty();
}

} // namespace brask
