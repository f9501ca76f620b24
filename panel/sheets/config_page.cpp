// The page base of the configuration sheets.
#include "panel/sheets/config_page.h"

#include "config/app_context.h"
#include "config/config_store.h"
#include "panel/resources/resource_registry.h"
#include "panel/resources/wx_text.h"
#include "panel/sheets/action_combo.h"
#include "panel/sheets/page_texts.h"
#include "panel/shell/admin_message.h"
#include "panel/shell/data_exchange.h"
#include "panel/shell/domain_list_dialog.h"
#include "panel/shell/ini_list_binding.h"
#include "panel/shell/validators.h"
#include "panel/shell/window_helpers.h"

#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include <cassert>
#include <climits>
#include <cstring>

namespace brask {
namespace {

// The folder edit and its button on the pages that have one.
constexpr int32_t kCtlFolderEdit = 8;
constexpr int32_t kCtlFolderButton = 14;

// Gives null while there is no application context or it has no store. The helpers below test for
// that: loads then give 0 or an empty text, stores do nothing, and WriteConfigBack counts it as a
// failed write.
ConfigStore* AppConfig() {
  AppContext* context = GetAppContext();
  return context == nullptr ? nullptr : context->GetConfig();
}

// The assertion disappears when NDEBUG is defined; the two casts then keep the parameters from
// being reported as unused.
void CheckSet(bool stored, const char* name) {
  // Every key a page writes is registered by the key schema at start-up.
  assert(stored && "configuration page writes a key that is not registered");
  (void)stored;
  (void)name;
}

// True when a stored password text has the form of a readable empty password: nothing, or a
// version prefix without payload.
bool IsEmptyPasswordForm(const SharedString& stored) {
  // The whole text must match, so "10" counts as empty while "10" followed by a payload does not.
  // PasswordField::Load uses this to tell an empty password from a text it could not decode.
  return stored.IsEmpty() || stored == SharedString("10") || stored == SharedString("22") ||
         stored == SharedString("23");
}

} // namespace

// ---- ConfigPage ------------------------------------------------------------------------------

ConfigPage::ConfigPage(const SharedString& templateName) : SettingsPage(templateName) {
}

ConfigPage::~ConfigPage() = default;

void ConfigPage::UpdateControlStates() {
}

// Loads the registered list bindings and nothing else; an overriding page reads its own fields and
// then calls this version, as a binding is filled nowhere else in this class.
bool ConfigPage::LoadFromConfig() {
  for (IniListBinding* binding : bindings_) {
    binding->LoadFromConfig();
  }
  return true;
}

void ConfigPage::Refresh() {
  // The boxes are read first because UpdateControlStates decides from the fields, not from the
  // controls. The cast gives null for an id without a control or with another kind of control, and
  // that field then keeps its value.
  for (const StateCheck& check : stateChecks_) {
    if (auto* box = dynamic_cast<wxCheckBox*>(FindWindow(check.controlId))) {
      *check.field = box->IsChecked() ? 1 : 0;
    }
  }
  UpdateControlStates();
  SetModified(true);
}

bool ConfigPage::OnInitDialog() {
  return OnInitDialogLoadPage();
}

bool ConfigPage::OnInitDialogLoadPage() {
  (void)LoadFromConfig();
  return OnInitDialogNoLoad();
}

bool ConfigPage::OnInitDialogNoLoad() {
  // Runs after the fields have their values and before anything reads them, so a value taken from
  // a shared cell reaches both the control states and the exchange. Without a load, the values set
  // from outside are the ones that enter the cells.
  JoinSharedCells();
  PrepareControls();
  UpdateControlStates();
  // The loading exchange comes last because a combo box can select an index only after
  // PrepareControls has filled in its items.
  return SettingsPage::OnInitDialog();
}

void ConfigPage::PrepareControls() {
}

bool ConfigPage::Save() {
  for (IniListBinding* binding : bindings_) {
    CheckSet(binding->SaveToConfig(), "list");
  }
  // The fields must be in the store before WriteConfigBack, which writes the file from the store;
  // a value set later would miss this write.
  SaveFields();
  (void)WriteConfigBack();
  // Reached after a failed write too: the user has already seen the message and the store holds
  // the values, so the page still counts as saved.
  return SettingsPage::Save();
}

void ConfigPage::SaveFields() {
}

void ConfigPage::OnStateControlClicked() {
  Refresh();
}

void ConfigPage::OnListNew(IniListBinding& binding) {
  if (binding.AddEntry()) {
    UpdateControlStates();
    SetModified(true);
  }
}

void ConfigPage::OnListEdit(IniListBinding& binding) {
  if (binding.EditEntry()) {
    UpdateControlStates();
    SetModified(true);
  }
}

void ConfigPage::OnListDelete(IniListBinding& binding) {
  if (binding.DeleteEntries()) {
    UpdateControlStates();
    SetModified(true);
  }
}

void ConfigPage::OnListAddDefaults(IniListBinding& binding, int32_t buttonId) {
  // The reference points into the page's map or to the static empty list, so it stays valid for
  // the message below, which picks its wording by whether the list is empty.
  const StringArray& entries = DefaultList(buttonId);
  if (!binding.MergeEntries(entries)) {
    // A button that visibly does nothing says why.
    AdminMessage(kMessageIconInformation, kAdminTitle)
        .AppendText(
            GetLocalizedText(entries.IsEmpty() ? kRowMergeNothingToAdd : kRowMergeAllPresent))
        .Apply(AdminMessage::Show);
  }
  UpdateControlStates();
  SetModified(true);
}

void ConfigPage::OnBrowseFolder() {
  OnBrowseFolder(kCtlFolderEdit);
}

void ConfigPage::OnBrowseFolder(int32_t editId) {
  auto* edit = dynamic_cast<wxTextCtrl*>(FindWindow(editId));
  if (edit == nullptr) {
    return;
  }
  // The same variable carries the starting folder in and the chosen folder out. The edit is
  // written only after the dialog was accepted, so a cancel leaves its text alone.
  SharedString path = AnsiFromWxOrQuestionMarks(edit->GetValue());
  if (!BrowseForFolder(this, path)) {
    return;
  }
  // SetValue sends the edit's change notification, which marks the page modified where the
  // page binds it.
  edit->SetValue(WxFromAnsi(EnsureTrailingSeparator(path)));
}

void ConfigPage::BindChangeNotifications(std::initializer_list<int32_t> controlIds) {
  // Skip passes the event on, so other handlers of the same control still run after the page was
  // marked modified.
  const auto changed = [this](wxCommandEvent& event) {
    OnControlChanged();
    event.Skip();
  };
  // Each id is bound for all six kinds of event, so a caller need not say what kind of control it
  // lists; a kind that the control does not send has no effect.
  for (const int32_t id : controlIds) {
    Bind(wxEVT_TEXT, changed, id);
    Bind(wxEVT_CHOICE, changed, id);
    Bind(wxEVT_COMBOBOX, changed, id);
    Bind(wxEVT_LISTBOX, changed, id);
    Bind(wxEVT_CHECKBOX, changed, id);
    Bind(wxEVT_RADIOBUTTON, changed, id);
  }
}

void ConfigPage::BindStateCheck(int32_t controlId, int32_t& field) {
  // The address of the field is kept until the page goes, so pass a member of the page and never a
  // local variable. The handler does not skip the event, so handlers bound earlier for the same
  // box do not see the click.
  stateChecks_.push_back({controlId, &field});
  Bind(
      wxEVT_CHECKBOX, [this](wxCommandEvent& /*event*/) { OnStateControlClicked(); }, controlId);
}

void ConfigPage::BindListButtons(IniListBinding& binding, int32_t listBoxId, int32_t newId,
                                 int32_t editId, int32_t deleteId) {
  // The handlers hold the binding by reference; it must live as long as they can be called, which
  // is why a page keeps its bindings as members.
  Bind(
      wxEVT_BUTTON, [this, &binding](wxCommandEvent& /*event*/) { OnListNew(binding); }, newId);
  Bind(
      wxEVT_BUTTON, [this, &binding](wxCommandEvent& /*event*/) { OnListEdit(binding); }, editId);
  Bind(
      wxEVT_LISTBOX_DCLICK, [this, &binding](wxCommandEvent& /*event*/) { OnListEdit(binding); },
      listBoxId);
  Bind(
      wxEVT_BUTTON, [this, &binding](wxCommandEvent& /*event*/) { OnListDelete(binding); },
      deleteId);
}

void ConfigPage::BindAddDefaults(IniListBinding& binding, int32_t buttonId) {
  // The id is captured by value because it is also the key under which SetDefaultList filed the
  // entries of this button.
  Bind(
      wxEVT_BUTTON,
      [this, &binding, buttonId](wxCommandEvent& /*event*/) {
        OnListAddDefaults(binding, buttonId);
      },
      buttonId);
}

void ConfigPage::BindBrowseFolder() {
  BindBrowseFolder(kCtlFolderButton, kCtlFolderEdit);
}

void ConfigPage::BindBrowseFolder(int32_t buttonId, int32_t editId) {
  Bind(
      wxEVT_BUTTON, [this, editId](wxCommandEvent& /*event*/) { OnBrowseFolder(editId); },
      buttonId);
}

void ConfigPage::ShareKey(const char* keyName, int32_t& field) {
  sharedKeys_.push_back({keyName, &field});
}

void ConfigPage::JoinSharedCells() {
  Cwm_BasePropSheet* sheet = Sheet();
  if (sheet == nullptr) {
    return;
  }
  // FindSharedCell fills the field when the cell exists; otherwise the field founds the cell.
  // Example: page A loads 1 and makes the cell, the user changes it to 0 and leaves A, which puts
  // 0 into the cell. Page B then loads the stored 1, but finds the cell and shows 0.
  for (const SharedKey& key : sharedKeys_) {
    if (!sheet->FindSharedCell(key.keyName, *key.field)) {
      sheet->SetSharedCell(key.keyName, *key.field);
    }
  }
}

bool ConfigPage::OnSetActive() {
  if (Cwm_BasePropSheet* sheet = Sheet()) {
    for (const SharedKey& key : sharedKeys_) {
      (void)sheet->FindSharedCell(key.keyName, *key.field); // no cell yet: the loaded value
    }
  }
  return SettingsPage::OnSetActive();
}

bool ConfigPage::OnKillActive() {
  // The base is asked first: when it refuses, the cells stay as they were, and no other page takes
  // over a value from a page that could not be left.
  if (!SettingsPage::OnKillActive()) {
    return false;
  }
  if (Cwm_BasePropSheet* sheet = Sheet()) {
    for (const SharedKey& key : sharedKeys_) {
      sheet->SetSharedCell(key.keyName, *key.field);
    }
  }
  return true;
}

void ConfigPage::AddListBinding(IniListBinding& binding) {
  bindings_.push_back(&binding);
}

void ConfigPage::ExchangeListBindings(CDataExchange& dx) {
  for (IniListBinding* binding : bindings_) {
    // Tested before each binding, so once one exchange has failed, the lists after it are not
    // exchanged.
    if (dx.Failed()) {
      return;
    }
    (void)binding->Exchange(dx);
  }
}

void ConfigPage::SetDefaultList(int32_t buttonId, const StringArray& entries) {
  // Replaces an earlier list of the same button. An empty list also makes an entry, so
  // HasDefaultList is then true although DefaultList has nothing to give.
  defaultLists_[buttonId].Assign(entries);
}

const StringArray& ConfigPage::DefaultList(int32_t buttonId) const {
  // A static object, because the method returns a reference and needs something lasting to refer
  // to when the button has no list.
  static const StringArray kNone;
  const auto found = defaultLists_.find(buttonId);
  return found == defaultLists_.end() ? kNone : found->second;
}

bool ConfigPage::HasDefaultList(int32_t buttonId) const {
  return defaultLists_.count(buttonId) != 0;
}

SharedString ConfigPage::BaseName() const {
  const SharedString& name = TemplateName();
  for (const char* prefix : kLanguagePrefixes) {
    const auto length = static_cast<int32_t>(std::strlen(prefix));
    // The name must be longer than the prefix, so a name that is only a prefix is returned whole
    // instead of empty. With the prefix "ENG_", "ENG_IniStd" has 10 characters against 4 and gives
    // "IniStd".
    if (name.Length() > length && std::strncmp(name.Data(), prefix, length) == 0) {
      return SharedString(name.Data() + length);
    }
  }
  return name;
}

// ---- Keys by name ----------------------------------------------------------------------------

int32_t LoadIntKey(const char* name) {
  ConfigStore* store = AppConfig();
  return store == nullptr ? 0 : store->GetIntByName(name);
}

SharedString LoadTextKey(const char* name) {
  ConfigStore* store = AppConfig();
  return store == nullptr ? SharedString() : store->GetTextByName(name);
}

wxString LoadTextKeyForEdit(const char* name) {
  return WxFromAnsi(LoadTextKey(name));
}

void StoreIntKey(const char* name, int32_t value) {
  if (ConfigStore* store = AppConfig()) {
    CheckSet(store->SetIntByName(name, value), name);
  }
}

void StoreFlagKey(const char* name, int32_t value) {
  if (ConfigStore* store = AppConfig()) {
    CheckSet(store->SetBoolByName(name, value), name);
  }
}

void StoreTextKey(const char* name, const wxString& text, bool trimRightBlanks) {
  ConfigStore* store = AppConfig();
  if (store == nullptr) {
    return;
  }
  SharedString value = AnsiFromWxOrQuestionMarks(text);
  if (trimRightBlanks) {
    value.TrimRightBlanks();
  }
  CheckSet(store->SetByName(name, value), name);
}

bool WriteConfigBack() {
  ConfigStore* store = AppConfig();
  // Without a store nothing can be written, so that case shows the same message as a failed write.
  if (store != nullptr && store->Save()) {
    return true;
  }
  ReportConfigWriteFailure();
  return false;
}

int32_t ComboValueToStore(const ComboField& field, int32_t value) {
  // A negative index means that no item is selected. Example: a stored 99 that matches no item
  // leaves the index at -1, and 99 is written back whatever value was passed in.
  return field.index < 0 ? field.stored : value;
}

void LoadActionField(ComboField& field, const char* name) {
  field.stored = LoadIntKey(name);
  field.index = static_cast<int32_t>(ActionIndexFromCode(static_cast<uint32_t>(field.stored)));
}

void StoreActionField(const ComboField& field, const char* name) {
  // With index -1 the cast gives 4294967295, but the code looked up for it is dropped, because
  // ComboValueToStore then returns the stored value.
  const auto code = static_cast<int32_t>(ActionCodeFromIndex(static_cast<uint32_t>(field.index)));
  StoreIntKey(name, ComboValueToStore(field, code));
}

void LoadIndexField(ComboField& field, const char* name) {
  field.stored = LoadIntKey(name);
  // The raw value serves as the index without a range check; the copy in stored is what
  // StoreIndexField falls back on once the index is negative.
  field.index = field.stored;
}

void StoreIndexField(const ComboField& field, const char* name) {
  StoreIntKey(name, ComboValueToStore(field, field.index));
}

// ---- Scaled values ---------------------------------------------------------------------------

void ScaledField::Load(const char* name, uint32_t unit) {
  // A unit of 0 is taken as 1, so that the divisions here and in Largest are always defined.
  unit_ = unit == 0 ? 1 : unit;
  stored_ = LoadIntKey(name);
  number = stored_ < 0 ? 0 : static_cast<uint32_t>(stored_) / unit_;
  loadedNumber_ = number;
}

int32_t ScaledField::ValueToStore() const {
  // Example with unit 1024: a stored 1536 shows as 1. Left at 1, it is written back as 1536;
  // changed to 2, it becomes 2048. A stored -5 shows as 0 and stays -5 until the number changes.
  if (number == loadedNumber_) {
    return stored_;
  }
  // DdxScaledUInt has refused a number whose product does not fit.
  return static_cast<int32_t>(static_cast<int64_t>(number) * unit_);
}

void ScaledField::Store(const char* name) const {
  StoreIntKey(name, ValueToStore());
}

uint32_t ScaledField::Largest() const {
  // Example with unit 1024: the result is 2097151, whose product 2147482624 fits; 2097152 would
  // give 2147483648, one more than a signed 32-bit key can hold.
  return static_cast<uint32_t>(INT32_MAX) / unit_;
}

void DdxScaledUInt(CDataExchange& dx, int32_t controlId, ScaledField& field, uint32_t minimum) {
  DdxUInt(dx, controlId, field.number, {minimum, field.Largest()});
  // The range check below applies only when saving, so a stored value outside the range can still
  // be shown when the page loads.
  if (dx.Failed() || !dx.IsSaving()) {
    return;
  }
  // A number beyond the signed range is refused like any other out-of-range number.
  const int32_t shown =
      field.number > static_cast<uint32_t>(INT32_MAX) ? -1 : static_cast<int32_t>(field.number);
  // Largest never exceeds the signed maximum, so its cast keeps the value. The -1 used for an
  // oversized number lies below a minimum of 0 or more and is therefore refused.
  DdvMinMaxInt(dx, shown, static_cast<int32_t>(minimum), static_cast<int32_t>(field.Largest()));
}

// ---- Passwords -------------------------------------------------------------------------------

void PasswordField::Load(const char* name, PasswordKind kind, bool oemCodePage) {
  stored_ = LoadTextKey(name);
  SharedString plain = UnscramblePassword(stored_, PasswordKey(kind));
  if (oemCodePage) {
    plain.OemToAnsi();
  }
  // An empty result from a text that is no empty password's form: the form cannot be read
  // (an unknown version prefix, a short or damaged text).
  unreadable_ = plain.IsEmpty() && !IsEmptyPasswordForm(stored_);
  // Both copies start out equal; Store compares them to see whether the text differs from what was
  // loaded.
  text = WxFromAnsi(plain);
  loaded_ = text;
}

void PasswordField::Store(const char* name, PasswordKind kind, bool oemCodePage) const {
  ConfigStore* store = AppConfig();
  if (store == nullptr) {
    return;
  }
  // An unreadable form loads as an empty text, so scrambling that text would replace the stored
  // password with an empty one. The texts are compared, not the keystrokes: typing something and
  // deleting it again still counts as unchanged.
  if (unreadable_ && text == loaded_) {
    CheckSet(store->SetByName(name, stored_), name);
    return;
  }
  SharedString plain = AnsiFromWxOrQuestionMarks(text);
  if (oemCodePage) {
    plain.AnsiToOem();
  }
  plain.TrimRightBlanks();
  CheckSet(store->SetByName(name, ScramblePassword(plain, PasswordKey(kind), true)), name);
}

void DdxPassword(CDataExchange& dx, int32_t controlId, PasswordField& field) {
  // The text is exchanged first, so that on saving the check sees what the user has just entered.
  DdxText(dx, controlId, field.text);
  ValidateIniText(dx, field.text, IniTextForm::NarrowComment);
}

} // namespace brask
