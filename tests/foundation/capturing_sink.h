// A log sink that keeps the lines written to it, for tests whose behaviour is a log line.
#pragma once

#include "foundation/log.h"
#include "foundation/shared_string.h"

#include <mutex>
#include <string>
#include <vector>

namespace brask {

class CapturingSink : public LogSink {
public:
  void WriteLine(const SharedString& text, bool /*timeFlag*/) override {
    std::lock_guard<std::mutex> guard(lock_);
    lines_.emplace_back(text.CStr());
  }

  void WriteLineWide(const WideString& /*text*/, bool /*timeFlag*/) override {}

  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> guard(lock_);
    return lines_;
  }

private:
  std::mutex lock_;
  std::vector<std::string> lines_;
};

} // namespace brask
