// The On-Demand Scan, On-Access Scan and Options pages of the Options sheet's Virus group.
#include "panel/sheets/virus_pages.h"

#include "config/config_keys.h"
#include "foundation/message_text.h"
#include "panel/resources/virus_page_templates.h"
#include "panel/resources/wx_text.h"
#include "panel/sheets/exclusion_sheet.h"
#include "panel/sheets/page_controls.h"
#include "panel/sheets/page_texts.h"
#include "panel/sheets/virus_scanner_presets.h"
#include "panel/shell/data_exchange.h"
#include "panel/shell/validators.h"
#include "panel/shell/window_helpers.h"

#include <wx/ctrlsub.h>
#include <wx/textctrl.h>

#include <array>

namespace brask {
namespace {

// The longest program path the open dialog starts from.
constexpr int32_t kMaxProgramPath = 259;

// The virus actions in item order (the item index is the stored value).
constexpr std::array<const MessageRow*, 6> kVirusActionRows = {&kRowActionDiscard,
                                                               &kRowActionEncapsulatePostmaster,
                                                               &kRowActionEncapsulateRecipient,
                                                               &kRowActionEncapsulateNoAttachments,
                                                               &kRowActionSendNdr,
                                                               &kRowActionForwardRecipient};

// The keys whose switch turns the Options page on, in the order they are asked.
constexpr std::array<const char*, 4> kScanSwitchKeys = {
    keyname::ScanOutboundMessages, keyname::ScanInboundMessages,
    keyname::ScanOutboundMessagesOnAccess, keyname::ScanInboundMessagesOnAccess};

// A program, argument or folder text: not blank while required, nothing "brask.ini" cannot hold.
void DdxScannerText(CDataExchange& dx, int32_t controlId, wxString& value, bool required) {
  // The exchange comes first so that both checks below look at the text as it now stands in value.
  // The blank check depends on required, so a page whose scan switches are off accepts an empty
  // field.
  DdxText(dx, controlId, value);
  if (required) {
    ValidateNotBlank(dx, value);
  }
  ValidateIniText(dx, value, IniTextForm::NarrowValue);
}

// Positions in a StringArray count from 1 while list items count from 0, so the text at position 1
// becomes item 0 and the six virus actions become items 0 to 5. Texts are appended without
// clearing the list, so a second call on the same control would double its items. A missing
// control, or one that holds no items, is skipped.
void FillList(wxWindow& page, int32_t controlId, const StringArray& texts) {
  if (auto* box = dynamic_cast<wxItemContainer*>(page.FindWindow(controlId))) {
    for (uint32_t position = 1; position <= texts.Count(); ++position) {
      box->Append(WxFromAnsi(*texts.At(position)));
    }
  }
}

void SetFieldText(wxWindow& page, int32_t controlId, const SharedString& text) {
  if (auto* field = dynamic_cast<wxTextCtrl*>(page.FindWindow(controlId))) {
    // SetValue sends the change notification, which marks the page modified.
    field->SetValue(WxFromAnsi(text));
  }
}

} // namespace

// The row order fixes the item index and with it the stored number: moving a row would give
// existing settings another action. The texts are looked up on each call, not kept.
StringArray ListVirusActionTexts() {
  StringArray texts;
  for (const MessageRow* row : kVirusActionRows) {
    texts.Append(SharedString(GetLocalizedText(*row)));
  }
  return texts;
}

// ---- On-Demand Scan --------------------------------------------------------------------------

Cwm_IniViDPage::Cwm_IniViDPage(const SharedString& templateName) : ConfigPage(templateName) {
}

bool Cwm_IniViDPage::OnInitDialog() {
  (void)LoadFromConfig();
  // The names must be in the list before OnInitDialogNoLoad runs its loading exchange, which
  // selects scanner.index: an item can be selected only once it exists.
  StringArray names;
  ListVirusScannerPresets(names);
  FillList(*this, kCtlVirusPreset, names);
  return OnInitDialogNoLoad();
}

bool Cwm_IniViDPage::LoadFromConfig() {
  scanOutbound = LoadIntKey(keyname::ScanOutboundMessages);
  scanInbound = LoadIntKey(keyname::ScanInboundMessages);
  program = LoadTextKeyForEdit(keyname::VirusScanner);
  arguments = LoadTextKeyForEdit(keyname::VirusScannerPara);
  LoadIndexField(scanner, keyname::VirusScannerTyp);
  return ConfigPage::LoadFromConfig();
}

// The two switches are bound together with their fields because UpdateControlStates decides from
// scanOutbound and scanInbound, not from the check boxes. The program and argument texts decide no
// other control's state, so a plain change notification is enough for them.
void Cwm_IniViDPage::PrepareControls() {
  BindStateCheck(kCtlVirusScanOutbound, scanOutbound);
  BindStateCheck(kCtlVirusScanInbound, scanInbound);
  BindChangeNotifications({kCtlVirusProgram, kCtlVirusArguments});
  Bind(
      wxEVT_CHOICE, [this](wxCommandEvent& /*event*/) { OnPresetChosen(); }, kCtlVirusPreset);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent& /*event*/) { OnBrowseProgram(); },
      kCtlVirusBrowseProgram);
}

