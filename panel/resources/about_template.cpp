// Layout of the About box.
#include "panel/resources/about_template.h"

#include "config/config_keys.h"
#include "panel/resources/main_menu.h"
#include "panel/resources/wx_text.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/generic/stattextg.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <array>

namespace brask {
namespace {

// Supplies the About box as a one-entry table whose build function fills a dialog passed to it.
// The builder stacks a group box of centred lines above the OK button. The product lines are
// constants, while the web and support lines are read from the product settings on each build.
constexpr int kGap = 8;

// The box becomes the text's parent window, while the sizer only places it, so the sizer must end
// up inside that same box's sizer.
void AddCentredLine(wxWindow& box, wxSizer& column, int32_t id, const wxString& text) {
  column.Add(new wxGenericStaticText(&box, id, text, wxDefaultPosition, wxDefaultSize,
                                     wxALIGN_CENTRE_HORIZONTAL),
             0, wxALIGN_CENTRE_HORIZONTAL | wxLEFT | wxRIGHT | wxTOP, kGap);
}

void BuildAboutDialog(wxDialog& dialog, uint32_t /*language*/) {
  auto* column = new wxBoxSizer(wxVERTICAL); // owned by the dialog
  auto* group = new wxStaticBoxSizer(wxVERTICAL, &dialog, wxString());
  // The sizer creates its static box itself and takes no id for it, so the id is set afterwards.
  group->GetStaticBox()->SetId(kCtlAboutGroup);
  wxWindow* box = group->GetStaticBox();
  auto* lines = new wxBoxSizer(wxVERTICAL); // owned by group
  AddCentredLine(*box, *lines, wxID_ANY, kAboutProductLine);
  AddCentredLine(*box, *lines, wxID_ANY, kAboutMakerName);
  AddCentredLine(*box, *lines, wxID_ANY, kAboutMakerAddress);
  AddCentredLine(*box, *lines, kCtlAboutWebSite,
                 WxFromAnsi(ProductSettingText(keyname::AdminWebSite)));
  AddCentredLine(*box, *lines, kCtlAboutSupport,
                 WxFromAnsi(ProductSettingText(keyname::AdminSupportAddress)));
  // Each line brings its own left, right and top margin; only the space below the last one is
  // added here.
  group->Add(lines, 1, wxEXPAND | wxBOTTOM, kGap);
  column->Add(group, 1, wxEXPAND | wxALL, kGap);
  auto* ok = new wxButton(&dialog, WindowIdOfControl(1), "OK");
  ok->SetDefault();
  column->Add(ok, 0, wxALIGN_CENTRE_HORIZONTAL | wxBOTTOM, kGap);
  dialog.SetSizer(column);
}

// The table has static storage, so the span handed out stays valid while the program runs.
constexpr std::array<ResourceTemplate, 1> kAboutTemplates = {
    ResourceTemplate{ResourceKind::Dialog, kAboutTemplateName, false, nullptr, 215, 160,
                     BuildAboutDialog, nullptr, nullptr, nullptr},
};

} // namespace

std::span<const ResourceTemplate> AboutDialogTemplates() {
  return kAboutTemplates;
}

} // namespace brask
