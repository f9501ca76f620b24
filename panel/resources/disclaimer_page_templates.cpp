// The layout of the Disclaimer page.
#include "panel/resources/disclaimer_page_templates.h"

#include "panel/resources/edit_templates.h"

#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

#include <array>

namespace brask {
namespace {

// Builds the single Disclaimer page, a check box, a multi-line edit and another check box stacked
// in an untitled group box, and offers it as a one-entry template table.
constexpr int kGap = 6;
// The text's smallest area, in dialog units.
constexpr int kTextWidthUnits = 300;
constexpr int kTextHeightUnits = 130;

void BuildDisclaimerPage(wxWindow& page, uint32_t language) {
  auto* column = new wxBoxSizer(wxVERTICAL);                         // owned by the page
  auto* group = new wxStaticBoxSizer(wxVERTICAL, &page, wxString()); // owned by column
  // Parent of all three controls, since they lie inside the static box.
  wxWindow* box = group->GetStaticBox();
  group->Add(new wxCheckBox(box, kCtlDiscEnable, LayoutRowText(kRowCheckDisclaimer, language)), 0,
             wxALL, kGap);
  // With wxHSCROLL, long lines scroll sideways instead of wrapping.
  auto* text = new wxTextCtrl(box, kCtlDiscText, "", wxDefaultPosition, wxDefaultSize,
                              wxTE_MULTILINE | wxHSCROLL);
  // A minimum, not a fixed size: the fit below reserves it, and proportion 1 on both the edit and
  // the group gives the text any extra height.
  text->SetMinSize(page.ConvertDialogToPixels(wxSize(kTextWidthUnits, kTextHeightUnits)));
  group->Add(text, 1, wxEXPAND | wxLEFT | wxRIGHT, kGap);
  group->Add(
      new wxCheckBox(box, kCtlDiscNoReply, LayoutRowText(kRowCheckDisclaimerNoReply, language)), 0,
      wxALL, kGap);
  column->Add(group, 1, wxEXPAND | wxALL, kGap);
  page.SetSizerAndFit(column);
}

constexpr std::array<PageTemplate, 1> kDisclaimerPageTemplates = {
    PageTemplate{kIniDiscTemplateName, true, &kRowCaptionIniDisc, BuildDisclaimerPage},
};

} // namespace

std::span<const PageTemplate> DisclaimerPageTemplates() {
  return kDisclaimerPageTemplates;
}

} // namespace brask
