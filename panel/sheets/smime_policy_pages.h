// The last three pages of the Options sheet's S/MIME group (group 9): Inbound Policy, Outbound
// Policy and Options.
//
// The two policy pages are S/MIME rule list pages (rule_list_page.h) whose rules say what the
// server does with a message when an S/MIME operation fails for it. A policy rule is an S/MIME
// rule entry (rule_entries.h) whose action field holds the page's action code and whose kinds
// field holds a bit mask over the page's failure kinds (bit i: kind i of the page's list).
// Certificate and flags are written empty and 0 by New and kept as read by Edit.
//
//   Inbound Policy ("IniSMIMEInPol", key InboundSMIMEPolicy): seven failure kinds; the action is
//   one of the nine actions of the inbound checks (action_combo.h), stored as its code; New
//   presets the kinds 35 (bits 0, 1, 5) and the code 4 (a non-delivery report, item 1).
//   Outbound Policy ("IniSMIMEOutPol", key OutboundSMIMEPolicy): six failure kinds; the action is
//   one of the three outbound actions, stored as its item index; New presets the kinds 39 (bits
//   0, 1, 2, 5) and the action 2 (a non-delivery report).
//
// Both show the columns Comment, from e-mail, to e-mail, Action (the text of the stored action;
// empty when it is none of the page's actions) and Policy (the short texts of the set bits of the
// page's kinds, joined by "," without a space; higher bits are not shown). Their entry dialog is
// "EditSMIMEPol" (RunSmimePolicyDialog, trim off). A stored action outside the page's actions
// opens the dialog with no action selected; OK without choosing one keeps the stored code.
//
// Options ("IniSMIMEOpt"): an ordinary settings page:
//   686 "Certificate authority certificate file:"  SMIMECACert (text; trailing blanks cut on save)
//       an editable drop-down list whose items are the "*.pem" files of the S/MIME certificate
//       folder (ListSmimeCertificateFiles); any name can be typed; a text change marks the page
//       modified
//   687 "Collect the public certificate ..."       InboundSMIMESignWriteDBCert (a click runs
//                                                  Refresh)
//   692 "Log detailed S/MIME description"          VerboseSMIME (a click marks the page modified)
// Nothing is checked on save apart from what "brask.ini" cannot hold (ValidateIniText).
//
// The list and cell functions read the current language; the pages run on the GUI thread only.
#pragma once

#include "foundation/message_text.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "panel/sheets/config_page.h"
#include "panel/sheets/rule_list_page.h"

#include <wx/string.h>

#include <cstdint>
#include <span>

namespace brask {

// One failure kind of a policy page: its text in the entry dialog and in the grid.
struct SmimeFailureKind {
  const MessageRow* dialogText;
  const MessageRow* cellText;
};

// The failure kinds in bit order.
std::span<const SmimeFailureKind> InboundSmimeFailureKinds();
std::span<const SmimeFailureKind> OutboundSmimeFailureKinds();
// Their dialog texts in bit order, in the current language: seven and six.
StringArray ListInboundSmimeFailureKinds();
StringArray ListOutboundSmimeFailureKinds();
// The Policy cell of a kinds mask: the grid texts of the set bits that have a kind, lowest bit
// first, joined by ",".
SharedString SmimeFailureKindsCell(std::span<const SmimeFailureKind> kinds, int32_t mask);

// What makes a policy page of its own: its failure kinds, its action texts and how a stored code
// maps onto their item index (-1 for a code that has no item), and the presets of New.
struct SmimePolicyScheme {
  std::span<const SmimeFailureKind> (*kinds)();
  StringArray (*actionTexts)();
  int32_t (*indexOfCode)(int32_t code);
  int32_t (*codeOfIndex)(int32_t index);
  int32_t presetKinds;
  int32_t presetCode;
};

// NOLINTBEGIN(readability-identifier-naming): the page classes keep their names.
class SmimePolicyPage : public SmimeRuleListPage {
public:
  SmimePolicyPage(const SharedString& templateName, const char* keyName,
                  const SmimePolicyScheme& scheme);

  // The Action cell of a stored code.
  SharedString ActionCell(int32_t code) const;

protected:
  std::vector<const MessageRow*> ColumnTitleRows() const override;
  void AppendPageCells(const SmimeRuleFields& fields, StringArray& row) const override;
  int RunEntryDialog(const SharedString* current, SharedString& entryOut) override;

private:
  const SmimePolicyScheme& scheme_;
};

class Cwm_IniSMIMEInPolPage : public SmimePolicyPage {
public:
  explicit Cwm_IniSMIMEInPolPage(const SharedString& templateName);
};

class Cwm_IniSMIMEOutPolPage : public SmimePolicyPage {
public:
  explicit Cwm_IniSMIMEOutPolPage(const SharedString& templateName);
};

class Cwm_IniSMIMEOptPage : public ConfigPage {
public:
  explicit Cwm_IniSMIMEOptPage(const SharedString& templateName);

  // The two flags and the file name.
  bool LoadFromConfig() override;
  // Adds the certificate folder's files to 686 and binds the controls.
  void PrepareControls() override;
  // Reads 687 and 692 into their fields, then the shared steps (the modified mark).
  void Refresh() override;
  // 687, 692 and the text of 686.
  void DoDataExchange(CDataExchange& dx) override;
  void SaveFields() override;

  int32_t collect = 0;
  int32_t verbose = 0;
  wxString authorityFile;
};

// NOLINTEND(readability-identifier-naming)

} // namespace brask
