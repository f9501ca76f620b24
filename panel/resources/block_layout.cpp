// The line layout in boxes and columns.
#include "panel/resources/block_layout.h"

#include "panel/resources/edit_templates.h"
#include "panel/resources/list_dialog_templates.h"
#include "panel/resources/rule_page_templates.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/checklst.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace brask {
namespace {

// Builds a page as a tree of sizers from a plain sequence of calls. Two members act as the cursor:
// new controls become children of parent_ and are appended to lines_. The Begin and End calls move
// that cursor into a box or column and back, while the line calls leave it where it is. There is
// one saved position for groups and one for columns, so a group cannot hold another group, nor
// columns other columns. Finish comes last and attaches the whole tree to the page.
constexpr int kGap = 6;
// Sizes in dialog units.
constexpr int kListWidthUnits = 130;
constexpr int kListHeightUnits = 60;
constexpr int kNumberWidthUnits = 50;
constexpr int kActionWidthUnits = 190;
constexpr int kNoteWidthUnits = 320;

} // namespace

// lines_ starts as a copy of column_, which works because the class declares column_ before
// lines_; members are initialised in declaration order.
BlockLayout::BlockLayout(wxWindow& page, uint32_t language)
    : page_(page), language_(language), column_(new wxBoxSizer(wxVERTICAL)), parent_(&page),
      lines_(column_) {
}

void BlockLayout::BeginGroup(const MessageRow* title) {
  auto* group = new wxStaticBoxSizer(wxVERTICAL, &page_,
                                     title == nullptr ? wxString() : Text(*title)); // lines_
  // Must run while lines_ still means the surrounding sizer; after the assignments below, the
  // group would be added to itself.
  lines_->Add(group, 0, wxEXPAND | wxALL, kGap);
  groupOuter_ = lines_;
  // Controls inside the box are children of the box itself, not of the page.
  parent_ = group->GetStaticBox();
  lines_ = group;
}

// Returns to wherever the group was begun: for a group inside a column, the next line continues in
// that column.
void BlockLayout::EndGroup() {
  parent_ = &page_;
  lines_ = groupOuter_;
}

// Leaves parent_ alone, so columns begun inside a group still create their controls on its box.
void BlockLayout::BeginColumns() {
  outer_ = lines_;
  columns_ = new wxBoxSizer(wxHORIZONTAL); // owned by outer_
  outer_->Add(columns_, 0, wxEXPAND);
  NextColumn();
}

void BlockLayout::NextColumn() {
  lines_ = new wxBoxSizer(wxVERTICAL); // owned by columns_
  // Equal proportions: two columns get half the row's width each as long as their contents fit.
  columns_->Add(lines_, 1, wxEXPAND);
}

void BlockLayout::EndColumns() {
  lines_ = outer_;
}

void BlockLayout::Check(const MessageRow& text, int32_t id) {
  Line(new wxCheckBox(parent_, id, Text(text)));
}

void BlockLayout::Label(const MessageRow& text) {
  Line(new wxStaticText(parent_, wxID_ANY, Text(text)));
}

void BlockLayout::Note(const MessageRow& text) {
  auto* note = new wxStaticText(parent_, wxID_ANY, Text(text));
  // Wrapping comes before Line so that the sizer measures the text at its wrapped height.
  note->Wrap(Units(kNoteWidthUnits));
  Line(note);
}

void BlockLayout::Button(const MessageRow& text, int32_t id) {
  Line(new wxButton(parent_, id, Text(text)));
}

void BlockLayout::Space() {
  lines_->AddSpacer(kGap);
}

// The list is created before its buttons, so the Tab key reaches it first, then New, Edit, Delete
// and the further buttons in their given order.
void BlockLayout::List(const MessageRow& label, int32_t listId, int32_t newId, int32_t editId,
                       int32_t deleteId, std::initializer_list<SideButton> further) {
  std::vector<SideButton> buttons = {SideButton{&kRowButtonNew, newId},
                                     SideButton{&kRowButtonEdit, editId},
                                     SideButton{&kRowButtonDelete, deleteId}};
  buttons.insert(buttons.end(), further.begin(), further.end());
  Label(label);
  auto* row = new wxBoxSizer(wxHORIZONTAL); // owned by lines_
  auto* list = new wxListBox(parent_, listId, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                             wxLB_EXTENDED | wxLB_NEEDED_SB);
  // A minimum only: the row may widen the list, and a taller button column stretches it. With a
  // character base of 8 by 16 pixels, 130 by 60 units become 260 by 120 pixels.
  list->SetMinSize(page_.ConvertDialogToPixels(wxSize(kListWidthUnits, kListHeightUnits)));
  row->Add(list, 1, wxEXPAND | wxRIGHT, kGap);
  row->Add(ButtonColumn(buttons), 0, wxALIGN_TOP);
  lines_->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT, kGap);
}

