// The Country, Charset, IP/Host, E-mail, DSN, Auto IP and Absolute pages of the Options sheet.
#include "panel/sheets/blocking_pages.h"

#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/text_slice.h"
#include "panel/resources/blocking_page_templates.h"
#include "panel/sheets/action_combo.h"
#include "panel/sheets/exclusion_sheet.h"
#include "panel/sheets/page_controls.h"
#include "panel/shell/admin_data.h"
#include "panel/shell/data_exchange.h"
#include "panel/shell/list_box_helpers.h"

#include <wx/ctrlsub.h>
#include <wx/listbox.h>

#include <cassert>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace brask {
namespace {

// Carries the settings of seven blocking pages from the configuration store into fields, on to the
// controls and back again. The pages share one pattern: LoadFromConfig reads, PrepareControls
// fills the action list and binds handlers, DoDataExchange moves the values, and SaveFields writes
// the keys. Editable lists are registered as bindings in the constructors and handled by the base
// class, so SaveFields leaves them out. The Country page is the exception: it keeps its own lists
// and translates between stored codes and displayed lines. Where controls depend on a flag or a
// list, UpdateControlStates closes the exchange.
constexpr const char* kAddressEditDialog = "EditAdr";

// Gives null when the window is missing or is no list box, so every caller has to test the result
// before using it.
wxListBox* ListBoxOf(wxWindow& page, int32_t listId) {
  return dynamic_cast<wxListBox*>(page.FindWindow(listId));
}

// The program's country list: the data object's when there is one, else the same built-in table.
StringArray Countries() {
  // The list is handed back by value, so it stays valid after the local table below has gone out
  // of scope.
  if (const AdminData* data = AdminData::Get()) {
    return data->CountryList();
  }
  const AdminData table;
  return table.CountryList();
}

SharedString TabsForHyphens(const SharedString& text) {
  std::string line(text.CStr());
  // Replaces every hyphen, including one inside a name: "GW - Guinea-Bissau" would get a tab in
  // place of both. Stored codes and the full list pass through this same function, so their lines
  // still compare equal.
  for (char& c : line) {
    if (c == '-') {
      c = '\t';
    }
  }
  return SharedString(line.c_str());
}

// The separator between a country's code and its name, before and after the hyphens turn into
// tabs.
constexpr const char* kCodeSeparator = " - ";
constexpr const char* kLineSeparator = " \t ";

} // namespace

// ---- Country ---------------------------------------------------------------------------------

Cwm_IniCTYPage::Cwm_IniCTYPage(const SharedString& templateName) : ConfigPage(templateName) {
}

// Looks for the code together with its separator, so that a shorter code cannot match the
// beginning of a longer one: "D - " does not fit a line starting with "DE - ". The search runs
// over the untouched table lines, and only the line found gets its tabs.
SharedString Cwm_IniCTYPage::CountryLineOfCode(const SharedString& code) {
  const SharedString wanted = code + kCodeSeparator;
  const StringArray countries = Countries();
  // StringArray counts from 1, so the loop includes Count() itself and an empty array gives no
  // pass.
  for (uint32_t i = 1; i <= countries.Count(); ++i) {
    if (TextSlice(*countries.At(i)).StartsWith(TextSlice(wanted))) {
      return TabsForHyphens(*countries.At(i));
    }
  }
  // A code the table does not know is shown as it is. CodeOfLine returns such a text unchanged, so
  // opening and saving the page does not lose it.
  return code;
}

// Reverses CountryLineOfCode. The part before the separator is accepted as a code only if it leads
// back to exactly this line: "DE \t Germany" gives "DE" when the table holds that country, while
// "DE \t Other" is kept whole.
SharedString Cwm_IniCTYPage::CodeOfLine(const SharedString& line) {
  const std::string text(line.CStr());
  const size_t separator = text.find(kLineSeparator);
  // A line without the separator is no country line; it is an unknown code shown as stored, and
  // goes back as it came.
  if (separator == std::string::npos) {
    return line;
  }
  const SharedString code(text.substr(0, separator).c_str());
  // Only a real country line stands for its code; any other text is kept whole.
  return CountryLineOfCode(code) == line ? code : line;
}

