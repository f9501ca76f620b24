// The five-language texts of the Options sheet (options_rows.rows): group captions, the DKIM tab
// title and the wizard's spam-blocking levels. kOptionsRowList lists every row (tests check them
// all).
#pragma once

#include "foundation/message_text.h"

namespace brask {

#include "panel/sheets/options_rows.inc"

} // namespace brask
