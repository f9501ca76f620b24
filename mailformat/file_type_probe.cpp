// The file-type probe: a dispatch on the first four bytes, then one probe per format that reads
// the format's header at fixed offsets (executables, GIF, BMP) or walks its segment or chunk
// headers (JPEG, PNG). All reads go through ProbeReader, which knows the file size, so an offset
// or length taken from the file that points past the end is a short read, never a wild seek.
#include "mailformat/file_type_probe.h"

#include "foundation/disk_file.h"
#include "foundation/file_stamp.h"
#include "mailformat/archive_listing.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace brask {
namespace {

// Reads a file at absolute positions through a small buffer. Positions are 64-bit and may lie
// anywhere: a read that reaches past the end of the file fails.
class ProbeReader {
public:
  explicit ProbeReader(const SharedString& path) : file_(path) {
    if (!path.IsBlank() && file_.Open(kFileModeRead)) {
      size_ = file_.Size();
      opened_ = true;
    }
  }

  ProbeReader(const ProbeReader&) = delete;
  ProbeReader& operator=(const ProbeReader&) = delete;

  ~ProbeReader() {
    if (opened_) {
      (void)file_.Close(); // read only: nothing to lose
    }
  }

  bool IsOpen() const { return opened_; }

  uint64_t Size() const { return size_; }

  uint64_t Position() const { return position_; }

  // Moves the position by n bytes (also past the end; the next read then fails).
  void Skip(uint64_t n) { position_ = n > kFar - position_ ? kFar : position_ + n; }

  void SeekTo(uint64_t position) { position_ = position; }

  // Reads n bytes at the position and moves past them. False when fewer are there.
  bool Read(void* out, uint32_t n) {
    if (!opened_ || position_ > size_ || size_ - position_ < n) {
      return false;
    }
    auto* bytes = static_cast<uint8_t*>(out);
    while (n > 0) {
      if (position_ < bufferStart_ || position_ >= bufferStart_ + bufferCount_) {
        if (!Refill()) {
          return false;
        }
      }
      const uint64_t offset = position_ - bufferStart_;
      const uint32_t take = static_cast<uint32_t>(std::min<uint64_t>(n, bufferCount_ - offset));
      std::memcpy(bytes, buffer_.data() + offset, take);
      bytes += take;
      n -= take;
      position_ += take;
    }
    return true;
  }

  bool ReadByte(uint8_t& out) { return Read(&out, 1); }

  bool ReadBigEndian16(uint32_t& out) {
    uint8_t b[2];
    if (!Read(b, 2)) {
      return false;
    }
    out = (uint32_t{b[0]} << 8) | b[1];
    return true;
  }

  bool ReadBigEndian32(uint32_t& out) {
    uint8_t b[4];
    if (!Read(b, 4)) {
      return false;
    }
    out = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
    return true;
  }

private:
  static constexpr uint64_t kFar = ~uint64_t{0};

  bool Refill() {
    if (!file_.SeekTo(position_)) {
      return false;
    }
    const int32_t got = file_.ReadRaw(buffer_.data(), static_cast<int32_t>(buffer_.size()));
    if (got <= 0) {
      return false;
    }
    bufferStart_ = position_;
    bufferCount_ = static_cast<uint32_t>(got);
    return true;
  }

