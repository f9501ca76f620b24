// The shared country table.
#include "config/country_table.h"

namespace brask {

// The bound comes from the entries, so a missing or extra entry conflicts with the declaration.
const char* const kCountryTable[] = {
#include "config/country_names.inc"
};

} // namespace brask
