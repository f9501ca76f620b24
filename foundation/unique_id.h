// Texts that must be unique or that carry a list as one line: the unique identifier of a
// "Message-ID: " header and of a CRAM-MD5 challenge, the colon-joined list of mail exchanger
// names (StringArray::JoinWithColons, declared in foundation/ptr_array.h) and the comma-separated
// counters of the monitoring reply.
#pragma once

#include "foundation/shared_string.h"

#include <array>
#include <cstdint>

namespace brask {

// A new identifier "<" seconds "." ticks "." process "." thread "." random "@" host ">": the
// StampSeconds now, the 32-bit millisecond tick count, the process and thread ids and 64 bits
// from the kernel's random source, all in unsigned decimal without padding. The random part
// makes identifiers made on one thread within one tick differ and keeps AUTH challenges
// unpredictable. Thread-safe. Ends the process when the system has no random source.
SharedString MakeUniqueId(const SharedString& host);

// The counter record of the monitoring (MRTG) request: 35 unsigned 32-bit values.
constexpr int kMonitoringCounterCount = 35;
using MonitoringCounterRecord = std::array<uint32_t, kMonitoringCounterCount>;

// Each counter in unsigned decimal followed by ",", in record order (the text ends with ",").
// Thread-safe.
SharedString MonitoringCountersText(const MonitoringCounterRecord& counters);

} // namespace brask
