// Test helper: the whole content of a file, byte for byte; empty when it cannot be read. One copy
// for every test binary, so that the test files of a binary also compile together (unity builds).
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace brask {

inline std::string FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

} // namespace brask
