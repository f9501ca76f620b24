// The priority of a message built from two priorities (1 highest, 3 normal, 5 lowest), as the
// pipelines and the generated mails combine a queue priority with a header priority.
#pragma once

#include <cstdint>

namespace brask {

// 1 when either is 1; else 5 when either is 5; else the smaller (the higher priority). An
// explicit highest priority thus wins over an explicit lowest one. Pure; any thread.
uint32_t MergePriority(uint32_t queuePriority, uint32_t headerPriority);

} // namespace brask
