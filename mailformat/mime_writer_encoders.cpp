// The writer's encoders: boundaries, base64 (RFC 2045 section 6.8), quoted-printable (section
// 6.7), the two deflate forms, binary and line copies, and text bodies. Files are read in blocks
// of kEncoderBlockSize bytes, so memory use does not grow with a part's size.
#include "config/app_context.h"
#include "foundation/charset.h"
#include "foundation/path_helpers.h"
#include "foundation/status_codes.h"
#include "mailformat/mime_writer.h"
#include "mailformat/zlib_stream.h"

#include <array>
#include <cstring>

namespace brask {
namespace {

constexpr int32_t kBase64LineChars = 76;
constexpr int32_t kBase64LineBytes = kBase64LineChars / 4 * 3;
// Room for the base64 of one block: four characters a group, CR LF a line, one line more.
constexpr int32_t kBase64BlockOutput =
    kEncoderBlockSize / 3 * 4 + (kEncoderBlockSize / kBase64LineBytes + 2) * 2;
// Lines of the Deflate-8bit form are broken at this many characters.
constexpr int32_t kDeflate8bitLineChars = 256;
// Quoted-printable lines are broken once they hold more than this many characters.
constexpr int32_t kQuotedPrintableBreak = 75;

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two base64 characters of every 12-bit value, so that a group of three bytes takes two
// look-ups.
struct Base64PairTable {
  std::array<char, 8192> chars{};

  constexpr Base64PairTable() {
    for (size_t v = 0; v < 4096; ++v) {
      chars[2 * v] = kBase64Alphabet[v >> 6];
      chars[2 * v + 1] = kBase64Alphabet[v & 63];
    }
  }
};

constexpr Base64PairTable kBase64Pairs;

// Appends the base64 lines of a stream in pieces; lineFill carries the open line from one piece
// to the next.
class Base64Lines {
public:
  // Encodes n bytes to out (room for kBase64BlockOutput characters per kEncoderBlockSize bytes).
  // Only the last piece of a stream may hold a number of bytes that is not a multiple of three.
  // Returns the characters written.
  int32_t Encode(const uint8_t* in, int32_t n, char* out) {
    char* at = out;
    int32_t i = 0;
    while (n - i >= 3) {
      const int32_t groups = std::min((kBase64LineChars - lineFill_) / 4, (n - i) / 3);
      for (int32_t g = 0; g < groups; ++g, i += 3) {
        const uint32_t v = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
        std::memcpy(at, &kBase64Pairs.chars[size_t{v >> 12} * 2], 2);
        std::memcpy(at + 2, &kBase64Pairs.chars[size_t{v & 0xFFF} * 2], 2);
        at += 4;
      }
      lineFill_ += groups * 4;
      at = EndLineWhenFull(at);
    }
    if (i < n) {
      const uint32_t b0 = in[i];
      const uint32_t b1 = i + 1 < n ? in[i + 1] : 0;
      at[0] = kBase64Alphabet[b0 >> 2];
      at[1] = kBase64Alphabet[((b0 & 3) << 4) | (b1 >> 4)];
      at[2] = i + 1 < n ? kBase64Alphabet[(b1 & 15) << 2] : '=';
      at[3] = '=';
      at += 4;
      lineFill_ += 4;
      at = EndLineWhenFull(at);
    }
    return static_cast<int32_t>(at - out);
  }

  // CR LF after an open line, then the empty line that ends the encoding. Returns the
  // characters written.
  int32_t Finish(char* out) {
    char* at = out;
    if (lineFill_ > 0) {
      *at++ = '\r';
      *at++ = '\n';
    }
    *at++ = '\r';
    *at++ = '\n';
    lineFill_ = 0;
    return static_cast<int32_t>(at - out);
  }

private:
  char* EndLineWhenFull(char* at) {
    if (lineFill_ >= kBase64LineChars) {
      *at++ = '\r';
      *at++ = '\n';
      lineFill_ = 0;
    }
    return at;
  }

