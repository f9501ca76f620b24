// Layouts of the Country, Charset, IP/Host, E-mail, DSN, Auto IP and Absolute pages.
#include "panel/resources/blocking_page_templates.h"

#include "panel/resources/block_layout.h"
#include "panel/resources/list_dialog_templates.h"
#include "panel/resources/rule_page_templates.h"
#include "panel/resources/spam_page_templates.h"

#include <wx/listbox.h>
#include <wx/sizer.h>

#include <array>

namespace brask {
namespace {

// Sizes in dialog units.
constexpr int kGap = 6;
// Minimum size of both country lists; they have equal proportions and share any extra width of the
// row.
constexpr int kCountryListWidthUnits = 130;
constexpr int kCountryListHeightUnits = 100;

// Assembles its list row by hand, because List offers a single unsorted list with an Edit button,
// while this page has two sorted lists with the buttons between them.
void BuildCountryPage(wxWindow& page, uint32_t language) {
  BlockLayout layout(page, language);
  layout.BeginGroup(&kRowCtyGroup);
  layout.Label(kRowBlockLabelInbound);
  // Must be read after BeginGroup: before it, Parent() is the page, and the two lists would not be
  // children of the group's box.
  wxWindow& parent = layout.Parent();
  const auto countryList = [&](int32_t id) {
    auto* list = new wxListBox(&parent, id, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                               wxLB_EXTENDED | wxLB_SORT | wxLB_NEEDED_SB);
    list->SetMinSize(layout.DialogSize(kCountryListWidthUnits, kCountryListHeightUnits));
    return list;
  };
  auto* row = new wxBoxSizer(wxHORIZONTAL); // owned by the group
  row->Add(countryList(kCtlCtyList), 1, wxEXPAND | wxRIGHT, kGap);
  // Created between the two lists, so the Tab key goes from the blocked countries to the buttons
  // and then to the full list.
  row->Add(layout.ButtonColumn({SideButton{&kRowCtyButtonNew, kCtlCtyNew},
                                SideButton{&kRowButtonDelete, kCtlCtyDelete}}),
           0, wxALIGN_CENTER_VERTICAL);
  row->Add(countryList(kCtlCtyAll), 1, wxEXPAND | wxLEFT, kGap);
  // The row joins the group only here, so it stands below the label and above the check boxes
  // added next.
  layout.Row(row);
  layout.Check(kRowCheckSlsIpHeader, kCtlBlockIpHeader);
  layout.Check(kRowCheckSlsSmtpLevel, kCtlBlockSmtpLevel);
  layout.Action(kCtlCtyAction, &kRowButtonSlsExclude, kCtlCtyExclude);
  layout.EndGroup();
  layout.Finish();
}

// Ids are unique within a page only: 573 is the list here but the drop-down list on the Country
// page, and 568 to 570 are buttons with other meanings there. Look a control up from its own page.
void BuildCharSetPage(wxWindow& page, uint32_t language) {
  BlockLayout layout(page, language);
  layout.BeginGroup(&kRowCharSetGroup);
  // With the four further buttons the column holds seven; when it is taller than the list's
  // minimum height, the list stretches to match it.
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

// Both lists go into the same group one above the other, each with its own three button ids; the
// options and the action below them exist once for the page.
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
  // Begun inside the group, so one box surrounds both columns.
  layout.BeginColumns();
  layout.List(kRowAdrLabelInboundFrom, kCtlAdrInFromList, kCtlAdrInFromNew, kCtlAdrInFromEdit,
              kCtlAdrInFromDelete);
  layout.List(kRowAdrLabelInboundTo, kCtlAdrInToList, kCtlAdrInToNew, kCtlAdrInToEdit,
              kCtlAdrInToDelete);
  // Stands in the first column only. The columns are independent sizers, so their lines below this
  // point are not aligned with each other.
  layout.Check(kRowCheckSlsSmtpLevel, kCtlBlockSmtpLevel);
  // Without a button text, Action creates no button and ignores the id 0.
  layout.Action(kCtlAdrInboundAction, nullptr, 0);
  layout.NextColumn();
  layout.List(kRowAdrLabelOutboundFrom, kCtlAdrOutFromList, kCtlAdrOutFromNew, kCtlAdrOutFromEdit,
              kCtlAdrOutFromDelete);
  layout.List(kRowAdrLabelOutboundTo, kCtlAdrOutToList, kCtlAdrOutToNew, kCtlAdrOutToEdit,
              kCtlAdrOutToDelete);
  layout.Action(kCtlAdrOutboundAction, nullptr, 0);
  // Columns must end before the group. In the reverse order EndGroup would move to the page's
  // column, and EndColumns would then put lines_ back into the box while parent_ is already the
  // page.
  layout.EndColumns();
  layout.EndGroup();
  layout.Finish();
}

void BuildDsnPage(wxWindow& page, uint32_t language) {
  BlockLayout layout(page, language);
  // A null title still draws the frame, only without a caption.
  layout.BeginGroup(nullptr);
  layout.Check(kRowDsnCheckBlock, kCtlDsnBlock);
  layout.List(kRowDsnLabelAddress, kCtlDsnList, kCtlDsnNew, kCtlDsnEdit, kCtlDsnDelete);
  layout.Check(kRowCheckSlsSmtpLevel, kCtlBlockSmtpLevel);
  layout.Action(kCtlDsnAction, &kRowButtonExclude, kCtlDsnExclude);
  layout.EndGroup();
  layout.Finish();
}

// Opens no group, so every control is a direct child of the page and stands in its main column.
void BuildAutoIpPage(wxWindow& page, uint32_t language) {
  BlockLayout layout(page, language);
  layout.Check(kRowAbipCheckEnable, kCtlAbipEnable);
  layout.Note(kRowAbipNote);
  layout.Number(&kRowAbipLabelThreshold, kCtlAbipThreshold, &kRowAbipUnitMessages);
  // The label is given as a note, which wraps on a line of its own; the edit below therefore gets
  // a null label and starts its row.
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

// The size must follow the list: an eighth entry would not compile, while a missing one would
// leave a default entry at the end.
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

// The span points into a constant array of static storage duration, so it stays valid for the
// whole run.
std::span<const PageTemplate> BlockingPageTemplates() {
  return kBlockingPageTemplates;
}

} // namespace brask
