// IP addresses and networks: readers, text forms and membership (see ip_address.h).
#include "foundation/ip_address.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace brask {
namespace {

constexpr char kLowerHex[] = "0123456789abcdef";

bool IsDigit(char ch) {
  return ch >= '0' && ch <= '9';
}

// The value of a hexadecimal digit, -1 for any other character.
int HexValue(char ch) {
  if (ch >= '0' && ch <= '9') {
    return ch - '0';
  }
  if (ch >= 'a' && ch <= 'f') {
    return ch - 'a' + 10;
  }
  if (ch >= 'A' && ch <= 'F') {
    return ch - 'A' + 10;
  }
  return -1;
}

// The four bytes of a network-order value (first octet first in memory) as a number with the
// first octet most significant, and back.
uint32_t NetworkToValue(uint32_t networkOrder) {
  uint8_t bytes[4];
  std::memcpy(bytes, &networkOrder, 4);
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
         uint32_t{bytes[3]};
}

uint32_t ValueToNetwork(uint32_t value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  uint32_t networkOrder = 0;
  std::memcpy(&networkOrder, bytes, 4);
  return networkOrder;
}

void AppendDecimal(SharedString& text, uint32_t value) {
  char digits[16];
  // A 32-bit number has at most ten digits, so the conversion cannot run out of room.
  std::to_chars_result result = std::to_chars(digits, digits + sizeof digits, value);
  text.Append(digits, static_cast<int32_t>(result.ptr - digits));
}

// IPv4 masks: the n most significant bits set.
uint32_t Ipv4Mask(uint32_t prefix) {
  // Prefix 0 needs its own case because shifting a 32-bit value by 32 is undefined. Prefix 24
  // gives 0xFFFFFF00.
  return prefix == 0 ? 0 : ~uint32_t{0} << (32 - prefix);
}

// A lenient IPv4 part: hexadecimal after "0x", octal after a leading 0 (each character taken
// as its digit value, as the traditional reader does), else decimal with non-digits skipped.
uint32_t LenientPart(const char* part, int32_t n) {
  // Examples: "0x7F" gives 127, "010" gives 8 and "10" gives 10. The value is unsigned, so an
  // overlong part wraps around instead of failing.
  uint32_t value = 0;
  if (n > 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    for (int32_t i = 2; i < n; ++i) {
      int digit = HexValue(part[i]);
      if (digit >= 0) {
        value = value * 16 + static_cast<uint32_t>(digit);
      }
    }
  } else if (n > 1 && part[0] == '0') {
    for (int32_t i = 1; i < n; ++i) {
      value = value * 8 + static_cast<uint32_t>(static_cast<unsigned char>(part[i]) - '0');
    }
  } else {
    for (int32_t i = 0; i < n; ++i) {
      if (IsDigit(part[i])) {
        value = value * 10 + static_cast<uint32_t>(part[i] - '0');
      }
    }
  }
  return value;
}

} // namespace

IpAddress IpAddress::FromIpv4(uint32_t value) {
  IpAddress address;
  address.family = kIpFamilyIpv4;
  address.ipv4 = value;
  return address;
}

IpAddress IpAddress::FromIpv6NetworkOrder(const Ipv6Bytes& bytes) {
  IpAddress address;
  address.family = kIpFamilyIpv6;
  address.ipv6 = bytes;
  // The ipv6 member is kept last byte first, so ::1 has its 1 at index 0. ToText, IsLoopback and
  // Ipv6InNetwork all count on this order, while ParseIpv6 delivers the opposite one.
  ReverseBytes16(address.ipv6);
  return address;
}

namespace {

// The common end of Parse and ParseLoose: networkOrder is the IPv4 reader's result for text.
bool ParseWithIpv4Result(IpAddress& addressOut, const TextSlice& text, uint32_t networkOrder) {
  // Reset first, so that an IPv4 address never keeps IPv6 bytes of an earlier value (which
  // would make equal addresses compare unequal).
  addressOut = IpAddress();
  // Anything but the reader's failure value settles the text as IPv4; IPv6 is tried only after
  // that.
  if (networkOrder != kIpv4Unset) {
    addressOut.family = kIpFamilyIpv4;
    addressOut.ipv4 = NetworkToValue(networkOrder);
    return true;
  }
  Ipv6Bytes bytes{};
  // On failure the address stays in its reset state, not at its earlier value.
  if (!text.ParseIpv6(bytes)) {
    return false;
  }
  ReverseBytes16(bytes);
  if (!Ipv6IsNotAllOnes(bytes)) {
    return false; // the all-ones address is the unset mark
  }
  addressOut.family = kIpFamilyIpv6;
  addressOut.ipv6 = bytes;
  return true;
}

} // namespace

