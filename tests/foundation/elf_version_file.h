// Test helper: the bytes of small ELF files that carry (or lack) the product's version record,
// for the readers of the record (GetExecutableVersion and the panel's version check).
#pragma once

#include "foundation/product_version.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace brask {

// Writes value as size little-endian bytes into bytes at offset at.
inline void PutLittle(std::string& bytes, size_t at, uint64_t value, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFFU);
  }
}

// A 24-byte record with the tag and the four parts.
inline std::string Record(uint16_t a, uint16_t b, uint16_t c, uint16_t d,
                          const char* tag = nullptr) {
  std::string bytes(24, '\0');
  std::memcpy(bytes.data(), tag != nullptr ? tag : kVersionRecordTag, kVersionTagSize);
  PutLittle(bytes, 16, a, 2);
  PutLittle(bytes, 18, b, 2);
  PutLittle(bytes, 20, c, 2);
  PutLittle(bytes, 22, d, 2);
  return bytes;
}

// A minimal ELF file: the header, the section names, the section content, and three section
// headers (none, the names, the section named sectionName holding content).
inline std::string ElfFile(bool wide, const std::string& sectionName, const std::string& content) {
  const size_t headerSize = wide ? 64 : 52;
  const size_t entrySize = wide ? 64 : 40;
  const std::string names = std::string("\0.shstrtab\0", 11) + sectionName + std::string(1, '\0');
  const size_t namesAt = headerSize;
  const size_t contentAt = namesAt + names.size();
  const size_t tableAt = contentAt + content.size();
  std::string bytes(tableAt + (3 * entrySize), '\0');
  std::memcpy(bytes.data(),
              "\x7F"
              "ELF",
              4);
  bytes[4] = wide ? 2 : 1;
  bytes[5] = 1; // little-endian
  bytes[6] = 1;
  PutLittle(bytes, 16, 2, 2); // executable
  PutLittle(bytes, wide ? 0x28 : 0x20, tableAt, wide ? 8 : 4);
  PutLittle(bytes, wide ? 0x3A : 0x2E, entrySize, 2);
  PutLittle(bytes, wide ? 0x3C : 0x30, 3, 2);
  PutLittle(bytes, wide ? 0x3E : 0x32, 1, 2);
  bytes.replace(namesAt, names.size(), names);
  bytes.replace(contentAt, content.size(), content);
  const size_t word = wide ? 8 : 4;
  auto section = [&](size_t index, uint32_t nameAt, size_t at, size_t size) {
    const size_t entry = tableAt + (index * entrySize);
    PutLittle(bytes, entry, nameAt, 4);
    PutLittle(bytes, entry + 4, 1, 4); // SHT_PROGBITS; not looked at
    PutLittle(bytes, entry + (wide ? 0x18 : 0x10), at, word);
    PutLittle(bytes, entry + (wide ? 0x20 : 0x14), size, word);
  };
  section(1, 1, namesAt, names.size());
  section(2, 11, contentAt, content.size());
  return bytes;
}

// A 64-bit ELF program file whose version record holds the four parts.
inline std::string VersionedProgram(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
  return ElfFile(true, kVersionSectionName, Record(a, b, c, d));
}

} // namespace brask
