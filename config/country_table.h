// The table of country-code top-level domains with their English names ("de - Germany") that
// both programs share: the server's country lookup and the administration program's country
// list read the one table.
#pragma once

#include <cstdint>

namespace brask {

// Number of entries of the country table.
inline constexpr uint32_t kCountryCount = 248;

// The entries, "code - name", in table order.
extern const char* const kCountryTable[kCountryCount];

} // namespace brask
