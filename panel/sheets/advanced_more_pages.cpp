// The installation pages of the Advanced Configuration sheet.
#include "panel/sheets/advanced_more_pages.h"

#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "panel/resources/conf_page_templates.h"
#include "panel/resources/wx_text.h"
#include "panel/sheets/advanced_sheet.h"
#include "panel/sheets/page_controls.h"
#include "panel/shell/admin_message.h"
#include "panel/shell/data_exchange.h"
#include "panel/shell/list_box_helpers.h"
#include "panel/shell/simple_edit_dialogs.h"
#include "panel/shell/validators.h"

#include <wx/listbox.h>

#include <array>
#include <climits>

namespace brask {
namespace {

// Backs the logging, white list and general pages of the advanced settings. Each page hands its
// plain key-bound controls to the base class through constructor tables and treats by hand only
// what needs a conversion or a cross-check. Each override calls its base version, and the exchange
// overrides do so first because their checks read the values it has moved. SaveFields then stores
// the extra members. List edits stay in the list box until an exchange copies them into the member
// that is saved.
constexpr uint32_t kMegabyteShift = 20;
constexpr const char* kAddressDialog = "EditIP";

// The codes of language items 1 to 5.
constexpr std::array<const char*, 5> kLanguageCodes = {"ENG", "DEU", "FRA", "ITA", "ESP"};

void Warn(const SharedString& text) {
  AdminMessage(kMessageIconWarning, kAdminTitle).AppendText(text).Apply(AdminMessage::Show);
}

} // namespace

// Joins the yes-or-no answer and the output text into one value, so a caller cannot go on with the
// text of a refused address.
std::optional<SharedString> NormalizeIpNetworkText(const SharedString& text) {
  SharedString normalised;
  if (!IsStorableIpNetworkText(text, normalised)) {
    return std::nullopt;
  }
  return normalised;
}

SharedString LanguageCodeOfItem(int32_t index) {
  // Item 0, automatic detection, has no code and gives the empty text, as does -1 for no
  // selection. Item 2 gives "DEU", the second entry.
  if (index < 1 || index > static_cast<int32_t>(kLanguageCodes.size())) {
    return SharedString();
  }
  return SharedString(kLanguageCodes[static_cast<size_t>(index - 1)]);
}

// ---- DiskThresholdField ----------------------------------------------------------------------

void DiskThresholdField::Load(int32_t storedBytes) {
  stored_ = storedBytes;
  megabytes = DiskFullAlertMegabytes(storedBytes);
  loadedMegabytes_ = megabytes;
}

int32_t DiskThresholdField::ValueToStore() const {
  // An untouched field returns the original bytes, so opening and saving the page does not round
  // the setting. With 50000000 stored it returns 50000000, although that is no whole number of
  // megabytes. A newly typed 100 gives 100 << 20 = 104857600.
  if (megabytes == loadedMegabytes_) {
    return stored_;
  }
  // The exchange has refused a number above kLargestDiskThresholdMegabytes.
  return static_cast<int32_t>(megabytes << kMegabyteShift);
}

// Compares numbers, not keystrokes: typing another number and then the first one again counts as
// unchanged.
bool DiskThresholdField::Changed() const {
  return megabytes != loadedMegabytes_;
}

// ---- Admin -----------------------------------------------------------------------------------

Cwm_ConfAdmPage::Cwm_ConfAdmPage(const SharedString& templateName)
    : AdvancedConfigPage(templateName,
                         {
                             {kCtlLogFont, keyname::AdminLogFont},
                             {kCtlLogPath, keyname::AdminLogPath},
                         },
                         {
                             {kCtlShowLogFile, keyname::AdminShowLogFile, 0, true},
                             {kCtlCheckDir, keyname::AdminCheckDir, 0, true},
                         },
                         {{kCtlLogFontSize, keyname::AdminLogFontSize}}) {
}

void Cwm_ConfAdmPage::PrepareControls() {
  AdvancedConfigPage::PrepareControls();
  BindBrowseFolder();
}

void Cwm_ConfAdmPage::UpdateControlStates() {
  // A missing field counts as switched off, so the log controls are then disabled.
  const KeyFlag* showLog = FlagField(kCtlShowLogFile);
  const bool enable = showLog != nullptr && showLog->value != 0;
  EnableControls(*this, {kCtlLogPath, kCtlLogFont, kCtlLogFontSize, kCtlLogBrowse}, enable);
}

void Cwm_ConfAdmPage::DoDataExchange(CDataExchange& dx) {
  AdvancedConfigPage::DoDataExchange(dx);
  const KeyFlag* showLog = FlagField(kCtlShowLogFile);
  const KeyFlag* checkDir = FlagField(kCtlCheckDir);
  const KeyText* logPath = TextField(kCtlLogPath);
  // The folder is checked only when both boxes are ticked, as they stand on the page being saved.
  // With logging off, a path to a folder that is gone does not block the save. The path control is
  // prepared first so that a failure is tied to it.
  if (dx.IsSaving() && !dx.Failed() && showLog->value != 0 && checkDir->value != 0) {
    (void)dx.PrepareControl(kCtlLogPath);
    ValidateDirectoryExists(dx, logPath->value, true);
  }
}

// ---- White List ------------------------------------------------------------------------------

Cwm_ConfAWLPage::Cwm_ConfAWLPage(const SharedString& templateName)
    : AdvancedConfigPage(templateName, {},
                         {
                             {kCtlAwlMaster, keyname::InboundAWL},
                             {kCtlAwlClient, keyname::OutboundAWL},
                             {kCtlAwlCacheNeg, keyname::OutboundAWLCacheNeg},
                             {kCtlAwlVerbose, keyname::VerboseAWL},
                         },
                         {}) {
}

void Cwm_ConfAWLPage::PrepareControls() {
  // The item order carries meaning: SaveFields stores item 0, UDP, as 1 and anything else as 0.
  // The lists are filled before the base prepares the page.
  for (const int32_t id : {kCtlAwlMasterUdp, kCtlAwlClientUdp}) {
    FillItems(*this, id, {&kRowProtocolUdp, &kRowProtocolTcp});
  }
  AdvancedConfigPage::PrepareControls();
  // These controls are not in the constructor's tables, so their change notifications are bound
  // here.
  BindChangeNotifications({kCtlAwlMasterAddress, kCtlAwlMasterUdp, kCtlAwlClientUdp});
  if (wxListBox* list = AllowedList()) {
    TrackListBoxCurrentLine(*list);
  }
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent& /*event*/) { OnNewAddress(); }, kCtlAwlNew);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent& /*event*/) { OnEditAddress(); }, kCtlAwlEdit);
  Bind(
      wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent& /*event*/) { OnEditAddress(); }, kCtlAwlAllowed);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent& /*event*/) { OnDeleteAddresses(); }, kCtlAwlDelete);
}

