// The pages of the Options sheet's further spam checks. In the Spam group they are, in order,
// the third ("CCS"), sixth ("SPF"), eighth to twelfth ("SURBL", "Senderbase", "Backscatter",
// "Envelope", "Image"), thirteenth and fourteenth ("UDM", "Approve") pages and the last one
// ("Phishing"); "SPF" and "Envelope" are also pages of the default group.
//
// Checksum service (template "IniCCS", tab "CCS", help anchor "ccs"):
//   574 "Enable Central Checksum Service ..."  InboundBlockCCS   switches 584, 575, 576, 577
//   584 "Threshold:"                            InboundBlockCCSThreshold (item index = value:
//                                               0 more than 200, 1 more than 100, 2 more than
//                                               25, 3 report only)
//   575                                         VerboseCCS
//   576 "Action:"                               InboundBlockCCSNDRTyp
//   577 "&Exclude..."                           exclusion sheet over InboundExclBlockCCS*
//
// SPF ("IniSPF", "SPF", "spf"): 466 InboundBlockSPF switches every other control; 591
// InboundBlockSPFSoftFail, 592 InboundBlockSPFNeutral, 468 InboundSPFUseDefTXT, 470
// InboundSPFDefTXT (stored exactly as typed, spaces included; enabled while 466 and 468 are
// set, saved in every case), 238 InboundSPFIPHeader, 483 InboundBlockSPFSMTPLevel, 484
// VerboseSPF, 469 InboundBlockSPFNDRTyp, 471 exclusion sheet over InboundExclBlockSPF*.
//
// SURBL ("IniSURBL", "SURBL", "surbl"): 495 InboundBlockSURBL switches 494 VerboseSURBL, 496
// InboundBlockSURBLNDRTyp and 497 (InboundExclBlockSURBL*).
// Senderbase ("IniSEBA", "Senderbase", "seba"): 640 InboundBlockSEBA switches 639 VerboseSEBA,
// 637 InboundBlockSEBANDRTyp and 638 (InboundExclBlockSEBA*).
// Backscatter ("IniBCKS", "Backscatter", "backscatter"): 666 InboundBlockBCKS switches 667
// InboundBlockBCKSNDRTyp and 668 (InboundExclBlockBCKS*).
//
// Image ("IniImg", "Image", "img"): six detectors 610 InboundBlockEMP, 619 InboundBlockMBP (its
// picture size 646 InboundBlockMBPWidth, 645 InboundBlockMBPHeight), 693 InboundBlockMLP (695
// InboundBlockMLPWidth, 694 InboundBlockMLPHeight), 652 InboundBlockAPD, 653 InboundBlockRRZ,
// 660 InboundBlockGRE; the sizes follow their own detector, unsigned numbers without a range;
// 611 InboundBlockEMPNDRTyp and 612 (InboundExclBlockEMP*) are enabled while any detector is set.
//
// Envelope ("IniEnv", "Envelope", "envelope"): 191 InboundBlockNoTo / 300 / 281, 237
// InboundBlockNoFrom / 301 / 282, 436 InboundBlockFromUs / 439 / 438, each action
// (InboundBlockNoToNDRTyp, InboundBlockNoFromNDRTyp, InboundBlockFromUsNDRTyp) and exclusion
// sheet (InboundExclBlockNoTo*, ...NoFrom*, ...FromUs*) following only its own check box. The
// faked-MX row 326 / 329 / 328 is always disabled: InboundBlockNoMx is never read and always
// saved as no, InboundBlockNoMxNDRTyp is loaded and saved like the other actions, but the
// junk-folder check skips it (the user cannot change a disabled box, so a stored junk-folder
// action there would make the page impossible to save).
//
// UDM ("IniUDM", "UDM", "udm"): 594 InboundBlockUDM switches 596 InboundBlockUDMExe, 597
// InboundBlockUDMArg (both trailing blanks cut on save, refused blank while 594 is set), 595
// InboundBlockUDMExeVerbose, 632 InboundBlockUDMSerialize, 598 InboundBlockUDMNDRTyp, 599
// (InboundExclBlockUDM*). A new action marks the page modified like every other action box.
// Approve ("IniApr", "Approve", "approve"): 614 InboundApproveAction switches 617
// InboundApproveActionExe, 618 InboundApproveActionArg (as the UDM fields), 615
// InboundApproveActionOnlySpam, 616 InboundApproveActionExeVerbose, 620
// InboundApproveActionSerialize. No action, no exclusion sheet.
//
// Phishing ("IniPhi", "Phishing", "phishing"): 593 InboundBlockPhi switches 602
// InboundBlockPhiUseURL, 600 InboundBlockPhiIgnoreMatchingBaseDomain (by 593 alone), 599
// InboundBlockPhiUseSPF, 709 InboundBlockPhiUseDKIM, 601 VerbosePhi, 595 InboundBlockPhiNDRTyp
// and 594 (InboundExclBlockPhi*).
//
// A disabled control keeps its value and is written like the others. Every action combo box
// refuses the junk-folder action without the content-filter add-on (the faked-MX one excepted).
// The exclusion sheets write their keys themselves on their own OK; the pages are not marked
// modified by them.
//
// GUI thread only.
#pragma once

