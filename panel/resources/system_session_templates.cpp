// Layouts of the System and Session pages of the Options sheet.
#include "panel/resources/system_session_templates.h"

#include "panel/resources/attachment_page_templates.h"
#include "panel/resources/edit_templates.h"
#include "panel/resources/list_dialog_templates.h"
#include "panel/resources/rule_page_templates.h"
#include "panel/resources/smime_policy_page_templates.h"
#include "panel/resources/spam_more_templates.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <array>
#include <initializer_list>
#include <utility>

namespace brask {
namespace {

constexpr int kGap = 6;
// Sizes in dialog units.
constexpr int kNumberWidthUnits = 50;
constexpr int kAddressWidthUnits = 160;
constexpr int kFileWidthUnits = 200;
constexpr int kTextWidthUnits = 200;
constexpr int kListWidthUnits = 200;
constexpr int kListHeightUnits = 70;
constexpr int kNoteWidthUnits = 320;
constexpr int kIndentUnits = 12;

// Builds a page of group boxes one below the other (lines before the first group stand on the
// page itself). A group holds lines; runs of rows share a
// three-column grid (a check box or label, its field or button, a unit) so that their fields
// and buttons line up; an indented block stands under the line before it.
class GroupLayout {
public:
  GroupLayout(wxWindow& page, uint32_t language)
      : page_(page), language_(language), column_(new wxBoxSizer(wxVERTICAL)), parent_(&page),
        lines_(column_), group_(column_) {}

  void Group(const MessageRow& title) {
    auto* group = new wxStaticBoxSizer(wxVERTICAL, &page_, Text(title)); // owned by column_
    column_->Add(group, 0, wxEXPAND | wxALL, kGap);
    parent_ = group->GetStaticBox();
    lines_ = group;
    group_ = group;
    grid_ = nullptr;
  }

  // The lines added after this call stand indented under the previous one, until Outdent.
  void Indent() {
    auto* block = new wxBoxSizer(wxVERTICAL); // owned by the group
    group_->Add(block, 0, wxLEFT, Units(kIndentUnits));
    lines_ = block;
    grid_ = nullptr;
  }

  void Outdent() {
    lines_ = group_;
    grid_ = nullptr;
  }

  void Check(const MessageRow& text, int32_t id) { Line(new wxCheckBox(parent_, id, Text(text))); }

  void Button(const MessageRow& text, int32_t id) { Line(new wxButton(parent_, id, Text(text))); }

  void Label(const MessageRow& text) { Line(new wxStaticText(parent_, wxID_ANY, Text(text))); }

  // A fixed text wrapped at the note width.
  void Note(const MessageRow& text) {
    auto* note = new wxStaticText(parent_, wxID_ANY, Text(text));
    note->Wrap(Units(kNoteWidthUnits));
    Line(note);
  }

  // An edit of the width on a line of its own.
  void Edit(int32_t id, int widthUnits) {
    Line(new wxTextCtrl(parent_, id, "", wxDefaultPosition, wxSize(Units(widthUnits), -1)));
  }

  // A check box with its button to the right.
  void CheckWithButton(const MessageRow& text, int32_t checkId, const MessageRow& button,
                       int32_t buttonId) {
    GridRow(new wxCheckBox(parent_, checkId, Text(text)),
            new wxButton(parent_, buttonId, Text(button)), nullptr);
  }

  // A fixed text indented under the grid row before it (the row's control columns stay empty,
  // so the rows around it keep their columns).
  void GridNote(const MessageRow& text) {
    Grid()->Add(new wxStaticText(parent_, wxID_ANY, Text(text)), 0, wxLEFT, Units(kIndentUnits));
    grid_->AddSpacer(0);
    grid_->AddSpacer(0);
  }

  // A check box followed by its edit.
  void CheckWithEdit(const MessageRow& text, int32_t checkId, int32_t editId, int widthUnits) {
    GridRow(new wxCheckBox(parent_, checkId, Text(text)), NewEdit(editId, widthUnits), nullptr);
  }

  // A labelled edit; unit, when given, stands to its right.
  void Field(const MessageRow& label, int32_t id, int widthUnits, const MessageRow* unit) {
    GridRow(new wxStaticText(parent_, wxID_ANY, Text(label)), NewEdit(id, widthUnits),
            unit == nullptr ? nullptr : new wxStaticText(parent_, wxID_ANY, Text(*unit)));
  }

