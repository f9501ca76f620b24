// The transfer decoders of the parser: uuencode, base64, quoted-printable, Deflate-8bit and
// Deflate-Base64. Each reads the current part line by line (ReadPartLine) and writes the decoded
// bytes as it goes, so memory use does not depend on the size of a part. See mime_parser.h.
#include "foundation/hex_text.h"
#include "foundation/status_codes.h"
#include "mailformat/mime_parser.h"
#include "mailformat/zlib_stream.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace brask {
namespace {

// The quoted-printable decoder's masks read the first byte in memory as the lowest.
static_assert(std::endian::native == std::endian::little);

// Base64 lines of any length: a group cut by a line end is completed from the next line.
class Base64Lines {
public:
  Base64Lines() { buffer_.Allocate(1024); }

  // Decodes one line into Bytes()/Count(). Returns false once the padding ended the data.
  bool DecodeLine(const SharedString& line) {
    if (pending_.IsEmpty()) {
      // Decoded in place: a copy sharing the line would make the next read into it allocate.
      return TextSlice(line).Base64DecodeChunk(buffer_, count_, pending_, false);
    }
    const SharedString text = pending_ + line;
    pending_.Clear();
    return TextSlice(text).Base64DecodeChunk(buffer_, count_, pending_, false);
  }

  // Decodes a last group that lacks its padding (characters left when the part ended).
  void DecodeRest() {
    count_ = 0;
    if (!pending_.IsEmpty() && !TextSlice(pending_).Base64Decode(buffer_, count_)) {
      count_ = 0;
    }
    pending_.Clear();
  }

  const uint8_t* Bytes() const { return buffer_.Data(); }

  int32_t Count() const { return count_; }

private:
  SharedString pending_;
  ByteBuffer buffer_;
  int32_t count_ = 0;
};

// The Deflate-8bit text of a line back to bytes: (c - 42) mod 256, "=" escapes the next
// character (carried over a line end) as (c - 64 - 42) mod 256.
class Deflate8bitLines {
public:
  // Always true: the data run to the end of the part.
  bool DecodeLine(const SharedString& line) {
    bytes_.Clear();
    bytes_.Reserve(line.Length());
    for (int32_t i = 0; i < line.Length(); ++i) {
      const auto ch = static_cast<uint8_t>(line.At(i));
      if (!escaped_ && ch == '=') {
        escaped_ = true;
        continue;
      }
      bytes_.AppendChar(static_cast<char>(ch - (escaped_ ? 106 : 42)));
      escaped_ = false;
    }
    return true;
  }

  // Nothing is held back between lines but an escape, which has no byte of its own.
  void DecodeRest() { bytes_.Clear(); }

  const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(bytes_.Data()); }

  int32_t Count() const { return bytes_.Length(); }

private:
  SharedString bytes_;
  bool escaped_ = false;
};

