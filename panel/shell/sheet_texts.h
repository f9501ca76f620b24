// The five-language button texts of the property sheets and their wizard form (sheet_rows.rows).
// kSheetRowList lists every row (tests check them all).
#pragma once

#include "foundation/message_text.h"

namespace brask {

#include "panel/shell/sheet_rows.inc"

} // namespace brask
