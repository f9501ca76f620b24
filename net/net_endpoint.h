// NetEndpoint: a peer to connect to (a host with a port, a transport kind, an option word, the
// local addresses to bind to and the TLSA records found for it); DeliveryTarget: an endpoint with
// the kind of route that produced it; DeliveryTargetArray: the lists of targets that the DNS
// router returns.
//
// A copy never carries the local addresses of its source: they are chosen by the delivery thread
// just before a connection, for that connection only, and an assignment keeps the destination's
// own. Plain values: they belong to one thread at a time.
#pragma once

#include "foundation/ip_address.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "net/host_addresses.h"

#include <cstdint>

namespace brask {

// Endpoint option word values.
constexpr int32_t kEndpointPlain = 0;
constexpr int32_t kEndpointStartsWithTls = 1; // the connection begins with TLS ("https")

// Target kinds of a DeliveryTarget.
constexpr int32_t kTargetFirstMx = 1;     // the first entry of the domain's MX list
constexpr int32_t kTargetFurtherMx = 2;   // every further MX entry
constexpr int32_t kTargetSmartHost = 3;   // a smart host
constexpr int32_t kTargetStaticRoute = 4; // a static route or a configured host list

struct NetEndpoint {
  HostAddresses host;
  int32_t port = 0;
  // 2 TCP stream, 3 UDP datagrams, 4 ICMP over a raw socket (resolved and opened, not connected).
  int32_t transportKind = 2;
  int32_t option = kEndpointPlain;
  IpAddressArray localAddresses;
  StringArray tlsaRecords;

  // Empty host, port 0, TCP, option 0, empty lists.
  NetEndpoint() = default;
  // The host copied; the local addresses and the TLSA records start empty.
  NetEndpoint(const HostAddresses& endpointHost, int32_t endpointPort, int32_t kind,
              int32_t endpointOption);
  // Host, port, transport kind, option word and TLSA records copied; local addresses empty.
  NetEndpoint(const NetEndpoint& other);

  // Host, port, transport kind, option word and TLSA records copied; this endpoint's local
  // addresses stay. Nothing on self-assignment.
  NetEndpoint& operator=(const NetEndpoint& other) {
    Assign(other);
    return *this;
  }

  ~NetEndpoint() = default;

  NetEndpoint& Assign(const NetEndpoint& other);

  // The host name; with withPort then ':' and the port in decimal ("crl.example:8080").
  SharedString ToText(bool withPort) const;
};

struct DeliveryTarget : NetEndpoint {
  int32_t targetKind = 0;

  DeliveryTarget() = default;

  // The endpoint part as NetEndpoint copies it (no local addresses), then the target kind.
  DeliveryTarget(const DeliveryTarget& other) : NetEndpoint(other), targetKind(other.targetKind) {}

  DeliveryTarget& operator=(const DeliveryTarget& other) {
    NetEndpoint::Assign(other);
    targetKind = other.targetKind;
    return *this;
  }

  ~DeliveryTarget() = default;
};

class DeliveryTargetArray : public PtrArray<DeliveryTarget> {
public:
  DeliveryTargetArray() = default;
  DeliveryTargetArray(const DeliveryTargetArray& source) = default;
  DeliveryTargetArray(DeliveryTargetArray&& source) noexcept = default;
  ~DeliveryTargetArray() override;

  // Appends a new copy of the target (without its local addresses). Thread-safe.
  void AppendCopy(const DeliveryTarget& target) { Append(target); }

  // Clears textOut and fills it with each target's host name, followed by ':' and its port in
  // decimal when the port is neither 0 nor 25, the targets joined by ':' ("relay1:relay2:587").
  // Returns true when the list holds a target. Thread-safe (one item at a time under the lock).
  [[nodiscard]] bool HostsText(SharedString& textOut) const;
};

} // namespace brask
