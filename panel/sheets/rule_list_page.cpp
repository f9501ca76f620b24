// The S/MIME and DKIM rule list pages.
#include "panel/sheets/rule_list_page.h"

#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "panel/grid/text_table_grid.h"
#include "panel/resources/edit_templates.h"
#include "panel/resources/rule_page_templates.h"
#include "panel/sheets/rule_entries.h"
#include "panel/sheets/rule_texts.h"
#include "panel/shell/admin_data.h"
#include "panel/shell/admin_message.h"
#include "panel/shell/simple_edit_dialogs.h"
#include "panel/shell/smime_edit_dialogs.h"

#include <wx/button.h>
#include <wx/sizer.h>

#include <cassert>

namespace brask {
namespace {

// Runs the pages that edit a list of rule texts stored under one configuration key. RuleListPage
// copies the values into entries_, builds one grid row per entry, and lets New, Edit and Delete
// change that copy until SaveFields writes it back. Derived pages supply titles, cells and an
// entry dialog, which parses the entry, repeats through RunUntilStorable and composes the new
// text. Rows and entries are tied by 1-based position, so a change to entries_ has to be followed
// by CloseChange. The store may be null, and both loading and saving check for that.
ConfigStore* AppConfig() {
  AppContext* context = GetAppContext();
  return context == nullptr ? nullptr : context->GetConfig();
}

// The entry dialogs run with the trim flag off: texts are taken as typed.
constexpr int32_t kNoTrim = 0;

// Shows the refusal of ch in the field and returns true, or returns false when the field keeps the
// entry format.
bool RefuseBreakingCharacter(const RuleDialogField& field) {
  const char ch = FieldBreakingCharacter(*field.text, field.quoted);
  if (ch == 0) {
    return false;
  }
  // FieldBreakingCharacter reports only ':' or a double quote, so anything other than ':' gets the
  // quote message.
  AdminMessage(kMessageIconWarning, kAdminTitle)
      .AppendText(GetLocalizedText(ch == ':' ? kRowColonRefused : kRowQuoteRefused))
      .AppendText("\n\n")
      .AppendText(GetLocalizedText(*field.name))
      .Apply(AdminMessage::Show);
  return true;
}

// Puts the grid where the placeholder was in its sizer, so the page's layout sizes it. Without a
// placeholder the grid fills the page. Either way the grid window exists afterwards and belongs
// to the page's window.
void AttachGridInPlace(wxWindow& page, TextTableGrid& grid, int32_t placeholderId) {
  wxWindow* placeholder = page.FindWindow(placeholderId);
  if (placeholder == nullptr) {
    (void)grid.CreateAt(&page, placeholderId, wxRect(wxPoint(0, 0), page.GetClientSize()));
    return;
  }
  // Parent, sizer and slot settings are read before AttachToDialogItem puts the grid in the
  // placeholder's stead; the placeholder pointer is not used after that call.
  wxWindow* parent = placeholder->GetParent();
  wxSizer* sizer = placeholder->GetContainingSizer();
  int proportion = 0;
  int flag = 0;
  int border = 0;
  int index = -1;
  if (sizer != nullptr) {
    for (size_t i = 0; i < sizer->GetItemCount(); ++i) {
      const wxSizerItem* item = sizer->GetItem(i);
      // Spacers and nested sizers have no window and return null here, so they cannot match the
      // placeholder.
      if (item->GetWindow() == placeholder) {
        index = static_cast<int>(i);
        proportion = item->GetProportion();
        flag = item->GetFlag();
        border = item->GetBorder();
      }
    }
  }
  if (!grid.AttachToDialogItem(parent, placeholderId)) {
    (void)grid.CreateAt(&page, placeholderId, wxRect(wxPoint(0, 0), page.GetClientSize()));
    return;
  }
  if (sizer != nullptr && index >= 0) {
    // The old index, proportion, flags and border keep the grid in the same slot: a placeholder at
    // index 2 is followed by a grid at index 2. Inserting alone does not size the grid, so Layout
    // has to run afterwards.
    sizer->Insert(static_cast<size_t>(index), &grid, proportion, flag, border);
    page.Layout();
  }
}

} // namespace

// ---- RuleListPage ----------------------------------------------------------------------------

RuleListPage::RuleListPage(const SharedString& templateName, const char* keyName)
    : ConfigPage(templateName), keyName_(keyName) {
}

// The grid is a child window of the page's window and goes with it.
RuleListPage::~RuleListPage() = default;

bool RuleListPage::LoadFromConfig() {
  // AppendAll adds to what is already there, so without clearing, a second load would list the
  // rules twice. With no store the list stays empty and the load still returns true.
  entries_.Clear();
  if (const ConfigStore* store = AppConfig()) {
    entries_.AppendAll(store->GetValueByName(keyName_).TextList());
  }
  return true;
}

// The order matters. Refresh returns at once without a grid object, and both Refresh and
// UpdateControlStates read entries_, so the grid is created and the entries loaded before either
// runs. Titles and rows are handed over before the grid gets its window.
bool RuleListPage::OnInitDialog() {
  // A grid that never got its window cannot be destroyed safely by the toolkit, so it is made
  // here, right before its window.
  grid_ = new TextTableGrid; // owned by its parent window from AttachGridInPlace on
  (void)LoadFromConfig();
  for (const MessageRow* title : ColumnTitleRows()) {
    grid_->ColumnTitles.Append(GetLocalizedText(*title));
  }
  Refresh();
  AttachGridInPlace(*this, *grid_, kCtlRuleGrid);
  // The double click shares the Edit button's id, so it depends on the kCtlRuleEdit binding below.
  grid_->DoubleClickCommand = kCtlRuleEdit;
  // Button events travel up from the child controls to the page. The handlers are bound on the
  // page itself, so the captured this cannot outlive its object.
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent& /*event*/) { OnNew(); }, kCtlRuleNew);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent& /*event*/) { OnEdit(); }, kCtlRuleEdit);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent& /*event*/) { OnDelete(); }, kCtlRuleDelete);
  UpdateControlStates();
  return SettingsPage::OnInitDialog();
}

