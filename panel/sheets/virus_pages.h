// The Virus group of the Options sheet: how the server hands messages to an external virus
// scanner.
//
// On-Demand Scan (template "IniViD", tab "On-Demand Scan", help anchor "virus"):
//   26 ScanInboundMessages, 25 ScanOutboundMessages   either switches 27, 28, 29 and 30
//   27 "Virus scanner:"  VirusScannerTyp (item index = stored value; virus_scanner_presets.h):
//                        choosing an item fills 28 and 29 with its program and arguments
//                        ("Custom" empties both); the stored program and arguments are shown
//                        as stored, never the loaded item's
//   28 "Executable:"     VirusScanner; 30 "&Browse..." picks a program file into it
//   29 "Arguments:"      VirusScannerPara
// While scanning is switched on, 28 and 29 must not be blank and a program that cannot be found
// (a relative name counts from the program folder) asks "File ... not found!" / "Would you
// like to continue?"; No keeps the page open on 28 and writes nothing.
//
// On-Access Scan ("IniViA", "On-Access Scan", "virus-ona"): 26 ScanInboundMessagesOnAccess, 25
// ScanOutboundMessagesOnAccess switch 633 VirusScannerOnAccessPath (not blank while either is
// set; not tested for existence) and its folder button 634.
//
// Options ("IniViO", "Options", "virus-opt"): 188 VirusScannerScanRawMsg, 476
// VirusScannerScanZip, 477 VirusScannerSerialize, 688 VirusScannerOnAccessUseExt, 179
// DebugVirusScanner, 475 VirusScannerScanAlways, 536 and 535 the exclusion sheets over
// InboundExclVirusScan* and OutboundExclVirusScan*, 55 InboundVirusNDRTyp and 56
// OutboundVirusNDRTyp (six actions, item index = stored value). All ten are enabled together
// when, as the page is first shown, one of the four stored scan switches is yes; a switch
// ticked on a scan page counts once it has been written and the sheet is opened again.
//
// A stored scanner choice outside 0 to 14 or an action outside 0 to 5 selects no item and is
// written back unchanged. Texts refuse what "brask.ini" cannot hold and lose their trailing
// blanks on save. The exclusion sheets write their keys themselves; they do not mark the page.
//
// GUI thread only.
#pragma once

#include "panel/sheets/config_page.h"

#include <wx/string.h>

#include <cstdint>

namespace brask {

// NOLINTBEGIN(readability-identifier-naming): the page classes keep their names.
class Cwm_IniViDPage : public ConfigPage {
public:
  explicit Cwm_IniViDPage(const SharedString& templateName);

  // LoadFromConfig, the fifteen scanner names, UpdateControlStates, then the loading exchange.
  bool OnInitDialog() override;
  // ScanOutboundMessages, ScanInboundMessages, VirusScanner, VirusScannerPara, VirusScannerTyp.
  bool LoadFromConfig() override;
  // 25 and 26 as state checks, 27 to the preset choice, 28 and 29 mark the page modified, 30
  // picks the program.
  void PrepareControls() override;
  // 27 to 30 while either scan switch is ticked.
  void UpdateControlStates() override;
  // 25, 26, 27, 28 (while scanning: not blank, then found or confirmed), 29 (while scanning:
  // not blank); UpdateControlStates.
  void DoDataExchange(CDataExchange& dx) override;
  void SaveFields() override;

  // A new item of 27: its program and arguments into 28 and 29, UpdateControlStates, modified.
  void OnPresetChosen();
  // The open dialog on the text of 28 (file type "Programs", every file); a chosen file's full
  // path goes into 28. Cancel changes nothing.
  void OnBrowseProgram();

  int32_t scanOutbound = 0;
  int32_t scanInbound = 0;
  ComboField scanner;
  wxString program;
  wxString arguments;
};

class Cwm_IniViAPage : public ConfigPage {
public:
  explicit Cwm_IniViAPage(const SharedString& templateName);

  // ScanOutboundMessagesOnAccess, ScanInboundMessagesOnAccess, VirusScannerOnAccessPath.
  bool LoadFromConfig() override;
  // 25 and 26 as state checks, 633 marks the page modified, 634 picks 633.
  void PrepareControls() override;
  // 633 and 634 while either switch is ticked.
  void UpdateControlStates() override;
  // 25, 26, 633 (not blank while either is ticked); UpdateControlStates.
  void DoDataExchange(CDataExchange& dx) override;
  void SaveFields() override;

  int32_t scanOutbound = 0;
  int32_t scanInbound = 0;
  wxString folder;
};

class Cwm_IniViOPage : public ConfigPage {
public:
  explicit Cwm_IniViOPage(const SharedString& templateName);

  // LoadFromConfig, the six actions into 55 and 56, UpdateControlStates, then the loading
  // exchange.
  bool OnInitDialog() override;
  // DebugVirusScanner, VirusScannerScanRawMsg, VirusScannerScanAlways, VirusScannerSerialize,
  // VirusScannerScanZip, VirusScannerOnAccessUseExt, InboundVirusNDRTyp, OutboundVirusNDRTyp.
  bool LoadFromConfig() override;
  // The six check boxes and the two actions mark the page modified; 536 and 535 open the
  // exclusion sheets.
  void PrepareControls() override;
  // The ten controls enabled when ScanOutboundMessages, ScanInboundMessages,
  // ScanOutboundMessagesOnAccess or ScanInboundMessagesOnAccess is yes in the store. Runs once,
  // when the page is first shown.
  void UpdateControlStates() override;
  // 179, 188, 475, 477, 476, 688, 55, 56.
  void DoDataExchange(CDataExchange& dx) override;
  void SaveFields() override;

  int32_t debug = 0;
  int32_t scanRawMessage = 0;
  int32_t scanAlways = 0;
  int32_t serialize = 0;
  int32_t scanZip = 0;
  int32_t useExtension = 0;
  ComboField inboundAction;
  ComboField outboundAction;
};

// NOLINTEND(readability-identifier-naming)

// The six virus actions in item order, in the current language: discard, encapsulate and
// forward to postmaster, encapsulate and send to recipient, the same without attachments, a
// non-delivery report to the sender, forward to recipient.
StringArray ListVirusActionTexts();

} // namespace brask
