// The one table from errno values and resolver (getaddrinfo) codes to the socket error numbers
// (the Winsock numbering 10004..11004) that status codes, error texts, delivery status rules and
// retry rules test. The network layer maps every failing socket call through it.
#pragma once

namespace brask {

// The socket error number of an errno value: 0 for 0; kWsaUnmappedErrno (10000) for a value the
// table does not know. EPIPE counts as a reset connection (10054), since the peer has gone.
// Thread-safe.
int SocketErrorFromErrno(int errnoValue);

// The socket error number of a getaddrinfo/getnameinfo result: 0 for 0; EAI_NONAME 11001,
// EAI_AGAIN 11002, EAI_FAIL 11003, EAI_NODATA/EAI_ADDRFAMILY 11004; EAI_SYSTEM maps
// errnoValue; the remaining codes map to the nearest socket error. Thread-safe.
int SocketErrorFromResolver(int resolverCode, int errnoValue);

} // namespace brask
