// The check of a spooled message file before it is processed or sent.
#include "mailformat/spool_file_check.h"

#include "foundation/message_text.h"
#include "foundation/platform/folder_ops.h"

#include <cerrno>

namespace brask {

namespace {

#include "mailformat/spool_file_check_rows.inc"

} // namespace

SharedString FileKindReason(FileKind kind, int error) {
  switch (kind) {
  case FileKind::kSymbolicLink:
    return GetLocalizedText(kRowSymbolicLink);
  case FileKind::kFifo:
    return GetLocalizedText(kRowFifo);
  case FileKind::kSocket:
    return GetLocalizedText(kRowSocket);
  case FileKind::kDevice:
    return GetLocalizedText(kRowDevice);
  case FileKind::kFolder:
    return GetLocalizedText(kRowFolder);
  case FileKind::kMissing:
    return ReplaceTag(GetLocalizedText(kRowMissing), "<ERROR>", ErrorNumberText(error));
  // A regular file gets here when opening it failed, so it shares the "unreadable" text and its
  // error number with the unknown kind.
  case FileKind::kRegular:
  case FileKind::kUnknown:
    break;
  }
  return ReplaceTag(GetLocalizedText(kRowUnreadable), "<ERROR>", ErrorNumberText(error));
}

// Opens first and measures the open file, so a caller that passes fileOut goes on to read the very
// file that was checked. On kNone that file stays open, and closing it is up to the caller.
SpoolFileProblem CheckSpoolMessageFile(const SpoolMessage& message, SharedString& reasonOut,
                                       DiskFile* fileOut) {
  reasonOut.Clear();
  DiskFile own;
  DiskFile& file = fileOut != nullptr ? *fileOut : own;
  file.SetPath(message.messagePath);
  // If a failed open left these two as they are, the result would be kNotNow, which keeps the
  // message for a later try.
  FileKind kind = FileKind::kUnknown;
  int error = 0;
  if (!file.OpenRegularForReading(&kind, &error)) {
    reasonOut = FileKindReason(kind, error);
    switch (kind) {
    case FileKind::kMissing:
      return SpoolFileProblem::kMissing;
    case FileKind::kRegular:
    case FileKind::kUnknown:
      // Only a lasting refusal makes the file unusable; anything else may pass (a process out of
      // descriptors must not set good mail aside).
      return error == EACCES || error == EPERM ? SpoolFileProblem::kUnreadable
                                               : SpoolFileProblem::kNotNow;
    default:
      return SpoolFileProblem::kNotRegular;
    }
  }
  // A negative messageSize means no size was recorded, and it must not reach the cast below, where
  // -1 would become a huge unsigned number. A size recorded for another path says nothing about
  // this file.
  if (message.messageSize >= 0 && message.messageSizePath.Equals(message.messagePath)) {
    const uint64_t size = file.Size();
    const auto recorded = static_cast<uint64_t>(message.messageSize);
    // A longer file is refused as well as a shorter one: with 5000 recorded, both 4096 and 6000
    // give kSizeDiffers.
    if (size != recorded) {
      (void)file.Close(); // opened for reading only: nothing can be lost
      SharedString sizes[2];
      sizes[0].AppendUInt64(size, 10);
      sizes[1].AppendUInt64(recorded, 10);
      reasonOut = ReplaceTwoTags(GetLocalizedText(kRowSizeDiffers), "<SIZE>", sizes[0].CStr(),
                                 "<RECORDED>", sizes[1].CStr());
      return SpoolFileProblem::kSizeDiffers;
    }
  }
  if (fileOut == nullptr) {
    (void)file.Close();
  }
  return SpoolFileProblem::kNone;
}

} // namespace brask
