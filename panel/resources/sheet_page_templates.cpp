// Layouts of the configuration pages.
#include "panel/resources/sheet_page_templates.h"

#include "panel/resources/edit_templates.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <array>

namespace brask {
namespace {

constexpr int kGap = 8;
// Width of the level's combo box, in dialog units.
constexpr int kLevelWidthUnits = 220;
// Widths of the Exchange and Connections pages' fields, in dialog units.
constexpr int kTextWidthUnits = 150;
constexpr int kNumberWidthUnits = 40;
constexpr int kRoutingWidthUnits = 340;
// The width the smart host note wraps at, in dialog units.
constexpr int kNoteWidthUnits = 300;

// A drop-down list: the toolkit's choice control, whose items keep the order they are added in.
void BuildWizSpamPage(wxWindow& page, uint32_t language) {
  auto* column = new wxBoxSizer(wxVERTICAL); // owned by the page
  auto* group = new wxStaticBoxSizer(wxVERTICAL, &page, LayoutRowText(kRowGroupWizSpam, language));
  group->GetStaticBox()->SetId(kCtlWizSpamGroup);
  wxWindow* box = group->GetStaticBox();
  const wxSize size = page.ConvertDialogToPixels(wxSize(kLevelWidthUnits, -1));
  group->Add(new wxChoice(box, kCtlWizSpamLevel, wxDefaultPosition, wxSize(size.x, -1)), 0, wxALL,
             kGap);
  column->Add(group, 0, wxEXPAND | wxALL, kGap);
  page.SetSizerAndFit(column);
}

// Builds a page of group boxes one below the other, each holding lines of controls; runs of
// labelled fields share a two-column grid so that their fields line up.
class GroupedPage {
public:
  GroupedPage(wxWindow& page, uint32_t language)
      : page_(page), language_(language), column_(new wxBoxSizer(wxVERTICAL)) {}

  void Group(const MessageRow& title) {
    auto* group = new wxStaticBoxSizer(wxVERTICAL, &page_, Text(title)); // owned by column_
    parent_ = group->GetStaticBox();
    lines_ = group;
    grid_ = nullptr;
    column_->Add(group, 0, wxEXPAND | wxALL, kGap);
  }

  // A labelled field: an edit of the given width (a password edit hides its characters); extra,
  // when given, stands to the right of the field.
  void Field(const MessageRow& label, int32_t id, int widthUnits, long style = 0,
             wxSizer* extra = nullptr) {
    if (grid_ == nullptr) {
      grid_ = new wxFlexGridSizer(2, kGap, kGap); // owned by lines_
      grid_->AddGrowableCol(1);
      lines_->Add(grid_, 0, wxEXPAND | wxALL, kGap);
    }
    grid_->Add(new wxStaticText(parent_, wxID_ANY, Text(label)), 0, wxALIGN_CENTER_VERTICAL);
    auto* edit =
        new wxTextCtrl(parent_, id, "", wxDefaultPosition, wxSize(Units(widthUnits), -1), style);
    if (extra == nullptr) {
      grid_->Add(edit, 0, wxALIGN_CENTER_VERTICAL);
    } else {
      auto* row = new wxBoxSizer(wxHORIZONTAL); // owned by grid_
      row->Add(edit, 0, wxALIGN_CENTER_VERTICAL);
      row->Add(extra, 0, wxLEFT | wxALIGN_CENTER_VERTICAL, kGap);
      grid_->Add(row);
    }
  }

  void Check(const MessageRow& text, int32_t id) { Line(new wxCheckBox(parent_, id, Text(text))); }

  void Button(const MessageRow& text, int32_t id) { Line(new wxButton(parent_, id, Text(text))); }

  void Choice(int32_t id, int widthUnits) {
    Line(new wxChoice(parent_, id, wxDefaultPosition, wxSize(Units(widthUnits), -1)));
  }

  // A fixed text wrapped at the width.
  void Note(const MessageRow& text, int widthUnits) {
    auto* note = new wxStaticText(parent_, wxID_ANY, Text(text));
    note->Wrap(Units(widthUnits));
    Line(note);
  }

