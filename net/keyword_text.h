// Reading the value after a leading keyword of a protocol line ("Content-Length:", "MAIL FROM:"),
// shared by the HTTP client and the SMTP server.
//
// No state: any thread.
#pragma once

#include "foundation/shared_string.h"
#include "foundation/text_slice.h"

namespace brask {

// When the line begins with the keyword (ASCII case ignored), valueOut receives the rest of the
// line after it, without one trailing CR LF and with its spaces kept (callers trim), and the
// result is 1. Otherwise 0 and valueOut is unchanged.
[[nodiscard]] int TakeAfterKeyword(const SharedString& line, const TextSlice& keyword,
                                   SharedString& valueOut);

} // namespace brask
