// Number texts (decimal and base-36 writers, zero-padded fields, yes/no) and the OEM copy of a
// narrow text. The SharedString members of this family (ToInt, AppendInt, FitRight, MakeUpper,
// AnsiToOem ...) are declared in shared_string.h. All functions are pure and thread-safe.
#pragma once

#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

// The digit characters of every base from 2 to 36.
inline constexpr char kBase36Digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// The decimal text of value fitted to width with '0' in front (SharedString::FitRight): (7, 2)
// gives "07", (123, 2) "23", (-5, 3) "0-5".
SharedString FormatIntZeroPadded(int32_t value, int32_t width);
SharedString FormatUnsignedZeroPadded(uint32_t value, int32_t width);
// "Y" for true, "N" for false.
SharedString FormatYesNo(bool flag);
// A new string: the text in the OEM code page (CP850) when it holds a byte of 0x80 or above or
// a zero byte, else a shared copy of text.
SharedString AnsiToOemCopy(const SharedString& text);

} // namespace brask
