// The five-language texts of a link that cannot be opened (hyper_link_rows.rows):
// kHyperLinkErrorRows maps each open result with a text of its own to its row; kHyperLinkRowList
// lists every row (tests check them all).
#pragma once

#include "foundation/message_text.h"

namespace brask {

#include "panel/shell/hyper_link_rows.inc"

} // namespace brask
