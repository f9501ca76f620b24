// The listed name of an archive entry and the bounded copy of one entry into a temporary file.
#include "config/app_context.h"
#include "foundation/path_helpers.h"
#include "mailformat/archive_private.h"

#include <algorithm>
#include <cstring>

namespace brask {

// The start index ends up one past the last separator of either kind: for "docs\a/b.txt" it goes
// 5, then 7, leaving "b.txt". A path ending in a separator gives an empty name.
WideString ArchiveEntryFileName(const WideString& entryPath) {
  int32_t start = 0;
  for (int32_t i = 0; i < entryPath.Length(); ++i) {
    const char16_t ch = entryPath.At(i);
    if (ch == u'/' || ch == u'\\') {
      start = i + 1;
    }
  }
  return WideString::FromChars(entryPath.Data() + start, entryPath.Length() - start);
}

// Only the name is folded to lower case, so the extension must be passed in lower case or its
// letters never match.
bool ArchiveNameHasExtension(const WideString& name, const char* extension) {
  const auto n = static_cast<int32_t>(std::strlen(extension));
  if (name.Length() < n) {
    return false;
  }
  const int32_t offset = name.Length() - n;
  for (int32_t i = 0; i < n; ++i) {
    char16_t ch = name.At(offset + i);
    if (ch >= u'A' && ch <= u'Z') {
      ch = static_cast<char16_t>(ch - u'A' + u'a');
    }
    if (ch != static_cast<unsigned char>(extension[i])) {
      return false;
    }
  }
  return true;
}

// The limit is fixed here, while the budget stays a reference that Add lowers. With 500 declared
// and 300 left, the limit is 300.
ArchiveExtraction::ArchiveExtraction(uint64_t declaredSize, uint64_t& budgetInOut)
    : limit_(std::min(declaredSize, budgetInOut)), budget_(budgetInOut) {
}

ArchiveExtraction::~ArchiveExtraction() {
  if (begun_ && !finished_) {
    (void)file_.Close();
    (void)DeleteFileAt(file_.Path());
  }
}

bool ArchiveExtraction::Begin() {
  AppContext* context = GetAppContext();
  begun_ = context != nullptr && context->CreateTempFile(file_);
  if (begun_) {
    file_.EnableWriteBuffer();
  }
  return begun_;
}

ArchiveExtraction::AddResult ArchiveExtraction::Add(const void* bytes, int32_t n) {
  if (n <= 0) {
    return AddResult::kWritten;
  }
  const auto count = static_cast<uint64_t>(n);
  // Comparing with the remainder avoids a sum that could overflow, and a block that does not fit
  // is refused whole, before any byte is written.
  if (count > limit_ - written_) {
    return AddResult::kLimitPassed;
  }
  const int32_t done = file_.Write(bytes, n);
  // A negative result counts as 0; cast directly, it would become a huge unsigned number.
  const uint64_t taken = done > 0 ? static_cast<uint64_t>(done) : 0;
  written_ += taken;
  budget_ -= std::min(budget_, taken);
  return done == n ? AddResult::kWritten : AddResult::kWriteFailed;
}

bool ArchiveExtraction::Finish(SharedString& pathOut) {
  // Writes are buffered, so a failure may surface only at this close.
  if (!begun_ || !file_.Close()) {
    return false; // the destructor deletes the file
  }
  finished_ = true;
  pathOut = file_.Path();
  return true;
}

} // namespace brask
