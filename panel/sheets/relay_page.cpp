// The Relay page of the Options sheet.
#include "panel/sheets/relay_page.h"

#include "config/config_keys.h"
#include "panel/resources/link_page_templates.h"
#include "panel/sheets/page_controls.h"
#include "panel/shell/data_exchange.h"

namespace brask {
namespace {

constexpr const char* kHostEditDialog = "EditHost";
constexpr const char* kIpEditDialog = "EditIP";

// Inbound authentication as applied: the stored keys, not what the Authentication page shows.
bool InboundAuthenticationStored() {
  return LoadIntKey(keyname::InboundSMTPAuthNTLM) != 0 || LoadIntKey(keyname::InboundSMTPAuth) != 0;
}

} // namespace

Cwm_IniRelPage::Cwm_IniRelPage(const SharedString& templateName) : ConfigPage(templateName) {
  // Each binding ties one key to one list box and its entry dialog. Both are registered with the
  // page below, which is how the base class load and ExchangeListBindings reach them.
  hostList_.Bind(this, keyname::SMTPRelayAllowHost, kCtlRelHostList, kHostEditDialog,
                 kListKindText);
  ipList_.Bind(this, keyname::SMTPRelayAllowIP, kCtlRelIpList, kIpEditDialog, kListKindAddress);
  AddListBinding(hostList_);
  AddListBinding(ipList_);
}

bool Cwm_IniRelPage::LoadFromConfig() {
  everywhere = LoadIntKey(keyname::SMTPRelay);
  reservedIp = LoadIntKey(keyname::SMTPRelayReservedIP);
  authUsers = LoadIntKey(keyname::SMTPRelayAuthUsers);
  return ConfigPage::LoadFromConfig();
}

void Cwm_IniRelPage::PrepareControls() {
  // UpdateControlStates reads the member everywhere, not the check box, so this box is bound
  // together with its member. The other two boxes decide no enabling and need only the change
  // notice.
  BindStateCheck(kCtlRelEverywhere, everywhere);
  BindChangeNotifications({kCtlRelReservedIp, kCtlRelAuthUsers});
  BindListButtons(hostList_, kCtlRelHostList, kCtlRelHostNew, kCtlRelHostEdit, kCtlRelHostDelete);
  BindListButtons(ipList_, kCtlRelIpList, kCtlRelIpNew, kCtlRelIpEdit, kCtlRelIpDelete);
}

void Cwm_IniRelPage::UpdateControlStates() {
  // Here open means that the detailed rules apply, not that relaying is open to all. With
  // everywhere 0, one host and no address, both New buttons and the host Edit and Delete are
  // enabled, while the address Edit and Delete are not.
  const bool open = everywhere == 0;
  EnableControls(*this,
                 {kCtlRelReservedIp, kCtlRelHostList, kCtlRelIpList, kCtlRelHostNew, kCtlRelIpNew},
                 open);
  EnableControls(*this, {kCtlRelHostEdit, kCtlRelHostDelete}, open && hostList_.Count() > 0);
  EnableControls(*this, {kCtlRelIpEdit, kCtlRelIpDelete}, open && ipList_.Count() > 0);
  EnableControls(*this, {kCtlRelAuthUsers}, open && InboundAuthenticationStored());
}

bool Cwm_IniRelPage::OnSetActive() {
  // Only the enabling is worked out again here; the fields are not reloaded.
  UpdateControlStates();
  return ConfigPage::OnSetActive();
}

void Cwm_IniRelPage::DoDataExchange(CDataExchange& dx) {
  DdxCheck(dx, kCtlRelEverywhere, everywhere);
  DdxCheck(dx, kCtlRelReservedIp, reservedIp);
  DdxCheck(dx, kCtlRelAuthUsers, authUsers);
  ExchangeListBindings(dx);
  // Runs last because it needs the exchanged value of everywhere and the current list counts.
  UpdateControlStates();
}

void Cwm_IniRelPage::SaveFields() {
  // All three flags are written even when the last two boxes are disabled, so clearing the first
  // box later brings the earlier choices back.
  StoreFlagKey(keyname::SMTPRelay, everywhere);
  StoreFlagKey(keyname::SMTPRelayAuthUsers, authUsers);
  StoreFlagKey(keyname::SMTPRelayReservedIP, reservedIp);
}

} // namespace brask
