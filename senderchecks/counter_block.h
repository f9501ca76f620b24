// The statistics counter blocks of the gateway ("StINTR-B.dat", "StMRTG-B.dat"): 18 unsigned
// 32-bit counters, kept on disk as their 72 bytes in memory order (little-endian) and nothing else.
//
// The counters are atomics that other threads keep changing while a block is written; each is
// read once, so a counter changed meanwhile is saved with its old or its new value.
#pragma once

#include "foundation/shared_string.h"

#include <atomic>
#include <cstdint>

namespace brask {

inline constexpr int32_t kCounterBlockCount = 18;
inline constexpr int32_t kCounterBlockBytes = kCounterBlockCount * 4;

// Replaces the file at path with the 72 bytes of the block (through DurableFileWriter, so a
// failed write leaves the old file). Returns true when all 72 bytes are on disk. Any thread.
[[nodiscard]] bool WriteCounterBlock(const SharedString& path, const std::atomic<uint32_t>* block);

// Reads up to 72 bytes of the file at path straight into the block: a shorter file replaces only
// as many leading bytes as it holds, a missing file leaves the block as it is. Returns true only
// when all 72 bytes were read. Called before other threads use the block.
[[nodiscard]] bool ReadCounterBlock(const SharedString& path, std::atomic<uint32_t>* block);

} // namespace brask
