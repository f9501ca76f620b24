// The two Options pages the gateway cannot run without, the first two pages of the first-run
// wizard.
//
// Exchange page (template "IniStd", tab "Exchange", help anchor "exchange"): the postmaster and
// the internal mail server.
//   18  "Postmaster's e-mail address:"   Postmaster (not blank, an SMTP address)
//   177 "Notify postmaster ..."          NewVersionDSN
//   48  "Name or IP address of ..."      ExchHost (not blank)
//   49  "Exchange listens on port:"      ExchOutboundPort (unsigned; the wizard starts at 24 and
//                                        does not read the stored port)
//   65  "Refuse inbound connections ..." InboundSMTPAutoDisableOnExchHostError
//   117 "Exchange needs authentication"  OutboundExchAuth (disabled in the wizard)
//   118 "User:"                          OutboundExchAuthUser (enabled outside the wizard with 117)
//   119 "Password:"                      OutboundExchAuthPassword, scrambled with the AUTH key
//   138 "Specify by e-mail domain..."    the route list over ExchStaticRoute
// User and password are loaded and saved on every save, also while disabled, so the wizard
// leaves them as they were (an unreadable stored password is written back unchanged).
//
// Connections page (template "IniCon", tab "Connections", help anchor "connections"): outbound
// routing and the connection limits.
//   482 routing (0 smart host, 1 DNS, 2 DNS then smart host)   OutboundSMTPSendTyp
//   138 "Specify by e-mail domain..."    the route list over SMTPStaticRoute
//   20  smart host                       SmartHost (enabled and not blank for routing 0 and 2)
//   35  DNS server                       NameServer
//   66  "Refuse inbound connections ..." InboundSMTPAutoDisableOnSmartHostError
//   99, 589, 100, 101                    InboundSMTPMaxConnections, InboundSMTPMaxSendToMessage,
//                                        OutboundSMTPMaxConnections,
//                                        OutboundSMTPConcurrentConnections (unsigned; 101 enabled
//                                        while the page's value of 100 is above 0)
// A stored routing value outside 0 to 2 selects no item and is written back unchanged.
//
// The route list dialog writes its key and "brask.ini" itself; the pages keep no copy, are not
// marked modified by it and ignore its result. Text fields refuse what "brask.ini" cannot hold
// (ValidateIniText); trailing blanks are cut on save.
//
// GUI thread only.
#pragma once

#include "panel/sheets/config_page.h"

#include <wx/string.h>

#include <cstdint>

class wxWindow;

namespace brask {

// The runner button 138 calls (parent, key name); its result is ignored.
using RouteListRunner = int (*)(wxWindow* parent, const char* keyName);
// Sets the runner of both pages' route list button (null: RunRouteListDialog, the default).
void SetRouteListRunner(RouteListRunner runner);

// The port the wizard offers: the internal server on the same machine listens there.
inline constexpr uint32_t kWizardExchangePort = 24;

// NOLINTBEGIN(readability-identifier-naming): the page classes keep their names.
class Cwm_IniStdPage : public ConfigPage {
public:
  explicit Cwm_IniStdPage(const SharedString& templateName);

  // The fields in the order postmaster, host, port, refuse flag, authentication flag, user,
  // password, notification flag.
  bool LoadFromConfig() override;
  // Binds the change notifications, 117 as the state check of the authentication flag, and 138.
  void PrepareControls() override;
  // 117 enabled outside the wizard; 118 and 119 outside the wizard with the authentication flag.
  void UpdateControlStates() override;
  // 18, 177, 48, 49, 65, 117, 118, 119 in this order (the first refusal stops).
  void DoDataExchange(CDataExchange& dx) override;
  // Postmaster, ExchHost, ExchOutboundPort, the refuse flag, user, password, the authentication
  // flag, NewVersionDSN.
  void SaveFields() override;

  void OnRoutesByDomain();

  wxString postmaster;
  wxString exchangeHost;
  uint32_t exchangePort = 0;
  int32_t refuseInbound = 0;
  int32_t authentication = 0;
  wxString user;
  PasswordField password;
  int32_t notifyNewVersion = 0;
};

class Cwm_IniConPage : public ConfigPage {
public:
  explicit Cwm_IniConPage(const SharedString& templateName);

  // LoadFromConfig, the three routing items, UpdateControlStates, then the loading exchange.
  bool OnInitDialog() override;
  // The routing choice, smart host, DNS server, refuse flag and the four limits.
  bool LoadFromConfig() override;
  void PrepareControls() override;
  // 20 for routing 0 and 2; 101 while the page's value of 100 is above 0.
  void UpdateControlStates() override;
  // 482, 35, 20 (not blank for routing 0 and 2), 66, 99, 100, 101, 589.
  void DoDataExchange(CDataExchange& dx) override;
  // OutboundSMTPSendTyp, SmartHost, NameServer, the refuse flag, InboundSMTPMaxSendToMessage,
  // InboundSMTPMaxConnections, OutboundSMTPMaxConnections, OutboundSMTPConcurrentConnections.
  void SaveFields() override;

  // A new selection of 482: its index into the routing choice, UpdateControlStates, modified.
  void OnRoutingChanged();
  void OnRoutesByDomain();

  ComboField routing;
  wxString smartHost;
  wxString nameServer;
  int32_t refuseInbound = 0;
  uint32_t maxInbound = 0;
  uint32_t maxRecipients = 0;
  uint32_t maxOutbound = 0;
  uint32_t maxPerHost = 0;
};

// NOLINTEND(readability-identifier-naming)

} // namespace brask
