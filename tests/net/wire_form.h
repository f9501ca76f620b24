// What the sending side of SMTP message data makes of a text, computed byte by byte as a
// reference for WireDataEncoder and the file senders: every line end CR LF, dots that begin a
// line doubled (with dot-stuffing), and lines longer than 998 octets broken (CR LF and a space in
// the header block, up to the first empty line; CR LF alone after it).
#pragma once

#include "net/message_data.h"

#include <string>

namespace brask {

inline std::string WireForm(const std::string& text, bool stuffDots) {
  std::string out;
  bool lineStart = true;
  bool header = true;
  size_t octets = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char b = text[i];
    if (b == '\r' || b == '\n') {
      header = header && !lineStart;
      out += "\r\n";
      lineStart = true;
      octets = 0;
      i += b == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 1 : 0;
      continue;
    }
    if (octets == kMaxTextLineOctets) {
      out += header ? "\r\n " : "\r\n";
      octets = header ? 1 : 0;
      lineStart = !header;
    }
    if (lineStart && b == '.' && stuffDots) {
      out += '.';
    }
    out += b;
    ++octets;
    lineStart = false;
  }
  return out;
}

} // namespace brask
