// Comment lines and a copied file, written durably.
#include "foundation/header_lines_file.h"

#include "foundation/disk_file.h"
#include "foundation/durable_file_writer.h"

namespace brask {

bool WriteFileWithHeaderLines(const SharedString& newPath, const SharedString& sourcePath,
                              const StringArray& lines, HeaderFileExisting existing) {
  if (newPath.IsBlank() || sourcePath.IsBlank()) {
    return false;
  }
  // The source is opened before the writer begins, so an unreadable source starts no new file.
  DiskFile source(sourcePath);
  if (!source.Open(kFileModeRead)) {
    return false;
  }
  DurableFileWriter writer(newPath);
  if (!writer.Begin()) {
    return false;
  }
  const StringArray copy(lines); // written outside the caller's list lock
  // List positions count from 1, hence the <= in the condition.
  for (uint32_t position = 1; position <= copy.Count(); ++position) {
    const SharedString* line = copy.At(position);
    if (!writer.File().WriteLine(line->Data(), line->Length())) {
      return false;
    }
  }
  if (!source.CopyRestTo(writer.File())) {
    return false;
  }
  // Both calls come only after all content is written. With Keep, the test for a taken name is
  // left to the commit itself, so no earlier check can go stale.
  return existing == HeaderFileExisting::Replace ? writer.Commit() : writer.CommitIfAbsent();
}

} // namespace brask
