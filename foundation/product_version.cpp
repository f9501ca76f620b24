// The version record of the program file and its reader.
#include "foundation/product_version.h"

#include <array>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace brask {
namespace {

// Places a 24-byte version record in a section of its own and finds such a record again in an ELF
// file given by path. The reader goes from the identification bytes to the file header, the
// section header table, the section names and at last the record, each step taking its offsets
// from the one before. A failed check returns false, and the four outputs are written only after
// the last check.
constexpr ProductVersionRecord MakeRecord() {
  ProductVersionRecord record{};
  for (size_t i = 0; i < kVersionTagSize; ++i) {
    record.tag[i] = kVersionRecordTag[i];
  }
  const std::array<uint16_t, 4> parts = {kProductVersionMajor, kProductVersionMinor,
                                         kProductVersionThird, kProductVersionFourth};
  for (size_t i = 0; i < parts.size(); ++i) {
    // Split by value, so the bytes do not depend on the host's byte order: 49 becomes 0x31, 0x00.
    record.parts[2 * i] = static_cast<uint8_t>(parts[i] & 0xFFU);
    record.parts[(2 * i) + 1] = static_cast<uint8_t>(parts[i] >> 8U);
  }
  return record;
}

// "used" keeps the record although nothing reads it through this symbol's contents.
__attribute__((used, section(".brask_version"))) const ProductVersionRecord kRecord = MakeRecord();

// ReadAt allocates its buffer before it reads, so these limits bound the memory that a file's own
// numbers can request.
constexpr uint32_t kMaxSections = 4096;
constexpr uint64_t kMaxSectionNames = 65536;

uint64_t Little(const unsigned char* bytes, size_t size) {
  uint64_t value = 0;
  // Starts at the highest byte: 0x31, 0x00 gives 0, then 0x31, which is 49.
  for (size_t i = size; i > 0; --i) {
    value = (value << 8U) | bytes[i - 1];
  }
  return value;
}

bool ReadAt(std::ifstream& in, uint64_t offset, size_t size, std::vector<unsigned char>& out) {
  out.assign(size, 0);
  // Flags left by an earlier short read would make the seek fail.
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(size));
  return in && static_cast<size_t>(in.gcount()) == size;
}

// The ELF header fields and section header layout of one file class (32 or 64 bits).
struct ElfLayout {
  // The members ending in "At" are byte offsets, the first four into the file header and the last
  // three into a section header. wordSize is the width of the section's offset and size fields;
  // the name offset takes 4 bytes in both classes.
  size_t headerSize;
  size_t shoffAt, shoffSize;
  size_t shentsizeAt, shnumAt, shstrndxAt;
  size_t entrySize;
  size_t nameAt, offsetAt, sizeAt, wordSize;
};

constexpr ElfLayout kElf32 = {52, 0x20, 4, 0x2E, 0x30, 0x32, 40, 0, 0x10, 0x14, 4};
constexpr ElfLayout kElf64 = {64, 0x28, 8, 0x3A, 0x3C, 0x3E, 64, 0, 0x18, 0x20, 8};

} // namespace

const ProductVersionRecord& EmbeddedVersionRecord() {
  return kRecord;
}

bool GetExecutableVersion(const SharedString& path, uint32_t& major, uint32_t& minor,
                          uint32_t& third, uint32_t& fourth) {
  std::ifstream in(path.CStr(), std::ios::binary);
  std::vector<unsigned char> header;
  // Byte 4 gives the class and byte 5 the byte order, so 16 bytes suffice to choose the layout.
  // The literal is split because E is a hex digit and would otherwise join the escape.
  if (!in || !ReadAt(in, 0, 16, header) ||
      std::memcmp(header.data(),
                  "\x7F"
                  "ELF",
                  4) != 0 ||
      header[5] != 1) { // little-endian only
    return false;
  }
  const ElfLayout* layout = header[4] == 2 ? &kElf64 : header[4] == 1 ? &kElf32 : nullptr;
  if (layout == nullptr || !ReadAt(in, 0, layout->headerSize, header)) {
    return false;
  }
  const uint64_t shoff = Little(&header[layout->shoffAt], layout->shoffSize);
  const uint64_t entrySize = Little(&header[layout->shentsizeAt], 2);
  const uint64_t count = Little(&header[layout->shnumAt], 2);
  const uint64_t namesIndex = Little(&header[layout->shstrndxAt], 2);
  std::vector<unsigned char> table;
  // With the entry size fixed at 40 or 64, the table is at most 262144 bytes, and namesIndex below
  // count keeps field() inside it.
  if (entrySize != layout->entrySize || count == 0 || count > kMaxSections || namesIndex >= count ||
      !ReadAt(in, shoff, count * entrySize, table)) {
    return false;
  }
  auto field = [&](uint64_t index, size_t at) {
    return Little(&table[(index * entrySize) + at], layout->wordSize);
  };
  const uint64_t namesSize = field(namesIndex, layout->sizeAt);
  std::vector<unsigned char> names;
  if (namesSize == 0 || namesSize > kMaxSectionNames ||
      !ReadAt(in, field(namesIndex, layout->offsetAt), namesSize, names)) {
    return false;
  }
  const std::string wanted(kVersionSectionName);
  // Entry 0 is the reserved null section in ELF.
  for (uint64_t index = 1; index < count; ++index) {
    const uint64_t nameAt = Little(&table[(index * entrySize) + layout->nameAt], 4);
    // Testing nameAt first keeps the subtraction from wrapping. Comparing the NUL as well rejects
    // longer names that merely start with the wanted one.
    if (nameAt >= names.size() ||
        names.size() - nameAt <= wanted.size() || // the name and its NUL must fit
        std::memcmp(&names[nameAt], wanted.c_str(), wanted.size() + 1) != 0) {
      continue;
    }
    std::vector<unsigned char> record;
    // The first section with the name decides; a bad record there ends the search.
    if (field(index, layout->sizeAt) != sizeof(ProductVersionRecord) ||
        !ReadAt(in, field(index, layout->offsetAt), sizeof(ProductVersionRecord), record) ||
        std::memcmp(record.data(), kVersionRecordTag, kVersionTagSize) != 0) {
      return false;
    }
    major = static_cast<uint32_t>(Little(&record[16], 2));
    minor = static_cast<uint32_t>(Little(&record[18], 2));
    third = static_cast<uint32_t>(Little(&record[20], 2));
    fourth = static_cast<uint32_t>(Little(&record[22], 2));
    return true;
  }
  return false;
}

} // namespace brask