bool Cwm_IniCTYPage::LoadFromConfig() {
  ipHeader = LoadIntKey(keyname::InboundBlockCTYIPHeader);
  smtpLevel = LoadIntKey(keyname::InboundBlockCTYSMTPLevel);
  LoadActionField(action, keyname::InboundBlockCTYNDRTyp);
  // Cleared first so that a second load replaces the lines instead of adding to them. Without a
  // context or a configuration the list stays empty.
  blockedLines.Clear();
  if (AppContext* context = GetAppContext(); context != nullptr && context->GetConfig()) {
    const StringArray& codes =
        context->GetConfig()->GetTextListByName(keyname::InboundBlockCTYCountry);
    for (uint32_t i = 1; i <= codes.Count(); ++i) {
      // Empty entries are dropped, as they would appear as blank lines in the list box.
      if (!codes.At(i)->IsEmpty()) {
        blockedLines.Append(CountryLineOfCode(*codes.At(i)));
      }
    }
  }
  allLines.Clear();
  const StringArray countries = Countries();
  // The choice list goes through the same hyphen conversion as the blocked lines. A country picked
  // from it therefore has the same text as one loaded from the store, which lets the duplicate
  // test compare texts.
  for (uint32_t i = 1; i <= countries.Count(); ++i) {
    allLines.Append(TabsForHyphens(*countries.At(i)));
  }
  return ConfigPage::LoadFromConfig();
}

void Cwm_IniCTYPage::PrepareControls() {
  FillActions(*this, kCtlCtyAction);
  BindStateCheck(kCtlBlockIpHeader, ipHeader);
  BindStateCheck(kCtlBlockSmtpLevel, smtpLevel);
  BindChangeNotifications({kCtlCtyAction});
  // The handlers are bound on the page itself, which button and list events of its children reach
  // as they travel up the window tree. Capturing this is sound because the bindings end with the
  // page.
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent& /*event*/) { OnAddCountries(); }, kCtlCtyNew);
  // A double-click in the full country list does the same as the button, working on the current
  // selection.
  Bind(
      wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent& /*event*/) { OnAddCountries(); }, kCtlCtyAll);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent& /*event*/) { OnDeleteCountries(); }, kCtlCtyDelete);
  for (const int32_t id : {kCtlCtyList, kCtlCtyAll}) {
    if (wxListBox* box = ListBoxOf(*this, id)) {
      TrackListBoxCurrentLine(*box);
    }
  }
  BindExclusionButton(*this, kCtlCtyExclude,
                      {keyname::InboundExclBlockCTYIP, keyname::InboundExclBlockCTYHost,
                       keyname::InboundExclBlockCTYFromAddress,
                       keyname::InboundExclBlockCTYToAddress});
}

// Counts the lines in the box and not blockedLines, because adding and deleting change only the
// box; the field catches up at the next exchange. With no country blocked, the remaining settings
// have no use and are disabled.
void Cwm_IniCTYPage::UpdateControlStates() {
  const wxListBox* box = ListBoxOf(*this, kCtlCtyList);
  EnableControls(
      *this, {kCtlCtyDelete, kCtlCtyExclude, kCtlBlockIpHeader, kCtlBlockSmtpLevel, kCtlCtyAction},
      box != nullptr && box->GetCount() > 0);
}

void Cwm_IniCTYPage::DoDataExchange(CDataExchange& dx) {
  // The blocked lines must be in the box before UpdateControlStates runs at the end, since that
  // call counts them.
  DdxListBoxStrings(dx, kCtlCtyList, blockedLines);
  DdxListBoxStrings(dx, kCtlCtyAll, allLines);
  DdxCheck(dx, kCtlBlockIpHeader, ipHeader);
  DdxCheck(dx, kCtlBlockSmtpLevel, smtpLevel);
  DdxSelectionIndex(dx, kCtlCtyAction, action.index);
  ValidateJunkFolderAction(dx, action.index);
  UpdateControlStates();
}

