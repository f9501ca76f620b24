// The wizard's spam page.
#include "panel/sheets/wiz_spam_page.h"

#include "panel/resources/sheet_page_templates.h"
#include "panel/resources/wx_text.h"
#include "panel/sheets/options_texts.h"
#include "panel/shell/data_exchange.h"

#include <wx/ctrlsub.h>

namespace brask {

Cwm_WizSpamPage::Cwm_WizSpamPage(const SharedString& templateName) : ConfigPage(templateName) {
}

bool Cwm_WizSpamPage::OnInitDialog() {
  // The append order defines the level, since the exchange stores the item index: the third item,
  // aggressive, gives 2. The items must be in place before the base start selects the one for
  // level.
  if (auto* box = dynamic_cast<wxItemContainer*>(FindWindow(kCtlWizSpamLevel))) {
    for (const MessageRow* row :
         {&kRowSpamLevelNone, &kRowSpamLevelModerate, &kRowSpamLevelAggressive}) {
      box->Append(WxFromAnsi(GetLocalizedText(*row)));
    }
  }
  BindChangeNotifications({kCtlWizSpamLevel});
  UpdateControlStates();
  return SettingsPage::OnInitDialog();
}

void Cwm_WizSpamPage::DoDataExchange(CDataExchange& dx) {
  DdxSelectionIndex(dx, kCtlWizSpamLevel, level);
}

// Names SettingsPage directly, as OnInitDialog does, so ConfigPage's own versions are passed over.
// The chosen level just stays in the field.
bool Cwm_WizSpamPage::Save() {
  return SettingsPage::Save();
}

} // namespace brask
