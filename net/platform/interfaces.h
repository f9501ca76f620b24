// The machine's network interfaces as the network layer needs them: the unicast addresses of the
// interfaces that are up and are neither loopback nor tunnel interfaces.
//
// May be called from any thread.
#pragma once

#include "foundation/ip_address.h"

namespace brask {

// Fills list (cleared first) with the IPv4 and IPv6 unicast addresses of every interface that is
// up and is neither a loopback nor a tunnel interface (IP-in-IP, SIT, GRE, IPv6-in-IPv6 and TUN
// devices), in the order the system lists them. Returns 0, or 3 when the interface list cannot
// be read.
[[nodiscard]] int LocalAdapterAddresses(IpAddressArray& list);

} // namespace brask
