// HTML bodies read as text: HtmlToText turns HTML lines into plain text lines for the content
// checks and the delivery reports; ExtractHtmlLinks collects the target and the visible text of
// every link.
//
// Both read hostile input (any sender's HTML) and run in time linear in its length. Both work
// on the caller's values only and keep no state between calls: any thread may call them.
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/text_slice.h"

#include <cstdint>

namespace brask {

// A conversion that has run for more than this many whole seconds is cut off.
inline constexpr uint32_t kHtmlToTextLimitSeconds = 900;

// Converts HTML lines to text lines appended to textLinesOut (normally empty). The lines are
// joined with one space; tags are dropped, a fixed set of them ends lines or paragraphs (one
// empty line after a paragraph), style sheets are skipped, character references (numeric, the
// four markup ones, "&nbsp;" and the 95 Latin-1 names) are decoded (a numeric one without digits
// or of value 0 modulo 65,536 gives nothing: no line holds U+0000), runs of white space shrink
// to their first character and no line begins with one. The first "<body" tag empties the
// output (also of lines the caller put there), so a title does not reach it; "</html>" ends the
// conversion. Returns false when the conversion was cut off by the time limit, true otherwise
// (also when the run flag was cleared); what was converted until then stays in textLinesOut.
[[nodiscard]] bool HtmlToText(const WideStringArray& htmlLines, WideStringArray& textLinesOut);

// HtmlToText with the millisecond tick count read from ticks instead of the system's counter.
[[nodiscard]] bool HtmlToTextWithTicks(const WideStringArray& htmlLines,
                                       WideStringArray& textLinesOut, uint32_t (*ticks)());

// The text lines HtmlToText gives (into an empty list) joined as JoinWideWords joins them, built
// into joinedOut without the lines; the same return value.
[[nodiscard]] bool HtmlToJoinedText(const WideStringArray& htmlLines, WideString& joinedOut);

// HtmlToJoinedText with the millisecond tick count read from ticks.
[[nodiscard]] bool HtmlToJoinedTextWithTicks(const WideStringArray& htmlLines,
                                             WideString& joinedOut, uint32_t (*ticks)());

// Collects every href attribute of a tag in text: its target (up to a space, a double quote or
// ">") and the link's text (from the end of the tag up to "</a>", read ahead: the scan goes on
// inside it, so a link within another's text is found too), each cleaned (a value holding "<"
// or "&" is read by HtmlToText and keeps its first line; any other is trimmed and unquoted).
// Targets are appended in the ANSI code page to targetsOut, texts to textsOut, in step; a blank
// target gives no entry. Texts of nested or unclosed links overlap, so their cleaning may read
// and copy at most the text's length plus 65,536 characters in all; a link text past that budget
// is cut (only crafted input with many unclosed links reaches it). Returns true when at least
// one link was collected and the scan reached the end; false when nothing was collected or the
// run flag was cleared.
[[nodiscard]] bool ExtractHtmlLinks(const WideSlice& text, StringArray& targetsOut,
                                    WideStringArray& textsOut);

} // namespace brask
