// Test helper: the lines of a reason list as standard strings, for comparison with a table.
#pragma once

#include "foundation/ptr_array.h"

#include <string>
#include <vector>

namespace brask {

inline std::vector<std::string> ReasonLines(const StringArray& list) {
  std::vector<std::string> lines;
  for (uint32_t i = 1; i <= list.Count(); ++i) {
    lines.emplace_back(list.At(i)->CStr());
  }
  return lines;
}

} // namespace brask
