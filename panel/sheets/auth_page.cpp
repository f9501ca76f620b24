// The Authentication page of the Options sheet.
#include "panel/sheets/auth_page.h"

#include "config/config_keys.h"
#include "panel/resources/link_page_templates.h"
#include "panel/resources/wx_text.h"
#include "panel/sheets/page_controls.h"
#include "panel/shell/data_exchange.h"
#include "panel/shell/validators.h"

namespace brask {
namespace {

// A user key: trailing blanks cut, then from the OEM code page.
wxString LoadOemUser(const char* name) {
  SharedString text = LoadTextKey(name);
  text.TrimRightBlanks();
  text.OemToAnsi();
  return WxFromAnsi(text);
}

// A user field: to the OEM code page, then trailing blanks cut (ValidateOemText has refused what
// the code page cannot hold).
void StoreOemUser(const char* name, const wxString& value) {
  SharedString text = AnsiFromWxOrQuestionMarks(value);
  text.AnsiToOem();
  text.TrimRightBlanks();
  // The text holds OEM bytes by now, and WxFromAnsi only wraps them for StoreTextKey. With
  // Windows-1252 as the ANSI code page, é (E9) has become 82 and is stored as that byte;
  // LoadOemUser turns it back with OemToAnsi.
  StoreTextKey(name, WxFromAnsi(text), false);
}

// The order of the checks counts: ValidateOemText skips a character that has no ANSI form and
// relies on ValidateIniText having refused it already.
void ExchangeUser(CDataExchange& dx, int32_t controlId, wxString& value) {
  DdxText(dx, controlId, value);
  ValidateIniText(dx, value, IniTextForm::NarrowValue);
  ValidateOemText(dx, value);
}

void ExchangePassword(CDataExchange& dx, int32_t controlId, PasswordField& field) {
  DdxPassword(dx, controlId, field);
  ValidateOemText(dx, field.text);
}

} // namespace

void ValidateOemText(CDataExchange& dx, const wxString& value) {
  // Nothing is checked while fields are being shown, and an exchange that has already failed keeps
  // its first refusal and message.
  if (dx.Failed() || !dx.IsSaving()) {
    return;
  }
  // Goes through the text one character at a time so that the message can name the one that does
  // not fit. An empty text passes.
  for (const wxUniChar ch : value) {
    SharedString narrow;
    if (!AnsiFromWx(wxString(ch), narrow)) {
      continue; // ValidateIniText refuses it
    }
    // A character fits when the trip to the OEM code page and back returns the same bytes. The
    // euro sign, which CP850 lacks, comes back as something else and is refused; é returns
    // unchanged.
    SharedString back = narrow;
    back.AnsiToOem();
    back.OemToAnsi();
    if (!(back == narrow)) {
      dx.Refuse(IniCharacterMessage(ch));
      return;
    }
  }
}

Cwm_IniAuthPage::Cwm_IniAuthPage(const SharedString& templateName) : ConfigPage(templateName) {
}

bool Cwm_IniAuthPage::LoadFromConfig() {
  ntlm = LoadIntKey(keyname::InboundSMTPAuthNTLM);
  inbound = LoadIntKey(keyname::InboundSMTPAuth);
  inboundUser = LoadOemUser(keyname::InboundSMTPAuthUser);
  inboundPassword.Load(keyname::InboundSMTPAuthPassword, PasswordKind::kAuth, true);
  outbound = LoadIntKey(keyname::OutboundSMTPAuth);
  outboundUser = LoadOemUser(keyname::OutboundSMTPAuthUser);
  outboundPassword.Load(keyname::OutboundSMTPAuthPassword, PasswordKind::kAuth, true);
  return ConfigPage::LoadFromConfig();
}

void Cwm_IniAuthPage::PrepareControls() {
  // These two flags decide whether their user and password fields are usable, so they are bound as
  // state checks. The other controls influence nothing else on the page and only report a change.
  BindStateCheck(kCtlAuthInbound, inbound);
  BindStateCheck(kCtlAuthOutbound, outbound);
  BindChangeNotifications({kCtlAuthNtlm, kCtlAuthInboundUser, kCtlAuthInboundPassword,
                           kCtlAuthOutboundUser, kCtlAuthOutboundPassword});
}

// Reads the flag fields, and any value other than 0 enables the pair. The NTLM box belongs to
// neither pair and is not switched.
void Cwm_IniAuthPage::UpdateControlStates() {
  EnableControls(*this, {kCtlAuthInboundUser, kCtlAuthInboundPassword}, inbound != 0);
  EnableControls(*this, {kCtlAuthOutboundUser, kCtlAuthOutboundPassword}, outbound != 0);
}

void Cwm_IniAuthPage::DoDataExchange(CDataExchange& dx) {
  DdxCheck(dx, kCtlAuthNtlm, ntlm);
  DdxCheck(dx, kCtlAuthInbound, inbound);
  ExchangeUser(dx, kCtlAuthInboundUser, inboundUser);
  ExchangePassword(dx, kCtlAuthInboundPassword, inboundPassword);
  DdxCheck(dx, kCtlAuthOutbound, outbound);
  ExchangeUser(dx, kCtlAuthOutboundUser, outboundUser);
  ExchangePassword(dx, kCtlAuthOutboundPassword, outboundPassword);
}

void Cwm_IniAuthPage::SaveFields() {
  // The conversion in StoreOemUser relies on the saving exchange having passed ValidateOemText
  // before.
  StoreOemUser(keyname::InboundSMTPAuthUser, inboundUser);
  inboundPassword.Store(keyname::InboundSMTPAuthPassword, PasswordKind::kAuth, true);
  StoreOemUser(keyname::OutboundSMTPAuthUser, outboundUser);
  outboundPassword.Store(keyname::OutboundSMTPAuthPassword, PasswordKind::kAuth, true);
  StoreFlagKey(keyname::InboundSMTPAuthNTLM, ntlm);
  StoreFlagKey(keyname::InboundSMTPAuth, inbound);
  StoreFlagKey(keyname::OutboundSMTPAuth, outbound);
}

} // namespace brask
