// RAR listing on libarchive. The file headers read by rar_headers.cpp drive the listing: they
// carry the names, the volume flags and the folder bits (libarchive does not report the flags and
// converts RAR 4 names through the locale). libarchive's entries are matched to them by name and
// supply the unpacked data. An entry continued from a previous volume, which libarchive may pass
// over, and every entry after a point where libarchive stops, are listed from their headers
// alone. All of it runs under the RAR holder's lock.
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
// kRarTempFileFailed or kRarShortWrite (no file, or no room for the data: the entry is not
// known whole, which is no fault of the archive), or kRarProcessFailed (data that cannot be
// read or passes the declared size or the budget).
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
    if (n < 0) {
      return kRarProcessFailed;
    }
    switch (extraction.Add(block.data(), static_cast<int32_t>(n))) {
    case ArchiveExtraction::AddResult::kWritten:
      break;
    case ArchiveExtraction::AddResult::kLimitPassed:
      return kRarProcessFailed;
    case ArchiveExtraction::AddResult::kWriteFailed:
      return kRarShortWrite;
    }
  }
  return extraction.Finish(pathOut) ? kRarListOk : kRarShortWrite;
}

struct RarListOutput {
  WideStringArray& names;
  StringArray& paths;
  IntArray& flags;
};

// The state of one listing: the reader, whether the archive is solid, the budget, and whether
// the reader was left behind (the remaining entries are then listed from their headers alone).
struct RarListing {
  RarReader& reader;
  bool solid;
  uint64_t& budget;
  bool readerLeft = false;
};

// Moves the reader past the current entry's data. In a solid archive libarchive has to unpack
// the data to get past it, so the entry's unpacked size is taken from the budget; when the budget
// cannot cover it, the reader is left where it is. Returns false when the skip failed.
bool SkipEntryData(RarListing& listing, const RarFileHeader& header) {
  if (listing.solid) {
    if (!header.sizeKnown || header.unpackedSize > listing.budget) {
      listing.readerLeft = true;
      return true;
    }
    listing.budget -= header.unpackedSize;
  }
  return listing.reader.SkipData();
}

// The libarchive entry that belongs to the header, null when there is none. When libarchive
// has stopped (a damaged or unsupported header or data where the header walk went on) or holds an
// entry that is not this header's, the reader is left behind: the remaining entries are still
// listed, from their headers, so that no name inside the archive goes unchecked.
archive_entry* MatchEntry(RarListing& listing, const RarFileHeader& header) {
  if (listing.readerLeft) {
    return nullptr;
  }
  archive_entry* entry = listing.reader.Pending();
  if (entry != nullptr && EntryMatchesHeader(entry, header)) {
    return entry;
  }
  // libarchive passes over an entry continued from a previous volume.
  listing.readerLeft = !header.continuedFromPrevious;
  return nullptr;
}

// Handles one file header (not a folder): decides, unpacks or skips, lists. Returns kRarListOk to
// go on, else the code that ends the listing.
int32_t ListRarEntry(RarListing& listing, const RarFileHeader& header, archive_entry* entry,
                     int32_t extractMode, RarListOutput& out) {
  const WideString name = ArchiveEntryFileName(header.name);
  int32_t flags = header.encrypted ? kArchiveEntryEncrypted : 0;
  if (header.continuedFromPrevious || header.continuedInNext) {
    flags |= kArchiveEntryVolumePart;
  }
  const Treatment treatment = ChooseTreatment(header, name, extractMode);
  if (treatment == Treatment::kExtract &&
      (!header.sizeKnown || header.unpackedSize > kArchiveEntrySizeLimit)) {
    return kRarEntryTooLarge;
  }
  SharedString unpacked;
  if (treatment == Treatment::kExtract && entry != nullptr &&
      header.unpackedSize <= listing.budget) {
    const int32_t result =
        UnpackRarEntry(listing.reader, header.unpackedSize, listing.budget, unpacked);
    if (result != kRarListOk) {
      return result;
    }
  } else if (treatment != Treatment::kLast && entry != nullptr && !SkipEntryData(listing, header)) {
    return kRarProcessFailed;
  }
  if (entry != nullptr) {
    listing.reader.Consume();
  }
  out.names.Append(name);
  out.paths.Append(unpacked);
  out.flags.Append(flags);
  return treatment == Treatment::kLast ? kRarEndsInNextVolume : kRarListOk;
}

// Lists the entries of an opened archive. Returns the kRar* code that ends the listing.
int32_t ListRarEntries(RarListing& listing, const std::vector<RarFileHeader>& headers,
                       int32_t extractMode, RarListOutput& out) {
  for (const RarFileHeader& header : headers) {
    archive_entry* entry = MatchEntry(listing, header);
    int32_t result = kRarListOk;
    if (!header.folder) {
      result = ListRarEntry(listing, header, entry, extractMode, out);
    } else if (entry != nullptr) {
      result = listing.reader.SkipData() ? kRarListOk : kRarProcessFailed;
      listing.reader.Consume();
    }
    if (result != kRarListOk) {
      return result;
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
  RarArchiveHeaders ignored;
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
  RarArchiveHeaders headers;
  if (ScanRarHeaders(path, false, headers) != RarScanResult::kRead) {
    return kRarOpenFailed;
  }
  RarReader reader;
  if (!reader.Open(path)) {
    return kRarOpenFailed;
  }
  RarListing listing{reader, headers.solid, budgetInOut};
  RarListOutput out{namesOut, pathsOut, flagsOut};
  return ListRarEntries(listing, headers.entries, extractMode, out);
}

} // namespace brask
