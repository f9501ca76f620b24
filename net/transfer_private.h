// Small helpers shared by the line and file transfers of the network layer.
#pragma once

#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

// The session time-outs of the line and message readers.
constexpr uint32_t kCommandLineTimeoutMs = 300000;

// What is left of totalMs since the start tick: 0 once it has passed.
uint32_t RemainingMs(uint32_t startTick, uint32_t totalMs);

} // namespace brask
