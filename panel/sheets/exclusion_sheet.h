// The exclusion sheet: the one editor of the exclusion lists of a check (the IP addresses and
// networks, connecting host names, MAIL FROM and RCPT TO addresses for which the check is
// skipped). An Options page opens it from its Exclude button, modally over the Options sheet
// with the page as parent; the sheet shows one tab per list key and, on its own OK or Apply,
// writes the keys of the tabs that were shown and rewrites "brask.ini" itself, whatever later
// happens to the Options sheet underneath (its Cancel does not undo them).
//
// Forms, by the number of keys (every caller forms its names from one prefix of its check with
// the endings "IP", "Host", "FromAddress", "ToAddress"):
//   two tabs:   "IP Address" over the IP key, "Host" over the host key;
//   three tabs: the two, then "MAIL FROM: e-mail address" over the MAIL FROM key;
//   four tabs:  the three, then "RCPT TO: e-mail address" over the RCPT TO key.
// The IP key must be a registered address-list key, the others registered text-list keys
// (AreExclusionKeys; the runner asserts it in debug builds).
//
// Each tab is a Cwm_ExclListPage: the list box 272 bound to its key (IniListBinding: lines in
// code-point order, one per entry, each comment kept with its entry; IP entries checked and
// normalised, "10" becomes 10.0.0.0/8, text that reads as no address or network is refused),
// New 273, Edit 274 (and the double click), Delete 275 through the page base's list handlers,
// with the two-field entry dialogs "EditIP", "EditHost" and "EditAdr". The key is written back in
// the order of the lines. A tab never shown writes nothing. No tab has a help topic.
//
// Use from an Options page (in its PrepareControls):
//   BindExclusionButton(*this, kCtlMyExclude,
//                       {keyname::InboundExclBlockSPFIP, keyname::InboundExclBlockSPFHost,
//                        keyname::InboundExclBlockSPFFromAddress,
//                        keyname::InboundExclBlockSPFToAddress});
//
// GUI thread only.
#pragma once

#include "panel/sheets/config_page.h"
#include "panel/shell/ini_list_binding.h"

#include <cstdint>

class wxWindow;

namespace brask {

class ConfigStore;

// The list keys of one check's exclusion sheet: the IP and host keys always, the MAIL FROM key
// for three tabs, both for four (to without from is not a form: from null ends the tabs). The
// names are not copied by BindExclusionButton: give names of static storage (keyname::).
struct ExclusionKeys {
  const char* ip = nullptr;
  const char* host = nullptr;
  const char* from = nullptr;
  const char* to = nullptr;
};

// The sheet's modal results (the class library's OK and Cancel).
inline constexpr int kExclusionResultOk = 1;
inline constexpr int kExclusionResultCancel = 2;

// NOLINTBEGIN(readability-identifier-naming): the sheet and page classes keep their names.
class Cwm_ExclPropSheet : public Cwm_BasePropSheet {
public:
  using Cwm_BasePropSheet::Cwm_BasePropSheet;

  // OK saves the pages that have been shown (SaveShownPages), then ends the run with 1; a tab
  // never shown writes nothing.
  void OnOK() override;
};

// One tab of the sheet, used with all four layouts. The page base's operations serve it as they
// are: LoadFromConfig loads the binding (address ranges become texts) and reports success; the
// save (ConfigPage::Save) writes the binding to its key (texts of an address-list key become
// ranges), rewrites "brask.ini" (the write-failure message on a refusal; the save still
// succeeds and the lists stay in the store) and ends with SettingsPage::Save.
class Cwm_ExclListPage : public ConfigPage {
public:
  // A page on the full template name; its binding is registered with the page base but bound
  // to no key yet (Binding().Bind, before the sheet runs).
  explicit Cwm_ExclListPage(const SharedString& templateName);
  ~Cwm_ExclListPage() override;

  // Edit (274) and Delete (275) are enabled while the list box (272) holds a line; New (273)
  // always.
  void UpdateControlStates() override;
  // Binds New, Edit, the double click and Delete to the page base's list handlers.
  void PrepareControls() override;
  // The binding's exchange with the list box, then UpdateControlStates.
  void DoDataExchange(CDataExchange& dx) override;

  IniListBinding& Binding() { return binding_; }

private:
  IniListBinding binding_;
};

// NOLINTEND(readability-identifier-naming)

// Builds the sheet over parent (the Options page whose button was pressed; null: the main
// window), runs it modally and returns its result: kExclusionResultOk, kExclusionResultCancel,
// or -1 when the window could not be made. Callers may ignore it. The sheet and its pages live
// for the call only.
int RunExclusionSheet(wxWindow* parent, const char* ipKey, const char* hostKey);
int RunExclusionSheet(wxWindow* parent, const char* ipKey, const char* hostKey,
                      const char* fromKey);
int RunExclusionSheet(wxWindow* parent, const char* ipKey, const char* hostKey, const char* fromKey,
                      const char* toKey);
// The form the keys name (two, three or four tabs).
int RunExclusionSheet(wxWindow* parent, const ExclusionKeys& keys);

// The number of tabs the keys give (2, 3 or 4).
uint32_t ExclusionTabCount(const ExclusionKeys& keys);
// True when the IP key is a registered address-list key of store and the other keys given are
// registered text-list keys.
bool AreExclusionKeys(const ConfigStore& store, const ExclusionKeys& keys);

// Binds the page's button buttonId to RunExclusionSheet(&page, keys).
void BindExclusionButton(ConfigPage& page, int32_t buttonId, const ExclusionKeys& keys);

} // namespace brask
