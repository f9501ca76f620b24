// The Exchange and Connections pages of the Options sheet.
#include "panel/sheets/exchange_pages.h"

#include "config/config_keys.h"
#include "panel/grid/route_list_dialogs.h"
#include "panel/resources/sheet_page_templates.h"
#include "panel/resources/wx_text.h"
#include "panel/sheets/options_texts.h"
#include "panel/shell/data_exchange.h"
#include "panel/shell/validators.h"

#include <wx/ctrlsub.h>

namespace brask {
namespace {

// The routing choices whose mail may go through the smart host.
constexpr int32_t kRoutingSmartHost = 0;
// These numbers are positions in the routing box, set by the order in which
// Cwm_IniConPage::OnInitDialog appends its items. Position 1, plain DNS, lies between the two
// smart host choices, so a range test cannot replace UsesSmartHost.
constexpr int32_t kRoutingSmartHostFallback = 2;

// One slot serves both pages, so setting a runner changes the route list button of each. The
// reference lets SetRouteListRunner write what Runner reads.
RouteListRunner& RouteRunner() {
  static RouteListRunner runner = nullptr;
  return runner;
}

// The runner set, else the route list dialog.
RouteListRunner Runner() {
  const RouteListRunner set = RouteRunner();
  return set != nullptr ? set : static_cast<RouteListRunner>(&RunRouteListDialog);
}

// A control that the page does not contain is skipped, so callers need no check of their own.
void EnableControl(wxWindow& page, int32_t controlId, bool enable) {
  if (wxWindow* control = page.FindWindow(controlId)) {
    control->Enable(enable);
  }
}

// After a text field's own checks: refuses what "brask.ini" cannot hold as a value (the reader
// would cut it at ';' or at a line end).
void CheckStorable(CDataExchange& dx, const wxString& value) {
  ValidateIniText(dx, value, IniTextForm::NarrowValue);
}

// Any other index gives false, including wxNOT_FOUND (-1) when nothing is selected. The smart host
// field is then disabled and may be blank.
bool UsesSmartHost(int32_t routing) {
  return routing == kRoutingSmartHost || routing == kRoutingSmartHostFallback;
}

} // namespace

void SetRouteListRunner(RouteListRunner runner) {
  RouteRunner() = runner;
}

// ---- Exchange --------------------------------------------------------------------------------

Cwm_IniStdPage::Cwm_IniStdPage(const SharedString& templateName) : ConfigPage(templateName) {
}

bool Cwm_IniStdPage::LoadFromConfig() {
  postmaster = LoadTextKeyForEdit(keyname::Postmaster);
  exchangeHost = LoadTextKeyForEdit(keyname::ExchHost);
  // In the wizard the field starts at 24 whatever is stored, and SaveFields writes it like any
  // other port. Otherwise the cast keeps the stored bits: a stored -1 becomes 4294967295 here and
  // turns back into -1 on saving.
  exchangePort = WizardFlag() ? kWizardExchangePort
                              : static_cast<uint32_t>(LoadIntKey(keyname::ExchOutboundPort));
  refuseInbound = LoadIntKey(keyname::InboundSMTPAutoDisableOnExchHostError);
  authentication = LoadIntKey(keyname::OutboundExchAuth);
  user = LoadTextKeyForEdit(keyname::OutboundExchAuthUser);
  // Load and the Store call in SaveFields must use the same PasswordKind, since the stored text is
  // scrambled with the key of that kind.
  password.Load(keyname::OutboundExchAuthPassword, PasswordKind::kAuth);
  notifyNewVersion = LoadIntKey(keyname::NewVersionDSN);
  return ConfigPage::LoadFromConfig();
}

void Cwm_IniStdPage::PrepareControls() {
  BindChangeNotifications({kCtlStdPostmaster, kCtlStdExchHost, kCtlStdExchPort, kCtlStdAuthUser,
                           kCtlStdAuthPassword, kCtlStdRefuseInbound, kCtlStdNewVersionDsn});
  // The authentication box is bound apart from the list above because a click on it also changes
  // which other controls are enabled.
  BindStateCheck(kCtlStdAuth, authentication);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent& /*event*/) { OnRoutesByDomain(); }, kCtlRoutesByDomain);
}

