// The general edit dialogs and their runners.
#include "panel/shell/simple_edit_dialogs.h"

#include "config/app_context.h"
#include "panel/resources/edit_templates.h"
#include "panel/resources/wx_text.h"

namespace brask {
namespace {

// The application context's text code page is compared with this value; equality alone switches
// the narrow results to OEM.
constexpr int32_t kOemTextCodePage = 1;

// A required text field: its text, not blank, and storable in "brask.ini".
void RequiredText(CDataExchange& dx, int32_t controlId, wxString& value, IniTextForm form) {
  // The exchange comes first because both checks work on the variable it fills. They need the
  // field's text, not the one from an earlier pass.
  DdxText(dx, controlId, value);
  ValidateNotBlank(dx, value);
  ValidateIniText(dx, value, form);
}

// Without an application context the answer is false, so the texts then stay in Windows-1252.
bool OemTexts() {
  const AppContext* context = GetAppContext();
  return context != nullptr && context->TextCodePage() == kOemTextCodePage;
}

// A typed text back into the caller's narrow variable. The checks of the dialog have made sure
// that Windows-1252 holds it; AnsiToOem leaves plain 7-bit text as it is.
void TakeNarrow(const wxString& typed, int32_t trim, bool toOem, SharedString& valueOut) {
  SharedString text;
  // A failed conversion leaves the caller's variable exactly as it was, since valueOut is assigned
  // only in the last step.
  if (!AnsiFromWx(typed, text)) {
    return;
  }
  // Only the end is trimmed: with trim 1, " ab  " becomes " ab"; with trim 0 it comes back
  // unchanged.
  if (trim != 0) {
    text.TrimRightBlanks();
  }
  if (toOem) {
    text.AnsiToOem();
  }
  valueOut = text;
}

// Unlike TakeNarrow, this has no failure exit and no OEM step, because the text stays wide all the
// way to the caller.
void TakeWide(const wxString& typed, int32_t trim, WideString& valueOut) {
  WideString text = WideFromWx(typed);
  if (trim != 0) {
    text.TrimRightBlanks();
  }
  valueOut = text;
}

} // namespace

bool Cwm_SimpleEditDlg::OnInitDialog() {
  CentreOnParent();
  // The base call has to stay: it sets the caption and runs the loading exchange, without which
  // the controls would not receive the values the runner put into the members.
  return CSimModalDlg::OnInitDialog();
}

void Cwm_SimpleEditDlg::DoDataExchange(CDataExchange& dx) {
  RequiredText(dx, kCtlEditValue, value, IniTextForm::NarrowValue);
}

bool Cwm_Simple2EditDlg::OnInitDialog() {
  CentreOnParent();
  return CSimModalDlg::OnInitDialog();
}

void Cwm_Simple2EditDlg::DoDataExchange(CDataExchange& dx) {
  // Each field is checked right after its exchange, so a refusal focuses that field.
  RequiredText(dx, kCtlEditValue, value,
               wideKey ? IniTextForm::WideValue : IniTextForm::NarrowValue);
  // The comment goes through the exchange and the storage check but skips ValidateNotBlank, which
  // is what lets it be empty.
  DdxText(dx, kCtlEditComment, comment);
  ValidateIniText(dx, comment, wideKey ? IniTextForm::WideComment : IniTextForm::NarrowComment);
}

bool Cwm_Simple3l2EditDlg::OnInitDialog() {
  CentreOnParent();
  return CSimModalDlg::OnInitDialog();
}

void Cwm_Simple3l2EditDlg::DoDataExchange(CDataExchange& dx) {
  RequiredText(dx, kCtlEditText1, text1, IniTextForm::NarrowValue);
  // The middle text uses the control id that the two-field dialog uses for its comment, but here
  // it is required and checked as a value.
  RequiredText(dx, kCtlEditComment, text2, IniTextForm::NarrowValue);
  RequiredText(dx, kCtlEditText3, text3, IniTextForm::NarrowValue);
  DdxCheck(dx, kCtlEditCheck1, check1);
  DdxCheck(dx, kCtlEditCheck2, check2);
}

bool Cwm_Simple5EditDlg::OnInitDialog() {
  CentreOnParent();
  return CSimModalDlg::OnInitDialog();
}

void Cwm_Simple5EditDlg::DoDataExchange(CDataExchange& dx) {
  // The order of the ids ties each control to a member: kIds[i] belongs to texts[i], so the third
  // id fills texts[2]. Reordering one side alone would swap the caller's texts.
  constexpr int32_t kIds[5] = {kCtlEditText1, kCtlEditComment, kCtlEditText3, kCtlEditText4,
                               kCtlEditText5};
  for (int i = 0; i < 5; ++i) {
    RequiredText(dx, kIds[i], texts[i], IniTextForm::NarrowValue);
  }
}

int RunSimpleEditDialog(wxWindow* parent, const char* baseName, SharedString& value, int32_t trim) {
  // The second function runs only when DoModal returned 1, so after Cancel or a failed creation
  // the caller's value is never written.
  return RunModalDialog<Cwm_SimpleEditDlg>(
      parent, baseName, [&](Cwm_SimpleEditDlg& dialog) { dialog.value = WxFromAnsi(value); },
      [&](Cwm_SimpleEditDlg& dialog) { TakeNarrow(dialog.value, trim, OemTexts(), value); });
}

int RunSimple2EditDialog(wxWindow* parent, const char* baseName, SharedString& value,
                         SharedString& comment, int32_t trim) {
  return RunModalDialog<Cwm_Simple2EditDlg>(
      parent, baseName,
      [&](Cwm_Simple2EditDlg& dialog) {
        dialog.value = WxFromAnsi(value);
        dialog.comment = WxFromAnsi(comment);
      },
      [&](Cwm_Simple2EditDlg& dialog) {
        // Asked once, so that value and comment come back in the same code page.
        const bool toOem = OemTexts();
        TakeNarrow(dialog.value, trim, toOem, value);
        TakeNarrow(dialog.comment, trim, toOem, comment);
      });
}

int RunSimple2EditDialog(wxWindow* parent, const char* baseName, WideString& value,
                         WideString& comment, int32_t trim) {
  return RunModalDialog<Cwm_Simple2EditDlg>(
      parent, baseName,
      [&](Cwm_Simple2EditDlg& dialog) {
        dialog.value = WxFromWide(value);
        dialog.comment = WxFromWide(comment);
        // Set before the modal run because DoDataExchange reads it on each pass. Left at its
        // default of false, the texts would be checked by the narrow forms.
        dialog.wideKey = true;
      },
      [&](Cwm_Simple2EditDlg& dialog) {
        TakeWide(dialog.value, trim, value);
        TakeWide(dialog.comment, trim, comment);
      });
}

int RunSimple3l2EditDialog(wxWindow* parent, const char* baseName, SharedString& text1,
                           SharedString& text2, SharedString& text3, int32_t& check1,
                           int32_t& check2, int32_t trim) {
  return RunModalDialog<Cwm_Simple3l2EditDlg>(
      parent, baseName,
      [&](Cwm_Simple3l2EditDlg& dialog) {
        dialog.text1 = WxFromAnsi(text1);
        dialog.text2 = WxFromAnsi(text2);
        dialog.text3 = WxFromAnsi(text3);
        dialog.check1 = check1;
        dialog.check2 = check2;
      },
      [&](Cwm_Simple3l2EditDlg& dialog) {
        // The OEM step is switched off with a fixed false, so these three texts ignore the
        // context's code page, unlike those of the one- and two-field runners.
        TakeNarrow(dialog.text1, trim, false, text1);
        TakeNarrow(dialog.text2, trim, false, text2);
        TakeNarrow(dialog.text3, trim, false, text3);
        check1 = dialog.check1;
        check2 = dialog.check2;
      });
}

int RunSimple5EditDialog(wxWindow* parent, const char* baseName, SharedString& text1,
                         SharedString& text2, SharedString& text3, SharedString& text4,
                         SharedString& text5, int32_t trim) {
  // Pointers to the caller's own strings let both loops pair targets[i] with texts[i]. They stay
  // valid because the dialog is modal and ends before this function returns. If a caller passed
  // one string for two parameters, the later index would win.
  SharedString* const targets[5] = {&text1, &text2, &text3, &text4, &text5};
  return RunModalDialog<Cwm_Simple5EditDlg>(
      parent, baseName,
      [&](Cwm_Simple5EditDlg& dialog) {
        for (int i = 0; i < 5; ++i) {
          dialog.texts[i] = WxFromAnsi(*targets[i]);
        }
      },
      [&](Cwm_Simple5EditDlg& dialog) {
        for (int i = 0; i < 5; ++i) {
          TakeNarrow(dialog.texts[i], trim, false, *targets[i]);
        }
      });
}

} // namespace brask
