// Listing zip and RAR attachments: the entries' file names, their flag words and, when asked,
// each entry unpacked into a temporary file of its own (AppContext::CreateTempFile), so that the
// pipelines can check the files inside an archive and hand them to scanners that cannot open
// archives. Zip archives are read with minizip, RAR archives (RAR 4 and RAR 5) with libarchive
// behind the process-wide RarLibrary holder (mailformat/rar_library.h).
//
// Archives come from outside and are hostile input: every copy stops at the entry's declared size
// and at the caller's extraction budget, entries above kArchiveEntrySizeLimit are never unpacked,
// and a failed extraction leaves no file behind. Listings report nothing to the operator; a
// failure ends the listing and keeps the entries listed so far. The three lists are parallel and
// only appended to.
//
// Thread safety: every function may be called from any thread. Zip listings share nothing; RAR
// listings and tests run one after another under the holder's lock.
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

// Extract modes of both listings.
inline constexpr int32_t kArchiveExtractAll = 0; // every entry not encrypted (all with a password)
inline constexpr int32_t kArchiveExtractNested = 1; // only entries named "*.zip" / "*.rar"
inline constexpr int32_t kArchiveExtractNone = 2;   // nothing

// Bits of an entry's flag word.
inline constexpr int32_t kArchiveEntryEncrypted = 1;
inline constexpr int32_t kArchiveEntryMethodUnsupported = 2; // zip: neither stored nor deflate
inline constexpr int32_t kArchiveEntryVolumePart = 4;        // RAR: continued from or into a volume

// Entries whose uncompressed size is above this (1 GiB) are never unpacked.
inline constexpr uint64_t kArchiveEntrySizeLimit = 0x40000000;

// Results of ListZipArchive: kZipTempFileFailed or kZipShortWrite when an entry could not be
// unpacked for want of a temporary file or of room (the first such entry's; the entries after it
// are listed without being unpacked), else the code of the last entry visited.
inline constexpr int32_t kZipListOk = 0;
inline constexpr int32_t kZipOpenFailed = 1;       // not a zip archive minizip can open
inline constexpr int32_t kZipNextEntryFailed = 3;  // the next directory entry cannot be reached
inline constexpr int32_t kZipGlobalInfoFailed = 4; // the end-of-directory record is unreadable
inline constexpr int32_t kZipEntryInfoFailed = 5;  // a directory entry is unreadable
inline constexpr int32_t kZipEntryOpenFailed = 6;  // the entry's data cannot be opened
inline constexpr int32_t kZipReadFailed = 7;       // bad data, CRC mismatch, size or budget hit
inline constexpr int32_t kZipTempFileFailed = 8;   // no temporary file
inline constexpr int32_t kZipShortWrite = 9;       // the temporary file could not be written
inline constexpr int32_t kZipEntryTooLarge = 10;   // above the size limit or the budget

// Results of ListRarArchive: why the listing ended.
inline constexpr int32_t kRarListOk = 0;
inline constexpr int32_t kRarOpenFailed = 1;     // not a RAR archive, or its headers are encrypted
inline constexpr int32_t kRarProcessFailed = 2;  // an entry could not be skipped or read
inline constexpr int32_t kRarTempFileFailed = 3; // no temporary file
inline constexpr int32_t kRarEntryTooLarge = 4;  // an entry to unpack is above the size limit
inline constexpr int32_t kRarNotAvailable = 5;   // the RAR holder is not started or not loaded
inline constexpr int32_t kRarEndsInNextVolume = 7; // an entry goes on in the next volume
inline constexpr int32_t kRarShortWrite = 8; // the temporary file could not be written or closed

// 1 when minizip can open the file as a zip archive (it is closed again at once), else 0.
[[nodiscard]] int32_t IsZipArchive(const SharedString& path);

// Lists the zip archive at path into namesOut (each entry's file name and extension, folders
// dropped; UTF-8 when the entry's general-purpose bit 11 says so, APPNOTE 4.4.4, else the ANSI
// code page), pathsOut (the unpacked file, empty when the entry was not unpacked) and flagsOut
// (kArchiveEntry* bits). Folder entries are not listed. password is used for encrypted entries
// when usePassword is set. budgetInOut is the number of bytes the caller still allows to be
// unpacked; every byte written is taken from it, and an entry whose declared size passes it is
// listed without being unpacked. Returns a kZip* code; the unpacked files belong to the caller.
int32_t ListZipArchive(const SharedString& path, int32_t extractMode, bool usePassword,
                       const SharedString& password, WideStringArray& namesOut,
                       StringArray& pathsOut, IntArray& flagsOut, uint64_t& budgetInOut);

// 5 when the RAR holder was never started; 0 when it is started but not loaded; otherwise, under
// the holder's lock, 1 when the file opens as a RAR archive (RAR 4 or RAR 5, also one whose
// headers are encrypted), else 0.
[[nodiscard]] int32_t IsRarArchive(const SharedString& path);

// Lists the RAR archive at path as ListZipArchive does (RAR 5 names as UTF-8, RAR 4 names from
// their Unicode form, else from the OEM code page). An
// entry that goes on in the next volume is listed with kArchiveEntryVolumePart and ends the
// listing (kRarEndsInNextVolume); an entry to unpack above the size limit ends it unlisted
// (kRarEntryTooLarge). Encrypted entries are listed but never unpacked: the RAR reader cannot
// decrypt, so usePassword and password change nothing. Returns a kRar* code; kRarNotAvailable
// lists nothing.
int32_t ListRarArchive(const SharedString& path, int32_t extractMode, bool usePassword,
                       const SharedString& password, WideStringArray& namesOut,
                       StringArray& pathsOut, IntArray& flagsOut, uint64_t& budgetInOut);

// ---- Packing (zip_packing.cpp) ----

// The compression level that stands for zlib's default (deflate).
inline constexpr int32_t kZipDefaultLevel = -1;

// Creates the zip archive zipPath (replacing a file of that name) with one entry per file of
// paths, named by names position for position, dated by the file's last-write time (local time
// in DOS form; no date when the file cannot be looked up), deflated at level (stored for 0). Each
// file is read while others may go on writing it. Returns 1 when every file was added and the
// archive closed properly; 0 when the archive could not be created, a file could not be added
// (the adding stops there) or the close failed: an archive lacking a file is never reported as
// made. Thread-safe; shares nothing.
[[nodiscard]] int32_t ZipFilesAs(const SharedString& zipPath, const StringArray& paths,
                                 const StringArray& names, int32_t level);

// ZipFilesAs with each file's name and extension (folders dropped) as its entry name.
[[nodiscard]] int32_t ZipFiles(const SharedString& zipPath, const StringArray& paths,
                               int32_t level);

} // namespace brask
