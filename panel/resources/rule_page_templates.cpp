// Layouts of the S/MIME and DKIM rule pages.
#include "panel/resources/rule_page_templates.h"

#include "panel/resources/edit_templates.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <array>

namespace brask {
namespace {

// Builds the controls of six rule pages in code with sizers, taking texts in the language passed
// in. Five pages differ only in their group title and share one list layout, which other code can
// call too; the DKIM verification page has a grid of its own. Each builder expects a created,
// empty page, nests its sizers from the outer column inwards, and hands that column to the page
// last. The table at the end ties page names to builders.
constexpr int kGap = 8;
// The grid's area and the action list's width, in dialog units.
constexpr int kGridWidthUnits = 300;
constexpr int kGridHeightUnits = 150;
constexpr int kActionWidthUnits = 200;

// The returned sizer is not yet attached: the caller must add it to the page's column, and create
// the controls as children of its static box.
wxStaticBoxSizer* NewGroup(wxWindow& page, const MessageRow& title, uint32_t language) {
  auto* group = new wxStaticBoxSizer(wxVERTICAL, &page, LayoutRowText(title, language));
  group->GetStaticBox()->SetId(kCtlRuleGroup);
  return group;
}

} // namespace

void BuildRuleListPage(wxWindow& page, const MessageRow& title, uint32_t language) {
  auto* column = new wxBoxSizer(wxVERTICAL); // owned by the page
  wxStaticBoxSizer* group = NewGroup(page, title, language);
  wxWindow* box = group->GetStaticBox();
  auto* row = new wxBoxSizer(wxHORIZONTAL); // owned by group
  // The pixel size depends on the page's font. Given at creation, it becomes the placeholder's
  // minimum size, so the sizers reserve the area however short the text is.
  const wxSize area = page.ConvertDialogToPixels(wxSize(kGridWidthUnits, kGridHeightUnits));
  row->Add(
      new wxStaticText(box, kCtlRuleGrid, "CUGCLASS", wxDefaultPosition, area, wxST_NO_AUTORESIZE),
      1, wxEXPAND | wxALL, kGap);
  auto* buttons = new wxBoxSizer(wxVERTICAL); // owned by row
  // The order of the pairs is both the top-to-bottom order and the tab order.
  for (const auto& [text, id] :
       {std::pair{&kRowButtonRuleNew, kCtlRuleNew}, std::pair{&kRowButtonRuleEdit, kCtlRuleEdit},
        std::pair{&kRowButtonRuleDelete, kCtlRuleDelete}}) {
    buttons->Add(new wxButton(box, id, LayoutRowText(*text, language)), 0, wxEXPAND | wxBOTTOM,
                 kGap);
  }
  // No left or bottom border is needed: the placeholder's own border separates the columns, and
  // each button already carries a gap below it.
  row->Add(buttons, 0, wxTOP | wxRIGHT, kGap);
  group->Add(row, 1, wxEXPAND);
  column->Add(group, 1, wxEXPAND | wxALL, kGap);
  page.SetSizerAndFit(column);
}

namespace {

// PageTemplate's builder has no title parameter, so the title is bound at compile time, giving
// each row a plain function of the required signature.
template <const MessageRow& Title>
void BuildRulePage(wxWindow& page, uint32_t language) {
  BuildRuleListPage(page, Title, language);
}

void BuildDkimVerifyPage(wxWindow& page, uint32_t language) {
  auto* column = new wxBoxSizer(wxVERTICAL); // owned by the page
  wxStaticBoxSizer* group = NewGroup(page, kRowGroupDkimVerify, language);
  wxWindow* box = group->GetStaticBox();
  auto* grid = new wxFlexGridSizer(2, kGap, kGap); // owned by group
  // The check box column takes the spare width, which keeps the Exclude buttons at the right edge.
  grid->AddGrowableCol(0);
  const auto check = [&](const MessageRow& text, int32_t id) {
    return new wxCheckBox(box, id, LayoutRowText(text, language));
  };
  const auto exclude = [&](int32_t id) {
    return new wxButton(box, id, LayoutRowText(kRowButtonExclude, language));
  };
  grid->Add(check(kRowCheckVerifyDkim, kCtlDkimVerify), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(exclude(kCtlDkimVerifyExclude));
  grid->Add(check(kRowCheckVerifyDkimAdsp, kCtlDkimAdsp), 0, wxALIGN_CENTER_VERTICAL);
  // Cells fill row by row, so a line without a button needs this empty second cell; otherwise the
  // next check box would land in the button column.
  grid->AddSpacer(0);
  grid->Add(check(kRowCheckBlockDkim, kCtlDkimBlock), 0, wxALIGN_CENTER_VERTICAL);
  grid->AddSpacer(0);
  auto* action = new wxBoxSizer(wxHORIZONTAL); // owned by grid
  action->Add(new wxStaticText(box, wxID_ANY, LayoutRowText(kRowLabelAction, language)), 0,
              wxALIGN_CENTER_VERTICAL | wxRIGHT, kGap);
  // Only the width is converted; the height of -1 leaves the control its natural height.
  action->Add(new wxChoice(box, kCtlDkimAction, wxDefaultPosition,
                           wxSize(page.ConvertDialogToPixels(wxSize(kActionWidthUnits, -1)).x, -1)),
              0, wxALIGN_CENTER_VERTICAL);
  grid->Add(action, 0, wxLEFT, 2 * kGap);
  grid->Add(exclude(kCtlDkimBlockExclude));
  group->Add(grid, 0, wxEXPAND | wxALL, kGap);
  column->Add(group, 0, wxEXPAND | wxALL, kGap);
  page.SetSizerAndFit(column);
}

// The flag true marks base names: "DEU_IniDKIMSign" finds the "IniDKIMSign" entry and builds it
// with language 1.
constexpr std::array<PageTemplate, 6> kRulePageTemplates = {
    PageTemplate{kSmimeVerifyPageName, true, &kRowCaptionSmimeVerify,
                 BuildRulePage<kRowGroupSmimeVerify>},
    PageTemplate{kSmimeSignPageName, true, &kRowCaptionSmimeSign,
                 BuildRulePage<kRowGroupSmimeSign>},
    PageTemplate{kSmimeDecryptPageName, true, &kRowCaptionSmimeDecrypt,
                 BuildRulePage<kRowGroupSmimeDecrypt>},
    PageTemplate{kSmimeEncryptPageName, true, &kRowCaptionSmimeEncrypt,
                 BuildRulePage<kRowGroupSmimeEncrypt>},
    PageTemplate{kDkimSignPageName, true, &kRowCaptionDkimSign, BuildRulePage<kRowGroupDkimSign>},
    PageTemplate{kDkimVerifyPageName, true, &kRowCaptionDkimVerify, BuildDkimVerifyPage},
};

} // namespace

std::span<const PageTemplate> RulePageTemplates() {
  return kRulePageTemplates;
}

} // namespace brask
