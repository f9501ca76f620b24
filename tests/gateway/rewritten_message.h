// Reading back what the processing pipelines wrote, for the tests that compare a message written
// anew with a golden file (tests/mailformat/golden_ref.h): an output file read whole, and the
// writer's variable parts made fixed.
#pragma once

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace brask {

inline std::string ReadPathBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The writer's variable parts (the boundaries, the local date) made fixed.
inline std::string Normalized(const std::string& text) {
  std::string result =
      std::regex_replace(text, std::regex("_NextPart_[0-9]_[A-Za-z0-9_]+"), "_NextPart_BOUNDARY");
  return std::regex_replace(result, std::regex("\r\nDate: [^\r]*\r\n"), "\r\nDate: DATE\r\n");
}

// How often what occurs in text (overlapping occurrences counted).
inline int Occurrences(const std::string& text, const std::string& what) {
  int count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

} // namespace brask
