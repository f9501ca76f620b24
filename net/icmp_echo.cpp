// ICMP echo: the request and reply checks (RFC 792, RFC 4443) and the ping loops of Socket.
#include "net/icmp_echo.h"

#include "foundation/date_time.h"
#include "foundation/platform/process_info.h"
#include "foundation/ptr_array.h"
#include "foundation/status_codes.h"
#include "net/connect.h"
#include "net/net_endpoint.h"
#include "net/socket.h"

#include <vector>

namespace brask {

namespace {

constexpr uint8_t kIcmpEchoReply = 0;
constexpr uint8_t kIcmpEchoRequest = 8;
constexpr uint8_t kIcmpTimeExceeded = 11;
constexpr uint8_t kIcmpv6EchoRequest = 128;
constexpr uint8_t kIcmpv6EchoReply = 129;
constexpr uint8_t kIcmpv6TimeExceeded = 3;
// 20 bytes of IPv4 header without options plus the 8-byte ICMP header.
constexpr uint32_t kIpv4HeaderAndIcmpHeader = 28;
// The Windows echo reports IPv6 replies with 32 data bytes and 128 hops; kept for the record.
constexpr int32_t kIpv6ReplyBytes = 32;
// Used twice in Ping: as the hop limit set on the socket and as the hop value written into each
// IPv6 reply record, so a change here alters both.
constexpr int32_t kIpv6HopLimit = 128;

uint16_t ReadU16(const uint8_t* bytes) {
  return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

// The identifier of one ping call: unpredictable, so that a stranger's packets are not taken for
// replies.
uint16_t NewIdentifier() {
  uint16_t identifier = 0;
  if (!FillSecureRandom(&identifier, sizeof identifier)) {
    // Without secure random bytes the identifier comes from the tick count. The multiplier is odd,
    // so tick counts that differ in their low 16 bits still give different identifiers after the
    // cut to 16 bits.
    identifier = static_cast<uint16_t>(TicksNow() * 2654435761u);
  }
  return identifier;
}

// The first address of the family among the host's addresses, or the unset address of it.
IpAddress FirstAddressOf(const HostAddresses& host, int32_t family) {
  // Positions in this array run from 1 to Count(), not from 0.
  for (uint32_t position = 1; position <= host.addresses.Count(); ++position) {
    const IpAddress& address = *host.addresses.At(position);
    if (address.family == family) {
      return address;
    }
  }
  if (family == kIpFamilyIpv4) {
    return IpAddress::FromIpv4(kIpv4Unset);
  }
  // The family is set by hand so that the caller still gets an address of the kind it asked for;
  // all bytes 0xFF mark it as unset.
  IpAddress none;
  none.family = kIpFamilyIpv6;
  none.ipv6.fill(0xFF);
  return none;
}

} // namespace

SharedString EchoReplyText(const SharedString& address, uint32_t milliseconds, int32_t bytes,
                           int32_t hops) {
  return SharedString("\"") + address + "\":" + SharedString::FromUnsigned(milliseconds) + ":" +
         SharedString::FromInt(bytes) + ":" + SharedString::FromInt(hops) + ":";
}

// The 32-bit sum cannot overflow for inputs up to 131074 bytes, far above the receive buffers used
// here. Empty input gives 0xFFFF.
uint16_t InternetChecksum(const uint8_t* data, size_t length) {
  uint32_t sum = 0;
  size_t i = 0;
  for (; i + 1 < length; i += 2) {
    sum += ReadU16(data + i);
  }
  if (i < length) {
    sum += static_cast<uint32_t>(data[i]) << 8;
  }
  // Carries above bit 15 are added back in at the low end. One pass can produce a new carry, hence
  // the loop: 0x1FFFF becomes 0x10000 and then 0x0001, which gives the result 0xFFFE.
  while ((sum >> 16) != 0) {
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  return static_cast<uint16_t>(~sum & 0xFFFF);
}

std::array<uint8_t, kEchoRequestSize> BuildEchoRequest(bool ipv6, uint16_t identifier,
                                                       uint16_t sequence) {
  std::array<uint8_t, kEchoRequestSize> request{};
  request[0] = ipv6 ? kIcmpv6EchoRequest : kIcmpEchoRequest;
  request[4] = static_cast<uint8_t>(identifier >> 8);
  request[5] = static_cast<uint8_t>(identifier);
  request[6] = static_cast<uint8_t>(sequence >> 8);
  request[7] = static_cast<uint8_t>(sequence);
  for (size_t i = 8; i < request.size(); ++i) {
    request[i] = 'x';
  }
  if (!ipv6) {
    // The checksum field must still be zero here, as the array's initialisation left it, and all
    // other bytes must be final. With identifier 0x1234 and sequence 1 the words add up to
    // 0x7A1B5, fold to 0xA1BC and give 0x5E43.
    const uint16_t checksum = InternetChecksum(request.data(), request.size());
    request[2] = static_cast<uint8_t>(checksum >> 8);
    request[3] = static_cast<uint8_t>(checksum);
  }
  return request;
}

// replyOut is written only once the packet has passed every check; after false it holds what it
// held before.
bool AcceptIcmpv4Packet(const uint8_t* packet, uint32_t count, bool withIpHeader,
                        bool matchIdentifier, uint16_t identifier, uint16_t sequence,
                        const IpAddress& sender, int32_t ttl, Icmpv4Reply& replyOut) {
  uint32_t headerLength = 0;
  if (withIpHeader) {
    if (count < 1) {
      return false;
    }
    // The low four bits of the first byte count the header in 32-bit words: 0x45 gives 5 * 4 = 20
    // bytes, and the largest value, 15, gives 60.
    headerLength = (packet[0] & 0x0Fu) * 4;
    if (headerLength < 20) {
      return false; // not an IPv4 header
    }
  }
  // This bound covers the reads below: the first 8 ICMP bytes and, as a header has at least 20
  // bytes, the TTL at offset 8 and the source at offsets 12 to 15.
  if (count < headerLength + 8) {
    return false;
  }
  const uint8_t* icmp = packet + headerLength;
  const uint32_t icmpLength = count - headerLength;
  // A message whose checksum field is included sums to zero (RFC 1071 section 1).
  if (InternetChecksum(icmp, icmpLength) != 0) {
    return false;
  }
  const bool echoReply = icmp[0] == kIcmpEchoReply &&
                         (!matchIdentifier || ReadU16(icmp + 4) == identifier) &&
                         ReadU16(icmp + 6) == sequence;
  // An echo request of our own seen on loopback has type 8 and is dropped here. A time-exceeded
  // message passes without a look at its identifier or sequence.
  if (!echoReply && icmp[0] != kIcmpTimeExceeded) {
    return false;
  }
  if (withIpHeader) {
    replyOut.source = IpAddress::FromIpv4((static_cast<uint32_t>(packet[12]) << 24) |
                                          (static_cast<uint32_t>(packet[13]) << 16) |
                                          (static_cast<uint32_t>(packet[14]) << 8) | packet[15]);
    replyOut.ttl = packet[8];
    // A 60-byte packet gives 32, the data size of our request. The 28 is fixed, so IP options in a
    // longer header count as data bytes.
    replyOut.bytes = static_cast<int32_t>(count) - static_cast<int32_t>(kIpv4HeaderAndIcmpHeader);
  } else {
    replyOut.source = sender;
    replyOut.ttl = ttl;
    // As if the 20-byte header were there, so both kinds of socket report the same size.
    replyOut.bytes =
        static_cast<int32_t>(count) + 20 - static_cast<int32_t>(kIpv4HeaderAndIcmpHeader);
  }
  return true;
}

bool AcceptIcmpv6Packet(const uint8_t* packet, uint32_t count, bool matchIdentifier,
                        uint16_t identifier, uint16_t sequence) {
  // Eight bytes cover the identifier and sequence reads below. The code byte must be 0 for both
  // accepted types.
  if (count < 8 || packet[1] != 0) {
    return false;
  }
  if (packet[0] == kIcmpv6TimeExceeded) {
    return true;
  }
  return packet[0] == kIcmpv6EchoReply && (!matchIdentifier || ReadU16(packet + 4) == identifier) &&
         ReadU16(packet + 6) == sequence;
}

int Socket::OpenIcmp(const HostAddresses& target, uint32_t timeoutMs) {
  // ICMP has no ports: the endpoint's port is not used by a raw-kind open.
  const NetEndpoint endpoint(target, 0, kTransportRaw, kEndpointPlain);
  return ConnectViaProxy(*this, endpoint, timeoutMs, nullptr);
}

int Socket::PingIpv4(const HostAddresses& target, uint32_t count, uint32_t timeoutMs,
                     StringArray& repliesOut) {
  return Ping(target, false, count, timeoutMs, repliesOut);
}

int Socket::PingIpv6(const HostAddresses& target, uint32_t count, uint32_t timeoutMs,
                     StringArray& repliesOut) {
  return Ping(target, true, count, timeoutMs, repliesOut);
}

// Sends one request at a time and waits for its answer or its time-out before the next. The result
// is 0 as soon as one reply was recorded, even if other pings timed out or a later send failed;
// without any reply it is the last code.
int Socket::Ping(const HostAddresses& target, bool ipv6, uint32_t count, uint32_t timeoutMs,
                 StringArray& repliesOut) {
  int code = OpenIcmp(target, timeoutMs);
  if (code != 0) {
    return code;
  }
  if (ipv6) {
    code = SetUnicastHopLimit(handle_, kIpv6HopLimit);
    if (code != 0) {
      return code;
    }
  }
  // The kind of socket decides how IPv4 packets are parsed and, for both families, whether the
  // identifier is compared.
  const bool datagramKind = IsIcmpDatagramHandle(handle_);
  const uint16_t identifier = NewIdentifier();
  const IpAddress destination =
      FirstAddressOf(remote_.Primary(), ipv6 ? kIpFamilyIpv6 : kIpFamilyIpv4);
  std::vector<uint8_t> buffer(ipv6 ? kEchoReceiveSizeIpv6 : kEchoReceiveSizeIpv4);
  // The caller's array may already hold records, so success is judged by growth and not by the
  // final count.
  const uint32_t repliesBefore = repliesOut.Count();
  for (uint32_t sequence = 1; sequence <= count; ++sequence) {
    // The sequence number is cut to 16 bits, and the reply checks below apply the same cast, so
    // both sides agree beyond 65535.
    const auto request = BuildEchoRequest(ipv6, identifier, static_cast<uint16_t>(sequence));
    uint32_t sent = 0;
    code = SendToSocket(handle_, request.data(), kEchoRequestSize, destination, 0, sent);
    if (code != 0) {
      break;
    }
    // The clock starts after the send, so the reported milliseconds leave out the time the send
    // took.
    const uint32_t start = TicksNow();
    bool accepted = false;
    // Packets that are not the reply (on a raw socket every ICMP packet of the host arrives, our
    // own request on loopback among them) are passed over until the time-out.
    while (!accepted) {
      // The time left is worked out anew on each pass, so unrelated packets cannot prolong the
      // wait: with a time-out of 1000 ms and a foreign packet after 300 ms, the next wait is at
      // most 700 ms.
      const uint32_t elapsed = TicksElapsed(start, TicksNow());
      if (elapsed >= timeoutMs) {
        code = kStatusTimeout;
        break;
      }
      code = WaitSocket(kWaitReadable, timeoutMs - elapsed);
      if (code != 0) {
        break;
      }
      uint32_t received = 0;
      IpAddress sender;
      int ttl = -1;
      code = ReceiveIcmpFromSocket(handle_, buffer.data(), static_cast<uint32_t>(buffer.size()),
                                   received, sender, ttl);
      // The socket was reported readable but gave no packet. Waiting again is bounded by the
      // elapsed check above, and the next pass overwrites this code.
      if (code == kWsaWouldBlock) {
        continue;
      }
      if (code != 0) {
        break;
      }
      // Taken before the packet is checked and formatted, so that work does not add to the
      // reported time.
      const uint32_t milliseconds = TicksElapsed(start, TicksNow());
      if (ipv6) {
        accepted = AcceptIcmpv6Packet(buffer.data(), received, !datagramKind, identifier,
                                      static_cast<uint16_t>(sequence));
        if (accepted) {
          // The size and hop fields are constants here, not measurements; only the sender and the
          // time come from the received packet.
          repliesOut.Append(
              EchoReplyText(sender.ToText(), milliseconds, kIpv6ReplyBytes, kIpv6HopLimit));
        }
      } else {
        Icmpv4Reply reply;
        accepted =
            AcceptIcmpv4Packet(buffer.data(), received, !datagramKind, !datagramKind, identifier,
                               static_cast<uint16_t>(sequence), sender, ttl, reply);
        if (accepted) {
          repliesOut.Append(
              EchoReplyText(reply.source.ToText(), milliseconds, reply.bytes, reply.ttl));
        }
      }
    }
    // A time-out costs only this ping: the loop goes on with the next sequence number, whose send
    // overwrites the code.
    if (code != 0 && code != kStatusTimeout) {
      break; // a send or receive error ends the pings
    }
  }
  return repliesOut.Count() > repliesBefore ? 0 : code;
}

} // namespace brask