  DiskFile file_;
  std::array<uint8_t, 512> buffer_{};
  uint64_t bufferStart_ = 0;
  uint32_t bufferCount_ = 0;
  uint64_t position_ = 0;
  uint64_t size_ = 0;
  bool opened_ = false;
};

uint32_t LittleEndian16(const uint8_t* b) {
  return uint32_t{b[0]} | (uint32_t{b[1]} << 8);
}

uint32_t LittleEndian32(const uint8_t* b) {
  return uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
}

// The start-of-frame codes of a JPEG (ITU T.81 table B.1: every SOFn but the DHT, JPG and DAC
// codes 0xC4, 0xC8 and 0xCC).
bool IsStartOfFrame(uint8_t code) {
  return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

constexpr uint8_t kJpegStartOfScan = 0xDA;
constexpr uint8_t kJpegEndOfImage = 0xD9;
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// The type code a newer executable header at offset gives, 10 when there is none to trust.
int32_t ProbeNewExecutableHeader(ProbeReader& reader, uint64_t offset) {
  const uint64_t size = reader.Size();
  if (size <= offset + 2) {
    return kFileTypeDosProgram;
  }
  uint8_t magic[2];
  reader.SeekTo(offset);
  if (!reader.Read(magic, 2)) {
    return kFileTypeDosProgram;
  }
  if (magic[0] == 'P' && magic[1] == 'E') {
    uint8_t fileHeader[20]; // COFF file header after the 4-byte "PE\0\0"
    reader.SeekTo(offset + 4);
    if (size < offset + 24 || !reader.Read(fileHeader, sizeof fileHeader)) {
      return kFileTypeDosProgram;
    }
    constexpr uint32_t kImageFileDll = 0x2000;
    return (LittleEndian16(fileHeader + 18) & kImageFileDll) != 0 ? kFileTypeWinLibrary
                                                                  : kFileTypeWinProgram;
  }
  if (magic[0] == 'N' && magic[1] == 'E') {
    uint8_t applicationFlags = 0;
    reader.SeekTo(offset + 13);
    if (size <= offset + 14 || !reader.ReadByte(applicationFlags)) {
      return kFileTypeDosProgram;
    }
    constexpr uint8_t kNeLibrary = 0x80;
    return (applicationFlags & kNeLibrary) != 0 ? kFileTypeWin16Library : kFileTypeWin16Program;
  }
  if (magic[0] == 'L' && magic[1] == 'E') {
    return kFileTypeLeProgram;
  }
  return kFileTypeDosProgram;
}

} // namespace

int32_t ProbeExecutable(const SharedString& path) {
  ProbeReader reader(path);
  if (!reader.IsOpen()) {
    return kFileTypeNoFile;
  }
  uint8_t header[64];
  if (reader.Size() < sizeof header || !reader.Read(header, sizeof header) || header[0] != 'M' ||
      header[1] != 'Z') {
    return kFileTypeUnknown;
  }
  // The DOS image: (pages - 1) * 512 + bytes in the last page; the relocation table lies in it.
  const int64_t imageSize =
      (static_cast<int64_t>(LittleEndian16(header + 4)) - 1) * 512 + LittleEndian16(header + 2);
  const auto size = static_cast<int64_t>(reader.Size());
  if (size < imageSize || static_cast<int64_t>(LittleEndian16(header + 24)) > imageSize) {
    return kFileTypeUnknown;
  }
  if (reader.Size() == sizeof header) {
    return kFileTypeDosProgram;
  }
  // The offset is read unsigned: a "negative" one is far past any file and means no header.
  return ProbeNewExecutableHeader(reader, LittleEndian32(header + 60));
}

int32_t ProbeZip(const SharedString& path) {
  if (path.IsBlank() || !FileExists(path)) {
    return kFileTypeNoFile;
  }
  return IsZipArchive(path) != 0 ? kFileTypeZip : kFileTypeUnknown;
}

int32_t ProbeRar(const SharedString& path) {
  if (path.IsBlank() || !FileExists(path)) {
    return kFileTypeNoFile;
  }
  return IsRarArchive(path) != 0 ? kFileTypeRar : kFileTypeUnknown;
}

int32_t ProbeGif(const SharedString& path, uint32_t& heightOut, uint32_t& widthOut) {
  ProbeReader reader(path);
  if (!reader.IsOpen()) {
    return kFileTypeNoFile;
  }
  uint8_t header[13]; // signature, version, logical screen descriptor up to its flags
  if (!reader.Read(header, sizeof header) || std::memcmp(header, "GIF", 3) != 0) {
    return kFileTypeUnknown;
  }
  widthOut = LittleEndian16(header + 6);
  heightOut = LittleEndian16(header + 8);
  return kFileTypeGif;
}

int32_t ProbeBmp(const SharedString& path, uint32_t& heightOut, uint32_t& widthOut) {
  ProbeReader reader(path);
  if (!reader.IsOpen()) {
    return kFileTypeNoFile;
  }
  uint8_t header[54]; // 14-byte file header and a 40-byte information header
  if (!reader.Read(header, sizeof header) || header[0] != 'B' || header[1] != 'M') {
    return kFileTypeUnknown;
  }
  widthOut = LittleEndian32(header + 18);
  heightOut = LittleEndian32(header + 22);
  return kFileTypeBmp;
}

int32_t ProbeJpeg(const SharedString& path, uint32_t& heightOut, uint32_t& widthOut) {
  ProbeReader reader(path);
  if (!reader.IsOpen()) {
    return kFileTypeNoFile;
  }
  if (reader.Size() < 12) {
    return kFileTypeUnknown;
  }
  reader.Skip(2); // the start-of-image code
  // Each round reads one segment header (ITU T.81 section B.1.1.2); every round moves on by at
  // least four bytes, so the walk ends within the file's length.
  for (;;) {
    uint8_t byte = 0;
    if (!reader.ReadByte(byte) || byte != 0xFF) {
      return kFileTypeUnknown; // short, or a stray byte before the marker
    }
    uint8_t code = 0xFF;
    while (code == 0xFF) { // fill bytes
      if (!reader.ReadByte(code)) {
        return kFileTypeUnknown;
      }
    }
    if (IsStartOfFrame(code)) {
      uint32_t height = 0;
      uint32_t width = 0;
      reader.Skip(3); // segment length and sample precision
      if (!reader.ReadBigEndian16(height) || !reader.ReadBigEndian16(width)) {
        return kFileTypeUnknown;
      }
      heightOut = height;
      widthOut = width;
      return kFileTypeJpeg;
    }
    if (code == kJpegStartOfScan || code == kJpegEndOfImage) {
      return kFileTypeUnknown; // no frame header before the image data
    }
    uint32_t length = 0;
    if (!reader.ReadBigEndian16(length) || length < 2) {
      return kFileTypeUnknown;
    }
    reader.Skip(length - 2);
  }
}

int32_t ProbePng(const SharedString& path, uint32_t& heightOut, uint32_t& widthOut) {
  ProbeReader reader(path);
  if (!reader.IsOpen()) {
    return kFileTypeNoFile;
  }
  uint8_t signature[8];
  if (reader.Size() < 29 || !reader.Read(signature, sizeof signature) ||
      std::memcmp(signature, kPngSignature, sizeof signature) != 0) {
    return kFileTypeUnknown;
  }
  // The chunk walk (RFC 2083 section 3.2): length, type, data, CRC. Each chunk moves on
  // by at least 12 bytes.
  for (;;) {
    uint32_t length = 0;
    uint8_t type[4];
    if (!reader.ReadBigEndian32(length) || !reader.Read(type, sizeof type)) {
      return kFileTypeUnknown;
    }
    if (length == 13 && std::memcmp(type, "IHDR", 4) == 0) {
      uint32_t width = 0;
      uint32_t height = 0;
      if (!reader.ReadBigEndian32(width) || !reader.ReadBigEndian32(height)) {
        return kFileTypeUnknown;
      }
      heightOut = height;
      widthOut = width;
      return kFileTypePng;
    }
    reader.Skip(uint64_t{length} + 4);
  }
}

namespace {

// The code whose probe the first four bytes call for; kFileTypeUnknown when none does.
int32_t SignatureType(const uint8_t* b) {
  if (b[0] == 'M' && b[1] == 'Z') {
    return kFileTypeDosProgram;
  }
  if (b[0] == 'P' && b[1] == 'K') {
    return kFileTypeZip;
  }
  if (std::memcmp(b, "Rar!", 4) == 0) {
    return kFileTypeRar;
  }
  if (std::memcmp(b, "GIF", 3) == 0) {
    return kFileTypeGif;
  }
  if (b[0] == 'B' && b[1] == 'M') {
    return kFileTypeBmp;
  }
  if (b[0] == 0xFF && b[1] == 0xD8) {
    return kFileTypeJpeg;
  }
  if (std::memcmp(b, kPngSignature, 4) == 0) {
    return kFileTypePng;
  }
  return kFileTypeUnknown;
}

} // namespace

int32_t ImageDimensions(const SharedString& path, uint32_t& heightOut, uint32_t& widthOut) {
  uint8_t b[4];
  {
    ProbeReader reader(path);
    if (!reader.IsOpen() || !reader.Read(b, sizeof b)) {
      return kFileTypeNoFile;
    }
  }
  switch (SignatureType(b)) {
  case kFileTypeDosProgram:
    return ProbeExecutable(path);
  case kFileTypeZip:
    return ProbeZip(path);
  case kFileTypeRar:
    return ProbeRar(path);
  case kFileTypeGif:
    return ProbeGif(path, heightOut, widthOut);
  case kFileTypeBmp:
    return ProbeBmp(path, heightOut, widthOut);
  case kFileTypeJpeg:
    return ProbeJpeg(path, heightOut, widthOut);
  case kFileTypePng:
    return ProbePng(path, heightOut, widthOut);
  default:
    return kFileTypeUnknown;
  }
}

int32_t ProbeFileTypeOfBytes(const void* bytes, size_t n) {
  if (n < 4) {
    return kFileTypeNoFile;
  }
  return SignatureType(static_cast<const uint8_t*>(bytes)) == kFileTypeUnknown ? kFileTypeUnknown
                                                                               : 0;
}

int32_t ProbeFileType(const SharedString& path) {
  uint32_t height = 0;
  uint32_t width = 0;
  return ImageDimensions(path, height, width);
}

} // namespace brask
