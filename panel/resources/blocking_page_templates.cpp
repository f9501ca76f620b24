// Layouts of the Country, Charset, IP/Host, E-mail, DSN, Auto IP and Absolute pages.
#include "panel/resources/blocking_page_templates.h"

#include "panel/resources/edit_templates.h"
#include "panel/resources/list_dialog_templates.h"
#include "panel/resources/rule_page_templates.h"
#include "panel/resources/spam_page_templates.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <array>
#include <initializer_list>
#include <vector>

namespace brask {
namespace {

constexpr int kGap = 6;
// Sizes in dialog units.
constexpr int kListWidthUnits = 130;
constexpr int kListHeightUnits = 60;
constexpr int kCountryListWidthUnits = 130;
constexpr int kCountryListHeightUnits = 100;
constexpr int kNumberWidthUnits = 50;
constexpr int kActionWidthUnits = 190;
constexpr int kNoteWidthUnits = 320;

// A button beside a list: its text and id.
struct SideButton {
  const MessageRow* text;
  int32_t id;
};

// Builds a page of lines one below the other, either on the page itself or inside the current
// group box.
class BlockLayout {
public:
  BlockLayout(wxWindow& page, uint32_t language)
      : page_(page), language_(language), column_(new wxBoxSizer(wxVERTICAL)), parent_(&page),
        lines_(column_) {}

  // Lines go into a group box with the title until EndGroup.
  // A null title leaves the box untitled.
  void BeginGroup(const MessageRow* title) {
    auto* group = new wxStaticBoxSizer(wxVERTICAL, &page_,
                                       title == nullptr ? wxString() : Text(*title)); // column_
    column_->Add(group, 0, wxEXPAND | wxALL, kGap);
    parent_ = group->GetStaticBox();
    lines_ = group;
  }

  // Lines go into side-by-side columns (the first one now, the next at NextColumn) until
  // EndColumns.
  void BeginColumns() {
    outer_ = lines_;
    columns_ = new wxBoxSizer(wxHORIZONTAL); // owned by outer_
    outer_->Add(columns_, 0, wxEXPAND);
    NextColumn();
  }

  void NextColumn() {
    lines_ = new wxBoxSizer(wxVERTICAL); // owned by columns_
    columns_->Add(lines_, 1, wxEXPAND);
  }

  void EndColumns() { lines_ = outer_; }

  void EndGroup() {
    parent_ = &page_;
    lines_ = column_;
  }

  void Check(const MessageRow& text, int32_t id) { Line(new wxCheckBox(parent_, id, Text(text))); }

  void Label(const MessageRow& text) { Line(new wxStaticText(parent_, wxID_ANY, Text(text))); }

  // A fixed text wrapped at the note width.
  void Note(const MessageRow& text) {
    auto* note = new wxStaticText(parent_, wxID_ANY, Text(text));
    note->Wrap(Units(kNoteWidthUnits));
    Line(note);
  }

  // A bound list box (listId, several lines selectable, not sorted by the toolkit) with "&New",
  // "&Edit", "&Delete" and the further buttons in a column beside it, under its label.
  void List(const MessageRow& label, int32_t listId, int32_t newId, int32_t editId,
            int32_t deleteId, std::initializer_list<SideButton> further = {}) {
    std::vector<SideButton> buttons = {SideButton{&kRowButtonNew, newId},
                                       SideButton{&kRowButtonEdit, editId},
                                       SideButton{&kRowButtonDelete, deleteId}};
    buttons.insert(buttons.end(), further.begin(), further.end());
    Label(label);
    auto* row = new wxBoxSizer(wxHORIZONTAL); // owned by lines_
    auto* list = new wxListBox(parent_, listId, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                               wxLB_EXTENDED | wxLB_NEEDED_SB);
    list->SetMinSize(page_.ConvertDialogToPixels(wxSize(kListWidthUnits, kListHeightUnits)));
    row->Add(list, 1, wxEXPAND | wxRIGHT, kGap);
    row->Add(ButtonColumn(buttons), 0, wxALIGN_TOP);
    lines_->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT, kGap);
  }

  // A labelled number edit with its unit to the right; a null label leaves the edit first.
  void Number(const MessageRow* label, int32_t id, const MessageRow* unit) {
    auto* row = new wxBoxSizer(wxHORIZONTAL); // owned by lines_
    if (label != nullptr) {
      row->Add(new wxStaticText(parent_, wxID_ANY, Text(*label)), 0,
               wxALIGN_CENTER_VERTICAL | wxRIGHT, kGap);
    }
    row->Add(
        new wxTextCtrl(parent_, id, "", wxDefaultPosition, wxSize(Units(kNumberWidthUnits), -1)), 0,
        wxALIGN_CENTER_VERTICAL);
    if (unit != nullptr) {
      row->Add(new wxStaticText(parent_, wxID_ANY, Text(*unit)), 0,
               wxALIGN_CENTER_VERTICAL | wxLEFT, kGap);
    }
    lines_->Add(row, 0, wxALL, kGap);
  }

