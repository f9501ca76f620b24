// The version record: read from small ELF files built here (64- and 32-bit), from files without a
// record or with a damaged one, from a missing file, and from this test program's own file.
#include "foundation/product_version.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/foundation/elf_version_file.h"
#include "tests/foundation/temp_home.h"

namespace brask {
namespace {

// Writes small program files into a temporary home and reads their version back through
// GetExecutableVersion, which reports whether a record was found and fills in four numbers. Good
// files wrap a record in an ELF image; bad ones come from cutting, extending or patching such
// bytes, or are not ELF at all. The last test reads the running test program itself, so that
// program must carry the version record.
struct VersionCase {
  const char* label;
  std::string bytes;
  bool found;
  // Compared only when found is true; the other rows leave it as zeros.
  uint32_t parts[4];
};

class ProductVersionTest : public TempHomeTest {};

TEST_F(ProductVersionTest, ReadsTheRecordOfAnElfFile) {
  const std::string section = kVersionSectionName;
  const VersionCase cases[] = {
      {"3.49.0.0", ElfFile(true, section, Record(3, 49, 0, 0)), true, {3, 49, 0, 0}},
      {"3.49.1.0", ElfFile(true, section, Record(3, 49, 1, 0)), true, {3, 49, 1, 0}},
      {"3.50.0.0", ElfFile(true, section, Record(3, 50, 0, 0)), true, {3, 50, 0, 0}},
      {"3.49.0.1", ElfFile(true, section, Record(3, 49, 0, 1)), true, {3, 49, 0, 1}},
      {"parts above 255",
       ElfFile(true, section, Record(258, 1, 65535, 7)),
       true,
       {258, 1, 65535, 7}},
      {"32-bit file", ElfFile(false, section, Record(3, 49, 0, 0)), true, {3, 49, 0, 0}},
      {"no record section", ElfFile(true, ".data", Record(3, 49, 0, 0)), false, {}},
      {"section name with a longer tail",
       ElfFile(true, section + "x", Record(3, 49, 0, 0)),
       false,
       {}},
      {"wrong tag", ElfFile(true, section, Record(3, 49, 0, 0, "OtherVersionTag")), false, {}},
      {"record too short", ElfFile(true, section, Record(3, 49, 0, 0).substr(0, 20)), false, {}},
      {"record too long", ElfFile(true, section, Record(3, 49, 0, 0) + "x"), false, {}},
      {"not an ELF file", "#!/bin/sh\nexit 0\n", false, {}},
      {"empty file", "", false, {}},
      {"header cut off", ElfFile(true, section, Record(3, 49, 0, 0)).substr(0, 40), false, {}},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(c.label);
    Put("program", c.bytes);
    // No row expects 99, so a call that returns true without writing a part fails the comparison
    // below.
    uint32_t parts[4] = {99, 99, 99, 99};
    EXPECT_EQ(GetExecutableVersion(SPath("program"), parts[0], parts[1], parts[2], parts[3]),
              c.found);
    if (c.found) {
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(parts[i], c.parts[i]) << "part " << i;
      }
    }
  }
}

TEST_F(ProductVersionTest, DamagedSectionTablesAreRefused) {
  std::string good = ElfFile(true, kVersionSectionName, Record(3, 49, 0, 0));

  struct Damage {
    const char* label;
    size_t at;
    uint64_t value;
    size_t size;
  };

  // Offsets are those of the 64-bit ELF header: 0x28 holds the position of the section table, 0x3A
  // its entry size, 0x3C the entry count and 0x3E the index of the names section. Bytes 4 and 5
  // give the class and the byte order. An entry size of 63 is one less than a 64-bit section
  // header needs.
  const Damage damages[] = {
      {"table beyond the end", 0x28, 1U << 30U, 8},
      {"entry size", 0x3A, 63, 2},
      {"no sections", 0x3C, 0, 2},
      {"too many sections", 0x3C, 5000, 2},
      {"names index outside", 0x3E, 3, 2},
      {"big-endian", 5, 2, 1},
      {"unknown class", 4, 3, 1},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.label);
    // Each row patches a fresh copy, so a refusal comes from that one damage and not from an
    // earlier row.
    std::string bytes = good;
    PutLittle(bytes, d.at, d.value, d.size);
    Put("program", bytes);
    uint32_t a = 0;
    uint32_t b = 0;
    uint32_t c = 0;
    uint32_t e = 0;
    EXPECT_FALSE(GetExecutableVersion(SPath("program"), a, b, c, e));
  }
}

TEST_F(ProductVersionTest, MissingFileGivesFalse) {
  uint32_t a = 0;
  uint32_t b = 0;
  uint32_t c = 0;
  uint32_t d = 0;
  EXPECT_FALSE(GetExecutableVersion(SPath("none"), a, b, c, d));
}

TEST(ProductVersionOwnFileTest, ThisProgramCarriesTheProductVersion) {
  ASSERT_EQ(std::memcmp(EmbeddedVersionRecord().tag, kVersionRecordTag, kVersionTagSize), 0);
  uint32_t parts[4] = {};
  // On Linux this path leads to the file of the running program. The four numbers below have to
  // change together with the product version.
  ASSERT_TRUE(GetExecutableVersion("/proc/self/exe", parts[0], parts[1], parts[2], parts[3]));
  EXPECT_EQ(parts[0], 3U);
  EXPECT_EQ(parts[1], 49U);
  EXPECT_EQ(parts[2], 0U);
  EXPECT_EQ(parts[3], 0U);
}

} // namespace
} // namespace brask
