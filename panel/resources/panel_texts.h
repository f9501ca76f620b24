// The five-language text rows of the panel's shell (panel_rows.rows): message-box titles, window
// creation failures, the start menu. kPanelRowList lists every row (tests check them all).
#pragma once

#include "foundation/message_text.h"

namespace brask {

#include "panel/resources/panel_rows.inc"

} // namespace brask
