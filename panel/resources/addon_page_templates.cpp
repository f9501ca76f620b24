// Layouts of the content-filter add-on pages.
#include "panel/resources/addon_page_templates.h"

#include "panel/resources/edit_templates.h"

#include <wx/choice.h>
#include <wx/generic/stattextg.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <array>
#include <initializer_list>

namespace brask {
namespace {

// Builds the two pages of the add-on sheet from message rows in the requested language. Each
// builder makes the group box first, fills it from top to bottom and ends with FinishPage, which
// fits the page to what it then holds. The table at the end pairs each template name with its tab
// caption and builder.
constexpr int kGap = 8;
// Wrap width of the texts and width of the list, in dialog units.
constexpr int kTextUnits = 260;

// Dialog units follow the page's font, so the width is converted for each page instead of being a
// fixed pixel count.
int TextWidth(wxWindow& page) {
  return page.ConvertDialogToPixels(wxSize(kTextUnits, 0)).GetWidth();
}

// The group box 3 with the title; its static box is the parent of the controls inside.
wxStaticBoxSizer* NewGroup(wxWindow& page, const wxString& title) {
  auto* group = new wxStaticBoxSizer(wxVERTICAL, &page, title); // owned by the page's sizer
  group->GetStaticBox()->SetId(kCtlAddOnGroup);
  return group;
}

void AddTexts(wxWindow& page, wxStaticBoxSizer& group, uint32_t language,
              std::initializer_list<const MessageRow*> rows) {
  for (const MessageRow* row : rows) {
    auto* text = new wxStaticText(group.GetStaticBox(), wxID_ANY, LayoutRowText(*row, language));
    // Wrapping must come before FinishPage measures the page; an unwrapped text would stretch it
    // to the length of its longest line.
    text->Wrap(TextWidth(page));
    group.Add(text, 0, wxLEFT | wxRIGHT | wxTOP, kGap);
  }
}

void FinishPage(wxWindow& page, wxStaticBoxSizer* group) {
  auto* column = new wxBoxSizer(wxVERTICAL); // owned by the page
  column->Add(group, 1, wxEXPAND | wxALL, kGap);
  // Hands the sizer to the page and also sets the page's smallest size from it, so controls added
  // later would not be counted.
  page.SetSizerAndFit(column);
}

void BuildIntroPage(wxWindow& page, uint32_t language) {
  wxStaticBoxSizer* group = NewGroup(page, wxString());
  AddTexts(
      page, *group, language,
      {&kRowAddOnIntroText1, &kRowAddOnIntroText2, &kRowAddOnIntroText3, &kRowAddOnIntroText4});
  // The texts have no bottom margin, so this keeps the last one off the frame; on the query page
  // the row of links does that with wxALL.
  group->AddSpacer(kGap);
  FinishPage(page, group);
}

void BuildQueryPage(wxWindow& page, uint32_t language) {
  wxStaticBoxSizer* group = NewGroup(page, LayoutRowText(kRowAddOnQueryGroup, language));
  wxWindow* box = group->GetStaticBox();
  // The list gets the width at which the texts wrap, so both fill the same column; -1 leaves the
  // height to the toolkit.
  group->Add(new wxChoice(box, kCtlAddOnChoice, wxDefaultPosition, wxSize(TextWidth(page), -1)), 0,
             wxLEFT | wxRIGHT | wxTOP, kGap);
  AddTexts(
      page, *group, language,
      {&kRowAddOnQueryText1, &kRowAddOnQueryText2, &kRowAddOnQueryText3, &kRowAddOnQueryText4});
  auto* links = new wxBoxSizer(wxHORIZONTAL); // owned by group
  // The right margin separates the two links by 3 * 8 = 24 pixels.
  links->Add(
      new wxGenericStaticText(box, kCtlAddOnPurchase, LayoutRowText(kRowAddOnPurchase, language)),
      0, wxRIGHT, 3 * kGap);
  links->Add(new wxGenericStaticText(box, kCtlAddOnMoreInformation,
                                     LayoutRowText(kRowAddOnMoreInformation, language)));
  group->Add(links, 0, wxALL, kGap);
  FinishPage(page, group);
}

constexpr std::array<PageTemplate, 2> kAddOnPageTemplates = {
    PageTemplate{kAddOnIntroTemplateName, true, &kRowAddOnIntroCaption, BuildIntroPage},
    PageTemplate{kAddOnQueryTemplateName, true, &kRowAddOnSheetCaption, BuildQueryPage},
};

} // namespace

std::span<const PageTemplate> AddOnPageTemplates() {
  return kAddOnPageTemplates;
}

} // namespace brask