#include "panel/sheets/config_page.h"
#include "panel/sheets/exclusion_sheet.h"

#include <wx/string.h>

#include <cstdint>

namespace brask {

// The controls and keys of a check that one box switches on: its verbose-log box (id 0 and a
// null key when the page has none), its action and its exclusion button.
struct SwitchedCheck {
  int32_t enableId;
  const char* enableKey;
  int32_t verboseId;
  const char* verboseKey;
  int32_t actionId;
  const char* actionKey;
  int32_t excludeId;
  ExclusionKeys exclusion;
};

// A page of one switched check (the base of the checksum-service, SURBL, Senderbase and
// backscatter pages).
class SwitchedCheckPage : public ConfigPage {
public:
  SwitchedCheckPage(const SharedString& templateName, const SwitchedCheck& check);

  // The switch, the verbose flag, the action.
  bool LoadFromConfig() override;
  // Fills the action box; clicks of the switch and the verbose box refresh the page.
  void PrepareControls() override;
  void UpdateControlStates() override;
  // The switch, the verbose box, the action with the junk-folder check, UpdateControlStates.
  void DoDataExchange(CDataExchange& dx) override;
  // The switch, the action, the verbose flag.
  void SaveFields() override;

  int32_t enable = 0;
  int32_t verbose = 0;
  ComboField action;

protected:
  // The exchange of the three controls without the closing UpdateControlStates.
  void ExchangeCheck(CDataExchange& dx);

  const SwitchedCheck& Check() const { return check_; }

private:
  const SwitchedCheck& check_;
};

// NOLINTBEGIN(readability-identifier-naming): the page classes keep their names.
class Cwm_IniCCSPage : public SwitchedCheckPage {
public:
  explicit Cwm_IniCCSPage(const SharedString& templateName);

  // The switched check, then InboundBlockCCSThreshold.
  bool LoadFromConfig() override;
  // The action box, then the four thresholds into 584.
  void PrepareControls() override;
  void UpdateControlStates() override;
  // 574, 575, 576 with the junk-folder check, 584, UpdateControlStates.
  void DoDataExchange(CDataExchange& dx) override;
  void SaveFields() override;

  ComboField threshold;
};

class Cwm_IniSURBLPage : public SwitchedCheckPage {
public:
  explicit Cwm_IniSURBLPage(const SharedString& templateName);
};

class Cwm_IniSEBAPage : public SwitchedCheckPage {
public:
  explicit Cwm_IniSEBAPage(const SharedString& templateName);
};

class Cwm_IniBCKSPage : public SwitchedCheckPage {
public:
  explicit Cwm_IniBCKSPage(const SharedString& templateName);
};

class Cwm_IniSPFPage : public ConfigPage {
public:
  explicit Cwm_IniSPFPage(const SharedString& templateName);

  bool LoadFromConfig() override;
  void PrepareControls() override;
  void UpdateControlStates() override;
  // 484, 468, 470, 466, 591, 592, 238, 469 with the junk-folder check, 483, UpdateControlStates.
  void DoDataExchange(CDataExchange& dx) override;
  void SaveFields() override;

