// Small operations that several parts of the gateway share: the transfer rate of a sent file,
// one-step changes of a message priority (1 highest .. 5 lowest), the shape test of an enhanced
// status code (RFC 3463), the split of a numeric suffix off a name, and the size-limit test with a
// general and a specific limit.
//
// All functions are pure (TransferRate reads the file's size and the tick count) and may be
// called from any thread.
#pragma once

#include "foundation/disk_file.h"
#include "foundation/shared_string.h"
#include "foundation/text_slice.h"

#include <cstdint>

namespace brask {

// Bytes per second of a transfer of size bytes that started at startTick and ends at nowTick
// (millisecond tick counts). A tick count below the start (the counter wrapped) gives the
// difference one lower. A transfer under one second counts as one second; a size of 0 gives 0.
uint32_t TransferRateOfSize(uint64_t size, uint32_t startTick, uint32_t nowTick);

// TransferRateOfSize of an open file's size, from startTick to the tick count now.
uint32_t TransferRate(DiskFile& file, uint32_t startTick);

// TransferRateOfSize of the size of the file at path (0 when it is missing or empty).
uint32_t TransferRateOfPath(const SharedString& path, uint32_t startTick);

// One step lower: priority + 1 while below 5, else unchanged.
int32_t LowerPriority(int32_t priority);
// One step higher: priority - 1 while above 1, else unchanged.
int32_t RaisePriority(int32_t priority);

// True when the text begins like an enhanced status code: a class digit '2', '4' or '5', '.',
// a digit, '.', a digit. Nothing after the fifth character is examined, so "5.1.10" passes and a
// two-digit subject such as "5.10.1" does not.
bool IsEnhancedStatusCode(const TextSlice& text);

// Cuts the text at its first ':' and returns the decimal number after it (as
// SharedString::ToInt reads it), or 1 when that is 0; without a ':' the text stays and the
// result is 1. Block-list zones are written "zone:mask" with a mask of address families (1 IPv4,
// 2 IPv6, 3 both).
int32_t SplitOffPort(SharedString& text);

// True when size exceeds the limit that applies: the specific limit when it is not 0, else the
// general one; no limit (both 0) and a size of 0 never exceed.
bool ExceedsSizeLimit(uint32_t generalLimit, uint32_t specificLimit, uint32_t size);

} // namespace brask
