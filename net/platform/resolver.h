// The system resolver as the network layer uses it: a forward lookup of a host name
// (getaddrinfo), a reverse lookup of an address (getnameinfo) and the machine's own host name
// (gethostname), and the DNS servers of the resolver configuration (resolv.conf). The resolver
// library is linked in; it is reached only through these functions.
//
// Results are 0 or a socket error number (SocketErrorFromResolver), which is also recorded as the
// calling thread's last socket error (LastSocketError). Every function may be called from any
// thread.
#pragma once

#include "foundation/ip_address.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"

namespace brask {

// Looks up the name with AI_CANONNAME and AI_ADDRCONFIG for either family: canonicalOut is the
// first answer's canonical name (empty when it has none), addressesOut (cleared first) receives
// the IPv4 and IPv6 answers in the resolver's order, each address once.
[[nodiscard]] int LookUpHostName(const SharedString& name, SharedString& canonicalOut,
                                 IpAddressArray& addressesOut);

// The name of the address (family 1 or 2) with NI_NUMERICSERV; the numeric text when the system
// knows no name (as getnameinfo gives it). Another family gives 10047.
[[nodiscard]] int LookUpAddressName(const IpAddress& address, SharedString& nameOut);

// The address texts of the "nameserver" lines of the resolver configuration at path (resolv.conf
// format: keyword, white space, address; '#' and ';' start comments), appended to textsOut in
// file order. False when the file cannot be read.
[[nodiscard]] bool ReadDnsServers(const SharedString& path, StringArray& textsOut);

// The machine's host name, at most 511 characters.
[[nodiscard]] int MachineHostName(SharedString& nameOut);

} // namespace brask