  int32_t lineFill_ = 0;
};

// True when a byte of the Deflate-8bit form must be escaped: NUL, tab, LF, CR, 26, space, "."
// and "=" would not survive mail transport or the decoder.
bool NeedsDeflate8bitEscape(uint8_t ch) {
  switch (ch) {
  case 0:
  case 9:
  case 10:
  case 13:
  case 26:
  case 32:
  case 46:
  case 61:
    return true;
  default:
    return false;
  }
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool WriteAll(DiskFile& output, const char* bytes, int32_t n) {
  return n <= 0 || output.Write(bytes, n) == n;
}

} // namespace

// ---- Boundaries ----

int MimeWriter::WriteBoundaryParameter(DiskFile& output, StringArray& boundaries) {
  const SharedString boundary = MakeBoundary(boundaries.Count() + 1);
  if (boundary.IsEmpty()) {
    return kStatusWriterCreateFile;
  }
  boundaries.Append(boundary);
  const SharedString line = "\tboundary=\"" + boundary + "\"";
  return output.WriteLine(line.Data(), line.Length()) ? kOk : kStatusWriterWriteFile;
}

int MimeWriter::WriteBoundaryLine(DiskFile& output, const StringArray& boundaries) {
  const SharedString* boundary = boundaries.Last();
  if (boundary == nullptr) {
    return kStatusWriterWriteFile;
  }
  const SharedString line = "--" + *boundary;
  return output.WriteLine(line.Data(), line.Length()) ? kOk : kStatusWriterWriteFile;
}

int MimeWriter::WriteClosingBoundary(DiskFile& output, StringArray& boundaries) {
  const SharedString* boundary = boundaries.Last();
  if (boundary == nullptr) {
    return kStatusWriterWriteFile;
  }
  const SharedString line = "--" + *boundary + "--";
  boundaries.RemoveAt(boundaries.Count());
  return output.WriteLine(line.Data(), line.Length()) ? kOk : kStatusWriterWriteFile;
}

// ---- File encoders ----

int MimeWriter::EncodeBase64Stream(DiskFile& output, DiskFile& input) {
  ByteBuffer block;
  block.Allocate(kEncoderBlockSize);
  ByteBuffer encoded;
  encoded.Allocate(kBase64BlockOutput);
  char* out = reinterpret_cast<char*>(encoded.Data());
  Base64Lines lines;
  for (;;) {
    const int32_t got = input.ReadRaw(block.Data(), kEncoderBlockSize);
    if (got <= 0) {
      break;
    }
    if (!WriteAll(output, out, lines.Encode(block.Data(), got, out))) {
      return kStatusWriterWriteFile;
    }
  }
  return WriteAll(output, out, lines.Finish(out)) ? kOk : kStatusWriterWriteFile;
}

int MimeWriter::WriteBase64File(DiskFile& output, const SharedString& path) {
  DiskFile input(path);
  if (!input.Open(kFileModeRead)) {
    return kStatusWriterOpenFile;
  }
  return EncodeBase64Stream(output, input);
}

int MimeWriter::CompressToTempFile(const SharedString& path, DiskFile& tempOut) {
  DiskFile input(path);
  if (!input.Open(kFileModeRead)) {
    return kStatusWriterOpenFile;
  }
  AppContext* context = GetAppContext();
  if (context == nullptr || !context->CreateTempFile(tempOut)) {
    return kStatusWriterCompress;
  }
  ZlibStream stream;
  const bool deflated = stream.DeflateFile(input, tempOut, -1);
  stream.FreeBuffers();
  if (!deflated || !tempOut.SeekTo(0)) {
    return kStatusWriterCompress;
  }
  return kOk;
}

int MimeWriter::WriteDeflateBase64File(DiskFile& output, const SharedString& path) {
  DiskFile temp;
  int status = CompressToTempFile(path, temp);
  if (status == kOk) {
    status = EncodeBase64Stream(output, temp);
  }
  if (temp.IsOpen()) {
    (void)temp.Close();
    (void)DeleteFileAt(temp.Path());
  }
  return status;
}

int MimeWriter::WriteDeflate8bitFile(DiskFile& output, const SharedString& path) {
  DiskFile temp;
  int status = CompressToTempFile(path, temp);
  if (status == kOk) {
    ByteBuffer block;
    block.Allocate(kEncoderBlockSize);
    char line[kDeflate8bitLineChars + 2];
    int32_t fill = 0;
    auto put = [&](char ch) {
      line[fill++] = ch;
      if (fill == kDeflate8bitLineChars) {
        line[fill] = '\r';
        line[fill + 1] = '\n';
        const bool ok = WriteAll(output, line, fill + 2);
        fill = 0;
        return ok;
      }
      return true;
    };
    bool ok = true;
    for (int32_t got; ok && (got = temp.ReadRaw(block.Data(), kEncoderBlockSize)) > 0;) {
      for (int32_t i = 0; ok && i < got; ++i) {
        const auto ch = static_cast<uint8_t>(block.Data()[i] + 42);
        if (NeedsDeflate8bitEscape(ch)) {
          ok = put('=') && put(static_cast<char>(static_cast<uint8_t>(ch + 64)));
        } else {
          ok = put(static_cast<char>(ch));
        }
      }
    }
    if (ok && fill > 0) {
      ok = output.WriteLine(line, fill);
    }
    status = ok && output.WriteLine("", 0) ? kOk : kStatusWriterWriteFile;
  }
  if (temp.IsOpen()) {
    (void)temp.Close();
    (void)DeleteFileAt(temp.Path());
  }
  return status;
}

int MimeWriter::WriteBinaryFile(DiskFile& output, const SharedString& path) {
  DiskFile input(path);
  if (!input.Open(kFileModeRead)) {
    return kStatusWriterOpenFile;
  }
  return CopyFileWithBlankLine(output, input);
}

int MimeWriter::CopyFileWithBlankLine(DiskFile& output, DiskFile& input) {
  if (!input.CopyRestTo(output) || !output.WriteLine("", 0)) {
    return kStatusWriterWriteFile;
  }
  return kOk;
}

// ---- Line copies and quoted-printable ----

int MimeWriter::WriteQuotedPrintableLine(DiskFile& output, const SharedString& line) {
  const int32_t n = line.Length();
  if (n == 0) {
    return output.WriteLine("", 0) ? kOk : kStatusWriterWriteFile;
  }
  // One input byte adds at most three characters to a line that is broken past 75.
  char out[kQuotedPrintableBreak + 4];
  int32_t fill = 0;
  for (int32_t i = 0; i < n; ++i) {
    const auto byte = static_cast<uint8_t>(line.At(i));
    bool literal = false;
    if (byte == ' ' || byte == '\t') {
      literal = i != 0 && i != n - 1; // RFC 2045 rule 3: no white space at a line's end
    } else if (byte == '.') {
      literal = fill != 0;
    } else {
      literal = (byte >= 33 && byte <= 60) || (byte >= 62 && byte <= 126);
    }
    if (literal) {
      out[fill++] = static_cast<char>(byte);
    } else {
      out[fill++] = '=';
      out[fill++] = kHexDigits[byte >> 4];
      out[fill++] = kHexDigits[byte & 15];
    }
    if (fill > kQuotedPrintableBreak && i != n - 1) {
      out[fill++] = '=';
      if (!output.WriteLine(out, fill)) {
        return kStatusWriterWriteFile;
      }
      fill = 0;
    }
  }
  return output.WriteLine(out, fill) ? kOk : kStatusWriterWriteFile;
}

namespace {

// Reads the file's lines and hands each to writeLine (which returns a status); after the last
// line, an empty line when at least one line was read and the last one was not blank.
template <typename WriteLineFn>
int ForEachFileLine(DiskFile& output, const SharedString& path, WriteLineFn writeLine) {
  DiskFile input(path);
  if (!input.Open(kFileModeRead)) {
    return kStatusWriterOpenFile;
  }
  SharedString line;
  bool any = false;
  bool lastBlank = false;
  while (input.ReadLine(line)) {
    any = true;
    lastBlank = line.IsBlank();
    const int status = writeLine(line);
    if (status != kOk) {
      return status;
    }
  }
  if (any && !lastBlank && !output.WriteLine("", 0)) {
    return kStatusWriterWriteFile;
  }
  return kOk;
}

} // namespace

int MimeWriter::WriteQuotedPrintableFile(DiskFile& output, const SharedString& path) {
  return ForEachFileLine(output, path, [&](const SharedString& line) {
    return WriteQuotedPrintableLine(output, line);
  });
}

int MimeWriter::CopyTextFile(DiskFile& output, const SharedString& path) {
  return ForEachFileLine(output, path, [&](const SharedString& line) {
    return output.WriteLine(line.Data(), line.Length()) ? kOk : kStatusWriterWriteFile;
  });
}

int MimeWriter::WriteBodyLines(DiskFile& output, const WideStringArray& lines, int32_t code,
                               int32_t charset, bool blankLine) {
  if (code == kWriterBase64) {
    AppContext* context = GetAppContext();
    DiskFile temp;
    if (context == nullptr || !context->CreateTempFile(temp)) {
      return kStatusWriterCreateFile;
    }
    temp.EnableWriteBuffer();
    bool written = true;
    for (uint32_t i = 1; written && i <= lines.Count(); ++i) {
      const SharedString bytes = EncodeCharset(*lines.At(i), charset);
      written = temp.WriteLine(bytes.Data(), bytes.Length());
    }
    written = temp.Close() && written;
    // A body cut short must not go out as if it were whole.
    const int status = written ? WriteBase64File(output, temp.Path()) : kStatusWriterWriteFile;
    (void)DeleteFileAt(temp.Path());
    return status;
  }
  SharedString bytes;
  for (uint32_t i = 1; i <= lines.Count(); ++i) {
    bytes = EncodeCharset(*lines.At(i), charset);
    if (code == kWriterQuotedPrintable) {
      const int status = WriteQuotedPrintableLine(output, bytes);
      if (status != kOk) {
        return status;
      }
    } else if (!output.WriteLine(bytes.Data(), bytes.Length())) {
      return kStatusWriterWriteFile;
    }
  }
  if (blankLine && !lines.IsEmpty() && !bytes.IsBlank() && !output.WriteLine("", 0)) {
    return kStatusWriterWriteFile;
  }
  return kOk;
}

} // namespace brask
