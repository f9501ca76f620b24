// The Format, Flags, Suspicious, BCC and TLS/SSL pages of the Options sheet.
#include "panel/sheets/system_pages.h"

#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "panel/resources/system_session_templates.h"
#include "panel/resources/wx_text.h"
#include "panel/sheets/exclusion_sheet.h"
#include "panel/sheets/page_controls.h"
#include "panel/shell/admin_data.h"
#include "panel/shell/data_exchange.h"
#include "panel/shell/list_box_helpers.h"
#include "panel/shell/validators.h"

#include <wx/combobox.h>

#include <cassert>

namespace brask {
namespace {

// The seconds of one minute of the suspicious-message period.
constexpr uint32_t kSecondsPerMinute = 60;
constexpr const char* kAddressEditDialog = "EditAdr";

// In the order of load and save.
constexpr std::array<FlagControl, 8> kFormFlags = {{
    {kCtlFormInRemoveHtml, keyname::InboundRemoveHTML},
    {kCtlFormInRemoveTnef, keyname::InboundRemoveTNEF},
    {kCtlFormInRemoveDkim, keyname::InboundRemoveDKIM},
    {kCtlFormInRemoveOwaSubject, keyname::InboundRemoveOWASubj},
    {kCtlFormInAssembleAll, keyname::InboundAssembleAll},
    {kCtlFormOutRemoveHtml, keyname::OutboundRemoveHTML},
    {kCtlFormOutRemoveTnef, keyname::OutboundRemoveTNEF},
    {kCtlFormOutAssembleAll, keyname::OutboundAssembleAll},
}};

// Four rows, so this page uses just the first four slots of the base class's eight-value array. A
// row's position is what ties its key to its value there.
constexpr std::array<FlagControl, 4> kFlaFlags = {{
    {kCtlFlaInRemoveReadReceipt, keyname::InboundRemoveRR},
    {kCtlFlaOutRemoveReadReceipt, keyname::OutboundRemoveRR},
    {kCtlFlaInRemoveDsnSuccess, keyname::InboundRemoveDSNSuccess},
    {kCtlFlaOutRemoveDsnSuccess, keyname::OutboundRemoveDSNSuccess},
}};

// One Exclude button with the keys its exclusion sheet edits. The table below gives the keys in
// the order IP, host, from address, to address, and a new row has to keep that order, since the
// braces fill them by position.
struct FormExclusion {
  int32_t buttonId;
  ExclusionKeys keys;
};

// The rows do not run in step with kFormFlags: here the inbound "assemble all" row comes before
// the OWA subject row, there it comes after. That does no harm because each row is bound through
// its own button id, so never pair the two tables by index.
constexpr std::array<FormExclusion, 8> kFormExclusions = {{
    {kCtlFormInRemoveHtmlExclude,
     {keyname::InboundExclBlockRemoveHTMLIP, keyname::InboundExclBlockRemoveHTMLHost,
      keyname::InboundExclBlockRemoveHTMLFromAddress,
      keyname::InboundExclBlockRemoveHTMLToAddress}},
    {kCtlFormInRemoveTnefExclude,
     {keyname::InboundExclBlockRemoveTNEFIP, keyname::InboundExclBlockRemoveTNEFHost,
      keyname::InboundExclBlockRemoveTNEFFromAddress,
      keyname::InboundExclBlockRemoveTNEFToAddress}},
    {kCtlFormInRemoveDkimExclude,
     {keyname::InboundExclBlockRemoveDKIMIP, keyname::InboundExclBlockRemoveDKIMHost,
      keyname::InboundExclBlockRemoveDKIMFromAddress,
      keyname::InboundExclBlockRemoveDKIMToAddress}},
    {kCtlFormInAssembleAllExclude,
     {keyname::InboundExclBlockAssembleAllIP, keyname::InboundExclBlockAssembleAllHost,
      keyname::InboundExclBlockAssembleAllFromAddress,
      keyname::InboundExclBlockAssembleAllToAddress}},
    {kCtlFormInRemoveOwaSubjectExclude,
     {keyname::InboundExclBlockRemoveOWASubjIP, keyname::InboundExclBlockRemoveOWASubjHost,
      keyname::InboundExclBlockRemoveOWASubjFromAddress,
      keyname::InboundExclBlockRemoveOWASubjToAddress}},
    {kCtlFormOutRemoveHtmlExclude,
     {keyname::OutboundExclBlockRemoveHTMLIP, keyname::OutboundExclBlockRemoveHTMLHost,
      keyname::OutboundExclBlockRemoveHTMLFromAddress,
      keyname::OutboundExclBlockRemoveHTMLToAddress}},
    {kCtlFormOutRemoveTnefExclude,
     {keyname::OutboundExclBlockRemoveTNEFIP, keyname::OutboundExclBlockRemoveTNEFHost,
      keyname::OutboundExclBlockRemoveTNEFFromAddress,
      keyname::OutboundExclBlockRemoveTNEFToAddress}},
    {kCtlFormOutAssembleAllExclude,
     {keyname::OutboundExclBlockAssembleAllIP, keyname::OutboundExclBlockAssembleAllHost,
      keyname::OutboundExclBlockAssembleAllFromAddress,
      keyname::OutboundExclBlockAssembleAllToAddress}},
}};

// The BCC pairs in the order of the exchange and the save.
struct BccControls {
  int32_t checkId;
  int32_t editId;
  const char* key;
};

// Row i here belongs to pairs[i] of the BCC page in every method of that page. A fifth row would
// therefore need a fifth element in the page's pairs array as well.
constexpr std::array<BccControls, 4> kBccPairs = {{
    {kCtlBccNdr, kCtlBccNdrAddress, keyname::BCCForNDR},
    {kCtlBccForward, kCtlBccForwardAddress, keyname::BCCForFwdExch},
    {kCtlBccInbound, kCtlBccInboundAddress, keyname::InboundAutoBCC},
    {kCtlBccOutbound, kCtlBccOutboundAddress, keyname::OutboundAutoBCC},
}};

// Gives null when there is no application context, so callers test the result before they use it.
ConfigStore* Store() {
  AppContext* context = GetAppContext();
  return context == nullptr ? nullptr : context->GetConfig();
}

// The cast gives null when the page has no control of that id or when it is not a combo box; the
// names are then dropped without an error.
void AddFileNames(wxWindow& page, int32_t comboId, const StringArray& names) {
  if (auto* box = dynamic_cast<wxComboBox*>(page.FindWindow(comboId))) {
    AddMissingComboStrings(*box, names);
  }
}

} // namespace

// ---- Pages of flags --------------------------------------------------------------------------

FlagsPage::FlagsPage(const SharedString& templateName, std::span<const FlagControl> flags)
    : ConfigPage(templateName), flags_(flags) {
  // flags_ is a view and does not own its rows, so the table passed in must outlive the page; both
  // callers pass a constant of static storage. The values lie in a fixed array of eight, which has
  // to grow before a longer table can be used.
  assert(flags.size() <= values_.size() && "a page of flags has at most eight");
}

bool FlagsPage::LoadFromConfig() {
  // values_[i] always belongs to flags_[i]; load, exchange, save and Flag all rely on this
  // pairing.
  for (size_t i = 0; i < flags_.size(); ++i) {
    values_[i] = LoadIntKey(flags_[i].key);
  }
  return ConfigPage::LoadFromConfig();
}

void FlagsPage::PrepareControls() {
  for (const FlagControl& flag : flags_) {
    // A plain change notification is enough here, as no other control of the page depends on a
    // flag.
    BindChangeNotifications({flag.controlId});
  }
}

void FlagsPage::DoDataExchange(CDataExchange& dx) {
  for (size_t i = 0; i < flags_.size(); ++i) {
    DdxCheck(dx, flags_[i].controlId, values_[i]);
  }
}

void FlagsPage::SaveFields() {
  for (size_t i = 0; i < flags_.size(); ++i) {
    StoreFlagKey(flags_[i].key, values_[i]);
  }
}

// Returns the page's copy, which follows a click only after the next exchange from the controls. A
// result of 0 can mean a clear flag or an unknown id, and the caller cannot tell which.
int32_t FlagsPage::Flag(int32_t controlId) const {
  for (size_t i = 0; i < flags_.size(); ++i) {
    if (flags_[i].controlId == controlId) {
      return values_[i];
    }
  }
  return 0;
}

Cwm_IniFormPage::Cwm_IniFormPage(const SharedString& templateName)
    : FlagsPage(templateName, kFormFlags) {
}

void Cwm_IniFormPage::PrepareControls() {
  // The base call binds the check boxes; without it a click on one would no longer mark the page
  // modified.
  FlagsPage::PrepareControls();
  for (const FormExclusion& exclusion : kFormExclusions) {
    BindExclusionButton(*this, exclusion.buttonId, exclusion.keys);
  }
}

Cwm_IniFlaPage::Cwm_IniFlaPage(const SharedString& templateName)
    : FlagsPage(templateName, kFlaFlags) {
}

// ---- Suspicious ------------------------------------------------------------------------------

Cwm_IniSuspPage::Cwm_IniSuspPage(const SharedString& templateName) : ConfigPage(templateName) {
  list_.Bind(this, keyname::MsgLoopExcl, kCtlSuspList, kAddressEditDialog, kListKindText);
  // Registering the list makes it part of the page's common list handling, which is why SaveFields
  // below does not mention it.
  AddListBinding(list_);
}

bool Cwm_IniSuspPage::LoadFromConfig() {
  detect = LoadIntKey(keyname::MsgLoop);
  maxMessages = LoadNumber(keyname::MsgLoopMaxMsg);
  // The factor is given only here. Store later takes just the key, so the field has to be loaded
  // before it is saved.
  period.Load(keyname::MsgLoopPeriod, kSecondsPerMinute);
  return ConfigPage::LoadFromConfig();
}

void Cwm_IniSuspPage::PrepareControls() {
  BindStateCheck(kCtlSuspDetect, detect);
  BindChangeNotifications({kCtlSuspPeriod, kCtlSuspMaxMessages});
  BindListButtons(list_, kCtlSuspList, kCtlSuspNew, kCtlSuspEdit, kCtlSuspDelete);
}

void Cwm_IniSuspPage::UpdateControlStates() {
  const bool on = detect != 0;
  EnableControls(*this, {kCtlSuspPeriod, kCtlSuspMaxMessages, kCtlSuspList, kCtlSuspNew}, on);
  // The test is for a line in the list, not for a selected one. With detection on and an empty
  // list, New is enabled while Edit and Delete stay disabled.
  EnableControls(*this, {kCtlSuspEdit, kCtlSuspDelete}, on && list_.Count() > 0);
}

void Cwm_IniSuspPage::DoDataExchange(CDataExchange& dx) {
  DdxCheck(dx, kCtlSuspDetect, detect);
  // The upper limit of 35791394 minutes comes from the largest signed 32-bit number: 35791394 x 60
  // = 2147483640 still fits below 2147483647, while one minute more gives 2147483700 and does not.
  DdxScaledUInt(dx, kCtlSuspPeriod, period, 0);
  DdxUInt(dx, kCtlSuspMaxMessages, maxMessages);
  ExchangeListBindings(dx);
  // Has to come last, because it reads detect and the list's line count, which the calls above may
  // just have changed.
  UpdateControlStates();
}

void Cwm_IniSuspPage::SaveFields() {
  StoreFlagKey(keyname::MsgLoop, detect);
  period.Store(keyname::MsgLoopPeriod);
  StoreNumber(keyname::MsgLoopMaxMsg, maxMessages);
}

// ---- BCC -------------------------------------------------------------------------------------

Cwm_IniBCCPage::Cwm_IniBCCPage(const SharedString& templateName) : ConfigPage(templateName) {
}

bool Cwm_IniBCCPage::LoadFromConfig() {
  ConfigStore* store = Store();
  for (size_t i = 0; i < kBccPairs.size(); ++i) {
    Pair& pair = pairs[i];
    // Emptied first so that a second load does not keep old entries, and so that the pair counts
    // as switched off when there is no store.
    pair.entries.Clear();
    if (store != nullptr) {
      pair.entries.Assign(store->GetTextListByName(kBccPairs[i].key));
    }
    // There is no key for the check box itself; its state is derived from the list. A key with two
    // entries gives 1 and shows the first of them, an empty key gives 0.
    pair.enabled = pair.entries.Count() > 0 ? 1 : 0;
    // First gives null for an empty list. The address is then left as it was, which is blank on a
    // new page.
    if (const SharedString* first = pair.entries.First()) {
      pair.address = WxFromAnsi(*first);
    }
  }
  return ConfigPage::LoadFromConfig();
}

void Cwm_IniBCCPage::PrepareControls() {
  for (size_t i = 0; i < kBccPairs.size(); ++i) {
    BindStateCheck(kBccPairs[i].checkId, pairs[i].enabled);
    BindChangeNotifications({kBccPairs[i].editId});
  }
}

void Cwm_IniBCCPage::UpdateControlStates() {
  for (size_t i = 0; i < kBccPairs.size(); ++i) {
    EnableControls(*this, {kBccPairs[i].editId}, pairs[i].enabled != 0);
  }
}

void Cwm_IniBCCPage::DoDataExchange(CDataExchange& dx) {
  for (size_t i = 0; i < kBccPairs.size(); ++i) {
    Pair& pair = pairs[i];
    DdxCheck(dx, kBccPairs[i].checkId, pair.enabled);
    DdxText(dx, kBccPairs[i].editId, pair.address);
    // Checked only while the box is set, so a blank or half-typed address in a switched-off pair
    // does not block the page. The checks follow DdxText because they test the text it has just
    // fetched.
    if (pair.enabled != 0) {
      ValidateNotBlank(dx, pair.address);
      ValidateSmtpAddress(dx, pair.address, false);
      ValidateIniText(dx, pair.address, IniTextForm::NarrowValue);
    }
  }
}

void Cwm_IniBCCPage::SaveFields() {
  ConfigStore* store = Store();
  for (size_t i = 0; i < kBccPairs.size(); ++i) {
    Pair& pair = pairs[i];
    const SharedString address = AnsiFromWxOrQuestionMarks(pair.address);
    // With the entries "a, b" and the address "c", a clear box leaves an empty list and a set box
    // leaves "c, b"; an empty list with a set box becomes "c". SetAt counts from 1, so position 1
    // is the first entry. Clearing the box and saving also drops the further entries from the
    // page's copy, so setting it again later stores the address alone.
    if (pair.enabled == 0) {
      pair.entries.Clear();
    } else if (pair.entries.Count() == 0) {
      pair.entries.Append(address);
    } else {
      (void)pair.entries.SetAt(1, address);
    }
    if (store != nullptr) {
      // The call stands outside the assert on purpose: with NDEBUG defined the assert's expression
      // is not evaluated, and the key would not be written. The cast to void keeps such a build
      // free of an unused-variable warning.
      const bool stored = store->SetStringListByName(kBccPairs[i].key, pair.entries);
      assert(stored && "the BCC keys are registered text lists");
      (void)stored;
    }
  }
}

// ---- TLS/SSL ---------------------------------------------------------------------------------

Cwm_IniTLSPage::Cwm_IniTLSPage(const SharedString& templateName) : ConfigPage(templateName) {
}

bool Cwm_IniTLSPage::LoadFromConfig() {
  outbound = LoadIntKey(keyname::OutboundESMTPTLS);
  inbound = LoadIntKey(keyname::InboundESMTPTLS);
  verbose = LoadIntKey(keyname::VerboseTLS);
  authorityFile = LoadTextKeyForEdit(keyname::TLSCACert);
  serverCertificate = LoadTextKeyForEdit(keyname::TLSServCert);
  serverKey = LoadTextKeyForEdit(keyname::TLSServPriv);
  return ConfigPage::LoadFromConfig();
}

void Cwm_IniTLSPage::PrepareControls() {
  AddFileNames(*this, kCtlTlsCaFile, ListSmimeCertificateFiles());
  // Read once and used for two boxes: the server certificate is offered from the same private-key
  // files as the server key.
  const StringArray keyFiles = ListSmimePrivateKeyFiles(0);
  AddFileNames(*this, kCtlTlsServerCert, keyFiles);
  AddFileNames(*this, kCtlTlsServerKey, keyFiles);
  BindStateCheck(kCtlTlsInbound, inbound);
  BindStateCheck(kCtlTlsOutbound, outbound);
  BindChangeNotifications({kCtlTlsCaFile, kCtlTlsServerCert, kCtlTlsServerKey, kCtlTlsVerbose});
}

void Cwm_IniTLSPage::UpdateControlStates() {
  EnableControls(*this, {kCtlTlsCaFile}, outbound != 0);
  EnableControls(*this, {kCtlTlsServerCert, kCtlTlsServerKey}, inbound != 0);
  // Either direction is enough to enable this box, since the one verbose flag serves both; it is
  // disabled only when both are off.
  EnableControls(*this, {kCtlTlsVerbose}, inbound != 0 || outbound != 0);
}

void Cwm_IniTLSPage::DoDataExchange(CDataExchange& dx) {
  DdxCheck(dx, kCtlTlsOutbound, outbound);
  DdxCheck(dx, kCtlTlsInbound, inbound);
  // A name is stored as typed; only what "brask.ini" cannot hold is refused.
  DdxIniText(dx, kCtlTlsCaFile, authorityFile, false);
  // The inbound flag decides whether a blank name is refused, so its check box must be exchanged
  // before this line. With the old value, a user who has just switched inbound TLS on could leave
  // the certificate blank.
  DdxIniText(dx, kCtlTlsServerCert, serverCertificate, inbound != 0);
  DdxIniText(dx, kCtlTlsServerKey, serverKey, false);
  DdxCheck(dx, kCtlTlsVerbose, verbose);
}

void Cwm_IniTLSPage::SaveFields() {
  StoreFlagKey(keyname::OutboundESMTPTLS, outbound);
  StoreFlagKey(keyname::InboundESMTPTLS, inbound);
  StoreFlagKey(keyname::VerboseTLS, verbose);
  // The three names are written whatever the flags say, so switching TLS off and saving does not
  // lose them.
  StoreTextKey(keyname::TLSCACert, authorityFile, true);
  StoreTextKey(keyname::TLSServCert, serverCertificate, true);
  StoreTextKey(keyname::TLSServPriv, serverKey, true);
}

} // namespace brask
