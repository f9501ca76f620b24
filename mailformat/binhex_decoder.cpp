// The BinHex 4.0 decoder in three passes over files (RFC 1741): the text layer turns 6-bit
// characters into bytes (first temporary file), the run-length layer expands them (second
// temporary file), and the header and data fork are read from the expanded stream. Memory use
// does not depend on the input: lines are read one at a time and every file is copied in blocks.
// See binhex_decoder.h.
#include "mailformat/binhex_decoder.h"

#include "config/app_context.h"
#include "foundation/path_helpers.h"
#include "foundation/status_codes.h"

#include <array>
#include <cctype>
#include <cstring>
#include <vector>

namespace brask {
namespace {

// The line that starts BinHex 4.0 data; text after it on the line is allowed.
constexpr char kStartLine[] = "(This file must be converted with BinHex 4.0)";
constexpr int32_t kStartLineLength = sizeof kStartLine - 1; // 45

// The 64 characters in value order.
constexpr char kAlphabet[] = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
static_assert(sizeof kAlphabet - 1 == 64, "the BinHex alphabet has 64 characters");

// The repeat marker of the run-length layer.
constexpr uint8_t kRunMarker = 0x90;

// Blocks of file copies and of buffered output.
constexpr int32_t kBlockSize = 65536;

// Values of the characters; a character outside the alphabet counts as 0, which leaves wrong bits
// that the CRCs then reject.
constexpr std::array<uint8_t, 256> MakeValueTable() {
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 64; ++i) {
    table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
  }
  return table;
}

constexpr std::array<uint8_t, 256> kValues = MakeValueTable();

constexpr std::array<uint16_t, 256> MakeCrcTable() {
  std::array<uint16_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    uint16_t crc = static_cast<uint16_t>(i << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    table[i] = crc;
  }
  return table;
}

constexpr std::array<uint16_t, 256> kCrcTable = MakeCrcTable();

// A temporary file of one decoding, closed and deleted when the scope ends unless Release was
// called.
class ScratchFile {
public:
  ScratchFile() = default;
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  ~ScratchFile() { Discard(); }

  // Creates the file through the application context. Returns false when that fails.
  [[nodiscard]] bool Create() {
    AppContext* context = GetAppContext();
    if (context == nullptr || !context->CreateTempFile(file_)) {
      return false;
    }
    created_ = true;
    return true;
  }

  DiskFile& File() { return file_; }

  // Closes the file (true when every written byte reached it) and keeps it.
  [[nodiscard]] bool CloseAndKeep() {
    created_ = false;
    return file_.Close();
  }

  // Closes and deletes the file (once).
  void Discard() {
    if (created_) {
      created_ = false;
      (void)file_.Close();
      (void)DeleteFileAt(file_.Path()); // nothing more to do when it is already gone
    }
  }

private:
  DiskFile file_;
  bool created_ = false;
};

// Collects output bytes and writes them in blocks.
class BlockWriter {
public:
  explicit BlockWriter(DiskFile& file) : file_(file) { buffer_.reserve(kBlockSize); }

  void Put(uint8_t byte) {
    buffer_.push_back(byte);
    if (buffer_.size() >= static_cast<size_t>(kBlockSize)) {
      Flush();
    }
  }

  void PutRun(uint8_t byte, uint32_t count) {
    while (count > 0) {
      const uint32_t room = static_cast<uint32_t>(kBlockSize - buffer_.size());
      const uint32_t n = count < room ? count : room;
      buffer_.insert(buffer_.end(), n, byte);
      count -= n;
      if (buffer_.size() >= static_cast<size_t>(kBlockSize)) {
        Flush();
      }
    }
  }