  // Two fixed texts one below the other, for the right of a field.
  wxSizer* Hints(const MessageRow& first, const MessageRow& second) {
    auto* hints = new wxBoxSizer(wxVERTICAL); // owned by the field's row
    hints->Add(new wxStaticText(parent_, wxID_ANY, Text(first)));
    hints->Add(new wxStaticText(parent_, wxID_ANY, Text(second)));
    return hints;
  }

  void Finish() { page_.SetSizerAndFit(column_); }

private:
  wxString Text(const MessageRow& row) const { return LayoutRowText(row, language_); }

  int Units(int units) const { return page_.ConvertDialogToPixels(wxSize(units, 0)).GetWidth(); }

  void Line(wxWindow* control) {
    grid_ = nullptr;
    lines_->Add(control, 0, wxALL, kGap);
  }

  wxWindow& page_;
  uint32_t language_;
  wxBoxSizer* column_;              // owned by the page once set
  wxWindow* parent_ = nullptr;      // the current group box
  wxSizer* lines_ = nullptr;        // the current group
  wxFlexGridSizer* grid_ = nullptr; // the current run of labelled fields
};

void BuildIniStdPage(wxWindow& page, uint32_t language) {
  GroupedPage layout(page, language);
  layout.Group(kRowGroupPostmaster);
  layout.Field(kRowLabelPostmaster, kCtlStdPostmaster, kTextWidthUnits);
  layout.Check(kRowCheckNewVersionDsn, kCtlStdNewVersionDsn);
  layout.Group(kRowGroupExchange);
  layout.Field(kRowLabelExchHost, kCtlStdExchHost, kTextWidthUnits);
  layout.Field(kRowLabelExchPort, kCtlStdExchPort, kNumberWidthUnits, 0,
               layout.Hints(kRowHintPortSameMachine, kRowHintPortOtherMachine));
  layout.Check(kRowCheckRefuseInbound, kCtlStdRefuseInbound);
  layout.Check(kRowCheckExchAuth, kCtlStdAuth);
  layout.Field(kRowLabelUser, kCtlStdAuthUser, kTextWidthUnits);
  layout.Field(kRowLabelPassword, kCtlStdAuthPassword, kTextWidthUnits, wxTE_PASSWORD);
  layout.Button(kRowButtonByDomain, kCtlRoutesByDomain);
  layout.Finish();
}

// The routing list is a drop-down list: the toolkit's choice control keeps the items in the
// order the page adds them, so an item's index is its stored value.
void BuildIniConPage(wxWindow& page, uint32_t language) {
  GroupedPage layout(page, language);
  layout.Group(kRowGroupRouting);
  layout.Choice(kCtlConRouting, kRoutingWidthUnits);
  layout.Button(kRowButtonByDomain, kCtlRoutesByDomain);
  layout.Field(kRowLabelSmartHost, kCtlConSmartHost, kTextWidthUnits);
  layout.Note(kRowNoteSmartHost, kNoteWidthUnits);
  layout.Field(kRowLabelNameServer, kCtlConNameServer, kTextWidthUnits);
  layout.Check(kRowCheckRefuseInbound, kCtlConRefuseInbound);
  layout.Group(kRowGroupConnectionLimit);
  layout.Field(kRowLabelMaxInbound, kCtlConMaxInbound, kNumberWidthUnits);
  layout.Field(kRowLabelMaxRecipients, kCtlConMaxRecipients, kNumberWidthUnits);
  layout.Field(kRowLabelMaxOutbound, kCtlConMaxOutbound, kNumberWidthUnits);
  layout.Field(kRowLabelMaxPerHost, kCtlConMaxPerHost, kNumberWidthUnits);
  layout.Finish();
}

constexpr std::array<PageTemplate, 3> kSheetPageTemplates = {
    PageTemplate{kWizSpamTemplateName, true, &kRowCaptionWizSpam, BuildWizSpamPage},
    PageTemplate{kIniStdTemplateName, true, &kRowCaptionIniStd, BuildIniStdPage},
    PageTemplate{kIniConTemplateName, true, &kRowCaptionIniCon, BuildIniConPage},
};

} // namespace

std::span<const PageTemplate> SheetPageTemplates() {
  return kSheetPageTemplates;
}

} // namespace brask
