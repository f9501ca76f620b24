// Walks the block headers of RAR 4 and RAR 5 archives for the RAR listing.
#include "foundation/charset.h"
#include "foundation/disk_file.h"
#include "foundation/text_slice.h"
#include "mailformat/rar_headers_private.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace brask {
namespace {

// Lists the files of a RAR 4 or RAR 5 archive by reading block headers and stepping over the
// packed data. ScanRarHeaders picks ScanRar4 or ScanRar5 by signature; each checks a header's size
// and checksum before it uses the fields, and passes file headers to ParseRar4File or
// ParseRar5File, which fill one entry. The first header decides whether the file counts as RAR.
// Damage after it ends the walk, and the entries gathered so far are kept.
constexpr std::array<uint8_t, 7> kRar4Signature = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
constexpr std::array<uint8_t, 8> kRar5Signature = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};

// RAR 4 block types and flags.
constexpr uint8_t kRar4MainHeader = 0x73;
constexpr uint8_t kRar4FileHeader = 0x74;
constexpr uint8_t kRar4EndHeader = 0x7B;
// The block has a data size in the four bytes after its base header, and that much data follows
// the header.
constexpr uint16_t kRar4LongBlock = 0x8000;
constexpr uint16_t kRar4MainHeadersEncrypted = 0x0080;
constexpr uint16_t kRar4MainSolid = 0x0008;
constexpr uint16_t kRar4SplitBefore = 0x0001;
constexpr uint16_t kRar4SplitAfter = 0x0002;
constexpr uint16_t kRar4Encrypted = 0x0004;
// These three bits are one field, and only all of them set means a folder; 0x00C0, for example,
// does not.
constexpr uint16_t kRar4FolderBits = 0x00E0;
constexpr uint16_t kRar4LargeSizes = 0x0100;
constexpr uint16_t kRar4UnicodeName = 0x0200;
constexpr int32_t kRar4BaseHeaderSize = 7;
// Counts the 7 base bytes too. With kRar4LargeSizes, 8 more bytes come between these fixed fields
// and the name.
constexpr int32_t kRar4FileHeaderSize = 32;

// RAR 5 header types and flags.
constexpr uint64_t kRar5MainHeader = 1;
constexpr uint64_t kRar5FileHeader = 2;
constexpr uint64_t kRar5EncryptionHeader = 4;
constexpr uint64_t kRar5EndHeader = 5;
constexpr uint64_t kRar5ArchiveSolid = 0x0004;
constexpr uint64_t kRar5HasExtra = 0x0001;
constexpr uint64_t kRar5HasData = 0x0002;
constexpr uint64_t kRar5SplitBefore = 0x0008;
constexpr uint64_t kRar5SplitAfter = 0x0010;
constexpr uint64_t kRar5FileFolder = 0x0001;
constexpr uint64_t kRar5FileHasTime = 0x0002;
constexpr uint64_t kRar5FileHasCrc = 0x0004;
constexpr uint64_t kRar5FileSizeUnknown = 0x0008;
constexpr uint64_t kRar5ExtraEncryption = 0x01;
// Headers are at most 2 MB, so their size takes at most three bytes.
constexpr uint64_t kRar5MaxHeaderSize = 2 * 1024 * 1024;

// A short read counts as failure, so a caller never works on a partly filled buffer.
bool ReadAt(DiskFile& file, uint64_t offset, void* buffer, int32_t n) {
  return file.SeekTo(offset) && file.ReadRaw(buffer, n) == n;
}

uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Le32(const uint8_t* p) {
  // Each byte is widened to unsigned before the shift: as an int, a top byte of 0x80 or more would
  // reach the sign bit.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint32_t Crc32(const uint8_t* p, size_t n) {
  return static_cast<uint32_t>(crc32(0L, p, static_cast<uInt>(n)));
}

bool IsAscii(const uint8_t* p, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    if (p[i] >= 0x80) {
      return false;
    }
  }
  return true;
}

// Adds b to a unless the sum overflows.
bool AddOffset(uint64_t& a, uint64_t b) {
  // Tested before adding, so a stays unchanged on failure. A wrapped offset would send a scan back
  // to blocks it has already read.
  if (a > UINT64_MAX - b) {
    return false;
  }
  a += b;
  return true;
}

// ---- RAR 4 ----

