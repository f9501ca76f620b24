// The five-language texts of the main window (frame_rows.rows). kFrameRowList lists every row.
#pragma once

#include "foundation/message_text.h"

namespace brask {

#include "panel/frame/frame_rows.inc"

} // namespace brask
