// RAR listing on libarchive. The file headers read by rar_headers.cpp drive the listing (they
// carry the names, the volume flags and the folder bits that libarchive does not report or
// converts through the locale); libarchive's entries are matched to them by name and supply the
// unpacked data. An entry
// continued from a previous volume may be one that libarchive passes over: it is listed from the
// header alone. All of it runs under the RAR holder's lock.
#include "mailformat/archive_listing.h"
#include "mailformat/archive_private.h"
#include "mailformat/rar_headers_private.h"
#include "mailformat/rar_library.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstring>
#include <string>
#include <vector>

namespace brask {
namespace {

constexpr size_t kRarOpenBlockSize = 10240;
constexpr size_t kRarReadBlockSize = 65536;

// A libarchive reader of RAR 4 and RAR 5, freed when it goes.
class RarReader {
public:
  RarReader() : archive_(archive_read_new()) {}

  RarReader(const RarReader&) = delete;
  RarReader& operator=(const RarReader&) = delete;

  ~RarReader() {
    if (archive_ != nullptr) {
      (void)archive_read_free(archive_);
    }
  }

  bool Open(const SharedString& path) {
    return archive_ != nullptr && archive_read_support_format_rar(archive_) == ARCHIVE_OK &&
           archive_read_support_format_rar5(archive_) == ARCHIVE_OK &&
           archive_read_open_filename(archive_, path.Data(), kRarOpenBlockSize) == ARCHIVE_OK;
  }

  // Reads the next entry's header unless one is waiting. Returns the waiting entry, null at
  // the end or when the header cannot be read (the reader then gives no more).
  archive_entry* Pending() {
    if (pending_ == nullptr && !ended_) {
      const int result = archive_read_next_header(archive_, &pending_);
      if (result != ARCHIVE_OK && result != ARCHIVE_WARN) {
        pending_ = nullptr;
        ended_ = true;
      }
    }
    return pending_;
  }

  // The waiting entry has been dealt with.
  void Consume() { pending_ = nullptr; }

  bool SkipData() { return archive_read_data_skip(archive_) == ARCHIVE_OK; }

