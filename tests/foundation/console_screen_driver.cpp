// A small program that draws the console status display on its terminal, for the tmux-driven
// tests of console_screen_test.cpp: title rows, a log box with more lines than it holds, a line
// longer than the box, a status row; it waits for Enter, destroys the screen, prints one plain
// line and waits for Enter again.
// Usage: console_screen_driver colour|mono
#include "foundation/console_screen.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace brask;

int main(int argc, char** argv) {
  bool mono = argc > 1 && std::strcmp(argv[1], "mono") == 0;
  (void)std::printf("before the screen\n");
  (void)std::fflush(stdout);
  ConsoleScreen* screen = CreateConsoleScreen(mono);
  if (screen == nullptr) {
    (void)std::printf("no terminal: plain lines\n");
    return 3;
  }
  int16_t height = screen->Height();
  int16_t width = screen->Width();
  screen->HideCursor();
  screen->UseBlackOnCyan();
  screen->Clear();
  screen->WriteAt(0, 1, "Title one");
  screen->WriteAt(1, 1, "Title two");
  screen->UseWhiteOnBlue();
  ConsoleWindow window;
  window.Create(*screen, 2, 0, static_cast<int16_t>(height - 2), static_cast<int16_t>(width - 1));
  int16_t row = 0;
  int lines = window.Height() + 3;
  for (int i = 1; i <= lines; ++i) {
    char text[32];
    (void)std::snprintf(text, sizeof text, "line %02d", i);
    window.WriteLine(row, text);
  }
  std::string longLine = "long:" + std::string(200, 'x') + "END";
  window.WriteLine(row,
                   SharedString::FromBytes(longLine.data(), static_cast<int32_t>(longLine.size())));
  window.WriteLine(row, "gr\x81"
                        "n \x1b[31mred\ttab"); // CP850 0x81 is u-umlaut; ESC and tab as blanks
  screen->UseBlackOnCyan();
  screen->WriteAt(static_cast<int16_t>(height - 1), 0, "Status: ready");
  (void)std::getchar();
  DestroyConsoleScreen();
  (void)std::printf("after the screen\n");
  (void)std::fflush(stdout);
  (void)std::getchar();
  return 0;
}
