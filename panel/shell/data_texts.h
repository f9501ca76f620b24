// The five-language texts of the data object (data_rows.rows). kDataRowList lists every row.
#pragma once

#include "foundation/message_text.h"

namespace brask {

#include "panel/shell/data_rows.inc"

} // namespace brask
