// The main window of the administration program: a frame titled "Brask Admin" that covers the
// display less a margin, starting with the small menu "2" (File, Exit), the accelerator table
// "2" and the icon "MAINICON". Cwm_MainBaseWnd creates the frame; Cwm_MainWnd is the program's
// window and handles its commands.
//
// GUI thread only.
#pragma once

#include <wx/frame.h>

namespace brask {

// The name of the main window in creation failures ("Unable to create window: Main").
inline constexpr const char* kMainWindowName = "Main";

// NOLINTBEGIN(readability-identifier-naming): the window classes keep their established names.
class Cwm_MainBaseWnd : public wxFrame {
public:
  Cwm_MainBaseWnd() = default;

  // Creates and shows the frame: title "Brask Admin", left and top 20, right edge 20 and bottom
  // edge 70 pixels inside the display, menu "2", icon "MAINICON", accelerator table "2". On a
  // failure of the frame itself shows "Unable to create window: Main" (error icon) and returns
  // false.
  virtual bool CreateMainWindow(wxWindow* parent);
  // Prepares the window class. The toolkit registers its window classes itself, so there is
  // nothing to do: true.
  virtual bool RegisterMainClass();

protected:
  // The empty client area in the window colour; it holds the keyboard focus while no view
  // covers it.
  wxWindow* ClientArea() const { return clientArea_; }

private:
  wxWindow* clientArea_ = nullptr; // owned by the frame

  wxDECLARE_DYNAMIC_CLASS(Cwm_MainBaseWnd);
};

class Cwm_MainWnd : public Cwm_MainBaseWnd {
public:
  Cwm_MainWnd();

private:
  // Exit (Alt+X, File > Exit): closes the window, which ends the program.
  void OnAppExit(wxCommandEvent& event);

  wxDECLARE_DYNAMIC_CLASS(Cwm_MainWnd);
};

// NOLINTEND(readability-identifier-naming)

// Allocates the main window and creates it without a parent. Null (the window object destroyed)
// when it cannot be created.
Cwm_MainWnd* NewMainWindow();

} // namespace brask
