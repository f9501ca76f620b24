// IPv6 address classes.
#include "net/ipv6_class.h"

#include "net/network_startup.h"

namespace brask {
namespace {

// Byte i (0..15) of the address as written.
uint8_t AddressByte(const Ipv6Bytes& stored, int i) {
  // The stored bytes run backwards, so byte 0 as written is stored[15]. The other helpers here
  // reach the bytes through this function and need not know the order.
  return stored[static_cast<size_t>(15 - i)];
}

bool GroupsZero(const Ipv6Bytes& stored, int first, int last) {
  for (int group = first; group <= last; ++group) {
    if (Ipv6Group(stored, group) != 0) {
      return false;
    }
  }
  return true;
}

uint32_t Low32(const Ipv6Bytes& stored) {
  return (static_cast<uint32_t>(Ipv6Group(stored, 6)) << 16) | Ipv6Group(stored, 7);
}

} // namespace

// Group 7 joins written bytes 14 and 15, which are stored[1] and stored[0], with the first as the
// high byte.
uint16_t Ipv6Group(const Ipv6Bytes& stored, int group) {
  return static_cast<uint16_t>((AddressByte(stored, 2 * group) << 8) |
                               AddressByte(stored, 2 * group + 1));
}

bool Ipv6IsV4Mapped(const Ipv6Bytes& stored) {
  return GroupsZero(stored, 0, 4) && Ipv6Group(stored, 5) == 0xFFFF;
}

// Only the mapped form is converted; compatible and translated addresses come back as IPv6.
IpAddress UnmapIpv4Peer(const IpAddress& address) {
  if (address.family != kIpFamilyIpv6 || !Ipv6IsV4Mapped(address.ipv6)) {
    return address;
  }
  return IpAddress::FromIpv4((static_cast<uint32_t>(Ipv6Group(address.ipv6, 6)) << 16) |
                             static_cast<uint32_t>(Ipv6Group(address.ipv6, 7)));
}

bool Ipv6IsV4Compatible(const Ipv6Bytes& stored) {
  // The low 32 bits are 0 for the unspecified address and 1 for loopback, so "> 1" leaves both
  // out.
  return GroupsZero(stored, 0, 5) && Low32(stored) > 1;
}

bool Ipv6IsV4Translated(const Ipv6Bytes& stored) {
  return GroupsZero(stored, 0, 3) && Ipv6Group(stored, 4) == 0xFFFF && Ipv6Group(stored, 5) == 0;
}

uint32_t Ipv6AddressKindFlag(const Ipv6Bytes& stored) {
  // fe80::/10 (RFC 4291 section 2.5.6) and the deprecated fec0::/10 (RFC 3879): the second
  // byte's top bits are 10 or 11.
  if (AddressByte(stored, 0) == 0xFE && (AddressByte(stored, 1) & 0x80) != 0) {
    return kNetIpv6LinkLocal;
  }
  const uint16_t group0 = Ipv6Group(stored, 0);
  // 0x2001 alone is not enough: with a second group of 0x0DB8 the address falls through to native.
  if (group0 == 0x2002 || (group0 == 0x2001 && Ipv6Group(stored, 1) == 0)) {
    return kNetIpv6Tunnelled; // 6to4 (RFC 3056), Teredo (RFC 4380)
  }
  // All three forms begin with zero groups, so none of them can have matched a prefix test above.
  if (Ipv6IsV4Translated(stored) || Ipv6IsV4Mapped(stored) || Ipv6IsV4Compatible(stored)) {
    return kNetIpv6Embedded;
  }
  return kNetIpv6Native;
}

} // namespace brask