void RuleListPage::Refresh() {
  // grid_ is null until OnInitDialog has created it; an earlier call does nothing.
  if (grid_ == nullptr) {
    return;
  }
  TextRowArray rows;
  // Rows are appended in entry order, so record number n stands for entry n. CurrentEntry relies
  // on this when it turns a record number into a position.
  for (uint32_t i = 1; i <= entries_.Count(); ++i) {
    rows.Append(BuildRow(*entries_.At(i)));
  }
  grid_->SetRows(rows);
}

void RuleListPage::UpdateControlStates() {
  const bool any = entries_.Count() > 0;
  for (const int32_t id : {kCtlRuleEdit, kCtlRuleDelete}) {
    // A template that lacks one of the buttons is tolerated; the other is still updated.
    if (wxWindow* button = FindWindow(id)) {
      button->Enable(any);
    }
  }
}

void RuleListPage::SaveFields() {
  ConfigStore* store = AppConfig();
  if (store == nullptr) {
    return;
  }
  // The whole list is handed over under the key, so additions, replacements and removals made on
  // the page are saved together, in list order.
  const bool stored = store->SetStringListByName(keyName_, entries_);
  // Every rule key is registered by the key schema at start-up.
  assert(stored && "rule list page writes a key that is not registered");
  (void)stored;
}

void RuleListPage::OnNew() {
  SharedString entry;
  // A null current entry asks for a new rule. Any result other than 1 leaves both the entries and
  // the modified mark alone.
  if (RunEntryDialog(nullptr, entry) != 1) {
    return;
  }
  entries_.Append(entry);
  CloseChange();
}

void RuleListPage::OnEdit() {
  // The position is taken before the dialog runs and used again for SetAt, so the entry replaced
  // is the one the dialog was opened on.
  const uint32_t position = CurrentEntry();
  if (position == 0) {
    return;
  }
  const SharedString current = *entries_.At(position);
  SharedString entry;
  if (RunEntryDialog(&current, entry) != 1) {
    return;
  }
  (void)entries_.SetAt(position, entry);
  CloseChange();
}

