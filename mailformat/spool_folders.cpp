// Spool folders, spool copies, history copies and the history purge.
#include "mailformat/spool_folders.h"

#include "config/app_context.h"
#include "foundation/crash_point.h"
#include "foundation/daily_log_file.h"
#include "foundation/disk_file.h"
#include "foundation/durable_file_writer.h"
#include "foundation/file_stamp.h"
#include "foundation/path_helpers.h"
#include "foundation/platform/folder_ops.h"
#include "foundation/process_state.h"
#include "foundation/status_codes.h"
#include "foundation/text_slice.h"
#include "mailformat/spool_file.h"

#include <functional>

namespace brask {
namespace {

constexpr const char* kHeaderMarkPrefix = "X-RemoveInvalidHeaderLines: ";

bool BeginsWithWhiteSpace(const SharedString& line) {
  return line.Length() > 0 && (line.At(0) == ' ' || line.At(0) == '\t');
}

// A new, empty "MSG?????.TXT" file in the spool folder of direction (or the temporary folder),
// closed again: its name is reserved for the copy that follows.
bool ReserveSpoolFile(int direction, uint64_t options, SharedString& pathOut) {
  DiskFile file;
  if (!CreateSpoolFile(file, SpoolFolderName(direction), "MSG", "TXT", &options)) {
    return false;
  }
  pathOut = file.Path();
  return file.Close();
}

// Reserves a spool file, then writes its content through fill on a DurableFileWriter over the
// reserved name, so the content is synced before the name counts: a crash leaves at worst an
// empty file. Returns 0, 31 or 33.
int WriteNewSpoolFile(int direction, uint64_t options, SharedString& pathOut,
                      const std::function<bool(DiskFile&)>& fill) {
  pathOut.Clear();
  SharedString path;
  if (!ReserveSpoolFile(direction, options, path)) {
    if (!path.IsEmpty()) {
      (void)DeleteFileAt(path);
    }
    return kStatusSpoolCreateFile;
  }
  bool written = false;
  {
    DurableFileWriter writer(path, 0600);
    written = writer.Begin() && fill(writer.File()) && writer.Commit();
  }
  if (!written) {
    (void)DeleteFileAt(path);
    return kStatusSpoolWriteFile;
  }
  pathOut = path;
  return kOk;
}

// A new message file of "MSG-OUT" whose control file is written next: created new under
// preferredPath when it is free (else a unique name), filled, its content synced, closed. No
// temporary file: until the control file names it, a crash leaves an output without control file,
// which the next start removes. The name becomes durable with the control file's folder sync.
// Returns 0, 31 or 33.
int WriteSpoolFileBeforeControlFile(int direction, const SharedString& preferredPath,
                                    SharedString& pathOut,
                                    const std::function<bool(DiskFile&)>& fill) {
  pathOut.Clear();
  DiskFile file;
  if (!CreateSpoolFilePreferring(file, preferredPath, SpoolFolderName(direction), "MSG", "TXT",
                                 nullptr)) {
    return kStatusSpoolCreateFile;
  }
  file.EnableWriteBuffer();
  if (!SyncDataAndClose(file, fill(file) && file.FlushWriteBuffer())) {
    (void)DeleteFileAt(file.Path());
    return kStatusSpoolWriteFile;
  }
  pathOut = file.Path();
  return kOk;
}

bool MatchesRemovedName(const SharedString& line, const StringArray& removeNames) {
  LockGuard guard(removeNames);
  for (uint32_t i = 1; i <= removeNames.Count(); ++i) {
    const SharedString& name = *removeNames.At(i);
    if (!name.IsEmpty() && TextSlice(line).StartsWithNoCase(name)) {
      return true;
    }
  }
  return false;
}

bool WriteLines(DiskFile& target, const StringArray& lines) {
  LockGuard guard(lines);
  for (uint32_t i = 1; i <= lines.Count(); ++i) {
    const SharedString& line = *lines.At(i);
    if (!target.WriteLine(line.Data(), line.Length())) {
      return false;
    }
  }
  return true;
}

// Copies the header line by line with the edits, then the rest of the source unchanged.
bool CopyWithHeaderEdits(DiskFile& source, DiskFile& target, const StringArray& removeNames,
                         const StringArray& addLines, const StringArray& topLines,
                         bool markInvalid) {
  // Trace fields go above every field of the source, its Received fields included.
  if (!WriteLines(target, topLines)) {
    return false;
  }
  SharedString line;
  bool removing = false;
  while (source.ReadLine(line)) {
    if (line.IsBlank()) {
      return WriteLines(target, addLines) && target.WriteLine(line.Data(), line.Length()) &&
             source.CopyRestTo(target);
    }
    const bool continuation = BeginsWithWhiteSpace(line);
    if (removing && continuation) {
      continue;
    }
    removing = false;
    if (MatchesRemovedName(line, removeNames)) {
      removing = true;
      continue;
    }
    if (markInvalid && !continuation && !line.Contains(TextSlice::FromCString(":"))) {
      SharedString marked(kHeaderMarkPrefix);
      marked += line;
      line = marked;
    }
    if (!target.WriteLine(line.Data(), line.Length())) {
      return false;
    }
  }
  return true; // a message that is all header
}

SharedString HistoryRoot(const SharedString& root) {
  return root.IsBlank() ? ProgramFolder() : FolderPath(root);
}

} // namespace

const char* SpoolFolderName(int direction) {
  return direction == kSpoolDirectionReceived ? "MSG-IN" : "MSG-OUT";
}

const char* ControlFileExtension(int direction) {
  return direction == kSpoolDirectionReceived ? "INX" : "ONX";
}

SharedString ControlPathFor(const SharedString& messagePath, int direction) {
  SharedString drive;
  SharedString folder;
  SharedString name;
  SharedString extension;
  SplitPath(messagePath, drive, folder, name, extension);
  return MakePath(drive.CStr(), folder.CStr(), name.CStr(), ControlFileExtension(direction));
}

SharedString RelocateToSpoolFolder(const SharedString& path, int direction) {
  SharedString relocated = SpoolFolderPath(SharedString(SpoolFolderName(direction)));
  relocated += FileNameOfPath(path);
  return relocated;
}

void ListSpoolControlFiles(int direction, StringArray& namesOut) {
  namesOut.Clear();
  SharedString pattern = SpoolFolderPath(SharedString(SpoolFolderName(direction)));
  pattern += "*.";
  pattern += ControlFileExtension(direction);
  (void)AddFileNames(namesOut, pattern);
}

bool EnsureSpoolFolder(const SharedString& name) {
  const SharedString folder = SpoolFolderPath(name);
  if (ProbeFolderWritable(folder)) {
    return true;
  }
  CreateFolderPath(folder);
  if (ProbeFolderWritable(folder)) {
    return true;
  }
  // A file standing where the folder belongs.
  SharedString blocker = folder;
  if (blocker.Length() > 1 && blocker.At(blocker.Length() - 1) == '/') {
    blocker.DropLast();
  }
  (void)DeleteFileAt(blocker);
  CreateFolderPath(folder);
  return ProbeFolderWritable(folder);
}

bool CreateSpoolFolders() {
  const bool in = EnsureSpoolFolder(SharedString(SpoolFolderName(kSpoolDirectionReceived)));
  const bool out = EnsureSpoolFolder(SharedString(SpoolFolderName(kSpoolDirectionOutgoing)));
  return in && out;
}

int CopyFileToSpool(const SharedString& source, SharedString& pathOut, int direction,
                    uint64_t options) {
  return WriteNewSpoolFile(direction, options, pathOut,
                           [&source](DiskFile& target) { return AppendFileTo(source, target); });
}

int CopyFileToSpoolBeforeControlFile(const SharedString& source, SharedString& pathOut,
                                     int direction, const SharedString& preferredPath) {
  return WriteSpoolFileBeforeControlFile(
      direction, preferredPath, pathOut,
      [&source](DiskFile& target) { return AppendFileTo(source, target); });
}

int LinkFileToSpoolBeforeControlFile(const SharedString& source, SharedString& pathOut,
                                     int direction, const SharedString& preferredPath) {
  pathOut.Clear();
  if (!preferredPath.IsEmpty() && LinkFileNoReplace(source, preferredPath)) {
    pathOut = preferredPath;
    CrashPoint("link");
    return kOk;
  }
  AppContext* context = GetAppContext();
  if (context != nullptr &&
      context->LinkUniqueFile(source, SpoolFolderPath(SharedString(SpoolFolderName(direction))),
                              "MSG", "TXT", pathOut, SpoolNameInUse)) {
    CrashPoint("link");
    return kOk;
  }
  return CopyFileToSpoolBeforeControlFile(source, pathOut, direction, preferredPath);
}

namespace {

// beforeControlFile: the copy is a message file of "MSG-OUT" whose control file is written next
// (WriteSpoolFileBeforeControlFile, preferring preferredPath); otherwise a durable write of its own
// (WriteNewSpoolFile).
int CopyWithHeaderEditsToSpool(const SharedString& source, SharedString& pathOut, int direction,
                               const StringArray& removeNames, const StringArray& addLines,
                               const StringArray& topLines, bool markInvalid, uint64_t options,
                               bool beforeControlFile, const SharedString& preferredPath) {
  pathOut.Clear();
  DiskFile in(source);
  if (!in.Open(kFileModeRead)) {
    // The new file would be created and deleted again at once: report the failed copy alone.
    SharedString reserved;
    if (!ReserveSpoolFile(direction, options, reserved)) {
      return kStatusSpoolCreateFile;
    }
    (void)DeleteFileAt(reserved);
    return kStatusSpoolWriteFile;
  }
  const auto fill = [&](DiskFile& target) {
    return CopyWithHeaderEdits(in, target, removeNames, addLines, topLines, markInvalid);
  };
  const int status = beforeControlFile
                         ? WriteSpoolFileBeforeControlFile(direction, preferredPath, pathOut, fill)
                         : WriteNewSpoolFile(direction, options, pathOut, fill);
  (void)in.Close();
  return status;
}

} // namespace

int CopyMessageToSpoolWithHeaderEdits(const SharedString& source, SharedString& pathOut,
                                      int direction, const StringArray& removeNames,
                                      const StringArray& addLines, bool markInvalid,
                                      uint64_t options) {
  if (removeNames.IsEmpty() && addLines.IsEmpty() && !markInvalid) {
    return CopyFileToSpool(source, pathOut, direction, options);
  }
  return CopyWithHeaderEditsToSpool(source, pathOut, direction, removeNames, addLines,
                                    StringArray(), markInvalid, options, false, SharedString());
}

int CopyMessageToSpoolWithHeaderEditsBeforeControlFile(
    const SharedString& source, SharedString& pathOut, int direction,
    const StringArray& removeNames, const StringArray& addLines, bool markInvalid,
    const StringArray& topLines, const SharedString& preferredPath) {
  if (removeNames.IsEmpty() && addLines.IsEmpty() && topLines.IsEmpty() && !markInvalid) {
    return CopyFileToSpoolBeforeControlFile(source, pathOut, direction, preferredPath);
  }
  return CopyWithHeaderEditsToSpool(source, pathOut, direction, removeNames, addLines, topLines,
                                    markInvalid, 0, true, preferredPath);
}

SharedString HistoryFolderPath(const SharedString& root, const SharedString& name,
                               const CalendarDate& date) {
  SharedString folder = HistoryRoot(root);
  folder += name;
  folder += '/';
  SharedString part;
  part.AppendUnsigned(date.year, 10);
  part.ZeroPadLeft(4);
  folder += part;
  folder += '/';
  part.Clear();
  part.AppendUnsigned(date.month, 10);
  part.ZeroPadLeft(2);
  folder += part;
  folder += '/';
  part.Clear();
  part.AppendUnsigned(date.day, 10);
  part.ZeroPadLeft(2);
  folder += part;
  folder += '/';
  return folder;
}

bool CopyToHistoryFolder(const SharedString& root, const SharedString& name,
                         const SharedString& source, SharedString& pathOut, bool durable) {
  pathOut.Clear();
  CalendarDate today;
  TimeOfDay now;
  (void)GetLocalDateTime(today, now);
  const SharedString folder = HistoryFolderPath(root, name, today);
  CreateFolderPath(folder);
  // The target is created new, never through an existing name: a second copy of the same
  // message file on one day (or two copies at once) gets a unique name instead.
  DiskFile target(MakePath(nullptr, folder.CStr(), FileNameOfPath(source).CStr(), nullptr));
  if (!target.Open(kFileModeCreateNew)) {
    AppContext* context = GetAppContext();
    if (context == nullptr || !context->CreateUniqueFile(target, folder, "MSG", "TXT")) {
      return false;
    }
  }
  const bool copied = AppendFileTo(source, target) && (!durable || target.Sync());
  const bool closed = target.Close();
  if (!copied || !closed) {
    (void)DeleteFileAt(target.Path());
    return false;
  }
  pathOut = target.Path();
  return true;
}

void PurgeHistoryFolder(const SharedString& root, const SharedString& name, uint32_t days) {
  WalkPurgeDays(days, [&](const CalendarDate& date) {
    const SharedString dayFolder = HistoryFolderPath(root, name, date);
    StringArray files;
    SharedString pattern = dayFolder;
    pattern += "*";
    (void)AddFileNames(files, pattern);
    for (uint32_t i = 1; i <= files.Count(); ++i) {
      SharedString path = dayFolder;
      path += *files.At(i);
      (void)DeleteFileAt(path);
    }
    // Day, month and year folder; each goes only when it is empty.
    SharedString folder = dayFolder;
    for (int level = 0; level < 3; ++level) {
      (void)RemoveFolderIfEmpty(folder);
      folder.DropLast(); // the folder above: up to the '/' before the last name
      int32_t cut = folder.Length();
      while (cut > 0 && folder.At(cut - 1) != '/') {
        --cut;
      }
      folder.KeepLeft(cut);
    }
    return files.Count() > 0;
  });
}

} // namespace brask