// Decodes the Unicode form of a RAR 4 name: encoded follows the zero byte after the OEM stand-in
// (standIn). The form is a high byte, then per four characters a flag byte of 2-bit codes, read
// from the top: 0 a low byte (high byte 0), 1 a low byte with the high byte, 2 a whole character
// (low byte first), 3 a run copied from the stand-in (a length byte; with its bit 7 set, a
// correction byte added to each stand-in byte under the high byte). The output is bounded by
// the input: every code reads at least one byte and a run gives at most 129 characters.
WideString DecodeRar4UnicodeName(const uint8_t* standIn, int32_t standInSize,
                                 const uint8_t* encoded, int32_t size) {
  WideString name;
  if (size < 1) {
    return name;
  }
  const uint32_t high = static_cast<uint32_t>(encoded[0]) << 8;
  int32_t position = 1;
  uint32_t flags = 0;
  int flagBits = 0;
  const auto standInByte = [&](int32_t index) -> uint32_t {
    return index < standInSize ? standIn[index] : 0;
  };
  while (position < size) {
    // After a flag byte the loop condition is tested again, so each code below has at least one
    // byte left to read.
    if (flagBits == 0) {
      flags = encoded[position++];
      flagBits = 8;
      continue;
    }
    flagBits -= 2;
    // Codes come from the top bits down: flag byte 0x1B (00 01 10 11) gives the codes 0, 1, 2 and
    // 3 in that order.
    switch ((flags >> flagBits) & 3) {
    case 0:
      name.AppendChar(static_cast<char16_t>(encoded[position++]));
      break;
    case 1:
      name.AppendChar(static_cast<char16_t>(encoded[position++] | high));
      break;
    case 2:
      // This code needs two bytes, and the loop has only made sure of one. A truncated form gives
      // the name decoded up to here.
      if (position + 1 >= size) {
        return name;
      }
      name.AppendChar(static_cast<char16_t>(encoded[position] | (encoded[position + 1] << 8)));
      position += 2;
      break;
    default: {
      const uint32_t length = encoded[position++];
      if ((length & 0x80) != 0) {
        if (position >= size) {
          return name;
        }
        const uint32_t correction = encoded[position++];
        for (uint32_t i = 0; i < (length & 0x7F) + 2; ++i) {
          const uint32_t low = (standInByte(name.Length()) + correction) & 0xFF;
          name.AppendChar(static_cast<char16_t>(low | high));
        }
      } else {
        for (uint32_t i = 0; i < length + 2; ++i) {
          name.AppendChar(static_cast<char16_t>(standInByte(name.Length())));
        }
      }
      break;
    }
    }
  }
  return name;
}

// Takes a header whose checksum ScanRar4 has already checked, with h at the first byte of the
// block. That checksum does not prove the lengths inside fit, so the name is still measured
// against size.
bool ParseRar4File(const uint8_t* h, int32_t size, uint16_t flags, RarFileHeader& entryOut) {
  if (size < kRar4FileHeaderSize) {
    return false;
  }
  uint64_t unpacked = Le32(h + 11);
  int32_t nameOffset = kRar4FileHeaderSize;
  if ((flags & kRar4LargeSizes) != 0) {
    if (size < kRar4FileHeaderSize + 8) {
      return false;
    }
    // The upper half of the unpacked size is at 36; the one at 32 belongs to the packed size,
    // which ScanRar4 reads itself.
    unpacked |= static_cast<uint64_t>(Le32(h + 36)) << 32;
    nameOffset += 8;
  }
  const int32_t nameSize = Le16(h + 26);
  if (nameOffset + nameSize > size) {
    return false;
  }
  const uint8_t* name = h + nameOffset;
  int32_t n = nameSize;
  if (const void* zero = std::memchr(name, 0, static_cast<size_t>(nameSize)); zero != nullptr) {
    n = static_cast<int32_t>(static_cast<const uint8_t*>(zero) - name);
  }
  if ((flags & kRar4UnicodeName) != 0 && n < nameSize) {
    entryOut.name = DecodeRar4UnicodeName(name, n, name + n + 1, nameSize - n - 1);
  } else {
    entryOut.name.Clear();
    for (int32_t i = 0; i < n; ++i) {
      entryOut.name.AppendChar(OemByteToWide(name[i]));
    }
    // comparableName is set only when the bytes are plain ASCII and so mean the same in any OEM
    // code page; otherwise it is left as it was.
    if (IsAscii(name, n)) {
      entryOut.comparableName = SharedString::FromBytes(reinterpret_cast<const char*>(name), n);
    }
  }
  entryOut.folder = (flags & kRar4FolderBits) == kRar4FolderBits;
  entryOut.encrypted = (flags & kRar4Encrypted) != 0;
  entryOut.continuedFromPrevious = (flags & kRar4SplitBefore) != 0;
  entryOut.continuedInNext = (flags & kRar4SplitAfter) != 0;
  entryOut.unpackedSize = unpacked;
  return true;
}

