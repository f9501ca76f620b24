// Layouts of the S/MIME policy pages and the S/MIME options page.
#include "panel/resources/smime_policy_page_templates.h"

#include "panel/resources/edit_templates.h"
#include "panel/resources/rule_page_templates.h"

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <array>

namespace brask {
namespace {

// Builds the controls of the S/MIME policy and options pages into a page window, with texts in the
// given language. A table pairs a page name and caption with its builder function, and
// SmimePolicyPageTemplates hands that table out. The two policy builders pass a different title to
// the shared rule list layout, while the options page is put together here from nested sizers that
// the page ends up owning.
constexpr int kGap = 8;
// The width of the certificate file's drop-down list, in dialog units.
constexpr int kFileWidthUnits = 200;

// The title is a template argument so that each instantiation is a plain function of page and
// language, which is the shape the table's builder slot takes.
template <const MessageRow& Title>
void BuildPolicyPage(wxWindow& page, uint32_t language) {
  BuildRuleListPage(page, Title, language);
}

void BuildOptionsPage(wxWindow& page, uint32_t language) {
  auto* column = new wxBoxSizer(wxVERTICAL); // owned by the page
  auto* group =
      new wxStaticBoxSizer(wxVERTICAL, &page, LayoutRowText(kRowGroupSmimeOptions, language));
  group->GetStaticBox()->SetId(kCtlSmimeOptGroup);
  wxWindow* box = group->GetStaticBox();
  auto* file = new wxBoxSizer(wxHORIZONTAL); // owned by group
  file->Add(new wxStaticText(box, wxID_ANY, LayoutRowText(kRowLabelSmimeCaFile, language)), 0,
            wxALIGN_CENTER_VERTICAL | wxRIGHT, kGap);
  // Only the converted width is used; the height of -1 leaves the combo box at its default height.
  file->Add(new wxComboBox(box, kCtlSmimeCaFile, "", wxDefaultPosition,
                           wxSize(page.ConvertDialogToPixels(wxSize(kFileWidthUnits, -1)).x, -1), 0,
                           nullptr, wxCB_DROPDOWN),
            1, wxALIGN_CENTER_VERTICAL);
  group->Add(file, 0, wxEXPAND | wxALL, kGap);
  for (const auto& [text, id] : {std::pair{&kRowCheckSmimeCollect, kCtlSmimeCollect},
                                 std::pair{&kRowCheckSmimeVerbose, kCtlSmimeVerbose}}) {
    // No top border is asked for, because the 8 pixels under the row above already separate the
    // two.
    group->Add(new wxCheckBox(box, id, LayoutRowText(*text, language)), 0,
               wxLEFT | wxRIGHT | wxBOTTOM, kGap);
  }
  column->Add(group, 0, wxEXPAND | wxALL, kGap);
  // Comes last, since the fit measures the controls added so far; it also passes the whole sizer
  // tree to the page.
  page.SetSizerAndFit(column);
}

constexpr std::array<PageTemplate, 3> kSmimePolicyPageTemplates = {
    PageTemplate{kSmimeInPolicyPageName, true, &kRowCaptionSmimeInPolicy,
                 BuildPolicyPage<kRowGroupSmimeInPolicy>},
    PageTemplate{kSmimeOutPolicyPageName, true, &kRowCaptionSmimeOutPolicy,
                 BuildPolicyPage<kRowGroupSmimeOutPolicy>},
    PageTemplate{kSmimeOptionsPageName, true, &kRowCaptionSmimeOptions, BuildOptionsPage},
};

} // namespace

std::span<const PageTemplate> SmimePolicyPageTemplates() {
  return kSmimePolicyPageTemplates;
}

} // namespace brask
