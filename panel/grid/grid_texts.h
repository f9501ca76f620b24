// The five-language texts of the grid views (grid_rows.rows). kGridRowList lists every row.
#pragma once

#include "foundation/message_text.h"

namespace brask {

#include "panel/grid/grid_rows.inc"

} // namespace brask
