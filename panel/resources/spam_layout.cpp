// The line layout of the spam pages.
#include "panel/resources/spam_layout.h"

#include "panel/resources/edit_templates.h"
#include "panel/resources/list_dialog_templates.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace brask {
namespace {

// Stacks the controls of one page from top to bottom, in the order the calls are made. New lines
// go to lines_, which is either the page's column or an indented block inside it. Consecutive
// labelled fields share the grid in grid_, and a line of another kind or a change of indent clears
// that pointer so that the next field starts a new grid. Finish has to be the last call, because
// the column belongs to no window before it.
constexpr int kGap = 6;
// The bound lists' smallest area, the note's width and the indent, in dialog units.
constexpr int kListWidthUnits = 260;
constexpr int kListHeightUnits = 50;
constexpr int kNoteWidthUnits = 300;
constexpr int kIndentUnits = 12;

} // namespace

// lines_ is initialised from column_, which works because column_ is declared earlier in the
// class; keep that order in the header.
SpamLayout::SpamLayout(wxWindow& page, uint32_t language)
    : page_(page), language_(language), column_(new wxBoxSizer(wxVERTICAL)), parent_(&page),
      lines_(column_) {
}

void SpamLayout::Check(const MessageRow& text, int32_t id) {
  Line(new wxCheckBox(parent_, id, Text(text)));
}

void SpamLayout::Button(const MessageRow& text, int32_t id) {
  Line(new wxButton(parent_, id, Text(text)));
}

void SpamLayout::Note(const MessageRow& text) {
  auto* note = new wxStaticText(parent_, wxID_ANY, Text(text));
  // Wrap breaks the text already set in the control, so it must follow construction, and it
  // expects pixels.
  note->Wrap(Units(kNoteWidthUnits));
  Line(note);
}

void SpamLayout::Field(const MessageRow& label, int32_t id, int widthUnits,
                       const MessageRow* unit) {
  Labelled(label, new wxTextCtrl(parent_, id, "", wxDefaultPosition, wxSize(Units(widthUnits), -1)),
           unit == nullptr ? nullptr : new wxStaticText(parent_, wxID_ANY, Text(*unit)));
}

void SpamLayout::Combo(const MessageRow& label, int32_t id, int widthUnits,
                       const MessageRow* button, int32_t buttonId) {
  Labelled(label, new wxChoice(parent_, id, wxDefaultPosition, wxSize(Units(widthUnits), -1)),
           button == nullptr ? nullptr : new wxButton(parent_, buttonId, Text(*button)));
}

void SpamLayout::CheckWithCombo(const MessageRow& text, int32_t checkId, int32_t comboId,
                                int widthUnits) {
  auto* row = new wxBoxSizer(wxHORIZONTAL); // owned by lines_
  row->Add(new wxCheckBox(parent_, checkId, Text(text)), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT,
           kGap);
  row->Add(new wxChoice(parent_, comboId, wxDefaultPosition, wxSize(Units(widthUnits), -1)), 0,
           wxALIGN_CENTER_VERTICAL);
  // This row stands outside the grid, so the run ends here; otherwise a later field would join a
  // grid above this row.
  grid_ = nullptr;
  lines_->Add(row, 0, wxALL, kGap);
}

void SpamLayout::List(const MessageRow& label, int32_t listId, const MessageRow* extra,
                      int32_t extraId) {
  Line(new wxStaticText(parent_, wxID_ANY, Text(label)));
  wxSizer* row = MakeBoundListRow(*parent_, listId, language_);
  if (extra != nullptr) {
    // Relies on MakeBoundListRow placing the button column as the second item of its row, and as a
    // sizer; change both together.
    wxSizer* buttons = row->GetItem(static_cast<size_t>(1))->GetSizer();
    buttons->Add(new wxButton(parent_, extraId, Text(*extra)), 0, wxEXPAND | wxTOP, kGap);
  }
  if (auto* list = dynamic_cast<wxListBox*>(parent_->FindWindow(listId))) {
    list->SetMinSize(page_.ConvertDialogToPixels(wxSize(kListWidthUnits, kListHeightUnits)));
  }
  // Line already ended the run for the label above; the row itself is added directly and keeps the
  // same rule.
  grid_ = nullptr;
  lines_->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT, kGap);
}

// The block is added to column_ and not to lines_, so a second Indent without Outdent starts
// another block at the same depth instead of a deeper one.
void SpamLayout::Indent() {
  auto* block = new wxBoxSizer(wxVERTICAL); // owned by the column
  column_->Add(block, 0, wxLEFT, Units(kIndentUnits));
  lines_ = block;
  grid_ = nullptr;
}

void SpamLayout::Outdent() {
  lines_ = column_;
  grid_ = nullptr;
}

void SpamLayout::Finish() {
  page_.SetSizerAndFit(column_);
}

wxString SpamLayout::Text(const MessageRow& row) const {
  return LayoutRowText(row, language_);
}

// Converts horizontal dialog units to pixels using the page's font; the zero height is just a
// filler.
int SpamLayout::Units(int units) const {
  return page_.ConvertDialogToPixels(wxSize(units, 0)).GetWidth();
}

// Puts exactly three cells into the grid per call. The four fields of the greylisting page, for
// example, give 12 cells in 4 rows.
void SpamLayout::Labelled(const MessageRow& label, wxWindow* control, wxWindow* right) {
  if (grid_ == nullptr) {
    grid_ = new wxFlexGridSizer(3, kGap, kGap); // owned by lines_
    lines_->Add(grid_, 0, wxALL, kGap);
  }
  grid_->Add(new wxStaticText(parent_, wxID_ANY, Text(label)), 0, wxALIGN_CENTER_VERTICAL);
  grid_->Add(control, 0, wxALIGN_CENTER_VERTICAL);
  if (right != nullptr) {
    grid_->Add(right, 0, wxALIGN_CENTER_VERTICAL);
  } else {
    // Without this empty cell the next label would slide into the third column and shift the rows
    // after it.
    grid_->AddSpacer(0);
  }
}

void SpamLayout::Line(wxWindow* control) {
  grid_ = nullptr;
  lines_->Add(control, 0, wxALL, kGap);
}

} // namespace brask