// Works from the fields alone, so they must be up to date before the call. One ticked switch is
// enough: 1 and 0 enable the four controls, 0 and 0 disable them.
void Cwm_IniViDPage::UpdateControlStates() {
  EnableControls(*this,
                 {kCtlVirusPreset, kCtlVirusProgram, kCtlVirusArguments, kCtlVirusBrowseProgram},
                 scanOutbound != 0 || scanInbound != 0);
}

// The check boxes are exchanged first because their new values decide whether the program and
// arguments are required. Moving them below the texts would test the texts against the previous
// switches.
void Cwm_IniViDPage::DoDataExchange(CDataExchange& dx) {
  DdxCheck(dx, kCtlVirusScanOutbound, scanOutbound);
  DdxCheck(dx, kCtlVirusScanInbound, scanInbound);
  DdxSelectionIndex(dx, kCtlVirusPreset, scanner.index);
  const bool scanning = scanOutbound != 0 || scanInbound != 0;
  DdxScannerText(dx, kCtlVirusProgram, program, scanning);
  if (scanning) {
    // The program as it is saved: trailing blanks belong to no file name.
    wxString saved = program;
    // For "Scan.exe" followed by two blanks the last other character is at 7, so everything from 8
    // on is erased. A text of blanks only, or an empty one, gives npos, and npos + 1 wraps to 0,
    // which erases the whole copy. The page's own program text stays as typed.
    saved.erase(saved.find_last_not_of(' ') + 1);
    ValidateFileExists(dx, saved, true);
  }
  DdxScannerText(dx, kCtlVirusArguments, arguments, scanning);
  // Comes last so that the enabled state follows the switch values this exchange has just
  // delivered.
  UpdateControlStates();
}

// Writes the program, arguments and preset whether or not scanning is on, so switching both scans
// off does not discard the scanner setup.
void Cwm_IniViDPage::SaveFields() {
  StoreFlagKey(keyname::ScanOutboundMessages, scanOutbound);
  StoreFlagKey(keyname::ScanInboundMessages, scanInbound);
  StoreTextKey(keyname::VirusScanner, program, true);
  StoreTextKey(keyname::VirusScannerPara, arguments, true);
  StoreIndexField(scanner, keyname::VirusScannerTyp);
}

// Reads the selection straight from the control, since no exchange has run since the user chose.
// The preset's texts go into the controls only; program and arguments take them over at the next
// exchange that reads the page.
void Cwm_IniViDPage::OnPresetChosen() {
  if (auto* box = dynamic_cast<wxItemContainerImmutable*>(FindWindow(kCtlVirusPreset))) {
    scanner.index = box->GetSelection();
  }
  // Both texts start empty and GetVirusScannerPreset leaves them alone for 0, which is how
  // "Custom" clears the two fields. Item 10, by contrast, gives "clamdscan.exe" and "<FILE>
  // --no-summary".
  SharedString executable;
  SharedString presetArguments;
  GetVirusScannerPreset(scanner.index, executable, presetArguments);
  SetFieldText(*this, kCtlVirusProgram, executable);
  SetFieldText(*this, kCtlVirusArguments, presetArguments);
  UpdateControlStates();
  // The preset list is not among the controls given to BindChangeNotifications, so the choice
  // itself has to mark the page here.
  SetModified(true);
}

