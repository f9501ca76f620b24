// Layouts of the route list, the address translation list and their entry pages.
#include "panel/resources/route_list_templates.h"

#include "panel/resources/edit_templates.h"
#include "panel/resources/record_templates.h"

#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <array>

namespace brask {
namespace {

constexpr int kGap = 6;
// Sizes in dialog units.
constexpr int kListWidthUnits = 470;
constexpr int kListHeightUnits = 290;
constexpr int kFieldUnits = 300;
constexpr int kPortUnits = 40;

// A labelled field of a page: the label's row, the control's id, its width and its style.
struct LabelledField {
  const MessageRow* label;
  int32_t id;
  int widthUnits;
  long style;
};

// Group box id with its title on page, the fields in a two-column grid inside it; the sizer is
// added to column.
wxStaticBoxSizer* AddFieldGroup(wxWindow& page, wxSizer& column, int32_t id,
                                const MessageRow& title, uint32_t language,
                                std::span<const LabelledField> fields) {
  auto* group = new wxStaticBoxSizer(wxVERTICAL, &page, LayoutRowText(title, language));
  group->GetStaticBox()->SetId(id);
  wxWindow* box = group->GetStaticBox();
  auto* grid = new wxFlexGridSizer(2, kGap, kGap); // owned by group
  for (const LabelledField& field : fields) {
    grid->Add(new wxStaticText(box, wxID_ANY, LayoutRowText(*field.label, language)), 0,
              wxALIGN_CENTER_VERTICAL);
    const int width = page.ConvertDialogToPixels(wxSize(field.widthUnits, 0)).GetWidth();
    grid->Add(new wxTextCtrl(box, field.id, "", wxDefaultPosition, wxSize(width, -1), field.style),
              0, wxALIGN_CENTER_VERTICAL);
  }
  group->Add(grid, 0, wxALL, kGap);
  column.Add(group, 0, wxEXPAND | wxALL, kGap);
  return group;
}

// The page takes the size of its fields (the sheet around it adds its buttons).
void FinishPage(wxWindow& page, wxSizer* column) {
  page.SetSizer(column);
}

void BuildRouteDomainPage(wxWindow& page, uint32_t language) {
  auto* column = new wxBoxSizer(wxVERTICAL); // owned by the page
  const LabelledField fields[] = {
      {&kRowLabelForEmailDomain, kCtlRouteDomain, kFieldUnits, 0},
      {&kRowLabelToHost, kCtlRouteHost, kFieldUnits, 0},
      {&kRowLabelPort, kCtlRoutePort, kPortUnits, wxTE_RIGHT},
  };
  AddFieldGroup(page, *column, kCtlRouteGroup, kRowGroupRouteAllMessages, language, fields);
  FinishPage(page, column);
}

// A translation page: the two labelled fields and the description line.
void BuildTransPage(wxWindow& page, uint32_t language, const MessageRow& sourceLabel,
                    const MessageRow& targetLabel, const MessageRow& description) {
  auto* column = new wxBoxSizer(wxVERTICAL); // owned by the page
  const LabelledField fields[] = {
      {&sourceLabel, kCtlTransSource, kFieldUnits, 0},
      {&targetLabel, kCtlTransTarget, kFieldUnits, 0},
  };
  AddFieldGroup(page, *column, kCtlRouteGroup, kRowGroupInboundTranslate, language, fields);
  wxStaticBoxSizer* group =
      AddFieldGroup(page, *column, kCtlTransDescription, kRowGroupDescription, language, {});
  group->Add(
      new wxStaticText(group->GetStaticBox(), wxID_ANY, LayoutRowText(description, language)), 0,
      wxALL, kGap);
  FinishPage(page, column);
}

void BuildTransDomainPage(wxWindow& page, uint32_t language) {
  BuildTransPage(page, language, kRowLabelEmailDomain, kRowLabelToEmailDomain,
                 kRowDescribeDomainTranslation);
}

void BuildTransUserPage(wxWindow& page, uint32_t language) {
  BuildTransPage(page, language, kRowLabelEmailMailbox, kRowLabelToEmailMailbox,
                 kRowDescribeMailboxTranslation);
}

void BuildTransDomainAdrPage(wxWindow& page, uint32_t language) {
  BuildTransPage(page, language, kRowLabelEmailDomain, kRowLabelToEmailAddress,
                 kRowDescribeDomainAdrTranslation);
}

constexpr std::array<PageTemplate, 4> kRoutePages = {
    PageTemplate{kRouteDomainPageName, true, &kRowCaptionMessageRouting, BuildRouteDomainPage},
    PageTemplate{kTransDomainPageName, true, &kRowPageDomainTranslation, BuildTransDomainPage},
    PageTemplate{kTransUserPageName, true, &kRowPageMailboxTranslation, BuildTransUserPage},
    PageTemplate{kTransDomainAdrPageName, true, &kRowPageDomainAdrTranslation,
                 BuildTransDomainAdrPage},
};

constexpr std::array<ResourceTemplate, 2> kRouteDialogs = {
    ResourceTemplate{ResourceKind::Dialog, kRouteListName, true, &kRowCaptionMessageRouting,
                     kListWidthUnits, kListHeightUnits, BuildRecordList, nullptr, nullptr, nullptr},
    ResourceTemplate{ResourceKind::Dialog, kTransListName, true, &kRowCaptionAddressTranslation,
                     kListWidthUnits, kListHeightUnits, BuildRecordList, nullptr, nullptr, nullptr},
};

} // namespace

std::span<const PageTemplate> RouteListPageTemplates() {
  return kRoutePages;
}

std::span<const ResourceTemplate> RouteListDialogTemplates() {
  return kRouteDialogs;
}

} // namespace brask