  // A labelled drop-down list with an edit field (any text can be typed).
  void ComboField(const MessageRow& label, int32_t id, int widthUnits) {
    GridRow(new wxStaticText(parent_, wxID_ANY, Text(label)),
            new wxComboBox(parent_, id, "", wxDefaultPosition, wxSize(Units(widthUnits), -1), 0,
                           nullptr, wxCB_DROPDOWN),
            nullptr);
  }

  // A bound list box (several lines selectable, not sorted by the toolkit) with "&New",
  // "&Edit" and "&Delete" in a column beside it.
  void List(int32_t listId, int32_t newId, int32_t editId, int32_t deleteId) {
    auto* row = new wxBoxSizer(wxHORIZONTAL); // owned by lines_
    auto* list = new wxListBox(parent_, listId, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                               wxLB_EXTENDED | wxLB_NEEDED_SB);
    list->SetMinSize(page_.ConvertDialogToPixels(wxSize(kListWidthUnits, kListHeightUnits)));
    row->Add(list, 1, wxEXPAND | wxRIGHT, kGap);
    auto* buttons = new wxBoxSizer(wxVERTICAL); // owned by row
    for (const auto& [text, id] :
         {std::pair{&kRowButtonNew, newId}, std::pair{&kRowButtonEdit, editId},
          std::pair{&kRowButtonDelete, deleteId}}) {
      buttons->Add(new wxButton(parent_, id, Text(*text)), 0, wxEXPAND | wxBOTTOM, kGap);
    }
    row->Add(buttons, 0, wxALIGN_TOP);
    grid_ = nullptr;
    lines_->Add(row, 0, wxEXPAND | wxALL, kGap);
  }

  void Finish() { page_.SetSizerAndFit(column_); }

private:
  wxString Text(const MessageRow& row) const { return LayoutRowText(row, language_); }

  int Units(int units) const { return page_.ConvertDialogToPixels(wxSize(units, 0)).GetWidth(); }

  wxTextCtrl* NewEdit(int32_t id, int widthUnits) {
    return new wxTextCtrl(parent_, id, "", wxDefaultPosition, wxSize(Units(widthUnits), -1));
  }

  wxFlexGridSizer* Grid() {
    if (grid_ == nullptr) {
      grid_ = new wxFlexGridSizer(3, kGap, 2 * kGap); // owned by lines_
      lines_->Add(grid_, 0, wxALL, kGap);
    }
    return grid_;
  }

  void GridRow(wxWindow* first, wxWindow* second, wxWindow* third) {
    Grid()->Add(first, 0, wxALIGN_CENTER_VERTICAL);
    grid_->Add(second, 0, wxALIGN_CENTER_VERTICAL);
    if (third != nullptr) {
      grid_->Add(third, 0, wxALIGN_CENTER_VERTICAL);
    } else {
      grid_->AddSpacer(0);
    }
  }

  void Line(wxWindow* control) {
    grid_ = nullptr;
    lines_->Add(control, 0, wxALL, kGap);
  }