  archive* Get() const { return archive_; }

private:
  archive* archive_;
  archive_entry* pending_ = nullptr;
  bool ended_ = false;
};

// A name with '\' turned into '/' and trailing '/' removed, for matching.
std::string NormalisedName(const char* name, size_t n) {
  std::string text(name, n);
  for (char& ch : text) {
    if (ch == '\\') {
      ch = '/';
    }
  }
  while (!text.empty() && text.back() == '/') {
    text.pop_back();
  }
  return text;
}

bool EntryMatchesHeader(archive_entry* entry, const RarFileHeader& header) {
  if (header.comparableName.IsEmpty()) {
    return true; // a RAR 4 name libarchive converts through the locale: order alone
  }
  const char* name = archive_entry_pathname_utf8(entry);
  return name != nullptr &&
         NormalisedName(name, std::strlen(name)) ==
             NormalisedName(header.comparableName.Data(), header.comparableName.Length());
}

enum class Treatment { kSkip, kExtract, kLast };

Treatment ChooseTreatment(const RarFileHeader& header, const WideString& name,
                          int32_t extractMode) {
  if (header.continuedInNext) {
    return Treatment::kLast;
  }
  // Encrypted entries are never unpacked: libarchive cannot decrypt RAR data and would hand
  // out the encrypted bytes.
  if (header.continuedFromPrevious || header.encrypted) {
    return Treatment::kSkip;
  }
  switch (extractMode) {
  case kArchiveExtractAll:
    return Treatment::kExtract;
  case kArchiveExtractNested:
    return ArchiveNameHasExtension(name, ".rar") ? Treatment::kExtract : Treatment::kSkip;
  default:
    return Treatment::kSkip;
  }
}

// Copies the current entry's data into a temporary file. Returns kRarListOk with pathOut set,
// kRarTempFileFailed or kRarProcessFailed.
int32_t UnpackRarEntry(RarReader& reader, uint64_t declaredSize, uint64_t& budgetInOut,
                       SharedString& pathOut) {
  ArchiveExtraction extraction(declaredSize, budgetInOut);
  if (!extraction.Begin()) {
    return kRarTempFileFailed;
  }
  std::vector<char> block(kRarReadBlockSize);
  for (;;) {
    const la_ssize_t n = archive_read_data(reader.Get(), block.data(), block.size());
    if (n == 0) {
      break;
    }
    if (n < 0 || extraction.Add(block.data(), static_cast<int32_t>(n)) !=
                     ArchiveExtraction::AddResult::kWritten) {
      return kRarProcessFailed;
    }
  }
  return extraction.Finish(pathOut) ? kRarListOk : kRarProcessFailed;
}

struct RarListOutput {
  WideStringArray& names;
  StringArray& paths;
  IntArray& flags;
};

// Lists the entries of an opened archive. Returns the kRar* code that ends the listing.
int32_t ListRarEntries(RarReader& reader, const std::vector<RarFileHeader>& headers,
                       int32_t extractMode, uint64_t& budgetInOut, RarListOutput& out) {
  for (const RarFileHeader& header : headers) {
    archive_entry* entry = reader.Pending();
    if (entry != nullptr && !EntryMatchesHeader(entry, header)) {
      entry = nullptr;
    }
    if (entry == nullptr && !header.continuedFromPrevious) {
      // libarchive has no entry for this header: it stopped at a damaged header or data,
      // where the header walk found none.
      return reader.Pending() == nullptr ? kRarListOk : kRarProcessFailed;
    }
    if (header.folder) {
      if (entry != nullptr && !reader.SkipData()) {
        return kRarProcessFailed;
      }
      reader.Consume();
      continue;
    }
    const WideString name = ArchiveEntryFileName(header.name);
    int32_t flags = header.encrypted ? kArchiveEntryEncrypted : 0;
    if (header.continuedFromPrevious || header.continuedInNext) {
      flags |= kArchiveEntryVolumePart;
    }
    const Treatment treatment = ChooseTreatment(header, name, extractMode);
    SharedString unpacked;
    if (treatment == Treatment::kExtract) {
      if (!header.sizeKnown || header.unpackedSize > kArchiveEntrySizeLimit) {
        return kRarEntryTooLarge;
      }
      if (header.unpackedSize <= budgetInOut) {
        const int32_t result = UnpackRarEntry(reader, header.unpackedSize, budgetInOut, unpacked);
        if (result != kRarListOk) {
          return result;
        }
      } else if (!reader.SkipData()) { // above the budget: listed, not unpacked
        return kRarProcessFailed;
      }
    } else if (treatment == Treatment::kSkip && entry != nullptr && !reader.SkipData()) {
      return kRarProcessFailed;
    }
    if (entry != nullptr) {
      reader.Consume();
    }
    out.names.Append(name);
    out.paths.Append(unpacked);
    out.flags.Append(flags);
    if (treatment == Treatment::kLast) {
      return kRarEndsInNextVolume;
    }
  }
  return kRarListOk;
}

} // namespace

int32_t IsRarArchive(const SharedString& path) {
  const RarLibraryUse use;
  if (use.Get() == nullptr) {
    return kRarNotAvailable; // never started: the signature alone counts
  }
  if (!use.Get()->IsLoaded()) {
    return 0;
  }
  std::vector<RarFileHeader> ignored;
  if (ScanRarHeaders(path, true, ignored) == RarScanResult::kNotRar) {
    return 0;
  }
  RarReader reader;
  return reader.Open(path) ? 1 : 0;
}

int32_t ListRarArchive(const SharedString& path, int32_t extractMode, bool usePassword,
                       const SharedString& password, WideStringArray& namesOut,
                       StringArray& pathsOut, IntArray& flagsOut, uint64_t& budgetInOut) {
  (void)usePassword; // no RAR decryption: encrypted entries are listed, never unpacked
  (void)password;
  const RarLibraryUse use;
  if (use.Get() == nullptr || !use.Get()->IsLoaded()) {
    return kRarNotAvailable;
  }
  std::vector<RarFileHeader> headers;
  if (ScanRarHeaders(path, false, headers) != RarScanResult::kRead) {
    return kRarOpenFailed;
  }
  RarReader reader;
  if (!reader.Open(path)) {
    return kRarOpenFailed;
  }
  RarListOutput out{namesOut, pathsOut, flagsOut};
  return ListRarEntries(reader, headers, extractMode, budgetInOut, out);
}

} // namespace brask
