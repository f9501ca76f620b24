// Drives windows in the panel's GUI tests: finds a control by its id (the layout's control id is
// the window id) and acts on it either as a person would, through the toolkit's input simulator
// (pointer and keyboard, on the one X pointer and focus), or by sending the event the control
// would send (button, menu, text, list selection) straight to its handlers.
//
// Screenshots: saved as PNG files under the build folder's test-artifacts/panel/, for a person
// to look at; they are never committed. GUI thread only.
#pragma once

#include <wx/colour.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

#include <sys/types.h>

#include <string>

class wxBookCtrlBase;
class wxFrame;
class wxWindow;

namespace brask {

struct MessageRow;

// A message table row's English text, as the tests compare what the program shows in English.
std::string EnglishText(const MessageRow& row);

// The control with the id inside root (root itself when it has the id), or null.
wxWindow* FindControl(wxWindow* root, int id);

// Waits up to five seconds until the top-level window is on the X screen (found by its title),
// gives it the X focus and lets its first events run. False when it did not appear.
[[nodiscard]] bool WaitUntilShown(wxWindow& window);

// Waits up to five seconds, running events, until the keyboard focus is on top or a window inside
// it; focusOut is then that window (else the window that has the focus, or null). True when it
// got there.
[[nodiscard]] bool WaitForFocusInside(const wxWindow& top, wxWindow*& focusOut);
// Shows the top-level window, waits until it is on the X screen and gives it the keyboard focus
// (WaitUntilShown, then WaitForFocusInside). False when either did not happen.
[[nodiscard]] bool ShowWithFocus(wxWindow& window);

// ---- Simulated input (moves the real pointer and keyboard focus) ----
// Moves the pointer to the centre of window and clicks the left button. False when the control
// is missing or hidden.
[[nodiscard]] bool ClickControl(wxWindow* window);
// Gives window the focus and types text (ASCII) into it.
[[nodiscard]] bool TypeIntoControl(wxWindow* window, const char* text);
// Clicks the tab of page index of a book control (the point found by the book's own hit test
// along the row of tabs). False when no point of the top 40 pixels is on that tab.
[[nodiscard]] bool ClickBookTab(wxBookCtrlBase& book, int index);
// Waits up to five seconds, running events, until the book's row of tabs is laid out (its
// selected tab found by the hit test): a sheet just shown may not have sized its notebook yet.
[[nodiscard]] bool BookTabsLaidOut(wxBookCtrlBase& book);
// Presses one key with modifiers (wxMOD_*) on whatever window has the focus.
[[nodiscard]] bool PressKey(int keyCode, int modifiers = 0);
// Presses key on the window of process pid titled title (a program started as a child) until it
// is gone: each press after giving it the focus and a pause, as a slow program may not have the
// window ready for input yet. False when it is still there after 20 presses.
[[nodiscard]] bool PressKeyUntilWindowGone(pid_t pid, const std::string& title, int key);

// ---- Events sent to the handlers ----
// A button click of the control id inside root (wxEVT_BUTTON from that control).
[[nodiscard]] bool SendButton(wxWindow* root, int id);
// A menu or accelerator command to frame (wxEVT_MENU with the id).
void SendMenuCommand(wxFrame& frame, int id);
// Sets the text of the text control or combo box id and sends its text-changed event.
[[nodiscard]] bool SendText(wxWindow* root, int id, const wxString& text);
// Selects line index of the list box, choice or combo box id and sends its selection event.
[[nodiscard]] bool SendListSelection(wxWindow* root, int id, int index);

// ---- Screenshots ----
// The folder of the screenshots (created when missing).
std::string ScreenshotFolder();
// Saves the screen's rectangle (in screen pixels) as name (".png") in the folder; returns the
// file's path, empty on failure.
std::string SaveScreenRect(const wxRect& rect, const std::string& name);
// Saves the whole screen.
std::string SaveScreen(const std::string& name);
// The colour on the screen at x, y (black where nothing has drawn on Xvfb's root).
wxColour ScreenPixel(int x, int y);
// Saves what is on the screen where window is (its outer rectangle).
std::string SaveWindow(wxWindow& window, const std::string& name);

} // namespace brask
