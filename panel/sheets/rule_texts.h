// The five-language texts of the S/MIME and DKIM rule list pages (rule_rows.rows). kRuleRowList
// lists every row (tests check them all).
#pragma once

#include "foundation/message_text.h"

namespace brask {

#include "panel/sheets/rule_rows.inc"

} // namespace brask
