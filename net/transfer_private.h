// Small helpers shared by the line and file transfers of the network layer.
#pragma once

#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

// The session time-outs of the line and message readers.
constexpr uint32_t kCommandLineTimeoutMs = 300000;

// Pauses for milliseconds through the tick source in slices of at most sliceMs, ending as soon
// as the run flag is cleared or no more than 1 ms is left.
void PauseWhileRunning(uint32_t milliseconds, uint32_t sliceMs);

// What is left of totalMs since the start tick: 0 once it has passed.
uint32_t RemainingMs(uint32_t startTick, uint32_t totalMs);

// Appends n bytes to text, growing its room geometrically (text capacity grows in small steps
// otherwise), so that a text built from many pieces a peer sends costs linear time.
void AppendGrowing(SharedString& text, const char* bytes, int32_t n);

} // namespace brask
