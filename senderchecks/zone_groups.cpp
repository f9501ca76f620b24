// Zone groups, zone suffix bits, answer filters, the dial-up test and the block-list cache keys.
#include "senderchecks/zone_groups.h"

#include "foundation/lock.h"
#include "foundation/path_helpers.h"
#include "foundation/text_slice.h"

namespace brask {

namespace {

constexpr int32_t kFilterFields = 3;
constexpr uint32_t kOctetBits = 32;

// A mask text: its decimal value, every bit for an empty text, 0 or a non-number.
uint32_t MaskValue(const SharedString& text) {
  int32_t value = 0;
  text.ToInt(value);
  return value == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}

bool SameZoneName(const SharedString& a, const SharedString& b) {
  // Only a is tested for blankness, which is enough since b has to equal it; a blank zone setting
  // therefore matches nothing.
  return !a.IsBlank() && TextSlice(a).EqualsNoCaseExact(TextSlice(b));
}

} // namespace

void SplitZoneGroup(const SharedString& entry, ZoneGroup& groupOut) {
  SplitTextToList(groupOut, entry, ',');
}

int32_t ZoneFamilyBits(const SharedString& zone) {
  return FlagsAfterColon(zone);
}

void AppendZoneGroups(const StringArray& entries, bool addressEntries, TextRowArray& groupsOut,
                      StringArray& displayOut) {
  for (uint32_t position = 1; position <= entries.Count(); ++position) {
    SharedString entry;
    if (!entries.GetAt(position, entry)) {
      break;
    }
    ZoneGroup group;
    SplitZoneGroup(entry, group);
    if (group.IsEmpty()) {
      // An entry without zones is left out of both lists, so groupsOut and displayOut grow in step
      // and stay parallel if they started with equal counts.
      continue;
    }
    groupsOut.Append(group);
    displayOut.Append(addressEntries ? HostWithoutPort(entry) : entry);
  }
}

bool AnswerPassesMasks(const SharedString& mask3, const SharedString& mask4,
                       const IpAddress& answer, bool answerOk) {
  const uint32_t octet3 = (answer.ipv4 >> 8) & 0xFFu;
  const uint32_t octet4 = answer.ipv4 & 0xFFu;
  if (octet3 >= kOctetBits || octet4 >= kOctetBits) {
    return answerOk;
  }
  return (MaskValue(mask3) & (1u << octet3)) != 0 && (MaskValue(mask4) & (1u << octet4)) != 0;
}

bool ApplyAnswerFilters(DnsRouter& router, const IpAddress& address, const SharedString& zone,
                        const StringArray& filters, bool listed) {
  const SharedString name = HostWithoutPort(zone);
  for (uint32_t position = 1; position <= filters.Count(); ++position) {
    SharedString entry;
    if (!filters.GetAt(position, entry)) {
      break;
    }
    StringArray fields;
    TextSlice(entry).SplitFields(':', kFilterFields, fields);
    if (!SameZoneName(*fields.At(1), name)) {
      continue;
    }
    IpAddress answer;
    const bool answerOk = router.IsAddressListed(address, zone, answer);
    // Each filter for the zone asks the router again and replaces the earlier outcome, so the last
    // matching filter decides; without one, listed comes back as it was given.
    listed = AnswerPassesMasks(*fields.At(2), *fields.At(3), answer, answerOk);
  }
  return listed;
}

bool IsDialUpListing(DnsRouter& router, const IpAddress& address, const SharedString& zone,
                     const SharedString& combinedFirst, const SharedString& combinedSecond) {
  if ((ZoneFamilyBits(zone) & kZoneListsDialUp) != 0) {
    return true;
  }
  const SharedString name = HostWithoutPort(zone);
  const bool first = SameZoneName(HostWithoutPort(combinedFirst), name);
  // When both settings name the same zone, first wins and only kDialUpAnswer counts;
  // kDialUpAnswerSecond is accepted just for a zone named by the second setting alone.
  const bool second = !first && SameZoneName(HostWithoutPort(combinedSecond), name);
  if (!first && !second) {
    return false;
  }
  IpAddress answer;
  static_cast<void>(router.IsAddressListed(address, zone, answer));
  if (answer.family != kIpFamilyIpv4) {
    return false;
  }
  return answer.ipv4 == kDialUpAnswer || (second && answer.ipv4 == kDialUpAnswerSecond);
}

void CopyZoneGroups(const TextRowArray& table, TextRowArray& groupsOut) {
  // Held until the copy is complete, so a thread that changes the table under the same lock cannot
  // do so midway. The groups are added behind what groupsOut already holds.
  LockGuard guard(table);
  groupsOut.AppendAll(table);
}

SharedString BlockListAddressKey(const IpAddress& address) {
  return address.ToText() + "BI";
}

SharedString BlockListDialUpKey(const IpAddress& address) {
  return address.ToText() + "BIDU";
}

SharedString BlockListDomainKey(const SharedString& domain) {
  return domain + "BD";
}

} // namespace brask