// Starts from the text in the control and not from program, so a path typed but not yet saved is
// where the dialog opens.
void Cwm_IniViDPage::OnBrowseProgram() {
  SharedString path = GetDlgItemTextString(this, kCtlVirusProgram, kMaxProgramPath);
  // A caption and its pattern, separated by bars. The pattern admits every file because a scanner
  // need not be an .exe: one preset names "F-Prot.bat".
  const SharedString filter = SharedString(GetLocalizedText(kRowFilterPrograms)) + "|*.*|";
  if (PickFile(this, path, filter)) {
    SetFieldText(*this, kCtlVirusProgram, path);
  }
}

// ---- On-Access Scan --------------------------------------------------------------------------

Cwm_IniViAPage::Cwm_IniViAPage(const SharedString& templateName) : ConfigPage(templateName) {
}

// This page has no list to fill, so it overrides only the loading and leaves OnInitDialog to the
// base class.
bool Cwm_IniViAPage::LoadFromConfig() {
  scanOutbound = LoadIntKey(keyname::ScanOutboundMessagesOnAccess);
  scanInbound = LoadIntKey(keyname::ScanInboundMessagesOnAccess);
  folder = LoadTextKeyForEdit(keyname::VirusScannerOnAccessPath);
  return ConfigPage::LoadFromConfig();
}

void Cwm_IniViAPage::PrepareControls() {
  BindStateCheck(kCtlVirusScanOutbound, scanOutbound);
  BindStateCheck(kCtlVirusScanInbound, scanInbound);
  BindChangeNotifications({kCtlVirusOnAccessFolder});
  BindBrowseFolder(kCtlVirusBrowseFolder, kCtlVirusOnAccessFolder);
}

void Cwm_IniViAPage::UpdateControlStates() {
  EnableControls(*this, {kCtlVirusOnAccessFolder, kCtlVirusBrowseFolder},
                 scanOutbound != 0 || scanInbound != 0);
}

void Cwm_IniViAPage::DoDataExchange(CDataExchange& dx) {
  DdxCheck(dx, kCtlVirusScanOutbound, scanOutbound);
  DdxCheck(dx, kCtlVirusScanInbound, scanInbound);
  // The required argument is worked out after the two check box exchanges above, so it reflects
  // the switches as they are now.
  DdxScannerText(dx, kCtlVirusOnAccessFolder, folder, scanOutbound != 0 || scanInbound != 0);
  UpdateControlStates();
}

// The check boxes share their control ids with the On-Demand page but belong to the OnAccess keys,
// so the two pages never overwrite each other's switches.
void Cwm_IniViAPage::SaveFields() {
  StoreFlagKey(keyname::ScanOutboundMessagesOnAccess, scanOutbound);
  StoreFlagKey(keyname::ScanInboundMessagesOnAccess, scanInbound);
  StoreTextKey(keyname::VirusScannerOnAccessPath, folder, true);
}

// ---- Options ---------------------------------------------------------------------------------

Cwm_IniViOPage::Cwm_IniViOPage(const SharedString& templateName) : ConfigPage(templateName) {
}

bool Cwm_IniViOPage::OnInitDialog() {
  (void)LoadFromConfig();
  // One list serves both boxes, so an index means the same action inbound and outbound. As on the
  // On-Demand page, the items must exist before the exchange selects one.
  const StringArray actions = ListVirusActionTexts();
  FillList(*this, kCtlVirusInboundAction, actions);
  FillList(*this, kCtlVirusOutboundAction, actions);
  return OnInitDialogNoLoad();
}

