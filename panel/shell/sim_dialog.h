// The two dialog bases of the administration program, the steps every dialog runner follows,
// and the loader that puts a named menu on a window.
//
// A dialog is made from a language-prefixed template of the registry (resource_registry.h). Both
// bases carry a caption that replaces the template's caption when the window opens, and a help
// context (0: no dialog sets one, so F1 takes the toolkit's own path). Opening the window runs
// OnInitDialog: the caption, then the data exchange into the controls (DoDataExchange, loading).
//
// CSimModalDlg lives on its runner's stack: DoModal creates the window from the template, runs it
// and returns 1 (OK), 2 (Cancel, Esc, the close box) or -1 (the template cannot be made). OK runs
// the data exchange in the saving direction and ends only when it succeeds.
//
// CSimModelessDlg owns itself: it is created on the heap and opened with Create; OK (after a
// successful exchange) and Cancel destroy the window, and the toolkit then deletes the object.
// Nobody else deletes it.
//
// GUI thread only.
#pragma once

#include "foundation/shared_string.h"
#include "panel/shell/data_exchange.h"

#include <wx/dialog.h>

#include <cstdint>
#include <functional>

class wxHelpEvent;

namespace brask {

// NOLINTBEGIN(readability-identifier-naming): the dialog classes keep their established names.
class CSimDialogBase : public wxDialog {
public:
  // Sets the caption (null clears it).
  void SetCaption(const char* caption);

  SharedString GetCaption() const { return caption_; }

  // The help context: 0 from every constructor.
  uint32_t HelpContext() const { return helpContext_; }

  // Sets the window text to the caption when it is not empty, then loads the controls. Returns
  // false when that exchange failed. Derived classes call it from their own OnInitDialog.
  virtual bool OnInitDialog();
  // The exchange steps of the dialog; none in the base.
  virtual void DoDataExchange(CDataExchange& dx);
  // One exchange pass in the given direction; false when a step refused.
  bool UpdateData(bool saving);

  virtual void OnOK() = 0;
  virtual void OnCancel() = 0;

  // What the toolkit's help hit-test asks: the help context.
  uint32_t OnHelpHitTest() const { return helpContext_; }

protected:
  CSimDialogBase();
  // Binds the buttons 1 and 2, the opening of the window and the help request.
  void BindDialogEvents();

private:
  void OnCommandHelp(wxHelpEvent& event);

  uint32_t helpContext_ = 0;
  SharedString caption_;
};

class CSimModalDlg : public CSimDialogBase {
public:
  // A dialog on the template with that full resource name ("ENG_EDITIP"). A null parent means
  // the application's main window. Creates no window.
  CSimModalDlg(const SharedString& templateName, wxWindow* parent);

  // Creates the window from the template and runs it modally: 1 after OK, 2 after Cancel, -1
  // when the window cannot be created.
  int DoModal();

  // Exchange into the variables; on success the modal run ends with 1.
  void OnOK() override;
  // Ends the modal run with 2.
  void OnCancel() override;

private:
  SharedString templateName_;
  wxWindow* parent_;
};

class CSimModelessDlg : public CSimDialogBase {
public:
  CSimModelessDlg();

  // Creates the window from the template of that full resource name beside parent. False when
  // it cannot be made (then the caller deletes the object, which has no window).
  [[nodiscard]] bool Create(const SharedString& templateName, wxWindow* parent);

  // Exchange into the variables; on success the window is destroyed. A refusal keeps it open
  // with the focus on the refused field.
  void OnOK() override;
  // Destroys the window.
  void OnCancel() override;
};

// NOLINTEND(readability-identifier-naming)

// The full resource name of a dialog base name in the program's language (AdminAppBase::
// ResourceName; English without an application object of the program).
SharedString DialogResourceName(const char* baseName);

// Shows "Unable to create dialog box: " and the name (error icon, title "Brask Admin").
void ReportDialogCreationFailure(const SharedString& fullName);

// Steps 4 to 8 of every runner on a constructed dialog: the modal run; after OK takeValues
// copies the variables back; after -1 the creation failure is reported with fullName. Returns
// DoModal's result.
int FinishDialogRun(CSimModalDlg& dialog, const SharedString& fullName,
                    const std::function<void()>& takeValues);

// Every runner: the resource name of baseName, Dialog(name, parent) on the stack, giveValues
// (dialog) into it, then FinishDialogRun with takeValues(dialog). Returns 1, 2 or -1.
template <class Dialog, class Give, class Take>
int RunModalDialog(wxWindow* parent, const char* baseName, Give&& giveValues, Take&& takeValues) {
  const SharedString fullName = DialogResourceName(baseName);
  Dialog dialog(fullName, parent);
  giveValues(dialog);
  return FinishDialogRun(dialog, fullName, [&] { takeValues(dialog); });
}

// Puts the menu of that full resource name on window's frame (window itself, or the parent of a
// child window). Returns 1 when the new menu is in place (the old one destroyed, the menu bar
// redrawn); 0 when there is no frame (a dialog, a child of a child), and 0 after the message
// "Unable to create dialog box: " with the name when the menu is unknown; the old menu stays then.
int LoadWindowMenu(wxWindow* window, const SharedString& menuName);

} // namespace brask
