// Reading lines, header blocks and binary data inside a multipart structure. See mime_parser.h.
#include "foundation/process_state.h"
#include "foundation/status_codes.h"
#include "mailformat/mime_parser.h"

#include <cstring>

namespace brask {
namespace {

constexpr int32_t kCopyBlockSize = 65536;

} // namespace

int MatchMimeDelimiter(const TextSlice& line, const SharedString* boundary) {
  if (boundary == nullptr || line.length <= 2 || line.pointer[0] != '-' || line.pointer[1] != '-') {
    return 0;
  }
  const int32_t b = boundary->Length();
  if (line.length < 2 + b || std::memcmp(line.pointer + 2, boundary->Data(), b) != 0) {
    return 0;
  }
  if (line.length == 2 + b || IsWhiteSpaceChar(line.pointer[2 + b])) {
    return 1;
  }
  if (line.length >= 4 + b && line.pointer[2 + b] == '-' && line.pointer[3 + b] == '-' &&
      (line.length == 4 + b || IsWhiteSpaceChar(line.pointer[4 + b]))) {
    return 2;
  }
  return 0;
}

int MimeParser::MatchDelimiter(const TextSlice& line) const {
  return MatchMimeDelimiter(line, delimiters_.Last());
}

bool MimeParser::IsDelimiterLine(const SharedString& line) {
  const int match = MatchDelimiter(line);
  if (match == 2) {
    PopMultipart();
  }
  return match != 0;
}

bool MimeParser::ReadPartLine(SharedString& lineOut, bool& delimiterOut) {
  delimiterOut = false;
  if (!messageFile_.ReadLine(lineOut)) {
    ClearMultiparts();
    return false;
  }
  if (IsDelimiterLine(lineOut)) {
    delimiterOut = true;
    return false;
  }
  return true;
}

void MimeParser::SkipToDelimiter() {
  SharedString line;
  bool delimiter = false;
  while (ReadPartLine(line, delimiter)) {
  }
}

bool MimeParser::CopyBinaryPart(DiskFile& output) {
  partStatus_ = kOk;
  const SharedString* boundary = delimiters_.Last();
  // Enough bytes after a "--" to decide on a delimiter: "--", the boundary, "--" and one more.
  const int32_t lookahead = (boundary == nullptr ? 0 : boundary->Length()) + 5;
  uint64_t position = messageFile_.Seek(0, kSeekCurrent);
  ByteBuffer block;
  block.Allocate(kCopyBlockSize + lookahead);
  // The last two bytes of the part are held back: a CR LF in front of the delimiter is not data.
  char held[2];
  int32_t heldCount = 0;
  const auto emit = [&](const char* bytes, int32_t n) {
    if (n <= 0) {
      return;
    }
    const int32_t total = heldCount + n;
    if (total <= 2) {
      std::memcpy(held + heldCount, bytes, static_cast<size_t>(n));
      heldCount = total;
      return;
    }
    const int32_t toWrite = total - 2;
    const int32_t fromHeld = heldCount < toWrite ? heldCount : toWrite;
    WritePartBytes(output, held, fromHeld);
    WritePartBytes(output, bytes, toWrite - fromHeld);
    char last[2];
    for (int32_t k = 0; k < 2; ++k) {
      const int32_t index = toWrite + k;
      last[k] = index < heldCount ? held[index] : bytes[index - heldCount];
    }
    std::memcpy(held, last, 2);
    heldCount = 2;
  };
  for (;;) {
    if (!messageFile_.SeekTo(position)) {
      WritePartBytes(output, held, heldCount);
      return false;
    }
    const int32_t got = messageFile_.ReadRaw(block.Data(), block.Size());
    if (got <= 0) {
      WritePartBytes(output, held, heldCount);
      ClearMultiparts();
      return false;
    }
    const char* data = block.Chars();
    const bool atEnd = got < block.Size();
    const int32_t scan = atEnd ? got : kCopyBlockSize;
    for (int32_t i = 0; i < scan; ++i) {
      if (data[i] != '-' || i + 1 >= got || data[i + 1] != '-') {
        continue;
      }
      // The line from here as ReadLine would give it, cut after the bytes that decide.
      int32_t n = got - i < lookahead ? got - i : lookahead;
      const void* lf = std::memchr(data + i, '\n', static_cast<size_t>(n));
      if (lf != nullptr) {
        n = static_cast<int32_t>(static_cast<const char*>(lf) - (data + i));
        if (n > 0 && data[i + n - 1] == '\r') {
          --n;
        }
      }
      const int match = MatchDelimiter(TextSlice(data + i, n));
      if (match == 0) {
        continue;
      }
      emit(data, i);
      if (!(heldCount == 2 && held[0] == '\r' && held[1] == '\n')) {
        WritePartBytes(output, held, heldCount);
      }
      if (match == 2) {
        PopMultipart();
      }
      SharedString rest;
      return messageFile_.SeekTo(position + static_cast<uint64_t>(i)) &&
             messageFile_.ReadLine(rest);
    }
    emit(data, scan);
    position += static_cast<uint64_t>(scan);
  }
}

bool MimeParser::ReadHeaderBlock(HeaderFieldArray& fieldsOut) {
  fieldsOut.Clear();
  StringArray collecting;
  const auto finishField = [&]() {
    if (!collecting.IsEmpty()) {
      fieldsOut.AppendOwned(std::make_unique<HeaderField>(HeaderField::FromRawLines(collecting)));
      collecting.Clear();
    }
  };
  // The block's bytes (line ends included) and fields so far, counted as the receivers'
  // structure check counts them. Past kMaxHeaderBlockBytes or kMaxHeaderBlockFields the fields
  // read so far are kept and the rest of the block is read to its end without keeping anything,
  // so that the walk goes on where it would have gone, and no header makes the parser hold more.
  uint64_t blockBytes = 0;
  uint32_t blockFields = 0;
  bool cut = false;
  const auto cutHere = [&]() {
    finishField();
    cut = true;
    headerCut_ = true;
  };
  SharedString line;
  for (uint32_t lines = 1;; ++lines) {
    const uint64_t lineStart = messageFile_.Seek(0, kSeekCurrent);
    // A stop request ends a long header block as its end would (the process is stopping; the
    // message is read again at the next start).
    if (!messageFile_.ReadLine(line) || (lines % kStopCheckInterval == 0 && !IsRunning())) {
      finishField();
      ClearMultiparts();
      return false;
    }
    // A delimiter line (checked without closing its level) or a stray "--" line is left for the
    // caller to read again: a part whose header block has no empty line before the delimiter
    // then has an empty body instead of swallowing the next part.
    if (MatchDelimiter(line) != 0) {
      finishField();
      (void)messageFile_.SeekTo(lineStart);
      return true;
    }
    if (line.Length() > 2 && line.At(0) == '-' && line.At(1) == '-') {
      finishField();
      (void)messageFile_.SeekTo(lineStart);
      return false;
    }
    blockBytes += messageFile_.Seek(0, kSeekCurrent) - lineStart;
    if (!cut && blockBytes > kMaxHeaderBlockBytes) {
      cutHere();
    }
    if (line.IsEmpty()) {
      finishField();
      return true;
    }
    const bool continuation = IsWhiteSpaceChar(line.At(0)) && !line.IsBlank();
    if (cut || (!collecting.IsEmpty() && continuation)) {
      if (!cut) {
        collecting.Append(line);
      }
      continue;
    }
    finishField();
    if (++blockFields > kMaxHeaderBlockFields) {
      cutHere();
      continue;
    }
    collecting.Append(line);
  }
}

} // namespace brask