void Cwm_IniCTYPage::SaveFields() {
  StoreFlagKey(keyname::InboundBlockCTYIPHeader, ipHeader);
  StoreFlagKey(keyname::InboundBlockCTYSMTPLevel, smtpLevel);
  StoreActionField(action, keyname::InboundBlockCTYNDRTyp);
  StringArray codes;
  for (uint32_t i = 1; i <= blockedLines.Count(); ++i) {
    // Turns each displayed line back into its code before the duplicate test, so the test compares
    // what will be stored.
    const SharedString code = CodeOfLine(*blockedLines.At(i));
    // FindIf reports a position counted from 1, and 0 means not found. Lines leading to "DE", "FR"
    // and "DE" are therefore saved as "DE" and "FR", in the order of their first appearance.
    if (!code.IsEmpty() &&
        codes.FindIf([&code](const SharedString& known) { return known == code; }) == 0) {
      codes.Append(code);
    }
  }
  if (AppContext* context = GetAppContext(); context != nullptr && context->GetConfig()) {
    const bool stored =
        context->GetConfig()->SetStringListByName(keyname::InboundBlockCTYCountry, codes);
    // The assert disappears in builds with NDEBUG; the cast below keeps stored from being reported
    // as unused there.
    assert(stored && "the country key is registered");
    (void)stored;
  }
}

void Cwm_IniCTYPage::OnAddCountries() {
  wxListBox* all = ListBoxOf(*this, kCtlCtyAll);
  wxListBox* blocked = ListBoxOf(*this, kCtlCtyList);
  if (all == nullptr || blocked == nullptr) {
    return;
  }
  // The helper delivers positions as well as texts. Only the texts are needed, because the lines
  // are copied and the full list keeps them.
  IntArray positions;
  StringArray texts;
  if (!GetSelectedListBoxTexts(*all, positions, texts)) {
    return; // warned "No item selected!"
  }
  // Only lines the blocked list lacks are added, so choosing a country twice does not repeat it.
  AddMissingListBoxStrings(*blocked, texts);
  // Adding the first country has to enable Delete, the action and the check boxes at once, without
  // waiting for an exchange.
  UpdateControlStates();
  SetModified(true);
}

void Cwm_IniCTYPage::OnDeleteCountries() {
  wxListBox* blocked = ListBoxOf(*this, kCtlCtyList);
  if (blocked == nullptr) {
    return;
  }
  // The number of lines before and after shows whether anything was deleted. If nothing was, the
  // page is not marked as modified.
  const unsigned before = blocked->GetCount();
  DeleteSelectedListBoxItems(*blocked);
  if (blocked->GetCount() != before) {
    UpdateControlStates();
    SetModified(true);
  }
}

// ---- Charset ---------------------------------------------------------------------------------

Cwm_IniCharSetPage::Cwm_IniCharSetPage(const SharedString& templateName)
    : ConfigPage(templateName) {
  // Binding and registering happen here so that the base class already knows the list when
  // LoadFromConfig runs.
  list_.Bind(this, keyname::InboundBlockCharSet, kCtlCharSetList, "EditCharSet", kListKindText);
  AddListBinding(list_);
}

bool Cwm_IniCharSetPage::LoadFromConfig() {
  const bool loaded = ConfigPage::LoadFromConfig();
  LoadActionField(action, keyname::InboundBlockCharSetNDRTyp);
  return loaded;
}

void Cwm_IniCharSetPage::PrepareControls() {
  FillActions(*this, kCtlCharSetAction);
  BindChangeNotifications({kCtlCharSetAction});
  BindListButtons(list_, kCtlCharSetList, kCtlCharSetNew, kCtlCharSetEdit, kCtlCharSetDelete);
  // Four buttons work on the one list, so each is bound to the same binding under its own id.
  for (const int32_t id : {kCtlCharSetAddEasternEurope, kCtlCharSetAddRussia, kCtlCharSetAddChina,
                           kCtlCharSetAddKorea}) {
    BindAddDefaults(list_, id);
  }
  BindExclusionButton(*this, kCtlBlockExclude,
                      {keyname::InboundExclBlockCharSetIP, keyname::InboundExclBlockCharSetHost,
                       keyname::InboundExclBlockCharSetFromAddress,
                       keyname::InboundExclBlockCharSetToAddress});
}

// Asks the binding for the number of lines. New, the four default buttons and Exclude are not
// switched, so an empty list can still be filled.
void Cwm_IniCharSetPage::UpdateControlStates() {
  EnableControls(*this, {kCtlCharSetEdit, kCtlCharSetDelete, kCtlCharSetAction}, list_.Count() > 0);
}

void Cwm_IniCharSetPage::DoDataExchange(CDataExchange& dx) {
  (void)list_.Exchange(dx);
  DdxSelectionIndex(dx, kCtlCharSetAction, action.index);
  ValidateJunkFolderAction(dx, action.index);
  UpdateControlStates();
}

