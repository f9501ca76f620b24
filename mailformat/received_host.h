// The sending host of a Received field (RFC 5321 section 4.4: "from" domain, then the address
// in square brackets as most servers write it). The backscatter check and the message parser
// use both readers.
//
// Pure functions on the caller's values; any thread.
#pragma once

#include "foundation/shared_string.h"
#include "net/host_addresses.h"

namespace brask {

// After the first "from " (case significant): the host name up to the next white space (none
// when "[" follows at once) and the address of the first "[...]" after it, else the host name
// itself as an address. hostOut gets the name (the address text when the name is blank) and the
// one address. Returns true; false leaves hostOut unchanged.
[[nodiscard]] bool ParseReceivedFromHost(const SharedString& value, HostAddresses& hostOut);

// After the first "from " and the host name: the first run of address characters (digits,
// hexadecimal letters, '.', ':', 'x', 'X') that begins with a digit, is ended by another
// character and parses as an IP address. hostOut gets the name as it is (also blank) and the
// address. Returns true; false leaves hostOut unchanged.
[[nodiscard]] bool ScanReceivedFromHost(const SharedString& value, HostAddresses& hostOut);

} // namespace brask
