// Zip listing on minizip: the central directory is walked entry by entry (APPNOTE 4.3.12), the
// names read into a 4096-byte buffer, and the entries to unpack are read in 4096-byte blocks into
// temporary files through the bounded copy of archive_private.h.
#include "foundation/charset.h"
#include "foundation/text_slice.h"
#include "mailformat/archive_listing.h"
#include "mailformat/archive_private.h"

#include <minizip/unzip.h>

#include <cstring>

namespace brask {
namespace {

constexpr int kZipNameBufferSize = 4096;
constexpr int kZipReadBlockSize = 4096;
constexpr unsigned long kZipFlagEncrypted = 0x0001; // general-purpose bit 0
constexpr unsigned long kZipFlagUtf8Name = 0x0800;  // general-purpose bit 11 (APPNOTE 4.4.4)
constexpr unsigned long kZipMethodStored = 0;
constexpr unsigned long kZipMethodDeflate = 8;

// Closes the archive when the listing returns.
class ZipHandle {
public:
  explicit ZipHandle(const SharedString& path) : file_(unzOpen64(path.Data())) {}

  ZipHandle(const ZipHandle&) = delete;
  ZipHandle& operator=(const ZipHandle&) = delete;

  ~ZipHandle() {
    if (file_ != nullptr) {
      (void)unzClose(file_);
    }
  }

