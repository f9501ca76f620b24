// Layouts of the spam pages of the Options sheet.
#include "panel/resources/spam_page_templates.h"

#include "panel/resources/edit_templates.h"
#include "panel/resources/list_dialog_templates.h"
#include "panel/resources/rule_page_templates.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <array>

namespace brask {
namespace {

constexpr int kGap = 6;
// Widths of the fields and lists, in dialog units.
constexpr int kNumberWidthUnits = 50;
constexpr int kAddressWidthUnits = 150;
constexpr int kActionWidthUnits = 200;
constexpr int kMethodWidthUnits = 150;
constexpr int kListWidthUnits = 260;
constexpr int kListHeightUnits = 50;
constexpr int kNoteWidthUnits = 300;

// Builds a page of lines one below the other; runs of labelled fields share a three-column grid
// (label, field, unit or button) so that their fields line up.
class SpamLayout {
public:
  SpamLayout(wxWindow& page, uint32_t language)
      : page_(page), language_(language), column_(new wxBoxSizer(wxVERTICAL)), parent_(&page),
        lines_(column_) {}

  void Check(const MessageRow& text, int32_t id) { Line(new wxCheckBox(parent_, id, Text(text))); }

  void Button(const MessageRow& text, int32_t id) { Line(new wxButton(parent_, id, Text(text))); }

  // A fixed text wrapped at the note width.
  void Note(const MessageRow& text) {
    auto* note = new wxStaticText(parent_, wxID_ANY, Text(text));
    note->Wrap(Units(kNoteWidthUnits));
    Line(note);
  }

  // A labelled edit of the width; unit, when given, stands to its right.
  void Field(const MessageRow& label, int32_t id, int widthUnits, const MessageRow* unit) {
    Labelled(label,
             new wxTextCtrl(parent_, id, "", wxDefaultPosition, wxSize(Units(widthUnits), -1)),
             unit == nullptr ? nullptr : new wxStaticText(parent_, wxID_ANY, Text(*unit)));
  }

  // A labelled drop-down list; button, when given, stands to its right.
  void Combo(const MessageRow& label, int32_t id, int widthUnits, const MessageRow* button,
             int32_t buttonId) {
    Labelled(label, new wxChoice(parent_, id, wxDefaultPosition, wxSize(Units(widthUnits), -1)),
             button == nullptr ? nullptr : new wxButton(parent_, buttonId, Text(*button)));
  }

  // A check box whose label a drop-down list continues.
  void CheckWithCombo(const MessageRow& text, int32_t checkId, int32_t comboId, int widthUnits) {
    auto* row = new wxBoxSizer(wxHORIZONTAL); // owned by lines_
    row->Add(new wxCheckBox(parent_, checkId, Text(text)), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT,
             kGap);
    row->Add(new wxChoice(parent_, comboId, wxDefaultPosition, wxSize(Units(widthUnits), -1)), 0,
             wxALIGN_CENTER_VERTICAL);
    grid_ = nullptr;
    lines_->Add(row, 0, wxALL, kGap);
  }

  // A label over a bound list with "&New", "&Edit", "&Delete" (listId + 1 to + 3) beside it and,
  // when given, one more button below them.
  void List(const MessageRow& label, int32_t listId, const MessageRow* extra, int32_t extraId) {
    Line(new wxStaticText(parent_, wxID_ANY, Text(label)));
    wxSizer* row = MakeBoundListRow(*parent_, listId, language_);
    if (extra != nullptr) {
      wxSizer* buttons = row->GetItem(static_cast<size_t>(1))->GetSizer();
      buttons->Add(new wxButton(parent_, extraId, Text(*extra)), 0, wxEXPAND | wxTOP, kGap);
    }
    if (auto* list = dynamic_cast<wxListBox*>(parent_->FindWindow(listId))) {
      list->SetMinSize(page_.ConvertDialogToPixels(wxSize(kListWidthUnits, kListHeightUnits)));
    }
    grid_ = nullptr;
    lines_->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT, kGap);
  }

  void Finish() { page_.SetSizerAndFit(column_); }

private:
  wxString Text(const MessageRow& row) const { return LayoutRowText(row, language_); }

  int Units(int units) const { return page_.ConvertDialogToPixels(wxSize(units, 0)).GetWidth(); }

