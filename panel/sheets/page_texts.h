// The five-language texts shared by the configuration pages (page_rows.rows): the nine actions of
// the action combo boxes and the refusal of the junk-folder action. kPageRowList lists every row
// (tests check them all).
#pragma once

#include "foundation/message_text.h"

namespace brask {

#include "panel/sheets/page_rows.inc"

} // namespace brask