// Writes the action alone; the character sets belong to the registered list binding, which is
// saved by the base class.
void Cwm_IniCharSetPage::SaveFields() {
  StoreActionField(action, keyname::InboundBlockCharSetNDRTyp);
}

// ---- IP/Host ---------------------------------------------------------------------------------

Cwm_IniIPHPage::Cwm_IniIPHPage(const SharedString& templateName) : ConfigPage(templateName) {
  // The two lists differ in entry dialog and list kind: addresses use "EditIP" with the address
  // kind, host names "EditHost" with the text kind. The kind has to suit the key it is bound to.
  ipList_.Bind(this, keyname::InboundBlockIPHIP, kCtlIphIpList, "EditIP", kListKindAddress);
  hostList_.Bind(this, keyname::InboundBlockIPHHost, kCtlIphHostList, "EditHost", kListKindText);
  AddListBinding(ipList_);
  AddListBinding(hostList_);
}

bool Cwm_IniIPHPage::LoadFromConfig() {
  const bool loaded = ConfigPage::LoadFromConfig();
  LoadActionField(action, keyname::InboundBlockIPHNDRTyp);
  ipHeader = LoadIntKey(keyname::InboundBlockIPHHeader);
  smtpLevel = LoadIntKey(keyname::InboundBlockIPHSMTPLevel);
  connection = LoadIntKey(keyname::InboundBlockIPHConnection);
  return loaded;
}

void Cwm_IniIPHPage::PrepareControls() {
  FillActions(*this, kCtlIphAction);
  // The check boxes switch no other control here, so they are bound as plain change notifications
  // and not as state checks.
  BindChangeNotifications(
      {kCtlBlockIpHeader, kCtlBlockSmtpLevel, kCtlBlockConnection, kCtlIphAction});
  BindListButtons(ipList_, kCtlIphIpList, kCtlIphIpNew, kCtlIphIpEdit, kCtlIphIpDelete);
  BindListButtons(hostList_, kCtlIphHostList, kCtlIphHostNew, kCtlIphHostEdit, kCtlIphHostDelete);
  BindExclusionButton(*this, kCtlBlockExclude,
                      {keyname::InboundExclBlockIPHIP, keyname::InboundExclBlockIPHHost,
                       keyname::InboundExclBlockIPHFromAddress,
                       keyname::InboundExclBlockIPHToAddress});
}

void Cwm_IniIPHPage::UpdateControlStates() {
  // Edit and Delete follow their own list, while the shared settings need a line in either one.
  // With no address and one host, the address buttons are disabled, but the action and the two
  // level boxes are enabled.
  EnableControls(*this, {kCtlIphIpEdit, kCtlIphIpDelete}, ipList_.Count() > 0);
  EnableControls(*this, {kCtlIphHostEdit, kCtlIphHostDelete}, hostList_.Count() > 0);
  EnableControls(*this, {kCtlBlockIpHeader, kCtlBlockSmtpLevel, kCtlIphAction},
                 ipList_.Count() > 0 || hostList_.Count() > 0);
}

void Cwm_IniIPHPage::DoDataExchange(CDataExchange& dx) {
  ExchangeListBindings(dx);
  DdxCheck(dx, kCtlBlockIpHeader, ipHeader);
  DdxCheck(dx, kCtlBlockSmtpLevel, smtpLevel);
  DdxCheck(dx, kCtlBlockConnection, connection);
  DdxSelectionIndex(dx, kCtlIphAction, action.index);
  ValidateJunkFolderAction(dx, action.index);
  UpdateControlStates();
}

void Cwm_IniIPHPage::SaveFields() {
  StoreActionField(action, keyname::InboundBlockIPHNDRTyp);
  StoreFlagKey(keyname::InboundBlockIPHHeader, ipHeader);
  StoreFlagKey(keyname::InboundBlockIPHSMTPLevel, smtpLevel);
  StoreFlagKey(keyname::InboundBlockIPHConnection, connection);
}

// ---- E-mail ----------------------------------------------------------------------------------

