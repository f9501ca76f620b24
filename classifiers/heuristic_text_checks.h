// The checks on host names, addresses, the subject, the text body lines and the plain text that
// the heuristic scorer combines into its rules. Plain functions without state: each reads only
// its arguments (and constant tables), so any thread may call them.
//
// Letter, digit and white space are fixed character classes (IsWideLetterChar, '0'..'9',
// IsWideSpaceChar), never the C library's locale-dependent ones: a verdict on a text must not
// change with the locale the server runs under. A line list is the message's text body lines,
// addressed by 1-based line numbers; a line is blank when WideString::IsBlank holds.
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "foundation/text_slice.h"
#include "mailformat/header_field.h"

#include <cstdint>
#include <vector>

namespace brask {

// True for a HELO name that is an address literal ("[...]"), holds a byte that is zero or above
// 0x7F, is empty, consists only of digits and dots, or holds at most one dot (two labels).
bool IsBadHeloName(const SharedString& name);

// True when the name contains (case ignored) "dsl", "dynamic", "user" or "cable" anywhere, or
// four digit runs joined by "-" or by ".".
bool IsDynamicHostName(const SharedString& name);

// True when the address begins with "-" or "_", or holds a character other than an ASCII letter
// or digit, "-", ".", "@" and "_". An empty address is not strange.
bool IsStrangeSenderAddress(const WideSlice& address);

// The largest number of capitals in a space-separated word that is not made only of capitals;
// 0 for a text without a lower-case letter.
uint32_t MaxCapitalsInMixedWord(const WideString& text);

// Counts quote-like characters, punctuation between letters and digits between letters in the
// subject; each of the three rules that fires adds 10 points to totalInOut and appends its
// reason to reasonsInOut, once. pointsOut, when given, receives the points of each line.
void ScoreSubjectCharacters(const WideSlice& subject, uint32_t& totalInOut,
                            StringArray& reasonsInOut, std::vector<uint32_t>* pointsOut = nullptr);

// A new text holding only the letters of the given one, in order.
WideString LettersOnly(const WideSlice& text);

// The length of the longest run of consecutive non-blank lines that begin with a letter or a
// digit; 0 for an empty list.
uint32_t LongestParagraphRun(const WideStringArray& lines);

// True when at least three lines are longer than 80 characters and hold no word boundary
// character among their first 80.
bool HasSenselessLines(const WideStringArray& lines);

// True when the list holds at least lineNumber + 3 lines, line lineNumber is blank, the next
// line is not blank and has at most 4 characters, and the one after it is blank (a marker).
bool IsIsolatedShortLine(const WideStringArray& lines, uint32_t lineNumber);

// A block of key-value lines between two markers after the fourth line: 1 when every line of
// the block holds ":" and none is blank, 2 when at least four hold ":" but not all lines are
// such, 0 when there is no such block (also for fewer than 12 lines, or a first marker on
// lines 1 to 3).
int FindProseStockLayout(const WideStringArray& lines);

// True when at least four key-value lines ("key: value", the colon at position 0 to 10, fewer
// than 40 characters from it to the end) follow each other; blank lines neither extend nor end
// a run.
bool HasKeyValueRun(const WideStringArray& lines);

// True when the text contains (case ignored) every word of one of the stock tip word sets.
bool HasStockQuoteWords(const WideString& text);

// True when the text holds a numeric character reference ("&#" digits ";"), the trick that
// hides words from filters.
bool HasNumericEntityObfuscation(const WideString& text);

// Tests every field of the list against every bulk header name in table order; each match adds
// the row's points to totalInOut and appends "Header has line" with the name to reasonsInOut,
// so a name in two fields scores twice. Takes its own copy of the list. pointsOut, when given,
// receives the points of each line.
void ScoreBulkHeaderFields(HeaderFieldArray fields, uint32_t& totalInOut, StringArray& reasonsInOut,
                           std::vector<uint32_t>* pointsOut = nullptr);

} // namespace brask