  int32_t enable = 0;
  int32_t softFail = 0;
  int32_t neutral = 0;
  int32_t useDefault = 0;
  wxString defaultRecord;
  int32_t ipHeader = 0;
  int32_t smtpLevel = 0;
  int32_t verbose = 0;
  ComboField action;
};

class Cwm_IniImgPage : public ConfigPage {
public:
  explicit Cwm_IniImgPage(const SharedString& templateName);

  bool LoadFromConfig() override;
  void PrepareControls() override;
  void UpdateControlStates() override;
  // The six detectors, 645, 646, 694, 695 (unsigned numbers), 611 with the junk-folder check,
  // UpdateControlStates.
  void DoDataExchange(CDataExchange& dx) override;
  void SaveFields() override;

  int32_t emptyWithPicture = 0;
  int32_t htmlLargePicture = 0;
  int32_t largePicture = 0;
  int32_t emptyWithPdf = 0;
  int32_t emptyWithArchive = 0;
  int32_t greetingCard = 0;
  uint32_t htmlWidth = 0;
  uint32_t htmlHeight = 0;
  uint32_t largeWidth = 0;
  uint32_t largeHeight = 0;
  ComboField action;
};

class Cwm_IniEnvPage : public ConfigPage {
public:
  explicit Cwm_IniEnvPage(const SharedString& templateName);

  // InboundBlockNoTo, the faked-MX field set to 0, InboundBlockNoFrom, InboundBlockFromUs, the
  // four actions.
  bool LoadFromConfig() override;
  // Fills 300, 301, 329, 439; binds the three enabled exclusion buttons.
  void PrepareControls() override;
  void UpdateControlStates() override;
  // 191, 300, 237, 301, 326, 329, 436, 439; the junk-folder check after 300, 301 and 439.
  void DoDataExchange(CDataExchange& dx) override;
  // InboundBlockNoTo, InboundBlockNoMx, InboundBlockNoFrom, InboundBlockFromUs, the four actions.
  void SaveFields() override;

  int32_t noTo = 0;
  int32_t noFrom = 0;
  int32_t fromUs = 0;
  int32_t fakedMx = 0;
  ComboField noToAction;
  ComboField noFromAction;
  ComboField fromUsAction;
  ComboField fakedMxAction;
};

// The two external-program pages: a switch, the program and its parameters (not blank while the
// switch is set, trailing blanks cut on save) and their flags.
class Cwm_IniUDMPage : public ConfigPage {
public:
  explicit Cwm_IniUDMPage(const SharedString& templateName);

  bool LoadFromConfig() override;
  void PrepareControls() override;
  void UpdateControlStates() override;
  // 594, 595, 596, 597 (not blank while 594 is set), 632, 598 with the junk-folder check,
  // UpdateControlStates.
  void DoDataExchange(CDataExchange& dx) override;
  void SaveFields() override;

  int32_t enable = 0;
  int32_t verbose = 0;
  wxString program;
  wxString parameters;
  int32_t serialize = 0;
  ComboField action;
};

class Cwm_IniAprPage : public ConfigPage {
public:
  explicit Cwm_IniAprPage(const SharedString& templateName);

  bool LoadFromConfig() override;
  void PrepareControls() override;
  void UpdateControlStates() override;
  // 614, 615, 616, 620, 617, 618 (not blank while 614 is set), UpdateControlStates.
  void DoDataExchange(CDataExchange& dx) override;
  void SaveFields() override;

  int32_t enable = 0;
  int32_t onlySpam = 0;
  int32_t verbose = 0;
  int32_t serialize = 0;
  wxString program;
  wxString parameters;
};

class Cwm_IniPhiPage : public ConfigPage {
public:
  explicit Cwm_IniPhiPage(const SharedString& templateName);

  bool LoadFromConfig() override;
  void PrepareControls() override;
  void UpdateControlStates() override;
  // 593, 599, 709, 602, 600, 601, 595 with the junk-folder check, UpdateControlStates.
  void DoDataExchange(CDataExchange& dx) override;
  void SaveFields() override;

  int32_t enable = 0;
  int32_t useSpf = 0;
  int32_t useDkim = 0;
  int32_t useUrl = 0;
  int32_t ignoreBaseDomain = 0;
  int32_t verbose = 0;
  ComboField action;
};

// NOLINTEND(readability-identifier-naming)

} // namespace brask
