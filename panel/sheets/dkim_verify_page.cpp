// The DKIM verification page.
#include "panel/sheets/dkim_verify_page.h"

#include "config/config_keys.h"
#include "panel/resources/rule_page_templates.h"
#include "panel/sheets/action_combo.h"
#include "panel/sheets/exclusion_sheet.h"
#include "panel/shell/data_exchange.h"

#include <wx/ctrlsub.h>

namespace brask {
namespace {

// The function-local static is the single slot for an override. It is returned by reference so
// that SetDkimExclusionSheetRunner assigns to the same variable that Runner reads. Null means that
// no override is set.
ExclusionSheetRunner& ExclusionRunner() {
  static ExclusionSheetRunner runner = nullptr;
  return runner;
}

// The runner set, else the four-tab exclusion sheet.
ExclusionSheetRunner Runner() {
  // Looked up on each button click, so a runner set after the page was built still takes effect.
  const ExclusionSheetRunner set = ExclusionRunner();
  return set != nullptr ? set : static_cast<ExclusionSheetRunner>(&RunExclusionSheet);
}

} // namespace

void SetDkimExclusionSheetRunner(ExclusionSheetRunner runner) {
  ExclusionRunner() = runner;
}

Cwm_IniDKIMVrfyPage::Cwm_IniDKIMVrfyPage(const SharedString& templateName)
    : ConfigPage(templateName) {
}

// Fills the fields only. The controls receive the values later through DoDataExchange.
bool Cwm_IniDKIMVrfyPage::LoadFromConfig() {
  block = LoadIntKey(keyname::InboundBlockDKIM);
  verify = LoadIntKey(keyname::InboundVerifyDKIM);
  adsp = LoadIntKey(keyname::InboundVerifyDKIMADSP);
  LoadActionField(action, keyname::InboundBlockDKIMNDRTyp);
  return ConfigPage::LoadFromConfig();
}

void Cwm_IniDKIMVrfyPage::PrepareControls() {
  // wxItemContainer is not a base of wxWindow, so the cast crosses from the control's window side
  // to its item side. It gives null for an absent control too, and the fill is then skipped.
  if (auto* combo = dynamic_cast<wxItemContainer*>(FindWindow(kCtlDkimAction))) {
    FillActionComboBox(*combo);
  }
  BindStateCheck(kCtlDkimBlock, block);
  BindStateCheck(kCtlDkimVerify, verify);
  BindStateCheck(kCtlDkimAdsp, adsp);
  BindChangeNotifications({kCtlDkimAction});
  // Button events travel up from the button to its parent, so the page can bind them by control
  // id. The handlers live in the page itself, which keeps the captured this valid whenever they
  // run.
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent& /*event*/) { OnExcludeVerify(); },
      kCtlDkimVerifyExclude);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent& /*event*/) { OnExcludeBlock(); }, kCtlDkimBlockExclude);
}

void Cwm_IniDKIMVrfyPage::UpdateControlStates() {
  // The two flags act independently: with block 1 and verify 0, the action box and the block
  // exclusion button are enabled while the verify exclusion button is disabled.
  for (const int32_t id : {kCtlDkimAction, kCtlDkimBlockExclude}) {
    if (wxWindow* control = FindWindow(id)) {
      control->Enable(block != 0);
    }
  }
  if (wxWindow* control = FindWindow(kCtlDkimVerifyExclude)) {
    control->Enable(verify != 0);
  }
}

void Cwm_IniDKIMVrfyPage::DoDataExchange(CDataExchange& dx) {
  DdxCheck(dx, kCtlDkimBlock, block);
  DdxCheck(dx, kCtlDkimVerify, verify);
  DdxCheck(dx, kCtlDkimAdsp, adsp);
  DdxSelectionIndex(dx, kCtlDkimAction, action.index);
  // Checks the index that the line above has just moved, so the two must stay in this order.
  ValidateJunkFolderAction(dx, action.index);
  // Comes after the transfers because the states are computed from block and verify, not from the
  // check boxes.
  UpdateControlStates();
}

void Cwm_IniDKIMVrfyPage::SaveFields() {
  StoreFlagKey(keyname::InboundBlockDKIM, block);
  StoreFlagKey(keyname::InboundVerifyDKIM, verify);
  StoreFlagKey(keyname::InboundVerifyDKIMADSP, adsp);
  StoreActionField(action, keyname::InboundBlockDKIMNDRTyp);
}

// The keys must follow the runner's parameter order: IP, host, sender, recipient. All four are
// plain const char pointers, so a swapped pair would still compile and would open one list under
// another list's key.
void Cwm_IniDKIMVrfyPage::OnExcludeVerify() {
  (void)Runner()(this, keyname::InboundExclVerifyDKIMIP, keyname::InboundExclVerifyDKIMHost,
                 keyname::InboundExclVerifyDKIMFromAddress,
                 keyname::InboundExclVerifyDKIMToAddress);
}

// Differs from OnExcludeVerify only in its set of keys, so exclusions from blocking and from
// verifying are kept as separate lists.
void Cwm_IniDKIMVrfyPage::OnExcludeBlock() {
  (void)Runner()(this, keyname::InboundExclBlockDKIMIP, keyname::InboundExclBlockDKIMHost,
                 keyname::InboundExclBlockDKIMFromAddress, keyname::InboundExclBlockDKIMToAddress);
}

} // namespace brask
