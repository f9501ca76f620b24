// Message rows, their lookup, and the error and duration texts.
#include "foundation/message_text.h"

#include "foundation/charset.h"
#include "foundation/file_failure.h"
#include "foundation/platform/system_error.h"
#include "foundation/process_state.h"
#include "foundation/ptr_array.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace brask {
namespace {

#include "foundation/error_text_rows.inc"

// Both ends belong to the range; ErrorLineIn gives these codes the TLS prefix instead of the
// general error prefix.
constexpr int32_t kFirstTlsCode = 160;
constexpr int32_t kLastTlsCode = 169; // 168 and 169: DANE

// The placeholders of a text ("<" upper-case letters, digits or '_' ">"), sorted.
std::vector<std::string_view> Placeholders(const char* text) {
  // The views point into text, which must outlive the result. A tag that occurs twice is listed
  // twice.
  std::vector<std::string_view> tags;
  std::string_view all(text);
  size_t open = all.find('<');
  while (open != std::string_view::npos) {
    size_t i = open + 1;
    while (i < all.size() && ((all[i] >= 'A' && all[i] <= 'Z') ||
                              (all[i] >= '0' && all[i] <= '9') || all[i] == '_')) {
      ++i;
    }
    // The last condition refuses an empty "<>".
    if (i < all.size() && all[i] == '>' && i > open + 1) {
      tags.push_back(all.substr(open, i - open + 1));
    }
    // The search goes on right behind this "<", not behind the text just read, so in "<A<FILE>"
    // the inner <FILE> is still found.
    open = all.find('<', open + 1);
  }
  std::sort(tags.begin(), tags.end());
  return tags;
}

// The kind of file failure whose note goes with the text of a row: opening for the create and
// open texts, writing for the write text and for a message that could not be stored.
FileFailureKind FileKindOfRow(const MessageRow* row) {
  // Rows are told apart by address, not by content, so row must point to the shared row objects
  // themselves. A null row, from a code without an entry, gives kNone.
  if (row == &kRowCreateFile || row == &kRowOpenFile) {
    return FileFailureKind::kOpen;
  }
  if (row == &kRowWriteFile || row == &kRowMessageNotStored) {
    return FileFailureKind::kWrite;
  }
  return FileFailureKind::kNone;
}

// The error line of a code in a language, without any file detail.
SharedString ErrorLineIn(int32_t code, const MessageRow* row, uint32_t language) {
  bool tls = code >= kFirstTlsCode && code <= kLastTlsCode;
  SharedString line = GetLocalizedTextIn(tls ? kRowTlsProblemPrefix : kRowErrorPrefix, language);
  // A code without a row gets the text for an unknown error, but its number still follows in
  // brackets, so the line stays traceable.
  line += GetLocalizedTextIn(row != nullptr ? *row : kRowUnknownError, language);
  char number[24];
  int n = snprintf(number, sizeof number, " [%d]", code);
  line.Append(number, n > 0 ? n : 0);
  return line;
}

// A null result means that there is no text of our own for the reason; FileErrorReasonText then
// falls back to the system's text.
const MessageRow* ReasonRow(FileErrorReason reason) {
  switch (reason) {
  case FileErrorReason::kMissing:
    return &kRowFileReasonMissing;
  case FileErrorReason::kDenied:
    return &kRowFileReasonDenied;
  case FileErrorReason::kNoSpace:
    return &kRowFileReasonNoSpace;
  case FileErrorReason::kQuota:
    return &kRowFileReasonQuota;
  case FileErrorReason::kHeld:
    return &kRowFileReasonHeld;
  case FileErrorReason::kReadOnly:
    return &kRowFileReasonReadOnly;
  case FileErrorReason::kInputOutput:
    return &kRowFileReasonInputOutput;
  case FileErrorReason::kIsFolder:
    return &kRowFileReasonIsFolder;
  case FileErrorReason::kNotFolder:
    return &kRowFileReasonNotFolder;
  case FileErrorReason::kExists:
    return &kRowFileReasonExists;
  case FileErrorReason::kTooManyOpen:
    return &kRowFileReasonTooManyOpen;
  case FileErrorReason::kNameTooLong:
    return &kRowFileReasonNameTooLong;
  case FileErrorReason::kTooLarge:
    return &kRowFileReasonTooLarge;
  case FileErrorReason::kOther:
    break;
  }
  return nullptr;
}

} // namespace

SharedString GetLocalizedTextIn(const MessageRow& row, uint32_t language) {
  // A language number above kLanguageSpanish falls back to English instead of reading past the
  // row's texts.
  return SharedString(row.text[language <= kLanguageSpanish ? language : kLanguageEnglish]);
}

SharedString GetLocalizedText(const MessageRow& row) {
  return GetLocalizedTextIn(row, CurrentLanguage());
}

WideString GetLocalizedWideText(const MessageRow& row) {
  return AnsiCStringToWide(row.text[CurrentLanguage()]);
}

void AddMessageSizeLine(uint32_t size, WideStringArray& linesOut) {
  char number[32];
  // Sizes up to and including 1024 are shown in bytes; above that the division rounds down, so
  // 1025 and 2047 both give "1 K" and 2048 gives "2 K".
  int n = size <= 1024 ? snprintf(number, sizeof number, "%u Bytes", size)
                       : snprintf(number, sizeof number, "%u K", size / 1024);
  SharedString line = GetLocalizedText(kRowMessageSizeIs);
  line.Append(number, n > 0 ? n : 0);
  linesOut.Append(AnsiToWide(line));
}

