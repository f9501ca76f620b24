// The five-language texts of the Options sheet (options_rows.rows): group captions, the DKIM tab
// title, the wizard's spam-blocking levels and the Connections page's routing choices.
// kOptionsRowList lists every row (tests check them all).
#pragma once

#include "foundation/message_text.h"

namespace brask {

#include "panel/sheets/options_rows.inc"

} // namespace brask
