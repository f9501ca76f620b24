// libFuzzer target: the checksum-service listener's reading of a received datagram. Each input is
// one datagram, handed over in a buffer of exactly its size, so that AddressSanitizer reports any
// read past it: the request decoding, the echo's header change and the DNS answer of the higher
// protocol versions. Built only by the clang "fuzz" preset (scripts/build_and_test.sh fuzz).
#include "classifiers/checksum_record.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brask;
  if (size > 512) {
    return 0; // the listener reads no longer datagram
  }
  const auto count = static_cast<uint32_t>(size);
  std::unique_ptr<uint8_t[]> datagram(new uint8_t[size == 0 ? 1 : size]);
  if (size != 0) {
    memcpy(datagram.get(), data, size);
  }
  ChecksumRequest request;
  if (DecodeChecksumRequest(datagram.get(), count, request)) {
    // What decodes holds a whole label of a record's length.
    const uint32_t label = datagram[12];
    if ((label != 48 && label != 64) || count < 13 + label ||
        request.recordVersion != (label == 48 ? 3 : 2) || request.protocolVersion > 15) {
      abort();
    }
    MarkChecksumEcho(datagram.get(), request.protocolVersion == 0, true, false);
  }
  ByteBuffer answer;
  int32_t length = 0;
  if (BuildChecksumDnsAnswer(data, count, true, true, answer, length) == 0 &&
      (length < 12 || answer.Size() < length + 2)) {
    abort();
  }
  return 0;
}
