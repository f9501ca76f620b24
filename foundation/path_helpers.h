// File and path helpers used around files by every subsystem: splitting and joining '/' paths,
// folder chains, deleting, moving (with a copy fallback across file systems) and copying files,
// listing folders, signal files in the program folder, and small texts that travel with them
// (hexadecimal text, kilobyte display, splitting a text into a list, host and port entries).
//
// Paths are SharedString texts in the program's narrow code page; the platform layer converts
// them to the file system's UTF-8 names. A path (and each part of a split) is limited to
// kMaxPathChars - 1 characters, the system's own limit; a longer one is an error the caller sees
// (an empty result, false), never a shorter path naming another file. File operations return
// 1 (true) for success and 0 (false) for failure, log nothing and may be called from any thread.
#pragma once

#include "foundation/disk_file.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

// Longest path, terminator included (PATH_MAX on Linux): a path holds at most kMaxPathChars - 1
// characters.
constexpr int32_t kMaxPathChars = 4096;

// ---- Paths -----------------------------------------------------------------------------------
// A path splits into drive (always empty here: '/' paths have none), folder (up to and including
// the last '/'), name and extension (from the last '.' of the last component, dot included).

// Joins the parts; a '/' is added after a folder that lacks one, a '.' before an extension that
// lacks one. Null parts count as empty. Returns the empty text when the result would not fit in
// kMaxPathChars - 1 characters.
SharedString MakePath(const char* drive, const char* folder, const char* name,
                      const char* extension);
WideString MakePathWide(const char16_t* drive, const char16_t* folder, const char16_t* name,
                        const char16_t* extension);

// Splits a path into its four parts; a path longer than kMaxPathChars - 1 characters leaves the
// outputs unchanged.
void SplitPath(const SharedString& path, SharedString& driveOut, SharedString& folderOut,
               SharedString& nameOut, SharedString& extensionOut);
void SplitPathWide(const WideString& path, WideString& driveOut, WideString& folderOut,
                   WideString& nameOut, WideString& extensionOut);

// The name without folder and extension.
SharedString FileBaseName(const SharedString& path);
WideString FileBaseNameWide(const WideString& path);

// Name and extension without the folder; empty for a path that is too long.
SharedString FileNameOfPath(const SharedString& path);
WideString FileNameOfPathWide(const WideString& path);

// The text made into a folder path ending in '/'; a blank text (empty or only spaces) is
// returned as it is, a text too long for a path gives the empty text.
SharedString FolderPath(const SharedString& folder);

// ---- Folders and files ------------------------------------------------------------------------

// Creates the folder and every missing folder above it (existing ones are harmless; failures
// are ignored: callers test the folder afterwards). A blank text does nothing. privateFolder
// creates the last folder with mode 0700 (temporary and key folders), the others with 0755.
void CreateFolderPath(const SharedString& folder, bool privateFolder = false);

// Removes a folder (a trailing '/' allowed) when it holds nothing. Returns false when it is not
// empty, does not exist or the system refuses.
[[nodiscard]] bool RemoveFolderIfEmpty(const SharedString& folder);

// Deletes a file. Returns false for a null or empty path, when nothing exists under the name,
// or when the system refuses.
[[nodiscard]] bool DeleteFileByName(const char* path);
[[nodiscard]] bool DeleteFileAt(const SharedString& path);

// Moves a file; an existing target is not replaced. When the move fails and copyAllowed is set,
// the content is copied (through a synced temporary file renamed over the target, so the copy
// is on disk before the source goes) and the source deleted. Returns true when the file moved.
[[nodiscard]] bool MoveFileOrCopy(const SharedString& source, const SharedString& target,
                                  bool copyAllowed);