// Quoted-printable lines (RFC 2045 section 6.7) decoded one at a time. The "=" positions of a
// line are found first, 64 bytes to a mask without a branch per byte or word; the decoder then
// visits only the escapes, copying the runs between them in 32-byte pieces. Both work on a copy
// of the line followed by kPad zero bytes, so that the pieces and the two digits after an "="
// near the end are read without bounds tests (a zero is no hex digit).
class QuotedPrintableLines {
public:
  // Decodes line into Bytes(): first the CR LF of the line before unless that one ended in a
  // soft break, then the line's bytes. Returns the number of bytes. With addCr, a decoded LF
  // that does not follow a decoded CR of the same line gets a CR in front.
  int32_t DecodeLine(const SharedString& line, bool addCr) {
    const int32_t n = line.Length();
    // A decoded line is never longer than its text (an "=0A" with its added CR takes 2 of 3
    // characters), plus the CR LF of the line before, plus what a last piece writes past the end.
    const auto size = static_cast<size_t>(n) + kPad;
    if (text_.size() < size) {
      text_.resize(size);
      out_.resize(size + 2);
    }
    char* src = text_.data();
    std::memcpy(src, line.Data(), static_cast<size_t>(n));
    std::memset(src + n, 0, kPad);
    char* dst = out_.data();
    int32_t k = 0;
    if (breakPending_) {
      dst[k++] = '\r'; // the break of the line before
      dst[k++] = '\n';
    }
    breakPending_ = true;
    int lastDecoded = -1; // the last byte of this line that came from "=XX"
    int32_t i = 0;
    for (int32_t base = 0; base < n; base += 64) {
      for (uint64_t mask = EqualsMask(src + base, std::min(n - base, 64)); mask != 0;
           mask &= mask - 1) {
        // Never behind i: a decoded escape skips two hex digits, which are no "=".
        const int32_t at = base + std::countr_zero(mask);
        CopyRun(dst + k, src + i, at - i);
        k += at - i;
        if (at == n - 1) {
          breakPending_ = false; // "=" at the end of the line: the line goes on (rule 5)
          return k;
        }
        const uint8_t high = HexDigitValue(src[at + 1]);
        const uint8_t low = HexDigitValue(src[at + 2]);
        if ((high | low) > 15) {
          i = at + 1; // a stray "=" (also one before the last character) is dropped
          continue;
        }
        const auto byte = static_cast<uint8_t>(high << 4 | low);
        if (addCr && byte == '\n' && lastDecoded != '\r') {
          dst[k++] = '\r';
        }
        dst[k++] = static_cast<char>(byte);
        lastDecoded = byte;
        i = at + 3;
      }
    }
    CopyRun(dst + k, src + i, n - i);
    return k + n - i;
  }

  const char* Bytes() const { return out_.data(); }

private:
  // Zero bytes behind the copy of a line: a 32-byte piece that starts before the end of the
  // line ends within them.
  static constexpr size_t kPad = 32;

  // Bit j set for every "=" among the first count (1..64) bytes at bytes. Each 8-byte word gives
  // the high bit of every byte equal to "=" (the exact zero-byte test on word ^ "========");
  // the multiplication gathers those 8 bits into the top byte, in memory order on this
  // little-endian machine. Words past count read the zero padding, which holds no "=".
  static uint64_t EqualsMask(const char* bytes, int32_t count) {
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    uint64_t mask = 0;
    for (int32_t w = 0; w * 8 < count; ++w) {
      uint64_t word = 0;
      std::memcpy(&word, bytes + w * 8, 8);
      const uint64_t x = word ^ 0x3D3D3D3D3D3D3D3DULL;
      const uint64_t zero = ~(((x & kLow7) + kLow7) | x | kLow7);
      mask |= ((zero >> 7) * 0x0102040810204080ULL >> 56) << (w * 8);
    }
    return count < 64 ? mask & ((uint64_t{1} << count) - 1) : mask;
  }

  // Copies n bytes in 32-byte pieces; the last piece may write up to 31 bytes more.
  static void CopyRun(char* dst, const char* src, int32_t n) {
    for (int32_t j = 0; j < n; j += 32) {
      std::memcpy(dst + j, src + j, 32);
    }
  }

  std::vector<char> text_;
  std::vector<char> out_;
  bool breakPending_ = false;
};

} // namespace

bool ParseUuBeginLine(const SharedString& line, SharedString& nameOut) {
  if (line.Length() <= 8 || !TextSlice(line).StartsWith(TextSlice("begin ", 6))) {
    return false;
  }
  int32_t i = 6;
  while (i < line.Length() && IsDigitChar(line.At(i))) {
    ++i;
  }
  if (i == 6 || i >= line.Length() - 1 || line.At(i) != ' ') {
    return false;
  }
  nameOut.AssignSlice(TextSlice(line.Data() + i + 1, line.Length() - i - 1));
  nameOut.Trim();
  return true;
}

bool IsUuEndLine(const SharedString& line) {
  if (!TextSlice(line).StartsWith(TextSlice("end", 3))) {
    return false;
  }
  return line.Length() == 3 || (line.Length() > 3 && IsWhiteSpaceChar(line.At(3)));
}