  // Writes what is collected. Returns false when any write was short.
  bool Flush() {
    if (!buffer_.empty()) {
      const int32_t n = static_cast<int32_t>(buffer_.size());
      ok_ = file_.Write(buffer_.data(), n) == n && ok_;
      buffer_.clear();
    }
    return ok_;
  }

private:
  DiskFile& file_;
  std::vector<uint8_t> buffer_;
  bool ok_ = true;
};

// Reads up to n bytes, repeating short reads. Returns the count.
int32_t ReadFull(DiskFile& file, void* buffer, int32_t n) {
  int32_t got = 0;
  while (got < n) {
    const int32_t part = file.ReadRaw(static_cast<uint8_t*>(buffer) + got, n - got);
    if (part <= 0) {
      break;
    }
    got += part;
  }
  return got;
}

// Appends the 3 bytes of a group of 4 values.
void PutGroup(BlockWriter& out, const uint8_t values[4]) {
  out.Put(static_cast<uint8_t>((values[0] << 2) | (values[1] >> 4)));
  out.Put(static_cast<uint8_t>((values[1] << 4) | (values[2] >> 2)));
  out.Put(static_cast<uint8_t>((values[2] << 6) | values[3]));
}

bool StartsWith(const SharedString& line, const char* prefix, int32_t length) {
  return line.Length() >= length && std::memcmp(line.Data(), prefix, length) == 0;
}

// The text layer: from the input file's lines into 6-bit decoded bytes. Returns kOk,
// kBinHexNoData (no start line, no data line, or a "#" line before the data) or kBinHexWriteFork.
int DecodeTextLayer(DiskFile& input, DiskFile& output) {
  BlockWriter out(output);
  SharedString line;
  bool started = false;
  bool inData = false;
  uint8_t group[4] = {0, 0, 0, 0};
  int count = 0;
  while (input.ReadLine(line)) {
    int32_t from = 0;
    if (!inData) {
      if (!started) {
        started = StartsWith(line, kStartLine, kStartLineLength);
        continue;
      }
      if (line.IsEmpty()) {
        continue;
      }
      if (line.At(0) == '#') {
        return kBinHexNoData;
      }
      if (line.At(0) != ':') {
        continue;
      }
      inData = true;
      from = 1;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(line.Data());
    for (int32_t i = from; i < line.Length(); ++i) {
      const uint8_t ch = bytes[i];
      if (std::isspace(ch) != 0) {
        continue;
      }
      if (ch == ':') {
        // The closing colon: a partial group is completed with zero values.
        if (count > 0) {
          while (count < 4) {
            group[count++] = 0;
          }
          PutGroup(out, group);
        }
        return out.Flush() ? kOk : kBinHexWriteFork;
      }
      group[count++] = kValues[ch];
      if (count == 4) {
        PutGroup(out, group);
        count = 0;
      }
    }
  }
  if (!inData) {
    return kBinHexNoData;
  }
  // The input ended without the closing colon: an incomplete last group is dropped.
  return out.Flush() ? kOk : kBinHexWriteFork;
}

// The run-length layer from input (at its start) into output. Returns kOk, kBinHexTruncated when
// the expansion reaches limit, or kBinHexWriteFork.
int ExpandRuns(DiskFile& input, DiskFile& output, uint64_t limit) {
  BlockWriter out(output);
  std::vector<uint8_t> block(kBlockSize);
  uint8_t previous = 0;
  bool marker = false;
  uint64_t written = 0;
  int32_t got = 0;
  while ((got = input.ReadRaw(block.data(), kBlockSize)) > 0) {
    for (int32_t i = 0; i < got; ++i) {
      const uint8_t byte = block[i];
      uint32_t produced = 0;
      if (marker) {
        marker = false;
        if (byte == 0) {
          previous = kRunMarker; // a literal 0x90, which is now the previous byte
          produced = 1;
          out.Put(kRunMarker);
        } else if (byte > 1) {
          produced = byte - 1u; // the previous byte occurs byte times in all
          out.PutRun(previous, produced);
        }
      } else if (byte == kRunMarker) {
        marker = true;
      } else {
        previous = byte;
        produced = 1;
        out.Put(byte);
      }
      written += produced;
      if (written > limit) {
        return kBinHexTruncated;
      }
    }
  }
  // A marker at the very end is dropped.
  return out.Flush() ? kOk : kBinHexWriteFork;
}

uint32_t BigEndian32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

} // namespace

uint16_t BinHexCrc(uint16_t crc, const void* bytes, size_t n) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < n; ++i) {
    crc = static_cast<uint16_t>((crc << 8) ^ kCrcTable[((crc >> 8) ^ p[i]) & 0xFF]);
  }
  return crc;
}