bool IpAddress::Parse(IpAddress& addressOut, const TextSlice& text) {
  return ParseWithIpv4Result(addressOut, text, text.ParseIpv4());
}

bool IpAddress::ParseLoose(IpAddress& addressOut, const TextSlice& text) {
  return ParseWithIpv4Result(addressOut, text, text.ParseIpv4Lenient());
}

SharedString IpAddress::ToText() const {
  if (family == kIpFamilyIpv4) {
    // The member holds the first octet most significant, but Ipv4ToText expects network order,
    // hence the conversion.
    return Ipv4ToText(ValueToNetwork(ipv4));
  }
  if (family == kIpFamilyIpv6) {
    return Ipv6ToText(ipv6);
  }
  return SharedString("255.255.255.255");
}

SharedString IpAddress::ReverseName() const {
  if (family == kIpFamilyIpv4) {
    // The value's bytes least significant first: the octets in reverse order.
    const uint32_t reversed =
        (ipv4 >> 24) | ((ipv4 >> 8) & 0xFF00u) | ((ipv4 << 8) & 0xFF0000u) | (ipv4 << 24);
    return Ipv4ToText(ValueToNetwork(reversed));
  }
  if (family == kIpFamilyIpv6) {
    return Ipv6ReverseName(ipv6);
  }
  return SharedString();
}

bool IpAddress::IsLoopback() const {
  if (family == kIpFamilyIpv4) {
    return ipv4 == 0x7F000001u;
  }
  if (family == kIpFamilyIpv6) {
    // Index 0 is the last byte of the address, so the other fifteen must be zero and that one 1.
    for (size_t i = 1; i < ipv6.size(); ++i) {
      if (ipv6[i] != 0) {
        return false;
      }
    }
    return ipv6[0] == 1;
  }
  return false;
}

bool IpAddress::IsInNetwork(const IpNetwork& network) const {
  // Tested before the families, so such a network takes in even an address that has no family.
  if (network.anyAddress) {
    return true;
  }
  // A network that did not parse holds no address at all: it matches nothing, so that one
  // mistyped list entry cannot open a list to every peer.
  if (family == kIpFamilyIpv4 && network.address.family == kIpFamilyIpv4) {
    // The unset mark on either side rules out a match before the range is looked at.
    return network.address.ipv4 != kIpv4Unset && ipv4 != kIpv4Unset &&
           Ipv4InNetwork(network.address.ipv4, network.prefix, ipv4);
  }
  if (family == kIpFamilyIpv6 && network.address.family == kIpFamilyIpv6) {
    return Ipv6IsNotAllOnes(network.address.ipv6) && Ipv6IsNotAllOnes(ipv6) &&
           Ipv6InNetwork(network.address.ipv6, network.prefix, ipv6);
  }
  // Reached when the families differ or one side has none: an IPv4 address is never compared with
  // an IPv6 network.
  return false;
}

