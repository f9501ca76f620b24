// Layout of the statistics list dialog.
#include "panel/resources/stat_list_template.h"

#include "panel/resources/record_templates.h"

#include <array>

namespace brask {
namespace {

// Sizes in dialog units.
constexpr int kStatWidthUnits = 470;
constexpr int kStatHeightUnits = 290;

// The grid's placeholder, "&Refresh" and "Close" below it.
void BuildStatList(wxDialog& dialog, uint32_t language) {
  const GridListButton buttons[] = {{kCtlStatRefresh, &kRowButtonRefresh, 345},
                                    {WindowIdOfControl(2), &kRowButtonClose, 410}};
  BuildGridListDialog(dialog, language, kCtlStatGrid, buttons);
}

constexpr std::array<ResourceTemplate, 1> kStatDialogs = {
    ResourceTemplate{ResourceKind::Dialog, kStatListName, true, &kRowCaptionStatistic,
                     kStatWidthUnits, kStatHeightUnits, BuildStatList, nullptr, nullptr, nullptr},
};

} // namespace

std::span<const ResourceTemplate> StatListTemplates() {
  return kStatDialogs;
}

} // namespace brask
