// The S/MIME entry dialogs of the certificate rule lists: a certificate rule (comment, from, to,
// certificate file), a decryption rule (the same and whether to verify and to remove the
// encryption) and a policy (comment, from, to, the problems to look for as a bit mask over a
// list of option names, and an action chosen from a list). They work on separate fields only;
// the pages split and join the rule entries.
//
// Templates "EditSMIMECert" and "EditSMIMEDecr": edits 586 (comment), 670 (from), 588 (to), the
// certificate combo box 703 (a drop-down list with an edit field, so any name can be typed), and
// on the decryption dialog the check boxes 690 (verify) and 691 (remove). Template
// "EditSMIMEPol": edits 586, 670, 588, the check list 698 (option i ticked for bit i of the mask)
// and the action list 697.
//
// On OK every text must hold more than spaces ("Blank field is not allowed!") and fit
// "brask.ini" (ValidateIniText); a refusal keeps the dialog open on that field. The runners
// return 1 after OK with the caller's values replaced, 2 after Cancel with nothing changed, -1
// after "Unable to create dialog box: " and the full template name.
//
// GUI thread only.
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "panel/shell/sim_dialog.h"

#include <wx/string.h>

class wxCheckListBox;

#include <cstdint>

namespace brask {

// NOLINTBEGIN(readability-identifier-naming): the dialog classes keep their established names.

class Cwm_SMIMECertEditDlg : public CSimModalDlg {
public:
  using CSimModalDlg::CSimModalDlg;

  // Adds the file names to 703 (each once, letter case ignored), centres the dialog, then the
  // loading exchange.
  bool OnInitDialog() override;
  void DoDataExchange(CDataExchange& dx) override;

  wxString comment;
  wxString from;
  wxString to;
  wxString certificate;
  StringArray fileNames;
};

class Cwm_SMIMEDecrEditDlg : public Cwm_SMIMECertEditDlg {
public:
  using Cwm_SMIMECertEditDlg::Cwm_SMIMECertEditDlg;

  void DoDataExchange(CDataExchange& dx) override;

  int32_t verify = 0;
  int32_t remove = 0;
};

class Cwm_SMIMEPolDlg : public CSimModalDlg {
public:
  using CSimModalDlg::CSimModalDlg;

  // Centres the dialog, fills 697 with the action names and 698 with the option names (item i
  // ticked when bit i mod 32 of the mask is set), then the loading exchange.
  bool OnInitDialog() override;
  void DoDataExchange(CDataExchange& dx) override;
  // Rebuilds the mask from the ticked options (bit i mod 32 for item i), then the usual OK.
  void OnOK() override;

  wxString comment;
  wxString from;
  wxString to;
  StringArray optionNames;
  uint32_t optionMask = 0;
  wxCheckListBox* optionList = nullptr; // 698, owned by the dialog's window
  StringArray actionNames;
  int32_t actionIndex = -1; // -1: no action chosen
};

// NOLINTEND(readability-identifier-naming)

// trim != 0 removes trailing spaces from every returned text (the pages pass 0).
int RunSmimeCertEditDialog(wxWindow* parent, const char* baseName, SharedString& comment,
                           SharedString& from, SharedString& to, SharedString& certificate,
                           const StringArray& fileNames, int32_t trim);
int RunSmimeDecrEditDialog(wxWindow* parent, const char* baseName, SharedString& comment,
                           SharedString& from, SharedString& to, SharedString& certificate,
                           const StringArray& fileNames, int32_t& verify, int32_t& remove,
                           int32_t trim);
// The policy dialog: mask and action index come back after OK only; an action list without a
// selection gives the index -1.
int RunSmimePolicyDialog(wxWindow* parent, const char* baseName, SharedString& comment,
                         SharedString& from, SharedString& to, uint32_t& optionMask,
                         const StringArray& optionNames, int32_t& actionIndex,
                         const StringArray& actionNames, int32_t trim);

} // namespace brask
