// IP addresses and networks: IpAddress (IPv4 or IPv6), IpNetwork (an address with a prefix
// length), their text forms (dotted IPv4, IPv6 groups, reverse-lookup names), the strict and
// the lenient IPv4 readers, the IPv6 reader, membership tests, and the arrays of both.
//
// Storage: the IPv4 value is a number with the first octet most significant (127.0.0.1 is
// 0x7F000001); the 16 IPv6 bytes are kept in reverse order (the last byte of the address as
// written comes first). All ones in either marks an unset value, so 255.255.255.255 and
// ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff cannot be read.
//
// A network that does not parse matches nothing. "Every address" is only the explicit
// IpNetwork::AnyAddress(), for the settings that ask for it (a blank or "*" relay network).
//
// Everything here works on values: no shared state, thread-safe.
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "foundation/text_slice.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace brask {

constexpr int32_t kIpFamilyNone = 0;
constexpr int32_t kIpFamilyIpv4 = 1;
constexpr int32_t kIpFamilyIpv6 = 2;
// The unset and failure mark of IPv4 values and of TextSlice::ParseIpv4 results.
constexpr uint32_t kIpv4Unset = 0xFFFFFFFFu;
// Room for the longest address text: eight groups of four hex digits and seven colons.
constexpr size_t kIpTextCapacity = 40;

// Sixteen IPv6 bytes; in IpAddress in reverse order, elsewhere as the function says.
using Ipv6Bytes = std::array<uint8_t, 16>;

struct IpNetwork;

struct IpAddress {
  int32_t family = kIpFamilyNone;
  uint32_t ipv4 = kIpv4Unset;
  Ipv6Bytes ipv6 = AllOnes();

  // The empty address: family 0, all-ones IPv4 value and IPv6 bytes.
  IpAddress() = default;
  // An IPv4 address from its value (first octet most significant).
  static IpAddress FromIpv4(uint32_t value);
  // An IPv6 address from its 16 bytes in network order (as written).
  static IpAddress FromIpv6NetworkOrder(const Ipv6Bytes& bytes);

  // Reads a dotted IPv4 address (strict) or an IPv6 address into addressOut, which is reset
  // first. Returns true with family 1 or 2; false with the empty address otherwise.
  [[nodiscard]] static bool Parse(IpAddress& addressOut, const TextSlice& text);
  // Parse with the lenient IPv4 reader (TextSlice::ParseIpv4Lenient: octal, hexadecimal and the
  // short forms), for addresses written in links. Same results otherwise.
  [[nodiscard]] static bool ParseLoose(IpAddress& addressOut, const TextSlice& text);

  // Dotted IPv4 for family 1, the IPv6 text for family 2 (eight groups, never shortened),
  // "255.255.255.255" for any other family.
  SharedString ToText() const;
  // The same text written into out, which holds kIpTextCapacity bytes (no terminating zero);
  // returns its length. For hot paths that digest the text without a string.
  size_t WriteText(char* out) const;
  // The name for a reverse lookup without the zone: the octets in reverse order for IPv4,
  // the 32 nibbles for IPv6 (Ipv6ReverseName); the empty text for family 0.
  SharedString ReverseName() const;
  // True only for IPv4 127.0.0.1 (not the rest of 127.0.0.0/8) and IPv6 ::1.
  bool IsLoopback() const;
  // True when the address lies in the network (see IpNetwork).
  bool IsInNetwork(const IpNetwork& network) const;
  // True for IPv4 in the fixed local and private networks (127.0.0.0/24, 10.0.0.0/8,
  // 172.16.0.0/12, 192.168.0.0/16, 169.254.0.0/16, 224.0.0.0/8) and IPv6 ::1 and fe80::/10;
  // false for other families. Defined with the fixed networks (process_constants.cpp).
  bool IsLocalOrPrivate() const;
  // True when the address lies in one of the configured service networks (empty unless set,
  // see process_constants.h). Defined in process_constants.cpp.
  bool IsServiceNetwork() const;

  // Same family, IPv4 value and IPv6 bytes.
  bool Equals(const IpAddress& other) const {
    return family == other.family && ipv4 == other.ipv4 && ipv6 == other.ipv6;
  }

  bool operator==(const IpAddress& other) const { return Equals(other); }

  static constexpr Ipv6Bytes AllOnes() {
    Ipv6Bytes bytes{};
    for (uint8_t& b : bytes) {
      b = 0xFF;
    }
    return bytes;
  }
};

// An address with a prefix length. A prefix of 0 or above the family's width (32, 128) counts
// as the full width in the tests, so a parsed network names at least one address.
struct IpNetwork {
  IpAddress address;
  uint32_t prefix = 0;
  // Set only by AnyAddress: the network that holds every address.
  bool anyAddress = false;
  // The text of an entry that did not parse, as it was given (empty for one that did), so that
  // a list written back shows the entry as the operator typed it. Not compared by Equals.
  SharedString unparsedText;

