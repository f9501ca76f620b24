// The shared data files as another reader sees them: tests/panel/record_fields.py reads every
// record with python3 struct at the offsets the server reads, so a test compares the bytes the
// panel wrote without going through the panel's own record classes.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace brask {

// The records of a data file as tests/panel/record_fields.py reads them with python3 struct
// (kind "alias", "block", "user" or "conf"): one line per record.
inline std::string PythonRecordFields(const char* kind, const std::string& path) {
  const std::string command = std::string("python3 '") + BRASK_SOURCE_DIR +
                              "/tests/panel/record_fields.py' " + kind + " '" + path + "'";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
      out.append(buffer, got);
    }
    EXPECT_EQ(pclose(pipe), 0) << command;
  }
  return out;
}

} // namespace brask