  unzFile Get() const { return file_; }

private:
  unzFile file_;
};

// The entry's name from the directory: at most 4095 bytes, ending before a zero byte, decoded
// as UTF-8 or ANSI by bit 11.
WideString ZipEntryName(const char* buffer, const unz_file_info64& info) {
  const auto stored = static_cast<int32_t>(
      info.size_filename < kZipNameBufferSize ? info.size_filename : kZipNameBufferSize - 1);
  const void* zero = std::memchr(buffer, 0, static_cast<size_t>(stored));
  const int32_t n =
      zero == nullptr ? stored : static_cast<int32_t>(static_cast<const char*>(zero) - buffer);
  if ((info.flag & kZipFlagUtf8Name) != 0) {
    return Utf8ToWide(TextSlice(buffer, n));
  }
  return AnsiToWide(SharedString::FromBytes(buffer, n));
}

// Unpacks the current entry, already opened, into a temporary file. Returns a kZip* code;
// pathOut is set on success only.
int32_t UnpackZipEntry(unzFile file, uint64_t declaredSize, uint64_t& budgetInOut,
                       SharedString& pathOut) {
  ArchiveExtraction extraction(declaredSize, budgetInOut);
  if (!extraction.Begin()) {
    return kZipTempFileFailed;
  }
  char block[kZipReadBlockSize];
  for (;;) {
    const int n = unzReadCurrentFile(file, block, sizeof block);
    if (n == 0) {
      break;
    }
    if (n < 0) {
      return kZipReadFailed;
    }
    switch (extraction.Add(block, n)) {
    case ArchiveExtraction::AddResult::kWritten:
      break;
    case ArchiveExtraction::AddResult::kLimitPassed:
      return kZipReadFailed;
    case ArchiveExtraction::AddResult::kWriteFailed:
      return kZipShortWrite;
    }
  }
  // minizip stops at the declared size and checks the CRC-32 only here: data that ends early,
  // goes on past a size the header understates, or is damaged shows up as a CRC error.
  if (unzCloseCurrentFile(file) != UNZ_OK) {
    return kZipReadFailed;
  }
  return extraction.Finish(pathOut) ? kZipListOk : kZipShortWrite;
}

// Decides and performs the unpacking of the current entry. Returns the entry's code; flagsInOut
// may gain kArchiveEntryMethodUnsupported.
int32_t ExtractZipEntry(unzFile file, const unz_file_info64& info, bool usePassword,
                        const SharedString& password, uint64_t& budgetInOut, int32_t& flagsInOut,
                        SharedString& pathOut) {
  if (info.uncompressed_size > kArchiveEntrySizeLimit || info.uncompressed_size > budgetInOut) {
    return kZipEntryTooLarge;
  }
  // minizip as packaged opens an entry of any method and would hand out its compressed bytes
  // (APPNOTE 4.4.5 lists them); only stored and deflated data is unpacked here.
  if (info.compression_method != kZipMethodStored && info.compression_method != kZipMethodDeflate) {
    flagsInOut |= kArchiveEntryMethodUnsupported;
    return kZipListOk;
  }
  const bool encrypted = (info.flag & kZipFlagEncrypted) != 0;
  const int opened =
      unzOpenCurrentFilePassword(file, usePassword && encrypted ? password.Data() : nullptr);
  if (opened != UNZ_OK) {
    return kZipEntryOpenFailed;
  }
  const int32_t result = UnpackZipEntry(file, info.uncompressed_size, budgetInOut, pathOut);
  if (result != kZipListOk) {
    (void)unzCloseCurrentFile(file); // harmless when it was closed already
  }
  return result;
}

// An encrypted entry is unpacked only with a password, in either mode: opened without one,
// minizip hands out the encrypted bytes.
bool ShouldExtractZipEntry(int32_t extractMode, const WideString& name, bool encrypted,
                           bool usePassword) {
  if (encrypted && !usePassword) {
    return false;
  }
  switch (extractMode) {
  case kArchiveExtractAll:
    return true;
  case kArchiveExtractNested:
    return ArchiveNameHasExtension(name, ".zip");
  default:
    return false;
  }
}

} // namespace

int32_t IsZipArchive(const SharedString& path) {
  const ZipHandle zip(path);
  return zip.Get() != nullptr ? 1 : 0;
}

int32_t ListZipArchive(const SharedString& path, int32_t extractMode, bool usePassword,
                       const SharedString& password, WideStringArray& namesOut,
                       StringArray& pathsOut, IntArray& flagsOut, uint64_t& budgetInOut) {
  const ZipHandle zip(path);
  if (zip.Get() == nullptr) {
    return kZipOpenFailed;
  }
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(zip.Get(), &global) != UNZ_OK) {
    return kZipGlobalInfoFailed;
  }
  int32_t result = kZipListOk;
  // The first entry that found no temporary file or no room: whatever the entries after it give,
  // the caller must learn that an entry's content is missing (the room an entry cut short frees
  // again would let a small entry after it succeed). Nothing more is unpacked after it.
  int32_t storageFailure = kZipListOk;
  const auto ended = [&storageFailure](int32_t code) {
    return storageFailure != kZipListOk ? storageFailure : code;
  };
  char nameBuffer[kZipNameBufferSize];
  for (uint64_t index = 0; index < global.number_entry; ++index) {
    if (index > 0 && unzGoToNextFile(zip.Get()) != UNZ_OK) {
      return ended(kZipNextEntryFailed);
    }
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip.Get(), &info, nameBuffer, sizeof nameBuffer, nullptr, 0,
                                nullptr, 0) != UNZ_OK) {
      return ended(kZipEntryInfoFailed);
    }
    const WideString entryPath = ZipEntryName(nameBuffer, info);
    const int32_t length = entryPath.Length();
    if (length > 0 && (entryPath.At(length - 1) == u'/' || entryPath.At(length - 1) == u'\\')) {
      result = kZipListOk;
      continue; // a folder
    }
    const WideString name = ArchiveEntryFileName(entryPath);
    const bool encrypted = (info.flag & kZipFlagEncrypted) != 0;
    int32_t flags = encrypted ? kArchiveEntryEncrypted : 0;
    SharedString unpacked;
    result = kZipListOk;
    if (storageFailure == kZipListOk &&
        ShouldExtractZipEntry(extractMode, name, encrypted, usePassword)) {
      result =
          ExtractZipEntry(zip.Get(), info, usePassword, password, budgetInOut, flags, unpacked);
      if (result == kZipTempFileFailed || result == kZipShortWrite) {
        storageFailure = result;
      }
    }
    namesOut.Append(name);
    pathsOut.Append(unpacked);
    flagsOut.Append(flags);
  }
  return ended(result);
}

} // namespace brask
