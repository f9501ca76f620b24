// The route and translation entry sheets, their pages and runners.
#include "panel/shell/route_sheets.h"

#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "config/route_entry.h"
#include "panel/resources/route_list_templates.h"
#include "panel/resources/wx_text.h"
#include "panel/shell/sim_dialog.h"
#include "panel/shell/validators.h"

#include <memory>

namespace brask {

// Edits one route entry or one translation pair in memory, on a modal sheet holding a single page.
// A runner converts the caller's texts into the page's public fields before the modal run,
// DoDataExchange moves those fields to and from the controls and refuses bad input while saving,
// and on result 1 the runner converts the fields back into the caller's strings. The translation
// kind picks the page template, the caption and the check on the target, so the runner passes the
// same kind to TransKindOf and to the page.
wxIMPLEMENT_CLASS(Cwm_RoutePropSheet, Cwm_BasePropSheet);
wxIMPLEMENT_CLASS(Cwm_TransPropSheet, Cwm_BasePropSheet);

namespace {

// The three constants are filled by position in the order of TransKindInfo. Its fields are plain
// pointers of two types, so two swapped keys or two swapped titles would still compile.
constexpr TransKindInfo kTransDomain = {keyname::SMTPAddressTranslationDomainSource,
                                        keyname::SMTPAddressTranslationDomainTarget,
                                        &kRowColumnFromDomain,
                                        &kRowColumnToDomain,
                                        kTransDomainPageName,
                                        &kRowSheetTranslateDomain};
constexpr TransKindInfo kTransMailbox = {keyname::SMTPAddressTranslationUserSource,
                                         keyname::SMTPAddressTranslationUserTarget,
                                         &kRowColumnFromMailbox,
                                         &kRowColumnToMailbox,
                                         kTransUserPageName,
                                         &kRowSheetTranslateMailbox};
constexpr TransKindInfo kTransDomainAddress = {keyname::SMTPAddressTranslationDomainAdrSource,
                                               keyname::SMTPAddressTranslationDomainAdrTarget,
                                               &kRowColumnFromDomain,
                                               &kRowColumnToAddress,
                                               kTransDomainAdrPageName,
                                               &kRowSheetTranslateDomainAdr};

// The handlers hold the page by reference and are bound on that same page, so they do not outlive
// it.
void BindTextChanges(SettingsPage& page, std::initializer_list<int32_t> ids) {
  for (const int32_t id : ids) {
    page.Bind(
        wxEVT_TEXT, [&page](wxCommandEvent& /*event*/) { page.OnControlChanged(); }, id);
  }
}

// The steps every field of these pages takes: the text, at most 128 characters, not blank, and
// a value "brask.ini" can hold.
void ExchangeEntryText(CDataExchange& dx, int32_t id, wxString& value) {
  // DdxText comes first because the later steps test the value it has just read from the control.
  DdxText(dx, id, value);
  DdxLimitedText(dx, id, value, kRouteFieldLength);
  ValidateNotBlank(dx, value);
  ValidateIniText(dx, value, IniTextForm::NarrowValue);
}

// Refuses a value holding any of the characters with the message.
void RefuseCharacters(CDataExchange& dx, const wxString& value, const char* characters,
                      const MessageRow& message) {
  // Filling the page raises no refusal, and after an earlier failure no second message follows the
  // first.
  if (dx.Failed() || !dx.IsSaving()) {
    return;
  }
  // Any single character of the set is enough: with the set :" both a:b and a"b are refused.
  if (value.find_first_of(characters) != wxString::npos) {
    dx.Refuse(GetLocalizedText(message));
  }
}

} // namespace

// The result refers to a constant with static storage, so a caller may keep the reference.
const TransKindInfo& TransKindOf(int32_t kind) {
  if (kind == kTransKindDomain) {
    return kTransDomain;
  }
  return kind == kTransKindMailbox ? kTransMailbox : kTransDomainAddress;
}

RouteDomainPage::RouteDomainPage(const SharedString& templateName) : SettingsPage(templateName) {
}

bool RouteDomainPage::OnInitDialog() {
  BindTextChanges(*this, {kCtlRouteDomain, kCtlRouteHost, kCtlRoutePort});
  return SettingsPage::OnInitDialog();
}

void RouteDomainPage::DoDataExchange(CDataExchange& dx) {
  ExchangeEntryText(dx, kCtlRouteDomain, domain);
  RefuseCharacters(dx, domain, ":\"", kRowRouteDomainCharacter);
  ExchangeEntryText(dx, kCtlRouteHost, host);
  // A host may hold a colon, unlike a domain: ::1 passes this check but would be refused as a
  // domain.
  RefuseCharacters(dx, host, "\"", kRowRouteHostCharacter);
  DdxInt(dx, kCtlRoutePort, port, {0, kRouteMaxPort});
  // Both bounds are allowed values: 0 and 65535 pass, 65536 does not.
  DdvMinMaxInt(dx, port, 0, kRouteMaxPort);
}

TransEntryPage::TransEntryPage(const SharedString& templateName, int32_t kindValue)
    : SettingsPage(templateName), kind(kindValue) {
}

bool TransEntryPage::OnInitDialog() {
  BindTextChanges(*this, {kCtlTransSource, kCtlTransTarget});
  return SettingsPage::OnInitDialog();
}

void TransEntryPage::DoDataExchange(CDataExchange& dx) {
  ExchangeEntryText(dx, kCtlTransSource, source);
  // The target's steps are written out instead of calling ExchangeEntryText because the address
  // check belongs between the blank check and the check for the file.
  DdxText(dx, kCtlTransTarget, target);
  DdxLimitedText(dx, kCtlTransTarget, target, kRouteFieldLength);
  ValidateNotBlank(dx, target);
  // The test names the two kinds without an address target, so any other value gets the address
  // check. This matches the fallback in TransKindOf: kind 0 shows the domain-to-address page and
  // is checked as one. Change both together.
  if (kind != kTransKindDomain && kind != kTransKindMailbox) {
    ValidateSmtpAddress(dx, target, false);
  }
  ValidateIniText(dx, target, IniTextForm::NarrowValue);
}

int RunRouteEntrySheet(wxWindow* listDialog, SharedString& entryInOut) {
  Cwm_RoutePropSheet sheet(listDialog, GetLocalizedText(kRowCaptionMessageRouting), 0);
  auto owned = std::make_unique<RouteDomainPage>(DialogResourceName(kRouteDomainPageName));
  // The reference is taken before the move. The sheet then owns the page, which stays readable
  // after DoModal because the sheet lives until the runner returns.
  RouteDomainPage& page = *owned;
  sheet.AddPage(std::move(owned));
  const AppContext* context = GetAppContext();
  const ConfigStore* store = context != nullptr ? context->GetConfig() : nullptr;
  // The configured port is only a starting value for a new entry; a parsed entry replaces it
  // below.
  page.port = store != nullptr ? store->GetIntByName(keyname::SMTPOutboundPort) : kRouteDefaultPort;
  SharedString domain;
  SharedString host;
  int32_t port = 0;
  // The parts are parsed into locals, so an entry that does not parse leaves the page with blank
  // fields and the starting port.
  if (ParseRouteEntry(entryInOut, domain, host, port)) {
    page.domain = WxFromAnsi(domain);
    page.host = WxFromAnsi(host);
    page.port = port;
  }
  const int result = sheet.DoModal();
  // Any other result leaves entryInOut as the caller passed it.
  if (result == 1) {
    // The page refused blank fields, so the entry is always made.
    static_cast<void>(FormatRouteEntry(AnsiFromWxOrQuestionMarks(page.domain),
                                       AnsiFromWxOrQuestionMarks(page.host), page.port,
                                       entryInOut));
  }
  return result;
}

int RunTransEntrySheet(wxWindow* listDialog, int32_t kind, SharedString& sourceInOut,
                       SharedString& targetInOut) {
  const TransKindInfo& info = TransKindOf(kind);
  Cwm_TransPropSheet sheet(listDialog, GetLocalizedText(*info.sheetCaption), 0);
  auto owned = std::make_unique<TransEntryPage>(DialogResourceName(info.pageName), kind);
  TransEntryPage& page = *owned;
  sheet.AddPage(std::move(owned));
  // Nothing is parsed here: two empty strings simply start a new pair with blank fields.
  page.source = WxFromAnsi(sourceInOut);
  page.target = WxFromAnsi(targetInOut);
  const int result = sheet.DoModal();
  if (result == 1) {
    // Question marks are not expected in the result, since ValidateIniText has already refused
    // characters that Windows-1252 lacks.
    sourceInOut = AnsiFromWxOrQuestionMarks(page.source);
    targetInOut = AnsiFromWxOrQuestionMarks(page.target);
  }
  return result;
}

} // namespace brask
