// Five-language message texts: the row shape (English, German, French, Italian, Spanish), the
// lookup of the current language's text, placeholder filling, the localized error line of a
// status code, and two small text builders (message size, duration).
//
// Narrow texts are Windows-1252. Rows are constant data defined once each, next to the code that
// shows them; files of rows are written in UTF-8 and turned into C literals by
// scripts/gen_message_rows.py. Placeholders are upper-case words in angle brackets ("<HOST>");
// every text of a row holds the same set of them.
//
// Every function here reads constant rows and the process-wide language number and builds new
// strings: all may be called from any thread.
#pragma once

#include "foundation/shared_string.h"

#include <cstdint>
#include <span>

namespace brask {

class WideStringArray;
struct FileFailure;

// One message in five languages, indexed by the language number (process_state.h).
struct MessageRow {
  const char* text[5];
};

// A status code and the row of its error text.
struct ErrorCodeRow {
  int32_t code;
  const MessageRow* row;
};

// The row's text for the current language (CurrentLanguage(), which never exceeds 4).
SharedString GetLocalizedText(const MessageRow& row);
// The row's text for the given language; a number above 4 gives the English text.
SharedString GetLocalizedTextIn(const MessageRow& row, uint32_t language);

// The row's text for the current language as UTF-16 (from Windows-1252).
WideString GetLocalizedWideText(const MessageRow& row);

// Placeholder filling. Each gives a new string in which every occurrence of the tag (matched
// byte for byte, case-sensitively, left to right) is replaced by the value; the inserted value is
// not scanned again. A null or empty tag, a null value, or a text shorter than the tag gives an
// unchanged copy; an empty value removes the tag. The source is not changed. With two or three
// pairs, each pair works on the result of the one before, so a value of the first pair that
// holds the second tag gets that tag replaced too.
SharedString ReplaceTag(const SharedString& text, const char* tag, const SharedString& value);
SharedString ReplaceTwoTags(const SharedString& text, const char* tag1, const char* value1,
                            const char* tag2, const char* value2);
SharedString ReplaceThreeTags(const SharedString& text, const char* tag1, const char* value1,
                              const char* tag2, const char* value2, const char* tag3,
                              const char* value3);

// The localized error line of a status code: "Error: " (localized), the code's text, " [code]".
// The TLS codes 160..167 begin with "TLS/SSL Problem: " instead; a code without a text of its
// own (0, negative codes, unused numbers) gives "Unknown Error", so the code is never lost.
// The line of a file code (the create, open and write texts, and 63) goes on with the file and
// the system's reason (FileFailureText) when the calling thread noted a failure of that kind
// (foundation/file_failure.h); the note is taken, so it is shown once.
SharedString ErrorText(int32_t code);
// The same line without the file detail, and without taking a note: for texts that leave the
// machine (delivery reports) or that must keep one form (statistics records).
SharedString ErrorTextForReport(int32_t code);
// The localized reason of a system error number (errno): a text of its own for the reasons that
// have one (no such file, permission denied, no space left ...), else the system's text followed
// by the number in parentheses.
SharedString FileErrorReasonText(int systemError);
// " (file <FILE>: <REASON>)", localized, for a noted failure.
SharedString FileFailureText(const FileFailure& failure);

// The row of a status code's text, or null when the code has none.
const MessageRow* FindErrorRow(int32_t code);
// Every status code with a text of its own, sorted by code (for tests and listings).
std::span<const ErrorCodeRow> ErrorCodeRows();

// Appends "Message size is " and the size: up to 1024 in bytes ("1024 Bytes"), above in whole
// kilobytes ("1 K" for 1025..2047), as one wide line. The array's own lock serialises the append.
void AddMessageSizeLine(uint32_t size, WideStringArray& linesOut);

// An amount of disk space in whole units: below one megabyte (1048576 bytes) in kilobytes
// ("512 KB"), else in megabytes ("51200 MB"), rounded down.
SharedString DiskSpaceText(uint64_t bytes);

// Days, hours and minutes split off only when the seconds exceed a whole unit, then the rest in
// seconds: 61 gives "1m 1s", 3600 "60m 0s", 86400 "24h 0s", 90061 "1d 1h 1m 1s", 0 "0s".
SharedString DurationText(uint32_t seconds);

// True when all five texts are present and non-empty and each holds the same placeholders (the
// same multiset of "<UPPER>" words). For tests of every file of rows.
bool IsWellFormedRow(const MessageRow& row);

} // namespace brask