int CopyBinHexDataFork(DiskFile& stream, uint32_t length, SharedString& pathOut,
                       uint16_t& crcInOut) {
  AppContext* context = GetAppContext();
  DiskFile output;
  if (context == nullptr || !context->CreateTempFile(output)) {
    return kBinHexCreateTemp;
  }
  pathOut = output.Path();
  std::vector<uint8_t> block(kBlockSize);
  uint32_t left = length;
  int status = kOk;
  while (left > 0) {
    const int32_t want =
        left < static_cast<uint32_t>(kBlockSize) ? static_cast<int32_t>(left) : kBlockSize;
    const int32_t got = ReadFull(stream, block.data(), want);
    crcInOut = BinHexCrc(crcInOut, block.data(), static_cast<size_t>(got));
    if (got > 0 && output.Write(block.data(), got) != got) {
      status = kBinHexWriteFork;
      break;
    }
    if (got < want) {
      status = kBinHexTruncated;
      break;
    }
    left -= static_cast<uint32_t>(got);
  }
  if (!output.Close() && status == kOk) {
    status = kBinHexWriteFork;
  }
  return status;
}

int ParseBinHexStream(DiskFile& stream, SharedString& nameOut, SharedString& dataForkPathOut) {
  dataForkPathOut.Clear();
  // Name length, name, version, type, creator, Finder flags, the two fork lengths.
  uint8_t header[1 + 255 + 19];
  if (ReadFull(stream, header, 1) != 1) {
    return kBinHexTruncated;
  }
  const int32_t nameLength = header[0];
  const int32_t rest = nameLength + 19;
  if (ReadFull(stream, header + 1, rest) != rest) {
    return kBinHexTruncated;
  }
  const uint16_t headerCrc = BinHexCrc(0, header, static_cast<size_t>(1 + rest));
  uint8_t stored[2];
  if (ReadFull(stream, stored, 2) != 2) {
    return kBinHexTruncated;
  }
  if (headerCrc != ((stored[0] << 8) | stored[1])) {
    return kBinHexHeaderCrc;
  }
  nameOut = SharedString::FromBytes(reinterpret_cast<const char*>(header + 1), nameLength);
  const uint32_t dataLength = BigEndian32(header + 1 + nameLength + 11);
  if (dataLength == 0) {
    return kBinHexEmptyDataFork;
  }
  uint16_t dataCrc = 0;
  int status = CopyBinHexDataFork(stream, dataLength, dataForkPathOut, dataCrc);
  if (status == kOk) {
    const int32_t got = ReadFull(stream, stored, 2);
    // A stream that ends right after the data fork has no CRC to compare.
    if (got == 1) {
      status = kBinHexTruncated;
    } else if (got == 2 && dataCrc != ((stored[0] << 8) | stored[1])) {
      status = kBinHexDataForkCrc;
    }
  }
  if (status != kOk && !dataForkPathOut.IsEmpty()) {
    (void)DeleteFileAt(dataForkPathOut); // nothing more to do when it is already gone
    dataForkPathOut.Clear();
  }
  return status;
}

int DecodeBinHexFile(const SharedString& inputPath, SharedString& dataForkPathOut,
                     SharedString& nameOut, uint64_t expandLimit) {
  dataForkPathOut.Clear();
  ScratchFile decoded;
  if (!decoded.Create()) {
    return kBinHexCreateTemp;
  }
  DiskFile input(inputPath);
  if (!input.Open(kFileModeRead)) {
    return kBinHexOpenInput;
  }
  decoded.File().EnableWriteBuffer();
  int status = DecodeTextLayer(input, decoded.File());
  (void)input.Close();
  if (status != kOk) {
    return status;
  }
  if (!decoded.File().DisableWriteBuffer()) {
    return kBinHexWriteFork;
  }
  if (decoded.File().Size() == 0) {
    return kBinHexNoData;
  }
  ScratchFile expanded;
  if (!expanded.Create()) {
    return kBinHexCreateTemp;
  }
  if (!decoded.File().SeekTo(0)) {
    return kBinHexTruncated;
  }
  status = ExpandRuns(decoded.File(), expanded.File(), expandLimit);
  decoded.Discard();
  if (status != kOk) {
    return status;
  }
  if (!expanded.File().SeekTo(0)) {
    return kBinHexTruncated;
  }
  return ParseBinHexStream(expanded.File(), nameOut, dataForkPathOut);
}

} // namespace brask
