// The product's four-part version and the record that carries it inside each program file.
//
// An ELF file has no version resource, and running a program to ask for its version could start
// a server. So every program of the product carries a small record in a section of its own,
// ".brask_version": the 16-byte tag kVersionRecordTag, then the four version parts as 16-bit
// little-endian numbers (24 bytes). GetExecutableVersion reads it from a file without running
// the file. The record is defined in product_version.cpp; a program keeps it by calling
// EmbeddedVersionRecord once (an object file of a static library is linked only when used).
#pragma once

#include "foundation/shared_string.h"

#include <cstddef>
#include <cstdint>

namespace brask {

inline constexpr uint16_t kProductVersionMajor = 3;
inline constexpr uint16_t kProductVersionMinor = 49;
inline constexpr uint16_t kProductVersionThird = 0;
inline constexpr uint16_t kProductVersionFourth = 0;

// The section that holds the record, and the tag it starts with (15 characters and a NUL).
inline constexpr const char* kVersionSectionName = ".brask_version";
inline constexpr size_t kVersionTagSize = 16;
inline constexpr char kVersionRecordTag[kVersionTagSize] = "BraskVersion\x01\x02\x03";

struct ProductVersionRecord {
  char tag[kVersionTagSize];
  uint8_t parts[8]; // major, minor, third, fourth: 16 bits each, low byte first
};

static_assert(sizeof(ProductVersionRecord) == 24);

// This program's record (linking this function keeps the record in the program file).
const ProductVersionRecord& EmbeddedVersionRecord();

// Reads the version record of the ELF file at path without running it: only the file header,
// the section headers (at most 4096), the section names (at most 64 KiB) and the 24-byte record
// are read. True with the four parts set when the file exists and holds one well-formed record
// in its ".brask_version" section; false for a missing file, a file that is not a 32- or 64-bit
// little-endian ELF file, no such section, or a record of another size or tag. Any thread.
bool GetExecutableVersion(const SharedString& path, uint32_t& major, uint32_t& minor,
                          uint32_t& third, uint32_t& fourth);

} // namespace brask
