// The process-wide log entry point. Every operator message is one line; the owner of the running
// program installs a sink (the daily log file with the console screen). Until a sink is installed,
// and in tools and tests without one, lines go to standard error with a time prefix.
//
// All functions may be called from any thread; the sink serialises its own output.
#pragma once

#include "foundation/shared_string.h"

namespace brask {

// Where log lines go. Implementations lock themselves; WriteLine is called from many threads.
class LogSink {
public:
  virtual ~LogSink() = default;
  // timeFlag: the line carries the time prefix; without it, it is a continuation line.
  virtual void WriteLine(const SharedString& text, bool timeFlag) = 0;
  virtual void WriteLineWide(const WideString& text, bool timeFlag) = 0;
};

// Installs the sink that the functions below use (nullptr: back to standard error). The sink
// must outlive every later log call; the owner removes it before destroying it.
void SetLogSink(LogSink* sink);

void LogLine(const SharedString& text, bool timeFlag);
void LogLineWithTime(const SharedString& text);
void LogWideLineWithTime(const WideString& text);
// printf-style form of LogLineWithTime. Never pass passwords, AUTH data or keys.
void LogFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace brask
