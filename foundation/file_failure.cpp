// The per-thread note of the last failed file operation.
#include "foundation/file_failure.h"

#include "foundation/platform/system_error.h"

namespace brask {
namespace {

thread_local FileFailure tNote;

} // namespace

void NoteFileFailure(FileFailureKind kind, const SharedString& path, int systemError) {
  tNote.kind = kind;
  tNote.path = path;
  tNote.systemError = systemError;
}

void ForgetFileFailure() {
  if (tNote.kind != FileFailureKind::kNone) {
    tNote = FileFailure();
  }
}

FileFailure LastFileFailure() {
  return tNote;
}

bool LastFileFailureMetFullDisk() {
  if (tNote.kind == FileFailureKind::kNone) {
    return false;
  }
  const FileErrorReason reason = FileErrorReasonOf(tNote.systemError);
  return reason == FileErrorReason::kNoSpace || reason == FileErrorReason::kQuota;
}

bool TakeFileFailure(FileFailureKind kind, FileFailure& failureOut) {
  if (kind == FileFailureKind::kNone || tNote.kind != kind) {
    return false;
  }
  failureOut = tNote;
  tNote = FileFailure();
  return true;
}

} // namespace brask
