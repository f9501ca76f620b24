// The five-language texts of the data exchange and the input checks (exchange_rows.rows).
// kExchangeRowList lists every row (tests check them all).
#pragma once

#include "foundation/message_text.h"

namespace brask {

#include "panel/shell/exchange_rows.inc"

} // namespace brask
