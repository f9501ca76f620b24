// Plain text to HTML, for disclaimers that exist only as text.
//
// Both functions work on the caller's values only: any thread.
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"

namespace brask {

// The text with '"', '&', '<' and '>' written as "&quot;", "&amp;", "&lt;" and "&gt;"; every
// other character as it is.
WideString HtmlEscape(const WideString& text);

// A new array with one HTML line per line: the escaped line followed by "<p></p>" when it is
// empty or only spaces, else by "<br>".
WideStringArray TextLinesToHtml(const WideStringArray& lines);

} // namespace brask