  wxWindow& page_;
  uint32_t language_;
  wxBoxSizer* column_;              // owned by the page once set
  wxWindow* parent_;                // the current group box, or the page before the first
  wxSizer* lines_;                  // the current group or indented block
  wxSizer* group_;                  // the current group
  wxFlexGridSizer* grid_ = nullptr; // the current run of grid rows
};

// The Exclude buttons of a column of check boxes: the three labels with their own mnemonics in
// turn.
const MessageRow& ExcludeText(size_t index) {
  static const std::array<const MessageRow*, 3> kTexts = {
      &kRowButtonExclude, &kRowAttButtonExcludeInbound, &kRowAttButtonExcludeOutbound};
  return *kTexts[index % kTexts.size()];
}

struct CheckAndButton {
  const MessageRow* text;
  int32_t checkId;
  int32_t buttonId;
};

void CheckAndButtonRows(GroupLayout& layout, std::initializer_list<CheckAndButton> rows) {
  size_t index = 0;
  for (const CheckAndButton& row : rows) {
    layout.CheckWithButton(*row.text, row.checkId, ExcludeText(index++), row.buttonId);
  }
}

void BuildFormPage(wxWindow& page, uint32_t language) {
  GroupLayout layout(page, language);
  layout.Group(kRowGroupSysInbound);
  CheckAndButtonRows(
      layout, {{&kRowCheckFormRemoveHtml, kCtlFormInRemoveHtml, kCtlFormInRemoveHtmlExclude},
               {&kRowCheckFormRemoveTnef, kCtlFormInRemoveTnef, kCtlFormInRemoveTnefExclude},
               {&kRowCheckFormRemoveDkim, kCtlFormInRemoveDkim, kCtlFormInRemoveDkimExclude},
               {&kRowCheckFormAssembleAll, kCtlFormInAssembleAll, kCtlFormInAssembleAllExclude},
               {&kRowCheckFormRemoveOwaSubject, kCtlFormInRemoveOwaSubject,
                kCtlFormInRemoveOwaSubjectExclude}});
  layout.Group(kRowGroupSysOutbound);
  CheckAndButtonRows(
      layout, {{&kRowCheckFormRemoveHtml, kCtlFormOutRemoveHtml, kCtlFormOutRemoveHtmlExclude},
               {&kRowCheckFormRemoveTnef, kCtlFormOutRemoveTnef, kCtlFormOutRemoveTnefExclude},
               {&kRowCheckFormAssembleAll, kCtlFormOutAssembleAll, kCtlFormOutAssembleAllExclude}});
  layout.Finish();
}

void BuildFlaPage(wxWindow& page, uint32_t language) {
  GroupLayout layout(page, language);
  layout.Group(kRowGroupSysInbound);
  layout.Check(kRowCheckFlaRemoveReadReceipt, kCtlFlaInRemoveReadReceipt);
  layout.Check(kRowCheckFlaRemoveDsnSuccess, kCtlFlaInRemoveDsnSuccess);
  layout.Group(kRowGroupSysOutbound);
  layout.Check(kRowCheckFlaRemoveReadReceipt, kCtlFlaOutRemoveReadReceipt);
  layout.Check(kRowCheckFlaRemoveDsnSuccess, kCtlFlaOutRemoveDsnSuccess);
  layout.Finish();
}

void BuildSuspPage(wxWindow& page, uint32_t language) {
  GroupLayout layout(page, language);
  layout.Check(kRowCheckSuspDetect, kCtlSuspDetect);
  layout.Indent();
  layout.Field(kRowLabelSuspObserve, kCtlSuspPeriod, kNumberWidthUnits, &kRowUnitSuspMinutes);
  layout.Field(kRowLabelSuspAlert, kCtlSuspMaxMessages, kNumberWidthUnits, &kRowUnitSuspMessages);
  layout.Outdent();
  layout.Group(kRowGroupSuspExclude);
  layout.List(kCtlSuspList, kCtlSuspNew, kCtlSuspEdit, kCtlSuspDelete);
  layout.Finish();
}

void BuildBccPage(wxWindow& page, uint32_t language) {
  GroupLayout layout(page, language);
  layout.Group(kRowGroupBccReports);
  layout.CheckWithEdit(kRowCheckBccNdr, kCtlBccNdr, kCtlBccNdrAddress, kAddressWidthUnits);
  layout.CheckWithEdit(kRowCheckBccForward, kCtlBccForward, kCtlBccForwardAddress,
                       kAddressWidthUnits);
  layout.Group(kRowGroupBccAllMessages);
  layout.CheckWithEdit(kRowCheckBccInbound, kCtlBccInbound, kCtlBccInboundAddress,
                       kAddressWidthUnits);
  layout.CheckWithEdit(kRowCheckBccOutbound, kCtlBccOutbound, kCtlBccOutboundAddress,
                       kAddressWidthUnits);
  layout.Finish();
}

void BuildTlsPage(wxWindow& page, uint32_t language) {
  GroupLayout layout(page, language);
  layout.Group(kRowGroupTlsEnable);
  layout.Check(kRowCheckTlsInbound, kCtlTlsInbound);
  layout.Check(kRowCheckTlsOutbound, kCtlTlsOutbound);
  layout.Check(kRowCheckTlsVerbose, kCtlTlsVerbose);
  layout.Group(kRowGroupTlsFiles);
  layout.ComboField(kRowLabelSmimeCaFile, kCtlTlsCaFile, kFileWidthUnits);
  layout.ComboField(kRowLabelTlsServerCert, kCtlTlsServerCert, kFileWidthUnits);
  layout.ComboField(kRowLabelTlsServerKey, kCtlTlsServerKey, kFileWidthUnits);
  layout.Finish();
}

void BuildRcptPage(wxWindow& page, uint32_t language) {
  GroupLayout layout(page, language);
  layout.Group(kRowGroupRcpt);
  layout.Check(kRowCheckRcptStaticList, kCtlRcptStaticList);
  layout.Indent();
  layout.Button(kRowButtonRcptAddressList, kCtlRcptAddressList);
  layout.Outdent();
  layout.Check(kRowCheckRcptProgram, kCtlRcptProgram);
  layout.Indent();
  layout.Field(kRowLabelSpamProgram, kCtlRcptProgramExe, kTextWidthUnits, nullptr);
  layout.Field(kRowLabelSpamParameters, kCtlRcptProgramArg, kTextWidthUnits, nullptr);
  layout.Check(kRowCheckSpamProgramVerbose, kCtlRcptVerbose);
  layout.Check(kRowCheckRcptCache, kCtlRcptCache);
  layout.Label(kRowLabelRcptValidate);
  layout.Edit(kCtlRcptValidate, kTextWidthUnits);
  layout.Outdent();
  layout.Finish();
}

void BuildVrfyPage(wxWindow& page, uint32_t language) {
  struct Check {
    const MessageRow* text;
    const MessageRow* note;
    int32_t checkId;
    int32_t buttonId;
  };

  const Check checks[] = {
      {&kRowCheckVrfyDomain, &kRowNoteVrfyDomain, kCtlVrfyDomain, kCtlVrfyDomainExclude},
      {&kRowCheckVrfyPtr, &kRowNoteVrfyPtr, kCtlVrfyPtr, kCtlVrfyPtrExclude},
      {&kRowCheckVrfyFqdn, &kRowNoteVrfyFqdn, kCtlVrfyFqdn, kCtlVrfyFqdnExclude},
      {&kRowCheckVrfyCallBack, &kRowNoteVrfyCallBack, kCtlVrfyCallBack, kCtlVrfyCallBackExclude},
  };
  GroupLayout layout(page, language);
  layout.Group(kRowGroupVrfy);
  size_t index = 0;
  for (const Check& check : checks) {
    layout.CheckWithButton(*check.text, check.checkId, ExcludeText(index++), check.buttonId);
    layout.GridNote(*check.note);
  }
  layout.Finish();
}

void BuildSesPage(wxWindow& page, uint32_t language) {
  GroupLayout layout(page, language);
  layout.Group(kRowCaptionIniSes);
  layout.Check(kRowCheckSesGreetDelay, kCtlSesGreetDelay);
  layout.Indent();
  layout.Field(kRowLabelSesDelay, kCtlSesDelaySeconds, kNumberWidthUnits, &kRowUnitSesSeconds);
  layout.Button(kRowButtonExclude, kCtlSesExclude);
  layout.Note(kRowNoteSesGreetDelay);
  layout.Note(kRowNoteSesGreetDelayRefusal);
  layout.Outdent();
  layout.Check(kRowCheckSesHoneyPot, kCtlSesHoneyPot);
  layout.Indent();
  layout.Note(kRowNoteSesHarvest);
  layout.Note(kRowNoteSesTarPit);
  layout.Outdent();
  layout.Finish();
}

constexpr std::array<PageTemplate, 8> kSystemSessionPageTemplates = {
    PageTemplate{kIniFormTemplateName, true, &kRowCaptionIniForm, BuildFormPage},
    PageTemplate{kIniFlaTemplateName, true, &kRowCaptionIniFla, BuildFlaPage},
    PageTemplate{kIniSuspTemplateName, true, &kRowCaptionIniSusp, BuildSuspPage},
    PageTemplate{kIniBccTemplateName, true, &kRowCaptionIniBcc, BuildBccPage},
    PageTemplate{kIniTlsTemplateName, true, &kRowCaptionIniTls, BuildTlsPage},
    PageTemplate{kIniRcptTemplateName, true, &kRowCaptionIniRcpt, BuildRcptPage},
    PageTemplate{kIniVrfyTemplateName, true, &kRowCaptionIniVrfy, BuildVrfyPage},
    PageTemplate{kIniSesTemplateName, true, &kRowCaptionIniSes, BuildSesPage},
};

} // namespace

std::span<const PageTemplate> SystemSessionPageTemplates() {
  return kSystemSessionPageTemplates;
}

} // namespace brask
