// The host data of a connection or route.
#include "net/host_entry.h"

#include "net/ipv6_class.h"
#include "net/network_startup.h"

namespace brask {

// Keeps an ordered list of hosts and, beside it, a copy of one host's data: the primary, its first
// address and two texts. SetPrimary fills that copy, and Add reaches it only while the list is
// empty. The getters here read the list and not the copy, so after ClearEntries they give nothing
// while the primary still stands.
HostEntry::HostEntry(const HostEntry& other) {
  Assign(other);
}

HostEntry& HostEntry::Assign(const HostEntry& other) {
  // The entries are cleared before they are copied, so assigning an entry to itself without this
  // test would lose its list.
  if (&other == this) {
    return *this;
  }
  entries_.Clear();
  entries_.AppendAll(other.entries_);
  primary_ = other.primary_;
  nameText_ = other.nameText_;
  currentAddress_ = other.currentAddress_;
  addressText_ = other.addressText_;
  return *this;
}

void HostEntry::Add(const HostAddresses& host) {
  // Must come before the append: once the list holds an entry, an unforced SetPrimary does
  // nothing.
  if (entries_.IsEmpty()) {
    SetPrimary(host, false);
  }
  entries_.Append(host);
}

void HostEntry::SetSingle(const HostAddresses& host) {
  // Emptying the list first is what lets Add make this host the primary.
  entries_.Clear();
  Add(host);
}

void HostEntry::SetFromArray(const HostAddressesArray& hosts) {
  entries_.Clear();
  HostAddresses host;
  // Only the first pass finds the list empty: for hosts a, b and c, a becomes the primary, and b
  // and c are just appended.
  for (uint32_t position = 1; hosts.GetAt(position, host); ++position) {
    Add(host);
  }
}

void HostEntry::SetPrimary(const HostAddresses& host, bool force) {
  if (!entries_.IsEmpty() && !force) {
    return;
  }
  primary_ = host;
  currentAddress_ = host.FirstAddress();
  nameText_ = host.name;
  // Made from currentAddress_, so it has to follow that assignment.
  addressText_ = currentAddress_.ToText();
}

void HostEntry::RenameFirst(const SharedString& newName) {
  HostAddresses* first = entries_.First();
  if (first == nullptr) {
    return;
  }
  first->name = newName;
  // Forced because the list is not empty here; otherwise the primary and the name text would keep
  // the old name. The current address is also set again from this entry.
  SetPrimary(*first, true);
}

void HostEntry::GetNames(StringArray& namesOut) const {
  namesOut.Clear();
  for (uint32_t position = 1; position <= entries_.Count(); ++position) {
    namesOut.Append(entries_.At(position)->name);
  }
}

void HostEntry::GetFirstAddresses(IpAddressArray& addressesOut) const {
  addressesOut.Clear();
  for (uint32_t position = 1; position <= entries_.Count(); ++position) {
    addressesOut.Append(entries_.At(position)->FirstAddress());
  }
}

SharedString HostEntry::NameOfAddress(const IpAddress& address) const {
  const uint32_t position = entries_.FindIf(
      [&address](const HostAddresses& host) { return host.FirstAddress().Equals(address); });
  return position == 0 ? SharedString() : entries_.At(position)->name;
}

void HostEntry::GetEntryTexts(StringArray& textsOut, bool includeFirst) const {
  textsOut.Clear();
  // With a single entry and includeFirst false the loop starts past the end, and textsOut stays
  // empty.
  for (uint32_t position = includeFirst ? 1 : 2; position <= entries_.Count(); ++position) {
    textsOut.Append(entries_.At(position)->ToDisplayText());
  }
}

SharedString HostEntry::ToText(bool all) const {
  const uint32_t count = entries_.Count();
  if (count == 0) {
    return SharedString();
  }
  if (!all) {
    return entries_.First()->ToDisplayText();
  }
  SharedString text;
  text.Reserve(static_cast<int32_t>(count * 45));
  for (uint32_t position = 1; position <= count; ++position) {
    if (position > 1) {
      text.AppendCString(" , ");
    }
    text.AppendString(entries_.At(position)->ToDisplayText());
  }
  return text;
}

SharedString HostEntry::FirstPeerText() const {
  const HostAddresses* first = entries_.First();
  return first == nullptr ? SharedString() : first->ToPeerText();
}

void HostEntry::NoteAddressKinds() const {
  for (uint32_t position = 1; position <= entries_.Count(); ++position) {
    const IpAddress address = entries_.At(position)->FirstAddress();
    // An entry is judged by its first address alone: one that starts with an IPv4 address adds no
    // flag, even when an IPv6 address follows.
    if (address.family == kIpFamilyIpv6) {
      AddNetworkFlags(Ipv6AddressKindFlag(address.ipv6));
    }
  }
}

} // namespace brask
