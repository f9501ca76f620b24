// The receiving side of the compressed transfer between two gateways: a counted number of bytes
// on a connection, optionally RC4-enciphered with a key the two gateways share, carrying one
// zlib stream (RFC 1950) that is expanded into a file as it arrives.
//
// It sits with the zlib stream of the mail formats rather than in the network layer, which
// provides the counted block receive it runs on (Socket::ReceiveCountedBlocks). The function
// runs in its caller's thread on a Socket that only that thread uses.
#pragma once

#include "foundation/shared_string.h"
#include "net/socket.h"

#include <cstdint>

namespace brask {

class DiskFile;

// Receives exactly count bytes in reads of at most blockSize bytes, each within the smaller of
// readTimeoutMs and the rest of sessionTimeoutMs; deciphers every block with RC4 keyed once from
// key when decipher is set; inflates the stream and writes the expanded bytes to the open file
// (through its write buffer, written out in any case). The file takes at most outputLimit
// expanded bytes. Bytes that cannot be expanded do not end the receive early: the rest of the
// count is still read, so that it is never taken for commands.
// Results: 0; 62 the data could not be expanded (corrupt, cut short, wrong key) or written;
// kStatusInflateLimit more than outputLimit bytes would come out; 9 a read ran out (also when
// the session time has passed); 1 stopping; 11, 8 or a socket error number for a broken
// connection. The options word is that of the connection (nothing is logged here). A guard
// (when set) may end the receive with its own code, as with Socket::ReceiveCountedBlocks.
[[nodiscard]] int ReceiveCompressedToFile(Socket& socket, DiskFile& file, uint64_t count,
                                          uint32_t blockSize, uint32_t readTimeoutMs,
                                          uint32_t sessionTimeoutMs, bool decipher,
                                          const SharedString& key, uint64_t outputLimit,
                                          const uint64_t* options, const ReceiveGuard& guard = {});

} // namespace brask