Cwm_IniAdrPage::Cwm_IniAdrPage(const SharedString& templateName) : ConfigPage(templateName) {
  // All four lists use the same entry dialog and list kind and differ only in key and control. The
  // loop at the end registers them, and a fifth list would have to be added there too in order to
  // be loaded and saved.
  inboundFrom_.Bind(this, keyname::InboundBlockFromAddress, kCtlAdrInFromList, kAddressEditDialog,
                    kListKindText);
  inboundTo_.Bind(this, keyname::InboundBlockToAddress, kCtlAdrInToList, kAddressEditDialog,
                  kListKindText);
  outboundFrom_.Bind(this, keyname::OutboundBlockFromAddress, kCtlAdrOutFromList,
                     kAddressEditDialog, kListKindText);
  outboundTo_.Bind(this, keyname::OutboundBlockToAddress, kCtlAdrOutToList, kAddressEditDialog,
                   kListKindText);
  for (IniListBinding* list : {&inboundFrom_, &inboundTo_, &outboundFrom_, &outboundTo_}) {
    AddListBinding(*list);
  }
}

bool Cwm_IniAdrPage::LoadFromConfig() {
  const bool loaded = ConfigPage::LoadFromConfig();
  // The inbound action uses the action helpers and the outbound one the index helpers; SaveFields
  // keeps the same pairing, so a value returns in the form in which it was read.
  LoadActionField(inboundAction, keyname::InboundBlockToAdrNDRTyp);
  LoadIndexField(outboundAction, keyname::OutboundBlockToAdrNDRTyp);
  smtpLevel = LoadIntKey(keyname::InboundBlockAddressSMTPLevel);
  return loaded;
}

void Cwm_IniAdrPage::PrepareControls() {
  FillActions(*this, kCtlAdrInboundAction);
  // The outbound list has its own filler, because it offers other actions than the inbound one.
  if (auto* combo = dynamic_cast<wxItemContainer*>(FindWindow(kCtlAdrOutboundAction))) {
    FillOutboundActionComboBox(*combo);
  }
  BindChangeNotifications({kCtlBlockSmtpLevel, kCtlAdrInboundAction, kCtlAdrOutboundAction});
  BindListButtons(inboundFrom_, kCtlAdrInFromList, kCtlAdrInFromNew, kCtlAdrInFromEdit,
                  kCtlAdrInFromDelete);
  BindListButtons(inboundTo_, kCtlAdrInToList, kCtlAdrInToNew, kCtlAdrInToEdit, kCtlAdrInToDelete);
  BindListButtons(outboundFrom_, kCtlAdrOutFromList, kCtlAdrOutFromNew, kCtlAdrOutFromEdit,
                  kCtlAdrOutFromDelete);
  BindListButtons(outboundTo_, kCtlAdrOutToList, kCtlAdrOutToNew, kCtlAdrOutToEdit,
                  kCtlAdrOutToDelete);
}

void Cwm_IniAdrPage::UpdateControlStates() {
  EnableControls(*this, {kCtlAdrInFromEdit, kCtlAdrInFromDelete}, inboundFrom_.Count() > 0);
  EnableControls(*this, {kCtlAdrInToEdit, kCtlAdrInToDelete}, inboundTo_.Count() > 0);
  EnableControls(*this, {kCtlAdrOutFromEdit, kCtlAdrOutFromDelete}, outboundFrom_.Count() > 0);
  EnableControls(*this, {kCtlAdrOutToEdit, kCtlAdrOutToDelete}, outboundTo_.Count() > 0);
  // The SMTP level key is an inbound setting, so only the two inbound lists count. Lines in the
  // outbound lists alone leave the box disabled.
  EnableControls(*this, {kCtlBlockSmtpLevel}, inboundFrom_.Count() > 0 || inboundTo_.Count() > 0);
}

void Cwm_IniAdrPage::DoDataExchange(CDataExchange& dx) {
  // The lists go first because UpdateControlStates at the end enables the buttons by their line
  // counts.
  ExchangeListBindings(dx);
  DdxSelectionIndex(dx, kCtlAdrInboundAction, inboundAction.index);
  ValidateJunkFolderAction(dx, inboundAction.index);
  DdxSelectionIndex(dx, kCtlAdrOutboundAction, outboundAction.index);
  DdxCheck(dx, kCtlBlockSmtpLevel, smtpLevel);
  UpdateControlStates();
}

void Cwm_IniAdrPage::SaveFields() {
  StoreActionField(inboundAction, keyname::InboundBlockToAdrNDRTyp);
  StoreIndexField(outboundAction, keyname::OutboundBlockToAdrNDRTyp);
  StoreFlagKey(keyname::InboundBlockAddressSMTPLevel, smtpLevel);
}

// ---- DSN -------------------------------------------------------------------------------------

