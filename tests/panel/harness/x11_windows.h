// The X server's view of another process's windows (braskpanel started as a child): where its
// top-level window is, what its title is, and giving it the keyboard focus. Uses a connection of
// its own to the display named by DISPLAY. GUI thread only.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace brask {

struct ForeignWindow {
  unsigned long id = 0;
  int x = 0; // position of the window's top-left corner on the screen
  int y = 0;
  int width = 0;
  int height = 0;
  std::string title; // UTF-8
};

// The first mapped top-level window with a title (the given one, when not empty) whose owner
// process (_NET_WM_PID) is pid. False when there is none (yet).
[[nodiscard]] bool FindProcessWindow(pid_t pid, ForeignWindow& windowOut,
                                     const std::string& title = std::string());
// The screen's pixels in the rectangle as RGB bytes, row by row, read from the X server itself
// (every process's windows as they are shown). False when the display or the rectangle is
// unusable.
[[nodiscard]] bool CaptureScreen(int x, int y, int width, int height,
                                 std::vector<unsigned char>& rgbOut);
// True while a window manager runs on the display (the root window names its check window,
// _NET_SUPPORTING_WM_CHECK).
[[nodiscard]] bool WindowManagerRunning();
// Raises the window and gives it the keyboard focus.
void FocusForeignWindow(const ForeignWindow& window);
// Moves the pointer to the screen's bottom-right corner, away from where windows and menus open:
// where it stands is the X server's, so it outlives the test that moved it.
void ParkPointer();

} // namespace brask
