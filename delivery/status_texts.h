// Enhanced status codes (RFC 3463) of delivery status notifications and reports: completing a
// missing or malformed code from the program's own status code, and the texts of a code (a
// title, the "overview", and description lines) from the override file "smtpdsn.txt" in the
// program folder, which an administrator may edit while the server runs, then from the built-in
// table of the same form.
//
// A status text list is a list of lines: a code line (IsEnhancedStatusCode), the next line as the
// title, and the lines up to the next code line as the description. Only the subject and detail
// of a code are compared, never its class digit (SameStatusDetail).
//
// Every function is stateless and may be called from any thread; nothing is cached, so an edit
// of "smtpdsn.txt" counts from the next lookup.
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

// The title given when no entry describes a well-formed code.
inline constexpr const char16_t* kNoStatusDescription = u"No ESC description available";
// The override file in the program folder.
inline constexpr const char* kStatusTextFileName = "smtpdsn.txt";

// When code has a status code of its own (host, connection, DNS and quota failures, the two
// message handling problems), replaces statusOut by it and returns true; otherwise leaves
// statusOut alone and returns false.
bool StatusCodeForError(int32_t code, SharedString& statusOut);

// True when statusInOut was well-formed already or StatusCodeForError supplied one. Otherwise
// sets it to "4.0.0" when options has kDsnRepeatedProblem (delivery/dsn_message.h), else to
// "5.0.0", and returns false.
bool ResolveStatusCode(int32_t code, SharedString& statusInOut, uint64_t options);

// True when line and status have the same length and either are 5 long with the same third and
// fifth characters, or 6 long with the same third, fifth and sixth characters (a two-digit detail
// such as 5.7.10). The class digit is never compared; any other length gives false.
bool SameStatusDetail(const TextSlice& line, const TextSlice& status);

// The first code line of lines that SameStatusDetail accepts and that has a line after it: its
// title (UTF-8 decoded) replaces titleOut and its description lines (up to the next code line)
// are appended to descriptionOut. False, outputs untouched, when no entry matches.
bool FindStatusText(const StringArray& lines, const SharedString& status, WideString& titleOut,
                    WideStringArray& descriptionOut);

// Appends the 262 lines (62 entries) of the built-in table. Returns true.
bool AppendBuiltinStatusTexts(StringArray& lines);

// The texts of a well-formed status: first from "smtpdsn.txt" in the program folder of the
// current AppContext, else from the file's lines followed by the built-in table. False for a
// malformed status or when no entry matches. Needs a current AppContext for the override file
// (without one only the built-in table is read).
bool DsnStatusText(const SharedString& status, WideString& titleOut,
                   WideStringArray& descriptionOut);

// Completes statusInOut (ResolveStatusCode) and gives its overview and description lines: after
// a replacement by "4.0.0"/"5.0.0" the overview is ErrorTextForReport(code) and no lines are added;
// else the title found by DsnStatusText with its lines, or kNoStatusDescription.
void DescribeStatus(int32_t code, SharedString& statusInOut, WideString& overviewOut,
                    WideStringArray& descriptionOut, uint64_t options);

// DescribeStatus without the description lines.
void StatusOverview(int32_t code, SharedString& statusInOut, WideString& overviewOut,
                    uint64_t options);

} // namespace brask
