// The four general edit dialogs and their runners: one value; a value and its comment; three
// texts and two check boxes; five texts. The caller picks the template (and so the caption and
// the labels) by its base name; the fields are found by fixed control ids (edit_templates.h).
//
// On OK every required field must hold more than spaces ("Blank field is not allowed!") and every
// text must fit "brask.ini" (validators.h, ValidateIniText); a refusal keeps the dialog open with
// the focus on the field. The runners return 1 after OK with the caller's texts replaced, 2 after
// Cancel (Esc, the close box) with nothing changed, -1 after "Unable to create dialog box: " and
// the full template name when the template is missing.
//
// GUI thread only.
#pragma once

#include "foundation/shared_string.h"
#include "panel/shell/sim_dialog.h"
#include "panel/shell/validators.h"

#include <wx/string.h>

#include <cstdint>

namespace brask {

// NOLINTBEGIN(readability-identifier-naming): the dialog classes keep their established names.

// Field 39: the value (required).
class Cwm_SimpleEditDlg : public CSimModalDlg {
public:
  using CSimModalDlg::CSimModalDlg;

  bool OnInitDialog() override;
  void DoDataExchange(CDataExchange& dx) override;

  wxString value;
};

// Field 39: the value (required); field 670: its comment (may be empty). wideKey: the texts go
// into a UTF-16 key, so characters outside Windows-1252 are kept.
class Cwm_Simple2EditDlg : public CSimModalDlg {
public:
  using CSimModalDlg::CSimModalDlg;

  bool OnInitDialog() override;
  void DoDataExchange(CDataExchange& dx) override;

  wxString value;
  wxString comment;
  bool wideKey = false;
};

// Fields 586, 670, 588 (all required) and the check boxes 690, 691 (0 clear, 1 ticked, 2
// undetermined; any other value shows clear and comes back as 0).
class Cwm_Simple3l2EditDlg : public CSimModalDlg {
public:
  using CSimModalDlg::CSimModalDlg;

  bool OnInitDialog() override;
  void DoDataExchange(CDataExchange& dx) override;

  wxString text1;
  wxString text2;
  wxString text3;
  int32_t check1 = 0;
  int32_t check2 = 0;
};

// Fields 586, 670, 588, 685 and 704 (all required).
class Cwm_Simple5EditDlg : public CSimModalDlg {
public:
  using CSimModalDlg::CSimModalDlg;

  bool OnInitDialog() override;
  void DoDataExchange(CDataExchange& dx) override;

  wxString texts[5];
};

// NOLINTEND(readability-identifier-naming)

// The runners. trim != 0 removes trailing spaces (not other white space) from every returned
// text; leading spaces always stay. While the application context's text code page is 1 (OEM),
// the one- and two-field runners return texts beyond 7-bit ASCII in the OEM code page.
int RunSimpleEditDialog(wxWindow* parent, const char* baseName, SharedString& value, int32_t trim);
int RunSimple2EditDialog(wxWindow* parent, const char* baseName, SharedString& value,
                         SharedString& comment, int32_t trim);
// The form for the bindings of UTF-16 keys: every character the key can hold is accepted.
int RunSimple2EditDialog(wxWindow* parent, const char* baseName, WideString& value,
                         WideString& comment, int32_t trim);
int RunSimple3l2EditDialog(wxWindow* parent, const char* baseName, SharedString& text1,
                           SharedString& text2, SharedString& text3, int32_t& check1,
                           int32_t& check2, int32_t trim);
int RunSimple5EditDialog(wxWindow* parent, const char* baseName, SharedString& text1,
                         SharedString& text2, SharedString& text3, SharedString& text4,
                         SharedString& text5, int32_t trim);

} // namespace brask
