// Dot removal with end-of-data detection, and dot-stuffing.
#include "net/message_data.h"

#include <cstring>

namespace brask {
namespace {

// Copies the bytes up to and including the first stop byte (or all n when there is none) to out
// in one piece. Returns the count copied; foundOut tells whether the stop byte ended the piece.
uint32_t CopyThrough(const uint8_t* bytes, uint32_t n, uint8_t stop, uint8_t* out, bool& foundOut) {
  const void* hit = std::memchr(bytes, stop, n);
  foundOut = hit != nullptr;
  const uint32_t count =
      hit == nullptr ? n : static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - bytes) + 1;
  std::memcpy(out, bytes, count);
  return count;
}

} // namespace

bool MessageDataParser::Feed(const uint8_t* bytes, uint32_t size, uint8_t* out,
                             uint32_t& consumedOut, uint32_t& producedOut) {
  uint32_t i = 0;
  uint32_t o = 0;
  while (i < size && state_ != State::kEnded) {
    switch (state_) {
    case State::kInside: {
      // The bulk of the data: copy up to and including the next CR in one piece.
      bool cr = false;
      const uint32_t n = CopyThrough(bytes + i, size - i, '\r', out + o, cr);
      o += n;
      i += n;
      if (cr) {
        state_ = State::kInsideCr;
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

uint32_t DotStuffer::Stuff(const uint8_t* bytes, uint32_t size, uint8_t* out) {
  uint32_t i = 0;
  uint32_t o = 0;
  while (i < size) {
    if (atLineStart_ && bytes[i] == '.') {
      out[o++] = '.';
    }
    bool lf = false;
    const uint32_t n = CopyThrough(bytes + i, size - i, '\n', out + o, lf);
    o += n;
    i += n;
    atLineStart_ = lf;
  }
  return o;
}

} // namespace brask
