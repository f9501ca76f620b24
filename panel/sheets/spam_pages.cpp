// The block-list, grey-listing, Bayes and heuristic pages of the Options sheet.
#include "panel/sheets/spam_pages.h"

#include "config/config_keys.h"
#include "panel/resources/spam_page_templates.h"
#include "panel/resources/wx_text.h"
#include "panel/sheets/action_combo.h"
#include "panel/sheets/exclusion_sheet.h"
#include "panel/sheets/page_controls.h"
#include "panel/shell/data_exchange.h"
#include "panel/shell/validators.h"

#include <wx/ctrlsub.h>
#include <wx/textctrl.h>

#include <initializer_list>

namespace brask {
namespace {

// The bounds of the grey-listing and Bayes numbers.
constexpr int32_t kMinSlots = 10000;
// The slot bounds serve two pages: the grey-list slot count and the Bayes word count are both
// checked against them. Changing the pair for one page moves the limits of the other.
constexpr int32_t kMaxSlots = 300000;
// The three time ranges do not overlap (3540 is below 3600, 64800 below 86400). Values inside
// their ranges are therefore in ascending order from minTime over midTime to maxTime, and the
// grey-listing page needs no check between the fields. Widening a range so that it overlaps its
// neighbour would end that.
constexpr int32_t kMinInitialDelay = 1;
constexpr int32_t kMaxInitialDelay = 3540;
constexpr int32_t kMinUnpassedLifetime = 3600;
constexpr int32_t kMaxUnpassedLifetime = 64800;
constexpr int32_t kMinPassedLifetime = 86400;
constexpr int32_t kMaxPassedLifetime = 1209600;
// The Bayes size is shown in kilobytes.
constexpr uint32_t kKilobyte = 1024;

// The edit dialog of the block-list entries.
constexpr const char* kSlsEditDialog = "EditSLS";

// A feed address: blank or a mail address, and nothing "brask.ini" cannot hold.
void DdxFeedAddress(CDataExchange& dx, int32_t controlId, wxString& value) {
  // The text is exchanged first because both checks below judge value, which holds the newly typed
  // text only after this call when the page is being saved.
  DdxText(dx, controlId, value);
  ValidateSmtpAddress(dx, value, true);
  ValidateIniText(dx, value, IniTextForm::NarrowValue);
}

} // namespace

// Maps the index of the method box to the spam value suggested for it. The case numbers have to
// follow the order in which PrepareControls of the Bayes page appends the methods: index 0 gives
// 90, index 1 gives 70.
uint32_t BayesMethodThreshold(int32_t methodIndex) {
  switch (methodIndex) {
  case 0:
    return 90;
  case 1:
    return 70;
  default:
    // Zero means "no suggestion" and makes ApplyMethodRule leave the edit field alone. An empty
    // selection, which wxWidgets reports as -1, ends here too.
    return 0;
  }
}

// ---- Block lists -----------------------------------------------------------------------------

Cwm_IniSLSPage::Cwm_IniSLSPage(const SharedString& templateName) : ConfigPage(templateName) {
  // Both lists share one edit dialog and differ in key and control. Once registered below, they
  // are exchanged together by ExchangeListBindings in DoDataExchange, and SaveFields does not
  // mention their keys.
  ipList_.Bind(this, keyname::SLS, kCtlSlsIpList, kSlsEditDialog, kListKindText);
  domainList_.Bind(this, keyname::SLSDom, kCtlSlsDomainList, kSlsEditDialog, kListKindText);
  AddListBinding(ipList_);
  AddListBinding(domainList_);
}

// The base load runs first here and its result is dropped, so the page reports success whatever
// the base returned. The other pages of this file call the base last and pass its result on.
bool Cwm_IniSLSPage::LoadFromConfig() {
  (void)ConfigPage::LoadFromConfig();
  enable = LoadIntKey(keyname::InboundBlockSLS);
  ipHeader = LoadIntKey(keyname::InboundSLSIPHeader);
  smtpLevel = LoadIntKey(keyname::InboundBlockSLSSMTPLevel);
  LoadActionField(action, keyname::InboundBlockSLSNDRTyp);
  return true;
}

void Cwm_IniSLSPage::PrepareControls() {
  // The action box needs its items before the data exchange can select one of them by index.
  FillActions(*this, kCtlSlsAction);
  // UpdateControlStates reads the fields and not the boxes, so a state box is bound together with
  // its field. A box bound for change notification alone would leave the field at its old value
  // until the next exchange.
  BindStateCheck(kCtlSlsEnable, enable);
  BindStateCheck(kCtlSlsIpHeader, ipHeader);
  BindStateCheck(kCtlSlsSmtpLevel, smtpLevel);
  BindChangeNotifications({kCtlSlsAction});
  BindListButtons(ipList_, kCtlSlsIpList, kCtlSlsIpNew, kCtlSlsIpEdit, kCtlSlsIpDelete);
  BindListButtons(domainList_, kCtlSlsDomainList, kCtlSlsDomainNew, kCtlSlsDomainEdit,
                  kCtlSlsDomainDelete);
  BindAddDefaults(ipList_, kCtlSlsAddCommon);
  BindExclusionButton(*this, kCtlSlsExclude,
                      {keyname::SLSExclIP, keyname::SLSExclHost, keyname::SLSExclFromAddress,
                       keyname::SLSExclToAddress});
}

void Cwm_IniSLSPage::UpdateControlStates() {
  const bool on = enable != 0;
  EnableControls(*this,
                 {kCtlSlsIpList, kCtlSlsIpNew, kCtlSlsAddCommon, kCtlSlsDomainList,
                  kCtlSlsDomainNew, kCtlSlsIpHeader, kCtlSlsSmtpLevel, kCtlSlsAction,
                  kCtlSlsExclude},
                 on);
  // Editing and deleting need an entry as well as the switch. With the check on and an empty
  // address list, New stays enabled while Edit and Delete are grey; the domain list is judged
  // separately by its own count.
  EnableControls(*this, {kCtlSlsIpEdit, kCtlSlsIpDelete}, on && ipList_.Count() > 0);
  EnableControls(*this, {kCtlSlsDomainEdit, kCtlSlsDomainDelete}, on && domainList_.Count() > 0);
}

void Cwm_IniSLSPage::DoDataExchange(CDataExchange& dx) {
  DdxCheck(dx, kCtlSlsEnable, enable);
  DdxCheck(dx, kCtlSlsIpHeader, ipHeader);
  DdxCheck(dx, kCtlSlsSmtpLevel, smtpLevel);
  ExchangeListBindings(dx);
  DdxSelectionIndex(dx, kCtlSlsAction, action.index);
  // Has to follow the exchange of the action box, since it judges the index just read from there.
  ValidateJunkFolderAction(dx, action.index);
  // Comes last because the enabling depends on the enable field and the list counts, which the
  // calls above may have changed.
  UpdateControlStates();
}

void Cwm_IniSLSPage::SaveFields() {
  StoreFlagKey(keyname::InboundBlockSLS, enable);
  StoreFlagKey(keyname::InboundSLSIPHeader, ipHeader);
  StoreFlagKey(keyname::InboundBlockSLSSMTPLevel, smtpLevel);
  StoreActionField(action, keyname::InboundBlockSLSNDRTyp);
}

// ---- Grey-listing ----------------------------------------------------------------------------

Cwm_IniGreyPage::Cwm_IniGreyPage(const SharedString& templateName) : ConfigPage(templateName) {
}

bool Cwm_IniGreyPage::LoadFromConfig() {
  enable = LoadIntKey(keyname::InboundGreyList);
  verbose = LoadIntKey(keyname::VerboseGrey);
  clearLastOctet = LoadIntKey(keyname::InboundGreyListIPClearLastOctet);
  maxSlots = LoadNumber(keyname::InboundGreyListMaxSlots);
  minTime = LoadNumber(keyname::InboundGreyListMinTime);
  midTime = LoadNumber(keyname::InboundGreyListMidTime);
  maxTime = LoadNumber(keyname::InboundGreyListMaxTime);
  return ConfigPage::LoadFromConfig();
}

void Cwm_IniGreyPage::PrepareControls() {
  // The switch is the one control here that decides about others, so it alone is bound as a state
  // box. The remaining controls just report a change.
  BindStateCheck(kCtlGreyEnable, enable);
  BindChangeNotifications({kCtlGreyClassC, kCtlGreyVerbose, kCtlGreyMaxSlots, kCtlGreyMinTime,
                           kCtlGreyMidTime, kCtlGreyMaxTime});
  BindExclusionButton(*this, kCtlGreyExclude,
                      {keyname::InboundGreyListExclIP, keyname::InboundGreyListExclHost,
                       keyname::InboundGreyListExclFromAddress,
                       keyname::InboundGreyListExclToAddress});
}

// The exclusion button is not in this list, so its state is left as it is whatever the switch
// says.
void Cwm_IniGreyPage::UpdateControlStates() {
  EnableControls(*this,
                 {kCtlGreyMaxSlots, kCtlGreyMinTime, kCtlGreyMidTime, kCtlGreyMaxTime,
                  kCtlGreyClassC, kCtlGreyVerbose},
                 enable != 0);
}

void Cwm_IniGreyPage::DoDataExchange(CDataExchange& dx) {
  DdxCheck(dx, kCtlGreyEnable, enable);
  DdxRangedUInt(dx, kCtlGreyMaxSlots, maxSlots, kMinSlots, kMaxSlots);
  DdxRangedUInt(dx, kCtlGreyMinTime, minTime, kMinInitialDelay, kMaxInitialDelay);
  DdxRangedUInt(dx, kCtlGreyMidTime, midTime, kMinUnpassedLifetime, kMaxUnpassedLifetime);
  DdxRangedUInt(dx, kCtlGreyMaxTime, maxTime, kMinPassedLifetime, kMaxPassedLifetime);
  DdxCheck(dx, kCtlGreyClassC, clearLastOctet);
  DdxCheck(dx, kCtlGreyVerbose, verbose);
  UpdateControlStates();
}

void Cwm_IniGreyPage::SaveFields() {
  StoreFlagKey(keyname::InboundGreyList, enable);
  StoreFlagKey(keyname::VerboseGrey, verbose);
  StoreFlagKey(keyname::InboundGreyListIPClearLastOctet, clearLastOctet);
  StoreNumber(keyname::InboundGreyListMaxSlots, maxSlots);
  StoreNumber(keyname::InboundGreyListMinTime, minTime);
  StoreNumber(keyname::InboundGreyListMidTime, midTime);
  StoreNumber(keyname::InboundGreyListMaxTime, maxTime);
}

// ---- Bayes -----------------------------------------------------------------------------------

Cwm_IniBayPage::Cwm_IniBayPage(const SharedString& templateName) : ConfigPage(templateName) {
}

bool Cwm_IniBayPage::LoadFromConfig() {
  filter = LoadIntKey(keyname::InboundBayes);
  learn = LoadIntKey(keyname::InboundBayesLearn);
  ignoreCommonWords = LoadIntKey(keyname::InboundBayesIgnoreCommonWords);
  LoadActionField(action, keyname::BayesNDRTyp);
  maxWords = LoadNumber(keyname::InboundBayesMaxWords);
  // The unit is handed over here and nowhere else: the exchange and Store get none, so Load has to
  // run before them. With the unit 1024, a stored 2048 is shown as 2.
  maxSize.Load(keyname::InboundBayesMaxSize, kKilobyte);
  spamValue = LoadNumber(keyname::InboundBayesSpam);
  LoadIndexField(method, keyname::InboundBayesMethod);
  feedSpam = LoadTextKeyForEdit(keyname::OutboundBayesFeedAddress);
  feedGood = LoadTextKeyForEdit(keyname::OutboundBayesFeedAddressGood);
  return ConfigPage::LoadFromConfig();
}

void Cwm_IniBayPage::PrepareControls() {
  FillActions(*this, kCtlBayesAction);
  // The order of the two rows fixes the index that is stored under InboundBayesMethod and passed
  // to BayesMethodThreshold. A new method belongs at the end, or stored settings would change
  // their meaning.
  if (auto* methods = dynamic_cast<wxItemContainer*>(FindWindow(kCtlBayesMethod))) {
    for (const MessageRow* row : {&kRowBayesMethodGraham, &kRowBayesMethodRobinson}) {
      methods->Append(WxFromAnsi(GetLocalizedText(*row)));
    }
  }
  BindStateCheck(kCtlBayesFilter, filter);
  BindStateCheck(kCtlBayesLearn, learn);
  BindStateCheck(kCtlBayesCommonWords, ignoreCommonWords);
  Bind(
      wxEVT_CHOICE, [this](wxCommandEvent& /*event*/) { OnStateControlClicked(); },
      kCtlBayesMethod);
  BindChangeNotifications({kCtlBayesAction, kCtlBayesMaxWords, kCtlBayesMaxSize, kCtlBayesSpam,
                           kCtlBayesFeedSpam, kCtlBayesFeedGood});
  BindExclusionButton(*this, kCtlBayesExclude,
                      {keyname::InboundBayesExclIP, keyname::InboundBayesExclHost,
                       keyname::InboundBayesExclFromAddress, keyname::InboundBayesExclToAddress});
}

// Adds the method rule to the base refresh. It runs first, so that method.index matches the box by
// the time the base does its part.
void Cwm_IniBayPage::Refresh() {
  ApplyMethodRule();
  ConfigPage::Refresh();
}

// Compares the selection in the box with the remembered index and suggests a spam value only when
// they differ. Example: switching from index 0 to 1 writes 70; if the user then types 75 and
// clicks another box, the selection is still 1, the method returns early and 75 survives.
void Cwm_IniBayPage::ApplyMethodRule() {
  auto* methods = dynamic_cast<wxItemContainerImmutable*>(FindWindow(kCtlBayesMethod));
  if (methods == nullptr) {
    return;
  }
  const int selection = methods->GetSelection();
  if (selection == method.index) {
    return;
  }
  // Remembered before SetValue, because the notification of the edit field is handled during that
  // call. Should a handler lead back here, it finds equal indexes and stops.
  method.index = selection;
  const uint32_t threshold = BayesMethodThreshold(selection);
  auto* edit = dynamic_cast<wxTextCtrl*>(FindWindow(kCtlBayesSpam));
  // Just the edit field is changed; spamValue follows at the next data exchange.
  if (threshold != 0 && edit != nullptr) {
    // SetValue sends the edit's change notification, which marks the page modified.
    edit->SetValue(wxString::Format("%u", threshold));
  }
}

// Three groups: the word limits and feed addresses follow learning, the method, spam value and
// action follow filtering, and the common-words box and exclusions need either. With learning on
// and filtering off, the method is grey but the exclusions stay available.
void Cwm_IniBayPage::UpdateControlStates() {
  EnableControls(*this, {kCtlBayesMaxSize, kCtlBayesMaxWords, kCtlBayesFeedSpam, kCtlBayesFeedGood},
                 learn != 0);
  EnableControls(*this, {kCtlBayesCommonWords, kCtlBayesExclude}, learn != 0 || filter != 0);
  EnableControls(*this, {kCtlBayesMethod, kCtlBayesSpam, kCtlBayesAction}, filter != 0);
}

void Cwm_IniBayPage::DoDataExchange(CDataExchange& dx) {
  DdxCheck(dx, kCtlBayesLearn, learn);
  DdxCheck(dx, kCtlBayesFilter, filter);
  DdxCheck(dx, kCtlBayesCommonWords, ignoreCommonWords);
  DdxRangedUInt(dx, kCtlBayesMaxWords, maxWords, kMinSlots, kMaxSlots);
  DdxScaledUInt(dx, kCtlBayesMaxSize, maxSize, 0);
  DdxFeedAddress(dx, kCtlBayesFeedSpam, feedSpam);
  DdxFeedAddress(dx, kCtlBayesFeedGood, feedGood);
  DdxUInt(dx, kCtlBayesSpam, spamValue);
  // When the page is filled, this selects the stored method, so ApplyMethodRule sees no change. A
  // stored spam value of 80 with method 0 is thus kept and not replaced by the suggested 90.
  DdxSelectionIndex(dx, kCtlBayesMethod, method.index);
  DdxSelectionIndex(dx, kCtlBayesAction, action.index);
  ValidateJunkFolderAction(dx, action.index);
  UpdateControlStates();
}

void Cwm_IniBayPage::SaveFields() {
  StoreFlagKey(keyname::InboundBayes, filter);
  StoreFlagKey(keyname::InboundBayesLearn, learn);
  StoreFlagKey(keyname::InboundBayesIgnoreCommonWords, ignoreCommonWords);
  StoreActionField(action, keyname::BayesNDRTyp);
  StoreNumber(keyname::InboundBayesMaxWords, maxWords);
  maxSize.Store(keyname::InboundBayesMaxSize);
  StoreNumber(keyname::InboundBayesSpam, spamValue);
  StoreIndexField(method, keyname::InboundBayesMethod);
  StoreTextKey(keyname::OutboundBayesFeedAddress, feedSpam, true);
  StoreTextKey(keyname::OutboundBayesFeedAddressGood, feedGood, true);
}

// ---- Heuristic -------------------------------------------------------------------------------

Cwm_IniHeurPage::Cwm_IniHeurPage(const SharedString& templateName) : ConfigPage(templateName) {
}

bool Cwm_IniHeurPage::LoadFromConfig() {
  enable = LoadIntKey(keyname::InboundBlockHeur);
  verbose = LoadIntKey(keyname::VerboseHeur);
  LoadActionField(action, keyname::InboundBlockHeurNDRTyp);
  value = LoadNumber(keyname::InboundBlockHeurValue);
  return ConfigPage::LoadFromConfig();
}

void Cwm_IniHeurPage::PrepareControls() {
  FillActions(*this, kCtlHeurAction);
  BindStateCheck(kCtlHeurEnable, enable);
  // A click of 450 refreshes the enabling too; its state is read by the data exchange.
  Bind(
      wxEVT_CHECKBOX, [this](wxCommandEvent& /*event*/) { OnStateControlClicked(); },
      kCtlHeurVerbose);
  BindChangeNotifications({kCtlHeurAction, kCtlHeurValue});
  BindExclusionButton(*this, kCtlHeurExclude,
                      {keyname::InboundExclBlockHeurIP, keyname::InboundExclBlockHeurHost,
                       keyname::InboundExclBlockHeurFromAddress,
                       keyname::InboundExclBlockHeurToAddress});
}

// The enabling depends on the enable field alone, so the verbose field may lag behind its box
// until the next exchange without harm.
void Cwm_IniHeurPage::UpdateControlStates() {
  EnableControls(*this, {kCtlHeurValue, kCtlHeurVerbose, kCtlHeurAction, kCtlHeurExclude},
                 enable != 0);
}

void Cwm_IniHeurPage::DoDataExchange(CDataExchange& dx) {
  DdxCheck(dx, kCtlHeurEnable, enable);
  DdxCheck(dx, kCtlHeurVerbose, verbose);
  DdxUInt(dx, kCtlHeurValue, value);
  DdxSelectionIndex(dx, kCtlHeurAction, action.index);
  ValidateJunkFolderAction(dx, action.index);
  UpdateControlStates();
}

// Writes the fields and not the controls, so it relies on an earlier exchange having copied the
// user's input into them.
void Cwm_IniHeurPage::SaveFields() {
  StoreFlagKey(keyname::InboundBlockHeur, enable);
  StoreActionField(action, keyname::InboundBlockHeurNDRTyp);
  StoreNumber(keyname::InboundBlockHeurValue, value);
  StoreFlagKey(keyname::VerboseHeur, verbose);
}

} // namespace brask
