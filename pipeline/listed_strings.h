// The search for listed strings (configured words and phrases) in a subject or a body text, and
// the excerpt around a match that logs and reports show after "The line is: ".
//
// An entry is found as WideSlice::Find finds it with wildcards ('*', '?', '#') and whole words
// (an entry longer than two characters that begins and ends with white space), ignoring case
// unless the caller asks for case-sensitive search. The search takes time linear in the text:
// a short list reads the text once for all its entries without wildcards (on a longer text only
// every few places, when those entries are at least three characters long; those with wildcards
// are searched one at a time), a longer text against many entries is searched in one pass of
// PhraseScanner; both give the answers of the search entry by entry. The scanners of the last few
// lists are kept and used again while a list's entries stay the same, since a configured list is
// searched with every message. Pure functions apart from that cache, which locks itself; any
// thread.
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

// True for the first non-blank entry, in list order, found in text: entryOut receives the entry
// and excerptOut the ExcerptAtMatch of its first match. False for a blank text, and when no entry
// is found (outs untouched). Entries of blanks only are skipped.
bool FindListedString(const WideStringArray& patterns, const WideString& text, bool caseSensitive,
                      WideString& entryOut, WideString& excerptOut);

// False at once when the text is empty or the list has no entry; else FindListedString.
bool FindListedStringIfAny(const WideStringArray& patterns, const WideString& text,
                           bool caseSensitive, WideString& entryOut, WideString& excerptOut);

// The part of text around a match at position (0-based) of length characters: from about 15
// characters before the match, moved to just after white space found within 10 more characters
// to the left, to about 16 characters after the match, cut at white space found within 10 more
// characters to the right; trimmed of white space at both ends. A position outside the text gives
// the empty text.
WideString ExcerptAtMatch(const WideString& text, int32_t position, int32_t length);

} // namespace brask
