// Layouts of the record sheets' pages and of the record list dialogs.
#include "panel/resources/record_templates.h"

#include "panel/resources/edit_templates.h"
#include "panel/resources/list_dialog_templates.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace brask {
namespace {

#include "panel/resources/inet_bitmap.xpm"

constexpr int kGap = 6;
// Sizes in dialog units.
constexpr int kAliasFieldUnits = 360;
constexpr int kKindListUnits = 130;
constexpr int kBlockValueUnits = 225;
constexpr int kUserFieldUnits = 295;
constexpr int kListWidthUnits = 470;
constexpr int kListHeightUnits = 290;

int Units(wxWindow& window, int units) {
  return window.ConvertDialogToPixels(wxSize(units, 0)).GetWidth();
}

// A group box with the id on page, its sizer added to column.
wxStaticBoxSizer* AddGroup(wxWindow& page, wxSizer& column, int32_t id, const MessageRow& title,
                           uint32_t language) {
  auto* group = new wxStaticBoxSizer(wxVERTICAL, &page, LayoutRowText(title, language));
  group->GetStaticBox()->SetId(id);
  column.Add(group, 0, wxEXPAND | wxALL, kGap);
  return group;
}

// A single-line field that scrolls its text, widthUnits wide.
wxTextCtrl* NewField(wxWindow& parent, wxWindow& page, int32_t id, int widthUnits) {
  return new wxTextCtrl(&parent, id, "", wxDefaultPosition, wxSize(Units(page, widthUnits), -1));
}

// The page takes the size of its controls (the sheet around it adds its buttons).
void FinishPage(wxWindow& page, wxSizer* column) {
  page.SetSizer(column);
}

void BuildAliasPage(wxWindow& page, uint32_t language) {
  auto* column = new wxBoxSizer(wxVERTICAL); // owned by the page
  wxStaticBoxSizer* forward = AddGroup(page, *column, kCtlRecordGroup1, kRowGroupForward, language);
  wxWindow* box = forward->GetStaticBox();
  for (const auto& [label, id] : {std::pair{&kRowLabelForwardAddress, kCtlAliasFrom},
                                  std::pair{&kRowLabelToAddress, kCtlAliasTo}}) {
    forward->Add(new wxStaticText(box, wxID_ANY, LayoutRowText(*label, language)), 0,
                 wxLEFT | wxRIGHT | wxTOP, kGap);
    forward->Add(NewField(*box, page, id, kAliasFieldUnits), 0, wxALL, kGap);
  }
  wxStaticBoxSizer* options = AddGroup(page, *column, kCtlRecordGroup2, kRowGroupOptions, language);
  options->Add(new wxCheckBox(options->GetStaticBox(), kCtlAliasKeep,
                              LayoutRowText(kRowCheckDeliverOriginal, language)),
               0, wxALL, kGap);
  FinishPage(page, column);
}

void BuildBlockPage(wxWindow& page, uint32_t language) {
  auto* column = new wxBoxSizer(wxVERTICAL); // owned by the page
  wxStaticBoxSizer* from = AddGroup(page, *column, kCtlRecordGroup1, kRowGroupBlockFrom, language);
  wxWindow* box = from->GetStaticBox();
  auto* row = new wxBoxSizer(wxHORIZONTAL); // owned by from
  // The page's OnInitDialog adds the kinds.
  row->Add(
      new wxChoice(box, kCtlBlockKind, wxDefaultPosition, wxSize(Units(page, kKindListUnits), -1)),
      0, wxALIGN_CENTER_VERTICAL | wxRIGHT, kGap);
  row->Add(NewField(*box, page, kCtlBlockValue, kBlockValueUnits), 1, wxALIGN_CENTER_VERTICAL);
  from->Add(row, 0, wxEXPAND | wxALL, kGap);

  wxStaticBoxSizer* samples = AddGroup(page, *column, kCtlRecordGroup2, kRowGroupSamples, language);
  auto* grid = new wxFlexGridSizer(2, kGap / 2, kGap * 2); // owned by samples
  for (const auto& [label, sample] : {std::pair{&kRowLabelSampleIp, &kRowSampleIp},
                                      std::pair{&kRowLabelSampleHost, &kRowSampleHost},
                                      std::pair{&kRowLabelSampleSender, &kRowSampleSender}}) {
    grid->Add(new wxStaticText(samples->GetStaticBox(), wxID_ANY, LayoutRowText(*label, language)));
    grid->Add(
        new wxStaticText(samples->GetStaticBox(), wxID_ANY, LayoutRowText(*sample, language)));
  }
  samples->Add(grid, 0, wxALL, kGap);
  FinishPage(page, column);
}

void BuildUserPage(wxWindow& page, uint32_t language) {
  auto* column = new wxBoxSizer(wxVERTICAL); // owned by the page
  wxStaticBoxSizer* info =
      AddGroup(page, *column, kCtlRecordGroup1, kRowGroupUserInformation, language);
  auto* grid = new wxFlexGridSizer(2, kGap, kGap); // owned by info
  for (const auto& [label, id] : {std::pair{&kRowLabelName, kCtlUserName},
                                  std::pair{&kRowLabelEmailAddress, kCtlUserAddress}}) {
    grid->Add(new wxStaticText(info->GetStaticBox(), wxID_ANY, LayoutRowText(*label, language)), 0,
              wxALIGN_CENTER_VERTICAL);
    grid->Add(NewField(*info->GetStaticBox(), page, id, kUserFieldUnits), 0,
              wxALIGN_CENTER_VERTICAL);
  }
  info->Add(grid, 0, wxALL, kGap);
  FinishPage(page, column);
}

} // namespace

