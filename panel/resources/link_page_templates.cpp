// Layouts of the Dial-up, SOCKS, ETRN, Authentication and Relay pages.
#include "panel/resources/link_page_templates.h"

#include "panel/resources/edit_templates.h"
#include "panel/resources/list_dialog_templates.h"
#include "panel/resources/sheet_page_templates.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <initializer_list>

namespace brask {
namespace {

constexpr int kGap = 6;
// Sizes in dialog units.
constexpr int kTextWidthUnits = 150;
constexpr int kChoiceWidthUnits = 150;
constexpr int kNumberWidthUnits = 40;
constexpr int kTimeWidthUnits = 30;
constexpr int kListWidthUnits = 200;
constexpr int kListHeightUnits = 60;

// Builds a page of lines one below the other, on the page or inside the current group box; runs
// of labelled fields share a two-column grid (label, field) so that their fields line up.
class LinkLayout {
public:
  LinkLayout(wxWindow& page, uint32_t language)
      : page_(page), language_(language), column_(new wxBoxSizer(wxVERTICAL)), parent_(&page),
        lines_(column_) {}

  // Lines go into a group box with the title until EndGroup.
  void BeginGroup(const MessageRow& title) {
    OpenGroup(new wxStaticBox(&page_, wxID_ANY, Text(title)));
  }

  // Lines go into an untitled group box, the first of them the check box checkId, until
  // EndGroup.
  void BeginCheckGroup(const MessageRow& text, int32_t checkId) {
    OpenGroup(new wxStaticBox(&page_, wxID_ANY, wxString()));
    Check(text, checkId);
  }

  void EndGroup() {
    parent_ = &page_;
    lines_ = column_;
    grid_ = nullptr;
  }

  void Check(const MessageRow& text, int32_t id) { Line(new wxCheckBox(parent_, id, Text(text))); }

  // A labelled edit of the width (a password edit hides its characters).
  void Field(const MessageRow& label, int32_t id, int widthUnits, long style = 0) {
    Labelled(label, new wxTextCtrl(parent_, id, "", wxDefaultPosition,
                                   wxSize(Units(widthUnits), -1), style));
  }

  // A line of its own: the words before a number edit, the edit and the words after it.
  void Number(const MessageRow& before, int32_t id, const MessageRow& after) {
    auto* row = new wxBoxSizer(wxHORIZONTAL); // owned by lines_
    Add(*row, new wxStaticText(parent_, wxID_ANY, Text(before)));
    Add(*row,
        new wxTextCtrl(parent_, id, "", wxDefaultPosition, wxSize(Units(kNumberWidthUnits), -1)));
    Add(*row, new wxStaticText(parent_, wxID_ANY, Text(after)));
    Row(row);
  }

  // A labelled drop-down list whose items the page adds.
  void Choice(const MessageRow& label, int32_t id) {
    Labelled(label,
             new wxChoice(parent_, id, wxDefaultPosition, wxSize(Units(kChoiceWidthUnits), -1)));
  }

  // A labelled drop-down combo box with an edit field; its items keep the order they are added
  // in.
  void EditableCombo(const MessageRow& label, int32_t id) {
    Labelled(label,
             new wxComboBox(parent_, id, "", wxDefaultPosition,
                            wxSize(Units(kChoiceWidthUnits), -1), 0, nullptr, wxCB_DROPDOWN));
  }

  // The group "Schedule": the times 79 and 80, the interval 81 and the seven day boxes.
  void Schedule() {
    BeginGroup(kRowGroupSchedule);
    auto* times = new wxBoxSizer(wxHORIZONTAL); // owned by lines_
    Add(*times, new wxStaticText(parent_, wxID_ANY, Text(kRowLabelScheduleFrom)));
    Add(*times, TimeEdit(kCtlScheduleStart));
    times->AddSpacer(2 * kGap);
    Add(*times, new wxStaticText(parent_, wxID_ANY, Text(kRowLabelScheduleUntil)));
    Add(*times, TimeEdit(kCtlScheduleStop));
    Row(times);
    Number(kRowLabelScheduleEvery, kCtlScheduleEvery, kRowUnitScheduleMinutes);
    auto* days = new wxBoxSizer(wxHORIZONTAL); // owned by lines_
    Add(*days, new wxStaticText(parent_, wxID_ANY, Text(kRowLabelScheduleOn)));
    for (int32_t day = 0; day < kScheduleDays; ++day) {
      Add(*days, new wxCheckBox(parent_, kCtlScheduleSunday + day, Text(*kScheduleDayRows[day])));
    }
    Row(days);
    EndGroup();
  }

  // A bound list box (several lines selectable, put in order by its binding) under its label,
  // with "&New", "&Edit" and "&Delete" in a column beside it.
  void List(const MessageRow& label, int32_t listId, int32_t newId, int32_t editId,
            int32_t deleteId) {
    Line(new wxStaticText(parent_, wxID_ANY, Text(label)));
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
    lines_->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT, kGap);
  }

  void Finish() { page_.SetSizerAndFit(column_); }

private:
  wxString Text(const MessageRow& row) const { return LayoutRowText(row, language_); }

  int Units(int units) const { return page_.ConvertDialogToPixels(wxSize(units, 0)).GetWidth(); }

  void OpenGroup(wxStaticBox* box) {
    auto* group = new wxStaticBoxSizer(box, wxVERTICAL); // owned by column_
    column_->Add(group, 0, wxEXPAND | wxALL, kGap);
    parent_ = box;
    lines_ = group;
    grid_ = nullptr;
  }

  wxWindow* TimeEdit(int32_t id) {
    return new wxTextCtrl(parent_, id, "", wxDefaultPosition, wxSize(Units(kTimeWidthUnits), -1));
  }