// Walks from block to block, starting right behind the signature. Each round adds at least the 7
// bytes of a base header to the offset, so the loop cannot stand still.
RarScanResult ScanRar4(DiskFile& file, bool firstOnly, RarArchiveHeaders& headersOut) {
  uint64_t offset = kRar4Signature.size();
  std::vector<uint8_t> header;
  for (bool first = true;; first = false) {
    uint8_t base[kRar4BaseHeaderSize];
    if (!ReadAt(file, offset, base, sizeof base)) {
      // The end of the file without an end block is a normal finish, except when not even the
      // first header can be read.
      return first ? RarScanResult::kNotRar : RarScanResult::kRead;
    }
    const uint8_t type = base[2];
    const uint16_t flags = Le16(base + 3);
    const uint16_t size = Le16(base + 5);
    header.resize(size);
    // The size test comes first because size - 2 would go wrong below 2. The checksum is the low
    // 16 bits of a CRC-32 over everything after the checksum field itself.
    const bool sound = size >= kRar4BaseHeaderSize && ReadAt(file, offset, header.data(), size) &&
                       (Crc32(header.data() + 2, size - 2) & 0xFFFF) == Le16(header.data());
    if (first) {
      if (!sound || type != kRar4MainHeader) {
        return RarScanResult::kNotRar;
      }
      // With encrypted headers nothing after the main header can be parsed, so this is reported as
      // a result of its own and no entries are listed.
      if ((flags & kRar4MainHeadersEncrypted) != 0) {
        return RarScanResult::kHeadersEncrypted;
      }
      headersOut.solid = (flags & kRar4MainSolid) != 0;
      if (firstOnly) {
        return RarScanResult::kRead;
      }
    }
    if (!sound || type == kRar4EndHeader) {
      return RarScanResult::kRead;
    }
    uint64_t dataSize = 0;
    // File headers hold a packed size at this place even if the long-block flag is missing;
    // skipping it would take file data for the next header.
    if ((flags & kRar4LongBlock) != 0 || type == kRar4FileHeader) {
      if (size < kRar4BaseHeaderSize + 4) {
        return RarScanResult::kRead;
      }
      dataSize = Le32(header.data() + 7);
      // Blocks too short for the upper half keep the 32-bit size, so the read stays inside the
      // header.
      if ((flags & kRar4LargeSizes) != 0 && size >= kRar4FileHeaderSize + 8) {
        dataSize |= static_cast<uint64_t>(Le32(header.data() + 32)) << 32;
      }
    }
    if (type == kRar4FileHeader) {
      RarFileHeader entry;
      if (!ParseRar4File(header.data(), size, flags, entry)) {
        return RarScanResult::kRead;
      }
      headersOut.entries.push_back(std::move(entry));
    }
    // The data follows its header directly: a 50-byte header at offset 20 with 1000 bytes of data
    // puts the next block at 1070.
    if (!AddOffset(offset, size) || !AddOffset(offset, dataSize)) {
      return RarScanResult::kRead;
    }
  }
}

// ---- RAR 5 ----

// Reads a variable-length integer (7 bits a byte, low bits first) of at most 10 bytes.
bool ReadVint(const uint8_t* p, size_t size, size_t& position, uint64_t& valueOut) {
  uint64_t value = 0;
  // The bytes 0x80 0x01 give 0 + (1 << 7) = 128. Input that ends before a byte with a clear top
  // bit fails, and valueOut is then untouched, while position has moved.
  for (int shift = 0; shift < 70 && position < size; shift += 7) {
    const uint8_t byte = p[position++];
    // Nine bytes fill 63 bits, so the tenth may add only its lowest bit.
    if (shift == 63 && (byte & 0x7E) != 0) {
      return false; // beyond 64 bits
    }
    value |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) {
      valueOut = value;
      return true;
    }
  }
  return false;
}

