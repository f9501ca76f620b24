// The Recipient, Verify and Session pages of the Options sheet.
#include "panel/sheets/session_pages.h"

#include "config/config_keys.h"
#include "panel/grid/record_list_dialogs.h"
#include "panel/resources/system_session_templates.h"
#include "panel/sheets/exclusion_sheet.h"
#include "panel/sheets/page_controls.h"
#include "panel/shell/admin_app.h"
#include "panel/shell/data_exchange.h"

#include <wx/window.h>

namespace brask {

// ---- Recipient -------------------------------------------------------------------------------

Cwm_IniRcptPage::Cwm_IniRcptPage(const SharedString& templateName) : ConfigPage(templateName) {
}

// The fields are filled before ConfigPage::LoadFromConfig runs, and its result is passed on as the
// page's own. The two ways of verification are not reconciled here: if the stored keys set both,
// staticList and program are both nonzero until SaveFields settles it.
bool Cwm_IniRcptPage::LoadFromConfig() {
  staticList = LoadIntKey(keyname::ExchInboundEMailAddress);
  program = LoadIntKey(keyname::ExchInboundEMailAddressQuery);
  cache = LoadIntKey(keyname::ExchInboundEMailAddressQueryCache);
  verbose = LoadIntKey(keyname::ExchInboundEMailAddressQueryExeVerbose);
  programFile = LoadTextKeyForEdit(keyname::ExchInboundEMailAddressQueryExe);
  parameters = LoadTextKeyForEdit(keyname::ExchInboundEMailAddressQueryArg);
  testAddress = LoadTextKeyForEdit(keyname::ExchInboundEMailAddressQueryValidate);
  return ConfigPage::LoadFromConfig();
}

// The four check boxes are bound together with their fields, because UpdateControlStates decides
// from staticList and program. The three text controls need no field here, just the change
// notification; DoDataExchange moves their contents.
void Cwm_IniRcptPage::PrepareControls() {
  BindStateCheck(kCtlRcptStaticList, staticList);
  BindStateCheck(kCtlRcptProgram, program);
  BindStateCheck(kCtlRcptCache, cache);
  BindStateCheck(kCtlRcptVerbose, verbose);
  BindChangeNotifications({kCtlRcptProgramExe, kCtlRcptProgramArg, kCtlRcptValidate});
  // The list runs over the sheet, the active window; what it changes is in the data file at
  // once, so the page neither keeps a copy nor marks itself modified.
  Bind(
      wxEVT_BUTTON,
      [this](wxCommandEvent& /*event*/) { (void)RunUserListDialog(wxGetTopLevelParent(this)); },
      kCtlRcptAddressList);
}

// Decides from the fields, not from the boxes, so the fields must be current when this runs. With
// staticList 1 and program 0, the static box and the address list button are enabled and the
// program box and its five details are disabled; the user has to clear one way before choosing the
// other. With both 0, the two boxes are enabled and everything else is disabled.
void Cwm_IniRcptPage::UpdateControlStates() {
  EnableControls(*this, {kCtlRcptStaticList}, program == 0);
  EnableControls(*this, {kCtlRcptAddressList}, staticList != 0);
  EnableControls(*this, {kCtlRcptProgram}, staticList == 0);
  EnableControls(
      *this,
      {kCtlRcptCache, kCtlRcptVerbose, kCtlRcptProgramExe, kCtlRcptProgramArg, kCtlRcptValidate},
      program != 0);
}

// The order matters: program has to be exchanged before the two texts that take "program != 0" as
// their not-blank condition, or they would be checked against the previous state of the box.
// UpdateControlStates comes last because it reads the fields exchanged above it.
void Cwm_IniRcptPage::DoDataExchange(CDataExchange& dx) {
  DdxCheck(dx, kCtlRcptStaticList, staticList);
  DdxCheck(dx, kCtlRcptProgram, program);
  DdxCheck(dx, kCtlRcptCache, cache);
  DdxCheck(dx, kCtlRcptVerbose, verbose);
  DdxIniText(dx, kCtlRcptProgramExe, programFile, program != 0);
  DdxIniText(dx, kCtlRcptProgramArg, parameters, program != 0);
  DdxIniText(dx, kCtlRcptValidate, testAddress, false);
  UpdateControlStates();
}

// Works on the fields alone, so DoDataExchange has to have brought them up to date first.
void Cwm_IniRcptPage::SaveFields() {
  // The two ways of verification exclude each other; the program wins.
  if (program != 0) {
    // The field itself is cleared, not just the stored value, so the key, the application object's
    // flag below and the page agree. A page with staticList 1 and program 1 is stored as 0 and 1.
    staticList = 0;
  }
  StoreFlagKey(keyname::ExchInboundEMailAddress, staticList);
  StoreFlagKey(keyname::ExchInboundEMailAddressQuery, program);
  StoreFlagKey(keyname::ExchInboundEMailAddressQueryCache, cache);
  StoreFlagKey(keyname::ExchInboundEMailAddressQueryExeVerbose, verbose);
  StoreTextKey(keyname::ExchInboundEMailAddressQueryExe, programFile, true);
  StoreTextKey(keyname::ExchInboundEMailAddressQueryArg, parameters, true);
  StoreTextKey(keyname::ExchInboundEMailAddressQueryValidate, testAddress, true);
  // Has to follow the clearing of staticList, or the menu command could stay enabled while the
  // program does the verification. Without an application object the keys are still stored and
  // this step is skipped.
  if (AdminAppBase* app = GetAdminApp()) {
    app->ExchAddressListEnabled = staticList != 0 ? 1 : 0;
  }
}

// ---- Verify ----------------------------------------------------------------------------------

Cwm_IniVrfyPage::Cwm_IniVrfyPage(const SharedString& templateName) : ConfigPage(templateName) {
}

// The four checks are independent of one another, so no combination needs settling on load or on
// save. The exclusion lists are not loaded here; their keys are just handed to the Exclude
// buttons.
bool Cwm_IniVrfyPage::LoadFromConfig() {
  domain = LoadIntKey(keyname::InboundSMTPValidateDomain);
  ptr = LoadIntKey(keyname::InboundSMTPValidatePTR);
  fqdn = LoadIntKey(keyname::InboundSMTPValidateFQDN);
  callBack = LoadIntKey(keyname::InboundBlockCABA);
  return ConfigPage::LoadFromConfig();
}

void Cwm_IniVrfyPage::PrepareControls() {
  BindStateCheck(kCtlVrfyDomain, domain);
  BindStateCheck(kCtlVrfyPtr, ptr);
  BindStateCheck(kCtlVrfyFqdn, fqdn);
  BindStateCheck(kCtlVrfyCallBack, callBack);
  // The keys are given in the order of the sheet's tabs: IP, host, MAIL FROM. Swapping two of them
  // would show one list under the other's tab.
  BindExclusionButton(*this, kCtlVrfyDomainExclude,
                      {keyname::InboundSMTPValidateDomainExclIP,
                       keyname::InboundSMTPValidateDomainExclHost,
                       keyname::InboundSMTPValidateDomainExclFromAddress});
  BindExclusionButton(*this, kCtlVrfyPtrExclude,
                      {keyname::InboundSMTPValidatePTRExclIP,
                       keyname::InboundSMTPValidatePTRExclHost,
                       keyname::InboundSMTPValidatePTRExclFromAddress});
  BindExclusionButton(*this, kCtlVrfyFqdnExclude,
                      {keyname::InboundSMTPValidateFQDNExclIP,
                       keyname::InboundSMTPValidateFQDNExclHost,
                       keyname::InboundSMTPValidateFQDNExclFromAddress});
  // For this check the key names carry "Excl" in front of the check's name, while the three checks
  // above have it behind.
  BindExclusionButton(*this, kCtlVrfyCallBackExclude,
                      {keyname::InboundExclBlockCABAIP, keyname::InboundExclBlockCABAHost,
                       keyname::InboundExclBlockCABAFromAddress});
}

// Clearing a check disables its button and nothing more: the exclusion lists stay stored and apply
// again when the check is set again.
void Cwm_IniVrfyPage::UpdateControlStates() {
  EnableControls(*this, {kCtlVrfyDomainExclude}, domain != 0);
  EnableControls(*this, {kCtlVrfyPtrExclude}, ptr != 0);
  EnableControls(*this, {kCtlVrfyFqdnExclude}, fqdn != 0);
  EnableControls(*this, {kCtlVrfyCallBackExclude}, callBack != 0);
}

// UpdateControlStates has to follow the four exchanges, since the buttons are switched by the
// values they leave in the fields.
void Cwm_IniVrfyPage::DoDataExchange(CDataExchange& dx) {
  DdxCheck(dx, kCtlVrfyDomain, domain);
  DdxCheck(dx, kCtlVrfyPtr, ptr);
  DdxCheck(dx, kCtlVrfyFqdn, fqdn);
  DdxCheck(dx, kCtlVrfyCallBack, callBack);
  UpdateControlStates();
}

void Cwm_IniVrfyPage::SaveFields() {
  StoreFlagKey(keyname::InboundSMTPValidateDomain, domain);
  StoreFlagKey(keyname::InboundSMTPValidatePTR, ptr);
  StoreFlagKey(keyname::InboundSMTPValidateFQDN, fqdn);
  StoreFlagKey(keyname::InboundBlockCABA, callBack);
}

// ---- Session ---------------------------------------------------------------------------------

Cwm_IniSesPage::Cwm_IniSesPage(const SharedString& templateName) : ConfigPage(templateName) {
}

// delaySeconds is taken as stored; the limits are applied by DdxRangedUInt in DoDataExchange, so
// the field can hold a number outside them until then.
bool Cwm_IniSesPage::LoadFromConfig() {
  greetDelay = LoadIntKey(keyname::InboundSMTPGreetDelay);
  delaySeconds = LoadNumber(keyname::InboundSMTPGreetDelaySeconds);
  honeyPot = LoadIntKey(keyname::InboundESMTPHoneyPot);
  return ConfigPage::LoadFromConfig();
}

void Cwm_IniSesPage::PrepareControls() {
  BindStateCheck(kCtlSesGreetDelay, greetDelay);
  BindStateCheck(kCtlSesHoneyPot, honeyPot);
  BindChangeNotifications({kCtlSesDelaySeconds});
  // Two keys instead of the three of the Verify page: the SMTP greeting is sent before the client
  // gives its MAIL FROM address, so at that point there is no sender address to compare with a
  // list.
  BindExclusionButton(
      *this, kCtlSesExclude,
      {keyname::InboundSMTPGreetDelayExclIP, keyname::InboundSMTPGreetDelayExclHost});
}

// The honeypot box is not listed because it does not depend on the greeting delay.
void Cwm_IniSesPage::UpdateControlStates() {
  EnableControls(*this, {kCtlSesDelaySeconds, kCtlSesExclude}, greetDelay != 0);
}

void Cwm_IniSesPage::DoDataExchange(CDataExchange& dx) {
  DdxCheck(dx, kCtlSesGreetDelay, greetDelay);
  // The upper limit of 3540 seconds is 59 minutes (59 * 60).
  DdxRangedUInt(dx, kCtlSesDelaySeconds, delaySeconds, kGreetDelayMinSeconds,
                kGreetDelayMaxSeconds);
  DdxCheck(dx, kCtlSesHoneyPot, honeyPot);
}

// The seconds are stored even while the delay is switched off, so the number is still there when
// it is switched on again.
void Cwm_IniSesPage::SaveFields() {
  StoreFlagKey(keyname::InboundSMTPGreetDelay, greetDelay);
  StoreNumber(keyname::InboundSMTPGreetDelaySeconds, delaySeconds);
  StoreFlagKey(keyname::InboundESMTPHoneyPot, honeyPot);
}

} // namespace brask
