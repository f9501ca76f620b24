// The wait dialog and the event pump of long operations.
#include "panel/shell/wait_dialog.h"

#include "panel/resources/edit_templates.h"
#include "panel/resources/wx_text.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/stattext.h>

#include <memory>

namespace brask {
namespace {

Cwm_WaitDlg* gWaitDialog = nullptr; // the dialog owns itself; this only refers to it
bool gWaitCancelled = false;

// Idle handlers may keep asking for more; the pump returns to its caller's work after this many
// rounds even then.
constexpr int kMaxIdleRounds = 64;

} // namespace

Cwm_WaitDlg::Cwm_WaitDlg() {
  gWaitDialog = this;
  gWaitCancelled = false;
}

Cwm_WaitDlg::~Cwm_WaitDlg() {
  if (gWaitDialog == this) {
    gWaitDialog = nullptr;
  }
}

bool Cwm_WaitDlg::OnInitDialog() {
  CentreOnParent();
  Raise();
  if (auto* message = dynamic_cast<wxStaticText*>(FindWindow(kCtlWaitText))) {
    message->SetLabel(WxFromAnsi(text_));
  }
  return CSimModelessDlg::OnInitDialog();
}

void Cwm_WaitDlg::OnCancel() {
  gWaitCancelled = true;
  CSimModelessDlg::OnCancel();
}

bool Cwm_WaitDlg::PumpAndCheckCancel() {
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  if (loop != nullptr && loop->IsRunning()) {
    // Dispatch answers false once the loop has been asked to end; that request stays with the
    // loop, which ends when control returns to it.
    while (loop->Pending()) {
      if (!loop->Dispatch()) {
        break;
      }
    }
  } else if (wxTheApp != nullptr) {
    (void)wxTheApp->Yield(true); // no loop runs yet: the toolkit's own dispatch of what waits
  }
  if (wxTheApp != nullptr) {
    for (int round = 0; round < kMaxIdleRounds && wxTheApp->ProcessIdle(); ++round) {
    }
  }
  return gWaitCancelled;
}

Cwm_WaitDlg* ShowWaitDialog(wxWindow* parent, const char* caption, const char* text) {
  if (Cwm_WaitDlg* existing = CurrentWaitDialog()) {
    existing->Show();
    existing->SetFocus();
    return existing;
  }
  auto dialog = std::make_unique<Cwm_WaitDlg>();
  dialog->SetCaption(caption);
  dialog->SetMessageText(text != nullptr ? SharedString(text) : SharedString());
  const SharedString name = DialogResourceName(kWaitTemplateName);
  if (!dialog->Create(name, parent)) {
    dialog.reset(); // never created, so the toolkit does not own it
    ReportDialogCreationFailure(name);
    return nullptr;
  }
  Cwm_WaitDlg* shown = dialog.release(); // a created window deletes itself after Destroy
  shown->Show();
  shown->Update();
  return shown;
}

void CloseWaitDialog() {
  if (Cwm_WaitDlg* dialog = CurrentWaitDialog()) {
    dialog->Destroy();
  }
}

Cwm_WaitDlg* CurrentWaitDialog() {
  // A destroyed top-level window is deleted later, in the idle processing; from Destroy on it
  // counts as gone.
  const bool gone = gWaitDialog == nullptr || gWaitDialog->IsBeingDeleted() ||
                    (wxTheApp != nullptr && wxTheApp->IsScheduledForDestruction(gWaitDialog));
  return gone ? nullptr : gWaitDialog;
}

} // namespace brask
