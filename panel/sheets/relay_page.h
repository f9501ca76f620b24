// The Relay page of the Options sheet (template "IniRel", tab "Relay", help anchor "relay"), one
// class for the General group, the System group and the default group: who may relay mail
// through the server.
//   76  "Allow relay ... from everywhere ..."  SMTPRelay (switches every other control off)
//   140 "... from reserved IP addresses ..."   SMTPRelayReservedIP
//   164 "... for authenticated users"          SMTPRelayAuthUsers; enabled while 76 is clear and
//                                              the store (not the Authentication page) holds
//                                              InboundSMTPAuthNTLM or InboundSMTPAuth as yes
//   77  hosts, "&New" 69, "&Edit" 70, "&Delete" 71   SMTPRelayAllowHost (entry dialog "EditHost")
//   72  addresses, 73, 74, 75                  SMTPRelayAllowIP (entry dialog "EditIP"; an entry
//                                              that is no address or network is refused)
// Edit and Delete need a line in their list. Checking 76 keeps the lists and flags, which are
// saved as they are.
//
// GUI thread only.
#pragma once

#include "panel/sheets/config_page.h"
#include "panel/shell/ini_list_binding.h"

#include <cstdint>

namespace brask {

// NOLINTBEGIN(readability-identifier-naming): the page class keeps its name.
class Cwm_IniRelPage : public ConfigPage {
public:
  // Binds the host list to SMTPRelayAllowHost and the address list to SMTPRelayAllowIP.
  explicit Cwm_IniRelPage(const SharedString& templateName);

  // SMTPRelay, SMTPRelayReservedIP, SMTPRelayAuthUsers, then both lists.
  bool LoadFromConfig() override;
  // 76 as the state check; 140 and 164 mark the page modified; the list buttons.
  void PrepareControls() override;
  void UpdateControlStates() override;
  // The enabling of 164 follows the store whenever the page is shown (a change of the
  // Authentication page counts once it was applied).
  bool OnSetActive() override;
  // 76, 140, 164, both lists, then UpdateControlStates.
  void DoDataExchange(CDataExchange& dx) override;
  // After both lists: SMTPRelay, SMTPRelayAuthUsers, SMTPRelayReservedIP.
  void SaveFields() override;

  int32_t everywhere = 0;
  int32_t reservedIp = 0;
  int32_t authUsers = 0;

private:
  IniListBinding hostList_;
  IniListBinding ipList_;
};

// NOLINTEND(readability-identifier-naming)

} // namespace brask
