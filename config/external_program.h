// External programs and scripts that the server runs: the job program, virus scanners, the
// recipient query, the approve action, user-defined methods and authentication programs.
//
// A program is started from an argument vector, never through a shell. The configured argument
// text is split into words first (blanks separate, double quotes group), and placeholders such as
// "<FILE>" or "<EMAIL>" are substituted inside single words afterwards, so a value taken from a
// peer (an SMTP recipient, an AUTH user name) always arrives as part of one argument and can never
// add arguments or commands. Values marked secret are shown as "********" in the log.
#pragma once

#include "foundation/shared_string.h"

#include <cstdint>
#include <string>
#include <vector>

namespace brask {

class ExternalProgram {
public:
  // The exit code field of a program that has not ended by itself.
  static constexpr uint32_t kStillActive = 259;

  // programPath: the program or script as configured (it may be enclosed in double quotes);
  // arguments: the argument text with its placeholders; logThreadNumber: the thread number put in
  // front of each log line (0: none). The time-out starts as -1 (none).
  ExternalProgram(const SharedString& programPath, const SharedString& arguments,
                  int32_t logThreadNumber);
  virtual ~ExternalProgram();

  // Sets the value of a placeholder ("<FILE>") for the argument words; a secret value is masked
  // in every log line. Setting a tag again replaces its value.
  void SetPlaceholder(const char* tag, const SharedString& value, bool secret = false);
  // Sets a placeholder with several values (the files of one combined scan): an argument word
  // that is exactly the tag becomes one argument per value, in order (none for an empty list);
  // inside a longer word, and in the logged command line, the values are joined with blanks.
  void SetListPlaceholder(const char* tag, const std::vector<SharedString>& values);

  // Time-out in milliseconds; 0 or -1 means none.
  void SetTimeout(int32_t milliseconds) { timeout_ = milliseconds; }

  int32_t Timeout() const { return timeout_; }

  uint32_t ExitCode() const { return exitCode_; }

  // Starts the program and waits for it in one-second slices, watching the time-out and the run
  // flag. True when the process ended by itself within the time-out (ExitCode() is then set).
  // False when the program (or the script host) was not found, could not be started, ran into
  // the time-out or was abandoned because the program is stopping; in the last two cases the
  // program's process group is killed and reaped first. newConsole: the program shares the
  // server's output streams. log: every step is logged, else nothing. Thread-safe per object.
  [[nodiscard]] bool RunExternalProgram(bool newConsole, bool log);

  // True when the mask has more than exitCode characters and the one at position exitCode is an
  // upper-case "X" ("xxX" matches 2 only; an empty mask matches nothing).
  static bool ExitCodeMatches(uint32_t exitCode, const SharedString& mask);

  // The argument vector the next run starts (program, then the words with their placeholders
  // filled), or an empty vector when the program was not found. For tests and diagnostics.
  std::vector<std::string> ArgumentVector() const;
  // The command line as logged: the program path (quoted when it holds a space) and the argument
  // text with its placeholders filled, secret values masked.
  SharedString DisplayCommandLine() const;

private:
  struct Placeholder {
    SharedString tag;
    SharedString value;
    bool secret;
    std::vector<SharedString> values; // the values of a list placeholder
    bool list = false;
  };

  // The program (or script host) to start and the script argument; false with the failing name
  // logged when it does not exist.
  bool ResolveProgram(bool log, std::string& programOut, std::string& scriptOut) const;
  SharedString FillPlaceholders(const SharedString& text, bool masked) const;
  void LogStep(const SharedString& text, bool log) const;

  SharedString programPath_;
  SharedString arguments_;
  uint32_t exitCode_ = kStillActive;
  int32_t logThreadNumber_ = 0;
  int32_t timeout_ = -1;
  std::vector<Placeholder> placeholders_;
};

// The folder where a script host is looked for after the program folder, ending in '/'.
SharedString GetSystemFolder();

// Splits an argument text into words: blanks and tabs separate words; a double quote starts or
// ends a quoted run whose blanks belong to the word; the quotes themselves are dropped, and ""
// gives an empty word.
std::vector<SharedString> SplitArgumentWords(const SharedString& text);

} // namespace brask
