// The five-language texts of the shared window operations and the status bar (window_rows.rows).
// kWindowRowList lists every row (tests check them all).
#pragma once

#include "foundation/message_text.h"

namespace brask {

#include "panel/shell/window_rows.inc"

} // namespace brask
