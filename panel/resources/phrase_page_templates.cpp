// Layouts of the Subject, Text, HTML and Header pages.
#include "panel/resources/phrase_page_templates.h"

#include "panel/resources/attachment_page_templates.h"
#include "panel/resources/edit_templates.h"
#include "panel/resources/list_dialog_templates.h"
#include "panel/resources/rule_page_templates.h"
#include "panel/resources/spam_page_templates.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

namespace brask {
namespace {

// Lays out four property pages from constant descriptions and one shared routine. An entry of the
// table at the end names a page and holds a builder generated for its layout; when a page is
// created, that builder hands the layout to BuildPhrasePage, which makes the group box and calls
// PhraseColumn for the inbound side and, if the layout has one, the outbound side. An id of 0 in a
// layout leaves the control out. Controls are children of the group's static box, while the nested
// sizers end up owned by the page.
constexpr int kGap = 6;
// The list box's smallest area and the action list's width, in dialog units.
constexpr int kListWidthUnits = 110;
constexpr int kListHeightUnits = 100;
constexpr int kActionWidthUnits = 150;

// Only the width is converted, so the 0 passed as height has no effect on the result.
int Units(const wxWindow& page, int units) {
  return page.ConvertDialogToPixels(wxSize(units, 0)).GetWidth();
}

// One direction: the label, the bound list with its buttons (the merge and Exclude buttons
// continue the column of New, Edit and Delete), the case box and the action.
wxSizer* PhraseColumn(wxWindow& page, wxWindow& box, const PhraseColumnIds& ids,
                      const MessageRow& label, const MessageRow& exclude, uint32_t language) {
  auto* column = new wxBoxSizer(wxVERTICAL); // owned by the caller's sizer
  column->Add(new wxStaticText(&box, wxID_ANY, LayoutRowText(label, language)), 0, wxBOTTOM,
              kGap / 2);
  wxSizer* row = MakeBoundListRow(box, ids.list, language);
  // The cast picks the overload of GetItem that takes an index; a plain 0 could also be read as a
  // null window or sizer pointer.
  if (wxSizerItem* list = row->GetItem(static_cast<size_t>(0)); list != nullptr) {
    list->SetMinSize(page.ConvertDialogToPixels(wxSize(kListWidthUnits, kListHeightUnits)));
  }
  // The second item of the row has to be a sizer, because the buttons below are appended to it.
  if (wxSizerItem* buttons = row->GetItem(static_cast<size_t>(1));
      buttons != nullptr && buttons->GetSizer() != nullptr) {
    if (ids.addCommon != 0) {
      buttons->GetSizer()->Add(
          new wxButton(&box, ids.addCommon, LayoutRowText(kRowButtonSlsAddCommon, language)), 0,
          wxEXPAND | wxTOP, kGap);
    }
    buttons->GetSizer()->Add(new wxButton(&box, ids.exclude, LayoutRowText(exclude, language)), 0,
                             wxEXPAND | wxTOP, 2 * kGap);
  }
  // Proportion 1 gives spare height to the list row; the label, check box and action keep their
  // own height.
  column->Add(row, 1, wxEXPAND);
  if (ids.caseCheck != 0) {
    column->Add(
        new wxCheckBox(&box, ids.caseCheck, LayoutRowText(kRowPhraseCheckCaseSensitive, language)),
        0, wxTOP, kGap);
  }
  auto* action = new wxBoxSizer(wxHORIZONTAL); // owned by column
  action->Add(new wxStaticText(&box, wxID_ANY, LayoutRowText(kRowLabelAction, language)), 0,
              wxALIGN_CENTER_VERTICAL | wxRIGHT, kGap);
  // A height of -1 leaves the control its default height.
  action->Add(
      new wxChoice(&box, ids.action, wxDefaultPosition, wxSize(Units(page, kActionWidthUnits), -1)),
      0, wxALIGN_CENTER_VERTICAL);
  column->Add(action, 0, wxTOP, kGap);
  return column;
}

void BuildPhrasePage(wxWindow& page, const PhrasePageLayout& layout, uint32_t language) {
  auto* group = new wxStaticBoxSizer(wxVERTICAL, &page, LayoutRowText(*layout.group, language));
  wxWindow& box = *group->GetStaticBox();
  auto* columns = new wxBoxSizer(wxHORIZONTAL); // owned by group
  columns->Add(PhraseColumn(page, box, layout.inbound, kRowPhraseLabelInbound,
                            kRowAttButtonExcludeInbound, language),
               1, wxEXPAND | wxALL, kGap);
  // Without an outbound column the inbound one, having the only share, takes the full width.
  if (layout.outbound.list != 0) {
    columns->Add(PhraseColumn(page, box, layout.outbound, kRowPhraseLabelOutbound,
                              kRowAttButtonExcludeOutbound, language),
                 1, wxEXPAND | wxALL, kGap);
  }
  group->Add(columns, 1, wxEXPAND);
  auto* outer = new wxBoxSizer(wxVERTICAL); // owned by the page
  outer->Add(group, 1, wxEXPAND | wxALL, kGap);
  page.SetSizerAndFit(outer);
}

// The layout is a template argument so that each page gets a plain function with the signature the
// table needs, with no state to carry along.
template <const PhrasePageLayout& Layout>
void BuildPage(wxWindow& page, uint32_t language) {
  BuildPhrasePage(page, Layout, language);
}

constexpr std::array<PageTemplate, 4> kPhrasePageTemplates = {
    PageTemplate{kSubjLayout.name, true, kSubjLayout.caption, BuildPage<kSubjLayout>},
    PageTemplate{kTextLayout.name, true, kTextLayout.caption, BuildPage<kTextLayout>},
    PageTemplate{kHtmlLayout.name, true, kHtmlLayout.caption, BuildPage<kHtmlLayout>},
    PageTemplate{kHdrLayout.name, true, kHdrLayout.caption, BuildPage<kHdrLayout>},
};

} // namespace

// The span points into a constant with static lifetime, so it stays valid for the whole run.
std::span<const PageTemplate> PhrasePageTemplates() {
  return kPhrasePageTemplates;
}

} // namespace brask
