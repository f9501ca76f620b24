// What the main window's tests share: the placement of a first start and how long a window of the
// program may take to come up.
#pragma once

#include <wx/display.h>
#include <wx/gdicmn.h>

#include <chrono>

namespace brask {

// Generous bound: an instrumented build starts slowly on a busy machine.
inline constexpr std::chrono::milliseconds kWindowWait{30000};

// The first placement: 20 pixels from the left, top and right, 70 from the bottom.
inline wxRect WantedMainRect() {
  const wxSize display = wxGetDisplaySize();
  return wxRect(20, 20, display.GetWidth() - 40, display.GetHeight() - 90);
}

} // namespace brask