// Moves the file to the same folder and name with the extension "TXT" (no copy fallback).
// newPathOut receives the new path in any case, empty when the path or the new one is too long
// (nothing is moved then). Returns true when it moved.
[[nodiscard]] bool MoveToTxtExtension(const SharedString& path, SharedString& newPathOut);
// Copies a file (source read in shared mode, target created or emptied, 64 KB blocks). Returns
// true when everything was copied and both files closed.
[[nodiscard]] bool CopyFileContents(const SharedString& source, const SharedString& target);
// Appends the whole source file to an open target. Returns true on success.
[[nodiscard]] bool AppendFileTo(const SharedString& source, DiskFile& target);
// Writes the lines (each with CR LF) to a new target, then the source's lines with CR LF line
// ends. Returns false as soon as a write fails.
[[nodiscard]] bool CopyFileAfterLines(const SharedString& source, const SharedString& target,
                                      const StringArray& lines);

// Bit 43 of a message's flags: a copy ends at the first blank line (the header only).
inline constexpr uint64_t kMessageFlagHeaderOnly = uint64_t{1} << 43;

// Copies the source's remaining lines to target with CR LF (DiskFile::WriteLine), undoing SMTP
// dot-stuffing (RFC 5321 section 4.5.2): stops at a line that is exactly "."; removes the first
// dot of a longer line that begins with one; with kMessageFlagHeaderOnly also stops at the first
// blank line. Returns false as soon as a write fails.
[[nodiscard]] bool CopyTextLinesTo(DiskFile& source, DiskFile& target, uint64_t messageFlags);

// Size of a file in kilobytes for display (BytesToKb of the low 32 bits); 0 when missing.
uint32_t FileSizeKb(const SharedString& path);

// Deletes every non-empty path of the list that exists; results are ignored.
void DeleteListedFiles(const StringArray& paths);

// Appends the name (without folder) of every file, not folder, that matches the pattern's last
// component ('*' and '?') in the pattern's folder. Returns false when the folder cannot be read.
bool AddFileNames(StringArray& namesOut, const SharedString& pattern);

// When the file of that name exists in the program folder (ProgramFolder()), deletes it and
// returns true (also when the delete fails, so that a stuck signal is still acted on once per
// look); else false and nothing is touched.
bool TakeSignalFile(const char* name);

// True when any file matching "*.sig" exists in the program folder.
bool AnySignalFile();

// ---- Text helpers ----------------------------------------------------------------------------

// n bytes as two upper-case hexadecimal digits each, no separators.
SharedString BytesToHex(const uint8_t* bytes, int32_t n);

// major x 10,000 + minor x 100 + letter (2, 5, 1 give 20,501).
int32_t VersionNumber(int32_t major, int32_t minor, int32_t letter);

// Kilobytes for display: 0 stays 0, 1 to 1,023 give 1, larger counts are shifted right by 10.
uint32_t BytesToKb(uint32_t count);

// The text before the first ':', or the whole text when it has none.
SharedString HostWithoutPort(const SharedString& text);

// The decimal number after the first ':' (as SharedString::ToInt reads it); 1 when there is no
// ':' or the number is 0.
int32_t FlagsAfterColon(const SharedString& text);
// 1 when the list is empty or holds only blank entries; else FlagsAfterColon of the first.
int32_t FirstFlagsAfterColon(const StringArray& list);

// Replaces the list by the pieces of the text cut at each separator: every piece before a
// separator as it is (empty pieces included), the rest after the last separator only when it is
// not blank. A blank text gives an empty list.
void SplitTextToList(StringArray& listOut, const SharedString& text, char separator);

// ---- Console and process ---------------------------------------------------------------------

// Writes the text's bytes to standard output without a line end (callers convert to the
// terminal's UTF-8 first).
void WriteToConsole(const SharedString& text);
// Writes the text and CR LF to standard output.
void WriteConsoleLine(const SharedString& text);
// Ends the process with the exit code at once: standard output and error are flushed, no
// destructors or exit handlers run (other threads may still be using their objects). Any thread.
[[noreturn]] void ExitProgram(int code);

} // namespace brask
