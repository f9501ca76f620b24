// The process-wide log entry point and its standard-error fallback.
#include "foundation/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace brask {
namespace {

std::atomic<LogSink*> gSink{nullptr};
std::mutex gStderrLock;

// Windows-1252 to UTF-8 for the terminal: the bytes 0x80-0x9F that Windows-1252 maps elsewhere
// than Latin-1 are shown through the full table of the charset layer once a sink is installed;
// here, before any sink, Latin-1 is close enough for start-up messages.
void WriteStderr(const char* text, int32_t n, bool timeFlag) {
  std::string line;
  if (timeFlag) {
    time_t now = time(nullptr);

    struct tm local {};

    localtime_r(&now, &local);
    char stamp[32];
    int len = snprintf(stamp, sizeof stamp, "%02d-%02d-%02d %02d:%02d:%02d ", local.tm_year % 100,
                       local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    line.append(stamp, static_cast<size_t>(len > 0 ? len : 0));
  } else {
    line.append(18, ' ');
  }
  for (int32_t i = 0; i < n; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      line.push_back(static_cast<char>(c));
    } else {
      line.push_back(static_cast<char>(0xC0 | (c >> 6)));
      line.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  line.push_back('\n');
  std::lock_guard<std::mutex> guard(gStderrLock);
  if (fwrite(line.data(), 1, line.size(), stderr) != line.size()) {
    return; // nowhere left to report a failing standard error
  }
}

} // namespace

void SetLogSink(LogSink* sink) {
  gSink.store(sink);
}

void LogLine(const SharedString& text, bool timeFlag) {
  if (LogSink* sink = gSink.load()) {
    sink->WriteLine(text, timeFlag);
    return;
  }
  WriteStderr(text.Data(), text.Length(), timeFlag);
}

void LogLineWithTime(const SharedString& text) {
  LogLine(text, true);
}

void LogWideLineWithTime(const WideString& text) {
  if (LogSink* sink = gSink.load()) {
    sink->WriteLineWide(text, true);
    return;
  }
  // Without a sink: characters above 0xFF are shown as '?'.
  SharedString narrow;
  narrow.Reserve(text.Length());
  for (int32_t i = 0; i < text.Length(); ++i) {
    char16_t c = text.At(i);
    narrow.AppendChar(c < 0x100 ? static_cast<char>(c) : '?');
  }
  WriteStderr(narrow.Data(), narrow.Length(), true);
}

void LogFormat(const char* format, ...) {
  // One log line is short; a longer text is cut at the buffer's end.
  char buffer[4096];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) {
    return;
  }
  if (n >= static_cast<int>(sizeof buffer)) {
    n = static_cast<int>(sizeof buffer) - 1;
  }
  LogLineWithTime(SharedString::FromBytes(buffer, n));
}

} // namespace brask