SharedString ReplaceTag(const SharedString& text, const char* tag, const SharedString& value) {
  SharedString result = text;
  result.Replace(tag, value.CStr());
  return result;
}

SharedString ReplaceTwoTags(const SharedString& text, const char* tag1, const char* value1,
                            const char* tag2, const char* value2) {
  // The replacements run one after the other on a copy. If value1 contains tag2, the second pass
  // replaces it there too, so a value from outside belongs in the last place.
  SharedString result = text;
  result.Replace(tag1, value1);
  result.Replace(tag2, value2);
  return result;
}

SharedString ReplaceThreeTags(const SharedString& text, const char* tag1, const char* value1,
                              const char* tag2, const char* value2, const char* tag3,
                              const char* value3) {
  // The third tag is replaced last, also where value1 or value2 brought it in.
  SharedString result = ReplaceTwoTags(text, tag1, value1, tag2, value2);
  result.Replace(tag3, value3);
  return result;
}

std::span<const ErrorCodeRow> ErrorCodeRows() {
  return kErrorCodeRows;
}

const MessageRow* FindErrorRow(int32_t code) {
  // The binary search needs kErrorCodeRows in ascending order of code; a row out of order could be
  // missed. lower_bound stops at the first code not below the wanted one, hence the test for
  // equality after it.
  auto it = std::lower_bound(std::begin(kErrorCodeRows), std::end(kErrorCodeRows), code,
                             [](const ErrorCodeRow& entry, int32_t c) { return entry.code < c; });
  if (it == std::end(kErrorCodeRows) || it->code != code) {
    return nullptr;
  }
  return it->row;
}

SharedString ErrorText(int32_t code) {
  const MessageRow* row = FindErrorRow(code);
  SharedString line = ErrorLineIn(code, row, CurrentLanguage());
  FileFailure failure;
  // The row decides which kind of file failure may be added, so the detail follows only the texts
  // about opening, writing or storing.
  if (TakeFileFailure(FileKindOfRow(row), failure)) {
    line += FileFailureText(failure);
  }
  return line;
}

SharedString ErrorTextForReport(int32_t code) {
  // Does not call TakeFileFailure, so the line carries no file name or reason.
  return ErrorLineIn(code, FindErrorRow(code), CurrentLanguage());
}

SharedString FileErrorReasonText(int systemError) {
  const MessageRow* row = ReasonRow(FileErrorReasonOf(systemError));
  if (row != nullptr) {
    return GetLocalizedText(*row);
  }
  // The number is added only to the system's text; the localized reasons above go without it.
  SharedString text(SystemErrorText(systemError).c_str());
  char number[24];
  int n = snprintf(number, sizeof number, " (%d)", systemError);
  text.Append(number, n > 0 ? n : 0);
  return text;
}

SharedString FileFailureText(const FileFailure& failure) {
  // The reason first: a file name cannot bring in a tag that is replaced after it.
  return ReplaceTwoTags(GetLocalizedText(kRowFileFailureDetail), "<REASON>",
                        FileErrorReasonText(failure.systemError).CStr(), "<FILE>",
                        failure.path.CStr());
}

SharedString DiskSpaceText(uint64_t bytes) {
  constexpr uint64_t kMegabyte = 1048576;
  SharedString text;
  // Both divisions round down: 1048575 bytes give "1023 KB", 1048576 give "1 MB", and anything
  // below 1024 gives "0 KB".
  text.AppendUInt64(bytes < kMegabyte ? bytes / 1024 : bytes / kMegabyte, 10);
  text += bytes < kMegabyte ? " KB" : " MB";
  return text;
}

SharedString DurationText(uint32_t seconds) {
  uint32_t days = 0;
  uint32_t hours = 0;
  uint32_t minutes = 0;
  // The comparisons are strict, so a value of exactly one unit stays in the smaller one: 60 gives
  // "60s", 3600 gives "60m 0s" and 86400 gives "24h 0s". A value of 90061 passes all three steps
  // and gives "1d 1h 1m 1s".
  if (seconds > 86400) {
    days = seconds / 86400;
    seconds %= 86400;
  }
  if (seconds > 3600) {
    hours = seconds / 3600;
    seconds %= 3600;
  }
  if (seconds > 60) {
    minutes = seconds / 60;
    seconds %= 60;
  }
  // The largest uint32_t value has 49710 days, so the text stays far below 64 characters and n
  // never runs past the buffer.
  char text[64];
  int n = 0;
  if (days != 0) {
    n += snprintf(text + n, sizeof text - n, "%ud ", days);
  }
  if (hours != 0) {
    n += snprintf(text + n, sizeof text - n, "%uh ", hours);
  }
  if (minutes != 0) {
    n += snprintf(text + n, sizeof text - n, "%um ", minutes);
  }
  // The seconds are written even when they are 0, so the text is never empty.
  n += snprintf(text + n, sizeof text - n, "%us", seconds);
  return SharedString::FromBytes(text, n);
}

bool IsWellFormedRow(const MessageRow& row) {
  for (const char* text : row.text) {
    // This must come before Placeholders, which builds a string_view from the pointer and cannot
    // take null.
    if (text == nullptr || text[0] == 0) {
      return false;
    }
  }
  // Each translation must have the same tags as the first text, equally often but in any order,
  // since the lists are sorted. Otherwise a replacement would leave a tag standing in one
  // language.
  std::vector<std::string_view> english = Placeholders(row.text[0]);
  return std::all_of(std::begin(row.text) + 1, std::end(row.text),
                     [&](const char* text) { return Placeholders(text) == english; });
}

} // namespace brask
