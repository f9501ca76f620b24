// The terminal on standard output and standard input, for the console screen: whether there is
// one, its size, raw writes, and saving and restoring the input mode.
#pragma once

#include <cstddef>
#include <memory>

namespace brask {

// True when standard output is a terminal. Thread-safe.
bool StdoutIsTerminal();

// The terminal's columns and rows: true with both set, false when they cannot be measured.
// Thread-safe.
[[nodiscard]] bool TerminalWindowSize(int& columnsOut, int& rowsOut);

// Writes all n bytes to standard output, retrying short writes and interrupted calls. Returns
// false when the terminal refuses them. Callers serialise their own writes.
[[nodiscard]] bool WriteToTerminal(const char* bytes, size_t n);

// The input mode of standard input as it was when saved.
struct SavedTerminalMode;

struct SavedTerminalModeDeleter {
  void operator()(SavedTerminalMode* mode) const;
};

using SavedTerminalModePtr = std::unique_ptr<SavedTerminalMode, SavedTerminalModeDeleter>;

// Saves the input mode of standard input; null when standard input is no terminal.
SavedTerminalModePtr SaveTerminalMode();
// Puts a saved mode back (nothing for null) and discards pending keyboard input.
void RestoreTerminalMode(const SavedTerminalMode* mode);

} // namespace brask
