// Layouts of the exclusion sheet's pages.
#include "panel/resources/exclusion_templates.h"

#include "panel/resources/edit_templates.h"
#include "panel/resources/list_dialog_templates.h"

#include <wx/sizer.h>
#include <wx/statbox.h>

#include <algorithm>
#include <array>

namespace brask {
namespace {

constexpr int kGap = 6;
// The smallest size of the list box's group, in dialog units, so that a tab with an empty or
// short list still offers room for typical host names and addresses.
constexpr int kGroupWidthUnits = 260;
constexpr int kGroupHeightUnits = 150;
// What a tab adds to the width of its caption (its padding and border), in dialog units.
constexpr int kTabPaddingUnits = 16;

// The width that shows the tabs of all four layouts side by side in the language, so that the
// four-tab form needs no scrolling of its tabs.
int AllTabsWidth(const wxWindow& page, uint32_t language) {
  const int padding = page.ConvertDialogToPixels(wxSize(kTabPaddingUnits, 0)).GetWidth();
  int width = 0;
  for (const MessageRow* caption :
       {&kRowTabExclIP, &kRowTabExclHost, &kRowTabExclFrom, &kRowTabExclTo}) {
    width += page.GetTextExtent(LayoutRowText(*caption, language)).GetWidth() + padding;
  }
  return width;
}

// One page: the group box with the bound list row inside.
void BuildExclusionPage(wxWindow& page, const MessageRow& group, uint32_t language) {
  auto* column = new wxBoxSizer(wxVERTICAL); // owned by the page
  auto* box = new wxStaticBoxSizer(wxVERTICAL, &page, LayoutRowText(group, language));
  wxSize least = page.ConvertDialogToPixels(wxSize(kGroupWidthUnits, kGroupHeightUnits));
  least.SetWidth(std::max(least.GetWidth(), AllTabsWidth(page, language)));
  box->SetMinSize(least);
  box->Add(MakeBoundListRow(*box->GetStaticBox(), kCtlExclList, language), 1, wxEXPAND | wxALL,
           kGap);
  column->Add(box, 1, wxEXPAND | wxALL, kGap);
  page.SetSizerAndFit(column);
}

void BuildExclIP(wxWindow& page, uint32_t language) {
  BuildExclusionPage(page, kRowGroupExclIP, language);
}

void BuildExclHost(wxWindow& page, uint32_t language) {
  BuildExclusionPage(page, kRowGroupExclHost, language);
}

void BuildExclFrom(wxWindow& page, uint32_t language) {
  BuildExclusionPage(page, kRowGroupExclFrom, language);
}

void BuildExclTo(wxWindow& page, uint32_t language) {
  BuildExclusionPage(page, kRowGroupExclTo, language);
}

constexpr std::array<PageTemplate, 4> kExclusionPageTemplates = {
    PageTemplate{kExclIPTemplateName, true, &kRowTabExclIP, BuildExclIP},
    PageTemplate{kExclHostTemplateName, true, &kRowTabExclHost, BuildExclHost},
    PageTemplate{kExclFromTemplateName, true, &kRowTabExclFrom, BuildExclFrom},
    PageTemplate{kExclToTemplateName, true, &kRowTabExclTo, BuildExclTo},
};

} // namespace

std::span<const PageTemplate> ExclusionPageTemplates() {
  return kExclusionPageTemplates;
}

} // namespace brask