// True when the extra area holds a file encryption record.
bool Rar5ExtraHasEncryption(const uint8_t* p, size_t size) {
  size_t position = 0;
  while (position < size) {
    uint64_t recordSize = 0;
    // The record size counts the bytes after the size field. Comparing with what is left, instead
    // of adding to position, avoids an overflow with a huge size.
    if (!ReadVint(p, size, position, recordSize) || recordSize > size - position) {
      return false;
    }
    size_t recordPosition = position;
    uint64_t type = 0;
    // The type is read within this record only, so an empty record cannot borrow the first byte of
    // the next one.
    if (ReadVint(p, position + recordSize, recordPosition, type) && type == kRar5ExtraEncryption) {
      return true;
    }
    position += recordSize;
  }
  return false;
}

// Parses the type-specific fields of a file header at position; extra is the extra area.
bool ParseRar5File(const uint8_t* h, size_t fieldsEnd, size_t position, uint64_t headerFlags,
                   const uint8_t* extra, size_t extraSize, RarFileHeader& entryOut) {
  uint64_t fileFlags = 0;
  uint64_t unpacked = 0;
  uint64_t ignored = 0;
  if (!ReadVint(h, fieldsEnd, position, fileFlags) || !ReadVint(h, fieldsEnd, position, unpacked) ||
      !ReadVint(h, fieldsEnd, position, ignored)) {
    return false;
  }
  // Time and checksum are fixed 4-byte fields present only with their flags. The skip is not
  // bounded here, which is why position is compared with fieldsEnd below.
  position += (fileFlags & kRar5FileHasTime) != 0 ? 4 : 0;
  position += (fileFlags & kRar5FileHasCrc) != 0 ? 4 : 0;
  uint64_t nameSize = 0;
  if (position > fieldsEnd || !ReadVint(h, fieldsEnd, position, ignored) ||
      !ReadVint(h, fieldsEnd, position, ignored) || !ReadVint(h, fieldsEnd, position, nameSize) ||
      nameSize > fieldsEnd - position) {
    return false;
  }
  // The stored bytes are kept as the comparable name, and the wide name is decoded from them as
  // UTF-8.
  entryOut.comparableName = SharedString::FromBytes(reinterpret_cast<const char*>(h + position),
                                                    static_cast<int32_t>(nameSize));
  entryOut.name = Utf8ToWide(TextSlice(entryOut.comparableName));
  entryOut.folder = (fileFlags & kRar5FileFolder) != 0;
  // Encryption has no flag bit among the file flags here; it shows only as a record in the extra
  // area.
  entryOut.encrypted = Rar5ExtraHasEncryption(extra, extraSize);
  entryOut.continuedFromPrevious = (headerFlags & kRar5SplitBefore) != 0;
  entryOut.continuedInNext = (headerFlags & kRar5SplitAfter) != 0;
  entryOut.sizeKnown = (fileFlags & kRar5FileSizeUnknown) == 0;
  entryOut.unpackedSize = unpacked;
  return true;
}

