// Small helpers of the Options pages.
#include "panel/sheets/page_controls.h"

#include "panel/sheets/action_combo.h"
#include "panel/sheets/config_page.h"

#include <wx/ctrlsub.h>
#include <wx/window.h>

namespace brask {

void EnableControls(wxWindow& page, std::initializer_list<int32_t> controlIds, bool enable) {
  for (const int32_t id : controlIds) {
    if (wxWindow* control = page.FindWindow(id)) {
      control->Enable(enable);
    }
  }
}

void FillActions(wxWindow& page, int32_t controlId) {
  if (auto* combo = dynamic_cast<wxItemContainer*>(page.FindWindow(controlId))) {
    FillActionComboBox(*combo);
  }
}

uint32_t LoadNumber(const char* name) {
  return static_cast<uint32_t>(LoadIntKey(name));
}

void StoreNumber(const char* name, uint32_t value) {
  StoreIntKey(name, static_cast<int32_t>(value));
}

} // namespace brask