  // "Action:" with its drop-down list and, when given, a button to the right.
  void Action(int32_t actionId, const MessageRow* button, int32_t buttonId) {
    auto* row = new wxBoxSizer(wxHORIZONTAL); // owned by lines_
    row->Add(new wxStaticText(parent_, wxID_ANY, Text(kRowLabelAction)), 0,
             wxALIGN_CENTER_VERTICAL | wxRIGHT, kGap);
    row->Add(
        new wxChoice(parent_, actionId, wxDefaultPosition, wxSize(Units(kActionWidthUnits), -1)), 0,
        wxALIGN_CENTER_VERTICAL);
    if (button != nullptr) {
      row->AddStretchSpacer();
      row->Add(new wxButton(parent_, buttonId, Text(*button)), 0, wxALIGN_CENTER_VERTICAL | wxLEFT,
               2 * kGap);
    }
    lines_->Add(row, 0, wxEXPAND | wxALL, kGap);
  }

  void Button(const MessageRow& text, int32_t id) { Line(new wxButton(parent_, id, Text(text))); }

  // A vertical column of buttons.
  wxSizer* ButtonColumn(const std::vector<SideButton>& buttons) {
    auto* column = new wxBoxSizer(wxVERTICAL); // owned by the caller's sizer
    for (const SideButton& button : buttons) {
      column->Add(new wxButton(parent_, button.id, Text(*button.text)), 0, wxEXPAND | wxBOTTOM,
                  kGap);
    }
    return column;
  }

  // Any row built on Parent().
  void Row(wxSizer* row) { lines_->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT, kGap); }

  wxWindow& Parent() const { return *parent_; }

  wxSize DialogSize(int width, int height) const {
    return page_.ConvertDialogToPixels(wxSize(width, height));
  }

  void Finish() { page_.SetSizerAndFit(column_); }

private:
  wxString Text(const MessageRow& row) const { return LayoutRowText(row, language_); }

  int Units(int units) const { return page_.ConvertDialogToPixels(wxSize(units, 0)).GetWidth(); }

  void Line(wxWindow* control) { lines_->Add(control, 0, wxALL, kGap); }

  wxWindow& page_;
  uint32_t language_;
  wxBoxSizer* column_;         // owned by the page once set
  wxWindow* parent_;           // the page or the current group's box
  wxSizer* lines_;             // the page's column, the current group or column
  wxSizer* outer_ = nullptr;   // what holds the columns
  wxSizer* columns_ = nullptr; // the row of columns
};

void BuildCountryPage(wxWindow& page, uint32_t language) {
  BlockLayout layout(page, language);
  layout.BeginGroup(&kRowCtyGroup);
  layout.Label(kRowBlockLabelInbound);
  wxWindow& parent = layout.Parent();
  const auto countryList = [&](int32_t id) {
    auto* list = new wxListBox(&parent, id, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                               wxLB_EXTENDED | wxLB_SORT | wxLB_NEEDED_SB);
    list->SetMinSize(layout.DialogSize(kCountryListWidthUnits, kCountryListHeightUnits));
    return list;
  };
  auto* row = new wxBoxSizer(wxHORIZONTAL); // owned by the group
  row->Add(countryList(kCtlCtyList), 1, wxEXPAND | wxRIGHT, kGap);
  row->Add(layout.ButtonColumn({SideButton{&kRowCtyButtonNew, kCtlCtyNew},
                                SideButton{&kRowButtonDelete, kCtlCtyDelete}}),
           0, wxALIGN_CENTER_VERTICAL);
  row->Add(countryList(kCtlCtyAll), 1, wxEXPAND | wxLEFT, kGap);
  layout.Row(row);
  layout.Check(kRowCheckSlsIpHeader, kCtlBlockIpHeader);
  layout.Check(kRowCheckSlsSmtpLevel, kCtlBlockSmtpLevel);
  layout.Action(kCtlCtyAction, &kRowButtonSlsExclude, kCtlCtyExclude);
  layout.EndGroup();
  layout.Finish();
}

void BuildCharSetPage(wxWindow& page, uint32_t language) {
  BlockLayout layout(page, language);
  layout.BeginGroup(&kRowCharSetGroup);
  layout.List(kRowBlockLabelInbound, kCtlCharSetList, kCtlCharSetNew, kCtlCharSetEdit,
              kCtlCharSetDelete,
              {SideButton{&kRowCharSetAddEasternEurope, kCtlCharSetAddEasternEurope},
               SideButton{&kRowCharSetAddRussia, kCtlCharSetAddRussia},
               SideButton{&kRowCharSetAddChina, kCtlCharSetAddChina},
               SideButton{&kRowCharSetAddKorea, kCtlCharSetAddKorea}});
  layout.Action(kCtlCharSetAction, &kRowButtonSlsExclude, kCtlBlockExclude);
  layout.EndGroup();
  layout.Finish();
}

