// The exclusion sheet and its runner.
#include "panel/sheets/exclusion_sheet.h"

#include "config/app_context.h"
#include "config/config_store.h"
#include "panel/resources/exclusion_templates.h"
#include "panel/shell/data_exchange.h"
#include "panel/shell/list_box_helpers.h"
#include "panel/shell/sim_dialog.h"

#include <wx/button.h>

#include <array>
#include <cassert>
#include <memory>

namespace brask {
namespace {

// The tabs in the order of the forms: layout, entry dialog, value kind, and the key's type in
// the store.
struct Tab {
  const char* layout;
  const char* editDialog;
  int32_t valueKind;
  // Used only by AreExclusionKeys, while valueKind goes to the binding. The two must agree in each
  // row: the address kind with an address-list key, the text kind with a text-list key.
  ConfigValueType keyType;
};

// The row index is also the index into KeysInTabOrder, so both must change together. Shorter forms
// use the leading rows: two tabs take rows 0 and 1.
constexpr std::array<Tab, 4> kTabs = {{
    {kExclIPTemplateName, "EditIP", kListKindAddress, ConfigValueType::AddressList},
    {kExclHostTemplateName, "EditHost", kListKindText, ConfigValueType::TextList},
    {kExclFromTemplateName, "EditAdr", kListKindText, ConfigValueType::TextList},
    {kExclToTemplateName, "EditAdr", kListKindText, ConfigValueType::TextList},
}};

// The keys of the form in tab order.
std::array<const char*, 4> KeysInTabOrder(const ExclusionKeys& keys) {
  return {keys.ip, keys.host, keys.from, keys.to};
}

bool IsKeyOfType(const ConfigStore& store, const char* name, ConfigValueType type) {
  // A null name skips the lookup and, like a null result from SettingAt, ends in false.
  const ConfigValue* value =
      name == nullptr ? nullptr : store.SettingAt(store.FindSetting(SharedString(name)));
  return value != nullptr && value->Type() == type;
}

} // namespace

void Cwm_ExclPropSheet::OnOK() {
  // Saving is tested first, so the pages are saved even if the sheet is not modal. A failed save
  // leaves the sheet open.
  if (SaveShownPages() && IsModal()) {
    EndModal(wxID_OK);
  }
}

// ---- Cwm_ExclListPage ------------------------------------------------------------------------

Cwm_ExclListPage::Cwm_ExclListPage(const SharedString& templateName) : ConfigPage(templateName) {
  // Only registered here; RunExclusionSheet binds the key afterwards, on this same member.
  AddListBinding(binding_);
}

Cwm_ExclListPage::~Cwm_ExclListPage() = default;

void Cwm_ExclListPage::UpdateControlStates() {
  EnableListButtons(*this, kCtlExclList, kCtlExclNew, kCtlExclEdit, kCtlExclDelete);
}

void Cwm_ExclListPage::PrepareControls() {
  BindListButtons(binding_, kCtlExclList, kCtlExclNew, kCtlExclEdit, kCtlExclDelete);
}

void Cwm_ExclListPage::DoDataExchange(CDataExchange& dx) {
  (void)binding_.Exchange(dx);
  // Runs after the exchange so that the buttons follow the list's new content.
  UpdateControlStates();
}

// ---- Runner ----------------------------------------------------------------------------------

uint32_t ExclusionTabCount(const ExclusionKeys& keys) {
  // The MAIL FROM key is tested first, so a RCPT TO key without it is ignored and two tabs result.
  // With it, a null RCPT TO key gives three tabs. The IP and host keys are not tested here.
  if (keys.from == nullptr) {
    return 2;
  }
  return keys.to == nullptr ? 3 : 4;
}

bool AreExclusionKeys(const ConfigStore& store, const ExclusionKeys& keys) {
  const std::array<const char*, 4> names = KeysInTabOrder(keys);
  const uint32_t count = ExclusionTabCount(keys);
  // Only keys that get a tab are checked, so the null names of a shorter form do not fail it. A
  // null IP or host key does.
  for (uint32_t index = 0; index < count; ++index) {
    if (!IsKeyOfType(store, names[index], kTabs[index].keyType)) {
      return false;
    }
  }
  return true;
}

int RunExclusionSheet(wxWindow* parent, const ExclusionKeys& keys) {
#ifndef NDEBUG
  // Skipped when there is no context or no configuration, as there is then no store to check the
  // keys against.
  if (const AppContext* context = GetAppContext(); context != nullptr && context->GetConfig()) {
    assert(AreExclusionKeys(*context->GetConfig(), keys) &&
           "exclusion sheet over keys that are not registered list keys of their kind");
  }
#endif
  Cwm_ExclPropSheet sheet(parent, GetLocalizedText(kRowCaptionExclusionSheet), 0);
  const std::array<const char*, 4> names = KeysInTabOrder(keys);
  const uint32_t count = ExclusionTabCount(keys);
  for (uint32_t index = 0; index < count; ++index) {
    const Tab& tab = kTabs[index];
    auto page = std::make_unique<Cwm_ExclListPage>(DialogResourceName(tab.layout));
    page->SetHelpTopicText(SharedString());
    // The binding gets its key before the sheet runs, and before the move below leaves this
    // pointer empty.
    page->Binding().Bind(page.get(), names[index], kCtlExclList, tab.editDialog, tab.valueKind);
    // Ownership passes to the sheet, which is a local of this function and outlives the modal run.
    sheet.AddPage(std::move(page));
  }
  // The pages go with the sheet at the end of this call, last tab first (each binding with its
  // page).
  return sheet.DoModal();
}

// The two nulls make ExclusionTabCount return 2.
int RunExclusionSheet(wxWindow* parent, const char* ipKey, const char* hostKey) {
  return RunExclusionSheet(parent, ExclusionKeys{ipKey, hostKey, nullptr, nullptr});
}

int RunExclusionSheet(wxWindow* parent, const char* ipKey, const char* hostKey,
                      const char* fromKey) {
  return RunExclusionSheet(parent, ExclusionKeys{ipKey, hostKey, fromKey, nullptr});
}

// A null toKey gives the three-tab form, and a null fromKey the two-tab form whatever toKey is.
int RunExclusionSheet(wxWindow* parent, const char* ipKey, const char* hostKey, const char* fromKey,
                      const char* toKey) {
  return RunExclusionSheet(parent, ExclusionKeys{ipKey, hostKey, fromKey, toKey});
}

void BindExclusionButton(ConfigPage& page, int32_t buttonId, const ExclusionKeys& keys) {
  // The handler captures the struct by value, since callers may pass a temporary that is gone
  // before the first click; this copies the four pointers, not the texts. The page is captured by
  // reference and is also the window the handler is bound to.
  page.Bind(
      wxEVT_BUTTON,
      [&page, keys](wxCommandEvent& /*event*/) { (void)RunExclusionSheet(&page, keys); }, buttonId);
}

} // namespace brask
