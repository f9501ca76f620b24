// The main window of the administration program: a frame titled "Brask Admin" with the toolbar
// "APPTOOLBAR", the status bar with its progress pane and, filling the rest, the live log view of
// the server's current log file. It starts with the small menu "2" (File, Exit), the accelerator
// table "2" and the icon "MAINICON", and remembers its placement and the visibility of its bars
// between runs in eight window settings (ReadAdminSetting).
//
// Cwm_MainBaseWnd owns the frame, its bars and its placement; Cwm_MainWnd adds the log view and
// the commands of the main menu "MENU" (panel/resources/main_menu.h), its toolbar and its
// accelerators, each with its enable rule: the log view's commands (Print, Copy, Find, Refresh
// while a view is open, 6001 reopening it while none is), the list dialogs, the Options sheet's
// groups, the service dialog, the statistics list, the signal files and the Help menu's web
// pages. The user list (6010), the service dialog (6032) and the add-on sheet (6028) follow the
// application object's ExchAddressListEnabled, ServiceMenuEnabled and AddOnMenuEnabled; Undo,
// Cut, Paste and the commands 6003, 6004 and 6007 are never enabled here. Dialogs run over the
// window that is active when the command is chosen, the service dialog over the main window.
// GUI thread only.
#pragma once

#include "foundation/shared_string.h"

#include <wx/frame.h>

#include <cstdint>

class wxCommandEvent;
class wxMenuEvent;

namespace brask {

class CProgBar;
class CToolBarEx;
class LiveLogView;

// The name of the main window in creation failures ("Unable to create window: Main").
inline constexpr const char* kMainWindowName = "Main";
// The control id of the live log view.
inline constexpr int kLogViewControlId = 1234;

// The window settings: values of the registry stand-in under HKEY_CURRENT_USER in this key.
inline constexpr const char* kAdminSettingsKey = "Software\\Lumetra\\BraskAdmin";
inline constexpr const char* kSettingMainWndFlags = "MainWndFlags";
inline constexpr const char* kSettingMainWndShowCmd = "MainWndShowCmd";
inline constexpr const char* kSettingMainWndNPosLeft = "MainWndNPosLeft";
inline constexpr const char* kSettingMainWndNPosTop = "MainWndNPosTop";
inline constexpr const char* kSettingMainWndNPosRight = "MainWndNPosRight";
inline constexpr const char* kSettingMainWndNPosBottom = "MainWndNPosBottom";
inline constexpr const char* kSettingMainWndTBVisible = "MainWndTBVisible";
inline constexpr const char* kSettingMainWndSBVisible = "MainWndSBVisible";

// A window setting; defaultValue when it is missing or no number.
int32_t ReadAdminSetting(const char* name, int32_t defaultValue);
// Stores a window setting. False when it cannot be written.
bool WriteAdminSetting(const char* name, int32_t value);

// The show commands of a placement: normal, minimized, maximized.
inline constexpr int32_t kShowNormal = 1;
inline constexpr int32_t kShowMinimized = 2;
inline constexpr int32_t kShowMaximized = 3;

// A window's placement as the settings hold it: flags (kept as stored), show command and the
// rectangle the window has while neither minimized nor maximized (right and bottom exclusive).
struct WindowPlacement {
  int32_t flags = 0;
  int32_t showCmd = kShowNormal;
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// 1 while no live log view is open, 0 while one is (Cwm_MainWnd::OpenLogView writes it).
extern int32_t LogViewClosed; // NOLINT(readability-identifier-naming): the program's flag name

// NOLINTBEGIN(readability-identifier-naming): the window classes keep their established names.
class Cwm_MainBaseWnd : public wxFrame {
public:
  Cwm_MainBaseWnd();

  // Creates and shows the frame: title "Brask Admin", left and top 20, right edge 20 and bottom
  // edge 70 pixels inside the display, menu "2", icon "MAINICON", accelerator table "2", the
  // toolbar and the status bar (a bar that cannot be made is left out without a message). On a
  // failure of the frame itself shows "Unable to create window: Main" (error icon) and returns
  // false.
  virtual bool CreateMainWindow(wxWindow* parent);
  // Prepares the window class. The toolkit registers its window classes itself, so there is
  // nothing to do: true.
  virtual bool RegisterMainClass();

  // The rectangle a view fills: the client area less the status bar's height while the status
  // bar is visible, its top moved down by the toolbar's height plus 6 while the toolbar is
  // visible.
  void GetViewRect(wxRect& rectOut) const;

  // Writes the eight window settings from the current placement and the bars' visibility.
  void SavePlacement();
  // Applies the stored settings (see the source for the rules); runs once, at the first show.
  void RestorePlacement();
  // Sets the current placement again, so that the window and its view are laid out anew.
  void ReapplyPlacement();
  WindowPlacement GetPlacement() const;
  void SetPlacement(const WindowPlacement& placement);

