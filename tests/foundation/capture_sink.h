// Test helpers: a log sink that collects every line it is given (wide lines as their low bytes),
// for tests in which the log line is the behaviour, and one that also stops the run at a marker.
#pragma once

#include "foundation/log.h"
#include "foundation/process_state.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace brask {

class CaptureSink : public LogSink {
public:
  void WriteLine(const SharedString& text, bool /*timeFlag*/) override {
    std::lock_guard<std::mutex> guard(lock_);
    lines_.emplace_back(text.Data(), static_cast<size_t>(text.Length()));
  }

  void WriteLineWide(const WideString& text, bool /*timeFlag*/) override {
    std::lock_guard<std::mutex> guard(lock_);
    std::string line;
    for (int32_t i = 0; i < text.Length(); ++i) {
      line.push_back(static_cast<char>(text.At(i)));
    }
    lines_.push_back(line);
  }

  // Forgets the lines collected so far.
  void Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    lines_.clear();
  }

  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> guard(lock_);
    return lines_;
  }

private:
  std::mutex lock_;
  std::vector<std::string> lines_;
};

// A sink that also clears the run flag once a line holds the marker.
class StoppingSink : public CaptureSink {
public:
  explicit StoppingSink(std::string marker) : marker_(std::move(marker)) {}

  void WriteLine(const SharedString& text, bool timeFlag) override {
    CaptureSink::WriteLine(text, timeFlag);
    if (std::string(text.CStr()).find(marker_) != std::string::npos) {
      SetRunning(false);
    }
  }

private:
  std::string marker_;
};

} // namespace brask
