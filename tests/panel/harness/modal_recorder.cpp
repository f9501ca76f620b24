// The modal-dialog recorder.
#include "tests/panel/harness/modal_recorder.h"

#include <wx/dialog.h>
#include <wx/msgdlg.h>

#include <utility>

namespace brask {
namespace {

// Hooks into the toolkit's modal-dialog calls: Enter runs before a dialog is shown, copies what a
// test may check into a record, and decides the outcome. Returning wxID_NONE lets the dialog show;
// another value becomes the result of ShowModal. The setters store the choices that Enter
// consults, so they must be called before the dialog opens.
constexpr long kIconBits = wxICON_MASK; // wxICON_NONE included
constexpr long kButtonBits = wxOK | wxCANCEL | wxYES_NO;

} // namespace

ModalDialogRecorder::ModalDialogRecorder(int answer) : answer_(answer) {
  Register();
}

ModalDialogRecorder::~ModalDialogRecorder() {
  Unregister();
}

void ModalDialogRecorder::AnswerMessageBoxes(int answer) {
  messageBoxAnswer_ = answer;
}

void ModalDialogRecorder::AnswerWith(std::function<int(wxDialog&)> answer) {
  answerWith_ = std::move(answer);
}

void ModalDialogRecorder::LetShow(std::function<void(wxDialog&)> whileShown) {
  whileShown_ = std::move(whileShown);
}

int ModalDialogRecorder::Enter(wxDialog* dialog) {
  RecordedDialog record;
  record.className = wxString(dialog->GetClassInfo()->GetClassName()).utf8_string();
  record.title = dialog->GetTitle().utf8_string();
  record.parent = dialog->GetParent();
  if (const auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
    // A message box keeps its caption until the native box is made inside ShowModal.
    record.title = box->GetCaption().utf8_string();
    record.text = box->GetMessage().utf8_string();
    record.icon = box->GetMessageDialogStyle() & kIconBits;
    record.buttons = box->GetMessageDialogStyle() & kButtonBits;
  }
  dialogs_.push_back(record);
  // The order sets the precedence: the message box answer, then the callback for other dialogs,
  // then showing, with answer_ as the fallback.
  if (messageBoxAnswer_ != wxID_NONE && dynamic_cast<wxMessageDialog*>(dialog) != nullptr) {
    return messageBoxAnswer_;
  }
  if (answerWith_ && dynamic_cast<wxMessageDialog*>(dialog) == nullptr) {
    return answerWith_(*dialog);
  }
  if (whileShown_) {
    // Queued because the dialog is not on the screen yet; the dialog's own event loop runs it.
    dialog->CallAfter([this, dialog] { whileShown_(*dialog); });
    return wxID_NONE;
  }
  return answer_;
}

void ModalDialogRecorder::Exit(wxDialog* /*dialog*/) {
}

} // namespace brask
