// File and path helpers: '/' paths, folder chains, moving and copying files, signal files and
// the small texts that travel with them.
#include "foundation/path_helpers.h"

#include "foundation/durable_file_writer.h"
#include "foundation/file_stamp.h"
#include "foundation/hex_text.h"
#include "foundation/platform/folder_ops.h"
#include "foundation/platform/process_end.h"
#include "foundation/process_state.h"
#include "foundation/text_slice.h"

#include <cstdio>
#include <vector>

namespace brask {
namespace {

// Counts a null text as empty, which lets MakePathOf's callers pass null for parts they don't
// have.
template <typename Char>
int32_t CharsLength(const Char* text) {
  int32_t n = 0;
  if (text != nullptr) {
    while (text[n] != 0) {
      ++n;
    }
  }
  return n;
}

// Joins the parts and adds a '/' or '.' only where it is missing: folder "/q", name "a" and
// extension "txt" give "/q/a.txt", and so do "/q/" and ".txt". An empty folder or extension adds
// no separator, so a name alone stays relative.
template <typename Str, typename Char>
Str MakePathOf(const Char* drive, const Char* folder, const Char* name, const Char* extension) {
  Str out;
  const int32_t driveLength = CharsLength(drive);
  const int32_t folderLength = CharsLength(folder);
  const int32_t nameLength = CharsLength(name);
  const int32_t extensionLength = CharsLength(extension);
  // The 2 is room for the '/' and the '.' that may be added.
  out.Reserve(driveLength + folderLength + nameLength + extensionLength + 2);
  out.Append(drive, driveLength);
  if (folder != nullptr && folderLength > 0) {
    out.Append(folder, folderLength);
    if (folder[folderLength - 1] != Char('/')) {
      out.AppendChar(Char('/'));
    }
  }
  out.Append(name, nameLength);
  if (extension != nullptr && extensionLength > 0) {
    if (extension[0] != Char('.')) {
      out.AppendChar(Char('.'));
    }
    out.Append(extension, extensionLength);
  }
  // An overlong result comes back empty instead of cut, since a cut path could name a different
  // file. Callers can tell by IsEmpty, as MoveToTxtExtension does.
  if (out.Length() >= kMaxPathChars) {
    return Str();
  }
  return out;
}

// Positions of the parts: folder = [0, folderEnd), name = [folderEnd, dot), extension =
// [dot, length). A dot counts only inside the last component.
template <typename Str>
void PartBounds(const Str& path, int32_t& folderEndOut, int32_t& dotOut) {
  const int32_t n = path.Length();
  folderEndOut = 0;
  for (int32_t i = n; i > 0; --i) {
    if (path.At(i - 1) == '/') {
      folderEndOut = i;
      break;
    }
  }
  // Without a dot the extension is empty and the name runs to the end. The search stops at the
  // last dot: "/a.b/c.tar.gz" has folderEnd 5 and dot 10, which gives "/a.b/", "c.tar" and ".gz".
  // A name that starts with its only dot, such as ".profile", becomes all extension with an empty
  // name.
  dotOut = n;
  for (int32_t i = n; i > folderEndOut; --i) {
    if (path.At(i - 1) == '.') {
      dotOut = i - 1;
      break;
    }
  }
}

template <typename Str>
void SplitPathOf(const Str& path, Str& driveOut, Str& folderOut, Str& nameOut, Str& extensionOut) {
  // The outputs keep their old contents here, so callers pass fresh strings or check the length
  // first.
  if (path.Length() >= kMaxPathChars) {
    return;
  }
  int32_t folderEnd = 0;
  int32_t dot = 0;
  PartBounds(path, folderEnd, dot);
  // The drive is always empty. The folder keeps its final '/' and the extension its dot, so
  // folder, name and extension in a row give the path again. No output may be the path object
  // itself, because path is read again after each output is written.
  driveOut = Str();
  folderOut = path;
  folderOut.Keep(0, folderEnd);
  nameOut = path;
  nameOut.Keep(folderEnd, dot - folderEnd);
  extensionOut = path;
  extensionOut.Keep(dot, path.Length() - dot);
}

template <typename Str>
Str BaseNameOf(const Str& path) {
  Str drive;
  Str folder;
  Str name;
  Str extension;
  SplitPathOf(path, drive, folder, name, extension);
  return name;
}

// Unlike BaseNameOf, this keeps the extension: "/q/a.txt" gives "a.txt", not "a". A path that ends
// in '/' gives an empty name.
template <typename Str>
Str NameOfPath(const Str& path) {
  if (path.Length() >= kMaxPathChars) {
    return Str();
  }
  int32_t folderEnd = 0;
  int32_t dot = 0;
  PartBounds(path, folderEnd, dot);
  Str out = path;
  out.Keep(folderEnd, path.Length() - folderEnd);
  return out;
}

} // namespace

SharedString MakePath(const char* drive, const char* folder, const char* name,
                      const char* extension) {
  return MakePathOf<SharedString>(drive, folder, name, extension);
}

WideString MakePathWide(const char16_t* drive, const char16_t* folder, const char16_t* name,
                        const char16_t* extension) {
  return MakePathOf<WideString>(drive, folder, name, extension);
}

void SplitPath(const SharedString& path, SharedString& driveOut, SharedString& folderOut,
               SharedString& nameOut, SharedString& extensionOut) {
  SplitPathOf(path, driveOut, folderOut, nameOut, extensionOut);
}

void SplitPathWide(const WideString& path, WideString& driveOut, WideString& folderOut,
                   WideString& nameOut, WideString& extensionOut) {
  SplitPathOf(path, driveOut, folderOut, nameOut, extensionOut);
}

SharedString FileBaseName(const SharedString& path) {
  return BaseNameOf(path);
}

WideString FileBaseNameWide(const WideString& path) {
  return BaseNameOf(path);
}

SharedString FileNameOfPath(const SharedString& path) {
  return NameOfPath(path);
}

WideString FileNameOfPathWide(const WideString& path) {
  return NameOfPath(path);
}

// Gives the folder with a final '/', added only when missing. A blank folder is returned
// unchanged, as a '/' added to an empty one would turn it into the root.
SharedString FolderPath(const SharedString& folder) {
  if (folder.IsBlank()) {
    return folder;
  }
  return MakePath(nullptr, folder.CStr(), nullptr, nullptr);
}

void CreateFolderPath(const SharedString& folder, bool privateFolder) {
  if (folder.IsBlank()) {
    return;
  }
  // The final '/' lets the loop below reach the last folder without a step of its own: "/a/b"
  // becomes "/a/b/", which makes "/a" at index 2 and "/a/b" at index 4. An overlong folder gives
  // an empty path, and nothing is created.
  const SharedString path = FolderPath(folder);
  // Create every folder that ends at a '/', from the top down; the last '/' ends the folder
  // itself. The root (an empty prefix) is skipped.
  for (int32_t i = 1; i < path.Length(); ++i) {
    if (path.At(i) == '/') {
      // Only the innermost folder gets the private setting; parents created on the way do not.
      const bool last = i == path.Length() - 1;
      (void)MakeFolder(SharedString::FromBytes(path.Data(), i), privateFolder && last);
    }
  }
}

bool DeleteFileByName(const char* path) {
  if (path == nullptr || path[0] == 0) {
    return false;
  }
  const SharedString name(path);
  // A file that isn't there gives false, just like one that can't be removed.
  return PathOccupied(name) && UnlinkFile(name);
}

bool DeleteFileAt(const SharedString& path) {
  return DeleteFileByName(path.CStr());
}

bool RemoveFolderIfEmpty(const SharedString& folder) {
  SharedString path = folder;
  // The final '/' is dropped, but a path of only "/" is kept so that it doesn't become empty.
  if (path.Length() > 1 && path.At(path.Length() - 1) == '/') {
    path.DropLast();
  }
  return RemoveEmptyFolder(path);
}

bool CopyFileContents(const SharedString& source, const SharedString& target) {
  DiskFile in(source);
  DiskFile out(target);
  // The source is opened first, so a missing source creates no target. The exclusive mode makes
  // the copy fail when the target already exists, unlike CopyFileDurably, which replaces it.
  if (!in.Open(kFileModeRead) || !out.Open(kFileModeCreateExclusive)) {
    return false;
  }
  const bool copied = in.CopyRestTo(out);
  // The result of closing counts too, since a write error may only show up then.
  const bool closed = out.Close();
  (void)in.Close();
  return copied && closed;
}

namespace {

// Copies source over target through a synced temporary file.
bool CopyFileDurably(const SharedString& source, const SharedString& target) {
  DiskFile in(source);
  if (!in.Open(kFileModeRead)) {
    return false;
  }
  DurableFileWriter writer(target);
  // The chain stops at the first failure, so Commit is reached only after the whole source was
  // copied.
  const bool copied = writer.Begin() && in.CopyRestTo(writer.File()) && writer.Commit();
  (void)in.Close();
  return copied;
}

} // namespace

bool MoveFileOrCopy(const SharedString& source, const SharedString& target, bool copyAllowed) {
  if (MoveFileNoReplace(source, target) == MoveResult::Moved) {
    return true;
  }
  // The source is deleted only after the copy was committed, so a failure before that leaves it in
  // place. A failed deletion is not reported: the target is complete by then, and the result is
  // still true.
  if (!copyAllowed || !CopyFileDurably(source, target)) {
    return false;
  }
  (void)DeleteFileAt(source);
  return true;
}

bool MoveToTxtExtension(const SharedString& path, SharedString& newPathOut) {
  newPathOut = SharedString();
  // A path too long to split would leave empty parts, and the file would move to ".TXT" in the
  // current folder.
  if (path.IsEmpty() || path.Length() >= kMaxPathChars) {
    return false;
  }
  SharedString drive;
  SharedString folder;
  SharedString name;
  SharedString extension;
  SplitPath(path, drive, folder, name, extension);
  // Only the last extension is replaced: "/q/m1.eml" becomes "/q/m1.TXT".
  newPathOut = MakePath(drive.CStr(), folder.CStr(), name.CStr(), "TXT");
  // The new extension can push a path just under the limit over it; MakePath then returns an empty
  // text, which is caught here before the move. No copy is allowed, so the file is either renamed
  // or left alone.
  return !newPathOut.IsEmpty() && MoveFileOrCopy(path, newPathOut, false);
}

bool AppendFileTo(const SharedString& source, DiskFile& target) {
  DiskFile in(source);
  if (!in.Open(kFileModeRead)) {
    return false;
  }
  // The target belongs to the caller: it is written from its current position and stays open.
  const bool copied = in.CopyRestTo(target);
  (void)in.Close();
  return copied;
}

bool CopyFileAfterLines(const SharedString& source, const SharedString& target,
                        const StringArray& lines) {
  DiskFile in(source);
  DiskFile out(target);
  if (!in.Open(kFileModeRead) || !out.Open(kFileModeCreateExclusive)) {
    return false;
  }
  bool ok = true;
  {
    // The lock is held across the loop so that the count and the entries stay in step, and is
    // released before the file is copied. Positions in the list start at 1.
    LockGuard guard(lines);
    for (uint32_t i = 1; i <= lines.Count() && ok; ++i) {
      const SharedString* line = lines.At(i);
      ok = out.WriteLine(line->Data(), line->Length());
    }
  }
  // After a failed line the copy is skipped, but both files are still closed below.
  ok = ok && in.CopyLinesTo(out);
  const bool closed = out.Close();
  (void)in.Close();
  return ok && closed;
}

// Copies message text in its SMTP transfer form up to the line holding a single '.', which is not
// written. The end of the source without such a line also counts as success; only a failed write
// gives false.
bool CopyTextLinesTo(DiskFile& source, DiskFile& target, uint64_t messageFlags) {
  SharedString line;
  while (source.ReadLine(line)) {
    if (line.Length() == 1 && line.At(0) == '.') {
      break;
    }
    // The first blank line separates the header from the body, so a header-only copy ends there,
    // without writing the blank line.
    if ((messageFlags & kMessageFlagHeaderOnly) != 0 && line.IsBlank()) {
      break;
    }
    // Undoes SMTP dot stuffing: "..a" is written as ".a". The single '.' must be tested before
    // this.
    if (line.Length() > 1 && line.At(0) == '.') {
      line.DropFirst();
    }
    if (!target.WriteLine(line.Data(), line.Length())) {
      return false;
    }
  }
  return true;
}

uint32_t FileSizeKb(const SharedString& path) {
  return BytesToKb(static_cast<uint32_t>(FileSizeOfPath(path)));
}

void DeleteListedFiles(const StringArray& paths) {
  // The list stays locked until the last file is deleted, so other users of it wait that long.
  LockGuard guard(paths);
  for (uint32_t i = 1; i <= paths.Count(); ++i) {
    (void)DeleteFileAt(*paths.At(i));
  }
}

bool AddFileNames(StringArray& namesOut, const SharedString& pattern) {
  SharedString drive;
  SharedString folder;
  SharedString name;
  SharedString extension;
  SplitPath(pattern, drive, folder, name, extension);
  // Names are collected in a local list first, so a failed listing leaves namesOut untouched. On
  // success they are added behind the entries already there.
  std::vector<SharedString> names;
  if (!ListMatchingFiles(folder, name + extension, names)) {
    return false;
  }
  for (const SharedString& found : names) {
    namesOut.Append(found);
  }
  return true;
}

bool TakeSignalFile(const char* name) {
  const SharedString folder = ProgramFolder();
  if (name == nullptr || name[0] == 0 || folder.IsEmpty()) {
    return false;
  }
  const SharedString path = folder + name;
  // A signal counts once: the file is removed when seen, so the next call gives false until it is
  // created again. Something other than a regular file under that name is left alone.
  if (!IsRegularFile(path)) {
    return false;
  }
  (void)UnlinkFile(path);
  return true;
}

bool AnySignalFile() {
  const SharedString folder = ProgramFolder();
  std::vector<SharedString> names;
  // Only looks and removes nothing, so TakeSignalFile can still find the file. A folder that can't
  // be listed counts as having no signal.
  return !folder.IsEmpty() && ListMatchingFiles(folder, "*.sig", names) && !names.empty();
}

SharedString BytesToHex(const uint8_t* bytes, int32_t n) {
  SharedString out;
  if (bytes == nullptr || n <= 0) {
    return out;
  }
  out.Reserve(2 * n);
  for (int32_t i = 0; i < n; ++i) {
    out.AppendString(ByteToHex(bytes[i]));
  }
  return out;
}

int32_t VersionNumber(int32_t major, int32_t minor, int32_t letter) {
  // Versions compare correctly as plain numbers as long as minor and letter stay below 100: 4, 2,
  // 1 gives 40201.
  return major * 10000 + minor * 100 + letter;
}

uint32_t BytesToKb(uint32_t count) {
  if (count == 0) {
    return 0;
  }
  // Rounds down, but never to 0 for a count above 0: 1 and 2047 both give 1, and 2048 gives 2.
  return count < 1024 ? 1 : count >> 10;
}

SharedString HostWithoutPort(const SharedString& text) {
  const int32_t colon = FindByte(text.Data(), text.Length(), ':');
  if (colon < 0) {
    return text;
  }
  SharedString host = text;
  host.KeepLeft(colon);
  return host;
}

void SplitTextToList(StringArray& listOut, const SharedString& text, char separator) {
  listOut.Clear();
  if (text.IsBlank()) {
    return;
  }
  int32_t start = 0;
  for (int32_t i = 0; i < text.Length(); ++i) {
    // Empty parts between separators are kept, while a blank part after the last one is dropped:
    // "a,,b" gives three entries, "a," only one.
    if (text.At(i) == separator) {
      listOut.Append(SharedString::FromBytes(text.Data() + start, i - start));
      start = i + 1;
    }
  }
  const SharedString rest = SharedString::FromBytes(text.Data() + start, text.Length() - start);
  if (!rest.IsBlank()) {
    listOut.Append(rest);
  }
}

int32_t FlagsAfterColon(const SharedString& text) {
  const int32_t colon = FindByte(text.Data(), text.Length(), ':');
  if (colon < 0) {
    return 1;
  }
  int32_t flags = 0;
  SharedString::FromBytes(text.Data() + colon + 1, text.Length() - colon - 1).ToInt(flags);
  // No colon, no digits after it and a zero all mean 1, so 0 is never returned: "x:6" gives 6,
  // "x:0" gives 1.
  return flags == 0 ? 1 : flags;
}

int32_t FirstFlagsAfterColon(const StringArray& list) {
  LockGuard guard(list);
  // FindIf gives 0 when nothing matches, so an empty list leaves here before First() is
  // dereferenced.
  if (list.FindIf([](const SharedString& entry) { return !entry.IsBlank(); }) == 0) {
    return 1;
  }
  return FlagsAfterColon(*list.First());
}

void WriteToConsole(const SharedString& text) {
  // Written by length, not as a C string, so zero bytes go out too. The flush below runs even for
  // an empty text and pushes out earlier output.
  if (text.Length() > 0) {
    (void)std::fwrite(text.Data(), 1, static_cast<size_t>(text.Length()), stdout);
  }
  (void)std::fflush(stdout);
}

void WriteConsoleLine(const SharedString& text) {
  WriteToConsole(text + "\r\n");
}

void ExitProgram(int code) {
  // Called from a signal or console thread while workers still run: the run-time library's
  // exit would destroy static objects under their feet, so the process ends at once after the
  // standard streams are flushed.
  EndProcessNow(code);
}

} // namespace brask
