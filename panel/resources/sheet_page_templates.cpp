// Layouts of the configuration pages.
#include "panel/resources/sheet_page_templates.h"

#include "panel/resources/edit_templates.h"

#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include <array>

namespace brask {
namespace {

constexpr int kGap = 8;
// Width of the level's combo box, in dialog units.
constexpr int kLevelWidthUnits = 220;

// A drop-down list: the toolkit's choice control, whose items keep the order they are added in.
void BuildWizSpamPage(wxWindow& page, uint32_t language) {
  auto* column = new wxBoxSizer(wxVERTICAL); // owned by the page
  auto* group = new wxStaticBoxSizer(wxVERTICAL, &page, LayoutRowText(kRowGroupWizSpam, language));
  group->GetStaticBox()->SetId(kCtlWizSpamGroup);
  wxWindow* box = group->GetStaticBox();
  const wxSize size = page.ConvertDialogToPixels(wxSize(kLevelWidthUnits, -1));
  group->Add(new wxChoice(box, kCtlWizSpamLevel, wxDefaultPosition, wxSize(size.x, -1)), 0, wxALL,
             kGap);
  column->Add(group, 0, wxEXPAND | wxALL, kGap);
  page.SetSizerAndFit(column);
}

constexpr std::array<PageTemplate, 1> kSheetPageTemplates = {
    PageTemplate{kWizSpamTemplateName, true, &kRowCaptionWizSpam, BuildWizSpamPage},
};

} // namespace

std::span<const PageTemplate> SheetPageTemplates() {
  return kSheetPageTemplates;
}

} // namespace brask
