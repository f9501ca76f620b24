// The White List, SLS/RBL, DKIM, SPF and Other pages of the Global Exclude group.
#include "panel/sheets/exclude_feature_pages.h"

#include "config/config_keys.h"
#include "panel/resources/exclude_page_templates.h"
#include "panel/sheets/page_controls.h"
#include "panel/shell/data_exchange.h"
#include "panel/shell/validators.h"

#include <cstdint>

namespace brask {
namespace {

constexpr const char* kSlsEditDialog = "EditSLS";
constexpr const char* kAddressEditDialog = "EditAdr";

// A mailbox text of the White List page: nothing "brask.ini" cannot hold.
void DdxMailboxText(CDataExchange& dx, int32_t controlId, wxString& value) {
  // The check follows the exchange, so it looks at the value as the exchange left it, not at an
  // earlier one.
  DdxText(dx, controlId, value);
  ValidateIniText(dx, value, IniTextForm::NarrowValue);
}

// Values follow the member order of SenderExclusionKeys: title box key and id, list key and id,
// header key. The null header key makes SenderExclusionPage skip its load, exchange and save steps
// for the header box, so ipHeader stays 0 on this page. The page keeps a reference to this struct,
// so it must stay at namespace scope and not become a local or a temporary.
constexpr SenderExclusionKeys kDkimKeys = {keyname::InboundExclDKIM, kCtlExclDkimEnable,
                                           keyname::InboundExclDKIMFromAddress, kCtlExclDkimList,
                                           nullptr};
// The last member is set here, which turns on the header box steps that the DKIM page skips.
constexpr SenderExclusionKeys kSpfKeys = {keyname::InboundExclSPF, kCtlExclSpfEnable,
                                          keyname::InboundExclSPFFromAddress, kCtlExclSpfList,
                                          keyname::InboundExclSPFIPHeader};

} // namespace

// ---- White List ------------------------------------------------------------------------------

bool Cwm_IniExclAWLPage::LoadFromConfig() {
  enable = LoadIntKey(keyname::OutboundAddressWhiteList);
  userBased = LoadIntKey(keyname::OutboundAddressWhiteListUserBased);
  autoPack = LoadIntKey(keyname::OutboundAddressWhiteListAutoPack);
  maxSlots = LoadNumber(keyname::OutboundAddressWhiteListMaxSlots);
  feedAdd = LoadTextKeyForEdit(keyname::OutboundAddressWhiteListFeedAdd);
  feedDel = LoadTextKeyForEdit(keyname::OutboundAddressWhiteListFeedDel);
  // Reset on each load because DoDataExchange still passes this field to its check box, though
  // SaveFields never stores it.
  global = 0;
  // The base LoadFromConfig is not called, since this page registers no list binding. A list added
  // here would need that call, as on the SLS/RBL page.
  return true;
}

void Cwm_IniExclAWLPage::PrepareControls() {
  BindStateCheck(kCtlExclAwlEnable, enable);
  BindStateCheck(kCtlExclAwlUserBased, userBased);
  BindStateCheck(kCtlExclAwlAutoPack, autoPack);
  BindStateCheck(kCtlExclAwlGlobal, global);
  BindChangeNotifications({kCtlExclAwlMaxSlots, kCtlExclAwlFeedAdd, kCtlExclAwlFeedDel});
}

void Cwm_IniExclAWLPage::UpdateControlStates() {
  EnableControls(*this,
                 {kCtlExclAwlUserBased, kCtlExclAwlAutoPack, kCtlExclAwlMaxSlots,
                  kCtlExclAwlFeedAdd, kCtlExclAwlFeedDel},
                 enable != 0);
  // Kept out of the call above, which would enable this box together with the title box.
  EnableControls(*this, {kCtlExclAwlGlobal}, false);
}

void Cwm_IniExclAWLPage::DoDataExchange(CDataExchange& dx) {
  DdxCheck(dx, kCtlExclAwlEnable, enable);
  DdxCheck(dx, kCtlExclAwlUserBased, userBased);
  DdxCheck(dx, kCtlExclAwlAutoPack, autoPack);
  // The upper bound is that of a signed 32-bit number although the field is unsigned: 2147483647
  // is in range, while 2147483648 would fit the field but lies outside the bound.
  DdxRangedUInt(dx, kCtlExclAwlMaxSlots, maxSlots, 0, INT32_MAX);
  DdxMailboxText(dx, kCtlExclAwlFeedAdd, feedAdd);
  DdxMailboxText(dx, kCtlExclAwlFeedDel, feedDel);
  DdxCheck(dx, kCtlExclAwlGlobal, global);
  // Must come after the exchange of the title box, because the enabling is computed from the field
  // and not from the control.
  UpdateControlStates();
}

void Cwm_IniExclAWLPage::SaveFields() {
  StoreFlagKey(keyname::OutboundAddressWhiteList, enable);
  StoreFlagKey(keyname::OutboundAddressWhiteListUserBased, userBased);
  StoreFlagKey(keyname::OutboundAddressWhiteListAutoPack, autoPack);
  StoreNumber(keyname::OutboundAddressWhiteListMaxSlots, maxSlots);
  StoreTextKey(keyname::OutboundAddressWhiteListFeedAdd, feedAdd, true);
  StoreTextKey(keyname::OutboundAddressWhiteListFeedDel, feedDel, true);
}

// ---- SLS/RBL ---------------------------------------------------------------------------------

Cwm_IniExclSLSPage::Cwm_IniExclSLSPage(const SharedString& templateName)
    : ConfigPage(templateName) {
  ipList_.Bind(this, keyname::ExclSLSIP, kCtlExclSlsIpList, kSlsEditDialog, kListKindText);
  domainList_.Bind(this, keyname::ExclSLSDom, kCtlExclSlsDomainList, kSlsEditDialog, kListKindText);
  // The order of the services is the order in which they are asked.
  ipList_.KeepStoredOrder();
  domainList_.KeepStoredOrder();
  // The base load and ExchangeListBindings work on registered bindings. A list that is bound but
  // not registered would miss both, as no other method of this class loads or exchanges it.
  AddListBinding(ipList_);
  AddListBinding(domainList_);
  // Another page of the sheet edits the same key. Sharing ties this field to the key's one value,
  // so the two pages do not write differing copies.
  ShareKey(keyname::InboundExclSLSIPHeader, ipHeader);
}

bool Cwm_IniExclSLSPage::LoadFromConfig() {
  enable = LoadIntKey(keyname::InboundExclSLS);
  ipHeader = LoadIntKey(keyname::InboundExclSLSIPHeader);
  // The flags are read first, and the result of the base load becomes the result of the whole
  // method.
  return ConfigPage::LoadFromConfig(); // the lists
}

void Cwm_IniExclSLSPage::PrepareControls() {
  BindStateCheck(kCtlExclSlsEnable, enable);
  BindStateCheck(kCtlExclIpHeader, ipHeader);
  BindListButtons(ipList_, kCtlExclSlsIpList, kCtlExclSlsIpNew, kCtlExclSlsIpEdit,
                  kCtlExclSlsIpDelete);
  BindListButtons(domainList_, kCtlExclSlsDomainList, kCtlExclSlsDomainNew, kCtlExclSlsDomainEdit,
                  kCtlExclSlsDomainDelete);
  BindAddDefaults(ipList_, kCtlExclSlsAddCommon);
}

void Cwm_IniExclSLSPage::UpdateControlStates() {
  const bool on = enable != 0;
  EnableControls(*this,
                 {kCtlExclSlsIpList, kCtlExclSlsIpNew, kCtlExclSlsAddCommon, kCtlExclSlsDomainList,
                  kCtlExclSlsDomainNew, kCtlExclIpHeader},
                 on);
  // Counts come from the bindings, one test per list. With the title box checked, three IP entries
  // and no domain entry, the IP Edit and Delete are enabled and the domain ones disabled;
  // unchecking the title box disables all four.
  EnableControls(*this, {kCtlExclSlsIpEdit, kCtlExclSlsIpDelete}, on && ipList_.Count() > 0);
  EnableControls(*this, {kCtlExclSlsDomainEdit, kCtlExclSlsDomainDelete},
                 on && domainList_.Count() > 0);
}

void Cwm_IniExclSLSPage::DoDataExchange(CDataExchange& dx) {
  DdxCheck(dx, kCtlExclSlsEnable, enable);
  DdxCheck(dx, kCtlExclIpHeader, ipHeader);
  // The lists are exchanged before the states are updated, because the Edit and Delete buttons
  // depend on their entry counts.
  ExchangeListBindings(dx);
  UpdateControlStates();
}

// Just the two flags are stored here; the lists are written through their registered bindings.
void Cwm_IniExclSLSPage::SaveFields() {
  StoreFlagKey(keyname::InboundExclSLS, enable);
  StoreFlagKey(keyname::InboundExclSLSIPHeader, ipHeader);
}

// ---- DKIM and SPF ----------------------------------------------------------------------------

SenderExclusionPage::SenderExclusionPage(const SharedString& templateName,
                                         const SenderExclusionKeys& keys)
    : ConfigPage(templateName), keys_(keys) {
  // Key and control id come from the table passed in, so this one class serves both sender lists.
  // The entry dialog and value kind are the same for both.
  list_.Bind(this, keys.list, keys.listId, kAddressEditDialog, kListKindText);
  AddListBinding(list_);
}

bool SenderExclusionPage::LoadFromConfig() {
  enable = LoadIntKey(keys_.enable);
  // A null key means the page has no header box; the field then keeps its initial 0.
  if (keys_.ipHeader != nullptr) {
    ipHeader = LoadIntKey(keys_.ipHeader);
  }
  return ConfigPage::LoadFromConfig(); // the list
}

void SenderExclusionPage::PrepareControls() {
  // 238 has no handler: its state is taken when the page is left or saved.
  BindStateCheck(keys_.enableId, enable);
  BindListButtons(list_, keys_.listId, kCtlExclSenderNew, kCtlExclSenderEdit, kCtlExclSenderDelete);
  BindAddDefaults(list_, kCtlExclSenderAddCommon);
}

void SenderExclusionPage::UpdateControlStates() {
  const bool on = enable != 0;
  // 238 is missing on the DKIM page and then skipped.
  EnableControls(*this,
                 {keys_.listId, kCtlExclSenderNew, kCtlExclSenderAddCommon, kCtlExclIpHeader}, on);
  // New stays usable on an empty list, while Edit and Delete also need an entry to act on. The
  // count is that of the binding, so it must have been exchanged before this runs.
  EnableControls(*this, {kCtlExclSenderEdit, kCtlExclSenderDelete}, on && list_.Count() > 0);
}

void SenderExclusionPage::DoDataExchange(CDataExchange& dx) {
  DdxCheck(dx, keys_.enableId, enable);
  // The same null test as in LoadFromConfig and SaveFields. The three must agree, or the box would
  // be shown without being loaded, or loaded without being saved.
  if (keys_.ipHeader != nullptr) {
    DdxCheck(dx, kCtlExclIpHeader, ipHeader);
  }
  ExchangeListBindings(dx);
  UpdateControlStates();
}

void SenderExclusionPage::SaveFields() {
  StoreFlagKey(keys_.enable, enable);
  // Without this test a null key name would be passed to StoreFlagKey on the DKIM page.
  if (keys_.ipHeader != nullptr) {
    StoreFlagKey(keys_.ipHeader, ipHeader);
  }
}

Cwm_IniExclDKIMPage::Cwm_IniExclDKIMPage(const SharedString& templateName)
    : SenderExclusionPage(templateName, kDkimKeys) {
}

Cwm_IniExclSPFPage::Cwm_IniExclSPFPage(const SharedString& templateName)
    : SenderExclusionPage(templateName, kSpfKeys) {
  // The key shared here is the title box's own, held in enable; the Other page shares it under its
  // field spf. The header key of this page is not shared.
  ShareKey(keyname::InboundExclSPF, enable);
}

// ---- Other -----------------------------------------------------------------------------------

Cwm_IniExclOthPage::Cwm_IniExclOthPage(const SharedString& templateName)
    : ConfigPage(templateName) {
  // The counterpart of the ShareKey call in Cwm_IniExclSPFPage: both must name the same key for
  // the two boxes to follow one value.
  ShareKey(keyname::InboundExclSPF, spf);
}

bool Cwm_IniExclOthPage::LoadFromConfig() {
  tls = LoadIntKey(keyname::InboundExclTLS);
  auth = LoadIntKey(keyname::InboundExclAuth);
  mailList = LoadIntKey(keyname::InboundExclMailList);
  spf = LoadIntKey(keyname::InboundExclSPF);
  return true;
}

void Cwm_IniExclOthPage::PrepareControls() {
  // Plain change notifications are enough, as no control on this page depends on another and
  // UpdateControlStates is not overridden.
  BindChangeNotifications({kCtlExclTls, kCtlExclAuth, kCtlExclMailList, kCtlExclSpfEnable});
}

void Cwm_IniExclOthPage::DoDataExchange(CDataExchange& dx) {
  DdxCheck(dx, kCtlExclTls, tls);
  DdxCheck(dx, kCtlExclAuth, auth);
  DdxCheck(dx, kCtlExclMailList, mailList);
  DdxCheck(dx, kCtlExclSpfEnable, spf);
}

void Cwm_IniExclOthPage::SaveFields() {
  StoreFlagKey(keyname::InboundExclTLS, tls);
  StoreFlagKey(keyname::InboundExclAuth, auth);
  StoreFlagKey(keyname::InboundExclMailList, mailList);
  // The SPF page's SaveFields stores this key too, from its enable field; the sharing set up in
  // the constructors keeps both writes equal.
  StoreFlagKey(keyname::InboundExclSPF, spf);
}

} // namespace brask