  // The explicit "every address" network (address empty, anyAddress set).
  static IpNetwork AnyAddress() {
    IpNetwork network;
    network.anyAddress = true;
    return network;
  }

  // Reads a network: "address/bits" and plain addresses as ParseIpPrefix does; otherwise the
  // leading octets of an IPv4 network ("10", "10.", "192.168", "10.0.0.") completed with
  // zero parts, with 8 bits less prefix for each part filled in. A text that does not parse
  // leaves the empty address (which matches nothing), the computed prefix and the text in
  // unparsedText.
  static void Parse(IpNetwork& networkOut, const TextSlice& text);

  // True when the network holds addresses: it parsed, or it is AnyAddress.
  bool IsValid() const { return address.family != kIpFamilyNone || anyAddress; }

  // The address text (as IpAddress::ToText), then "/" and the prefix unless it is 32 for an
  // IPv4 or 128 for an IPv6 network.
  SharedString FormatWithPrefix() const;

  bool Equals(const IpNetwork& other) const {
    return address.Equals(other.address) && prefix == other.prefix &&
           anyAddress == other.anyAddress;
  }

  bool operator==(const IpNetwork& other) const { return Equals(other); }
};

// Reads "address[/bits]" into networkOut: the text after the first "/" is the prefix length
// (decimal as SharedString::ToInt reads it); the address is read by IpAddress::Parse; a
// missing or 0 prefix becomes 32 (IPv4) or 128 (IPv6) and stays 0 when the address did not
// parse. Returns the result of IpAddress::Parse; on false the network matches nothing.
[[nodiscard]] bool ParseIpPrefix(IpNetwork& networkOut, const TextSlice& text);

// The IPv4 and IPv6 readers are TextSlice::ParseIpv4, ParseIpv4Lenient and ParseIpv6.

// The four bytes of value in memory order as decimals joined by dots (a ParseIpv4 result
// gives the dotted text back).
SharedString Ipv4ToText(uint32_t value);
// Eight groups from the most significant (reversed bytes 15 and 14) down, lower-case hex
// without leading zeros, joined by colons; never shortened (::1 is 0:0:0:0:0:0:0:1).
SharedString Ipv6ToText(const Ipv6Bytes& reversed);
// For the reversed bytes 0 to 15: low then high nibble of each as a lower-case hex digit,
// the 32 digits joined by dots, without a trailing dot.
SharedString Ipv6ReverseName(const Ipv6Bytes& reversed);
// True when addr lies in net/prefix (IPv4 values; prefix 0 or above 32 means 32).
bool Ipv4InNetwork(uint32_t net, uint32_t prefix, uint32_t addr);
// The same for reversed IPv6 bytes (prefix 0 or above 128 means 128).
bool Ipv6InNetwork(const Ipv6Bytes& net, uint32_t prefix, const Ipv6Bytes& addr);
// True when any byte differs from 0xFF.
bool Ipv6IsNotAllOnes(const Ipv6Bytes& bytes);
// True when every byte is 0.
bool Ipv6IsZero(const Ipv6Bytes& bytes);
// Reverses the byte order in place.
void ReverseBytes16(Ipv6Bytes& bytes);

// A list of addresses (equality: family, IPv4 value and IPv6 bytes).
class IpAddressArray : public PtrArray<IpAddress> {
public:
  IpAddressArray() = default;
  IpAddressArray(const IpAddressArray& source) = default;
  IpAddressArray(IpAddressArray&& source) noexcept = default;
  ~IpAddressArray() override;

  // Replaces the items by copies of other's (nothing when other is this array). Thread-safe.
  void Assign(const IpAddressArray& other);
  // Position of the first equal address, 0 when none. Thread-safe.
  uint32_t IndexOf(const IpAddress& address) const;
  // True when both hold equal addresses in the same order (two empty arrays are equal).
  // Holds this array's lock, then other's, for the whole comparison. Thread-safe.
  bool Equals(const IpAddressArray& other) const;

  // Clear under the name the list code uses.
  void DeleteItems() { Clear(); }
};

// A list of networks (equality: address and prefix).
class IpNetworkArray : public PtrArray<IpNetwork> {
public:
  IpNetworkArray() = default;
  IpNetworkArray(const IpNetworkArray& source) = default;
  IpNetworkArray(IpNetworkArray&& source) noexcept = default;
  ~IpNetworkArray() override;

  // Position of the first equal network, 0 when none. Thread-safe.
  uint32_t IndexOf(const IpNetwork& network) const;
  // Appends each network of other that IndexOf does not find. Returns true when at least one
  // was appended. Thread-safe (this array's lock, then other's per item).
  bool AddMissing(const IpNetworkArray& other);
  // True when the address lies in any of the networks. Thread-safe.
  bool Contains(const IpAddress& address) const;
};

} // namespace brask
