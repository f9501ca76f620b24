// Dot removal with end-of-data detection, and dot-stuffing.
#include "net/message_data.h"

#include <cstring>

namespace brask {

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

uint32_t DotStuffer::Stuff(const uint8_t* bytes, uint32_t size, uint8_t* out) {
  if (size == 0) {
    return 0;
  }
  uint32_t o = 0;
  if (atLineStart_ && bytes[0] == '.') {
    out[o++] = '.';
  }
  // Runs between the dots to double are copied in one piece each.
  uint32_t run = 0;
  uint32_t scan = 0;
  while (true) {
    const void* hit = std::memchr(bytes + scan, '\n', size - scan);
    const uint32_t end =
        hit == nullptr ? size : static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - bytes) + 1;
    if (end == size) {
      std::memcpy(out + o, bytes + run, size - run);
      atLineStart_ = hit != nullptr;
      return o + (size - run);
    }
    if (bytes[end] == '.') {
      std::memcpy(out + o, bytes + run, end - run);
      o += end - run;
      out[o++] = '.';
      run = end;
    }
    scan = end;
  }
}

} // namespace brask
