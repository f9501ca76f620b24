// Crash tests: what a process killed in the middle of a durable write leaves beside the target, a
// DurableFileWriter's temporary file with part of the new content, made by the writer itself in a
// forked child that is killed with SIGKILL once the content is in the file.
#pragma once

#include "foundation/durable_file_writer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/foundation/killed_writer.h"

namespace brask {

// Kills a child in the middle of a durable write of content to target, after the content reached
// the temporary file. The temporary file's path, empty (with a failure) when there is none.
inline std::filesystem::path KillDurableWrite(const std::filesystem::path& target,
                                              const std::string& content) {
  const std::string prefix = "." + target.filename().string() + ".";
  const auto temporaries = [&] {
    std::vector<std::filesystem::path> found;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(target.parent_path(), ignored)) {
      if (entry.path().filename().string().rfind(prefix, 0) == 0) {
        found.push_back(entry.path());
      }
    }
    return found;
  };
  const size_t before = temporaries().size();
  KillWriterAfterFirstUnit(
      [&](FirstUnitReport& report) {
        DurableFileWriter writer(SharedString(target.c_str()));
        const auto n = static_cast<int32_t>(content.size());
        if (!writer.Begin() || writer.File().Write(content.data(), n) != n ||
            !writer.File().FlushWriteBuffer()) {
          return;
        }
        report();
        for (;;) {
          pause();
        }
      },
      std::chrono::milliseconds(0));
  const std::vector<std::filesystem::path> found = temporaries();
  EXPECT_EQ(found.size(), before + 1) << "no temporary file of " << target;
  return found.size() == before + 1 ? found.back() : std::filesystem::path();
}

} // namespace brask
