// The S/MIME certificate and decryption entry dialogs and their runners.
#include "panel/shell/smime_edit_dialogs.h"

#include "panel/resources/edit_templates.h"
#include "panel/resources/wx_text.h"
#include "panel/shell/data_exchange.h"
#include "panel/shell/list_box_helpers.h"
#include "panel/shell/validators.h"

#include <wx/checklst.h>
#include <wx/choice.h>
#include <wx/combobox.h>

namespace brask {
namespace {

// A required text field: its text, not blank, and storable in "brask.ini".
void RequiredText(CDataExchange& dx, int32_t controlId, wxString& value) {
  // The text is exchanged first, so both checks look at the value just moved. A blank text is
  // tested before one that "brask.ini" cannot hold.
  DdxText(dx, controlId, value);
  ValidateNotBlank(dx, value);
  ValidateIniText(dx, value, IniTextForm::NarrowValue);
}

// A typed text back into the caller's variable; the checks of the dialog have made sure that
// Windows-1252 holds it.
void TakeText(const wxString& typed, int32_t trim, SharedString& valueOut) {
  // The conversion goes into a local, so a text that fails to convert leaves the caller's variable
  // as it was.
  SharedString text;
  if (!AnsiFromWx(typed, text)) {
    return;
  }
  if (trim != 0) {
    text.TrimRightBlanks();
  }
  valueOut = text;
}

// The decryption runner uses this as well, since its dialog derives from the certificate dialog.
// The file names are cleared before they are appended, so the dialog ends up with exactly the
// caller's list.
void GiveCertFields(Cwm_SMIMECertEditDlg& dialog, const SharedString& comment,
                    const SharedString& from, const SharedString& to,
                    const SharedString& certificate, const StringArray& fileNames) {
  dialog.comment = WxFromAnsi(comment);
  dialog.from = WxFromAnsi(from);
  dialog.to = WxFromAnsi(to);
  dialog.certificate = WxFromAnsi(certificate);
  dialog.fileNames.Clear();
  dialog.fileNames.AppendAll(fileNames);
}

void TakeCertFields(const Cwm_SMIMECertEditDlg& dialog, int32_t trim, SharedString& comment,
                    SharedString& from, SharedString& to, SharedString& certificate) {
  TakeText(dialog.comment, trim, comment);
  TakeText(dialog.from, trim, from);
  TakeText(dialog.to, trim, to);
  TakeText(dialog.certificate, trim, certificate);
}

// The mask bit of the option at position i of the check list.
uint32_t OptionBit(unsigned i) {
  // The remainder keeps the shift below 32, since shifting a 32-bit value by 32 or more is
  // undefined. Position 3 gives 1 << 3 = 8, and so does position 35, so options 32 apart share one
  // bit.
  return uint32_t{1} << (i % 32);
}

} // namespace

bool Cwm_SMIMECertEditDlg::OnInitDialog() {
  // The names have to be added before the base call at the end, which loads the fields into the
  // controls. If the template has no such combo box, the cast gives null and this step is skipped.
  if (auto* box = dynamic_cast<wxComboBox*>(FindWindow(kCtlEditCertificate))) {
    AddMissingComboStrings(*box, fileNames);
  }
  CentreOnParent();
  return CSimModalDlg::OnInitDialog();
}

void Cwm_SMIMECertEditDlg::DoDataExchange(CDataExchange& dx) {
  RequiredText(dx, kCtlEditText1, comment);
  // The control names do not follow the field names: kCtlEditComment carries from, while comment
  // itself goes through kCtlEditText1. Swapping them by name would exchange the two texts on
  // screen.
  RequiredText(dx, kCtlEditComment, from);
  RequiredText(dx, kCtlEditText3, to);
  RequiredText(dx, kCtlEditCertificate, certificate);
}

void Cwm_SMIMEDecrEditDlg::DoDataExchange(CDataExchange& dx) {
  Cwm_SMIMECertEditDlg::DoDataExchange(dx);
  DdxCheck(dx, kCtlEditCheck1, verify);
  DdxCheck(dx, kCtlEditCheck2, remove);
}

bool Cwm_SMIMEPolDlg::OnInitDialog() {
  CentreOnParent();
  // Both lists are filled before the base call because its loading exchange selects actionIndex,
  // and that item must already exist by then.
  if (auto* actions = dynamic_cast<wxChoice*>(FindWindow(kCtlEditPolicyAction))) {
    actions->Clear();
    for (uint32_t i = 1; i <= actionNames.Count(); ++i) {
      actions->Append(WxFromAnsi(*actionNames.At(i)));
    }
  }
  optionList = dynamic_cast<wxCheckListBox*>(FindWindow(kCtlEditPolicyOptions));
  if (optionList != nullptr) {
    optionList->Clear();
    // StringArray counts from 1 and the control from 0. The bit follows the position returned by
    // Append, the same position OnOK reads later: in an unsorted list the third name becomes item
    // 2 and is ticked when the mask contains 4.
    for (uint32_t i = 1; i <= optionNames.Count(); ++i) {
      const int item = optionList->Append(WxFromAnsi(*optionNames.At(i)));
      optionList->Check(item, (optionMask & OptionBit(static_cast<unsigned>(item))) != 0);
    }
  }
  return CSimModalDlg::OnInitDialog();
}

// The ticked options are not part of this exchange: OnInitDialog sets them from optionMask and
// OnOK reads them back.
void Cwm_SMIMEPolDlg::DoDataExchange(CDataExchange& dx) {
  RequiredText(dx, kCtlEditText1, comment);
  RequiredText(dx, kCtlEditComment, from);
  RequiredText(dx, kCtlEditText3, to);
  DdxSelectionIndex(dx, kCtlEditPolicyAction, actionIndex);
}

void Cwm_SMIMEPolDlg::OnOK() {
  if (optionList != nullptr) {
    // Starting from 0 drops bits that belong to no listed option; ticked items 0 and 2 give 1 | 4
    // = 5. Without the list control the mask keeps the value it came with.
    optionMask = 0;
    for (unsigned i = 0; i < optionList->GetCount(); ++i) {
      if (optionList->IsChecked(i)) {
        optionMask |= OptionBit(i);
      }
    }
  }
  CSimModalDlg::OnOK();
}

int RunSmimeCertEditDialog(wxWindow* parent, const char* baseName, SharedString& comment,
                           SharedString& from, SharedString& to, SharedString& certificate,
                           const StringArray& fileNames, int32_t trim) {
  // The first function fills the dialog before it is shown, the second copies the fields back
  // after OK. Both capture the caller's variables by reference, so Cancel leaves those untouched.
  return RunModalDialog<Cwm_SMIMECertEditDlg>(
      parent, baseName,
      [&](Cwm_SMIMECertEditDlg& dialog) {
        GiveCertFields(dialog, comment, from, to, certificate, fileNames);
      },
      [&](Cwm_SMIMECertEditDlg& dialog) {
        TakeCertFields(dialog, trim, comment, from, to, certificate);
      });
}

int RunSmimeDecrEditDialog(wxWindow* parent, const char* baseName, SharedString& comment,
                           SharedString& from, SharedString& to, SharedString& certificate,
                           const StringArray& fileNames, int32_t& verify, int32_t& remove,
                           int32_t trim) {
  return RunModalDialog<Cwm_SMIMEDecrEditDlg>(
      parent, baseName,
      [&](Cwm_SMIMEDecrEditDlg& dialog) {
        GiveCertFields(dialog, comment, from, to, certificate, fileNames);
        dialog.verify = verify;
        dialog.remove = remove;
      },
      [&](Cwm_SMIMEDecrEditDlg& dialog) {
        TakeCertFields(dialog, trim, comment, from, to, certificate);
        verify = dialog.verify;
        remove = dialog.remove;
      });
}

int RunSmimePolicyDialog(wxWindow* parent, const char* baseName, SharedString& comment,
                         SharedString& from, SharedString& to, uint32_t& optionMask,
                         const StringArray& optionNames, int32_t& actionIndex,
                         const StringArray& actionNames, int32_t trim) {
  return RunModalDialog<Cwm_SMIMEPolDlg>(
      parent, baseName,
      [&](Cwm_SMIMEPolDlg& dialog) {
        dialog.comment = WxFromAnsi(comment);
        dialog.from = WxFromAnsi(from);
        dialog.to = WxFromAnsi(to);
        dialog.optionNames.Clear();
        dialog.optionNames.AppendAll(optionNames);
        dialog.optionMask = optionMask;
        dialog.actionNames.Clear();
        dialog.actionNames.AppendAll(actionNames);
        dialog.actionIndex = actionIndex;
      },
      [&](Cwm_SMIMEPolDlg& dialog) {
        TakeText(dialog.comment, trim, comment);
        TakeText(dialog.from, trim, from);
        TakeText(dialog.to, trim, to);
        // The mask was rebuilt in OnOK, and it is handed over here together with the texts, so the
        // caller does not see a half-accepted policy.
        optionMask = dialog.optionMask;
        actionIndex = dialog.actionIndex;
      });
}

} // namespace brask
