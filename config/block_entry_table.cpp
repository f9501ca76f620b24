// Block entry matching (see block_entry_table.h).
#include "config/block_entry_table.h"

#include "foundation/text_trim.h"

namespace brask {
namespace {

// Blank: empty or spaces only (a tab is not blank).
bool IsBlank(const TextSlice& text) {
  return IsAllSpaces(text.pointer, text.length);
}

// The rule keeps only its text, so the network is parsed again on each call; both callers compare
// group and kind first, which spares that work for other rules.
bool RuleHoldsAddress(const BlockEntry& rule, const IpAddress& address) {
  IpNetwork network;
  IpNetwork::Parse(network, rule.text);
  return address.IsInNetwork(network); // same family only; an unparsed rule holds nothing
}

} // namespace

BlockEntryArray::~BlockEntryArray() = default;

BlockEntryTable::~BlockEntryTable() = default;

bool BlockEntryTable::MatchesAddress(int32_t group, const IpAddress& address) const {
  if (address.family != kIpFamilyIpv4 && address.family != kIpFamilyIpv6) {
    return false;
  }
  // Positions start at 1 and no count is taken: the first position GetAt cannot deliver ends the
  // scan with no match.
  for (uint32_t position = 1;; ++position) {
    BlockEntry rule;
    if (!entries.GetAt(position, rule)) {
      return false;
    }
    if (rule.firstNumber == group && rule.secondNumber == kBlockRuleNetwork &&
        RuleHoldsAddress(rule, address)) {
      return true;
    }
  }
}

bool BlockEntryTable::MatchesText(int32_t group, int32_t kind, const TextSlice& text) const {
  if (IsBlank(text)) {
    return false;
  }
  for (uint32_t position = 1;; ++position) {
    BlockEntry rule;
    if (!entries.GetAt(position, rule)) {
      return false;
    }
    if (rule.firstNumber != group || rule.secondNumber != kind) {
      continue;
    }
    // Equality is tried for every kind. It is the sole test for kind 3, and it lets a kind 0 rule
    // that is no network still match the same text.
    const TextSlice ruleText(rule.text);
    if (ruleText.EqualsNoCaseExact(text)) {
      return true;
    }
    if (kind == kBlockRuleNetwork) {
      IpAddress address;
      if (IpAddress::Parse(address, text) && RuleHoldsAddress(rule, address)) {
        return true;
      }
    } else if (kind == kBlockRuleHost) {
      if (text.MatchPattern(ruleText)) {
        return true;
      }
    } else if (kind == kBlockRuleAddress) {
      if (MatchTextPattern(text, ruleText)) {
        return true;
      }
    }
  }
}

bool BlockEntryTable::Matches(int32_t group, const IpAddress& address, const TextSlice& hostName,
                              const TextSlice& mailAddress, const TextSlice& domain) const {
  if (entries.IsEmpty()) {
    return false;
  }
  if (MatchesAddress(group, address) || MatchesText(group, kBlockRuleHost, hostName) ||
      MatchesText(group, kBlockRuleAddress, mailAddress)) {
    return true;
  }
  // The search below compares directly, without the blank check in MatchesText, so an empty domain
  // would otherwise equal a kind 3 rule with empty text.
  if (IsBlank(domain)) {
    return false;
  }
  return entries.FindIf([group, &domain](const BlockEntry& rule) {
    return rule.firstNumber == group && rule.secondNumber == kBlockRuleDomain &&
           TextSlice(rule.text).EqualsNoCaseExact(domain);
  }) != 0;
}

} // namespace brask