  // One line of the grid: the label, the control and what stands to its right (or nothing).
  void Labelled(const MessageRow& label, wxWindow* control, wxWindow* right) {
    if (grid_ == nullptr) {
      grid_ = new wxFlexGridSizer(3, kGap, kGap); // owned by lines_
      lines_->Add(grid_, 0, wxALL, kGap);
    }
    grid_->Add(new wxStaticText(parent_, wxID_ANY, Text(label)), 0, wxALIGN_CENTER_VERTICAL);
    grid_->Add(control, 0, wxALIGN_CENTER_VERTICAL);
    if (right != nullptr) {
      grid_->Add(right, 0, wxALIGN_CENTER_VERTICAL);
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
  wxWindow* parent_;                // the page
  wxSizer* lines_;                  // the page's column
  wxFlexGridSizer* grid_ = nullptr; // the current run of labelled fields
};

void BuildSlsPage(wxWindow& page, uint32_t language) {
  SpamLayout layout(page, language);
  layout.Check(kRowCheckSlsEnable, kCtlSlsEnable);
  layout.List(kRowLabelSlsIpList, kCtlSlsIpList, &kRowButtonSlsAddCommon, kCtlSlsAddCommon);
  layout.Note(kRowNoteSlsGroup);
  layout.List(kRowLabelSlsDomainList, kCtlSlsDomainList, nullptr, 0);
  layout.Check(kRowCheckSlsIpHeader, kCtlSlsIpHeader);
  layout.Check(kRowCheckSlsSmtpLevel, kCtlSlsSmtpLevel);
  layout.Combo(kRowLabelAction, kCtlSlsAction, kActionWidthUnits, &kRowButtonSlsExclude,
               kCtlSlsExclude);
  layout.Finish();
}

void BuildGreyPage(wxWindow& page, uint32_t language) {
  SpamLayout layout(page, language);
  layout.Check(kRowCheckGreyEnable, kCtlGreyEnable);
  layout.Field(kRowLabelGreyMaxSlots, kCtlGreyMaxSlots, kNumberWidthUnits, nullptr);
  layout.Field(kRowLabelGreyMinTime, kCtlGreyMinTime, kNumberWidthUnits, &kRowUnitSeconds);
  layout.Field(kRowLabelGreyMidTime, kCtlGreyMidTime, kNumberWidthUnits, &kRowUnitSeconds);
  layout.Field(kRowLabelGreyMaxTime, kCtlGreyMaxTime, kNumberWidthUnits, &kRowUnitSeconds);
  layout.Check(kRowCheckGreyClassC, kCtlGreyClassC);
  layout.Check(kRowCheckGreyVerbose, kCtlGreyVerbose);
  layout.Button(kRowButtonExclude, kCtlGreyExclude);
  layout.Finish();
}

void BuildBayesPage(wxWindow& page, uint32_t language) {
  SpamLayout layout(page, language);
  layout.Check(kRowCheckBayesLearn, kCtlBayesLearn);
  layout.Field(kRowLabelBayesMaxSize, kCtlBayesMaxSize, kNumberWidthUnits, &kRowUnitBayesKilobytes);
  layout.Field(kRowLabelBayesMaxWords, kCtlBayesMaxWords, kNumberWidthUnits, nullptr);
  layout.Check(kRowCheckBayesCommonWords, kCtlBayesCommonWords);
  layout.Field(kRowLabelBayesFeedSpam, kCtlBayesFeedSpam, kAddressWidthUnits, nullptr);
  layout.Field(kRowLabelBayesFeedGood, kCtlBayesFeedGood, kAddressWidthUnits, nullptr);
  layout.CheckWithCombo(kRowCheckBayesFilter, kCtlBayesFilter, kCtlBayesMethod, kMethodWidthUnits);
  layout.Field(kRowLabelBayesSpam, kCtlBayesSpam, kNumberWidthUnits, nullptr);
  layout.Combo(kRowLabelAction, kCtlBayesAction, kActionWidthUnits, &kRowButtonExclude,
               kCtlBayesExclude);
  layout.Finish();
}

void BuildHeurPage(wxWindow& page, uint32_t language) {
  SpamLayout layout(page, language);
  layout.Check(kRowCheckHeurEnable, kCtlHeurEnable);
  layout.Field(kRowLabelHeurValue, kCtlHeurValue, kNumberWidthUnits, nullptr);
  layout.Check(kRowCheckHeurVerbose, kCtlHeurVerbose);
  layout.Combo(kRowLabelAction, kCtlHeurAction, kActionWidthUnits, &kRowButtonExclude,
               kCtlHeurExclude);
  layout.Finish();
}

constexpr std::array<PageTemplate, 4> kSpamPageTemplates = {
    PageTemplate{kSlsTemplateName, true, &kRowCaptionSpamSls, BuildSlsPage},
    PageTemplate{kGreyTemplateName, true, &kRowCaptionSpamGrey, BuildGreyPage},
    PageTemplate{kBayesTemplateName, true, &kRowCaptionSpamBayes, BuildBayesPage},
    PageTemplate{kHeurTemplateName, true, &kRowCaptionSpamHeur, BuildHeurPage},
};

} // namespace

std::span<const PageTemplate> SpamPageTemplates() {
  return kSpamPageTemplates;
}

} // namespace brask