void BuildGridListDialog(wxDialog& dialog, uint32_t language, int32_t gridId,
                         std::span<const GridListButton> buttons) {
  const auto place = [&dialog](int x, int y, int width, int height) {
    return std::pair{dialog.ConvertDialogToPixels(wxPoint(x, y)),
                     dialog.ConvertDialogToPixels(wxSize(width, height))};
  };
  const auto [gridAt, gridSize] = place(10, 10, 450, 245);
  new wxStaticText(&dialog, gridId, kGridPlaceholderText, gridAt, gridSize);
  // Each button keeps its place unless its text needs more than 50 units: then it widens to the
  // left, and the buttons before it move left by as much, so that the row keeps its right edge.
  // They are made in their order (the keyboard's order) and placed from the right.
  std::vector<wxButton*> made;
  for (const GridListButton& button : buttons) {
    made.push_back(new wxButton(&dialog, button.id, LayoutRowText(*button.text, language)));
  }
  int moved = 0; // how much wider the buttons to the right became
  for (size_t index = buttons.size(); index-- > 0;) {
    const auto [at, size] = place(buttons[index].x, 265, 50, 14);
    const int width = std::max(size.x, made[index]->GetBestSize().x);
    made[index]->SetSize(at.x + size.x - moved - width, at.y, width, size.y);
    moved += width - size.x;
  }
}

void BuildRecordList(wxDialog& dialog, uint32_t language) {
  const GridListButton buttons[] = {{kCtlRecordNew, &kRowButtonNew, 215},
                                    {kCtlRecordDelete, &kRowButtonDelete, 280},
                                    {kCtlRecordEdit, &kRowButtonEdit, 345},
                                    {WindowIdOfControl(2), &kRowButtonClose, 410}};
  BuildGridListDialog(dialog, language, kCtlRecordGrid, buttons);
}

namespace {

constexpr std::array<PageTemplate, 3> kRecordPages = {
    PageTemplate{kAliasPageName, true, &kRowCaptionEmailForwarding, BuildAliasPage},
    PageTemplate{kBlockPageName, true, &kRowCaptionSmtpBlocking, BuildBlockPage},
    PageTemplate{kUserPageName, true, &kRowCaptionUserEmail, BuildUserPage},
};

constexpr ResourceTemplate ListTemplate(const char* name, const MessageRow* caption) {
  return ResourceTemplate{
      ResourceKind::Dialog, name,    true,    caption, kListWidthUnits, kListHeightUnits,
      BuildRecordList,      nullptr, nullptr, nullptr};
}

constexpr std::array<ResourceTemplate, 3> kRecordDialogs = {
    ListTemplate(kAliasListName, &kRowCaptionEmailForwarding),
    ListTemplate(kBlockListName, &kRowCaptionSmtpBlocking),
    ListTemplate(kUserListName, &kRowCaptionUserList),
};

} // namespace

std::span<const PageTemplate> RecordPageTemplates() {
  return kRecordPages;
}

std::span<const ResourceTemplate> RecordDialogTemplates() {
  return kRecordDialogs;
}

wxBitmap LoadInetBitmap() {
  return wxBitmap(kInetXpm);
}

} // namespace brask
