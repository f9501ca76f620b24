// Counted receive, RC4 and inflation of the compressed transfer between two gateways.
#include "mailformat/compressed_receive.h"

#include "foundation/disk_file.h"
#include "foundation/rc4.h"
#include "foundation/status_codes.h"
#include "mailformat/zlib_stream.h"
#include "net/socket.h"

namespace brask {

int ReceiveCompressedToFile(Socket& socket, DiskFile& file, uint64_t count, uint32_t blockSize,
                            uint32_t readTimeoutMs, uint32_t sessionTimeoutMs, bool decipher,
                            const SharedString& key, uint64_t outputLimit, const uint64_t* options,
                            const ReceiveGuard& guard) {
  static_cast<void>(options);
  Rc4State cipher{};
  if (decipher) {
    key.InitRc4State(cipher);
  }
  ZlibStream stream;
  const bool ready = stream.InflateInit(outputLimit) == 0;
  file.EnableWriteBuffer();
  const int code = socket.ReceiveCountedBlocks(
      count, blockSize, readTimeoutMs, sessionTimeoutMs, 0, Socket::SessionRule::kReadCode,
      [&](uint8_t* block, uint32_t size, bool last) {
        if (!ready) {
          return kStatusExpandData;
        }
        if (decipher) {
          Rc4Crypt(block, static_cast<int32_t>(size), cipher);
        }
        if (stream.InflateFeed(block, static_cast<int32_t>(size), file, last)) {
          return 0;
        }
        // The output limit keeps its own code; a failed write is a failed expansion here.
        return stream.FailureStatus() == kStatusInflateLimit ? kStatusInflateLimit
                                                             : kStatusExpandData;
      },
      guard);
  const bool ended = stream.StreamEnded();
  stream.InflateEnd();
  stream.FreeBuffers();
  const bool written = file.DisableWriteBuffer();
  if (code != 0) {
    return code;
  }
  // A count that ended before the stream did (or a count of 0) expanded nothing whole.
  if (!written || !ended) {
    return kStatusExpandData;
  }
  return 0;
}

} // namespace brask
