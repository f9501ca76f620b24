// The list pages of the Global Exclude group.
#include "panel/sheets/exclude_list_pages.h"

#include "config/config_keys.h"
#include "panel/resources/exclude_page_templates.h"
#include "panel/sheets/page_controls.h"

#include <cassert>

namespace brask {
namespace {

// A list whose buttons are list + 1 to + 3.
constexpr ExclusionListField NumberedList(int32_t list, const char* key, const char* editDialog,
                                          int32_t kind) {
  // List 330, for example, gets New 331, Edit 332 and Delete 333. This fits only where the
  // template numbers the four controls in a row; other lists need all their ids written out.
  return {list, list + 1, list + 2, list + 3, key, editDialog, kind};
}

// Ids are written out because the buttons do not follow their lists: 193 has 194 to 196, but 192
// has 197 to 199. The inbound sender list must stay in row 0, since Cwm_IniExclAdrPage attaches
// its "Add &Common" button to List(0).
constexpr std::array<ExclusionListField, 4> kAddressLists = {
    ExclusionListField{kCtlExclInFromList, kCtlExclInFromNew, kCtlExclInFromEdit,
                       kCtlExclInFromDelete, keyname::InboundExclBlockFromAddress, "EditAdr",
                       kListKindText},
    ExclusionListField{kCtlExclInToList, kCtlExclInToNew, kCtlExclInToEdit, kCtlExclInToDelete,
                       keyname::InboundExclBlockToAddress, "EditAdr", kListKindText},
    ExclusionListField{kCtlExclOutFromList, kCtlExclOutFromNew, kCtlExclOutFromEdit,
                       kCtlExclOutFromDelete, keyname::OutboundExclBlockFromAddress, "EditAdr",
                       kListKindText},
    ExclusionListField{kCtlExclOutToList, kCtlExclOutToNew, kCtlExclOutToEdit, kCtlExclOutToDelete,
                       keyname::OutboundExclBlockToAddress, "EditAdr", kListKindText},
};

constexpr std::array<ExclusionListField, 2> kSubjectLists = {
    NumberedList(kCtlExclSubjInbound, keyname::InboundExclSubject, "EditSubj", kListKindWideText),
    NumberedList(kCtlExclSubjOutbound, keyname::OutboundExclSubject, "EditSubj", kListKindWideText),
};

constexpr std::array<ExclusionListField, 2> kTextLists = {
    NumberedList(kCtlExclTextInbound, keyname::InboundExclText, "EditText", kListKindWideText),
    NumberedList(kCtlExclTextOutbound, keyname::OutboundExclText, "EditText", kListKindWideText),
};

constexpr std::array<ExclusionListField, 2> kHtmlLists = {
    NumberedList(kCtlExclHtmlInbound, keyname::InboundExclHTML, "EditText", kListKindWideText),
    NumberedList(kCtlExclHtmlOutbound, keyname::OutboundExclHTML, "EditText", kListKindWideText),
};

// The value kind is set per row, so one page can mix an address list with a text list.
constexpr std::array<ExclusionListField, 2> kIpHostLists = {
    NumberedList(kCtlExclIpList, keyname::InboundExclIP, "EditIP", kListKindAddress),
    NumberedList(kCtlExclHostList, keyname::InboundExclHost, "EditHost", kListKindText),
};

} // namespace

// The span is stored, not the rows, so the table must outlive the page; the tables above have
// static storage.
ExclusionListsPage::ExclusionListsPage(const SharedString& templateName,
                                       std::span<const ExclusionListField> fields)
    : ConfigPage(templateName), fields_(fields) {
  // The loop below indexes lists_ without a bounds check, and this assert is gone when NDEBUG is
  // defined. A table of five rows needs a larger lists_ first.
  assert(fields.size() <= lists_.size() && "an exclusion list page holds at most four lists");
  // Row i of the table belongs to lists_[i] in every method. A table of two rows leaves the last
  // two bindings unbound and unregistered, so the loops run over fields_ and not over lists_.
  for (size_t i = 0; i < fields_.size(); ++i) {
    const ExclusionListField& field = fields_[i];
    lists_[i].Bind(this, field.key, field.list, field.editDialog, field.kind);
    AddListBinding(lists_[i]);
  }
}

void ExclusionListsPage::PrepareControls() {
  for (size_t i = 0; i < fields_.size(); ++i) {
    const ExclusionListField& field = fields_[i];
    BindListButtons(lists_[i], field.list, field.newButton, field.editButton, field.deleteButton);
  }
}

void ExclusionListsPage::UpdateControlStates() {
  for (size_t i = 0; i < fields_.size(); ++i) {
    const ExclusionListField& field = fields_[i];
    // Each list is judged alone: with two IP entries and no host entry, Edit and Delete work for
    // the IP list only. New is not touched here.
    EnableControls(*this, {field.editButton, field.deleteButton}, lists_[i].Count() > 0);
  }
}

void ExclusionListsPage::DoDataExchange(CDataExchange& dx) {
  // The exchange comes first because the button states are taken from the binding counts.
  ExchangeListBindings(dx);
  UpdateControlStates();
}

Cwm_IniExclAdrPage::Cwm_IniExclAdrPage(const SharedString& templateName)
    : ExclusionListsPage(templateName, kAddressLists) {
}

void Cwm_IniExclAdrPage::PrepareControls() {
  // The base call wires the buttons of all four lists; the override only adds the extra button of
  // the first one.
  ExclusionListsPage::PrepareControls();
  BindAddDefaults(List(0), kCtlExclInFromAddCommon);
}

Cwm_IniExclSubjPage::Cwm_IniExclSubjPage(const SharedString& templateName)
    : ExclusionListsPage(templateName, kSubjectLists) {
}

Cwm_IniExclTextPage::Cwm_IniExclTextPage(const SharedString& templateName)
    : ExclusionListsPage(templateName, kTextLists) {
}

Cwm_IniExclHTMLPage::Cwm_IniExclHTMLPage(const SharedString& templateName)
    : ExclusionListsPage(templateName, kHtmlLists) {
}

Cwm_IniExclIPHPage::Cwm_IniExclIPHPage(const SharedString& templateName)
    : ExclusionListsPage(templateName, kIpHostLists) {
}

} // namespace brask
