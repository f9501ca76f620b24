// The five-language texts of the Advanced Configuration sheet (advanced_rows.rows): its caption
// and the items of its pages' drop-down lists. kAdvancedRowList lists every row (tests check them
// all).
#pragma once

#include "foundation/message_text.h"

namespace brask {

#include "panel/sheets/advanced_rows.inc"

} // namespace brask
