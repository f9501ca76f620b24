// Layouts of the Attachment and Exploit pages.
#include "panel/resources/attachment_page_templates.h"

#include "panel/resources/edit_templates.h"
#include "panel/resources/list_dialog_templates.h"
#include "panel/resources/rule_page_templates.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

namespace brask {
namespace {

constexpr int kGap = 6;
// The list box's smallest area, the action list's width and the indent of the tests that
// "Block all exploits" governs, in dialog units.
constexpr int kListWidthUnits = 110;
constexpr int kListHeightUnits = 90;
constexpr int kActionWidthUnits = 190;
constexpr int kIndentUnits = 12;

// The texts and ids of one half of a page.
struct Half {
  const MessageRow* title;
  const MessageRow* exclude;
  int32_t excludeId;
};

constexpr Half kInbound = {&kRowAttGroupInbound, &kRowAttButtonExcludeInbound, kCtlInboundExclude};
constexpr Half kOutbound = {&kRowAttGroupOutbound, &kRowAttButtonExcludeOutbound,
                            kCtlOutboundExclude};

int Units(const wxWindow& page, int units) {
  return page.ConvertDialogToPixels(wxSize(units, 0)).GetWidth();
}

// "Action:" with its drop-down list on one line.
wxSizer* ActionLine(wxWindow& page, wxWindow& box, int32_t actionId, uint32_t language) {
  auto* line = new wxBoxSizer(wxHORIZONTAL); // owned by the caller's sizer
  line->Add(new wxStaticText(&box, wxID_ANY, LayoutRowText(kRowLabelAction, language)), 0,
            wxALIGN_CENTER_VERTICAL | wxRIGHT, kGap);
  line->Add(
      new wxChoice(&box, actionId, wxDefaultPosition, wxSize(Units(page, kActionWidthUnits), -1)),
      0, wxALIGN_CENTER_VERTICAL);
  return line;
}

// One half of the Attachment page: the only/except choice, the bound list with its buttons, the
// zip check box and the action.
wxSizer* AttachmentHalf(wxWindow& page, const Half& half, int32_t invertId, int32_t listId,
                        int32_t addUnsafeId, int32_t zipId, int32_t actionId, uint32_t language) {
  auto* group = new wxStaticBoxSizer(wxVERTICAL, &page, LayoutRowText(*half.title, language));
  wxWindow& box = *group->GetStaticBox();
  group->Add(
      new wxChoice(&box, invertId, wxDefaultPosition, wxSize(Units(page, kActionWidthUnits), -1)),
      0, wxALL, kGap);
  wxSizer* row = MakeBoundListRow(box, listId, language);
  if (wxSizerItem* list = row->GetItem(static_cast<size_t>(0)); list != nullptr) {
    list->SetMinSize(page.ConvertDialogToPixels(wxSize(kListWidthUnits, kListHeightUnits)));
  }
  // The merge and Exclude buttons continue the column of New, Edit and Delete.
  if (wxSizerItem* buttons = row->GetItem(static_cast<size_t>(1));
      buttons != nullptr && buttons->GetSizer() != nullptr) {
    buttons->GetSizer()->Add(
        new wxButton(&box, addUnsafeId, LayoutRowText(kRowAttButtonAddUnsafe, language)), 0,
        wxEXPAND | wxTOP, kGap);
    buttons->GetSizer()->Add(
        new wxButton(&box, half.excludeId, LayoutRowText(*half.exclude, language)), 0,
        wxEXPAND | wxTOP, 2 * kGap);
  }
  group->Add(row, 1, wxEXPAND | wxLEFT | wxRIGHT, kGap);
  group->Add(new wxCheckBox(&box, zipId, LayoutRowText(kRowAttCheckInZip, language)), 0, wxALL,
             kGap);
  group->Add(ActionLine(page, box, actionId, language), 0, wxLEFT | wxRIGHT | wxBOTTOM, kGap);
  return group;
}

void BuildAttachmentPage(wxWindow& page, uint32_t language) {
  auto* row = new wxBoxSizer(wxHORIZONTAL); // owned by the page
  row->Add(AttachmentHalf(page, kInbound, kCtlAttInboundInvert, kCtlAttInboundList,
                          kCtlAttInboundAddUnsafe, kCtlAttInboundInZip, kCtlAttInboundAction,
                          language),
           1, wxEXPAND | wxALL, kGap);
  row->Add(AttachmentHalf(page, kOutbound, kCtlAttOutboundInvert, kCtlAttOutboundList,
                          kCtlAttOutboundAddUnsafe, kCtlAttOutboundInZip, kCtlAttOutboundAction,
                          language),
           1, wxEXPAND | wxALL, kGap);
  page.SetSizerAndFit(row);
}

// The texts of the nine check boxes of a half, in the order of kCtlExplInboundChecks.
constexpr std::array<const MessageRow*, 9> kExploitTexts = {
    &kRowExplCheckAll,    &kRowExplCheckExtDot,      &kRowExplCheckDblExt,
    &kRowExplCheckClsid,  &kRowExplCheckZipPassword, &kRowExplCheckExe,
    &kRowExplCheckExeZip, &kRowExplCheckMsgPart,     &kRowExplCheckMsgExtBody};

// One half of the Exploit page: "Block all exploits", the eight tests indented below it, the
// action and the Exclude button.
wxSizer* ExploitHalf(wxWindow& page, const Half& half, const std::array<int32_t, 9>& checks,
                     int32_t actionId, uint32_t language) {
  auto* group = new wxStaticBoxSizer(wxVERTICAL, &page, LayoutRowText(*half.title, language));
  wxWindow& box = *group->GetStaticBox();
  for (size_t i = 0; i < checks.size(); ++i) {
    auto* line = new wxBoxSizer(wxHORIZONTAL); // owned by group
    line->AddSpacer(i == 0 ? 0 : Units(page, kIndentUnits));
    line->Add(new wxCheckBox(&box, checks[i], LayoutRowText(*kExploitTexts[i], language)));
    group->Add(line, 0, wxLEFT | wxRIGHT | wxTOP, kGap / 2);
  }
  auto* line = new wxBoxSizer(wxHORIZONTAL); // owned by group
  line->Add(ActionLine(page, box, actionId, language), 0, wxALIGN_CENTER_VERTICAL);
  line->AddStretchSpacer();
  line->Add(new wxButton(&box, half.excludeId, LayoutRowText(*half.exclude, language)), 0,
            wxALIGN_CENTER_VERTICAL | wxLEFT, kGap);
  group->Add(line, 0, wxEXPAND | wxALL, kGap);
  return group;
}

// The halves stand one below the other: side by side their long texts would make the sheet wider
// than a common screen.
void BuildExploitPage(wxWindow& page, uint32_t language) {
  auto* column = new wxBoxSizer(wxVERTICAL); // owned by the page
  column->Add(ExploitHalf(page, kInbound, kCtlExplInboundChecks, kCtlExplInboundAction, language),
              0, wxEXPAND | wxALL, kGap);
  column->Add(
      ExploitHalf(page, kOutbound, kCtlExplOutboundChecks, kCtlExplOutboundAction, language), 0,
      wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, kGap);
  page.SetSizerAndFit(column);
}

constexpr std::array<PageTemplate, 2> kAttachmentPageTemplates = {
    PageTemplate{kIniAttTemplateName, true, &kRowCaptionIniAtt, BuildAttachmentPage},
    PageTemplate{kIniExplTemplateName, true, &kRowCaptionIniExpl, BuildExploitPage},
};

} // namespace

std::span<const PageTemplate> AttachmentPageTemplates() {
  return kAttachmentPageTemplates;
}

} // namespace brask
