// The text form of a static route by e-mail domain, as the keys "SMTPStaticRoute",
// "ExchStaticRoute" and "FromStaticRoute" hold it: the domain, ":", the host, ":", the port in
// decimal. A host holding ":" (an IPv6 address) stands in double quotes. The server reads the
// entries into its routes, the administration program reads and writes them in its route list,
// so both use these two functions. Pure functions; any thread.
#pragma once

#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

// The port of a route entry without one, or with 0 or 1.
inline constexpr int32_t kRouteDefaultPort = 25;

// Splits a route entry "domain:host[:port]": a double quote toggles quoting and is dropped, a
// ':' inside quotes is text, a ':' in the port ends the walk (the rest is ignored). Domain and
// host are trimmed of white space; the port is the decimal number at the start of its part
// (blanks and one sign allowed, none gives 0), and 0 or 1 give 25. True when the host is not
// blank; the outputs are set either way.
bool ParseRouteEntry(const SharedString& entry, SharedString& domainOut, SharedString& hostOut,
                     int32_t& portOut);

// Writes domain ":" host ":" port into entryOut, the host in double quotes when it holds ':'.
// Domain and host are trimmed of white space first. False, entryOut unchanged, when either is
// blank. The caller keeps ':' and '"' out of the domain and '"' out of the host: this form cannot
// carry them.
bool FormatRouteEntry(const SharedString& domain, const SharedString& host, int32_t port,
                      SharedString& entryOut);

} // namespace brask
