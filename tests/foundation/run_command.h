// Runs a shell command for a test (tmux, python3 and cmp as oracles) and returns its standard
// output; the exit status goes to statusOut when given (-1 when the command could not start).
#pragma once

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace brask {

inline std::string RunCommand(const std::string& command, int* statusOut = nullptr) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    if (statusOut != nullptr) {
      *statusOut = -1;
    }
    return out;
  }
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    out.append(buffer, n);
  }
  int status = pclose(pipe);
  if (statusOut != nullptr) {
    *statusOut = status;
  }
  return out;
}

// The lines of a command's output (or any text), without their line ends.
inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    lines.push_back(line);
  }
  return lines;
}

} // namespace brask
