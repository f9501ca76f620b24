// A small reader of RAR block headers. libarchive reads names, data and encryption of RAR
// entries but does not report the per-entry volume flags (an entry continued from or into
// another volume) nor the folder bits of RAR 4; this reader walks the headers of the file itself
// and supplies them, entry by entry, for the RAR listing to match with libarchive's entries.
//
// RAR 4 (RAR 2.9 block format): after the 7-byte signature come blocks of a 7-byte base header
// (CRC-16 of the block from its type byte, type, flags, size), a 32-bit data size when the block
// carries data, then the data. RAR 5: after the 8-byte signature come headers of a CRC-32, a
// variable-length size and the header (type, flags, optional extra and data sizes), then the
// data. Only what the listing needs is read; a damaged header ends the walk.
#pragma once

#include "foundation/shared_string.h"

#include <cstdint>
#include <vector>

namespace brask {

// One file header (folders included) in the order of the archive.
struct RarFileHeader {
  // The entry's path: RAR 5 names are UTF-8; RAR 4 names are in the OEM code page, or, with the
  // Unicode flag, in RAR's own encoded form after the zero byte that ends an OEM stand-in. They
  // are decoded here because libarchive converts RAR 4 names through the process's locale.
  WideString name;
  // The name as libarchive gives it in UTF-8 whatever the locale (RAR 5 names, ASCII RAR 4
  // names without the Unicode flag), for matching entries; empty when it cannot be compared.
  SharedString comparableName;
  bool folder = false;
  bool encrypted = false;
  bool continuedFromPrevious = false; // the data starts in the previous volume
  bool continuedInNext = false;       // the data goes on in the next volume
  bool sizeKnown = true;
  uint64_t unpackedSize = 0;
};

// What the header walk found.
struct RarArchiveHeaders {
  // A solid archive: each entry's data continues the compression of the entries before it, so
  // getting past an entry means unpacking it.
  bool solid = false;
  std::vector<RarFileHeader> entries;
};

enum class RarScanResult {
  kRead,             // a RAR archive; its file headers were read as far as they are sound
  kNotRar,           // no RAR signature or no sound first header
  kHeadersEncrypted, // a RAR archive whose headers are encrypted
};

// Reads the file headers of the archive at path into headersOut (appending). With firstOnly only
// the signature and the first header are checked. Thread-safe.
RarScanResult ScanRarHeaders(const SharedString& path, bool firstOnly,
                             RarArchiveHeaders& headersOut);

} // namespace brask
