// The terminal through the POSIX interfaces (isatty, TIOCGWINSZ, write, termios).
#include "foundation/platform/terminal.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace brask {

struct SavedTerminalMode {
  struct termios mode;
};

void SavedTerminalModeDeleter::operator()(SavedTerminalMode* mode) const {
  delete mode;
}

bool StdoutIsTerminal() {
  return isatty(STDOUT_FILENO) == 1;
}

bool TerminalWindowSize(int& columnsOut, int& rowsOut) {
  struct winsize size {};

  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    return false;
  }
  columnsOut = size.ws_col;
  rowsOut = size.ws_row;
  return true;
}

bool WriteToTerminal(const char* bytes, size_t n) {
  while (n > 0) {
    ssize_t written = write(STDOUT_FILENO, bytes, n);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    bytes += written;
    n -= static_cast<size_t>(written);
  }
  return true;
}

SavedTerminalModePtr SaveTerminalMode() {
  SavedTerminalModePtr saved(new SavedTerminalMode{});
  if (tcgetattr(STDIN_FILENO, &saved->mode) != 0) {
    return nullptr;
  }
  return saved;
}

void RestoreTerminalMode(const SavedTerminalMode* mode) {
  if (mode == nullptr) {
    return;
  }
  // Failures leave the terminal as it is: there is nothing better to do at this point.
  (void)tcsetattr(STDIN_FILENO, TCSANOW, &mode->mode);
  (void)tcflush(STDIN_FILENO, TCIFLUSH);
}

} // namespace brask
