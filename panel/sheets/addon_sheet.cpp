// The content-filter add-on sheet, its two pages and its runner.
#include "panel/sheets/addon_sheet.h"

#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "panel/resources/addon_page_templates.h"
#include "panel/resources/main_menu.h"
#include "panel/resources/wx_text.h"
#include "panel/sheets/config_page.h"
#include "panel/sheets/options_sheet.h"
#include "panel/shell/sim_dialog.h"

#include <wx/choice.h>

#include <memory>

namespace brask {

// Asks one question and keeps the answer as an index from 0 to 2 in the configuration store.
// RunBRFSheet puts the stored index into the question page before the sheet opens, the exchange
// moves it between page and drop-down list, and Save returns it to the store. Both pages write the
// configuration file when saved, and a failed write does not stop the save.
wxIMPLEMENT_CLASS(Cwm_BRFPropSheet, Cwm_BasePropSheet);

namespace {

// Null when there is no application context, so callers test the result before using it.
ConfigStore* Store() {
  AppContext* context = GetAppContext();
  return context == nullptr ? nullptr : context->GetConfig();
}

} // namespace

bool BRFIntroPage::Save() {
  (void)WriteConfigBack();
  return SettingsPage::Save();
}

bool BRFQueryPage::OnInitDialog() {
  if (auto* choice = dynamic_cast<wxChoice*>(FindWindow(kCtlAddOnChoice))) {
    // Emptied first so that a second call cannot double the texts and shift the indexes.
    choice->Clear();
    for (const MessageRow* row : kAddOnChoiceRows) {
      choice->Append(WxFromAnsi(GetLocalizedText(*row)));
    }
  }
  moreInformationLink.SetURL(ProductSettingText(keyname::AdminAddOnWebSite));
  purchaseLink.SetURL(ProductSettingText(keyname::AdminAddOnPurchasePage));
  UpdateControlStates();
  return SettingsPage::OnInitDialog();
}

void BRFQueryPage::DoDataExchange(CDataExchange& dx) {
  DdxSelectionIndex(dx, kCtlAddOnChoice, index);
  DdxHyperLink(dx, kCtlAddOnMoreInformation, moreInformationLink);
  DdxHyperLink(dx, kCtlAddOnPurchase, purchaseLink);
}

bool BRFQueryPage::Save() {
  ConfigStore* store = Store();
  if (store != nullptr) {
    (void)store->SetIntByName(keyname::AdminBRFQueryStatus, index);
  }
  (void)WriteConfigBack();
  return SettingsPage::Save();
}

int RunBRFSheet(wxWindow* parent, int32_t mode) {
  Cwm_BRFPropSheet sheet(parent, GetLocalizedText(kRowAddOnSheetCaption), 0);
  const SharedString introName = DialogResourceName(kAddOnIntroTemplateName);
  const SharedString queryName = DialogResourceName(kAddOnQueryTemplateName);
  // The introduction must be added before the question, since the wizard shows the pages in this
  // order.
  if (mode == kContentFilterWizardMode) {
    sheet.AddPage(std::make_unique<BRFIntroPage>(introName));
  }
  auto query = std::make_unique<BRFQueryPage>(queryName);
  query->SetHelpTopic(ProductSettingText(keyname::AdminAddOnWebSite), SharedString());
  const ConfigStore* store = Store();
  const int32_t stored = store != nullptr ? store->GetIntByName(keyname::AdminBRFQueryStatus) : 0;
  // Values without a text fall back to the first one: 99 and -1 both give 0, while 2 stays 2. The
  // store itself is not changed here.
  query->index = stored < 0 || stored > 2 ? 0 : stored;
  // Ownership moves to the sheet, so the help topic and index have to be set before this line.
  sheet.AddPage(std::move(query));
  if (mode == kContentFilterWizardMode) {
    sheet.SetWizardMode();
  }
  return sheet.DoModal();
}

} // namespace brask