namespace {

// IpNetwork::Parse without the keeping of an unparsed text.
void ParseNetworkText(IpNetwork& networkOut, const TextSlice& text) {
  networkOut = IpNetwork();
  bool hasSlash = false;
  for (int32_t i = 0; i < text.length; ++i) {
    hasSlash = hasSlash || text.pointer[i] == '/';
  }
  // A written prefix means that the address must be complete: "10.1/16" is not filled up with
  // zeros.
  if (hasSlash) {
    (void)ParseIpPrefix(networkOut, text); // a failure leaves a network that matches nothing
    return;
  }
  // A full address without a slash ends here, with the prefix of its full width.
  if (ParseIpPrefix(networkOut, text)) {
    return;
  }
  if (text.length == 0) {
    return; // a blank entry is no network
  }
  // The leading octets of an IPv4 network: complete to four parts with zeros.
  SharedString completed = SharedString::FromBytes(text.pointer, text.length);
  // Parts are dots plus one, so "192.168" has two and "10." also has two, the second one empty.
  int32_t parts = 1;
  for (int32_t i = 0; i < text.length; ++i) {
    parts += text.pointer[i] == '.' ? 1 : 0;
  }
  uint32_t filled = 0;
  // Reading the last character relies on the blank text having returned above. The empty last part
  // gets its zero here, because the loop below adds only whole parts.
  if (text.pointer[text.length - 1] == '.') {
    completed.AppendChar('0');
    ++filled;
  }
  for (; parts < 4; ++parts) {
    completed.AppendCString(".0");
    ++filled;
  }
  networkOut.prefix = filled >= 4 ? 0 : 32 - 8 * filled;
  (void)IpAddress::Parse(networkOut.address, completed);
}

} // namespace

void IpNetwork::Parse(IpNetwork& networkOut, const TextSlice& text) {
  ParseNetworkText(networkOut, text);
  // The text is kept so that StringArray::FromIpNetworks can give the entry back as it was
  // written.
  if (!networkOut.IsValid()) {
    networkOut.unparsedText = SharedString::FromBytes(text.pointer, text.length);
  }
}

SharedString IpNetwork::FormatWithPrefix() const {
  SharedString text = address.ToText();
  const bool fullWidth = (address.family == kIpFamilyIpv4 && prefix == 32) ||
                         (address.family == kIpFamilyIpv6 && prefix == 128);
  if (!fullWidth) {
    text.AppendChar('/');
    AppendDecimal(text, prefix);
  }
  return text;
}

bool ParseIpPrefix(IpNetwork& networkOut, const TextSlice& text) {
  networkOut = IpNetwork();
  int32_t addressLength = text.length;
  for (int32_t i = 0; i < text.length; ++i) {
    if (text.pointer[i] == '/') {
      addressLength = i;
      int32_t prefix = 0;
      SharedString::FromBytes(text.pointer + i + 1, text.length - i - 1).ToInt(prefix);
      networkOut.prefix = static_cast<uint32_t>(prefix); // negative: above any width
      break;
    }
  }
  // The address is read before the prefix is completed below, because the full width depends on
  // its family. The result tells of the address alone: a prefix above the width still returns
  // true, and the membership tests then take it as the full width.
  const bool parsed = IpAddress::Parse(networkOut.address, TextSlice(text.pointer, addressLength));
  if (networkOut.prefix == 0) {
    if (networkOut.address.family == kIpFamilyIpv4) {
      networkOut.prefix = 32;
    } else if (networkOut.address.family == kIpFamilyIpv6) {
      networkOut.prefix = 128;
    }
  }
  return parsed;
}

uint32_t TextSlice::ParseIpv4() const {
  const TextSlice& text = *this;
  uint8_t bytes[4] = {0, 0, 0, 0};
  int part = 0;
  uint32_t value = 0;
  bool endsWithDigit = false;
  for (int32_t i = 0; i < text.length; ++i) {
    const char ch = text.pointer[i];
    if (IsDigit(ch)) {
      value = value * 10 + static_cast<uint32_t>(ch - '0');
      // Testing after every digit also prevents overflow: the value never exceeds 2559 before it
      // is refused.
      if (value > 255) {
        return kIpv4Unset;
      }
      endsWithDigit = true;
    } else if (ch == '.') {
      if (part == 3) {
        return kIpv4Unset; // a fourth dot
      }
      bytes[part++] = static_cast<uint8_t>(value);
      value = 0;
      endsWithDigit = false;
    } else {
      return kIpv4Unset;
    }
  }
  // Exactly three dots and a digit at the end are required, so "1.2.3", "1.2.3." and the empty
  // text all fail.
  if (part != 3 || !endsWithDigit) {
    return kIpv4Unset;
  }
  bytes[3] = static_cast<uint8_t>(value);
  uint32_t result = 0;
  // The bytes are copied first octet first, which makes the result a network-order value on any
  // machine.
  std::memcpy(&result, bytes, 4);
  return result;
}

