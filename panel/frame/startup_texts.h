// The five-language texts of the start-up sequence (startup_rows.rows). kStartupRowList lists
// every row.
#pragma once

#include "foundation/message_text.h"

namespace brask {

#include "panel/frame/startup_rows.inc"

} // namespace brask
