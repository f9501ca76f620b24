// Small helpers of the Options pages.
#include "panel/sheets/page_controls.h"

#include "panel/sheets/action_combo.h"
#include "panel/sheets/config_page.h"
#include "panel/shell/data_exchange.h"
#include "panel/shell/validators.h"

#include <wx/ctrlsub.h>
#include <wx/window.h>

#include <cstdint>

namespace brask {

void EnableControls(wxWindow& page, std::initializer_list<int32_t> controlIds, bool enable) {
  for (const int32_t id : controlIds) {
    if (wxWindow* control = page.FindWindow(id)) {
      control->Enable(enable);
    }
  }
}

void FillActions(wxWindow& page, int32_t controlId) {
  // The cast gives null both when no control has this id and when the control holds no items, so
  // either case leaves the page untouched.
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

void DdxRangedUInt(CDataExchange& dx, int32_t controlId, uint32_t& value, int32_t minimum,
                   int32_t maximum) {
  DdxUInt(dx, controlId, value, {minimum, maximum});
  // The range is checked only when saving and only after the text was read as a number, so a
  // failed read does not lead to a range check on a value that was never entered.
  if (dx.Failed() || !dx.IsSaving()) {
    return;
  }
  // A value above INT32_MAX is passed on as -1, which any range starting at 0 or higher refuses.
  // With 0..100, an entry of 3000000000 is compared as -1 and refused.
  const int32_t shown = value > static_cast<uint32_t>(INT32_MAX) ? -1 : static_cast<int32_t>(value);
  DdvMinMaxInt(dx, shown, minimum, maximum);
}

void DdxIniText(CDataExchange& dx, int32_t controlId, wxString& value, bool required) {
  DdxText(dx, controlId, value);
  if (required) {
    ValidateNotBlank(dx, value);
  }
  ValidateIniText(dx, value, IniTextForm::NarrowValue);
}

} // namespace brask