uint32_t TextSlice::ParseIpv4Lenient() const {
  const TextSlice& text = *this;
  const char* starts[4] = {};
  int32_t lengths[4] = {};
  int parts = 1;
  starts[0] = text.pointer;
  for (int32_t i = 0; i < text.length; ++i) {
    const char ch = text.pointer[i];
    if (ch == '.') {
      if (parts == 4) {
        return kIpv4Unset; // a fourth dot
      }
      // Each part is noted as a start and a length into the text; nothing is copied.
      starts[parts++] = text.pointer + i + 1;
    } else if (HexValue(ch) >= 0 || ch == 'x' || ch == 'X') {
      ++lengths[parts - 1];
    } else {
      return kIpv4Unset;
    }
  }
  uint32_t values[4] = {};
  int used = 0;
  // Parts count only up to the first empty one, so "10.1." has two.
  while (used < parts && lengths[used] > 0) {
    // A decimal part without any digit is a name ("cafe.de"), not a number: read as 0 it would
    // make a host name of hexadecimal letters an address.
    const char* part = starts[used];
    // A part that begins with '0' needs no search: it already holds a digit, and the "0x" form may
    // go on with letters only.
    if (part[0] != '0' && std::none_of(part, part + lengths[used], IsDigit)) {
      return kIpv4Unset;
    }
    values[used] = LenientPart(part, lengths[used]);
    ++used;
  }
  uint32_t value = 0;
  switch (used) {
  case 0:
    return kIpv4Unset; // an empty first part
  case 1:
    value = values[0];
    break;
  case 2:
    value = (values[0] << 24) | (values[1] & 0xFFFFFFu);
    break;
  case 3:
    value = (values[0] << 24) | ((values[1] & 0xFFu) << 16) | (values[2] & 0xFFFFu);
    break;
  default:
    value = (values[0] << 24) | ((values[1] & 0xFFu) << 16) | ((values[2] & 0xFFu) << 8) |
            (values[3] & 0xFFu);
    break;
  }
  // Network order, like the result of ParseIpv4, so that ParseWithIpv4Result can treat both
  // readers alike.
  return ValueToNetwork(value);
}

bool TextSlice::ParseIpv6(Ipv6Bytes& bytesOut) const {
  const TextSlice& text = *this;
  int32_t colons = 0;
  for (int32_t i = 0; i < text.length; ++i) {
    const char ch = text.pointer[i];
    if (ch == ':') {
      ++colons;
    } else if (HexValue(ch) < 0) {
      return false;
    }
  }
  // Starts as zeros, so the groups that "::" jumps over need no writing.
  Ipv6Bytes bytes{};
  int32_t position = 0;
  uint32_t group = 0;
  int32_t digits = 0;
  bool jumped = false;
  auto closeGroup = [&] {
    // Only the first four digits of a group count.
    bytes[static_cast<size_t>(position)] = static_cast<uint8_t>(group >> 8);
    bytes[static_cast<size_t>(position) + 1] = static_cast<uint8_t>(group);
    position += 2;
    group = 0;
    digits = 0;
  };
  for (int32_t i = 0; i < text.length; ++i) {
    const char ch = text.pointer[i];
    if (ch != ':') {
      if (digits < 4) {
        group = group * 16 + static_cast<uint32_t>(HexValue(ch));
      }
      ++digits;
      // No colon follows the last group, so the end of the text has to close it.
      if (i + 1 == text.length) {
        closeGroup();
      }
    } else {
      closeGroup();
      // Trace for "2001:db8::1" with its three colons: two groups are closed and position is 4,
      // the jump adds 2 * (7 - 3) and gives 12, the second colon closes an empty group (14), and
      // the final "1" fills bytes 14 and 15.
      if (position < 16 && i + 1 < text.length && text.pointer[i + 1] == ':') {
        if (i + 2 == text.length) {
          bytesOut = bytes; // a trailing "::": the rest stays zero
          return true;
        }
        if (!jumped) {
          jumped = true;
          // "::" stands for the zero groups that make eight in all; the second colon closes
          // one empty group itself. A leading "::" also closed one at the first colon, so
          // with seven groups after it ("::1:2:3:4:5:6:7") that one is taken back.
          const int32_t missing = 7 - colons;
          if (missing > 0) {
            position += 2 * missing;
          } else if (missing == -1 && i == 0) {
            position -= 2;
          }
        }
      }
    }
    // Leaving once all sixteen bytes are placed keeps closeGroup from writing beyond the array.
    if (position >= 16) {
      bytesOut = bytes;
      return true;
    }
  }
  // Too few groups, as in "1:2:3", end here; bytesOut is written on success only.
  return false;
}

