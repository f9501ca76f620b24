// Raw terminal key input on Linux (termios).
#include "config/platform/console_input.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <utility>

namespace brask {
namespace {

constexpr int32_t kKeyEscape = 27;

bool ByteWaiting(int timeoutMs) {
  struct pollfd fd {};

  fd.fd = STDIN_FILENO;
  fd.events = POLLIN;
  return poll(&fd, 1, timeoutMs) == 1 && (fd.revents & POLLIN) != 0;
}

int ReadByte() {
  unsigned char byte = 0;
  return read(STDIN_FILENO, &byte, 1) == 1 ? byte : -1;
}

int32_t KeyCodeOf(int byte) {
  if (byte >= 'a' && byte <= 'z') {
    return byte - 'a' + 'A';
  }
  switch (byte) {
  case '\n':
  case '\r':
    return 13;
  case 127:
    return 8;
  default:
    return byte;
  }
}

} // namespace

ConsoleInput::ConsoleInput() {
  if (isatty(STDIN_FILENO) == 0) {
    return;
  }
  SavedTerminalModePtr saved = SaveTerminalMode();

  struct termios raw {};

  if (saved == nullptr || tcgetattr(STDIN_FILENO, &raw) != 0) {
    return;
  }
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO); // ISIG stays: Ctrl+C raises SIGINT
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
    return;
  }
  saved_ = std::move(saved);
  available_ = true;
}

ConsoleInput::~ConsoleInput() {
  RestoreTerminalMode(saved_.get());
}

bool ConsoleInput::IsKeyWaiting() const {
  return available_ && ByteWaiting(0);
}

int32_t ConsoleInput::ReadKey() {
  if (!IsKeyWaiting()) {
    return 0;
  }
  const int byte = ReadByte();
  if (byte < 0) {
    return 0;
  }
  if (byte != kKeyEscape) {
    return KeyCodeOf(byte);
  }
  // A lone Esc is the key; Esc followed at once by more bytes is a function or cursor key's
  // sequence, which is consumed whole.
  if (!ByteWaiting(20)) {
    return kKeyEscape;
  }
  while (ByteWaiting(5)) {
    if (ReadByte() < 0) {
      break;
    }
  }
  return 0;
}

} // namespace brask
