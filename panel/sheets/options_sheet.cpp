// The Options sheet and its runner.
#include "panel/sheets/options_sheet.h"

#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/text_slice.h"
#include "panel/sheets/action_combo.h"
#include "panel/sheets/builtin_lists.h"
#include "panel/sheets/config_page.h"
#include "panel/sheets/options_pages_private.h"
#include "panel/sheets/options_texts.h"
#include "panel/sheets/wiz_spam_page.h"
#include "panel/shell/admin_message.h"
#include "panel/shell/sim_dialog.h"
#include "panel/shell/window_helpers.h"

#include <array>
#include <cassert>
#include <utility>
#include <vector>

namespace brask {

// Builds and runs a property sheet for one group of settings. RunOptionsSheet may first ask the
// content-filter question, then looks up the group's base names, has MakePage create and prepare
// each page, and shows the sheet modally. After OK or Finish it clears the wizard flag, applies
// the wizard's spam level and calls WriteConfigBack, in that order, so the level lands on top of
// what the pages saved. Registered factories take precedence over the built-in table. The
// configuration store, the registrations and the content-filter runner are shared state, and a
// missing store is tolerated throughout.
wxIMPLEMENT_CLASS(Cwm_IniPropSheet, Cwm_BasePropSheet);

namespace {

using PageList = std::span<const char* const>;

// The one group that holds WizSpam, and so the one that can deliver a spam level to
// RunOptionsSheet.
constexpr std::array<const char*, 3> kWizardPages = {"IniStd", "IniCon", "WizSpam"};
constexpr std::array<const char*, 11> kGeneralPages = {"IniStd", "IniLog",  "IniHist", "IniStat",
                                                       "IniCon", "IniRas",  "IniSOCK", "IniETRN",
                                                       "IniRel", "IniAuth", "IniAdv"};
constexpr std::array<const char*, 13> kBlockingPages = {
    "IniAtt",     "IniExpl", "IniSubj", "IniText", "IniHTML", "IniHdr", "IniCTY",
    "IniCharSet", "IniIPH",  "IniAdr",  "IniDSN",  "IniABIP", "IniAbs"};
// The phishing page stands last: no group of the menu shows it otherwise.
constexpr std::array<const char*, 15> kSpamPages = {
    "IniSLS",  "IniGrey", "IniCCS", "IniBay", "IniHeur", "IniSPF", "IniDKIMVrfy", "IniSURBL",
    "IniSEBA", "IniBCKS", "IniEnv", "IniImg", "IniUDM",  "IniApr", "IniPhi"};
constexpr std::array<const char*, 6> kSystemPages = {"IniForm", "IniFla", "IniSusp",
                                                     "IniBCC",  "IniTLS", "IniRel"};
constexpr std::array<const char*, 3> kSessionPages = {"IniRcpt", "IniVrfy", "IniSes"};
constexpr std::array<const char*, 3> kVirusPages = {"IniViD", "IniViA", "IniViO"};
constexpr std::array<const char*, 1> kTransitPages = {"IniDisc"};
constexpr std::array<const char*, 7> kSmimePages = {
    "IniSMIMEVrfy",  "IniSMIMESign",   "IniSMIMEDecr", "IniSMIMEEncr",
    "IniSMIMEInPol", "IniSMIMEOutPol", "IniSMIMEOpt"};
constexpr std::array<const char*, 2> kDkimPages = {"IniDKIMSign", "IniDKIMVrfy"};
constexpr std::array<const char*, 12> kExcludePages = {
    "IniExclAdr", "IniExclSubj",  "IniExclText", "IniExclHTML", "IniExclIPH", "IniExclAWL",
    "IniExclSLS", "IniExclDNSWL", "IniExclDKIM", "IniExclSPF",  "IniExclOth", "IniExclOpt"};
// Shown for a type that has no row in kGroups, together with the general caption
// kRowOptionsCaption.
constexpr std::array<const char*, 10> kDefaultPages = {"IniStd",  "IniExclAWL", "IniSLS", "IniBay",
                                                       "IniHeur", "IniSPF",     "IniEnv", "IniAtt",
                                                       "IniExpl", "IniRel"};

struct Group {
  int32_t type;
  const MessageRow* caption;
  PageList pages;
};

// FindGroup takes the first row of a type. The page spans point at the constant arrays above, so
// they never dangle. The wizard and General share a caption but not their pages.
const std::array<Group, 11> kGroups = {{
    {kOptionsWizard, &kRowOptionsGeneral, kWizardPages},
    {kOptionsGeneral, &kRowOptionsGeneral, kGeneralPages},
    {kOptionsBlocking, &kRowOptionsBlocking, kBlockingPages},
    {kOptionsSpam, &kRowOptionsSpam, kSpamPages},
    {kOptionsSystem, &kRowOptionsSystem, kSystemPages},
    {kOptionsSession, &kRowOptionsSession, kSessionPages},
    {kOptionsVirus, &kRowOptionsVirus, kVirusPages},
    {kOptionsTransit, &kRowOptionsTransit, kTransitPages},
    {kOptionsSmime, &kRowOptionsSmime, kSmimePages},
    {kOptionsDkim, &kRowOptionsDkim, kDkimPages},
    {kOptionsExclude, &kRowOptionsExclude, kExcludePages},
}};

struct Anchor {
  const char* page;
  const char* anchor;
};

// Covers every page of the groups except WizSpam, which therefore gets no help topic. The count is
// written out: a larger one than the rows would leave null names at the end for SameName to read.
constexpr std::array<Anchor, 71> kAnchors = {{
    {"IniStd", "exchange"},
    {"IniLog", "logfiles"},
    {"IniHist", "history"},
    {"IniStat", "statistic"},
    {"IniCon", "connections"},
    {"IniRas", "dial-up"},
    {"IniSOCK", "socks"},
    {"IniETRN", "etrn"},
    {"IniRel", "relay"},
    {"IniAuth", "authentication"},
    {"IniAdv", "advanced"},
    {"IniAtt", "attachment"},
    {"IniExpl", "exploit"},
    {"IniSubj", "subject"},
    {"IniText", "text"},
    {"IniHTML", "html"},
    {"IniHdr", "header"},
    {"IniCharSet", "charset"},
    {"IniEnv", "envelope"},
    {"IniSes", "session"},
    {"IniIPH", "ip"},
    {"IniAdr", "address"},
    {"IniRcpt", "recipient"},
    {"IniUDM", "udm"},
    {"IniAbs", "absolute"},
    {"IniSLS", "sls"},
    {"IniCTY", "cty"},
    {"IniGrey", "greylisting"},
    {"IniBay", "bayes"},
    {"IniHeur", "heuristic"},
    {"IniPhi", "phishing"},
    {"IniCCS", "ccs"},
    {"IniSEBA", "seba"},
    {"IniSPF", "spf"},
    {"IniSURBL", "surbl"},
    {"IniImg", "img"},
    {"IniVrfy", "verify"},
    {"IniDSN", "dsn"},
    {"IniBCKS", "backscatter"},
    {"IniForm", "format"},
    {"IniFla", "flags"},
    {"IniSusp", "suspicious"},
    {"IniBCC", "bcc"},
    {"IniTLS", "tls"},
    {"IniViD", "virus"},
    {"IniViA", "virus-ona"},
    {"IniViO", "virus-opt"},
    {"IniDisc", "disclaimer"},
    {"IniApr", "approve"},
    {"IniABIP", "abip"},
    {"IniDKIMVrfy", "dkim-vrfy"},
    {"IniDKIMSign", "dkim-sign"},
    {"IniSMIMESign", "smime-sign"},
    {"IniSMIMEVrfy", "smime-vrfy"},
    {"IniSMIMEEncr", "smime-encrypt"},
    {"IniSMIMEDecr", "smime-decrypt"},
    {"IniSMIMEOpt", "smime-options"},
    {"IniSMIMEInPol", "smime-inpolicy"},
    {"IniSMIMEOutPol", "smime-outpolicy"},
    {"IniExclAdr", "exclude"},
    {"IniExclSubj", "exclude"},
    {"IniExclText", "exclude"},
    {"IniExclHTML", "exclude"},
    {"IniExclIPH", "exclude"},
    {"IniExclOth", "exclude"},
    {"IniExclAWL", "excludewl"},
    {"IniExclSLS", "excludesls"},
    {"IniExclDKIM", "excludedkim"},
    {"IniExclSPF", "excludespf"},
    {"IniExclOpt", "excludeopt"},
    {"IniExclDNSWL", "excludednswl"},
}};

// The action keys that AskContentFilterQuestion moves from marking the subject to the junk folder;
// a key missing here keeps its action.
constexpr std::array<const char*, 12> kPromotionKeys = {
    keyname::InboundBlockSLSNDRTyp,    keyname::BayesNDRTyp,
    keyname::InboundBlockSPFNDRTyp,    keyname::InboundBlockSURBLNDRTyp,
    keyname::InboundBlockEMPNDRTyp,    keyname::InboundBlockUDMNDRTyp,
    keyname::InboundBlockHeurNDRTyp,   keyname::InboundBlockNoToNDRTyp,
    keyname::InboundBlockNoMxNDRTyp,   keyname::InboundBlockNoFromNDRTyp,
    keyname::InboundBlockFromUsNDRTyp, keyname::InboundBlockAbsNDRTyp};

constexpr const char* kWizSpamTemplate = "WizSpam";
constexpr const char* kExchangeTemplate = "IniStd";
constexpr const char* kDkimVerifyTemplate = "IniDKIMVrfy";
constexpr const char* kHelpPath = "/doc/brask_admin_options.htm";

// The trust value of the moderate level: every bit set except the two lowest (0xFFFFFFFC).
constexpr int32_t kModerateDnswlTrust = -4;
constexpr int32_t kModerateCcsThreshold = 0;
constexpr int32_t kModerateHeurValue = 50;
constexpr int32_t kAggressiveCcsThreshold = 2;
constexpr int32_t kAggressiveHeurValue = 30;

// Base names match in full but without regard to case: "iniadv" finds "IniAdv", while "IniExcl"
// does not find "IniExclAdr".
bool SameName(const char* a, const char* b) {
  return TextSlice::FromCString(a).EqualsNoCaseExact(TextSlice::FromCString(b));
}

ConfigStore* Store() {
  AppContext* context = GetAppContext();
  return context == nullptr ? nullptr : context->GetConfig();
}

// A local static is built on first use, so a registration made while other globals are still being
// initialised finds a ready vector. It holds the name pointers, not copies of the text.
std::vector<std::pair<const char*, OptionsPageFactory>>& Registrations() {
  static std::vector<std::pair<const char*, OptionsPageFactory>> entries;
  return entries;
}

// Returned by reference so that SetContentFilterSheetRunner can exchange the pointer in place.
// Null, the starting value, means the question is skipped.
ContentFilterSheetRunner& ContentFilterRunner() {
  static ContentFilterSheetRunner runner = nullptr;
  return runner;
}

const Group* FindGroup(int32_t type) {
  for (const Group& group : kGroups) {
    if (group.type == type) {
      return &group;
    }
  }
  return nullptr;
}

void SetFlag(ConfigStore& store, const char* name) {
  // An unregistered key is a programming error: it stops a debug build, while a build without
  // asserts carries on with the key unset.
  const bool stored = store.SetBoolByName(name, 1);
  assert(stored && "configuration key is not registered");
  (void)stored;
}

void SetNumber(ConfigStore& store, const char* name, int32_t value) {
  const bool stored = store.SetIntByName(name, value);
  assert(stored && "configuration key is not registered");
  (void)stored;
}

// Appends the entries the list key does not hold yet; a list that gains nothing stays untouched.
void MergeIntoList(ConfigStore& store, const char* name, const StringArray& entries) {
  StringArray merged = StringArray::CopyConstruct(store.GetTextListByName(name));
  if (merged.AddMissing(entries)) {
    const bool stored = store.SetStringListByName(name, merged);
    assert(stored && "wizard level list is not registered");
    (void)stored;
  }
}

// Step 1: the content-filter question before the Blocking and Spam groups are first shown.
void AskContentFilterQuestion(wxWindow* parent, int32_t type) {
  ConfigStore* store = Store();
  ContentFilterSheetRunner runner = ContentFilterRunner();
  // The status is read last, after the null test on the store has passed.
  if ((type != kOptionsBlocking && type != kOptionsSpam) || store == nullptr || runner == nullptr ||
      store->GetIntByName(keyname::AdminBRFQueryStatus) != kContentFilterNotAsked) {
    return;
  }
  // Written before the runner starts, so a 1 or 2 read afterwards was set during the run and is
  // not left over from earlier.
  SetNumber(*store, keyname::AdminBRFQueryStatus, 0);
  (void)runner(parent, kContentFilterWizardMode);
  const int32_t status = store->GetIntByName(keyname::AdminBRFQueryStatus);
  if (status == 1 || status == 2) {
    // Happens before any page of the coming sheet is created, so the pages load the promoted
    // actions.
    for (const char* key : kPromotionKeys) {
      PromoteMarkSubjectToJunkFolder(key);
    }
  }
}

// Steps 3 to 7 for one page; null when its class is not known.
std::unique_ptr<ConfigPage> MakePage(const char* baseName, int32_t type,
                                     const SharedString& helpAddress) {
  const OptionsPageFactory factory = FindOptionsPage(baseName);
  if (factory == nullptr) {
    return nullptr;
  }
  std::unique_ptr<ConfigPage> page = factory(DialogResourceName(baseName));
  // A page without an anchor is left without a help topic.
  if (const char* anchor = OptionsHelpAnchor(baseName)) {
    page->SetHelpTopic(helpAddress, SharedString(anchor));
  }
  // Outside the DKIM group the page stands among unrelated tabs, so it takes the DKIM tab title
  // there; inside that group it keeps its own.
  if (type != kOptionsDkim && SameName(baseName, kDkimVerifyTemplate)) {
    page->SetTitle(GetLocalizedText(kRowTabDkim));
  }
  if (SameName(baseName, kExchangeTemplate)) {
    // Set either way, since the same page class serves the wizard and the General group.
    page->SetWizardFlag(type == kOptionsWizard);
  }
  if (auto* spam = dynamic_cast<Cwm_WizSpamPage*>(page.get())) {
    // Zero means no level chosen: RunOptionsSheet applies a level from 1 upwards, so a page left
    // alone changes no spam settings.
    spam->level = 0;
  }
  // Does not stop at the first match, because a page may have several rows, one for each button
  // that adds a built-in list.
  for (const BuiltinList& row : BuiltinLists()) {
    if (SameName(row.page, baseName)) {
      page->SetDefaultList(row.buttonId, BuiltinListEntries(row.page, row.buttonId));
    }
  }
  return page;
}

} // namespace

void Cwm_IniPropSheet::OnOK() {
  // If SaveShownPages returns false the sheet stays open. EndModal is valid only for a dialog that
  // is running modally, hence the second test.
  if (SaveShownPages() && IsModal()) {
    EndModal(wxID_OK);
  }
}

void RegisterOptionsPage(const char* baseName, OptionsPageFactory factory) {
  auto& entries = Registrations();
  // The old entry goes first, so a name is held at most once. A null factory then only removes:
  // registering "IniAdv" with null brings back the built-in Cwm_IniAdvPage.
  std::erase_if(entries, [&](const auto& entry) { return SameName(entry.first, baseName); });
  if (factory != nullptr) {
    // Keeps the pointer itself, so the name must outlive the registration; a string literal does.
    entries.emplace_back(baseName, factory);
  }
}

OptionsPageFactory FindOptionsPage(const char* baseName) {
  // Registrations are searched first, which lets one replace a built-in page of the same name.
  for (const auto& entry : Registrations()) {
    if (SameName(entry.first, baseName)) {
      return entry.second;
    }
  }
  for (const OptionsPageClass& row : BuiltinOptionsPageClasses()) {
    if (SameName(row.baseName, baseName)) {
      return row.factory;
    }
  }
  return nullptr;
}

std::span<const char* const> OptionsGroupPages(int32_t type) {
  const Group* group = FindGroup(type);
  // The explicit PageList gives both branches the same type; a span of either list stays valid
  // because the arrays are static.
  return group == nullptr ? PageList(kDefaultPages) : group->pages;
}

const MessageRow& OptionsGroupCaption(int32_t type) {
  const Group* group = FindGroup(type);
  return group == nullptr ? kRowOptionsCaption : *group->caption;
}

const char* OptionsHelpAnchor(const char* baseName) {
  for (const Anchor& entry : kAnchors) {
    if (SameName(entry.page, baseName)) {
      return entry.anchor;
    }
  }
  return nullptr;
}

SharedString OptionsHelpAddress() {
  ConfigStore* store = Store();
  // Without a store the web site is passed as an empty text and the help path is still handed on.
  return WebAddressWithPath(
      store == nullptr ? SharedString() : SharedString(store->GetTextByName(keyname::AdminWebSite)),
      kHelpPath);
}

ContentFilterSheetRunner SetContentFilterSheetRunner(ContentFilterSheetRunner runner) {
  // Returns the previous runner so that a caller can put it back later.
  return std::exchange(ContentFilterRunner(), runner);
}

std::span<const char* const> JunkFolderPromotionKeys() {
  return kPromotionKeys;
}

void PromoteMarkSubjectToJunkFolder(const char* keyName) {
  ConfigStore* store = Store();
  // Any other action is the user's own choice and stays. Once promoted, a key no longer matches,
  // so repeating the call changes nothing.
  if (store != nullptr && store->GetIntByName(keyName) == kActionMarkSubject) {
    SetNumber(*store, keyName, kActionJunkFolder);
  }
}

// Level 1 writes the moderate settings, and level 2 or more writes those and then the stricter
// ones. Flags are only switched on and lists only extended, so applying level 1 after level 2
// leaves the SPF flags set but returns the two numbers to 0 and 50.
void ApplySpamBlockingLevel(int32_t level) {
  ConfigStore* store = Store();
  if (store == nullptr || level < 1) {
    return;
  }
  SetFlag(*store, keyname::OutboundAddressWhiteList);
  // Adds the same entries as the matching button of the IniExclAdr page and keeps the addresses
  // already listed.
  MergeIntoList(*store, keyname::InboundExclBlockFromAddress,
                BuiltinListEntries("IniExclAdr", kCtlExclAdrAddCommon));
  SetFlag(*store, keyname::InboundExclDNSWL);
  SetNumber(*store, keyname::InboundExclDNSWLTrust, kModerateDnswlTrust);
  for (const char* key :
       {keyname::InboundSMTPValidateDomain, keyname::InboundGreyList, keyname::InboundBlockSURBL,
        keyname::InboundBlockEMP, keyname::InboundBlockMBP, keyname::InboundBlockAPD,
        keyname::InboundBlockRRZ, keyname::InboundBlockCCS}) {
    SetFlag(*store, key);
  }
  SetNumber(*store, keyname::InboundBlockCCSThreshold, kModerateCcsThreshold);
  SetFlag(*store, keyname::InboundBlockHeur);
  SetNumber(*store, keyname::InboundBlockHeurValue, kModerateHeurValue);
  SetFlag(*store, keyname::InboundBlockSLS);
  SetFlag(*store, keyname::InboundSLSIPHeader);
  MergeIntoList(*store, keyname::SLS, WizardBlockListZones());
  if (level < 2) {
    return;
  }
  // Overwrites the moderate numbers set above: the CCS threshold goes from 0 to 2 and the
  // heuristic value from 50 to 30.
  SetNumber(*store, keyname::InboundBlockCCSThreshold, kAggressiveCcsThreshold);
  SetNumber(*store, keyname::InboundBlockHeurValue, kAggressiveHeurValue);
  for (const char* key : {keyname::InboundBlockSPF, keyname::InboundSPFIPHeader,
                          keyname::InboundBlockNoTo, keyname::InboundBlockNoFrom}) {
    SetFlag(*store, key);
  }
}

int RunOptionsSheet(wxWindow* parent, int32_t type) {
  // Has to come before the pages are made, as it may change action keys they show.
  AskContentFilterQuestion(parent, type);

  Cwm_IniPropSheet sheet(parent, GetLocalizedText(OptionsGroupCaption(type)), kOptionsStartPage);
  const SharedString helpAddress = OptionsHelpAddress();
  Cwm_WizSpamPage* spamPage = nullptr;
  for (const char* baseName : OptionsGroupPages(type)) {
    std::unique_ptr<ConfigPage> page = MakePage(baseName, type, helpAddress);
    if (page == nullptr) {
      // An unknown base name costs the sheet one tab and not the whole sheet.
      continue;
    }
    // The pointer is taken before the page is moved into the sheet. It does not own the page and
    // is read after DoModal, while the local sheet still exists.
    if (auto* spam = dynamic_cast<Cwm_WizSpamPage*>(page.get())) {
      spamPage = spam;
    }
    sheet.AddPage(std::move(page));
  }
  if (type == kOptionsWizard) {
    sheet.SetWizardMode();
  }
  const int result = sheet.DoModal();
  // Any other result leaves here with the wizard flag, the spam settings and the write-back
  // untouched.
  if (result != kOptionsResultOk && result != kOptionsResultFinish) {
    return result;
  }
  // The store is fetched anew after the modal run. The flag is cleared after OK in any group, not
  // only after the wizard.
  if (ConfigStore* store = Store()) {
    const bool stored = store->SetBoolByName(keyname::IniWizard, 0);
    assert(stored && "IniWizard is not registered");
    (void)stored;
  }
  const bool blockLists = type == kOptionsWizard && spamPage != nullptr && spamPage->level >= 1;
  if (blockLists) {
    // Runs after the pages have saved and before WriteConfigBack, so the level's values win over
    // theirs and go out in the same write.
    ApplySpamBlockingLevel(spamPage->level);
  }
  (void)WriteConfigBack();
  // The level switched the DNS block lists on; without a zone to ask they find nothing.
  if (const ConfigStore* store = Store();
      blockLists && store != nullptr && store->GetTextListByName(keyname::SLS).Count() == 0) {
    // The level has already merged WizardBlockListZones into the list, so it is empty here only if
    // that added nothing either. The warning comes after the write-back and does not alter the
    // result.
    AdminMessage(kMessageIconWarning, kAdminTitle)
        .AppendText(GetLocalizedText(kRowSpamLevelNeedsBlockLists))
        .Apply(AdminMessage::Show);
  }
  return result;
}

} // namespace brask
