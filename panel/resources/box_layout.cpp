// The grouped line layout of Options pages.
#include "panel/resources/box_layout.h"

#include "panel/resources/edit_templates.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace brask {
namespace {

// Stacks lines down a page, optionally inside group boxes or indented blocks, and gathers
// successive labelled fields into one shared grid. New controls are children of parent_ and go
// into lines_; group_ remembers the open box, and grid_ the current run of fields. Any call that
// adds another kind of line or moves lines_ clears grid_, so the next field begins a new grid.
// Finish must come last, since it closes an open group and sizes the page from its contents.
constexpr int kGap = 6;
// The indent of the lines under a check box, in dialog units.
constexpr int kIndentUnits = 12;

} // namespace

BoxLayout::BoxLayout(wxWindow& page, uint32_t language)
    : page_(page), language_(language), column_(new wxBoxSizer(wxVERTICAL)), parent_(&page),
      lines_(column_) {
}

void BoxLayout::Group(const MessageRow& title) {
  // Closes an open group or indent first, so boxes never nest and each is added straight to
  // column_.
  EndGroup();
  auto* group = new wxStaticBoxSizer(wxVERTICAL, &page_, Text(title)); // owned by column_
  column_->Add(group, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, kGap);
  parent_ = group->GetStaticBox();
  group_ = group;
  lines_ = group;
  grid_ = nullptr;
}

// Harmless without an open group: the spacer is added only when group_ is set, so Group and Finish
// call this unconditionally.
void BoxLayout::EndGroup() {
  if (group_ != nullptr) {
    group_->AddSpacer(kGap); // below the group's last line
  }
  parent_ = &page_;
  group_ = nullptr;
  lines_ = column_;
  grid_ = nullptr;
}

// The block is added to the group or the column, not to lines_, so a second Indent without Outdent
// does not indent deeper.
void BoxLayout::Indent() {
  auto* block = new wxBoxSizer(wxVERTICAL); // owned by the group or the column
  (group_ != nullptr ? group_ : column_)->Add(block, 0, wxLEFT, Units(kIndentUnits));
  lines_ = block;
  grid_ = nullptr;
}

void BoxLayout::Outdent() {
  lines_ = group_ != nullptr ? group_ : column_;
  grid_ = nullptr;
}

void BoxLayout::Check(const MessageRow& text, int32_t id) {
  Line(new wxCheckBox(parent_, id, Text(text)));
}

void BoxLayout::Field(const MessageRow& label, int32_t id, int widthUnits, const MessageRow* unit) {
  Labelled(label, new wxTextCtrl(parent_, id, "", wxDefaultPosition, wxSize(Units(widthUnits), -1)),
           unit == nullptr ? nullptr : new wxStaticText(parent_, wxID_ANY, Text(*unit)));
}

void BoxLayout::FieldWithButton(const MessageRow& label, int32_t id, int widthUnits,
                                const MessageRow& button, int32_t buttonId) {
  Labelled(label, new wxTextCtrl(parent_, id, "", wxDefaultPosition, wxSize(Units(widthUnits), -1)),
           new wxButton(parent_, buttonId, Text(button)));
}

void BoxLayout::Choice(const MessageRow& label, int32_t id, int widthUnits) {
  Labelled(label, new wxChoice(parent_, id, wxDefaultPosition, wxSize(Units(widthUnits), -1)),
           nullptr);
}

void BoxLayout::Choice(int32_t id, int widthUnits) {
  Line(new wxChoice(parent_, id, wxDefaultPosition, wxSize(Units(widthUnits), -1)));
}

// Fills one grid row: the check box in the label cell, the edit together with its unit in the
// second, and an empty third.
void BoxLayout::CheckWithField(const MessageRow& text, int32_t checkId, int32_t fieldId,
                               int widthUnits, const MessageRow& unit) {
  auto* field = new wxBoxSizer(wxHORIZONTAL); // owned by the grid
  field->Add(new wxTextCtrl(parent_, fieldId, "", wxDefaultPosition, wxSize(Units(widthUnits), -1)),
             0, wxALIGN_CENTER_VERTICAL | wxRIGHT, kGap);
  field->Add(new wxStaticText(parent_, wxID_ANY, Text(unit)), 0, wxALIGN_CENTER_VERTICAL);
  wxFlexGridSizer& grid = Grid();
  grid.Add(new wxCheckBox(parent_, checkId, Text(text)), 0, wxALIGN_CENTER_VERTICAL);
  grid.Add(field, 0, wxALIGN_CENTER_VERTICAL);
  grid.AddSpacer(0);
}

void BoxLayout::Buttons(const MessageRow& first, int32_t firstId, const MessageRow& second,
                        int32_t secondId) {
  auto* row = new wxBoxSizer(wxHORIZONTAL); // owned by lines_
  row->Add(new wxButton(parent_, firstId, Text(first)), 0, wxRIGHT, kGap);
  row->Add(new wxButton(parent_, secondId, Text(second)));
  LineSizer(row);
}

void BoxLayout::Note(const MessageRow& text, int widthUnits) {
  auto* note = new wxStaticText(parent_, wxID_ANY, Text(text));
  note->Wrap(Units(widthUnits));
  Line(note);
}

void BoxLayout::Finish() {
  EndGroup();
  // Lines have no bottom border, so this supplies the margin at the foot of the page.
  column_->AddSpacer(kGap);
  page_.SetSizerAndFit(column_);
}

wxString BoxLayout::Text(const MessageRow& row) const {
  return LayoutRowText(row, language_);
}

int BoxLayout::Units(int units) const {
  return page_.ConvertDialogToPixels(wxSize(units, 0)).GetWidth();
}

// Begins a grid on first use. For Field, Field, Check, Field the first two share a grid, Check
// clears grid_, and the last field gets a new grid with column widths of its own.
wxFlexGridSizer& BoxLayout::Grid() {
  if (grid_ == nullptr) {
    grid_ = new wxFlexGridSizer(3, kGap, kGap); // owned by lines_
    lines_->Add(grid_, 0, wxLEFT | wxRIGHT | wxTOP, kGap);
  }
  return *grid_;
}

void BoxLayout::Labelled(const MessageRow& label, wxWindow* control, wxWindow* right) {
  wxFlexGridSizer& grid = Grid();
  grid.Add(new wxStaticText(parent_, wxID_ANY, Text(label)), 0, wxALIGN_CENTER_VERTICAL);
  grid.Add(control, 0, wxALIGN_CENTER_VERTICAL);
  if (right != nullptr) {
    grid.Add(right, 0, wxALIGN_CENTER_VERTICAL);
  } else {
    // The grid fills its cells in order, three to a row; without this filler the next label would
    // land in the third column.
    grid.AddSpacer(0);
  }
}

void BoxLayout::Line(wxWindow* control) {
  // Ends the run of fields; otherwise a later field would join the old grid and appear above this
  // line.
  grid_ = nullptr;
  lines_->Add(control, 0, wxLEFT | wxRIGHT | wxTOP, kGap);
}

void BoxLayout::LineSizer(wxSizer* sizer) {
  grid_ = nullptr;
  lines_->Add(sizer, 0, wxLEFT | wxRIGHT | wxTOP, kGap);
}

} // namespace brask