Cwm_IniDSNPage::Cwm_IniDSNPage(const SharedString& templateName) : ConfigPage(templateName) {
  list_.Bind(this, keyname::InboundBlockDSNToAddress, kCtlDsnList, kAddressEditDialog,
             kListKindText);
  AddListBinding(list_);
}

bool Cwm_IniDSNPage::LoadFromConfig() {
  const bool loaded = ConfigPage::LoadFromConfig();
  block = LoadIntKey(keyname::InboundBlockDSN);
  smtpLevel = LoadIntKey(keyname::InboundBlockDSNSMTPLevel);
  LoadActionField(action, keyname::InboundBlockDSNNDRTyp);
  return loaded;
}

void Cwm_IniDSNPage::PrepareControls() {
  FillActions(*this, kCtlDsnAction);
  // Both boxes are state checks because both have an effect on other controls: block switches the
  // whole page, and smtpLevel the address list.
  BindStateCheck(kCtlDsnBlock, block);
  BindStateCheck(kCtlBlockSmtpLevel, smtpLevel);
  BindChangeNotifications({kCtlDsnAction});
  BindListButtons(list_, kCtlDsnList, kCtlDsnNew, kCtlDsnEdit, kCtlDsnDelete);
  BindExclusionButton(*this, kCtlDsnExclude,
                      {keyname::InboundExclBlockDSNIP, keyname::InboundExclBlockDSNHost,
                       keyname::InboundExclBlockDSNFromAddress,
                       keyname::InboundExclBlockDSNToAddress});
}

void Cwm_IniDSNPage::UpdateControlStates() {
  const bool on = block != 0;
  // The address list is usable only while blocking is on and the SMTP level box is clear. With
  // block 1 and smtpLevel 1, the action and Exclude are enabled but the list and its buttons are
  // not; with block 0 everything except the block box is disabled.
  const bool listUsable = on && smtpLevel == 0;
  EnableControls(*this, {kCtlBlockSmtpLevel, kCtlDsnAction, kCtlDsnExclude}, on);
  EnableControls(*this, {kCtlDsnList, kCtlDsnNew}, listUsable);
  // Edit and Delete also need a line to work on, so an empty but usable list offers New alone.
  EnableControls(*this, {kCtlDsnEdit, kCtlDsnDelete}, listUsable && list_.Count() > 0);
}

void Cwm_IniDSNPage::DoDataExchange(CDataExchange& dx) {
  DdxCheck(dx, kCtlDsnBlock, block);
  ExchangeListBindings(dx);
  DdxSelectionIndex(dx, kCtlDsnAction, action.index);
  ValidateJunkFolderAction(dx, action.index);
  DdxCheck(dx, kCtlBlockSmtpLevel, smtpLevel);
  // Must come after both check boxes have been exchanged, since the states depend on block and
  // smtpLevel together.
  UpdateControlStates();
}

void Cwm_IniDSNPage::SaveFields() {
  StoreFlagKey(keyname::InboundBlockDSN, block);
  StoreActionField(action, keyname::InboundBlockDSNNDRTyp);
  StoreFlagKey(keyname::InboundBlockDSNSMTPLevel, smtpLevel);
}

// ---- Auto IP ---------------------------------------------------------------------------------

Cwm_IniABIPPage::Cwm_IniABIPPage(const SharedString& templateName) : ConfigPage(templateName) {
}

bool Cwm_IniABIPPage::LoadFromConfig() {
  enable = LoadIntKey(keyname::InboundBlockABIP);
  smtpLevel = LoadIntKey(keyname::InboundBlockABIPSMTPLevel);
  connection = LoadIntKey(keyname::InboundBlockABIPConnection);
  LoadActionField(action, keyname::InboundBlockABIPNDRTyp);
  // The store holds signed numbers and the fields are unsigned. A stored -1 turns into 4294967295,
  // which lies outside the range given to the exchange below.
  maxSlots = static_cast<uint32_t>(LoadIntKey(keyname::InboundBlockABIPMaxSlots));
  lifetime = static_cast<uint32_t>(LoadIntKey(keyname::InboundBlockABIPTTL));
  threshold = static_cast<uint32_t>(LoadIntKey(keyname::InboundBlockABIPThreshold));
  return ConfigPage::LoadFromConfig();
}

