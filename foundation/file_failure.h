// The last failed file operation of each thread: which file, and the system's reason. DiskFile
// and DurableFileWriter note every open, create, write, sync, close and rename that fails, and
// ErrorText takes the calling thread's note when it writes the line of a file status code, so
// that "Unable to write to file [33]" goes on with the file and the reason wherever it is logged.
//
// A note is taken only by a code of its kind (opening and creating, or writing), and a successful
// open clears the thread's note: an old failure is never shown beside a later error it did not
// cause. Notes never cross threads; every function may be called from any thread.
#pragma once

#include "foundation/shared_string.h"

namespace brask {

enum class FileFailureKind {
  kNone,
  kOpen,  // an open or a create failed
  kWrite, // a write, flush, sync, close or rename failed
};

struct FileFailure {
  FileFailureKind kind = FileFailureKind::kNone;
  SharedString path;   // the file as the program named it
  int systemError = 0; // the system's error number (errno)
};

// Replaces the calling thread's note.
void NoteFileFailure(FileFailureKind kind, const SharedString& path, int systemError);
// Clears the calling thread's note.
void ForgetFileFailure();
// A copy of the calling thread's note (kind kNone when there is none); the note stays.
FileFailure LastFileFailure();
// True when the calling thread's note tells of a full file system or a used-up disk quota (a write
// that may succeed once space is freed).
bool LastFileFailureMetFullDisk();
// When the calling thread's note is of the kind: true with failureOut the note, which is cleared;
// else false, and the note stays.
bool TakeFileFailure(FileFailureKind kind, FileFailure& failureOut);

// Keeps, for the calling thread while it lives, whether a file operation of the thread failed for
// want of room (a full file system or a used-up disk quota) as NoteFileFailure noted it. Unlike
// the thread's note, which the next failure replaces and the next successful open clears, nothing
// takes that back: a task of many file operations (a processing run: the parse with its part
// files and unpacked archive entries, the scanner's copies, the rewritten message, its reports)
// learns from the write that failed, wherever it was, that it ran out of room, whatever it did
// after it. Watches nest; each one sees the failures of its own lifetime. A watch belongs to the
// thread that made it and ends there, the inner before the outer.
class RoomShortageWatch {
public:
  RoomShortageWatch();
  ~RoomShortageWatch();
  RoomShortageWatch(const RoomShortageWatch&) = delete;
  RoomShortageWatch& operator=(const RoomShortageWatch&) = delete;

  // True when a file operation of the thread failed for want of room since the watch began.
  bool RanOutOfRoom() const { return ranOutOfRoom_; }

private:
  friend void NoteFileFailure(FileFailureKind kind, const SharedString& path, int systemError);

  RoomShortageWatch* outer_; // the watch that was the thread's innermost before this one
  bool ranOutOfRoom_ = false;
};

} // namespace brask
