// The Authentication page of the Options sheet's General group (template "IniAuth", tab
// "Authentication", help anchor "authentication"): SMTP AUTH in both directions.
//   163 "... pass-through NTLM logon ..."  InboundSMTPAuthNTLM
//   161 inbound authentication             InboundSMTPAuth (switches 157 and 158)
//   157, 158 user, password (hidden)       InboundSMTPAuthUser, InboundSMTPAuthPassword
//   162 outbound authentication            OutboundSMTPAuth (switches 159 and 160)
//   159, 160 user, password (hidden)       OutboundSMTPAuthUser, OutboundSMTPAuthPassword
// Users and passwords are kept in "brask.ini" in the OEM code page (CP850), as the server
// compares them: saved through AnsiToOem before the trailing blanks are cut (the passwords then
// scrambled with the AUTH key), loaded with the trailing blanks cut and through OemToAnsi (the
// passwords after unscrambling). Blank users and passwords are accepted; a character the OEM code
// page lacks, or that "brask.ini" cannot hold, is refused rather than stored as '?'. Every key is
// written whatever the boxes say. Passwords are never logged; an unreadable stored password is
// written back unchanged while its field is not edited.
//
// GUI thread only.
#pragma once

#include "panel/sheets/config_page.h"

#include <wx/string.h>

#include <cstdint>

namespace brask {

// NOLINTBEGIN(readability-identifier-naming): the page class keeps its name.
class Cwm_IniAuthPage : public ConfigPage {
public:
  explicit Cwm_IniAuthPage(const SharedString& templateName);

  bool LoadFromConfig() override;
  // 161 and 162 as the state checks of their flags; 163 and the fields mark the page modified.
  void PrepareControls() override;
  void UpdateControlStates() override;
  // 163; 161; 157; 158; 162; 159; 160.
  void DoDataExchange(CDataExchange& dx) override;
  // The users and passwords, then the three flags.
  void SaveFields() override;

  int32_t ntlm = 0;
  int32_t inbound = 0;
  wxString inboundUser;
  PasswordField inboundPassword;
  int32_t outbound = 0;
  wxString outboundUser;
  PasswordField outboundPassword;
};

// NOLINTEND(readability-identifier-naming)

// Saving only: refuses a text with a character that the OEM code page (CP850) cannot hold, with
// the message of ValidateIniText naming the character.
void ValidateOemText(CDataExchange& dx, const wxString& value);

} // namespace brask