void RuleListPage::OnDelete() {
  // RemoveAt does nothing for 0; the closing steps run either way.
  entries_.RemoveAt(CurrentEntry());
  // Removing entry 2 of 3 turns the old entry 3 into entry 2, so the rows must be rebuilt before a
  // position is read from the grid again.
  CloseChange();
}

// The field list is a function so that it is evaluated after each run, on the texts just typed.
// The pages' lambdas capture their variables by reference, which is why a reopened dialog starts
// from the refused input instead of the stored entry.
int RuleListPage::RunUntilStorable(const std::function<int()>& run,
                                   const std::function<std::vector<RuleDialogField>()>& fields) {
  for (;;) {
    const int result = run();
    // Results other than 1 return unchecked, so a dialog holding refused text can still be
    // cancelled.
    if (result != 1) {
      return result;
    }
    bool refused = false;
    for (const RuleDialogField& field : fields()) {
      if (RefuseBreakingCharacter(field)) {
        refused = true;
        // One warning per round: with a double quote in the comment and a ':' in from, the comment
        // is named first, and from only after the next OK.
        break;
      }
    }
    if (!refused) {
      return result;
    }
  }
}

void RuleListPage::CloseChange() {
  if (grid_ == nullptr) {
    return;
  }
  // Refresh gives the grid its new rows without redrawing, so it has to come before ReloadKeepRow.
  // The button states follow from the new entry count.
  Refresh();
  grid_->ReloadKeepRow();
  UpdateControlStates();
  OnControlChanged();
}

uint32_t RuleListPage::CurrentEntry() const {
  if (grid_ == nullptr) {
    return 0;
  }
  const int32_t number = grid_->CurrentRecordNumber();
  // The sign is tested before the cast, because a negative number would become a huge unsigned
  // one. With 3 entries, 3 is accepted and 4 gives 0.
  if (number <= 0 || static_cast<uint32_t>(number) > entries_.Count()) {
    return 0;
  }
  return static_cast<uint32_t>(number);
}

// ---- The S/MIME pages ------------------------------------------------------------------------

SmimeRuleFields SmimeRuleListPage::ReadFields(const SharedString* entry) {
  // The defaults serve a new rule: empty texts and zero numbers. They would also stand if the
  // split failed, so the parse result can be ignored.
  SmimeRuleFields fields;
  if (entry != nullptr) {
    (void)ParseSmimeEntry(*entry, fields.from, fields.to, fields.certificate, fields.flags,
                          fields.kinds, fields.action, fields.comment);
  }
  return fields;
}

// The comment is the last field of the entry but the first cell of the row. The cells that
// AppendPageCells adds must follow the order of the page's ColumnTitleRows.
StringArray SmimeRuleListPage::BuildRow(const SharedString& entry) const {
  const SmimeRuleFields fields = ReadFields(&entry);
  StringArray row;
  row.Append(fields.comment);
  row.Append(fields.from);
  row.Append(fields.to);
  AppendPageCells(fields, row);
  return row;
}

std::vector<RuleDialogField> SmimeRuleListPage::CheckedFields(const SmimeRuleFields& fields,
                                                              bool withCertificate) {
  // The list stores pointers into fields, so that object must outlive the returned vector. The
  // order here decides which field is named first when several are refused.
  std::vector<RuleDialogField> checked = {{&fields.comment, &kRowColumnComment, true},
                                          {&fields.from, &kRowColumnFrom, false},
                                          {&fields.to, &kRowColumnTo, false}};
  if (withCertificate) {
    checked.push_back({&fields.certificate, &kRowColumnCertificate, false});
  }
  return checked;
}

SharedString SmimeRuleListPage::KeptCertificate(const SmimeRuleFields& fields) {
  // Splitting drops double quotes, so a certificate read from an entry can only hold ':' as a
  // breaking character. Written back bare, x:y would fill fields 3 and 4 and push the flags into
  // field 5; in quotes it stays field 3.
  return FieldBreakingCharacter(fields.certificate, false) == 0 ? fields.certificate
                                                                : QuoteText(fields.certificate);
}

Cwm_IniSMIMEVrfyPage::Cwm_IniSMIMEVrfyPage(const SharedString& templateName)
    : SmimeRuleListPage(templateName, keyname::InboundSMIMESign) {
}

