// Dot removal with end-of-data detection, and the line ends and dot-stuffing of sent data.
#include "net/message_data.h"

#include <bit>
#include <cstring>

namespace brask {

namespace {

// The index of the first CR or LF in bytes[from, size), or size when there is none; eight bytes
// at a time (a base64 line is about 76 bytes, a 5 MB attachment some 70,000 lines).
uint32_t FindCrOrLf(const uint8_t* bytes, uint32_t from, uint32_t size) {
  uint32_t i = from;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHighs = 0x8080808080808080ULL;
    for (; size - i >= 8; i += 8) {
      uint64_t word = 0;
      std::memcpy(&word, bytes + i, sizeof word);
      // A byte of cr (lf) is zero where the word has a CR (LF). The lowest bit that the
      // zero-byte test sets marks the first such byte exactly (a false mark can only follow a
      // true one).
      const uint64_t cr = word ^ (kOnes * '\r');
      const uint64_t lf = word ^ (kOnes * '\n');
      const uint64_t found = (((cr - kOnes) & ~cr) | ((lf - kOnes) & ~lf)) & kHighs;
      if (found != 0) {
        return i + static_cast<uint32_t>(std::countr_zero(found) / 8);
      }
    }
  }
  while (i < size && bytes[i] != '\r' && bytes[i] != '\n') {
    ++i;
  }
  return i;
}

} // namespace

bool MessageDataParser::Feed(const uint8_t* bytes, uint32_t size, uint8_t* out,
                             uint32_t& consumedOut, uint32_t& producedOut) {
  uint32_t i = 0;
  uint32_t o = 0;
  while (i < size && state_ != State::kEnded) {
    switch (state_) {
    case State::kInside: {
      // The bulk of the data: one run over every line whose CR LF is followed by anything but a
      // dot, copied in one piece; the states below take over at a dot line, or at a CR whose
      // successors lie in the next block.
      uint32_t scan = i;
      while (true) {
        const void* hit = std::memchr(bytes + scan, '\r', size - scan);
        if (hit == nullptr) {
          std::memcpy(out + o, bytes + i, size - i);
          o += size - i;
          i = size;
          break;
        }
        const auto cr = static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - bytes);
        if (cr + 2 < size && bytes[cr + 1] == '\n' && bytes[cr + 2] != '.') {
          scan = cr + 2; // a new line that begins with an ordinary byte (or CR): still inside
          continue;
        }
        std::memcpy(out + o, bytes + i, cr + 1 - i);
        o += cr + 1 - i;
        i = cr + 1;
        state_ = State::kInsideCr;
        break;
      }
      break;
    }
    case State::kInsideCr: {
      const uint8_t b = bytes[i++];
      out[o++] = b;
      state_ = b == '\n' ? State::kLineStart : (b == '\r' ? State::kInsideCr : State::kInside);
      break;
    }
    case State::kLineStart: {
      const uint8_t b = bytes[i++];
      if (b == '.') {
        state_ = State::kDot; // the transparency dot, or the start of the end line
      } else {
        out[o++] = b;
        state_ = b == '\r' ? State::kInsideCr : State::kInside;
      }
      break;
    }
    case State::kDot: {
      const uint8_t b = bytes[i++];
      if (b == '\r') {
        state_ = State::kDotCr;
      } else {
        out[o++] = b; // the dot stays removed: the line went on after it
        state_ = State::kInside;
      }
      break;
    }
    case State::kDotCr:
      if (bytes[i] == '\n') {
        ++i;
        state_ = State::kEnded;
      } else {
        out[o++] = '\r'; // "." CR and something else: the CR is data; the byte is seen anew
        state_ = State::kInsideCr;
      }
      break;
    case State::kEnded:
      break;
    }
  }
  consumedOut = i;
  producedOut = o;
  return state_ == State::kEnded;
}

uint32_t WireDataEncoder::Encode(const uint8_t* bytes, uint32_t size, uint8_t* out) {
  uint32_t i = 0;
  uint32_t o = 0;
  const auto lineEnd = [&] {
    if (atLineStart_) {
      inHeader_ = false; // an empty line ends the header block
    }
    out[o++] = '\r';
    out[o++] = '\n';
    atLineStart_ = true;
    lineOctets_ = 0;
  };
  if (heldCr_ && size != 0) {
    heldCr_ = false;
    lineEnd();
    i = bytes[0] == '\n' ? 1 : 0; // the held CR and this LF are one line end
  }
  while (i < size) {
    const uint8_t b = bytes[i];
    if (b == '\r') {
      if (i + 1 == size) {
        heldCr_ = true; // its LF may come with the next block
        ++i;
        break;
      }
      lineEnd();
      i += bytes[i + 1] == '\n' ? 2 : 1;
      continue;
    }
    if (b == '\n') {
      lineEnd();
      ++i;
      continue;
    }
    if (lineOctets_ == kMaxTextLineOctets) {
      // The line is full: break it before this byte (see the class comment).
      out[o++] = '\r';
      out[o++] = '\n';
      lineOctets_ = 0;
      atLineStart_ = !inHeader_;
      if (inHeader_) {
        out[o++] = ' ';
        lineOctets_ = 1;
      }
    }
    if (atLineStart_ && b == '.' && stuffDots_) {
      out[o++] = '.';
    }
    atLineStart_ = false;
    // The rest of the line up to the next CR or LF in one piece, as far as the line has room.
    const uint32_t room = kMaxTextLineOctets - lineOctets_;
    const uint32_t end = FindCrOrLf(bytes, i + 1, size - i > room ? i + room : size);
    std::memcpy(out + o, bytes + i, end - i);
    o += end - i;
    lineOctets_ += end - i;
    i = end;
  }
  wrote_ = wrote_ || o != 0;
  return o;
}

uint32_t WireDataEncoder::Finish(uint8_t* out) {
  if (!heldCr_) {
    return 0;
  }
  heldCr_ = false;
  out[0] = '\r';
  out[1] = '\n';
  atLineStart_ = true;
  lineOctets_ = 0;
  wrote_ = true;
  return 2;
}

} // namespace brask