void Cwm_ConfAWLPage::UpdateControlStates() {
  EnableListButtons(*this, kCtlAwlAllowed, kCtlAwlNew, kCtlAwlEdit, kCtlAwlDelete);
}

void Cwm_ConfAWLPage::DoDataExchange(CDataExchange& dx) {
  AdvancedConfigPage::DoDataExchange(dx);
  DdxListBoxStrings(dx, kCtlAwlAllowed, allowed);
  DdxSelectionIndex(dx, kCtlAwlMasterUdp, masterUdpIndex);
  DdxSelectionIndex(dx, kCtlAwlClientUdp, clientUdpIndex);
  DdxText(dx, kCtlAwlMasterAddress, masterAddress);
  ValidateIniText(dx, masterAddress, IniTextForm::NarrowValue);
  const KeyFlag* client = FlagField(kCtlAwlClient);
  // The address may stay empty while the client box is off, and is required once it is on.
  if (client->value != 0) {
    ValidateNotBlank(dx, masterAddress);
  }
  // After a failed exchange the buttons are left as they were.
  if (!dx.Failed()) {
    UpdateControlStates();
  }
}

void Cwm_ConfAWLPage::SaveFields() {
  AdvancedConfigPage::SaveFields();
  StoreTextKey(keyname::OutboundAWLIP, masterAddress, false);
  // The keys ask whether UDP is used, so the index is inverted: item 0 becomes 1 and item 1
  // becomes 0. No selection, -1, is stored as 0 too, which means TCP.
  StoreFlagKey(keyname::InboundAWLUDP, masterUdpIndex == 0 ? 1 : 0);
  StoreFlagKey(keyname::OutboundAWLUDP, clientUdpIndex == 0 ? 1 : 0);
  ConfigStore* store = GetAppContext() == nullptr ? nullptr : GetAppContext()->GetConfig();
  if (store != nullptr) {
    // The result is used only by the assertion. Where assertions are compiled out, a refused list
    // goes unreported.
    const bool stored = store->SetStringListByName(keyname::InboundAWLAllowIP, allowed);
    wxASSERT_MSG(stored, "InboundAWLAllowIP is a registered address list");
    (void)stored;
  }
}

wxListBox* Cwm_ConfAWLPage::AllowedList() {
  return dynamic_cast<wxListBox*>(FindWindow(kCtlAwlAllowed));
}

