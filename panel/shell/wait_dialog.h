// The one wait dialog of the program: a modeless box with a message and "Cancel" that long
// operations (printing the log view, locking the data files, stopping the service) show while
// they work, pumping the program's events now and then and asking whether the user cancelled.
//
// There is at most one wait dialog. Cancel (the button, Esc, the close box) records the
// cancellation program-wide and destroys the dialog, so the waiting loop reads the answer even
// after the dialog is gone; the record is cleared when the next wait dialog is made.
//
// GUI thread only.
#pragma once

#include "panel/shell/sim_dialog.h"

namespace brask {

// NOLINTBEGIN(readability-identifier-naming): the dialog class keeps its established name.
class Cwm_WaitDlg : public CSimModelessDlg {
public:
  // A new wait dialog (not yet created): not cancelled, empty message. It becomes the program's
  // wait dialog.
  Cwm_WaitDlg();
  // Stops being the program's wait dialog.
  ~Cwm_WaitDlg() override;

  void SetMessageText(const SharedString& text) { text_ = text; }

  // Centres the dialog, brings it to the top, puts the message into control 101, then the base's
  // initialisation (caption).
  bool OnInitDialog() override;
  // Records the cancellation, then destroys the dialog.
  void OnCancel() override;

  // Runs the events that are waiting (stopping early, and leaving the request pending, when the
  // running event loop has been asked to end), then the idle processing. Returns whether the
  // user cancelled the latest wait dialog, also when that dialog is already gone.
  static bool PumpAndCheckCancel();

private:
  SharedString text_;
};

// NOLINTEND(readability-identifier-naming)

// Shows the wait dialog. When one exists it is shown, focused and returned as it is (caption
// and message unchanged). Otherwise a new one with the caption (null keeps the template's) and
// the message is created from the template "Wait" beside parent, shown and painted at once;
// null after "Unable to create dialog box: " with the template's full name when it cannot be.
Cwm_WaitDlg* ShowWaitDialog(wxWindow* parent, const char* caption, const char* text);
// Destroys the wait dialog when there is one.
void CloseWaitDialog();
// The program's wait dialog while it exists and has not been destroyed (its deletion waits for
// the idle processing), else null.
Cwm_WaitDlg* CurrentWaitDialog();

} // namespace brask