  // Sets the text of one status-bar pane (by index) and repaints the bar at once; the second form
  // takes a string resource.
  void SetPaneText(int pane, const SharedString& text);
  void SetPaneTextFromResource(int pane, int32_t number);
  // Shows the status prompt of a command (0: the idle text "Ready") in pane 0, in the program's
  // language where the command has a localized prompt.
  void OnSetMessageString(int32_t promptNumber);
  // The toolkit's menu help: a highlighted item shows its prompt, a closed menu the idle text.
  void DoGiveHelp(const wxString& text, bool show) override;

  // The bars; null when one could not be made.
  CProgBar* StatusBarControl() const { return statusBar_; }

  CToolBarEx* ToolBarControl() const { return toolBar_; }

  // The status bar (the program-wide status operations find it here).
  wxStatusBar* GetStatusBar() const override;

  // 1 until the first show.
  int32_t FirstShow() const { return firstShow_; }

  // Saves the placement, then destroys the window.
  bool Destroy() override;

protected:
  // The empty client area in the window colour; it holds the keyboard focus while no view
  // covers it.
  wxWindow* ClientArea() const { return clientArea_; }

  // Lays out the toolbar and the view area after any change of size or bars.
  virtual void LayoutChildren();

private:
  void MakeToolBar();
  void MakeStatusBar();
  void OnShowWindow(wxShowEvent& event);
  void OnSizeOrMove(wxEvent& event);
  void OnToggleBar(wxCommandEvent& event);
  void OnUpdateToggleBar(wxUpdateUIEvent& event);
  void OnFlyBy(wxCommandEvent& event);
  void OnMenuHighlight(wxMenuEvent& event);
  void TrackNormalRect();
  int StatusBarHeight() const;

  CProgBar* statusBar_ = nullptr; // owned by the frame
  CToolBarEx* toolBar_ = nullptr; // owned by the frame
  int32_t firstShow_ = 1;
  wxWindow* clientArea_ = nullptr; // owned by the frame
  wxRect normalRect_;              // the rectangle while neither minimized nor maximized
  bool placementSaved_ = false;
  bool stateChangePending_ = false; // a maximize or minimize asked for and not yet seen

  wxDECLARE_DYNAMIC_CLASS(Cwm_MainBaseWnd);
};

class Cwm_MainWnd : public Cwm_MainBaseWnd {
public:
  Cwm_MainWnd();

  // Replaces the log view: the old one goes; with WriteLogFile and AdminShowLogFile set, a live
  // view follows the current log file ("KQ.LOG") of the folder AdminLogPath, else LogPath, else
  // the program folder, fills the view area and takes the focus (LogViewClosed 0); otherwise no
  // view (LogViewClosed 1).
  void OpenLogView();
  // Brings the log view up to date with its file (the argument is not used).
  void PollLogView(int32_t argument);
  // Prints the log view: busy cursor, "Printing..." in pane 0 and a wait dialog, the print
  // dialog, then "Ready".
  void PrintLogView();
  // Opens the log view's find dialog.
  void FindInLogView();
  // Puts the text of the log view's selected rows on the clipboard as plain text.
  void CopyLogSelection();

  // The log view, or null while none is open.
  LiveLogView* LogViewWindow() const { return logView_; }

  // The parent of a dialog a menu command opens: the active window, else the main window.
  wxWindow* CommandParent();

  // Enables the status bar's panes: the data-lock pane while DataLockShown is set, the progress
  // pane always; then the toolkit's idle work.
  void OnInternalIdle() override;

private:
  void LayoutChildren() override;
  // The handlers and enable rules of the menu, toolbar and accelerator commands.
  void BindLogViewCommands();
  void BindDialogCommands();
  void BindSignalAndHelpCommands();
  // Refresh (F5): the log view's new lines at once.
  void RefreshLogView();
  // Exit (Alt+X, File > Exit): closes the window, which ends the program.
  void OnAppExit(wxCommandEvent& event);
  // Closing: releases the data object (its open data files and the data lock), then the frame
  // closes.
  void OnClose(wxCloseEvent& event);

  LiveLogView* logView_ = nullptr; // a child window, owned by the frame

  wxDECLARE_DYNAMIC_CLASS(Cwm_MainWnd);
};

// NOLINTEND(readability-identifier-naming)

// The current log file the live log view follows in folder (with its '/'): the name the
// server's log writer gives it (prefix "KQ", ".LOG").
SharedString CurrentLogFileIn(const SharedString& folder);

// Allocates the main window and creates it without a parent. Null (the window object destroyed)
// when it cannot be created.
Cwm_MainWnd* NewMainWindow();

} // namespace brask