std::vector<const MessageRow*> Cwm_IniSMIMEVrfyPage::ColumnTitleRows() const {
  return {&kRowColumnComment, &kRowColumnFrom, &kRowColumnTo, &kRowColumnAction};
}

void Cwm_IniSMIMEVrfyPage::AppendPageCells(const SmimeRuleFields& fields, StringArray& row) const {
  row.Append(SmimeFlagActionText(fields.flags));
}

int Cwm_IniSMIMEVrfyPage::RunEntryDialog(const SharedString* current, SharedString& entryOut) {
  SmimeRuleFields fields = ReadFields(current);
  // New: both boxes ticked; Edit: the entry's bits.
  int32_t verify = current == nullptr ? 1 : ((fields.flags & kSmimeFlagVerify) != 0 ? 1 : 0);
  // An entry with flags 2 opens with verify 0 and remove 1.
  int32_t remove = current == nullptr ? 1 : ((fields.flags & kSmimeFlagRemove) != 0 ? 1 : 0);
  const int result = RunUntilStorable(
      [&] {
        return RunSimple3l2EditDialog(this, "EditSMIMEVrfy", fields.comment, fields.from, fields.to,
                                      verify, remove, kNoTrim);
      },
      [&] { return CheckedFields(fields, false); });
  // The certificate is left out of the checks above because this dialog does not show it: a
  // refusal would come back on each OK with nothing the user could correct. KeptCertificate
  // handles it here instead.
  if (result == 1) {
    // The certificate field is empty on New and kept as read on Edit.
    entryOut = ComposeSmimeFlagEntry(fields.from, fields.to, KeptCertificate(fields), verify != 0,
                                     remove != 0, fields.comment);
  }
  return result;
}

Cwm_IniSMIMESignPage::Cwm_IniSMIMESignPage(const SharedString& templateName)
    : Cwm_IniSMIMESignPage(templateName, keyname::OutboundSMIMESign) {
}

Cwm_IniSMIMESignPage::Cwm_IniSMIMESignPage(const SharedString& templateName, const char* keyName)
    : SmimeRuleListPage(templateName, keyName) {
}

std::vector<const MessageRow*> Cwm_IniSMIMESignPage::ColumnTitleRows() const {
  return {&kRowColumnComment, &kRowColumnFrom, &kRowColumnTo, &kRowColumnCertificate};
}

void Cwm_IniSMIMESignPage::AppendPageCells(const SmimeRuleFields& fields, StringArray& row) const {
  row.Append(fields.certificate);
}

// The Encrypt page inherits this page's dialog and columns and overrides only this source of
// names.
StringArray Cwm_IniSMIMESignPage::CertificateNames() const {
  return ListSmimePrivateKeyFiles(1);
}

int Cwm_IniSMIMESignPage::RunEntryDialog(const SharedString* current, SharedString& entryOut) {
  SmimeRuleFields fields = ReadFields(current);
  // Read once before the loop, so a dialog reopened after a refusal offers the same names.
  const StringArray names = CertificateNames();
  const int result = RunUntilStorable(
      [&] {
        return RunSmimeCertEditDialog(this, kSmimeCertTemplateName, fields.comment, fields.from,
                                      fields.to, fields.certificate, names, kNoTrim);
      },
      [&] { return CheckedFields(fields, true); });
  if (result == 1) {
    // Only the four texts come from the dialog and the old entry; flags and kinds are written as 0
    // and the action as 99, whatever the entry held before.
    entryOut = ComposeSmimeCertEntry(fields.from, fields.to, fields.certificate, fields.comment);
  }
  return result;
}

Cwm_IniSMIMEDecrPage::Cwm_IniSMIMEDecrPage(const SharedString& templateName)
    : SmimeRuleListPage(templateName, keyname::InboundSMIMECrypt) {
}

std::vector<const MessageRow*> Cwm_IniSMIMEDecrPage::ColumnTitleRows() const {
  return {&kRowColumnComment, &kRowColumnFrom, &kRowColumnTo, &kRowColumnCertificate,
          &kRowColumnAction};
}

