// The five-language texts of the S/MIME policy pages (smime_policy_rows.rows).
// kSmimePolicyRowList lists every row (tests check them all).
#pragma once

#include "foundation/message_text.h"

namespace brask {

#include "panel/sheets/smime_policy_rows.inc"

} // namespace brask
