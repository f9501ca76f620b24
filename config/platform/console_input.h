// Key input from the terminal for the console program: standard input switched to a raw
// (non-canonical, no echo) mode while it is a terminal, restored when the object is destroyed.
// Keys are reported as the key codes the console code tests: upper-case letters and digits
// as their ASCII codes, Esc 27, Enter 13, Backspace 8, Tab 9; other bytes as they are.
// Escape sequences of function and cursor keys are consumed and reported as 0.
//
// One object per process; used from the run routine's thread only.
#pragma once

#include "foundation/platform/terminal.h"

#include <cstdint>

namespace brask {

class ConsoleInput {
public:
  // Switches standard input to raw mode when it is a terminal; otherwise there is no console
  // input and no key is ever reported. Ctrl+C still raises SIGINT.
  ConsoleInput();
  ConsoleInput(const ConsoleInput&) = delete;
  ConsoleInput& operator=(const ConsoleInput&) = delete;
  // Restores the terminal's mode.
  ~ConsoleInput();

  // True when standard input is a terminal in raw mode.
  bool IsAvailable() const { return available_; }

  // True when at least one byte is waiting; false without a console input.
  bool IsKeyWaiting() const;
  // Reads one key without waiting. Returns its key code, or 0 when nothing was waiting, the
  // read failed or the bytes were an escape sequence.
  int32_t ReadKey();

private:
  bool available_ = false;
  SavedTerminalModePtr saved_; // the terminal mode to restore
};

} // namespace brask
