// Layouts of the general edit dialogs and of the wait dialog.
#include "panel/resources/edit_templates.h"

#include "panel/resources/wx_text.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/checklst.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <array>
#include <initializer_list>
#include <iterator>
#include <utility>

namespace brask {
namespace {

#include "panel/resources/dialog_rows.inc"

constexpr int kGap = 6;
// Width of an edit field and wrap width of a note, in dialog units.
constexpr int kFieldUnits = 150;
constexpr int kNoteUnits = 220;
constexpr int kWaitUnits = 180;

wxString RowText(const MessageRow& row, uint32_t language) {
  return LayoutRowText(row, language);
}

int Units(wxDialog& dialog, int units) {
  return dialog.ConvertDialogToPixels(wxSize(units, 0)).GetWidth();
}

wxTextCtrl* NewField(wxWindow* parent, wxDialog& dialog, int32_t id) {
  return new wxTextCtrl(parent, id, "", wxDefaultPosition,
                        wxSize(Units(dialog, kFieldUnits), -1)); // owned by its parent
}

// One edit template with a value field: its base name, caption, label and up to two notes.
struct ValueLayout {
  const char* name;
  const MessageRow* caption;
  const MessageRow* label;
  const MessageRow* note1;
  const MessageRow* note2;
};

constexpr ValueLayout kValueLayouts[] = {
    {"EditIP", &kRowCaptionIp, &kRowLabelIp, nullptr, nullptr},
    {"EditHost", &kRowCaptionHost, &kRowLabelHost, nullptr, nullptr},
    {"EditAdr", &kRowCaptionAddress, &kRowLabelAddress, nullptr, nullptr},
    {"EditDomain", &kRowCaptionDomain, &kRowLabelDomain, nullptr, nullptr},
    {"EditText", &kRowCaptionText, &kRowLabelText, nullptr, nullptr},
    {"EditSubj", &kRowCaptionSubject, &kRowLabelSubject, nullptr, nullptr},
    {"EditHdr", &kRowCaptionHeader, &kRowLabelHeader, &kRowNoteHeaderFormat, &kRowNoteHeaderSample},
    {"EditAtt", &kRowCaptionAttachment, &kRowLabelAttachment, &kRowNoteAttachment, nullptr},
    {"EditCharSet", &kRowCaptionCharset, &kRowLabelCharset, nullptr, nullptr},
    {"EditSLS", &kRowCaptionSls, &kRowLabelService, nullptr, nullptr},
};

// Labels beside fields in a group box, with optional notes below them.
struct FieldLine {
  const MessageRow* label;
  int32_t id;
};

void BuildGroup(wxDialog& dialog, uint32_t language, const MessageRow* groupTitle,
                std::initializer_list<FieldLine> fields, const MessageRow* note1,
                const MessageRow* note2) {
  auto* column = new wxBoxSizer(wxVERTICAL); // owned by the dialog
  auto* group = new wxStaticBoxSizer(
      wxVERTICAL, &dialog, groupTitle != nullptr ? RowText(*groupTitle, language) : wxString());
  wxWindow* box = group->GetStaticBox();
  auto* grid = new wxFlexGridSizer(2, kGap, kGap); // owned by group
  grid->AddGrowableCol(1);
  for (const FieldLine& field : fields) {
    grid->Add(new wxStaticText(box, wxID_ANY, RowText(*field.label, language)), 0,
              wxALIGN_CENTER_VERTICAL);
    grid->Add(NewField(box, dialog, field.id), 1, wxEXPAND);
  }
  group->Add(grid, 0, wxEXPAND | wxALL, kGap);
  for (const MessageRow* note : {note1, note2}) {
    if (note != nullptr) {
      auto* text = new wxStaticText(box, wxID_ANY, RowText(*note, language));
      text->Wrap(Units(dialog, kNoteUnits));
      group->Add(text, 0, wxLEFT | wxRIGHT | wxBOTTOM, kGap);
    }
  }
  column->Add(group, 1, wxEXPAND | wxALL, kGap);
  AddOkCancel(dialog, *column, language);
  dialog.SetSizerAndFit(column);
}

template <size_t Index>
void BuildValueDialog(wxDialog& dialog, uint32_t language) {
  const ValueLayout& layout = kValueLayouts[Index];
  BuildGroup(dialog, language, nullptr,
             {{layout.label, kCtlEditValue}, {&kRowLabelComment, kCtlEditComment}}, layout.note1,
             layout.note2);
}

// The group box of a layout built by BuildGroup.
wxStaticBoxSizer* GroupOf(wxDialog& dialog) {
  return dynamic_cast<wxStaticBoxSizer*>(dialog.GetSizer()->GetItem(size_t{0})->GetSizer());
}

// The three texts of an S/MIME rule: comment 586, from 670, to 588, in the group box.
wxStaticBoxSizer* BuildSmimeRuleGroup(wxDialog& dialog, uint32_t language,
                                      const MessageRow& title) {
  BuildGroup(dialog, language, &title,
             {{&kRowLabelComment, kCtlEditText1},
              {&kRowLabelFromAddress, kCtlEditComment},
              {&kRowLabelToAddress, kCtlEditText3}},
             nullptr, nullptr);
  return GroupOf(dialog);
}

// The check boxes 690 and 691 below the fields, inside the group box; then the dialog is fitted.
void AddRuleCheckBoxes(wxDialog& dialog, wxStaticBoxSizer& group, const MessageRow& verify,
                       const MessageRow& remove, uint32_t language, long style) {
  wxWindow* box = group.GetStaticBox();
  for (const auto& [row, id] :
       {std::pair{&verify, kCtlEditCheck1}, std::pair{&remove, kCtlEditCheck2}}) {
    group.Add(
        new wxCheckBox(box, id, RowText(*row, language), wxDefaultPosition, wxDefaultSize, style),
        0, wxLEFT | wxRIGHT | wxBOTTOM, kGap);
  }
  dialog.Fit();
}

void BuildSmimeVerifyDialog(wxDialog& dialog, uint32_t language) {
  wxStaticBoxSizer* group = BuildSmimeRuleGroup(dialog, language, kRowGroupSmimeRule);
  AddRuleCheckBoxes(dialog, *group, kRowCheckVerifySmime, kRowCheckRemoveSmime, language,
                    wxCHK_3STATE);
}

void BuildDkimDialog(wxDialog& dialog, uint32_t language) {
  BuildGroup(dialog, language, &kRowGroupDkimRule,
             {{&kRowLabelComment, kCtlEditText1},
              {&kRowLabelFromAddress, kCtlEditComment},
              {&kRowLabelToAddress, kCtlEditText3},
              {&kRowLabelCertificateFile, kCtlEditText4},
              {&kRowLabelSelector, kCtlEditText5}},
             nullptr, nullptr);
}

// The certificate rule layout: the three texts and the editable certificate combo box 703 in the
// group box, the note on "*" below them; the decryption layout adds its two check boxes.
wxStaticBoxSizer* BuildSmimeCertGroup(wxDialog& dialog, uint32_t language) {
  wxStaticBoxSizer* group = BuildSmimeRuleGroup(dialog, language, kRowGroupSmimeCertRule);
  wxWindow* box = group->GetStaticBox();
  auto* grid = dynamic_cast<wxFlexGridSizer*>(group->GetItem(size_t{0})->GetSizer());
  grid->Add(new wxStaticText(box, wxID_ANY, RowText(kRowLabelCertificateFile, language)), 0,
            wxALIGN_CENTER_VERTICAL);
  grid->Add(new wxComboBox(box, kCtlEditCertificate, "", wxDefaultPosition,
                           wxSize(Units(dialog, kFieldUnits), -1), 0, nullptr, wxCB_DROPDOWN),
            1, wxEXPAND);
  auto* note = new wxStaticText(box, wxID_ANY, RowText(kRowNoteStarCertificate, language));
  note->Wrap(Units(dialog, kNoteUnits));
  group->Add(note, 0, wxLEFT | wxRIGHT | wxBOTTOM, kGap);
  return group;
}

void BuildSmimeCertDialog(wxDialog& dialog, uint32_t language) {
  BuildSmimeCertGroup(dialog, language);
  dialog.Fit();
}

void BuildSmimeDecrDialog(wxDialog& dialog, uint32_t language) {
  wxStaticBoxSizer* group = BuildSmimeCertGroup(dialog, language);
  AddRuleCheckBoxes(dialog, *group, kRowCheckVerifySmimeCrypt, kRowCheckRemoveSmimeCrypt, language,
                    0);
}

// The policy layout: the three texts, the check list 698 of the options and the action list 697
// (a drop-down list whose items keep the order they are added in) in the group box.
void BuildSmimePolicyDialog(wxDialog& dialog, uint32_t language) {
  wxStaticBoxSizer* group = BuildSmimeRuleGroup(dialog, language, kRowGroupSmimePolicy);
  wxWindow* box = group->GetStaticBox();
  const int width = Units(dialog, kFieldUnits) + Units(dialog, kFieldUnits / 2);
  group->Add(new wxCheckListBox(box, kCtlEditPolicyOptions, wxDefaultPosition,
                                wxSize(width, dialog.ConvertDialogToPixels(wxSize(0, 80)).y)),
             1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, kGap);
  auto* action = new wxBoxSizer(wxHORIZONTAL); // owned by group
  action->Add(new wxStaticText(box, wxID_ANY, RowText(kRowLabelAction, language)), 0,
              wxALIGN_CENTER_VERTICAL | wxRIGHT, kGap);
  action->Add(new wxChoice(box, kCtlEditPolicyAction), 1, wxEXPAND);
  group->Add(action, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, kGap);
  dialog.Fit();
}

void BuildWaitDialog(wxDialog& dialog, uint32_t language) {
  auto* column = new wxBoxSizer(wxVERTICAL); // owned by the dialog
  column->Add(new wxStaticText(&dialog, kCtlWaitText, "", wxDefaultPosition,
                               wxSize(Units(dialog, kWaitUnits), -1),
                               wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE),
              0, wxEXPAND | wxALL, 2 * kGap);
  column->Add(new wxButton(&dialog, WindowIdOfControl(2), RowText(kRowButtonCancel, language)), 0,
              wxALIGN_CENTRE_HORIZONTAL | wxBOTTOM, 2 * kGap);
  dialog.SetSizerAndFit(column);
}

constexpr ResourceTemplate DialogEntry(const char* name, const MessageRow* caption,
                                       void (*build)(wxDialog&, uint32_t)) {
  return {ResourceKind::Dialog, name, true, caption, 0, 0, build, nullptr, nullptr, nullptr};
}

constexpr size_t kValueLayoutCount = std::size(kValueLayouts);

// The value layouts, then the rule dialogs and the wait dialog.
template <size_t... Index>
constexpr std::array<ResourceTemplate, sizeof...(Index) + 6>
EditTemplates(std::index_sequence<Index...> /*indices*/) {
  return {DialogEntry(kValueLayouts[Index].name, kValueLayouts[Index].caption,
                      BuildValueDialog<Index>)...,
          DialogEntry("EditSMIMEVrfy", &kRowCaptionSmime, BuildSmimeVerifyDialog),
          DialogEntry("EditDKIM", &kRowCaptionSmime, BuildDkimDialog),
          DialogEntry(kWaitTemplateName, &kRowCaptionWait, BuildWaitDialog),
          DialogEntry(kSmimeCertTemplateName, &kRowCaptionSmime, BuildSmimeCertDialog),
          DialogEntry(kSmimeDecrTemplateName, &kRowCaptionSmime, BuildSmimeDecrDialog),
          DialogEntry(kSmimePolicyTemplateName, &kRowCaptionSmime, BuildSmimePolicyDialog)};
}

constexpr auto kEditTemplates = EditTemplates(std::make_index_sequence<kValueLayoutCount>());

} // namespace

wxString LayoutRowText(const MessageRow& row, uint32_t language) {
  return WxFromAnsi(GetLocalizedTextIn(row, language));
}

// OK is the default button (Enter).
void AddOkCancel(wxDialog& dialog, wxSizer& column, uint32_t language) {
  auto* row = new wxBoxSizer(wxHORIZONTAL); // owned by column
  auto* ok = new wxButton(&dialog, WindowIdOfControl(1), RowText(kRowButtonOk, language));
  ok->SetDefault();
  row->Add(ok, 0, wxRIGHT, kGap);
  row->Add(new wxButton(&dialog, WindowIdOfControl(2), RowText(kRowButtonCancel, language)));
  column.Add(row, 0, wxALIGN_RIGHT | wxALL, kGap);
}

std::span<const ResourceTemplate> EditResourceTemplates() {
  return kEditTemplates;
}

} // namespace brask
