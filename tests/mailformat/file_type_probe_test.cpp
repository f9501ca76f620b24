// The file-type and image-size probe on images that ImageMagick writes (sizes checked against
// identify), on the hand-made executables of make_executables.py (checked against file(1)), on
// archives made by zip(1) and the committed RAR fixtures, and on damaged headers.
#include "mailformat/file_type_probe.h"
#include "mailformat/rar_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>

#include "archive_support.h"
#include "temp_folder.h"

namespace brask {
namespace {

// Writes images, executables and archives into a temporary folder and compares the probe's type
// codes and sizes with what outside tools report or with sizes set in hand-built bytes. The
// fixture's Probe starts height and width at this marker value, so a test can tell a size that was
// written from one left alone; executables and failed probes must leave both at the marker. The
// archive test also stops and starts the shared RAR holder, because the answer for a bare RAR
// signature depends on it.
constexpr uint32_t kUntouched = 0xDEADBEEF;

class FileTypeProbeTest : public TempFolderTest {
protected:
  // Runs a shell command in the test's folder; its output. Fails the test on a nonzero status.
  std::string Shell(const std::string& command) const { return ShellIn(Path(""), command); }

  struct Probed {
    int32_t type = 0;
    uint32_t height = kUntouched;
    uint32_t width = kUntouched;
  };

  Probed Probe(const std::string& name) const {
    Probed out;
    // An empty name goes in as an empty string, which lets a test ask about no file at all. The
    // probe takes height before width, the reverse of the order identify prints.
    out.type = ImageDimensions(name.empty() ? SharedString() : SPath(name), out.height, out.width);
    return out;
  }