// Repeats until the text is a valid address or network, or the dialog ends with anything but 1. On
// true, text holds the normalised form. On false it may still hold a refused entry, so callers
// must not use it.
bool Cwm_ConfAWLPage::AskForAddress(SharedString& text) {
  for (;;) {
    if (RunSimpleEditDialog(this, kAddressDialog, text, 0) != 1) {
      return false;
    }
    if (std::optional<SharedString> normalised = NormalizeIpNetworkText(text)) {
      text = *normalised;
      return true;
    }
    // Opened again on the text typed, so that it can be corrected.
    Warn(InvalidIpNetworkMessage());
  }
}

void Cwm_ConfAWLPage::OnNewAddress() {
  wxListBox* list = AllowedList();
  SharedString text;
  // The list test comes first, so without a list box no dialog opens.
  if (list == nullptr || !AskForAddress(text)) {
    return;
  }
  (void)ListBoxAddString(*list, text);
  UpdateControlStates();
  SetModified(true);
}

void Cwm_ConfAWLPage::OnEditAddress() {
  wxListBox* list = AllowedList();
  int position = -1;
  SharedString text;
  // The order of the tests matters: the selection supplies the position and the text that the
  // dialog then starts from. With nothing selected the handler ends before any dialog, which also
  // covers a double click that hits no entry.
  if (list == nullptr || !GetSelectedListBoxText(*list, position, text) || !AskForAddress(text)) {
    return;
  }
  ListBoxReplaceString(*list, position, text);
  UpdateControlStates();
  SetModified(true);
}

void Cwm_ConfAWLPage::OnDeleteAddresses() {
  wxListBox* list = AllowedList();
  if (list == nullptr) {
    return;
  }
  DeleteSelectedListBoxItems(*list);
  UpdateControlStates();
  SetModified(true);
}

// ---- Advanced --------------------------------------------------------------------------------

Cwm_ConfAdvPage::Cwm_ConfAdvPage(const SharedString& templateName)
    : AdvancedConfigPage(templateName,
                         {
                             {kCtlTempPath, keyname::TempPath},
                             {kCtlSpamFolder, keyname::SpamFolder, TextCheck::SmtpAddress},
                         },
                         {
                             {kCtlForceScreenOutput, keyname::ForceScreenOutput},
                             {kCtlInboundPerRecipient, keyname::InboundDuplicateForEachSendTo},
                             {kCtlOutboundPerRecipient, keyname::OutboundDuplicateForEachSendTo},
                         },
                         {}) {
}

void Cwm_ConfAdvPage::PrepareControls() {
  // The order must match kLanguageCodes, shifted by one for the automatic entry: German is item 2
  // here and the second code there.
  FillItems(*this, kCtlLanguage,
            {&kRowLanguageAutoDetect, &kRowLanguageEnglish, &kRowLanguageGerman,
             &kRowLanguageFrench, &kRowLanguageItalian, &kRowLanguageSpanish});
  AdvancedConfigPage::PrepareControls();
  // The number and the language are members of this page and not table fields, so their
  // notifications are bound separately.
  BindChangeNotifications({kCtlDiskFullAlert, kCtlLanguage});
}

void Cwm_ConfAdvPage::DoDataExchange(CDataExchange& dx) {
  AdvancedConfigPage::DoDataExchange(dx);
  // The stored setting decides, not the Admin page's box: a box changed there counts once it
  // has been written.
  if (dx.IsSaving() && !dx.Failed() && LoadIntKey(keyname::AdminCheckDir) != 0) {
    (void)dx.PrepareControl(kCtlTempPath);
    ValidateDirectoryExists(dx, TextField(kCtlTempPath)->value, true);
  }
  DdxUInt(dx, kCtlDiskFullAlert, diskThreshold.megabytes, {0, kLargestDiskThresholdMegabytes});
  // An unchanged number skips this check, so a threshold that was already stored is not held
  // against the limit here. A typed 3000000000 does not fit a signed number, becomes -1 and fails
  // the minimum of 0.
  if (dx.IsSaving() && !dx.Failed() && diskThreshold.Changed()) {
    // A number beyond the signed range is refused like any other out-of-range number.
    const int32_t typed = diskThreshold.megabytes > static_cast<uint32_t>(INT32_MAX)
                              ? -1
                              : static_cast<int32_t>(diskThreshold.megabytes);
    DdvMinMaxInt(dx, typed, 0, static_cast<int32_t>(kLargestDiskThresholdMegabytes));
  }
  DdxSelectionIndex(dx, kCtlLanguage, languageIndex);
}

void Cwm_ConfAdvPage::SaveFields() {
  AdvancedConfigPage::SaveFields();
  // Stored through ValueToStore and not from the number shown, which would lose the bytes below a
  // whole megabyte.
  StoreIntKey(keyname::DiskFullAlert, diskThreshold.ValueToStore());
  StoreTextKey(keyname::Language, WxFromAnsi(LanguageCodeOfItem(languageIndex)), false);
}

} // namespace brask