void Cwm_IniABIPPage::PrepareControls() {
  FillActions(*this, kCtlAbipAction);
  // Only the enable box switches other controls, so it alone is a state check; the rest just mark
  // the page as modified.
  BindStateCheck(kCtlAbipEnable, enable);
  BindChangeNotifications({kCtlAbipMaxSlots, kCtlAbipTtl, kCtlAbipThreshold, kCtlBlockSmtpLevel,
                           kCtlBlockConnection, kCtlAbipAction});
  BindExclusionButton(*this, kCtlBlockExclude,
                      {keyname::InboundExclBlockABIPIP, keyname::InboundExclBlockABIPHost,
                       keyname::InboundExclBlockABIPFromAddress,
                       keyname::InboundExclBlockABIPToAddress});
}

void Cwm_IniABIPPage::UpdateControlStates() {
  EnableControls(*this,
                 {kCtlAbipMaxSlots, kCtlAbipTtl, kCtlAbipThreshold, kCtlBlockSmtpLevel,
                  kCtlBlockConnection, kCtlAbipAction, kCtlBlockExclude},
                 enable != 0);
}

void Cwm_IniABIPPage::DoDataExchange(CDataExchange& dx) {
  DdxCheck(dx, kCtlAbipEnable, enable);
  // The upper limit is INT32_MAX because SaveFields casts the number back to int32_t. A larger
  // value would turn negative in the store.
  DdxRangedUInt(dx, kCtlAbipMaxSlots, maxSlots, 0, INT32_MAX);
  // The lifetime has its own lower and upper limit, unlike the two counts, which may be 0.
  DdxRangedUInt(dx, kCtlAbipTtl, lifetime, kMinLifetime, kMaxLifetime);
  DdxRangedUInt(dx, kCtlAbipThreshold, threshold, 0, INT32_MAX);
  DdxCheck(dx, kCtlBlockSmtpLevel, smtpLevel);
  DdxCheck(dx, kCtlBlockConnection, connection);
  DdxSelectionIndex(dx, kCtlAbipAction, action.index);
  ValidateJunkFolderAction(dx, action.index);
  UpdateControlStates();
}

void Cwm_IniABIPPage::SaveFields() {
  StoreFlagKey(keyname::InboundBlockABIP, enable);
  // The casts keep the value as long as the exchange has held the numbers within their ranges, so
  // saving relies on that exchange.
  StoreIntKey(keyname::InboundBlockABIPMaxSlots, static_cast<int32_t>(maxSlots));
  StoreIntKey(keyname::InboundBlockABIPTTL, static_cast<int32_t>(lifetime));
  StoreIntKey(keyname::InboundBlockABIPThreshold, static_cast<int32_t>(threshold));
  StoreActionField(action, keyname::InboundBlockABIPNDRTyp);
  StoreFlagKey(keyname::InboundBlockABIPSMTPLevel, smtpLevel);
  StoreFlagKey(keyname::InboundBlockABIPConnection, connection);
}

// ---- Absolute --------------------------------------------------------------------------------

Cwm_IniAbsPage::Cwm_IniAbsPage(const SharedString& templateName) : ConfigPage(templateName) {
}

bool Cwm_IniAbsPage::LoadFromConfig() {
  block = LoadIntKey(keyname::InboundBlockAbs);
  LoadActionField(action, keyname::InboundBlockAbsNDRTyp);
  return ConfigPage::LoadFromConfig();
}

void Cwm_IniAbsPage::PrepareControls() {
  FillActions(*this, kCtlAbsAction);
  // No control on this page depends on the block box, so a plain change notification is enough and
  // the exchange ends without an update of states.
  BindChangeNotifications({kCtlAbsBlock, kCtlAbsAction});
  BindExclusionButton(*this, kCtlAbsExclude,
                      {keyname::InboundExclBlockAbsIP, keyname::InboundExclBlockAbsHost,
                       keyname::InboundExclBlockAbsFromAddress,
                       keyname::InboundExclBlockAbsToAddress});
}

void Cwm_IniAbsPage::DoDataExchange(CDataExchange& dx) {
  DdxCheck(dx, kCtlAbsBlock, block);
  // The index is transferred first, so that the junk-folder check on the next line judges the
  // current choice.
  DdxSelectionIndex(dx, kCtlAbsAction, action.index);
  ValidateJunkFolderAction(dx, action.index);
}

void Cwm_IniAbsPage::SaveFields() {
  StoreFlagKey(keyname::InboundBlockAbs, block);
  StoreActionField(action, keyname::InboundBlockAbsNDRTyp);
}

} // namespace brask
