// The Attachment and Exploit pages of the Options sheet.
#include "panel/sheets/attachment_pages.h"

#include "config/config_keys.h"
#include "panel/resources/attachment_page_templates.h"
#include "panel/resources/wx_text.h"
#include "panel/sheets/action_combo.h"
#include "panel/sheets/exclusion_sheet.h"
#include "panel/sheets/page_controls.h"
#include "panel/shell/data_exchange.h"

#include <wx/checkbox.h>
#include <wx/ctrlsub.h>
#include <wx/listbox.h>

#include <initializer_list>

namespace brask {
namespace {

// Moves the settings of two option pages between the configuration store, the page fields and the
// controls. LoadFromConfig fills the fields, DoDataExchange carries them to the controls or back,
// and SaveFields writes them out. PrepareControls has to fill the drop-down lists first, because
// the exchange selects their items by index. Both pages end an exchange with UpdateControlStates,
// so that enabling follows the values just moved. The Exploit page drives loading and saving from
// one key table, while the Attachment page leaves its two pattern lists to registered list
// bindings.
constexpr const char* kAttachmentEditDialog = "EditAtt";

// Asks the list box itself, so the answer follows what is on the screen. A missing window, or one
// that is no list box, counts as an empty list and leaves the dependent controls disabled.
bool ListHasLines(wxWindow& page, int32_t listId) {
  const auto* box = dynamic_cast<wxListBox*>(page.FindWindow(listId));
  return box != nullptr && box->GetCount() > 0;
}

// The cast goes to wxItemContainer, the base that wx controls with an item list share, so the
// helper does not depend on the exact kind of drop-down control. Without such a control nothing
// happens.
void FillOutboundAction(wxWindow& page, int32_t comboId) {
  if (auto* combo = dynamic_cast<wxItemContainer*>(page.FindWindow(comboId))) {
    FillOutboundActionComboBox(*combo);
  }
}

// ---- Exploit keys ----

using Slot = Cwm_IniExplPage::Slot;

// Ties a key name to one field of the page: outbound chooses the flag array and slot the element
// in it. Loading and saving both walk the table, so a key added there is covered by both.
struct ExploitKey {
  const char* name;
  bool outbound;
  Slot slot;
};

// The eighteen flags in the order they are loaded and saved.
constexpr std::array<ExploitKey, 18> kExploitKeys = {{
    {keyname::InboundBlockAttAdvAll, false, Slot::kAll},
    {keyname::OutboundBlockAttAdvAll, true, Slot::kAll},
    {keyname::InboundBlockAttCLSID, false, Slot::kClsid},
    {keyname::OutboundBlockAttCLSID, true, Slot::kClsid},
    {keyname::InboundBlockAttExtDot, false, Slot::kExtDot},
    {keyname::InboundBlockAttMsgPart, false, Slot::kMsgPart},
    {keyname::OutboundBlockAttExtDot, true, Slot::kExtDot},
    {keyname::OutboundBlockAttMsgPart, true, Slot::kMsgPart},
    {keyname::InboundBlockAttDblExt, false, Slot::kDblExt},
    {keyname::OutboundBlockAttDblExt, true, Slot::kDblExt},
    {keyname::InboundBlockAttMsgExtBody, false, Slot::kExtBody},
    {keyname::OutboundBlockAttMsgExtBody, true, Slot::kExtBody},
    {keyname::InboundBlockAttZipPP, false, Slot::kZipPP},
    {keyname::OutboundBlockAttZipPP, true, Slot::kZipPP},
    {keyname::InboundBlockAttExe, false, Slot::kExe},
    {keyname::OutboundBlockAttExe, true, Slot::kExe},
    {keyname::InboundBlockAttExeZip, false, Slot::kExeZip},
    {keyname::OutboundBlockAttExeZip, true, Slot::kExeZip},
}};

// The order in which the data exchange takes a half's boxes.
constexpr std::array<Slot, 9> kExchangeOrder = {Slot::kAll,   Slot::kExtDot, Slot::kMsgPart,
                                                Slot::kClsid, Slot::kDblExt, Slot::kExtBody,
                                                Slot::kZipPP, Slot::kExe,    Slot::kExeZip};

// One half of the Exploit page: "Block all exploits" switches the eight tests and the action.
void UpdateExploitHalf(wxWindow& page, const Cwm_IniExplPage::Flags& flags,
                       const std::array<int32_t, 9>& checkIds, int32_t actionId) {
  // The action matters as soon as one flag of the half is set, kAll included. With only kZipPP at
  // 1, any becomes true and the action is enabled although "Block all exploits" is clear.
  bool any = false;
  for (const int32_t flag : flags) {
    any = any || flag != 0;
  }
  EnableControls(page, {actionId}, any);
  const bool all = flags[Slot::kAll] != 0;
  // Starts at kExtDot, which is 1, and so passes over the kAll box at 0. That box has to stay
  // enabled, or the user could not switch "Block all exploits" off again.
  for (size_t slot = Slot::kExtDot; slot < checkIds.size(); ++slot) {
    auto* box = dynamic_cast<wxCheckBox*>(page.FindWindow(checkIds[slot]));
    if (box == nullptr) {
      continue;
    }
    // Ticks are only ever added here. When "Block all exploits" is cleared, the eight boxes become
    // enabled again but keep their ticks; the earlier choice is not brought back.
    if (all) {
      box->SetValue(true); // no click event: the field follows at the next exchange or Refresh
    }
    box->Enable(!all);
  }
}

// The same slot indexes checkIds and flags, so kExchangeOrder changes only the sequence of the
// transfers and not which box belongs to which flag. The junk-folder check is limited to the
// inbound half, whose action list is filled by FillActions; the outbound half has the shorter
// list.
void ExchangeExploitHalf(CDataExchange& dx, Cwm_IniExplPage::Flags& flags,
                         const std::array<int32_t, 9>& checkIds, ComboField& action,
                         int32_t actionId, bool inbound) {
  for (const Slot slot : kExchangeOrder) {
    DdxCheck(dx, checkIds[slot], flags[slot]);
  }
  DdxSelectionIndex(dx, actionId, action.index);
  if (inbound) {
    ValidateJunkFolderAction(dx, action.index);
  }
}

} // namespace

// ---- Attachment ------------------------------------------------------------------------------

Cwm_IniAttPage::Cwm_IniAttPage(const SharedString& templateName) : ConfigPage(templateName) {
  // Both lists are bound and registered in the constructor because ConfigPage::LoadFromConfig
  // loads the registered bindings, and it runs before the controls are prepared. The bindings are
  // members and live as long as the page.
  inboundList_.Bind(this, keyname::InboundBlockAtt, kCtlAttInboundList, kAttachmentEditDialog,
                    kListKindWideText);
  outboundList_.Bind(this, keyname::OutboundBlockAtt, kCtlAttOutboundList, kAttachmentEditDialog,
                     kListKindWideText);
  AddListBinding(inboundList_);
  AddListBinding(outboundList_);
}

bool Cwm_IniAttPage::LoadFromConfig() {
  const bool loaded = ConfigPage::LoadFromConfig(); // the two lists
  // The inbound action goes through the action helpers and the outbound one through the index
  // helpers, because the outbound key holds the plain item index. SaveFields has to use the same
  // pair for the same keys.
  LoadActionField(inboundAction, keyname::InboundBlockAttNDRTyp);
  LoadIndexField(outboundAction, keyname::OutboundBlockAttNDRTyp);
  // The value later selects an item in a list of two, so it is brought down to 0 or 1 here. A
  // stored 5 becomes 1 and shows the "except" item instead of an index past the end.
  inboundInvert = LoadIntKey(keyname::InboundBlockAttInvert) != 0 ? 1 : 0;
  outboundInvert = LoadIntKey(keyname::OutboundBlockAttInvert) != 0 ? 1 : 0;
  inboundInZip = LoadIntKey(keyname::InboundBlockAttInZip);
  outboundInZip = LoadIntKey(keyname::OutboundBlockAttInZip);
  // The result tells only how the base class fared with the lists; the single keys read above do
  // not influence it.
  return loaded;
}

void Cwm_IniAttPage::PrepareControls() {
  FillActions(*this, kCtlAttInboundAction);
  FillOutboundAction(*this, kCtlAttOutboundAction);
  // The order of the two Append calls gives the items their meaning: the first is index 0 and the
  // second index 1, and these numbers are what the invert keys store. Swapping them would reverse
  // every saved choice.
  for (const int32_t id : {kCtlAttInboundInvert, kCtlAttOutboundInvert}) {
    if (auto* combo = dynamic_cast<wxItemContainer*>(FindWindow(id))) {
      combo->Append(WxFromAnsi(GetLocalizedText(kRowAttItemOnlyListed)));
      combo->Append(WxFromAnsi(GetLocalizedText(kRowAttItemExceptListed)));
    }
  }
  BindChangeNotifications({kCtlAttInboundInvert, kCtlAttOutboundInvert, kCtlAttInboundAction,
                           kCtlAttOutboundAction, kCtlAttInboundInZip, kCtlAttOutboundInZip});
  BindListButtons(inboundList_, kCtlAttInboundList, kCtlAttInboundNew, kCtlAttInboundEdit,
                  kCtlAttInboundDelete);
  BindListButtons(outboundList_, kCtlAttOutboundList, kCtlAttOutboundNew, kCtlAttOutboundEdit,
                  kCtlAttOutboundDelete);
  BindAddDefaults(inboundList_, kCtlAttInboundAddUnsafe);
  BindAddDefaults(outboundList_, kCtlAttOutboundAddUnsafe);
  // The four keys are given in the order IP, host, sender address, recipient address. The outbound
  // button and the Exploit page follow the same order, so a new call should keep it.
  BindExclusionButton(*this, kCtlInboundExclude,
                      {keyname::InboundExclBlockAttIP, keyname::InboundExclBlockAttHost,
                       keyname::InboundExclBlockAttFromAddress,
                       keyname::InboundExclBlockAttToAddress});
  BindExclusionButton(*this, kCtlOutboundExclude,
                      {keyname::OutboundExclBlockAttIP, keyname::OutboundExclBlockAttHost,
                       keyname::OutboundExclBlockAttFromAddress,
                       keyname::OutboundExclBlockAttToAddress});
}

// Depends on the lines in the list boxes, so it must run after the exchange has filled them. New
// and "Add Unsafe" are not switched, since an empty list needs them to get its first line.
void Cwm_IniAttPage::UpdateControlStates() {
  EnableControls(
      *this, {kCtlAttInboundEdit, kCtlAttInboundDelete, kCtlAttInboundInZip, kCtlAttInboundAction},
      ListHasLines(*this, kCtlAttInboundList));
  EnableControls(
      *this,
      {kCtlAttOutboundEdit, kCtlAttOutboundDelete, kCtlAttOutboundInZip, kCtlAttOutboundAction},
      ListHasLines(*this, kCtlAttOutboundList));
}

void Cwm_IniAttPage::DoDataExchange(CDataExchange& dx) {
  DdxSelectionIndex(dx, kCtlAttInboundInvert, inboundInvert);
  DdxSelectionIndex(dx, kCtlAttOutboundInvert, outboundInvert);
  // Once a field has been refused, the remaining lists are not exchanged. If the inbound list
  // fails, the outbound one is left untouched.
  for (IniListBinding* list : {&inboundList_, &outboundList_}) {
    if (!dx.Failed()) {
      (void)list->Exchange(dx);
    }
  }
  DdxSelectionIndex(dx, kCtlAttInboundAction, inboundAction.index);
  // Follows the transfer of its own index directly, so that the check sees the choice just read
  // from the control.
  ValidateJunkFolderAction(dx, inboundAction.index);
  DdxSelectionIndex(dx, kCtlAttOutboundAction, outboundAction.index);
  DdxCheck(dx, kCtlAttInboundInZip, inboundInZip);
  DdxCheck(dx, kCtlAttOutboundInZip, outboundInZip);
  UpdateControlStates();
}

void Cwm_IniAttPage::SaveFields() {
  StoreActionField(inboundAction, keyname::InboundBlockAttNDRTyp);
  StoreIndexField(outboundAction, keyname::OutboundBlockAttNDRTyp);
  StoreFlagKey(keyname::InboundBlockAttInvert, inboundInvert != 0 ? 1 : 0);
  StoreFlagKey(keyname::OutboundBlockAttInvert, outboundInvert != 0 ? 1 : 0);
  StoreFlagKey(keyname::InboundBlockAttInZip, inboundInZip);
  StoreFlagKey(keyname::OutboundBlockAttInZip, outboundInZip);
}

// ---- Exploit ---------------------------------------------------------------------------------

Cwm_IniExplPage::Cwm_IniExplPage(const SharedString& templateName) : ConfigPage(templateName) {
}

bool Cwm_IniExplPage::LoadFromConfig() {
  // The table entry picks both the array and the element: InboundBlockAttZipPP, for example, lands
  // in inbound[4], because kZipPP is the fifth slot.
  for (const ExploitKey& key : kExploitKeys) {
    (key.outbound ? outbound : inbound)[key.slot] = LoadIntKey(key.name);
  }
  LoadActionField(inboundAction, keyname::InboundBlockExplNDRTyp);
  LoadIndexField(outboundAction, keyname::OutboundBlockExplNDRTyp);
  return ConfigPage::LoadFromConfig();
}

void Cwm_IniExplPage::PrepareControls() {
  FillActions(*this, kCtlExplInboundAction);
  FillOutboundAction(*this, kCtlExplOutboundAction);
  // Each box is tied to the field with the same index, so the two id arrays must list their boxes
  // in the order of the Slot enumeration. An id out of place would switch another test's flag.
  for (size_t slot = 0; slot < inbound.size(); ++slot) {
    BindStateCheck(kCtlExplInboundChecks[slot], inbound[slot]);
    BindStateCheck(kCtlExplOutboundChecks[slot], outbound[slot]);
  }
  BindChangeNotifications({kCtlExplInboundAction, kCtlExplOutboundAction});
  BindExclusionButton(*this, kCtlInboundExclude,
                      {keyname::InboundExclBlockExplIP, keyname::InboundExclBlockExplHost,
                       keyname::InboundExclBlockExplFromAddress,
                       keyname::InboundExclBlockExplToAddress});
  BindExclusionButton(*this, kCtlOutboundExclude,
                      {keyname::OutboundExclBlockExplIP, keyname::OutboundExclBlockExplHost,
                       keyname::OutboundExclBlockExplFromAddress,
                       keyname::OutboundExclBlockExplToAddress});
}

// Works from the flag fields and not from the boxes, so the fields must be up to date before the
// call. The halves do not influence each other.
void Cwm_IniExplPage::UpdateControlStates() {
  UpdateExploitHalf(*this, inbound, kCtlExplInboundChecks, kCtlExplInboundAction);
  UpdateExploitHalf(*this, outbound, kCtlExplOutboundChecks, kCtlExplOutboundAction);
}

void Cwm_IniExplPage::DoDataExchange(CDataExchange& dx) {
  ExchangeExploitHalf(dx, inbound, kCtlExplInboundChecks, inboundAction, kCtlExplInboundAction,
                      true);
  ExchangeExploitHalf(dx, outbound, kCtlExplOutboundChecks, outboundAction, kCtlExplOutboundAction,
                      false);
  UpdateControlStates();
}

void Cwm_IniExplPage::SaveFields() {
  // Writes the fields as they stand. Boxes ticked by UpdateExploitHalf count only after an
  // exchange has read them back, so the saving exchange must come first.
  for (const ExploitKey& key : kExploitKeys) {
    StoreFlagKey(key.name, (key.outbound ? outbound : inbound)[key.slot]);
  }
  StoreActionField(inboundAction, keyname::InboundBlockExplNDRTyp);
  StoreIndexField(outboundAction, keyname::OutboundBlockExplNDRTyp);
}

} // namespace brask