// The edit has no validator, so it takes any text; checking for a number is left to the page.
void BlockLayout::Number(const MessageRow* label, int32_t id, const MessageRow* unit) {
  auto* row = new wxBoxSizer(wxHORIZONTAL); // owned by lines_
  if (label != nullptr) {
    row->Add(new wxStaticText(parent_, wxID_ANY, Text(*label)), 0,
             wxALIGN_CENTER_VERTICAL | wxRIGHT, kGap);
  }
  row->Add(new wxTextCtrl(parent_, id, "", wxDefaultPosition, wxSize(Units(kNumberWidthUnits), -1)),
           0, wxALIGN_CENTER_VERTICAL);
  if (unit != nullptr) {
    row->Add(new wxStaticText(parent_, wxID_ANY, Text(*unit)), 0, wxALIGN_CENTER_VERTICAL | wxLEFT,
             kGap);
  }
  lines_->Add(row, 0, wxALL, kGap);
}

void BlockLayout::TextField(const MessageRow& label, int32_t id, int widthUnits) {
  auto* row = new wxBoxSizer(wxHORIZONTAL); // owned by lines_
  row->Add(new wxStaticText(parent_, wxID_ANY, Text(label)), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT,
           kGap);
  row->Add(new wxTextCtrl(parent_, id, "", wxDefaultPosition, wxSize(Units(widthUnits), -1)), 0,
           wxALIGN_CENTER_VERTICAL);
  lines_->Add(row, 0, wxALL, kGap);
}

void BlockLayout::CheckList(const MessageRow* label, int32_t id, int widthUnits, int heightUnits) {
  if (label != nullptr) {
    Label(*label);
  }
  auto* list = new wxCheckListBox(parent_, id, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                                  wxLB_SINGLE | wxLB_NEEDED_SB);
  list->SetMinSize(page_.ConvertDialogToPixels(wxSize(widthUnits, heightUnits)));
  // Unlike the row of List, this has a bottom border, so a group may end here without Space.
  lines_->Add(list, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, kGap);
}

void BlockLayout::Action(int32_t actionId, const MessageRow* button, int32_t buttonId) {
  auto* row = new wxBoxSizer(wxHORIZONTAL); // owned by lines_
  row->Add(new wxStaticText(parent_, wxID_ANY, Text(kRowLabelAction)), 0,
           wxALIGN_CENTER_VERTICAL | wxRIGHT, kGap);
  row->Add(new wxChoice(parent_, actionId, wxDefaultPosition, wxSize(Units(kActionWidthUnits), -1)),
           0, wxALIGN_CENTER_VERTICAL);
  if (button != nullptr) {
    // Takes up the spare width and so pushes the button to the right edge; this works only because
    // the row is added with wxEXPAND.
    row->AddStretchSpacer();
    row->Add(new wxButton(parent_, buttonId, Text(*button)), 0, wxALIGN_CENTER_VERTICAL | wxLEFT,
             2 * kGap);
  }
  lines_->Add(row, 0, wxEXPAND | wxALL, kGap);
}

// The returned sizer belongs to nobody until the caller adds it to one. The buttons are created on
// the current parent_, so call this while the target group is open.
wxSizer* BlockLayout::ButtonColumn(const std::vector<SideButton>& buttons) {
  auto* column = new wxBoxSizer(wxVERTICAL); // owned by the caller's sizer
  for (const SideButton& button : buttons) {
    column->Add(new wxButton(parent_, button.id, Text(*button.text)), 0, wxEXPAND | wxBOTTOM, kGap);
  }
  return column;
}

void BlockLayout::Row(wxSizer* row) {
  lines_->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT, kGap);
}

wxSize BlockLayout::DialogSize(int width, int height) const {
  return page_.ConvertDialogToPixels(wxSize(width, height));
}

void BlockLayout::Finish() {
  page_.SetSizerAndFit(column_);
}

wxString BlockLayout::Text(const MessageRow& row) const {
  return LayoutRowText(row, language_);
}

int BlockLayout::Units(int units) const {
  return page_.ConvertDialogToPixels(wxSize(units, 0)).GetWidth();
}

// Sizer borders add up: two successive lines stand 12 pixels apart, 6 below the first and 6 above
// the second.
void BlockLayout::Line(wxWindow* control) {
  lines_->Add(control, 0, wxALL, kGap);
}

} // namespace brask
