// Text between the toolkit and the store. The toolkit holds Unicode text (wxString); the store's
// narrow texts are Windows-1252 (SharedString) and its wide texts UTF-16 (WideString). These are
// the only conversions the panel uses, in both directions.
//
// A character that Windows-1252 cannot hold is reported to the caller, never replaced: a dialog
// that stores what the user typed refuses such a text instead of saving a "?".
//
// All functions are pure and may be called from any thread.
#pragma once

#include "foundation/shared_string.h"

#include <wx/string.h>

#include <cstdint>

namespace brask {

// A Windows-1252 text (every byte has a character, including the five bytes the code page leaves
// undefined, which give the C1 control of the same value).
wxString WxFromAnsi(const SharedString& text);
// The same for a zero-terminated text; null gives the empty string.
wxString WxFromAnsi(const char* text);
// A UTF-16 text; an unpaired surrogate becomes U+FFFD.
wxString WxFromWide(const WideString& text);

// The Windows-1252 form of text. Returns true with textOut set; false when a character has no
// Windows-1252 byte, with textOut unchanged and the position of that character (counted in
// characters from 0) in badIndexOut when given.
[[nodiscard]] bool AnsiFromWx(const wxString& text, SharedString& textOut,
                              int32_t* badIndexOut = nullptr);
// The Windows-1252 form of text with '?' for every character that has no Windows-1252 byte (what a
// list line or a control shows, read back for the program's narrow texts).
SharedString AnsiFromWxOrQuestionMarks(const wxString& text);
// The UTF-16 form of text (characters above U+FFFF as surrogate pairs); always succeeds.
WideString WideFromWx(const wxString& text);

} // namespace brask
