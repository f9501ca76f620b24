// The checksum-service, SPF, SURBL, Senderbase, backscatter, image, envelope, external-program
// and phishing pages of the Options sheet.
#include "panel/sheets/spam_more_pages.h"

#include "config/config_keys.h"
#include "panel/resources/spam_more_templates.h"
#include "panel/resources/wx_text.h"
#include "panel/sheets/action_combo.h"
#include "panel/sheets/page_controls.h"
#include "panel/shell/data_exchange.h"
#include "panel/shell/validators.h"

#include <wx/ctrlsub.h>

namespace brask {
namespace {

// The values are positional: control and key of the switch, of the verbose box and of the action,
// then the Exclude button and its keys in the order IP, host, from, to. Loading goes through this
// table, but Cwm_IniCCSPage::SaveFields names its keys directly, so a key changed here has to be
// changed there too.
constexpr SwitchedCheck kCcsCheck = {
    kCtlCcsEnable,
    keyname::InboundBlockCCS,
    kCtlCcsVerbose,
    keyname::VerboseCCS,
    kCtlCcsAction,
    keyname::InboundBlockCCSNDRTyp,
    kCtlCcsExclude,
    {keyname::InboundExclBlockCCSIP, keyname::InboundExclBlockCCSHost,
     keyname::InboundExclBlockCCSFromAddress, keyname::InboundExclBlockCCSToAddress}};

// This table is all that sets the SURBL page apart; its class adds nothing but the constructor.
// SwitchedCheckPage uses the table to load, bind, exchange and store.
constexpr SwitchedCheck kSurblCheck = {
    kCtlSurblEnable,
    keyname::InboundBlockSURBL,
    kCtlSurblVerbose,
    keyname::VerboseSURBL,
    kCtlSurblAction,
    keyname::InboundBlockSURBLNDRTyp,
    kCtlSurblExclude,
    {keyname::InboundExclBlockSURBLIP, keyname::InboundExclBlockSURBLHost,
     keyname::InboundExclBlockSURBLFromAddress, keyname::InboundExclBlockSURBLToAddress}};

// Same layout as the tables above. Every id must belong to the template of the same page, since
// the shared methods look the controls up by these numbers.
constexpr SwitchedCheck kSebaCheck = {
    kCtlSebaEnable,
    keyname::InboundBlockSEBA,
    kCtlSebaVerbose,
    keyname::VerboseSEBA,
    kCtlSebaAction,
    keyname::InboundBlockSEBANDRTyp,
    kCtlSebaExclude,
    {keyname::InboundExclBlockSEBAIP, keyname::InboundExclBlockSEBAHost,
     keyname::InboundExclBlockSEBAFromAddress, keyname::InboundExclBlockSEBAToAddress}};

// This check has no verbose box. The null key is what says so: the methods of SwitchedCheckPage
// test the key, not the id, before they touch the box, so the 0 is never used as a control id.
constexpr SwitchedCheck kBcksCheck = {
    kCtlBcksEnable,
    keyname::InboundBlockBCKS,
    0,
    nullptr,
    kCtlBcksAction,
    keyname::InboundBlockBCKSNDRTyp,
    kCtlBcksExclude,
    {keyname::InboundExclBlockBCKSIP, keyname::InboundExclBlockBCKSHost,
     keyname::InboundExclBlockBCKSFromAddress, keyname::InboundExclBlockBCKSToAddress}};

// An action combo box followed by the junk-folder check.
void DdxAction(CDataExchange& dx, int32_t controlId, ComboField& action) {
  // The index must be exchanged first, because the junk-folder check looks at the field and would
  // otherwise judge the previous choice.
  DdxSelectionIndex(dx, controlId, action.index);
  ValidateJunkFolderAction(dx, action.index);
}

} // namespace

// ---- One switched check ----------------------------------------------------------------------

SwitchedCheckPage::SwitchedCheckPage(const SharedString& templateName, const SwitchedCheck& check)
    : ConfigPage(templateName), check_(check) {
}

// Without a verbose key the field is set to 0, so it has a defined value on the pages that have no
// such box. The action is loaded into a ComboField, whose index is what the combo box is set from.
bool SwitchedCheckPage::LoadFromConfig() {
  enable = LoadIntKey(check_.enableKey);
  verbose = check_.verboseKey == nullptr ? 0 : LoadIntKey(check_.verboseKey);
  LoadActionField(action, check_.actionKey);
  return ConfigPage::LoadFromConfig();
}

// FillActions puts the items into the combo box; DdxSelectionIndex can select an index only once
// they are there.
void SwitchedCheckPage::PrepareControls() {
  FillActions(*this, check_.actionId);
  BindStateCheck(check_.enableId, enable);
  // Binding without this test would look for a control with id 0 on the backscatter page.
  if (check_.verboseKey != nullptr) {
    BindStateCheck(check_.verboseId, verbose);
  }
  BindChangeNotifications({check_.actionId});
  BindExclusionButton(*this, check_.excludeId, check_.exclusion);
}

// Everything but the switch itself depends on enable. The switch must never be disabled here, or
// the user could not turn the check on again.
void SwitchedCheckPage::UpdateControlStates() {
  EnableControls(*this, {check_.actionId, check_.excludeId}, enable != 0);
  if (check_.verboseKey != nullptr) {
    EnableControls(*this, {check_.verboseId}, enable != 0);
  }
}

// Kept apart from DoDataExchange so that Cwm_IniCCSPage can add its threshold after these fields
// and still run UpdateControlStates once, at the end.
void SwitchedCheckPage::ExchangeCheck(CDataExchange& dx) {
  DdxCheck(dx, check_.enableId, enable);
  if (check_.verboseKey != nullptr) {
    DdxCheck(dx, check_.verboseId, verbose);
  }
  DdxAction(dx, check_.actionId, action);
}

// The control states follow the exchange because they depend on the enable value it leaves in the
// field.
void SwitchedCheckPage::DoDataExchange(CDataExchange& dx) {
  ExchangeCheck(dx);
  UpdateControlStates();
}

// The action and the verbose flag are stored whatever enable is, so a check that is switched off
// keeps its settings for the next time. The exclusion keys are not written here; the page has no
// fields for them.
void SwitchedCheckPage::SaveFields() {
  StoreFlagKey(check_.enableKey, enable);
  StoreActionField(action, check_.actionKey);
  if (check_.verboseKey != nullptr) {
    StoreFlagKey(check_.verboseKey, verbose);
  }
}

Cwm_IniSURBLPage::Cwm_IniSURBLPage(const SharedString& templateName)
    : SwitchedCheckPage(templateName, kSurblCheck) {
}

Cwm_IniSEBAPage::Cwm_IniSEBAPage(const SharedString& templateName)
    : SwitchedCheckPage(templateName, kSebaCheck) {
}

// With the null verbose key of kBcksCheck, the inherited verbose field stays 0 and is never
// stored.
Cwm_IniBCKSPage::Cwm_IniBCKSPage(const SharedString& templateName)
    : SwitchedCheckPage(templateName, kBcksCheck) {
}

// ---- Checksum service ------------------------------------------------------------------------

Cwm_IniCCSPage::Cwm_IniCCSPage(const SharedString& templateName)
    : SwitchedCheckPage(templateName, kCcsCheck) {
}

// The threshold is loaded before the base class's step, which ends in ConfigPage::LoadFromConfig;
// that way all fields are filled when the common part runs.
bool Cwm_IniCCSPage::LoadFromConfig() {
  LoadIndexField(threshold, keyname::InboundBlockCCSThreshold);
  return SwitchedCheckPage::LoadFromConfig();
}

// The base class prepares the shared controls; the threshold box is the one control it does not
// know, so it is filled and bound here.
void Cwm_IniCCSPage::PrepareControls() {
  SwitchedCheckPage::PrepareControls();
  // wxItemContainer is the common base of the wxWidgets choice, combo and list boxes, so this
  // works for whichever of them the template uses. A missing control gives null and is skipped.
  if (auto* items = dynamic_cast<wxItemContainer*>(FindWindow(kCtlCcsThreshold))) {
    for (const MessageRow* row : kCcsThresholdRows) {
      // The position of a row in kCcsThresholdRows becomes the item index that threshold.index
      // refers to, so reordering the rows would change which text a stored threshold shows.
      items->Append(WxFromAnsi(GetLocalizedText(*row)));
    }
  }
  BindChangeNotifications({kCtlCcsThreshold});
}

// An override, so the calls made for the shared part of the page reach the threshold box as well;
// it follows the same switch as the other controls.
void Cwm_IniCCSPage::UpdateControlStates() {
  SwitchedCheckPage::UpdateControlStates();
  EnableControls(*this, {kCtlCcsThreshold}, enable != 0);
}

// Calls ExchangeCheck and not the base class's DoDataExchange, which would update the control
// states before the threshold has been exchanged.
void Cwm_IniCCSPage::DoDataExchange(CDataExchange& dx) {
  ExchangeCheck(dx);
  // Uses DdxSelectionIndex directly, without DdxAction: the threshold is not an action, so the
  // junk-folder check has no meaning for it.
  DdxSelectionIndex(dx, kCtlCcsThreshold, threshold.index);
  UpdateControlStates();
}

// Replaces the base class's version instead of extending it, with the threshold stored between the
// action and the verbose flag. A field added to SwitchedCheckPage::SaveFields is therefore not
// stored for this page unless it is added here too.
void Cwm_IniCCSPage::SaveFields() {
  StoreFlagKey(keyname::InboundBlockCCS, enable);
  StoreActionField(action, keyname::InboundBlockCCSNDRTyp);
  StoreIndexField(threshold, keyname::InboundBlockCCSThreshold);
  StoreFlagKey(keyname::VerboseCCS, verbose);
}

// ---- SPF -------------------------------------------------------------------------------------

Cwm_IniSPFPage::Cwm_IniSPFPage(const SharedString& templateName) : ConfigPage(templateName) {
}

// The default record is loaded even when useDefault is 0, so the disabled text box still shows
// what is stored.
bool Cwm_IniSPFPage::LoadFromConfig() {
  enable = LoadIntKey(keyname::InboundBlockSPF);
  softFail = LoadIntKey(keyname::InboundBlockSPFSoftFail);
  neutral = LoadIntKey(keyname::InboundBlockSPFNeutral);
  verbose = LoadIntKey(keyname::VerboseSPF);
  useDefault = LoadIntKey(keyname::InboundSPFUseDefTXT);
  ipHeader = LoadIntKey(keyname::InboundSPFIPHeader);
  defaultRecord = LoadTextKeyForEdit(keyname::InboundSPFDefTXT);
  LoadActionField(action, keyname::InboundBlockSPFNDRTyp);
  smtpLevel = LoadIntKey(keyname::InboundBlockSPFSMTPLevel);
  return ConfigPage::LoadFromConfig();
}

// All seven flags are bound in the same way, although only enable and useDefault have an effect on
// other controls.
void Cwm_IniSPFPage::PrepareControls() {
  FillActions(*this, kCtlSpfAction);
  BindStateCheck(kCtlSpfEnable, enable);
  BindStateCheck(kCtlSpfSoftFail, softFail);
  BindStateCheck(kCtlSpfNeutral, neutral);
  BindStateCheck(kCtlSpfUseDefault, useDefault);
  BindStateCheck(kCtlSpfIpHeader, ipHeader);
  BindStateCheck(kCtlSpfSmtpLevel, smtpLevel);
  BindStateCheck(kCtlSpfVerbose, verbose);
  BindChangeNotifications({kCtlSpfAction, kCtlSpfDefault});
  BindExclusionButton(*this, kCtlSpfExclude,
                      {keyname::InboundExclBlockSPFIP, keyname::InboundExclBlockSPFHost,
                       keyname::InboundExclBlockSPFFromAddress,
                       keyname::InboundExclBlockSPFToAddress});
}

// The default record needs two switches. With enable 1 and useDefault 0, the boxes are enabled but
// the text is not; with enable 0 and useDefault 1, the text is disabled together with everything
// else.
void Cwm_IniSPFPage::UpdateControlStates() {
  const bool on = enable != 0;
  EnableControls(*this,
                 {kCtlSpfSoftFail, kCtlSpfNeutral, kCtlSpfUseDefault, kCtlSpfIpHeader,
                  kCtlSpfSmtpLevel, kCtlSpfVerbose, kCtlSpfAction, kCtlSpfExclude},
                 on);
  EnableControls(*this, {kCtlSpfDefault}, on && useDefault != 0);
}

void Cwm_IniSPFPage::DoDataExchange(CDataExchange& dx) {
  DdxCheck(dx, kCtlSpfVerbose, verbose);
  DdxCheck(dx, kCtlSpfUseDefault, useDefault);
  DdxText(dx, kCtlSpfDefault, defaultRecord);
  // Checks just whether the ini file can hold the record. Unlike the program texts of the UDM
  // page, it is not required to be filled in while the check is on, and it is checked even while
  // useDefault is 0.
  ValidateIniText(dx, defaultRecord, IniTextForm::NarrowValue);
  DdxCheck(dx, kCtlSpfEnable, enable);
  DdxCheck(dx, kCtlSpfSoftFail, softFail);
  DdxCheck(dx, kCtlSpfNeutral, neutral);
  DdxCheck(dx, kCtlSpfIpHeader, ipHeader);
  DdxAction(dx, kCtlSpfAction, action);
  DdxCheck(dx, kCtlSpfSmtpLevel, smtpLevel);
  UpdateControlStates();
}

// The sub-options are written regardless of enable and useDefault, so switching SPF off and on
// again brings back the same settings, including the default record.
void Cwm_IniSPFPage::SaveFields() {
  StoreFlagKey(keyname::InboundBlockSPF, enable);
  StoreFlagKey(keyname::InboundBlockSPFSoftFail, softFail);
  StoreFlagKey(keyname::InboundBlockSPFNeutral, neutral);
  StoreFlagKey(keyname::VerboseSPF, verbose);
  StoreFlagKey(keyname::InboundSPFUseDefTXT, useDefault);
  // Passes false as the last argument, where the program and parameter texts of the UDM and
  // Approve pages pass true; keep the difference when copying one of these calls.
  StoreTextKey(keyname::InboundSPFDefTXT, defaultRecord, false);
  StoreActionField(action, keyname::InboundBlockSPFNDRTyp);
  StoreFlagKey(keyname::InboundSPFIPHeader, ipHeader);
  StoreFlagKey(keyname::InboundBlockSPFSMTPLevel, smtpLevel);
}

// ---- Image -----------------------------------------------------------------------------------

Cwm_IniImgPage::Cwm_IniImgPage(const SharedString& templateName) : ConfigPage(templateName) {
}

// Six checks share one action and one set of exclusion lists. Both are kept under the names of the
// InboundBlockEMP check, but they belong to the whole page, as the "any" condition in
// UpdateControlStates shows.
bool Cwm_IniImgPage::LoadFromConfig() {
  emptyWithPicture = LoadIntKey(keyname::InboundBlockEMP);
  htmlLargePicture = LoadIntKey(keyname::InboundBlockMBP);
  largePicture = LoadIntKey(keyname::InboundBlockMLP);
  emptyWithPdf = LoadIntKey(keyname::InboundBlockAPD);
  emptyWithArchive = LoadIntKey(keyname::InboundBlockRRZ);
  greetingCard = LoadIntKey(keyname::InboundBlockGRE);
  htmlHeight = LoadNumber(keyname::InboundBlockMBPHeight);
  htmlWidth = LoadNumber(keyname::InboundBlockMBPWidth);
  largeHeight = LoadNumber(keyname::InboundBlockMLPHeight);
  largeWidth = LoadNumber(keyname::InboundBlockMLPWidth);
  LoadActionField(action, keyname::InboundBlockEMPNDRTyp);
  return ConfigPage::LoadFromConfig();
}

// The six boxes are bound with their fields because each of them takes part in the decision
// whether the shared action is enabled.
void Cwm_IniImgPage::PrepareControls() {
  FillActions(*this, kCtlImgAction);
  BindStateCheck(kCtlImgEmpty, emptyWithPicture);
  BindStateCheck(kCtlImgHtmlLarge, htmlLargePicture);
  BindStateCheck(kCtlImgLarge, largePicture);
  BindStateCheck(kCtlImgPdf, emptyWithPdf);
  BindStateCheck(kCtlImgArchive, emptyWithArchive);
  BindStateCheck(kCtlImgCard, greetingCard);
  BindChangeNotifications(
      {kCtlImgAction, kCtlImgHtmlHeight, kCtlImgHtmlWidth, kCtlImgLargeHeight, kCtlImgLargeWidth});
  // One button for all six checks: an entry made here is not tied to a single check.
  BindExclusionButton(*this, kCtlImgExclude,
                      {keyname::InboundExclBlockEMPIP, keyname::InboundExclBlockEMPHost,
                       keyname::InboundExclBlockEMPFromAddress,
                       keyname::InboundExclBlockEMPToAddress});
}

// Works on two levels: each pair of sizes follows its own check, the shared action and Exclude
// button follow all six. With only greetingCard set, the four size boxes are disabled and the
// action is enabled; with all six clear, the action and the button are disabled too.
void Cwm_IniImgPage::UpdateControlStates() {
  EnableControls(*this, {kCtlImgHtmlWidth, kCtlImgHtmlHeight}, htmlLargePicture != 0);
  EnableControls(*this, {kCtlImgLargeWidth, kCtlImgLargeHeight}, largePicture != 0);
  const bool any = emptyWithPicture != 0 || htmlLargePicture != 0 || largePicture != 0 ||
                   emptyWithPdf != 0 || emptyWithArchive != 0 || greetingCard != 0;
  EnableControls(*this, {kCtlImgAction, kCtlImgExclude}, any);
}

// The four sizes are exchanged whether or not their check is set, so a disabled box takes part as
// well. They have no limits of their own here, unlike the greeting delay of the Session page,
// which is exchanged with a minimum and a maximum.
void Cwm_IniImgPage::DoDataExchange(CDataExchange& dx) {
  DdxCheck(dx, kCtlImgEmpty, emptyWithPicture);
  DdxCheck(dx, kCtlImgHtmlLarge, htmlLargePicture);
  DdxCheck(dx, kCtlImgLarge, largePicture);
  DdxCheck(dx, kCtlImgPdf, emptyWithPdf);
  DdxCheck(dx, kCtlImgArchive, emptyWithArchive);
  DdxCheck(dx, kCtlImgCard, greetingCard);
  DdxUInt(dx, kCtlImgHtmlHeight, htmlHeight);
  DdxUInt(dx, kCtlImgHtmlWidth, htmlWidth);
  DdxUInt(dx, kCtlImgLargeHeight, largeHeight);
  DdxUInt(dx, kCtlImgLargeWidth, largeWidth);
  // One exchange for the one shared action; its junk-folder check therefore covers all six checks.
  DdxAction(dx, kCtlImgAction, action);
  UpdateControlStates();
}

// The sizes are stored even for a check that is off, so they are still there when it is set again.
void Cwm_IniImgPage::SaveFields() {
  StoreFlagKey(keyname::InboundBlockEMP, emptyWithPicture);
  StoreFlagKey(keyname::InboundBlockMBP, htmlLargePicture);
  StoreFlagKey(keyname::InboundBlockMLP, largePicture);
  StoreFlagKey(keyname::InboundBlockAPD, emptyWithPdf);
  StoreFlagKey(keyname::InboundBlockRRZ, emptyWithArchive);
  StoreFlagKey(keyname::InboundBlockGRE, greetingCard);
  StoreNumber(keyname::InboundBlockMBPHeight, htmlHeight);
  StoreNumber(keyname::InboundBlockMBPWidth, htmlWidth);
  StoreNumber(keyname::InboundBlockMLPHeight, largeHeight);
  StoreNumber(keyname::InboundBlockMLPWidth, largeWidth);
  StoreActionField(action, keyname::InboundBlockEMPNDRTyp);
}

// ---- Envelope --------------------------------------------------------------------------------

Cwm_IniEnvPage::Cwm_IniEnvPage(const SharedString& templateName) : ConfigPage(templateName) {
}

// In contrast to the image page, each check here has an action of its own, loaded from its own
// key.
bool Cwm_IniEnvPage::LoadFromConfig() {
  noTo = LoadIntKey(keyname::InboundBlockNoTo);
  // The faked-MX check is not offered: whatever is stored, the page shows it cleared.
  fakedMx = 0;
  noFrom = LoadIntKey(keyname::InboundBlockNoFrom);
  fromUs = LoadIntKey(keyname::InboundBlockFromUs);
  LoadActionField(noToAction, keyname::InboundBlockNoToNDRTyp);
  // The action is still loaded although its check is fixed at 0, because SaveFields stores it
  // again: without this line a save would replace the stored action by the field's initial value.
  LoadActionField(fakedMxAction, keyname::InboundBlockNoMxNDRTyp);
  LoadActionField(noFromAction, keyname::InboundBlockNoFromNDRTyp);
  LoadActionField(fromUsAction, keyname::InboundBlockFromUsNDRTyp);
  return ConfigPage::LoadFromConfig();
}

void Cwm_IniEnvPage::PrepareControls() {
  // The box of the faked-MX check is filled too. It is never enabled, but it needs its items to
  // show the stored action.
  for (const int32_t id :
       {kCtlEnvNoToAction, kCtlEnvNoFromAction, kCtlEnvNoMxAction, kCtlEnvFromUsAction}) {
    FillActions(*this, id);
  }
  BindStateCheck(kCtlEnvNoTo, noTo);
  BindStateCheck(kCtlEnvNoFrom, noFrom);
  BindStateCheck(kCtlEnvFromUs, fromUs);
  BindStateCheck(kCtlEnvNoMx, fakedMx);
  BindChangeNotifications(
      {kCtlEnvNoToAction, kCtlEnvNoFromAction, kCtlEnvFromUsAction, kCtlEnvNoMxAction});
  // The exclusion keys come in the order IP, host, from, to, as in the tables of the switched
  // checks.
  BindExclusionButton(*this, kCtlEnvNoToExclude,
                      {keyname::InboundExclBlockNoToIP, keyname::InboundExclBlockNoToHost,
                       keyname::InboundExclBlockNoToFromAddress,
                       keyname::InboundExclBlockNoToToAddress});
  BindExclusionButton(*this, kCtlEnvNoFromExclude,
                      {keyname::InboundExclBlockNoFromIP, keyname::InboundExclBlockNoFromHost,
                       keyname::InboundExclBlockNoFromFromAddress,
                       keyname::InboundExclBlockNoFromToAddress});
  BindExclusionButton(*this, kCtlEnvFromUsExclude,
                      {keyname::InboundExclBlockFromUsIP, keyname::InboundExclBlockFromUsHost,
                       keyname::InboundExclBlockFromUsFromAddress,
                       keyname::InboundExclBlockFromUsToAddress});
}

// The action and the Exclude button of a check follow that check alone, so the groups do not
// influence one another.
void Cwm_IniEnvPage::UpdateControlStates() {
  EnableControls(*this, {kCtlEnvNoToAction, kCtlEnvNoToExclude}, noTo != 0);
  EnableControls(*this, {kCtlEnvNoFromAction, kCtlEnvNoFromExclude}, noFrom != 0);
  EnableControls(*this, {kCtlEnvFromUsAction, kCtlEnvFromUsExclude}, fromUs != 0);
  // The constant false does not depend on a field: the check, its action and its button stay
  // disabled whatever the ini file holds.
  EnableControls(*this, {kCtlEnvNoMx, kCtlEnvNoMxAction, kCtlEnvNoMxExclude}, false);
}

// Each check box is exchanged together with its action. The three usable actions go through
// DdxAction and so through the junk-folder check, whether or not their check is set.
void Cwm_IniEnvPage::DoDataExchange(CDataExchange& dx) {
  DdxCheck(dx, kCtlEnvNoTo, noTo);
  DdxAction(dx, kCtlEnvNoToAction, noToAction);
  DdxCheck(dx, kCtlEnvNoFrom, noFrom);
  DdxAction(dx, kCtlEnvNoFromAction, noFromAction);
  DdxCheck(dx, kCtlEnvNoMx, fakedMx);
  // No junk-folder check here: the box is never enabled, so a refusal could not be corrected.
  DdxSelectionIndex(dx, kCtlEnvNoMxAction, fakedMxAction.index);
  DdxCheck(dx, kCtlEnvFromUs, fromUs);
  DdxAction(dx, kCtlEnvFromUsAction, fromUsAction);
}

void Cwm_IniEnvPage::SaveFields() {
  StoreFlagKey(keyname::InboundBlockNoTo, noTo);
  // fakedMx was set to 0 on load, so a save turns a stored InboundBlockNoMx of 1 into 0, while its
  // action below is written back as it was loaded.
  StoreFlagKey(keyname::InboundBlockNoMx, fakedMx);
  StoreFlagKey(keyname::InboundBlockNoFrom, noFrom);
  StoreFlagKey(keyname::InboundBlockFromUs, fromUs);
  StoreActionField(noToAction, keyname::InboundBlockNoToNDRTyp);
  StoreActionField(fakedMxAction, keyname::InboundBlockNoMxNDRTyp);
  StoreActionField(noFromAction, keyname::InboundBlockNoFromNDRTyp);
  StoreActionField(fromUsAction, keyname::InboundBlockFromUsNDRTyp);
}

// ---- UDM -------------------------------------------------------------------------------------

Cwm_IniUDMPage::Cwm_IniUDMPage(const SharedString& templateName) : ConfigPage(templateName) {
}

// The path and the parameters are loaded through LoadTextKeyForEdit and stored through
// StoreTextKey; the flags and the action have their own pairs of functions, and each key must keep
// to its pair.
bool Cwm_IniUDMPage::LoadFromConfig() {
  enable = LoadIntKey(keyname::InboundBlockUDM);
  verbose = LoadIntKey(keyname::InboundBlockUDMExeVerbose);
  program = LoadTextKeyForEdit(keyname::InboundBlockUDMExe);
  parameters = LoadTextKeyForEdit(keyname::InboundBlockUDMArg);
  LoadActionField(action, keyname::InboundBlockUDMNDRTyp);
  serialize = LoadIntKey(keyname::InboundBlockUDMSerialize);
  return ConfigPage::LoadFromConfig();
}

// Only the three check boxes are bound with their fields. The two texts and the action just report
// a change and are read in DoDataExchange.
void Cwm_IniUDMPage::PrepareControls() {
  FillActions(*this, kCtlUdmAction);
  BindStateCheck(kCtlUdmEnable, enable);
  BindStateCheck(kCtlUdmVerbose, verbose);
  BindStateCheck(kCtlUdmSerialize, serialize);
  BindChangeNotifications({kCtlUdmProgram, kCtlUdmParameters, kCtlUdmAction});
  BindExclusionButton(*this, kCtlUdmExclude,
                      {keyname::InboundExclBlockUDMIP, keyname::InboundExclBlockUDMHost,
                       keyname::InboundExclBlockUDMFromAddress,
                       keyname::InboundExclBlockUDMToAddress});
}

// Everything follows the one switch; verbose and serialize have no controls that depend on them.
void Cwm_IniUDMPage::UpdateControlStates() {
  EnableControls(*this,
                 {kCtlUdmProgram, kCtlUdmParameters, kCtlUdmVerbose, kCtlUdmSerialize,
                  kCtlUdmAction, kCtlUdmExclude},
                 enable != 0);
}

// enable must be exchanged before the two texts, because it decides whether they may be blank:
// with enable 1 an empty program or parameter text is refused, with enable 0 it is accepted.
void Cwm_IniUDMPage::DoDataExchange(CDataExchange& dx) {
  DdxCheck(dx, kCtlUdmEnable, enable);
  DdxCheck(dx, kCtlUdmVerbose, verbose);
  DdxIniText(dx, kCtlUdmProgram, program, enable != 0);
  DdxIniText(dx, kCtlUdmParameters, parameters, enable != 0);
  DdxCheck(dx, kCtlUdmSerialize, serialize);
  // The junk-folder check comes after the texts have been checked and runs even when enable is 0.
  DdxAction(dx, kCtlUdmAction, action);
  UpdateControlStates();
}

// Program, parameters and action are stored even while the check is off. With the program texts
// possibly blank in that state, enable and the texts have to be read together: only a set enable
// goes with filled texts.
void Cwm_IniUDMPage::SaveFields() {
  StoreFlagKey(keyname::InboundBlockUDM, enable);
  StoreFlagKey(keyname::InboundBlockUDMExeVerbose, verbose);
  StoreTextKey(keyname::InboundBlockUDMExe, program, true);
  StoreTextKey(keyname::InboundBlockUDMArg, parameters, true);
  StoreActionField(action, keyname::InboundBlockUDMNDRTyp);
  StoreFlagKey(keyname::InboundBlockUDMSerialize, serialize);
}

// ---- Approve ---------------------------------------------------------------------------------

Cwm_IniAprPage::Cwm_IniAprPage(const SharedString& templateName) : ConfigPage(templateName) {
}

// This page has neither an action nor exclusion lists, so there is no combo box to fill and no
// Exclude button to bind in PrepareControls.
bool Cwm_IniAprPage::LoadFromConfig() {
  enable = LoadIntKey(keyname::InboundApproveAction);
  onlySpam = LoadIntKey(keyname::InboundApproveActionOnlySpam);
  verbose = LoadIntKey(keyname::InboundApproveActionExeVerbose);
  serialize = LoadIntKey(keyname::InboundApproveActionSerialize);
  program = LoadTextKeyForEdit(keyname::InboundApproveActionExe);
  parameters = LoadTextKeyForEdit(keyname::InboundApproveActionArg);
  return ConfigPage::LoadFromConfig();
}

// The boxes are bound with their fields so that a click on the switch can update the other
// controls from a current enable value.
void Cwm_IniAprPage::PrepareControls() {
  BindStateCheck(kCtlAprEnable, enable);
  BindStateCheck(kCtlAprOnlySpam, onlySpam);
  BindStateCheck(kCtlAprVerbose, verbose);
  BindStateCheck(kCtlAprSerialize, serialize);
  BindChangeNotifications({kCtlAprProgram, kCtlAprParameters});
}

// onlySpam is an option below enable, not a second switch: it follows enable and changes no other
// control.
void Cwm_IniAprPage::UpdateControlStates() {
  EnableControls(
      *this, {kCtlAprProgram, kCtlAprParameters, kCtlAprOnlySpam, kCtlAprVerbose, kCtlAprSerialize},
      enable != 0);
}

// The flags come first, since the program and parameter texts take their not-blank condition from
// enable. Clearing the switch thus lets the user leave the page with both texts empty.
void Cwm_IniAprPage::DoDataExchange(CDataExchange& dx) {
  DdxCheck(dx, kCtlAprEnable, enable);
  DdxCheck(dx, kCtlAprOnlySpam, onlySpam);
  DdxCheck(dx, kCtlAprVerbose, verbose);
  DdxCheck(dx, kCtlAprSerialize, serialize);
  DdxIniText(dx, kCtlAprProgram, program, enable != 0);
  DdxIniText(dx, kCtlAprParameters, parameters, enable != 0);
  UpdateControlStates();
}

// Stores the options regardless of enable, as the other program page does, so a switched-off
// program keeps its path, parameters and flags.
void Cwm_IniAprPage::SaveFields() {
  StoreFlagKey(keyname::InboundApproveAction, enable);
  StoreFlagKey(keyname::InboundApproveActionOnlySpam, onlySpam);
  StoreFlagKey(keyname::InboundApproveActionExeVerbose, verbose);
  StoreFlagKey(keyname::InboundApproveActionSerialize, serialize);
  StoreTextKey(keyname::InboundApproveActionExe, program, true);
  StoreTextKey(keyname::InboundApproveActionArg, parameters, true);
}

// ---- Phishing --------------------------------------------------------------------------------

Cwm_IniPhiPage::Cwm_IniPhiPage(const SharedString& templateName) : ConfigPage(templateName) {
}

// useSpf, useDkim and useUrl are separate flags for the phishing check. They are not linked to the
// SPF page, whose switch has its own key, InboundBlockSPF.
bool Cwm_IniPhiPage::LoadFromConfig() {
  enable = LoadIntKey(keyname::InboundBlockPhi);
  useSpf = LoadIntKey(keyname::InboundBlockPhiUseSPF);
  useDkim = LoadIntKey(keyname::InboundBlockPhiUseDKIM);
  useUrl = LoadIntKey(keyname::InboundBlockPhiUseURL);
  ignoreBaseDomain = LoadIntKey(keyname::InboundBlockPhiIgnoreMatchingBaseDomain);
  verbose = LoadIntKey(keyname::VerbosePhi);
  LoadActionField(action, keyname::InboundBlockPhiNDRTyp);
  return ConfigPage::LoadFromConfig();
}

// The action box is filled before the exchange has to select an item in it. It is reported with a
// change notification, the six check boxes are bound with their fields.
void Cwm_IniPhiPage::PrepareControls() {
  FillActions(*this, kCtlPhiAction);
  BindStateCheck(kCtlPhiEnable, enable);
  BindStateCheck(kCtlPhiUrl, useUrl);
  BindStateCheck(kCtlPhiBaseDomain, ignoreBaseDomain);
  BindStateCheck(kCtlPhiSpf, useSpf);
  BindStateCheck(kCtlPhiDkim, useDkim);
  BindStateCheck(kCtlPhiVerbose, verbose);
  BindChangeNotifications({kCtlPhiAction});
  BindExclusionButton(*this, kCtlPhiExclude,
                      {keyname::InboundExclBlockPhiIP, keyname::InboundExclBlockPhiHost,
                       keyname::InboundExclBlockPhiFromAddress,
                       keyname::InboundExclBlockPhiToAddress});
}

// All seven controls depend on enable alone. The base-domain box does not follow the URL box, so
// it can be set while useUrl is 0.
void Cwm_IniPhiPage::UpdateControlStates() {
  EnableControls(*this,
                 {kCtlPhiUrl, kCtlPhiBaseDomain, kCtlPhiSpf, kCtlPhiDkim, kCtlPhiVerbose,
                  kCtlPhiAction, kCtlPhiExclude},
                 enable != 0);
}

// No combination of the options is refused: enable 1 with useSpf, useDkim and useUrl all 0 passes
// as well. Only the action can fail here, through its junk-folder check.
void Cwm_IniPhiPage::DoDataExchange(CDataExchange& dx) {
  DdxCheck(dx, kCtlPhiEnable, enable);
  DdxCheck(dx, kCtlPhiSpf, useSpf);
  DdxCheck(dx, kCtlPhiDkim, useDkim);
  DdxCheck(dx, kCtlPhiUrl, useUrl);
  DdxCheck(dx, kCtlPhiBaseDomain, ignoreBaseDomain);
  DdxCheck(dx, kCtlPhiVerbose, verbose);
  DdxAction(dx, kCtlPhiAction, action);
  UpdateControlStates();
}

// Writes the same seven keys that LoadFromConfig reads; a new option needs a line in both, and one
// in DoDataExchange, or its value is lost between two openings of the page.
void Cwm_IniPhiPage::SaveFields() {
  StoreFlagKey(keyname::InboundBlockPhi, enable);
  StoreFlagKey(keyname::InboundBlockPhiUseSPF, useSpf);
  StoreFlagKey(keyname::InboundBlockPhiUseDKIM, useDkim);
  StoreFlagKey(keyname::InboundBlockPhiUseURL, useUrl);
  StoreFlagKey(keyname::InboundBlockPhiIgnoreMatchingBaseDomain, ignoreBaseDomain);
  StoreFlagKey(keyname::VerbosePhi, verbose);
  StoreActionField(action, keyname::InboundBlockPhiNDRTyp);
}

} // namespace brask