  static void Add(wxSizer& row, wxWindow* control) {
    row.Add(control, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, kGap);
  }

  void Row(wxSizer* row) {
    grid_ = nullptr;
    lines_->Add(row, 0, wxALL, kGap);
  }

  void Labelled(const MessageRow& label, wxWindow* control) {
    if (grid_ == nullptr) {
      grid_ = new wxFlexGridSizer(2, kGap, kGap); // owned by lines_
      lines_->Add(grid_, 0, wxALL, kGap);
    }
    grid_->Add(new wxStaticText(parent_, wxID_ANY, Text(label)), 0, wxALIGN_CENTER_VERTICAL);
    grid_->Add(control, 0, wxALIGN_CENTER_VERTICAL);
  }

  void Line(wxWindow* control) {
    grid_ = nullptr;
    lines_->Add(control, 0, wxALL, kGap);
  }

  wxWindow& page_;
  uint32_t language_;
  wxBoxSizer* column_;              // owned by the page once set
  wxWindow* parent_;                // the page or the current group's box
  wxSizer* lines_;                  // the page's column or the current group
  wxFlexGridSizer* grid_ = nullptr; // the current run of labelled fields
};

void BuildDialUpPage(wxWindow& page, uint32_t language) {
  LinkLayout layout(page, language);
  layout.BeginCheckGroup(kRowCheckDialUpEnable, kCtlRasEnable);
  layout.EditableCombo(kRowLabelDialUpEntry, kCtlRasEntry);
  layout.Field(kRowLabelUser, kCtlRasUser, kTextWidthUnits);
  layout.Field(kRowLabelPassword, kCtlRasPassword, kTextWidthUnits, wxTE_PASSWORD);
  layout.Field(kRowLabelDialUpDomain, kCtlRasDomain, kTextWidthUnits);
  layout.Choice(kRowLabelDialAtStartUp, kCtlRasAtStartUp);
  layout.Number(kRowLabelDisconnectAfter, kCtlRasKeepOpen, kRowUnitSecondsInactive);
  layout.EndGroup();
  layout.Schedule();
  layout.Finish();
}

void BuildSocksPage(wxWindow& page, uint32_t language) {
  LinkLayout layout(page, language);
  layout.BeginCheckGroup(kRowCheckSocksEnable, kCtlSockEnable);
  layout.Choice(kRowLabelSocksType, kCtlSockType);
  layout.Field(kRowLabelSocksServer, kCtlSockHost, kTextWidthUnits);
  layout.EndGroup();
  layout.BeginGroup(kRowGroupSocksAuth);
  layout.Field(kRowLabelUser, kCtlSockUser, kTextWidthUnits);
  layout.Field(kRowLabelPassword, kCtlSockPassword, kTextWidthUnits, wxTE_PASSWORD);
  layout.EndGroup();
  layout.Finish();
}

void BuildEtrnPage(wxWindow& page, uint32_t language) {
  LinkLayout layout(page, language);
  layout.Check(kRowCheckEtrnEnable, kCtlEtrnEnable);
  layout.Schedule();
  layout.Check(kRowCheckEtrnEveryMessage, kCtlEtrnEveryMessage);
  layout.Finish();
}

void BuildAuthPage(wxWindow& page, uint32_t language) {
  LinkLayout layout(page, language);
  layout.BeginGroup(kRowGroupAuthInbound);
  layout.Check(kRowCheckAuthNtlm, kCtlAuthNtlm);
  layout.Check(kRowCheckAuthInbound, kCtlAuthInbound);
  layout.Field(kRowLabelUser, kCtlAuthInboundUser, kTextWidthUnits);
  layout.Field(kRowLabelPassword, kCtlAuthInboundPassword, kTextWidthUnits, wxTE_PASSWORD);
  layout.EndGroup();
  layout.BeginGroup(kRowGroupAuthOutbound);
  layout.Check(kRowCheckAuthOutbound, kCtlAuthOutbound);
  layout.Field(kRowLabelUser, kCtlAuthOutboundUser, kTextWidthUnits);
  layout.Field(kRowLabelPassword, kCtlAuthOutboundPassword, kTextWidthUnits, wxTE_PASSWORD);
  layout.EndGroup();
  layout.Finish();
}

void BuildRelayPage(wxWindow& page, uint32_t language) {
  LinkLayout layout(page, language);
  layout.Check(kRowCheckRelayEverywhere, kCtlRelEverywhere);
  layout.Check(kRowCheckRelayReservedIp, kCtlRelReservedIp);
  layout.Check(kRowCheckRelayAuthUsers, kCtlRelAuthUsers);
  layout.List(kRowLabelRelayHosts, kCtlRelHostList, kCtlRelHostNew, kCtlRelHostEdit,
              kCtlRelHostDelete);
  layout.List(kRowLabelRelayIps, kCtlRelIpList, kCtlRelIpNew, kCtlRelIpEdit, kCtlRelIpDelete);
  layout.Finish();
}

constexpr std::array<PageTemplate, 5> kLinkPageTemplates = {
    PageTemplate{kIniRasTemplateName, true, &kRowCaptionIniRas, BuildDialUpPage},
    PageTemplate{kIniSockTemplateName, true, &kRowCaptionIniSOCK, BuildSocksPage},
    PageTemplate{kIniEtrnTemplateName, true, &kRowCaptionIniETRN, BuildEtrnPage},
    PageTemplate{kIniRelTemplateName, true, &kRowCaptionIniRel, BuildRelayPage},
    PageTemplate{kIniAuthTemplateName, true, &kRowCaptionIniAuth, BuildAuthPage},
};

} // namespace

std::span<const PageTemplate> LinkPageTemplates() {
  return kLinkPageTemplates;
}

} // namespace brask