  // "width height" as identify reads the file.
  std::string Identify(const std::string& name) const {
    return Shell("identify -format '%w %h' '" + name + "'");
  }
};

TEST_F(FileTypeProbeTest, ImagesMadeByImageMagick) {
  struct Case {
    const char* label;
    const char* command; // writes the file
    const char* file;
    int32_t wantType;
  };

  const Case cases[] = {
      {"GIF 640 x 480", "convert -size 640x480 xc:red shot.gif", "shot.gif", kFileTypeGif},
      {"BMP", "convert -size 37x21 xc:blue shot.bmp", "shot.bmp", kFileTypeBmp},
      {"BMP version 3 header", "convert -size 300x2 xc:blue BMP3:shot3.bmp", "shot3.bmp",
       kFileTypeBmp},
      {"baseline JPEG", "convert -size 123x45 gradient:red-blue shot.jpg", "shot.jpg",
       kFileTypeJpeg},
      {"progressive JPEG", "convert -size 1024x7 gradient: -interlace Plane prog.jpg", "prog.jpg",
       kFileTypeJpeg},
      {"PNG", "convert -size 300x200 xc:white shot.png", "shot.png", kFileTypePng},
      {"PNG with text chunks", "convert -size 3x5000 xc:white -set comment hello text.png",
       "text.png", kFileTypePng},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Shell(c.command);
    const Probed probed = Probe(c.file);
    EXPECT_EQ(probed.type, c.wantType);
    // Width comes first to match the format given to identify: for shot.gif both sides read "640
    // 480".
    EXPECT_EQ(std::to_string(probed.width) + " " + std::to_string(probed.height), Identify(c.file));
  }
}

TEST_F(FileTypeProbeTest, ProgressiveJpegHasItsOwnFrameCode) {
  Shell("convert -size 64x48 gradient: -interlace Plane prog.jpg");
  const std::string bytes = ReadFile("prog.jpg");
  // The second byte of a JPEG frame marker names the coding: C2 is progressive, C0 baseline. The
  // two searches make sure that the probe's answer can't come from a C0 frame.
  EXPECT_NE(bytes.find("\xFF\xC2"), std::string::npos);
  EXPECT_EQ(bytes.find("\xFF\xC0"), std::string::npos);
  EXPECT_EQ(Probe("prog.jpg").type, kFileTypeJpeg);
}

TEST_F(FileTypeProbeTest, JpegWithExifSegmentBeforeTheFrame) {
  Shell("convert -size 77x66 xc:yellow plain.jpg");
  std::string bytes = ReadFile("plain.jpg");
  // An APP1 segment with an Exif header and an empty little-endian TIFF directory, then fill
  // bytes before the next marker.
  const std::string tiff("II*\0\x08\0\0\0\0\0\0\0\0\0", 14);
  const std::string exif = std::string("Exif\0\0", 6) + tiff;
  // The Exif prefix has 6 bytes and tiff 14, so exif has 20. A segment length counts its own two
  // bytes too, which makes 22 and fits the low byte.
  const auto length = static_cast<char>(exif.size() + 2);
  // Offset 2 lies right after the start-of-image marker FF D8. The two FF bytes at the end stand
  // before the FF of the next marker, so a reader has to skip the run to reach the marker code.
  bytes.insert(2, std::string("\xFF\xE1\0", 3) + std::string(1, length) + exif + "\xFF\xFF");
  Put("exif.jpg", bytes);
  EXPECT_EQ(Identify("exif.jpg"), "77 66");
  const Probed probed = Probe("exif.jpg");
  EXPECT_EQ(probed.type, kFileTypeJpeg);
  EXPECT_EQ(probed.width, 77U);
  EXPECT_EQ(probed.height, 66U);
}

TEST_F(FileTypeProbeTest, TopDownBmpHeightIsCopiedAsStored) {
  Shell("convert -size 40x30 xc:green BMP3:up.bmp");
  std::string bytes = ReadFile("up.bmp");
  // The file header takes 14 bytes and the version 3 info header 40, so the height field at
  // offsets 22 to 25 is there to overwrite.
  ASSERT_GE(bytes.size(), 54U);
  const uint32_t negative = static_cast<uint32_t>(-30);
  for (int i = 0; i < 4; ++i) {
    // Lowest byte first: -30 is 0xFFFFFFE2 and is stored as E2 FF FF FF.
    bytes[22 + i] = static_cast<char>((negative >> (8 * i)) & 0xFF);
  }
  Put("down.bmp", bytes);
  EXPECT_EQ(Identify("down.bmp"), "40 30");
  const Probed probed = Probe("down.bmp");
  EXPECT_EQ(probed.type, kFileTypeBmp);
  EXPECT_EQ(probed.width, 40U);
  // identify reports 30, but the probe hands back the raw bits, so a caller that wants the row
  // count has to deal with the sign.
  EXPECT_EQ(probed.height, 0xFFFFFFE2U);
}

TEST_F(FileTypeProbeTest, HandMadeExecutables) {
  Shell("python3 '" + std::string(BRASK_FIXTURES) + "/mailformat/probe/make_executables.py' .");

  struct Case {
    const char* label;
    const char* file;
    int32_t wantType;
    const char* fileSays; // part of file(1)'s description
  };

  // The probe and file(1) need not agree. A DOS image larger than its file is unknown to the probe
  // though file still says MS-DOS, and a PE file cut inside its file header falls back to a DOS
  // program.
  const Case cases[] = {
      {"DOS, offset beyond the file", "dos.exe", kFileTypeDosProgram, "MS-DOS executable"},
      {"DOS, negative offset", "dos_neg.exe", kFileTypeDosProgram, "MS-DOS executable"},
      {"DOS image larger than the file", "dos_short.exe", kFileTypeUnknown, "MS-DOS"},
      {"PE program", "pe.exe", kFileTypeWinProgram, "PE32 executable (GUI)"},
      {"PE library", "pe_dll.dll", kFileTypeWinLibrary, "(DLL)"},
      {"PE cut inside its file header", "pe_cut.exe", kFileTypeDosProgram, "PE"},
      {"NE program", "ne.exe", kFileTypeWin16Program, "NE for MS Windows 3.x (0.0) (EXE)"},
      {"NE library", "ne_lib.dll", kFileTypeWin16Library, "(DLL or font)"},
      {"LE", "le.exe", kFileTypeLeProgram, "LE executable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_NE(Shell(std::string("file -b ") + c.file).find(c.fileSays), std::string::npos);
    const Probed probed = Probe(c.file);
    EXPECT_EQ(probed.type, c.wantType);
    // An executable has no image size, so both outputs must stay as they were.
    EXPECT_EQ(probed.height, kUntouched);
    EXPECT_EQ(probed.width, kUntouched);
    EXPECT_EQ(ProbeExecutable(SPath(c.file)), c.wantType);
  }
}

TEST_F(FileTypeProbeTest, ShortAndDamagedFiles) {
  const std::string png = "\x89PNG\r\n\x1A\n";
  // Length 13, the name, width 5, height 7 and five more bytes make 21. With the 8 signature bytes
  // that is 29, which is enough without the chunk's checksum; 28 is not.
  const std::string ihdr = std::string("\0\0\0\x0DIHDR\0\0\0\x05\0\0\0\x07\x08\x02\0\0\0", 21);

  struct Case {
    const char* label;
    std::string bytes; // written to "f"
    int32_t wantType;
  };

  // The chunk stepped over has 4 length, 4 name, 2 data and 4 checksum bytes, 14 in all, and IHDR
  // follows it. A chunk length of 0xFFFFFFFF has to end in unknown instead of wrapping the
  // position. A JPEG segment length includes its own two bytes, so a value of 1 can't be valid.
  const Case cases[] = {
      {"3-byte file", "GIF", kFileTypeNoFile},
      {"empty file", "", kFileTypeNoFile},
      {"4-byte MZ", "MZ..", kFileTypeUnknown},
      {"12-byte GIF", "GIF89a\x80\x02\xE0\x01\0\0", kFileTypeUnknown},
      {"53-byte BMP", "BM" + std::string(51, '\0'), kFileTypeUnknown},
      {"PK that is no zip", "PK.." + std::string(100, 'x'), kFileTypeUnknown},
      {"unknown signature", "%PDF-1.4\n", kFileTypeUnknown},
      {"R without Rar!", "Rax!1234", kFileTypeUnknown},
      {"0x89 without PNG", "\x89PNx" + std::string(40, '\0'), kFileTypeUnknown},
      {"PNG of 28 bytes", (png + ihdr).substr(0, 28), kFileTypeUnknown},
      {"PNG of 29 bytes", png + ihdr, kFileTypePng},
      {"PNG chunk before IHDR is stepped over",
       png + std::string("\0\0\0\x02teXtab\0\0\0\0", 14) + ihdr, kFileTypePng},
      {"PNG chunk length 0xFFFFFFFF", png + "\xFF\xFF\xFF\xFFteXt" + std::string(40, '\0'),
       kFileTypeUnknown},
      {"PNG IHDR of another length", png + std::string("\0\0\0\x0CIHDR", 8) + std::string(30, 0),
       kFileTypeUnknown},
      {"JPEG stray byte before the first segment",
       "\xFF\xD8\x00\xFF\xC0\0\x11\x08\0\x10\0\x20" + std::string(20, '\0'), kFileTypeUnknown},
      {"JPEG fill bytes before the frame",
       std::string("\xFF\xD8\xFF\xFF\xFF\xC0\0\x11\x08\0\x10\0\x20", 13) + std::string(20, '\0'),
       kFileTypeJpeg},
      {"JPEG scan without a frame",
       std::string("\xFF\xD8\xFF\xE0\0\x04\0\0\xFF\xDA\0\x08", 12) + std::string(20, '\0'),
       kFileTypeUnknown},
      {"JPEG end of image without a frame",
       std::string("\xFF\xD8\xFF\xD9", 4) + std::string(20, '\0'), kFileTypeUnknown},
      {"JPEG segment length below 2",
       std::string("\xFF\xD8\xFF\xE0\0\x01", 6) + std::string(20, '\0'), kFileTypeUnknown},
      {"JPEG segment length past the end",
       std::string("\xFF\xD8\xFF\xE0\xFF\xF0", 6) + std::string(20, '\0'), kFileTypeUnknown},
      {"JPEG frame header cut", std::string("\xFF\xD8\0\0\0\0\0\0\0\0\xFF\xC0\0\x11", 14),
       kFileTypeUnknown},
      {"JPEG of 11 bytes", std::string("\xFF\xD8\xFF\xC0\0\x11\x08\0\x10\0\x20", 11),
       kFileTypeUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Put("f", c.bytes);
    const Probed probed = Probe("f");
    EXPECT_EQ(probed.type, c.wantType);
    // A recognised image writes its size, so the marker is checked only for the rows that end in
    // unknown or no file.
    if (c.wantType == kFileTypeUnknown || c.wantType == kFileTypeNoFile) {
      EXPECT_EQ(probed.height, kUntouched);
      EXPECT_EQ(probed.width, kUntouched);
    }
  }
  EXPECT_EQ(Probe("").type, kFileTypeNoFile);
  EXPECT_EQ(Probe("missing").type, kFileTypeNoFile);
  EXPECT_EQ(ProbeZip(SPath("missing")), kFileTypeNoFile);
  EXPECT_EQ(ProbeRar(SPath("missing")), kFileTypeNoFile);
  uint32_t h = 0;
  uint32_t w = 0;
  EXPECT_EQ(ProbePng(SPath("missing"), h, w), kFileTypeNoFile);
}

TEST_F(FileTypeProbeTest, HandMadePngAndJpegSizes) {
  // PNG stores the width first, highest byte first: 0x012C is 300, then 0xC8 is 200.
  Put("p.png",
      "\x89PNG\r\n\x1A\n" + std::string("\0\0\0\x0DIHDR\0\0\x01\x2C\0\0\0\xC8\x08\x02\0\0\0", 21));
  Probed probed = Probe("p.png");
  EXPECT_EQ(probed.width, 300U);
  EXPECT_EQ(probed.height, 200U);
  // A JPEG frame stores the height first: 0x01E0 is 480, then 0x0280 is 640. The zeros bring the
  // file to 20 bytes, one short of the frame's declared end at offset 21, so the probe must not
  // insist on the whole frame.
  Put("j.jpg", std::string("\xFF\xD8\xFF\xC2\0\x11\x08\x01\xE0\x02\x80", 11) + std::string(9, 0));
  probed = Probe("j.jpg");
  EXPECT_EQ(probed.type, kFileTypeJpeg);
  EXPECT_EQ(probed.width, 640U);
  EXPECT_EQ(probed.height, 480U);
}

TEST_F(FileTypeProbeTest, Archives) {
  Shell("printf 'hello' > a.txt && zip -q real.zip a.txt");
  EXPECT_EQ(Probe("real.zip").type, kFileTypeZip);
  Put("fake.rar", "Rar!\x1A\x07\x00" + std::string(40, 'x'));
  const std::string rar = std::string(BRASK_FIXTURES) + "/mailformat/archive/rar5_files.rar";
  Shell("cp '" + rar + "' real.rar");

  (void)RarLibrary::Stop(); // "UseUnRARDLL" off: the holder was never started
  // While the holder is stopped the signature alone decides, so even filler behind it passes for
  // RAR.
  EXPECT_EQ(Probe("fake.rar").type, kFileTypeRar);
  EXPECT_EQ(Probe("real.rar").type, kFileTypeRar);

  ASSERT_EQ(RarLibrary::Start(), 1); // on: the file must open as RAR
  EXPECT_EQ(Probe("fake.rar").type, kFileTypeUnknown);
  EXPECT_EQ(Probe("real.rar").type, kFileTypeRar);
  (void)RarLibrary::Stop();
}

// Random byte changes and cuts of real headers: every answer is a code of the table, and under
// ASan no read leaves its buffer.
TEST_F(FileTypeProbeTest, MutatedHeadersGiveACode) {
  Shell("convert -size 20x10 xc:red m.gif && convert -size 20x10 xc:red BMP3:m.bmp && "
        "convert -size 20x10 xc:red m.jpg && convert -size 20x10 xc:red m.png");
  Shell("python3 '" + std::string(BRASK_FIXTURES) + "/mailformat/probe/make_executables.py' .");
  // The codes a probe may return here. A new file type has to be added as well, or a mutation that
  // reaches it fails the test.
  const int32_t codes[] = {1, 2, 10, 11, 12, 13, 14, 15, 20, 21, 30, 31, 32, 33};
  std::mt19937 random(57);
  for (const char* name : {"m.gif", "m.bmp", "m.jpg", "m.png", "pe.exe", "ne.exe", "le.exe"}) {
    SCOPED_TRACE(name);
    const std::string original = ReadFile(name);
    for (int round = 0; round < 300; ++round) {
      // The + 1 makes the full length possible, so cuts range from an empty file to the uncut one.
      std::string bytes = original.substr(0, random() % (original.size() + 1));
      // Zero to three changes. The empty check also keeps the modulo in the body from dividing by
      // zero.
      for (int flips = static_cast<int>(random() % 4); flips > 0 && !bytes.empty(); --flips) {
        // Positions stay within the first 400 bytes, so the changes fall near the start even in a
        // larger file.
        bytes[random() % std::min<size_t>(bytes.size(), 400)] = static_cast<char>(random());
      }
      Put("mutated", bytes);
      const int32_t type = Probe("mutated").type;
      EXPECT_NE(std::find(std::begin(codes), std::end(codes), type), std::end(codes)) << type;
    }
  }
}

} // namespace
} // namespace brask
