// The base of every configuration page of the administration program's sheets (the Options
// sheet, the Advanced Configuration sheet and the exclusion sheet), on SettingsPage.
//
// A page reads its keys into fields of its own when it is first shown (LoadFromConfig), lets the
// user change them in controls whose window ids are the layout's control ids, switches controls
// on and off from the fields (UpdateControlStates) and, when the sheet commits it, writes every
// key back through the save tail (Save):
//   1. each list binding the page registered (AddListBinding) into its key;
//   2. the page's own fields (SaveFields, the typed setters by name);
//   3. "brask.ini" rewritten from the store; a refused or failed write shows "Unable to write
//      brask.ini!..." (error icon, "Brask Admin") and the values stay in the store;
//   4. SettingsPage::Save (the modified mark cleared).
// The store rewrites the file through a synced temporary file renamed over it, so a refused or
// failed write leaves the file as it was.
//
// The shared handlers are bound by id in the page's PrepareControls: value controls to
// OnControlChanged (BindChangeNotifications), state-bearing check boxes to OnStateControlClicked
// (BindStateCheck), the buttons of a list to OnListNew, OnListEdit (with the double click),
// OnListDelete (BindListButtons), a merge button to OnListAddDefaults (BindAddDefaults) and the
// folder button to OnBrowseFolder (BindBrowseFolder).
//
// A key that two pages of one sheet show (ShareKey) holds one value per sheet: the sheet's shared
// cell of the key (prop_sheet.h). The first page to load the key puts its stored value into the
// cell and a later page takes the cell's value instead of the stored one; a page puts its field
// into the cell when it is left and takes the cell's value back when it is shown again, before
// its controls are loaded, so that both pages show and write the last change made on either.
//
// Helpers for the fields: ComboField keeps the value a combo box was loaded from, so a box with no
// selection (a stored value outside its items) writes that value back; PasswordField loads and
// stores a scrambled password with the key of its kind and writes back a stored form it could not
// read while the field is unedited. Passwords are never logged or shown.
//
// GUI thread only.
#pragma once

#include "foundation/password_scramble.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "panel/shell/prop_sheet.h"

#include <wx/string.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <vector>

namespace brask {

class CDataExchange;
class IniListBinding;

// NOLINTBEGIN(readability-identifier-naming): the page classes keep their names.
class ConfigPage : public SettingsPage {
public:
  // A page on the full (language-prefixed) template name; no window, no values loaded.
  explicit ConfigPage(const SharedString& templateName);
  ~ConfigPage() override;

  // ---- The page's own operations (empty or generic defaults) ----
  // Enables and disables controls from the fields; changes no value. Empty here.
  virtual void UpdateControlStates();
  // Reads every key of the page into its fields and loads every registered list binding. True.
  virtual bool LoadFromConfig();
  // Reads the state-bearing check boxes (BindStateCheck) into their fields, calls
  // UpdateControlStates and marks the page modified.
  virtual void Refresh();

  // ---- Initialisation ----
  // OnInitDialogLoadPage.
  bool OnInitDialog() override;
  // LoadFromConfig, PrepareControls, UpdateControlStates, then the loading exchange. The result
  // of the exchange.
  bool OnInitDialogLoadPage();
  // The form of pages whose values their sheet's runner sets: PrepareControls,
  // UpdateControlStates, then the loading exchange. The result of the exchange.
  bool OnInitDialogNoLoad();
  // Fills combo boxes and binds the handlers; the window and its controls exist. Empty here.
  virtual void PrepareControls();

  // ---- The save tail ----
  // Steps 1 to 4 above. True.
  bool Save() override;
  // Step 2: the page writes its fields with the typed setters. Empty here.
  virtual void SaveFields();

  // ---- Shared handlers ----
  // Refresh.
  void OnStateControlClicked();
  // The list buttons: the binding's operation; a change runs UpdateControlStates and marks the
  // page modified, no change does nothing more.
  void OnListNew(IniListBinding& binding);
  void OnListEdit(IniListBinding& binding);
  void OnListDelete(IniListBinding& binding);
  // Merges the default list of the button into the binding, then always UpdateControlStates and
  // the modified mark. When nothing was added it says so ("There are no built-in entries to
  // add." for an empty default list, else that the list holds them all already).
  void OnListAddDefaults(IniListBinding& binding, int32_t buttonId);
  // Lets the user pick a folder (starting at the text of edit 8); a chosen folder gets one
  // trailing '/' and goes into edit 8, whose change notification marks the page modified.
  // Cancel changes nothing.
  void OnBrowseFolder();
  // The same for the folder edit editId; the page is marked modified only where the page binds
  // the edit's change notification.
  void OnBrowseFolder(int32_t editId);

  // ---- Binding the handlers (in PrepareControls) ----
  // The change notifications of these controls (text, choice, combo box, list box, check box,
  // radio button) mark the page modified.
  void BindChangeNotifications(std::initializer_list<int32_t> controlIds);
  // A check box that switches other controls: its click runs OnStateControlClicked, and Refresh
  // reads its state (ticked = 1) into field.
  void BindStateCheck(int32_t controlId, int32_t& field);
  // New, Edit (and the double click on the list box), Delete of a bound list.
  void BindListButtons(IniListBinding& binding, int32_t listBoxId, int32_t newId, int32_t editId,
                       int32_t deleteId);
  // A merge button: OnListAddDefaults with the default list of that button.
  void BindAddDefaults(IniListBinding& binding, int32_t buttonId);
  // The folder button (14) of the folder edit (8).
  void BindBrowseFolder();
  // A folder button of another folder edit: OnBrowseFolder(editId).
  void BindBrowseFolder(int32_t buttonId, int32_t editId);

