// The per-thread note of the last failed file operation.
#include "foundation/file_failure.h"

#include "foundation/platform/system_error.h"

namespace brask {
namespace {

// Keeps the latest file failure of each thread, so a caller that got a plain false can still ask
// for the cause. Noting a failure also marks the thread's active watches, a stack linked through
// the watch objects themselves.
thread_local FileFailure tNote;
// The calling thread's innermost RoomShortageWatch; each one links to the one around it.
thread_local RoomShortageWatch* tInnermostWatch = nullptr;

bool IsRoomShortage(int systemError) {
  const FileErrorReason reason = FileErrorReasonOf(systemError);
  return reason == FileErrorReason::kNoSpace || reason == FileErrorReason::kQuota;
}

} // namespace

void NoteFileFailure(FileFailureKind kind, const SharedString& path, int systemError) {
  tNote.kind = kind;
  tNote.path = path;
  tNote.systemError = systemError;
  if (kind != FileFailureKind::kNone && IsRoomShortage(systemError)) {
    // Marks the outer watches too, so they still know of the shortage after the note is replaced
    // or taken.
    for (RoomShortageWatch* watch = tInnermostWatch; watch != nullptr; watch = watch->outer_) {
      watch->ranOutOfRoom_ = true;
    }
  }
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
  return tNote.kind != FileFailureKind::kNone && IsRoomShortage(tNote.systemError);
}

bool TakeFileFailure(FileFailureKind kind, FileFailure& failureOut) {
  // A note of another kind stays for a caller asking for that kind.
  if (kind == FileFailureKind::kNone || tNote.kind != kind) {
    return false;
  }
  failureOut = tNote;
  tNote = FileFailure();
  return true;
}

RoomShortageWatch::RoomShortageWatch() : outer_(tInnermostWatch) {
  tInnermostWatch = this;
}

RoomShortageWatch::~RoomShortageWatch() {
  // Watches must end in reverse order of creation, on their own thread, or the list would keep a
  // destroyed one.
  tInnermostWatch = outer_;
}

} // namespace brask