namespace {

// The texts of Ipv4ToText and Ipv6ToText written into out (kIpTextCapacity bytes); their lengths.
size_t WriteIpv4Text(uint32_t value, char* out) {
  uint8_t bytes[4];
  // The value is in network order, so its bytes in memory already are the octets from left to
  // right.
  std::memcpy(bytes, &value, 4);
  size_t length = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      out[length++] = '.';
    }
    const uint32_t octet = bytes[i];
    if (octet >= 100) {
      out[length++] = static_cast<char>('0' + octet / 100);
    }
    // The test is on the whole octet, not on the rest after the hundreds, so 105 keeps its middle
    // zero.
    if (octet >= 10) {
      out[length++] = static_cast<char>('0' + octet / 10 % 10);
    }
    out[length++] = static_cast<char>('0' + octet % 10);
  }
  return length;
}

size_t WriteIpv6Text(const Ipv6Bytes& reversed, char* out) {
  char* end = out;
  // The bytes are stored last first, so the walk goes down from index 15 to begin with the leading
  // group.
  for (int index = 15; index > 0; index -= 2) {
    if (index < 15) {
      *end++ = ':';
    }
    const uint32_t group = (uint32_t{reversed[static_cast<size_t>(index)]} << 8) |
                           reversed[static_cast<size_t>(index) - 1];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const uint32_t nibble = (group >> shift) & 0xF;
      // Leading zeros of a group are left out, but its last digit is always written, so a zero
      // group becomes "0". Runs of zero groups are not shortened: ::1 reads "0:0:0:0:0:0:0:1". The
      // longest text has 8 * 4 digits and 7 colons, 39 characters.
      if (nibble != 0 || started || shift == 0) {
        *end++ = kLowerHex[nibble];
        started = true;
      }
    }
  }
  return static_cast<size_t>(end - out);
}

SharedString TextOf(const char* chars, size_t length) {
  return SharedString::FromSlice(TextSlice(chars, static_cast<int32_t>(length)));
}

} // namespace

SharedString Ipv4ToText(uint32_t value) {
  char text[kIpTextCapacity];
  return TextOf(text, WriteIpv4Text(value, text));
}

SharedString Ipv6ToText(const Ipv6Bytes& reversed) {
  char text[kIpTextCapacity];
  return TextOf(text, WriteIpv6Text(reversed, text));
}

// Gives the same characters as ToText without building a string. No terminating zero is written;
// the caller must go by the returned length.
size_t IpAddress::WriteText(char* out) const {
  if (family == kIpFamilyIpv4) {
    return WriteIpv4Text(ValueToNetwork(ipv4), out);
  }
  if (family == kIpFamilyIpv6) {
    return WriteIpv6Text(ipv6, out);
  }
  static constexpr char kNoFamily[] = "255.255.255.255";
  std::memcpy(out, kNoFamily, sizeof kNoFamily - 1);
  return sizeof kNoFamily - 1;
}

SharedString Ipv6ReverseName(const Ipv6Bytes& reversed) {
  SharedString text;
  // 32 digits and the 31 dots between them.
  text.Reserve(63);
  for (size_t i = 0; i < reversed.size(); ++i) {
    if (i > 0) {
      text.AppendChar('.');
    }
    text.AppendChar(kLowerHex[reversed[i] & 0xF]);
    text.AppendChar('.');
    text.AppendChar(kLowerHex[reversed[i] >> 4]);
  }
  return text;
}

bool Ipv4InNetwork(uint32_t net, uint32_t prefix, uint32_t addr) {
  // Here 0 means that no prefix was given, so the network is the single address.
  if (prefix == 0 || prefix > 32) {
    prefix = 32;
  }
  const uint32_t mask = Ipv4Mask(prefix);
  const uint32_t low = net & mask;
  return low <= addr && addr <= low + ~mask;
}

