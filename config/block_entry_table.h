// The blocking rules of the block data file held in memory (BlockEntryTable) and the three
// ways the SMTP policy check asks them: by address, by one text of a given kind, or by all of
// a connection's address, host name, e-mail address and domain at once.
//
// Each rule has a group (the caller names the group it asks), a kind and a text:
//   kind 0  an IP address or network (IpNetwork::Parse forms)  against an IP address
//   kind 1  a host name pattern                                against a host name
//   kind 2  an address pattern                                 against an e-mail address
//   kind 3  a domain                                           against a domain
// The table is filled at start-up before the sessions run and then only read; every rule is
// read under the array's lock, so the matching calls are thread-safe.
#pragma once

#include "foundation/ip_address.h"
#include "foundation/lock.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "foundation/text_slice.h"

#include <cstdint>

namespace brask {

constexpr int32_t kBlockRuleNetwork = 0;
constexpr int32_t kBlockRuleHost = 1;
constexpr int32_t kBlockRuleAddress = 2;
constexpr int32_t kBlockRuleDomain = 3;

// One blocking rule: the group (first number), the kind (second number) and the text.
struct BlockEntry {
  int32_t firstNumber = 0;
  int32_t secondNumber = 0;
  SharedString text;

  // Fills all three fields.
  void Set(int32_t first, int32_t second, const SharedString& ruleText) {
    firstNumber = first;
    secondNumber = second;
    text = ruleText;
  }

  // Copies all three fields of other (nothing when other is this entry).
  void Assign(const BlockEntry& other) {
    if (&other != this) {
      Set(other.firstNumber, other.secondNumber, other.text);
    }
  }
};

class BlockEntryArray : public PtrArray<BlockEntry> {
public:
  BlockEntryArray() = default;
  ~BlockEntryArray() override;
};

// The rules in file order, with a lock of its own that the owner switches on (Create) when
// the table is shared; the rules themselves are in entries, whose lock guards each read.
class BlockEntryTable : public Lock {
public:
  BlockEntryTable() = default;
  ~BlockEntryTable() override;

  // True when a rule of the group and of kind 0 holds the address (both IPv4 or both IPv6;
  // a rule text that is no network matches nothing). Thread-safe.
  bool MatchesAddress(int32_t group, const IpAddress& address) const;
  // True when a rule of the group and the kind matches the text: equal ignoring ASCII case
  // and of the same length, or for kind 0 the text read as an address lies in the rule's
  // network, for kinds 1 and 2 the list-entry pattern match (MatchTextPattern). False for an
  // empty table or a blank text. Thread-safe.
  bool MatchesText(int32_t group, int32_t kind, const TextSlice& text) const;
  // True when any rule of the group matches: the address (kind 0), the host name (kind 1),
  // the e-mail address (kind 2), or a non-blank domain equal to a kind-3 rule ignoring case.
  // Thread-safe.
  bool Matches(int32_t group, const IpAddress& address, const TextSlice& hostName,
               const TextSlice& mailAddress, const TextSlice& domain) const;

  BlockEntryArray entries;
};

} // namespace brask
