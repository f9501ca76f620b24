// Counter blocks on disk: 72 bytes, little-endian, written through the durable writer.
#include "senderchecks/counter_block.h"

#include "foundation/disk_file.h"
#include "foundation/durable_file_writer.h"

#include <array>

namespace brask {

bool WriteCounterBlock(const SharedString& path, const std::atomic<uint32_t>* block) {
  std::array<uint8_t, kCounterBlockBytes> bytes{};
  for (int32_t i = 0; i < kCounterBlockCount; ++i) {
    const uint32_t value = block[i].load(std::memory_order_relaxed);
    for (int32_t b = 0; b < 4; ++b) {
      bytes[i * 4 + b] = static_cast<uint8_t>(value >> (8 * b));
    }
  }
  return WriteFileDurably(path, bytes.data(), kCounterBlockBytes);
}

bool ReadCounterBlock(const SharedString& path, std::atomic<uint32_t>* block) {
  DiskFile file(path);
  if (!file.Open(kFileModeRead)) {
    return false;
  }
  std::array<uint8_t, kCounterBlockBytes> bytes{};
  int32_t total = 0;
  while (total < kCounterBlockBytes) {
    const int32_t n = file.ReadRaw(bytes.data() + total, kCounterBlockBytes - total);
    if (n <= 0) {
      break;
    }
    total += n;
  }
  static_cast<void>(file.Close()); // opened for reading: nothing to lose
  // Whole and partial counters: the bytes read replace the leading bytes of the block.
  for (int32_t i = 0; i < kCounterBlockCount && i * 4 < total; ++i) {
    uint32_t value = block[i].load(std::memory_order_relaxed);
    for (int32_t b = 0; b < 4 && i * 4 + b < total; ++b) {
      value &= ~(uint32_t{0xFF} << (8 * b));
      value |= uint32_t{bytes[i * 4 + b]} << (8 * b);
    }
    block[i].store(value, std::memory_order_relaxed);
  }
  return total == kCounterBlockBytes;
}

} // namespace brask