bool Ipv6InNetwork(const Ipv6Bytes& net, uint32_t prefix, const Ipv6Bytes& addr) {
  if (prefix == 0 || prefix > 128) {
    prefix = 128;
  }
  // Index 15 holds the first byte of the address, so the comparison runs from the most significant
  // end.
  for (int index = 15; index >= 0 && prefix > 0; --index) {
    const size_t i = static_cast<size_t>(index);
    if (prefix >= 8) {
      if (net[i] != addr[i]) {
        return false;
      }
      prefix -= 8;
    } else {
      // The last, partial byte: with prefix 10 one whole byte has been compared and 2 bits are
      // left, which gives the mask 0xC0.
      const uint8_t mask = static_cast<uint8_t>(0xFF << (8 - prefix));
      return (net[i] & mask) == (addr[i] & mask);
    }
  }
  // Reached when the prefix is a multiple of eight and every byte it covers was equal.
  return true;
}

bool Ipv6IsNotAllOnes(const Ipv6Bytes& bytes) {
  for (uint8_t b : bytes) {
    if (b != 0xFF) {
      return true;
    }
  }
  return false;
}

bool Ipv6IsZero(const Ipv6Bytes& bytes) {
  for (uint8_t b : bytes) {
    if (b != 0) {
      return false;
    }
  }
  return true;
}

void ReverseBytes16(Ipv6Bytes& bytes) {
  // Eight swaps cover all sixteen bytes; going on to 16 would swap them back. Applying the
  // function twice restores the input.
  for (size_t i = 0; i < 8; ++i) {
    const uint8_t b = bytes[i];
    bytes[i] = bytes[15 - i];
    bytes[15 - i] = b;
  }
}

IpAddressArray::~IpAddressArray() = default;

IpNetworkArray::~IpNetworkArray() = default;

StringArray StringArray::FromIpNetworks(const IpNetworkArray& networks) {
  StringArray texts;
  IpNetwork network;
  // GetAt returns false past the last position, which ends the loop.
  for (uint32_t position = 1; networks.GetAt(position, network); ++position) {
    texts.Append(network.unparsedText.IsEmpty() ? network.FormatWithPrefix()
                                                : network.unparsedText);
  }
  return texts;
}

void IpAddressArray::Assign(const IpAddressArray& other) {
  // Without this, Clear would empty the very list that is to be copied.
  if (&other == this) {
    return;
  }
  LockGuard guard(*this);
  Clear();
  AppendAll(other);
}

// Positions count from 1; 0 means that the address is not in the list.
uint32_t IpAddressArray::IndexOf(const IpAddress& address) const {
  return FindIf([&address](const IpAddress& item) { return item.Equals(address); });
}

bool IpAddressArray::Equals(const IpAddressArray& other) const {
  LockGuard guard(*this);
  LockGuard otherGuard(other);
  const uint32_t count = Count();
  if (count != other.Count()) {
    return false;
  }
  for (uint32_t position = 1; position <= count; ++position) {
    // Compared position by position: the same addresses in another order are not equal.
    if (!At(position)->Equals(*other.At(position))) {
      return false;
    }
  }
  return true;
}

uint32_t IpNetworkArray::IndexOf(const IpNetwork& network) const {
  return FindIf([&network](const IpNetwork& item) { return item.Equals(network); });
}

bool IpNetworkArray::AddMissing(const IpNetworkArray& other) {
  LockGuard guard(*this);
  bool added = false;
  for (uint32_t position = 1;; ++position) {
    IpNetwork network;
    if (!other.GetAt(position, network)) {
      break;
    }
    // The search includes networks appended in earlier rounds, so one that other holds twice is
    // added once.
    if (IndexOf(network) == 0) {
      Append(network);
      added = true;
    }
  }
  return added;
}

bool IpNetworkArray::Contains(const IpAddress& address) const {
  // One matching network is enough; an empty list contains no address.
  return FindIf([&address](const IpNetwork& network) { return address.IsInNetwork(network); }) != 0;
}

} // namespace brask