void Cwm_IniStdPage::UpdateControlStates() {
  const bool wizard = WizardFlag();
  EnableControl(*this, kCtlStdAuth, !wizard);
  // The wizard overrules the flag: with authentication 1 the user and password fields are enabled
  // on the normal sheet but stay disabled in the wizard.
  EnableControl(*this, kCtlStdAuthUser, !wizard && authentication != 0);
  EnableControl(*this, kCtlStdAuthPassword, !wizard && authentication != 0);
}

void Cwm_IniStdPage::DoDataExchange(CDataExchange& dx) {
  DdxText(dx, kCtlStdPostmaster, postmaster);
  // The checks look at the member, not at the control, so each must come after the transfer that
  // fills that member.
  ValidateNotBlank(dx, postmaster);
  ValidateSmtpAddress(dx, postmaster, false);
  CheckStorable(dx, postmaster);
  DdxCheck(dx, kCtlStdNewVersionDsn, notifyNewVersion);
  DdxText(dx, kCtlStdExchHost, exchangeHost);
  ValidateNotBlank(dx, exchangeHost);
  CheckStorable(dx, exchangeHost);
  DdxUInt(dx, kCtlStdExchPort, exchangePort);
  DdxCheck(dx, kCtlStdRefuseInbound, refuseInbound);
  DdxCheck(dx, kCtlStdAuth, authentication);
  DdxText(dx, kCtlStdAuthUser, user);
  CheckStorable(dx, user);
  DdxPassword(dx, kCtlStdAuthPassword, password);
}

void Cwm_IniStdPage::SaveFields() {
  StoreTextKey(keyname::Postmaster, postmaster, true);
  StoreTextKey(keyname::ExchHost, exchangeHost, true);
  // The key holds the unsigned number's bits.
  StoreIntKey(keyname::ExchOutboundPort, static_cast<int32_t>(exchangePort));
  StoreFlagKey(keyname::InboundSMTPAutoDisableOnExchHostError, refuseInbound);
  StoreTextKey(keyname::OutboundExchAuthUser, user, true);
  // The password goes through its own Store rather than StoreTextKey, because the field also has
  // to write back a stored password that could not be read.
  password.Store(keyname::OutboundExchAuthPassword, PasswordKind::kAuth);
  StoreFlagKey(keyname::OutboundExchAuth, authentication);
  StoreFlagKey(keyname::NewVersionDSN, notifyNewVersion);
}

void Cwm_IniStdPage::OnRoutesByDomain() {
  (void)Runner()(this, keyname::ExchStaticRoute);
}

// ---- Connections -----------------------------------------------------------------------------

Cwm_IniConPage::Cwm_IniConPage(const SharedString& templateName) : ConfigPage(templateName) {
}

// The order matters here. The fields are loaded first, then the routing items are added, and only
// then does the base class run the loading exchange, which can select an item only if it already
// exists. OnInitDialogNoLoad is used because the load has already been done.
bool Cwm_IniConPage::OnInitDialog() {
  (void)LoadFromConfig();
  if (auto* box = dynamic_cast<wxItemContainer*>(FindWindow(kCtlConRouting))) {
    // The array order defines the stored number: smart host becomes item 0, DNS 1 and DNS with
    // fallback 2. Reordering it would change the meaning of saved settings and break the constants
    // that UsesSmartHost tests.
    for (const MessageRow* row : {&kRowRoutingSmartHost, &kRowRoutingDns, &kRowRoutingFallback}) {
      box->Append(WxFromAnsi(GetLocalizedText(*row)));
    }
  }
  return OnInitDialogNoLoad();
}

bool Cwm_IniConPage::LoadFromConfig() {
  LoadIndexField(routing, keyname::OutboundSMTPSendTyp);
  smartHost = LoadTextKeyForEdit(keyname::SmartHost);
  nameServer = LoadTextKeyForEdit(keyname::NameServer);
  refuseInbound = LoadIntKey(keyname::InboundSMTPAutoDisableOnSmartHostError);
  // The limits are edited as unsigned numbers but kept as signed keys. The cast preserves the
  // bits, and SaveFields casts back, so a value above 2147483647 survives the round trip.
  maxInbound = static_cast<uint32_t>(LoadIntKey(keyname::InboundSMTPMaxConnections));
  maxRecipients = static_cast<uint32_t>(LoadIntKey(keyname::InboundSMTPMaxSendToMessage));
  maxOutbound = static_cast<uint32_t>(LoadIntKey(keyname::OutboundSMTPMaxConnections));
  maxPerHost = static_cast<uint32_t>(LoadIntKey(keyname::OutboundSMTPConcurrentConnections));
  return ConfigPage::LoadFromConfig();
}