// Works like ScanRar4, but the header size is itself of variable length, so each round first reads
// a short start and then the full header.
RarScanResult ScanRar5(DiskFile& file, bool firstOnly, RarArchiveHeaders& headersOut) {
  uint64_t offset = kRar5Signature.size();
  std::vector<uint8_t> header;
  for (bool first = true;; first = false) {
    // CRC-32, then the size: read the widest form and decode what is there.
    uint8_t start[7] = {};
    // Seven bytes are 4 of checksum and up to 3 of size. Near the end of the file fewer may come,
    // so the size is decoded only from those that were read.
    const int32_t got = file.SeekTo(offset) ? file.ReadRaw(start, sizeof start) : 0;
    size_t position = 4;
    uint64_t size = 0;
    // The bound of start also for the optimiser, which cannot see that ReadRaw keeps to it.
    const size_t startBytes = std::min(static_cast<size_t>(got), sizeof start);
    bool sound = got > 4 && ReadVint(start, startBytes, position, size) && size > 0 &&
                 size <= kRar5MaxHeaderSize;
    const size_t sizeBytes = position - 4;
    if (sound) {
      // The checksum covers the size field as well as the header, so both are read again into one
      // buffer, from offset + 4.
      header.resize(sizeBytes + size);
      sound = ReadAt(file, offset + 4, header.data(), static_cast<int32_t>(header.size())) &&
              Crc32(header.data(), header.size()) == Le32(start);
    }
    // Without a sound header the buffer may be empty: no pointer is made into it then.
    const uint8_t* h = sound ? header.data() + sizeBytes : nullptr;
    const size_t end = sound ? static_cast<size_t>(size) : 0;
    size_t at = 0;
    uint64_t type = 0;
    uint64_t flags = 0;
    uint64_t extraSize = 0;
    uint64_t dataSize = 0;
    // The order of these reads is the layout of the header: type, flags, then the two optional
    // sizes. A size whose flag is clear takes no bytes and stays 0.
    sound = sound && ReadVint(h, end, at, type) && ReadVint(h, end, at, flags) &&
            ((flags & kRar5HasExtra) == 0 || ReadVint(h, end, at, extraSize)) &&
            ((flags & kRar5HasData) == 0 || ReadVint(h, end, at, dataSize)) &&
            extraSize <= end - at;
    if (first) {
      if (!sound || (type != kRar5MainHeader && type != kRar5EncryptionHeader)) {
        return RarScanResult::kNotRar;
      }
      // An encryption header in first place means that the headers after it are encrypted, so the
      // walk cannot go on.
      if (type == kRar5EncryptionHeader) {
        return RarScanResult::kHeadersEncrypted;
      }
      uint64_t archiveFlags = 0;
      // A copy of the position is used, so the common fields' end in at stays as it was.
      size_t fieldAt = at;
      headersOut.solid =
          ReadVint(h, end, fieldAt, archiveFlags) && (archiveFlags & kRar5ArchiveSolid) != 0;
      if (firstOnly) {
        return RarScanResult::kRead;
      }
    }
    if (!sound || type == kRar5EndHeader) {
      return RarScanResult::kRead;
    }
    if (type == kRar5FileHeader) {
      RarFileHeader entry;
      // The extra area is the tail of the header. With end 60 and extraSize 10, the file fields
      // must stop at 50 and the extra area is bytes 50 to 59.
      const size_t fieldsEnd = end - static_cast<size_t>(extraSize);
      if (!ParseRar5File(h, fieldsEnd, at, flags, h + fieldsEnd, static_cast<size_t>(extraSize),
                         entry)) {
        return RarScanResult::kRead;
      }
      headersOut.entries.push_back(std::move(entry));
    }
    // The size leaves out the checksum and its own bytes, so both are added: a header at offset 8
    // with a 1-byte size field of value 11 and no data ends at 8 + 4 + 1 + 11 = 24.
    if (!AddOffset(offset, 4 + sizeBytes + size) || !AddOffset(offset, dataSize)) {
      return RarScanResult::kRead;
    }
  }
}

} // namespace

// A file that cannot be opened gives the same result as one that is not RAR. Entries are appended
// to headersOut, which is not cleared here, so the caller should pass an empty one.
RarScanResult ScanRarHeaders(const SharedString& path, bool firstOnly,
                             RarArchiveHeaders& headersOut) {
  DiskFile file(path);
  if (!file.Open(kFileModeRead)) {
    return RarScanResult::kNotRar;
  }
  uint8_t signature[kRar5Signature.size()] = {};
  const int32_t got = file.ReadRaw(signature, sizeof signature);
  RarScanResult result = RarScanResult::kNotRar;
  // The two signatures part at the seventh byte, 0x00 or 0x01, so at most one can match. Seven
  // bytes are enough for RAR 4, while RAR 5 needs all eight.
  if (got >= static_cast<int32_t>(kRar4Signature.size()) &&
      std::memcmp(signature, kRar4Signature.data(), kRar4Signature.size()) == 0) {
    result = ScanRar4(file, firstOnly, headersOut);
  } else if (got == static_cast<int32_t>(kRar5Signature.size()) &&
             std::memcmp(signature, kRar5Signature.data(), kRar5Signature.size()) == 0) {
    result = ScanRar5(file, firstOnly, headersOut);
  }
  (void)file.Close();
  return result;
}

} // namespace brask