void Cwm_IniSMIMEDecrPage::AppendPageCells(const SmimeRuleFields& fields, StringArray& row) const {
  // Certificate before action, the order of the last two column titles.
  row.Append(fields.certificate);
  row.Append(SmimeFlagActionText(fields.flags));
}

int Cwm_IniSMIMEDecrPage::RunEntryDialog(const SharedString* current, SharedString& entryOut) {
  SmimeRuleFields fields = ReadFields(current);
  // A new rule has flags 0 from ReadFields, which would leave the box unticked, so the null test
  // supplies the ticked preset.
  int32_t verify = current == nullptr ? 1 : ((fields.flags & kSmimeFlagVerify) != 0 ? 1 : 0);
  int32_t remove = current == nullptr ? 1 : ((fields.flags & kSmimeFlagRemove) != 0 ? 1 : 0);
  const StringArray names = ListSmimePrivateKeyFiles(1);
  const int result = RunUntilStorable(
      [&] {
        return RunSmimeDecrEditDialog(this, kSmimeDecrTemplateName, fields.comment, fields.from,
                                      fields.to, fields.certificate, names, verify, remove,
                                      kNoTrim);
      },
      [&] { return CheckedFields(fields, true); });
  if (result == 1) {
    // The certificate goes in without KeptCertificate because it was among the checked fields, so
    // it holds neither ':' nor a double quote. The flags are rebuilt from the two boxes alone.
    entryOut = ComposeSmimeFlagEntry(fields.from, fields.to, fields.certificate, verify != 0,
                                     remove != 0, fields.comment);
  }
  return result;
}

Cwm_IniSMIMEEncrPage::Cwm_IniSMIMEEncrPage(const SharedString& templateName)
    : Cwm_IniSMIMESignPage(templateName, keyname::OutboundSMIMECrypt) {
}

StringArray Cwm_IniSMIMEEncrPage::CertificateNames() const {
  return ListSmimePublicKeyFiles();
}

// ---- DKIM Sign -------------------------------------------------------------------------------

Cwm_IniDKIMSignPage::Cwm_IniDKIMSignPage(const SharedString& templateName)
    : RuleListPage(templateName, keyname::OutboundDKIMSign) {
}

std::vector<const MessageRow*> Cwm_IniDKIMSignPage::ColumnTitleRows() const {
  return {&kRowColumnComment, &kRowColumnFrom, &kRowColumnTo, &kRowColumnCertificate,
          &kRowColumnSelector};
}

StringArray Cwm_IniDKIMSignPage::BuildRow(const SharedString& entry) const {
  // The array index is the column: the comment goes to 0 and entry fields 1 to 4 keep their
  // numbers. So a:b:c:s::::::"note" gives the cells note, a, b, c, s.
  SharedString fields[5];
  (void)ParseDkimSignEntry(entry, fields[1], fields[2], fields[3], fields[4], fields[0]);
  StringArray row;
  for (const SharedString& cell : fields) {
    row.Append(cell);
  }
  return row;
}

int Cwm_IniDKIMSignPage::RunEntryDialog(const SharedString* current, SharedString& entryOut) {
  SharedString comment;
  SharedString from;
  SharedString to;
  SharedString certificate;
  SharedString selector;
  // For a new rule the five texts stay empty.
  if (current != nullptr) {
    (void)ParseDkimSignEntry(*current, from, to, certificate, selector, comment);
  }
  const int result = RunUntilStorable(
      [&] {
        return RunSimple5EditDialog(this, "EditDKIM", comment, from, to, certificate, selector,
                                    kNoTrim);
      },
      [&]() -> std::vector<RuleDialogField> {
        // The dialog edits all five texts, so all five are checked, and composing needs no special
        // case for a kept field. Only the comment may hold ':'.
        return {{&comment, &kRowColumnComment, true},
                {&from, &kRowColumnFrom, false},
                {&to, &kRowColumnTo, false},
                {&certificate, &kRowColumnCertificate, false},
                {&selector, &kRowColumnSelector, false}};
      });
  if (result == 1) {
    // The dialog takes the comment first, while the composer takes it last. entryOut is written
    // only after OK.
    entryOut = ComposeDkimSignEntry(from, to, certificate, selector, comment);
  }
  return result;
}

} // namespace brask