void Cwm_IniConPage::PrepareControls() {
  BindChangeNotifications({kCtlConSmartHost, kCtlConNameServer, kCtlConMaxInbound,
                           kCtlConMaxOutbound, kCtlConMaxPerHost, kCtlConMaxRecipients,
                           kCtlConRefuseInbound});
  // The routing box has its own handler instead of a place in the list above, since a new choice
  // must update the index and the enabled controls as well as mark the page modified.
  Bind(
      wxEVT_CHOICE, [this](wxCommandEvent& /*event*/) { OnRoutingChanged(); }, kCtlConRouting);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent& /*event*/) { OnRoutesByDomain(); }, kCtlRoutesByDomain);
}

void Cwm_IniConPage::UpdateControlStates() {
  EnableControl(*this, kCtlConSmartHost, UsesSmartHost(routing.index));
  // Tests the member, which LoadFromConfig or DoDataExchange sets, and not the text currently in
  // the control. The value is unsigned, so only 0 disables the per-host limit.
  EnableControl(*this, kCtlConMaxPerHost, maxOutbound > 0);
}

void Cwm_IniConPage::DoDataExchange(CDataExchange& dx) {
  // Must be moved before the smart host is checked, because UsesSmartHost below reads the index.
  // With routing 1 a blank smart host passes; with 0 or 2 it is refused.
  DdxSelectionIndex(dx, kCtlConRouting, routing.index);
  DdxText(dx, kCtlConNameServer, nameServer);
  CheckStorable(dx, nameServer);
  DdxText(dx, kCtlConSmartHost, smartHost);
  if (UsesSmartHost(routing.index)) {
    ValidateNotBlank(dx, smartHost);
  }
  // Runs for every routing choice, because SaveFields writes the smart host even when the routing
  // does not use it.
  CheckStorable(dx, smartHost);
  DdxCheck(dx, kCtlConRefuseInbound, refuseInbound);
  DdxUInt(dx, kCtlConMaxInbound, maxInbound);
  DdxUInt(dx, kCtlConMaxOutbound, maxOutbound);
  DdxUInt(dx, kCtlConMaxPerHost, maxPerHost);
  DdxUInt(dx, kCtlConMaxRecipients, maxRecipients);
}

void Cwm_IniConPage::SaveFields() {
  StoreIndexField(routing, keyname::OutboundSMTPSendTyp);
  StoreTextKey(keyname::SmartHost, smartHost, true);
  StoreTextKey(keyname::NameServer, nameServer, true);
  StoreFlagKey(keyname::InboundSMTPAutoDisableOnSmartHostError, refuseInbound);
  // The keys hold the unsigned numbers' bits.
  StoreIntKey(keyname::InboundSMTPMaxSendToMessage, static_cast<int32_t>(maxRecipients));
  StoreIntKey(keyname::InboundSMTPMaxConnections, static_cast<int32_t>(maxInbound));
  StoreIntKey(keyname::OutboundSMTPMaxConnections, static_cast<int32_t>(maxOutbound));
  StoreIntKey(keyname::OutboundSMTPConcurrentConnections, static_cast<int32_t>(maxPerHost));
}

void Cwm_IniConPage::OnRoutingChanged() {
  // Reading the selection needs only the immutable item interface. If the control is not found,
  // the previous index stays in force.
  if (auto* box = dynamic_cast<wxItemContainerImmutable*>(FindWindow(kCtlConRouting))) {
    routing.index = box->GetSelection();
  }
  // Has to follow the new index. Called earlier, it would enable the smart host field by the
  // previous choice: going from 0 to 1 would leave it enabled.
  UpdateControlStates();
  SetModified(true);
}

// Uses the outbound route key, while the Exchange page's button of the same id passes
// ExchStaticRoute, so the two pages edit separate lists.
void Cwm_IniConPage::OnRoutesByDomain() {
  (void)Runner()(this, keyname::SMTPStaticRoute);
}

} // namespace brask
