// Layouts of the list dialogs.
#include "panel/resources/list_dialog_templates.h"

#include "panel/resources/edit_templates.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <array>

namespace brask {
namespace {

constexpr int kGap = 6;
// Size of the dialog and wrap width of its note, in dialog units.
constexpr int kDomainListWidthUnits = 400;
constexpr int kDomainListHeightUnits = 250;
constexpr int kNoteUnits = 360;

wxString RowText(const MessageRow& row, uint32_t language) {
  return LayoutRowText(row, language);
}

void BuildDomainListDialog(wxDialog& dialog, uint32_t language) {
  auto* column = new wxBoxSizer(wxVERTICAL); // owned by the dialog
  auto* group = new wxStaticBoxSizer(wxVERTICAL, &dialog, RowText(kRowGroupDomain, language));
  group->GetStaticBox()->SetId(kCtlDomainGroup);
  wxWindow* box = group->GetStaticBox();
  group->Add(MakeBoundListRow(*box, kCtlDomainList, language), 1, wxEXPAND | wxALL, kGap);
  auto* note = new wxStaticText(box, wxID_ANY, RowText(kRowNoteDomainList, language));
  note->Wrap(dialog.ConvertDialogToPixels(wxSize(kNoteUnits, 0)).GetWidth());
  group->Add(note, 0, wxLEFT | wxRIGHT | wxBOTTOM, kGap);
  column->Add(group, 1, wxEXPAND | wxALL, kGap);

  AddOkCancel(dialog, *column, language);
  dialog.SetSizer(column);
}

constexpr std::array<ResourceTemplate, 1> kListDialogTemplates = {
    ResourceTemplate{ResourceKind::Dialog, kDomainListTemplateName, true, &kRowCaptionDomainList,
                     kDomainListWidthUnits, kDomainListHeightUnits, BuildDomainListDialog, nullptr,
                     nullptr, nullptr},
};

} // namespace

// The list box is not sorted by the toolkit: its binding puts every line at its place in the
// code-point order of the texts (the toolkit's own sorting follows the locale, and a sorted box
// cannot keep an edited line in place).
wxSizer* MakeBoundListRow(wxWindow& box, int32_t listId, uint32_t language) {
  auto* row = new wxBoxSizer(wxHORIZONTAL); // owned by the caller's sizer
  row->Add(new wxListBox(&box, listId, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                         wxLB_EXTENDED | wxLB_NEEDED_SB),
           1, wxEXPAND | wxRIGHT, kGap);
  auto* buttons = new wxBoxSizer(wxVERTICAL); // owned by row
  buttons->Add(new wxButton(&box, listId + 1, RowText(kRowButtonNew, language)), 0,
               wxEXPAND | wxBOTTOM, kGap);
  buttons->Add(new wxButton(&box, listId + 2, RowText(kRowButtonEdit, language)), 0,
               wxEXPAND | wxBOTTOM, kGap);
  buttons->Add(new wxButton(&box, listId + 3, RowText(kRowButtonDelete, language)), 0, wxEXPAND);
  row->Add(buttons, 0, wxALIGN_TOP);
  return row;
}

std::span<const ResourceTemplate> ListDialogResourceTemplates() {
  return kListDialogTemplates;
}

} // namespace brask