bool DecodeUuLine(const SharedString& line, DiskFile& output) {
  if (line.IsEmpty()) {
    return true;
  }
  const auto value = [&](int32_t i) { return static_cast<uint32_t>(line.At(i) - 32) & 63; };
  int32_t remaining = static_cast<int32_t>(value(0));
  uint8_t bytes[64];
  int32_t count = 0;
  for (int32_t i = 1; line.Length() - i >= 4 && remaining >= 1; i += 4, remaining -= 3) {
    const uint32_t a = value(i);
    const uint32_t b = value(i + 1);
    const uint32_t c = value(i + 2);
    const uint32_t d = value(i + 3);
    bytes[count++] = static_cast<uint8_t>(a << 2 | b >> 4);
    if (remaining >= 2) {
      bytes[count++] = static_cast<uint8_t>(b << 4 | c >> 2);
    }
    if (remaining >= 3) {
      bytes[count++] = static_cast<uint8_t>(c << 6 | d);
    }
  }
  return count == 0 || output.Write(bytes, count) == count;
}

void MimeParser::DecodeUuencodedPart(DiskFile& output, bool& delimiterOut) {
  partStatus_ = kOk;
  SharedString line;
  SharedString name;
  while (ReadPartLine(line, delimiterOut)) {
    if (line.IsEmpty() || line.At(0) == ' ' || line.At(0) == '`' || ParseUuBeginLine(line, name)) {
      continue;
    }
    if (IsUuEndLine(line)) {
      return; // delimiterOut is false: the caller skips what follows "end"
    }
    if (!DecodeUuLine(line, output) && partStatus_ == kOk) {
      partStatus_ = kStatusWriteFile;
    }
  }
}

void MimeParser::DecodeBase64Part(DiskFile& output, bool& plainAsciiInOut) {
  partStatus_ = kOk;
  Base64Lines decoder;
  const auto emit = [&]() {
    const uint8_t* bytes = decoder.Bytes();
    const int32_t count = decoder.Count();
    for (int32_t i = 0; plainAsciiInOut && i < count; ++i) {
      if (bytes[i] == 0 || bytes[i] >= 0x80) {
        plainAsciiInOut = false;
      }
    }
    WritePartBytes(output, bytes, count);
  };
  SharedString line;
  bool delimiter = false;
  while (ReadPartLine(line, delimiter)) {
    const bool more = decoder.DecodeLine(line);
    emit();
    if (!more) {
      SkipToDelimiter(); // text after the padding is no data (RFC 2045 section 6.8)
      return;
    }
  }
  decoder.DecodeRest();
  emit();
}

void MimeParser::DecodeQuotedPrintablePart(DiskFile& output, bool addCr) {
  partStatus_ = kOk;
  SharedString line;
  QuotedPrintableLines decoder;
  bool delimiter = false;
  while (ReadPartLine(line, delimiter)) {
    const int32_t k = decoder.DecodeLine(line, addCr);
    WritePartBytes(output, decoder.Bytes(), k);
  }
}

template <typename LineDecoder>
void MimeParser::InflatePart(DiskFile& output, LineDecoder& decoder) {
  partStatus_ = kOk;
  ZlibStream stream;
  SharedString line;
  bool delimiter = false;
  bool ended = false;
  if (stream.InflateInit(inflateLimit_) == 0) {
    bool fed = true;
    while (fed && !ended && ReadPartLine(line, delimiter)) {
      ended = !decoder.DecodeLine(line);
      fed = stream.InflateFeed(decoder.Bytes(), decoder.Count(), output, false);
    }
    if (fed) {
      decoder.DecodeRest();
      fed = stream.InflateFeed(decoder.Bytes(), decoder.Count(), output, true);
    }
    const int failure = stream.FailureStatus();
    if (failure == kStatusWriteFile || failure == kStatusInflateLimit) {
      partStatus_ = failure;
    }
    stream.InflateEnd();
  }
  if (!delimiter) {
    SkipToDelimiter();
  }
  stream.FreeBuffers();
}

void MimeParser::DecodeDeflate8bitPart(DiskFile& output) {
  Deflate8bitLines lines;
  InflatePart(output, lines);
}

void MimeParser::DecodeDeflateBase64Part(DiskFile& output) {
  Base64Lines lines;
  InflatePart(output, lines);
}

} // namespace brask
