// The main window's status bar, CProgBar, which can lay a progress control over one of its panes,
// and the program-wide status and progress operations that long operations (loading, sorting and
// printing lists, locking the data files) call before, during and after their work.
//
// Panes are named by ids: 0 the message pane, 59142 the data-lock pane, 59137 Caps Lock, 59138
// Num Lock, 59143 the progress pane. The program-wide operations act on the CProgBar of the
// application's main window (the toolkit's top window); while there is none, or its status bar is
// not a CProgBar, they do nothing.
//
// GUI thread only.
#pragma once

#include "foundation/shared_string.h"

#include <wx/statusbr.h>

#include <cstdint>
#include <vector>

class wxGauge;

namespace brask {

// The pane ids. They are the panes' names only: the toolkit takes window ids below 32767, so the
// bar and its progress control get ids of their own.
inline constexpr uint32_t kPaneMessage = 0;
inline constexpr uint32_t kPaneCapsLock = 59137;
inline constexpr uint32_t kPaneNumLock = 59138;
inline constexpr uint32_t kPaneDataLock = 59142;
inline constexpr uint32_t kPaneProgress = 59143;

// Pane styles: no border, raised, disabled (the pane's text is not shown), stretching over the
// free width.
inline constexpr uint32_t kPaneNoBorders = 0x0100;
inline constexpr uint32_t kPanePopOut = 0x0200;
inline constexpr uint32_t kPaneDisabled = 0x4000;
inline constexpr uint32_t kPaneStretch = 0x8000;

// NOLINTBEGIN(readability-identifier-naming): the bar keeps its established class name.
class CProgBar : public wxStatusBar {
public:
  explicit CProgBar(wxWindow* parent, int id = wxID_ANY);
  ~CProgBar() override;

  // Sets the panes from ids (count of them), each as wide as its string (LoadResourceText); with
  // styles, each pane then takes its style. False, with the panes unchanged, when ids is null or
  // count is not positive.
  bool SetIndicatorStyles(const uint32_t* ids, const uint32_t* styles, int count);
  // The pane index of id, -1 when the bar has no such pane.
  int PaneIndexOf(uint32_t id) const;
  // Sets the text of the pane with id; nothing when there is none. A disabled pane keeps the
  // text but does not show it.
  void SetPaneTextById(uint32_t id, const wxString& text);
  // Enables or disables the pane with id (its kPaneDisabled style): a disabled pane does not
  // show its text, which shows again once it is enabled. Nothing when there is no such pane.
  void EnablePane(uint32_t id, bool enable);
  // False while the pane with id is disabled (or there is no such pane).
  bool IsPaneEnabled(uint32_t id) const;

  // Lays a progress control over the pane with paneId, replacing one already shown: range 6
  // (positions 1 to 7, starting at 1), one visible step per total / 6 calls of StepProgress (at
  // least 1). Nothing when the bar has no such pane.
  void StartProgress(uint32_t paneId, int32_t total);
  // Counts one call; every step-divisor-th call advances the control by one position (past 7 it
  // starts over). Nothing without a control.
  void StepProgress();
  // Sets the control to position 6 and removes it. Nothing without a control.
  void EndProgress();

  // The progress control while one is shown, else null.
  wxGauge* ProgressControl() const { return progress_; }

  // Its position (1 to 7), 0 while none is shown.
  int32_t ProgressPosition() const { return progress_ != nullptr ? position_ : 0; }

  int32_t StepDivisor() const { return stepDivisor_; }

  // Shows "CAP" and "NUM" (in the program's language) in their panes while Caps Lock and Num
  // Lock are on, nothing while they are off. Runs on every idle pass.
  void UpdateKeyIndicators();

  void OnInternalIdle() override;

protected:
  // Draws a pane's text unless the pane is disabled.
  void DrawFieldText(wxDC& dc, const wxRect& rect, int index, int textHeight) override;

private:
  void OnSize(wxSizeEvent& event);
  void PlaceProgressControl();
  void DestroyProgressControl();

  std::vector<uint32_t> paneIds_;
  std::vector<uint32_t> paneStyles_;
  wxGauge* progress_ = nullptr; // a child of the bar
  uint32_t progressPane_ = 0;
  int32_t range_ = 0;
  int32_t stepDivisor_ = 1;
  int32_t counter_ = 0;
  int32_t position_ = 0;
};

// NOLINTEND(readability-identifier-naming)

// Set once the data-lock pane has been shown; never cleared.
extern int32_t DataLockShown; // NOLINT(readability-identifier-naming): the program's flag name

// The CProgBar of the application's main window, or null.
CProgBar* MainProgBar();

// The message pane shows text; the bar is repainted at once.
void SetStatusText(const SharedString& text);
// The message pane shows "Ready".
void ShowReadyText();
// The data-lock pane shows "Locked" and DataLockShown is set.
void ShowDataLockIndicator();
// The data-lock pane is emptied.
void ClearDataLockIndicator();
// Busy cursor on, a progress control over the progress pane for five steps, one step, and text
// in the message pane.
void BeginProgress(const SharedString& text);
// One step of the control when total is at least 5, position is below total and position is a
// multiple of total / 5: five steps over a loop from 0 to total.
void StepProgress(uint32_t position, uint32_t total);
// Removes the progress control, shows "Ready" and turns the busy cursor of BeginProgress off.
void EndProgress();

} // namespace brask