bool Cwm_IniViOPage::LoadFromConfig() {
  debug = LoadIntKey(keyname::DebugVirusScanner);
  scanRawMessage = LoadIntKey(keyname::VirusScannerScanRawMsg);
  scanAlways = LoadIntKey(keyname::VirusScannerScanAlways);
  serialize = LoadIntKey(keyname::VirusScannerSerialize);
  scanZip = LoadIntKey(keyname::VirusScannerScanZip);
  useExtension = LoadIntKey(keyname::VirusScannerOnAccessUseExt);
  LoadIndexField(inboundAction, keyname::InboundVirusNDRTyp);
  LoadIndexField(outboundAction, keyname::OutboundVirusNDRTyp);
  return ConfigPage::LoadFromConfig();
}

void Cwm_IniViOPage::PrepareControls() {
  BindChangeNotifications({kCtlVirusScanRawMsg, kCtlVirusScanZip, kCtlVirusSerialize,
                           kCtlVirusUseExtension, kCtlVirusDebug, kCtlVirusScanAlways,
                           kCtlVirusInboundAction, kCtlVirusOutboundAction});
  // The four keys are passed by position, in the order IP, host, sender address, recipient
  // address. Both buttons must keep the same order.
  BindExclusionButton(*this, kCtlVirusInboundExclude,
                      {keyname::InboundExclVirusScanIP, keyname::InboundExclVirusScanHost,
                       keyname::InboundExclVirusScanFromAddress,
                       keyname::InboundExclVirusScanToAddress});
  BindExclusionButton(*this, kCtlVirusOutboundExclude,
                      {keyname::OutboundExclVirusScanIP, keyname::OutboundExclVirusScanHost,
                       keyname::OutboundExclVirusScanFromAddress,
                       keyname::OutboundExclVirusScanToAddress});
}

// Asks the store, not the fields of the two scan pages, because this page holds no copy of their
// switches. The search ends at the first switch that is on: with outbound off and inbound on, the
// two OnAccess keys are not read.
void Cwm_IniViOPage::UpdateControlStates() {
  bool scanning = false;
  for (const char* key : kScanSwitchKeys) {
    if (LoadIntKey(key) != 0) {
      scanning = true;
      break;
    }
  }
  EnableControls(*this,
                 {kCtlVirusScanRawMsg, kCtlVirusScanZip, kCtlVirusSerialize, kCtlVirusUseExtension,
                  kCtlVirusDebug, kCtlVirusScanAlways, kCtlVirusInboundExclude,
                  kCtlVirusOutboundExclude, kCtlVirusInboundAction, kCtlVirusOutboundAction},
                 scanning);
}

// Unlike the scan pages, this exchange does not end with UpdateControlStates: none of the values
// here affects which controls are enabled.
void Cwm_IniViOPage::DoDataExchange(CDataExchange& dx) {
  DdxCheck(dx, kCtlVirusDebug, debug);
  DdxCheck(dx, kCtlVirusScanRawMsg, scanRawMessage);
  DdxCheck(dx, kCtlVirusScanAlways, scanAlways);
  DdxCheck(dx, kCtlVirusSerialize, serialize);
  DdxCheck(dx, kCtlVirusScanZip, scanZip);
  DdxCheck(dx, kCtlVirusUseExtension, useExtension);
  DdxSelectionIndex(dx, kCtlVirusInboundAction, inboundAction.index);
  DdxSelectionIndex(dx, kCtlVirusOutboundAction, outboundAction.index);
}

void Cwm_IniViOPage::SaveFields() {
  StoreFlagKey(keyname::DebugVirusScanner, debug);
  StoreFlagKey(keyname::VirusScannerScanRawMsg, scanRawMessage);
  StoreFlagKey(keyname::VirusScannerScanAlways, scanAlways);
  StoreFlagKey(keyname::VirusScannerSerialize, serialize);
  StoreFlagKey(keyname::VirusScannerScanZip, scanZip);
  StoreFlagKey(keyname::VirusScannerOnAccessUseExt, useExtension);
  StoreIndexField(inboundAction, keyname::InboundVirusNDRTyp);
  StoreIndexField(outboundAction, keyname::OutboundVirusNDRTyp);
}

} // namespace brask
