// Records every message box and modal dialog the code under test opens, through the toolkit's
// modal-dialog hook, and answers it (the dialog is not shown and ShowModal returns the answer)
// or lets it show (then a callback runs while it is on the screen, and must close it).
//
// The recorder is active from construction to destruction. GUI thread only.
#pragma once

#include <wx/modalhook.h>

#include <functional>
#include <string>
#include <vector>

class wxDialog;
class wxWindow;

namespace brask {

struct RecordedDialog {
  std::string className;      // the dialog's run-time class name ("wxMessageDialog", "Cwm_...")
  std::string title;          // UTF-8
  std::string text;           // a message box's message (UTF-8); empty for other dialogs
  long icon = 0;              // a message box's wxICON_* bit; 0 for other dialogs
  long buttons = 0;           // a message box's wxOK, wxCANCEL, wxYES_NO bits; 0 for other dialogs
  wxWindow* parent = nullptr; // compare only; the window may be gone by the time a test looks
};

class ModalDialogRecorder : public wxModalDialogHook {
public:
  // Answers every dialog with answer (a wxID_* value) until told otherwise.
  explicit ModalDialogRecorder(int answer = wxID_OK);
  ~ModalDialogRecorder() override;

  // The next dialogs are shown; whileShown runs once each is on the screen and must end it (for
  // example by pressing a key through the simulator).
  void LetShow(std::function<void(wxDialog&)> whileShown);
  // Message boxes are answered with answer (not shown), also while LetShow lets other dialogs
  // show.
  void AnswerMessageBoxes(int answer);
  // The next dialogs other than message boxes are not shown: answer runs with each (it may set
  // the dialog's fields, as a person would before pressing a button) and its result is the
  // dialog's answer.
  void AnswerWith(std::function<int(wxDialog&)> answer);

  const std::vector<RecordedDialog>& Dialogs() const { return dialogs_; }

protected:
  int Enter(wxDialog* dialog) override;
  void Exit(wxDialog* dialog) override;

private:
  int answer_;
  int messageBoxAnswer_ = wxID_NONE; // wxID_NONE: message boxes follow LetShow
  std::function<void(wxDialog&)> whileShown_;
  std::function<int(wxDialog&)> answerWith_;
  std::vector<RecordedDialog> dialogs_;
};

} // namespace brask
