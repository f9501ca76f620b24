// Helpers shared by the zip and RAR listings: the listed name of an entry and the bounded copy of
// one entry into a temporary file.
#pragma once

#include "foundation/disk_file.h"
#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

// The file name and extension of an archive entry's path: what follows its last '/' or '\' (zip
// and RAR writers on Windows store either).
WideString ArchiveEntryFileName(const WideString& entryPath);

// True when name ends in extension (ASCII, ".zip" or ".rar"), case ignored.
bool ArchiveNameHasExtension(const WideString& name, const char* extension);

// One entry unpacked into a new temporary file. The copy is bounded by the smaller of the
// entry's declared size and the caller's budget; passing either is a failure. Every byte written
// is taken from the budget, also when the extraction fails afterwards, so that a run of failing
// entries cannot write without bound. A file that is not finished is deleted by the destructor.
class ArchiveExtraction {
public:
  ArchiveExtraction(uint64_t declaredSize, uint64_t& budgetInOut);
  ArchiveExtraction(const ArchiveExtraction&) = delete;
  ArchiveExtraction& operator=(const ArchiveExtraction&) = delete;
  ~ArchiveExtraction();

  // Creates the temporary file. Returns false when there is no context or no file.
  [[nodiscard]] bool Begin();

  // Results of Add.
  enum class AddResult { kWritten, kLimitPassed, kWriteFailed };
  // Appends n bytes unless they would pass the declared size or the budget.
  [[nodiscard]] AddResult Add(const void* bytes, int32_t n);
  // Closes the file and hands its path over (the file is then the caller's). Returns false when
  // the close failed (the file is deleted).
  [[nodiscard]] bool Finish(SharedString& pathOut);

private:
  DiskFile file_;
  uint64_t limit_;
  uint64_t& budget_;
  uint64_t written_ = 0;
  bool begun_ = false;
  bool finished_ = false;
};

} // namespace brask
