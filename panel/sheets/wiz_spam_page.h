// The last page of the first-run wizard (template "WizSpam", tab "Spam"): the spam-blocking level
// chosen in the drop-down combo box 567 (0 none yet, 1 moderate, 2 aggressive). The level is never
// stored as a key: the Options sheet's runner applies it after the wizard finished.
// GUI thread only.
#pragma once

#include "panel/sheets/config_page.h"

namespace brask {

// NOLINTBEGIN(readability-identifier-naming): the page class keeps its name.
class Cwm_WizSpamPage : public ConfigPage {
public:
  explicit Cwm_WizSpamPage(const SharedString& templateName);

  // Fills the three levels, UpdateControlStates (empty), then the loading exchange (selects the
  // level's item). A selection change marks the page modified.
  bool OnInitDialog() override;
  // The combo box's item index <-> the level.
  void DoDataExchange(CDataExchange& dx) override;
  // SettingsPage::Save only: the page writes nothing.
  bool Save() override;

  // The spam-blocking level (the runner sets 0 before the wizard runs).
  int32_t level = 0;
};

// NOLINTEND(readability-identifier-naming)

} // namespace brask
