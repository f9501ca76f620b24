// The start-up clean-up of the spool and the folder for messages moved aside.
#include "delivery/spool_leftovers.h"

#include "delivery/spool_hand_off.h"
#include "foundation/crash_point.h"
#include "foundation/disk_file.h"
#include "foundation/durable_file_writer.h"
#include "foundation/file_stamp.h"
#include "foundation/log.h"
#include "foundation/message_text.h"
#include "foundation/path_helpers.h"
#include "foundation/platform/file_handle.h"
#include "foundation/platform/folder_ops.h"
#include "foundation/process_state.h"
#include "foundation/text_slice.h"
#include "mailformat/spool_file.h"
#include "mailformat/spool_file_check.h"
#include "mailformat/spool_folders.h"

#include <cstring>
#include <vector>

namespace brask {

namespace {

#include "delivery/spool_rows.inc"

// The names of the gateway's own files in the temporary folder: the temporary files of the
// application context and the spool files made there.
constexpr const char* kTemporaryFileNames[] = {"$TE?????", "MSG?????.TXT"};

// Names tried in the aside folder before a move gives up (every one of them taken).
constexpr int kAsideNameAttempts = 1000;

SharedString Decimal(uint64_t value) {
  SharedString text;
  text.AppendUInt64(value, 10);
  return text;
}

void LogFileLine(const MessageRow& row, const SharedString& path, uint64_t size) {
  LogLineWithTime(
      ReplaceTwoTags(GetLocalizedText(row), "<FILE>", path.CStr(), "<SIZE>", Decimal(size).CStr()));
}

// True for a message file without content: nothing, or nothing but line ends (a probe of the
// folder that was cut short).
bool IsEmptyMessageFile(const SharedString& path, uint64_t size) {
  if (size > 2) {
    return false;
  }
  DiskFile file(path);
  if (!file.OpenRegularForReading()) {
    return false;
  }
  char bytes[2] = {0, 0};
  const int32_t n = file.ReadRaw(bytes, 2);
  (void)file.Close();
  for (int32_t i = 0; i < n; ++i) {
    if (bytes[i] != '\r' && bytes[i] != '\n') {
      return false;
    }
  }
  return n == static_cast<int32_t>(size);
}

bool HasExtension(const SharedString& name, const char* extension) {
  const auto length = static_cast<int32_t>(std::strlen(extension));
  return name.Length() > length + 1 && name.At(name.Length() - length - 1) == '.' &&
         std::strcmp(name.CStr() + name.Length() - length, extension) == 0;
}

// A free name in the aside folder for the file name: the name itself, else base + "-n" + ext.
SharedString FreeAsideName(const SharedString& folder, const SharedString& baseName,
                           const SharedString& extension) {
  SharedString candidate = folder + baseName + extension;
  for (int n = 1; n < kAsideNameAttempts && PathOccupied(candidate); ++n) {
    candidate = folder + baseName + "-" + Decimal(static_cast<uint64_t>(n)) + extension;
  }
  return PathOccupied(candidate) ? SharedString() : candidate;
}

// The extension with its dot ("" when none).
SharedString ExtensionOf(const SharedString& path) {
  const SharedString name = FileNameOfPath(path);
  const int32_t base = FileBaseName(path).Length();
  return SharedString::FromBytes(name.CStr() + base, name.Length() - base);
}

// Moves the file under its new name; only a regular file may be copied where it cannot be
// renamed (a copy would read what a link points to, or wait on a FIFO).
bool MoveUnder(const SharedString& path, const SharedString& target) {
  int error = 0;
  return !target.IsEmpty() &&
         MoveFileOrCopy(path, target, ReadFileKind(path.CStr(), error) == FileKind::kRegular);
}

bool MoveOneAside(const SharedString& path, const SharedString& folder,
                  const SharedString& baseName) {
  return MoveUnder(path, FreeAsideName(folder, baseName, ExtensionOf(path)));
}

// Appends the names of the temporary files that durable writes of files named by baseName (a
// ListMatchingFiles pattern) and one of the spool's extensions left in folder; false when the
// folder cannot be read.
bool ListSpoolTemporaries(const SharedString& folder, const char* baseName,
                          std::vector<SharedString>& namesOut) {
  for (const char* extension : kSpoolNameExtensions) {
    const SharedString target = SharedString(baseName) + "." + extension;
    if (!ListMatchingFiles(folder, DurableTempPattern(target.CStr()), namesOut)) {
      return false;
    }
  }
  return true;
}

// The names of a spool folder's files (the temporary files of unfinished durable writes
// included, no other hidden name); false when the folder cannot be read.
bool ListSpoolFolder(const SharedString& folder, std::vector<SharedString>& namesOut) {
  namesOut.clear();
  return ListMatchingFiles(folder, SharedString("*"), namesOut) &&
         ListSpoolTemporaries(folder, "MSG?????", namesOut);
}

// True for a durable write's temporary file at path that is a regular file no writer holds: what
// a process that ended in the middle of the write left (DurableTempPattern).
bool IsAbandonedTemporary(const SharedString& path) {
  int error = 0;
  return ReadFileKind(path.CStr(), error) == FileKind::kRegular && IsFileUnlocked(path);
}

// Removes, each with a log line, the temporary files of durable writes that no writer holds among
// names in folder. Returns their number.
uint32_t RemoveAbandonedTemporaries(const SharedString& folder,
                                    const std::vector<SharedString>& names) {
  uint32_t count = 0;
  for (const SharedString& name : names) {
    const SharedString path = folder + name;
    if (name.At(0) == '.' && IsAbandonedTemporary(path)) {
      LogFileLine(kRowLeftoverTemporaryRemoved, path, FileSizeOfPath(path));
      (void)DeleteFileAt(path);
      ++count;
    }
  }
  return count;
}

// What is not a regular file holds nothing the spool can read, and opening it could wait for
// ever (a FIFO) or read what a symbolic link points to. A message file of that kind with its
// control file goes aside with it (the envelope stays for the postmaster), and so does a message
// whose control file is of that kind; a symbolic link goes aside (what it points to stays
// untouched); any other such name is removed. Returns the number of names dealt with.
uint32_t SortOutIrregularFiles(const SharedString& folder, int direction) {
  const char* control = ControlFileExtension(direction);
  std::vector<SharedString> names;
  if (!ListSpoolFolder(folder, names)) {
    return 0;
  }
  uint32_t count = 0;
  for (const SharedString& name : names) {
    const SharedString path = folder + name;
    int error = 0;
    const FileKind kind = ReadFileKind(path.CStr(), error);
    if (kind == FileKind::kRegular || kind == FileKind::kMissing || kind == FileKind::kFolder ||
        kind == FileKind::kUnknown) {
      continue; // a name gone meanwhile went with its message; one that cannot be looked at stays
    }
    const SharedString reason = FileKindReason(kind, error);
    const SharedString controlPath = SpoolSidePath(path, control);
    const SharedString messagePath = SpoolSidePath(path, "TXT");
    bool moved = false;
    if (HasExtension(name, "TXT") &&
        (kind == FileKind::kSymbolicLink || PathOccupied(controlPath))) {
      moved =
          MoveMessageAside(path, PathOccupied(controlPath) ? controlPath : SharedString(), reason);
    } else if (HasExtension(name, control) &&
               ReadFileKind(messagePath.CStr(), error) == FileKind::kRegular) {
      moved = MoveMessageAside(messagePath, path, AsideReasonText(AsideReason::kUnreadableControl));
    } else if (kind == FileKind::kSymbolicLink) {
      moved = MoveMessageAside(path, SharedString(), reason);
    }
    if (!moved && kind != FileKind::kSymbolicLink && PathOccupied(path)) {
      LogLineWithTime(ReplaceTwoTags(GetLocalizedText(kRowLeftoverNotRegularRemoved), "<FILE>",
                                     path.CStr(), "<REASON>", reason.CStr()));
      (void)DeleteFileAt(path);
    }
    ++count;
  }
  return count;
}

// One spool folder's leftovers; returns the number of files dealt with. The message files are
// decided on first, so that a control file or attempt file whose message file goes now goes too.
uint32_t SortOutFolder(int direction) {
  const SharedString folder = SpoolFolderPath(SharedString(SpoolFolderName(direction)));
  const char* control = ControlFileExtension(direction);
  uint32_t count = SortOutIrregularFiles(folder, direction);
  std::vector<SharedString> names;
  if (!ListSpoolFolder(folder, names)) {
    return count;
  }
  count += RemoveAbandonedTemporaries(folder, names);
  for (const SharedString& name : names) {
    const SharedString path = folder + name;
    if (name.At(0) == '.') {
      continue; // a durable write's temporary file, dealt with above
    }
    if (HasExtension(name, "TMP")) {
      // A message whose receipt never ended.
      LogFileLine(kRowLeftoverTemporaryRemoved, path, FileSizeOfPath(path));
      (void)DeleteFileAt(path);
      ++count;
    } else if (HasExtension(name, "TXT") && !FileExists(SpoolSidePath(path, control))) {
      const uint64_t size = FileSizeOfPath(path);
      if (IsEmptyMessageFile(path, size)) {
        LogFileLine(kRowLeftoverEmptyRemoved, path, size);
        (void)DeleteFileAt(path);
      } else if (direction == kSpoolDirectionReceived) {
        (void)MoveMessageAside(path, SharedString(), AsideReasonText(AsideReason::kNoControlFile));
      } else {
        LogFileLine(kRowLeftoverOutputRemoved, path, size);
        (void)DeleteFileAt(path);
      }
      ++count;
    }
  }
  for (const SharedString& name : names) {
    const SharedString path = folder + name;
    // Attempt and failure counts go with their message file.
    const bool attempt =
        HasExtension(name, kAttemptFileExtension) || HasExtension(name, kFailureFileExtension);
    if (!attempt && !HasExtension(name, control)) {
      continue;
    }
    const bool messageGone = !FileExists(SpoolSidePath(path, "TXT"));
    // Attempt files belong to received messages only: one in "MSG-OUT" is never read.
    if (attempt && (messageGone || direction != kSpoolDirectionReceived)) {
      LogLineWithTime(ReplaceTag(GetLocalizedText(messageGone ? kRowLeftoverAttemptRemoved
                                                              : kRowLeftoverAttemptOutRemoved),
                                 "<FILE>", path));
      (void)DeleteFileAt(path);
      ++count;
    } else if (!attempt && messageGone && PathOccupied(path)) {
      LogLineWithTime(ReplaceTag(GetLocalizedText(kRowLeftoverControlRemoved), "<FILE>", path));
      (void)DeleteFileAt(path);
      ++count;
    }
  }
  return count;
}

} // namespace

SharedString AsideReasonText(AsideReason reason, int32_t runs) {
  switch (reason) {
  case AsideReason::kNoControlFile:
    return GetLocalizedText(kRowAsideNoControlFile);
  case AsideReason::kUnreadableControl:
    return GetLocalizedText(kRowAsideUnreadableControl);
  case AsideReason::kProcessingCrashed:
  case AsideReason::kProcessingCrashedNoReport:
    break;
  }
  SharedString count;
  count.AppendDecimalInt(runs);
  return ReplaceTag(GetLocalizedText(reason == AsideReason::kProcessingCrashed
                                         ? kRowAsidePoison
                                         : kRowAsidePoisonNoReport),
                    "<COUNT>", count);
}

SharedString AsideFolderPath() {
  return SpoolFolderPath(SharedString(kAsideFolderName));
}

bool MoveMessageAside(const SharedString& messagePath, const SharedString& controlPath,
                      const SharedString& reason) {
  const SharedString folder = AsideFolderPath();
  CreateFolderPath(folder);
  const uint64_t size = FileSizeOfPath(messagePath);
  const SharedString target =
      FreeAsideName(folder, FileBaseName(messagePath), ExtensionOf(messagePath));
  if (!MoveUnder(messagePath, target)) {
    LogLineWithTime(ReplaceTwoTags(GetLocalizedText(kRowMoveAsideFailed), "<FILE>",
                                   messagePath.CStr(), "<FOLDER>", folder.CStr()));
    return false;
  }
  CrashPoint("move");
  // The other files keep the base name the message file got there.
  const SharedString baseName = FileBaseName(target);
  for (const SharedString& path : {controlPath, SpoolSidePath(messagePath, kAttemptFileExtension),
                                   SpoolSidePath(messagePath, kFailureFileExtension)}) {
    if (!path.IsBlank() && PathOccupied(path) && MoveOneAside(path, folder, baseName)) {
      CrashPoint("move");
    }
  }
  (void)SyncFolder(folder.CStr());
  CrashPoint("folder-sync");
  SharedString line = ReplaceTwoTags(GetLocalizedText(kRowMovedAside), "<FOLDER>", folder.CStr(),
                                     "<FILE>", messagePath.CStr());
  line = ReplaceTwoTags(line, "<SIZE>", Decimal(size).CStr(), "<REASON>", reason.CStr());
  LogLineWithTime(line);
  return true;
}

bool SetAsideUnusableMessage(const SharedString& messagePath, const SharedString& controlPath,
                             SpoolFileProblem problem, const SharedString& reason) {
  if (problem != SpoolFileProblem::kMissing) {
    return MoveMessageAside(messagePath, controlPath, reason);
  }
  // Nothing of the message is left (it was deleted on purpose, or by accident): a control file
  // alone cannot be delivered, and a report to its sender would tell of a failure that none was.
  const bool controlLeft = !controlPath.IsBlank() && PathOccupied(controlPath);
  LogLineWithTime(ReplaceThreeTags(
      GetLocalizedText(controlLeft ? kRowMessageFileMissing : kRowMessageFilesMissing), "<FILE>",
      messagePath.CStr(), "<REASON>", reason.CStr(), "<CONTROL>", controlPath.CStr()));
  if (controlLeft) {
    (void)DeleteFileAt(controlPath);
  }
  for (const char* extension : {kAttemptFileExtension, kFailureFileExtension}) {
    const SharedString counts = SpoolSidePath(messagePath, extension);
    if (!counts.IsEmpty() && PathOccupied(counts)) {
      (void)DeleteFileAt(counts);
    }
  }
  return true;
}

uint32_t SortOutSpoolLeftovers() {
  uint32_t count = SortOutFolder(kSpoolDirectionReceived) + SortOutFolder(kSpoolDirectionOutgoing);
  // A copy into the aside folder cut short (MoveMessageAside on another file system): its source
  // stayed in the spool, so only the copy's temporary file goes. Names there may carry "-n".
  std::vector<SharedString> names;
  const SharedString aside = AsideFolderPath();
  if (ListSpoolTemporaries(aside, "MSG?????*", names)) {
    count += RemoveAbandonedTemporaries(aside, names);
  }
  return count;
}

uint32_t RemoveTemporaryLeftovers(const SharedString& tempFolder, FileTime before) {
  if (tempFolder.IsBlank()) {
    return 0;
  }
  const SharedString folder = FolderPath(tempFolder);
  std::vector<SharedString> names;
  for (const char* ours : kTemporaryFileNames) {
    // The file itself, and what a durable write of it cut short left beside it.
    if (!ListMatchingFiles(folder, SharedString(ours), names) ||
        !ListMatchingFiles(folder, DurableTempPattern(ours), names)) {
      return 0;
    }
  }
  uint32_t removed = 0;
  for (const SharedString& name : names) {
    const SharedString path = folder + name;
    PathInfo info;
    if (ReadPathInfo(path.CStr(), info) && !info.isFolder && info.lastWriteTime < before &&
        (name.At(0) != '.' || IsAbandonedTemporary(path)) && DeleteFileAt(path)) {
      ++removed;
    }
  }
  if (removed != 0) {
    LogLineWithTime(ReplaceTwoTags(GetLocalizedText(kRowTempFilesRemoved), "<COUNT>",
                                   Decimal(removed).CStr(), "<FOLDER>", folder.CStr()));
  }
  return removed;
}

} // namespace brask