void BuildIpHostPage(wxWindow& page, uint32_t language) {
  BlockLayout layout(page, language);
  layout.BeginGroup(&kRowIphGroup);
  layout.List(kRowIphLabelIp, kCtlIphIpList, kCtlIphIpNew, kCtlIphIpEdit, kCtlIphIpDelete);
  layout.List(kRowIphLabelHost, kCtlIphHostList, kCtlIphHostNew, kCtlIphHostEdit,
              kCtlIphHostDelete);
  layout.Check(kRowCheckSlsIpHeader, kCtlBlockIpHeader);
  layout.Check(kRowCheckSlsSmtpLevel, kCtlBlockSmtpLevel);
  layout.Check(kRowCheckRejectConnection, kCtlBlockConnection);
  layout.Action(kCtlIphAction, &kRowButtonSlsExclude, kCtlBlockExclude);
  layout.EndGroup();
  layout.Finish();
}

void BuildAddressPage(wxWindow& page, uint32_t language) {
  BlockLayout layout(page, language);
  layout.BeginGroup(&kRowAdrGroup);
  layout.BeginColumns();
  layout.List(kRowAdrLabelInboundFrom, kCtlAdrInFromList, kCtlAdrInFromNew, kCtlAdrInFromEdit,
              kCtlAdrInFromDelete);
  layout.List(kRowAdrLabelInboundTo, kCtlAdrInToList, kCtlAdrInToNew, kCtlAdrInToEdit,
              kCtlAdrInToDelete);
  layout.Check(kRowCheckSlsSmtpLevel, kCtlBlockSmtpLevel);
  layout.Action(kCtlAdrInboundAction, nullptr, 0);
  layout.NextColumn();
  layout.List(kRowAdrLabelOutboundFrom, kCtlAdrOutFromList, kCtlAdrOutFromNew, kCtlAdrOutFromEdit,
              kCtlAdrOutFromDelete);
  layout.List(kRowAdrLabelOutboundTo, kCtlAdrOutToList, kCtlAdrOutToNew, kCtlAdrOutToEdit,
              kCtlAdrOutToDelete);
  layout.Action(kCtlAdrOutboundAction, nullptr, 0);
  layout.EndColumns();
  layout.EndGroup();
  layout.Finish();
}

void BuildDsnPage(wxWindow& page, uint32_t language) {
  BlockLayout layout(page, language);
  layout.BeginGroup(nullptr);
  layout.Check(kRowDsnCheckBlock, kCtlDsnBlock);
  layout.List(kRowDsnLabelAddress, kCtlDsnList, kCtlDsnNew, kCtlDsnEdit, kCtlDsnDelete);
  layout.Check(kRowCheckSlsSmtpLevel, kCtlBlockSmtpLevel);
  layout.Action(kCtlDsnAction, &kRowButtonExclude, kCtlDsnExclude);
  layout.EndGroup();
  layout.Finish();
}

void BuildAutoIpPage(wxWindow& page, uint32_t language) {
  BlockLayout layout(page, language);
  layout.Check(kRowAbipCheckEnable, kCtlAbipEnable);
  layout.Note(kRowAbipNote);
  layout.Number(&kRowAbipLabelThreshold, kCtlAbipThreshold, &kRowAbipUnitMessages);
  layout.Note(kRowAbipLabelTtl);
  layout.Number(nullptr, kCtlAbipTtl, &kRowAbipUnitSeconds);
  layout.Number(&kRowAbipLabelMaxSlots, kCtlAbipMaxSlots, nullptr);
  layout.Check(kRowCheckSlsSmtpLevel, kCtlBlockSmtpLevel);
  layout.Check(kRowCheckRejectConnection, kCtlBlockConnection);
  layout.Action(kCtlAbipAction, &kRowButtonExclude, kCtlBlockExclude);
  layout.Finish();
}

void BuildAbsolutePage(wxWindow& page, uint32_t language) {
  BlockLayout layout(page, language);
  layout.Check(kRowAbsCheckBlock, kCtlAbsBlock);
  layout.Action(kCtlAbsAction, &kRowButtonExclude, kCtlAbsExclude);
  layout.Finish();
}

constexpr std::array<PageTemplate, 7> kBlockingPageTemplates = {
    PageTemplate{kIniCtyTemplateName, true, &kRowCaptionIniCty, BuildCountryPage},
    PageTemplate{kIniCharSetTemplateName, true, &kRowCaptionIniCharSet, BuildCharSetPage},
    PageTemplate{kIniIphTemplateName, true, &kRowCaptionIniIph, BuildIpHostPage},
    PageTemplate{kIniAdrTemplateName, true, &kRowCaptionIniAdr, BuildAddressPage},
    PageTemplate{kIniDsnTemplateName, true, &kRowCaptionIniDsn, BuildDsnPage},
    PageTemplate{kIniAbipTemplateName, true, &kRowCaptionIniAbip, BuildAutoIpPage},
    PageTemplate{kIniAbsTemplateName, true, &kRowCaptionIniAbs, BuildAbsolutePage},
};

} // namespace

std::span<const PageTemplate> BlockingPageTemplates() {
  return kBlockingPageTemplates;
}

} // namespace brask
