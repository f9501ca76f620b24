// One host with its addresses, and lists of hosts.
#include "net/host_addresses.h"

#include "foundation/text_slice.h"

namespace brask {

// Builds, compares, splits and prints hosts, each a name with its address list, and joins or lists
// the names of several hosts. Where addresses are set or split, a blank name takes the text of an
// address, so the host can still be told apart in texts. Positions in the lists count from 1, and
// a GetAt that finds no item ends a loop or leaves a default address as the result.
HostAddresses HostAddresses::FromName(const SharedString& hostName) {
  HostAddresses host;
  host.name = hostName;
  return host;
}

HostAddresses& HostAddresses::Assign(const HostAddresses& other) {
  if (&other != this) {
    addresses.Assign(other.addresses);
    name = other.name;
  }
  return *this;
}

void HostAddresses::SetAddress(const IpAddress& address) {
  if (name.IsBlank()) {
    name = address.ToText();
  }
  addresses.Clear();
  addresses.Append(address);
}

void HostAddresses::SetAddresses(const IpAddressArray& newAddresses) {
  addresses.Assign(newAddresses);
  // Tested after the list is replaced, because FirstAddress reads the new list; an empty list
  // leaves a blank name blank.
  if (name.IsBlank() && !addresses.IsEmpty()) {
    name = FirstAddress().ToText();
  }
}

void HostAddresses::SplitByAddress(HostAddressesArray& hostsOut) {
  // Without this branch the loop below would add nothing and a host known only by name would drop
  // out of hostsOut.
  if (addresses.IsEmpty()) {
    hostsOut.Append(*this);
    return;
  }
  if (name.IsBlank()) {
    name = FirstAddress().ToText();
  }
  for (uint32_t position = 1; position <= addresses.Count(); ++position) {
    HostAddresses single = FromName(name);
    single.addresses.Append(*addresses.At(position));
    hostsOut.Append(single);
  }
}

IpAddress HostAddresses::FirstAddress() const {
  IpAddress first;
  static_cast<void>(addresses.GetAt(1, first));
  return first;
}

Ipv6Bytes HostAddresses::FirstIpv6Address() const {
  const uint32_t position =
      addresses.FindIf([](const IpAddress& address) { return address.family == kIpFamilyIpv6; });
  // With no IPv6 address in the list, position is 0, where no item stands, so found keeps its
  // default value.
  IpAddress found;
  static_cast<void>(addresses.GetAt(position, found));
  return found.ipv6; // all ones when none was found
}

bool HostAddresses::Equals(const HostAddresses& other) const {
  return addresses.Equals(other.addresses) && TextSlice(name).EqualsNoCaseExact(other.name);
}

namespace {

// An address has a set value when its IPv4 value or one of its IPv6 bytes is not all ones.
bool HasSetValue(const IpAddress& address) {
  // An address of any other family counts as unset, whatever bytes it holds.
  return (address.family == kIpFamilyIpv4 && address.ipv4 != kIpv4Unset) ||
         (address.family == kIpFamilyIpv6 && Ipv6IsNotAllOnes(address.ipv6));
}

} // namespace

SharedString HostAddresses::ToDisplayText() const {
  SharedString text = name;
  text.AppendChar(' ');
  IpAddress first;
  // Only the first address is looked at, so a set second address does not show when the first is
  // unset.
  if (addresses.GetAt(1, first) && HasSetValue(first)) {
    text.AppendChar('[');
    text.AppendString(first.ToText());
    text.AppendChar(']');
  }
  return text;
}

SharedString HostAddresses::ToPeerText() const {
  SharedString text = name;
  text.AppendChar(' ');
  IpAddress first;
  if (addresses.GetAt(1, first)) {
    text.AppendCString("([");
    text.AppendString(first.ToText());
    text.AppendCString("])");
  }
  return text;
}

HostAddressesArray::~HostAddressesArray() = default;

HostAddressesArray HostAddressesArray::FromHost(const HostAddresses& host) {
  HostAddressesArray hosts;
  hosts.Append(host);
  return hosts;
}

bool HostAddressesArray::JoinNames(const IntArray& ttls, SharedString& nameOut,
                                   int32_t& ttlOut) const {
  nameOut.Clear();
  HostAddresses host;
  uint32_t position = 1;
  for (; GetAt(position, host); ++position) {
    // A host with an empty name still gets its separator: "mx1", "" and "mx2" give "mx1::mx2".
    if (position > 1) {
      nameOut.AppendChar(':');
    }
    nameOut.AppendString(host.name);
  }
  // The loop leaves position one past the last host read, so 1 means that there was none.
  if (position == 1) {
    return false;
  }
  static_cast<void>(ttls.GetAt(1, ttlOut));
  return true;
}

void HostAddressesArray::ToTextList(StringArray& textsOut) const {
  textsOut.Clear();
  HostAddresses host;
  for (uint32_t position = 1; GetAt(position, host); ++position) {
    SharedString text = host.name;
    text.AppendCString(" [");
    text.AppendString(host.FirstAddress().ToText()); // the empty address reads 255.255.255.255
    text.AppendChar(']');
    textsOut.Append(text);
  }
}

} // namespace brask