  // ---- Keys shown on several pages of the sheet ----
  // field holds keyName, which another page of the same sheet also shows (see above). Called by
  // the page's constructor; keyName must outlive the page (a key name of the catalogue).
  void ShareKey(const char* keyName, int32_t& field);
  // Takes the shared cells' values into the fields, then SettingsPage::OnSetActive.
  bool OnSetActive() override;
  // SettingsPage::OnKillActive; when the page agreed, puts the fields into the shared cells.
  bool OnKillActive() override;

  // ---- Members the runner and the page set ----
  // A list binding the page owns, loaded by LoadFromConfig and written by the save tail.
  void AddListBinding(IniListBinding& binding);
  // Exchanges every registered binding with its list box.
  void ExchangeListBindings(CDataExchange& dx);
  // The built-in entries of a merge button (filled by the sheet's runner before the sheet runs).
  void SetDefaultList(int32_t buttonId, const StringArray& entries);
  const StringArray& DefaultList(int32_t buttonId) const;
  bool HasDefaultList(int32_t buttonId) const;

  // The wizard flag (the runner sets it on the Exchange page of the first-run wizard).
  void SetWizardFlag(bool wizard) { wizardFlag_ = wizard; }

  bool WizardFlag() const { return wizardFlag_; }

  // The template's base name ("IniStd" of "ENG_IniStd").
  SharedString BaseName() const;

private:
  struct StateCheck {
    int32_t controlId;
    int32_t* field;
  };

  struct SharedKey {
    const char* keyName;
    int32_t* field;
  };

  // After the page loaded its keys: the first page of the sheet to hold a shared key makes its
  // cell, a later one takes the cell's value.
  void JoinSharedCells();

  std::vector<IniListBinding*> bindings_;
  std::vector<StateCheck> stateChecks_;
  std::vector<SharedKey> sharedKeys_;
  std::map<int32_t, StringArray> defaultLists_;
  bool wizardFlag_ = false;
};

// NOLINTEND(readability-identifier-naming)

// ---- Reading and writing keys by name (the application context's store) ----
// An integer or yes/no key as a 32-bit integer (a yes/no flag gives 0 or 1).
int32_t LoadIntKey(const char* name);
// A text key.
SharedString LoadTextKey(const char* name);
// The text of a text key for an edit field.
wxString LoadTextKeyForEdit(const char* name);
// The typed setters; an unregistered name is a programming error (asserted in debug builds).
void StoreIntKey(const char* name, int32_t value);
void StoreFlagKey(const char* name, int32_t value);
// Stores the Windows-1252 form of text (the exchange has refused what it cannot hold, see
// ValidateIniText), with trailing blanks cut off when trimRightBlanks.
void StoreTextKey(const char* name, const wxString& text, bool trimRightBlanks);
// Rewrites "brask.ini" from the store; on a refusal or failure shows the write-back message.
// False then.
bool WriteConfigBack();

// A combo box's field: the item index exchanged with the box and the stored value it came from.
struct ComboField {
  int32_t index = -1;
  int32_t stored = 0;
};

// An action key: stored code -> index (ActionIndexFromCode); back through ActionCodeFromIndex.
void LoadActionField(ComboField& field, const char* name);
void StoreActionField(const ComboField& field, const char* name);
// A key whose value is the item index itself (the outbound actions and other plain lists).
void LoadIndexField(ComboField& field, const char* name);
void StoreIndexField(const ComboField& field, const char* name);
// The value a combo field writes: the stored value while no item is selected, else value.
int32_t ComboValueToStore(const ComboField& field, int32_t value);

// A value shown in a larger unit than it is stored in (kilobytes of a byte count, minutes of a
// second count): the number exchanged with the edit (the stored value divided by the unit,
// rounded down; a negative stored value shows as 0) and the stored raw value, which is written
// back unchanged while the number is as loaded (so a value that is no whole number of units
// survives a visit of its page).
class ScaledField {
public:
  void Load(const char* name, uint32_t unit);
  // The raw value while the number is as loaded, else number * unit.
  int32_t ValueToStore() const;
  void Store(const char* name) const;
  // The largest number whose stored value fits a signed 32-bit key.
  uint32_t Largest() const;

  uint32_t number = 0;

private:
  uint32_t unit_ = 1;
  uint32_t loadedNumber_ = 0;
  int32_t stored_ = 0;
};

// The exchange of a scaled value's edit: an unsigned number; saving refuses a number below
// minimum or one whose stored value would not fit a signed 32-bit key ("Please enter an integer
// between <minimum> and <largest>.").
void DdxScaledUInt(CDataExchange& dx, int32_t controlId, ScaledField& field, uint32_t minimum);

// A password field: the plain text exchanged with a password edit and the stored form.
class PasswordField {
public:
  // UnscramblePassword(stored, PasswordKey(kind)); with oemCodePage the plain text is then
  // converted from the OEM code page (OemToAnsi).
  void Load(const char* name, PasswordKind kind, bool oemCodePage = false);
  // ScramblePassword(text without trailing blanks, PasswordKey(kind), true) under the key; with
  // oemCodePage the text is converted to the OEM code page (AnsiToOem) before the blanks are cut.
  // A stored form that could not be read is written back unchanged while the text is as loaded.
  void Store(const char* name, PasswordKind kind, bool oemCodePage = false) const;

  wxString text;

private:
  wxString loaded_;
  SharedString stored_;
  bool unreadable_ = false;
};

// The exchange of a password edit: the text; saving refuses a character "brask.ini" cannot hold
// in any form (NUL, CR, LF, a character Windows-1252 lacks) with the message of ValidateIniText.
void DdxPassword(CDataExchange& dx, int32_t controlId, PasswordField& field);

} // namespace brask
