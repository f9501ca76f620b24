// TnefStream: bounded, summing reads of a TNEF file through a 16 KB buffer. See tnef_decoder.h.
#include "mailformat/tnef_decoder.h"

#include <algorithm>
#include <cstring>

namespace brask {
namespace {

// Serves bytes from a file while tracking an absolute position, a stack of end positions and a
// stack of checksums. Read, Skip and CopyTo first compare the request with Remaining, then go
// through Take, which tests no bound itself but refills the buffer, adds to the sums and advances
// the position. The number readers build on Read. Pushes and pops must pair up, innermost first.
constexpr uint32_t kTnefBufferSize = 16384;

} // namespace

TnefStream::TnefStream(DiskFile& file) : file_(file), buffer_(kTnefBufferSize) {
  fileSize_ = file_.Size();
}

bool TnefStream::SeekTo(uint64_t position) {
  if (position > fileSize_ || !file_.SeekTo(position)) {
    return false;
  }
  // The buffered bytes belong to the old position, so they must go, or Take would hand them out as
  // data of the new one. Bounds and sums stay as they are.
  position_ = position;
  bufferedCount_ = 0;
  nextByte_ = 0;
  return true;
}

uint64_t TnefStream::Remaining() const {
  const uint64_t end = bounds_.empty() ? fileSize_ : std::min(bounds_.back(), fileSize_);
  return end > position_ ? end - position_ : 0;
}

void TnefStream::PushBound(uint64_t n) {
  const uint64_t left = Remaining();
  // Ends are absolute: at position 100 with 50 bytes left, a request for 80 pushes 150. Taking the
  // minimum first also keeps the addition from overflowing for kTnefNoLimit.
  bounds_.push_back(position_ + std::min(n, left));
}

void TnefStream::PopBound() {
  if (!bounds_.empty()) {
    bounds_.pop_back();
  }
}

void TnefStream::PushSum() {
  sums_.push_back(0);
}

uint32_t TnefStream::PopSum() {
  if (sums_.empty()) {
    return 0;
  }
  const uint32_t sum = sums_.back();
  sums_.pop_back();
  return sum;
}

void TnefStream::AddToSums(const uint8_t* bytes, uint64_t n) {
  if (sums_.empty() || n == 0) {
    return;
  }
  const uint32_t sum = TnefChecksum(bytes, static_cast<size_t>(n));
  for (uint32_t& running : sums_) {
    // Enclosing sums grow along with the innermost. They wrap at 65536: 0xFFF0 plus 0x20 gives
    // 0x0010.
    running = (running + sum) & 0xFFFF;
  }
}

uint64_t TnefStream::Take(uint8_t* bytes, uint64_t n) {
  uint64_t got = 0;
  while (got < n) {
    if (nextByte_ == bufferedCount_) {
      // A refill may run past the current bound; only bytes handed out count in the position and
      // sums.
      const int32_t read = file_.ReadRaw(buffer_.data(), static_cast<int32_t>(kTnefBufferSize));
      if (read <= 0) {
        break;
      }
      bufferedCount_ = static_cast<uint32_t>(read);
      nextByte_ = 0;
    }
    const uint64_t part = std::min<uint64_t>(n - got, bufferedCount_ - nextByte_);
    if (bytes != nullptr) {
      std::memcpy(bytes + got, buffer_.data() + nextByte_, static_cast<size_t>(part));
    }
    // Summed even when bytes is null, so skipped data still count in the checksum.
    AddToSums(buffer_.data() + nextByte_, part);
    nextByte_ += static_cast<uint32_t>(part);
    got += part;
  }
  position_ += got;
  return got;
}

bool TnefStream::Read(void* bytes, uint64_t n) {
  if (n > Remaining()) {
    return false;
  }
  return Take(static_cast<uint8_t*>(bytes), n) == n;
}

bool TnefStream::Skip(uint64_t n) {
  if (n > Remaining()) {
    return false;
  }
  return Take(nullptr, n) == n;
}

bool TnefStream::CopyTo(DiskFile& output, uint64_t n) {
  if (n > Remaining()) {
    return false;
  }
  std::vector<uint8_t> block(kTnefBufferSize);
  while (n > 0) {
    const uint64_t want = std::min<uint64_t>(n, kTnefBufferSize);
    if (Take(block.data(), want) != want) {
      return false;
    }
    const auto count = static_cast<int32_t>(want);
    if (output.Write(block.data(), count) != count) {
      return false;
    }
    n -= want;
  }
  return true;
}

bool TnefStream::ReadU16(uint16_t& valueOut) {
  uint8_t b[2];
  if (!Read(b, 2)) {
    return false;
  }
  valueOut = static_cast<uint16_t>(b[0] | (b[1] << 8));
  return true;
}

bool TnefStream::ReadU32(uint32_t& valueOut) {
  uint8_t b[4];
  if (!Read(b, 4)) {
    return false;
  }
  valueOut = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
             (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
  return true;
}

bool TnefStream::ReadU64(uint64_t& valueOut) {
  uint32_t low = 0;
  uint32_t high = 0;
  if (!ReadU32(low) || !ReadU32(high)) {
    return false;
  }
  // The low half comes first in the stream.
  valueOut = (static_cast<uint64_t>(high) << 32) | low;
  return true;
}

uint16_t TnefChecksum(const void* bytes, size_t count) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  uint32_t sum = 0;
  for (size_t i = 0; i < count; ++i) {
    sum += p[i];
  }
  // Wrapping of the 32-bit sum does no harm, since 2^32 is a multiple of 65536.
  return static_cast<uint16_t>(sum & 0xFFFF);
}

} // namespace brask
