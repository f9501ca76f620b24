// The Logfiles, History and Statistic pages of the Options sheet.
#include "panel/sheets/log_pages.h"

#include "config/config_keys.h"
#include "panel/resources/log_page_templates.h"
#include "panel/sheets/page_controls.h"
#include "panel/shell/data_exchange.h"
#include "panel/shell/validators.h"

namespace brask {
namespace {

// The keys of one daily file.
struct DailyFileKeys {
  const char* write;
  const char* folder;
  const char* purge;
};

constexpr DailyFileKeys kLogFileKeys = {keyname::WriteLogFile, keyname::LogPath,
                                        keyname::LogFilePurgeDays};
constexpr DailyFileKeys kHistoryKeys = {keyname::KeepMessageFile, keyname::HistPath,
                                        keyname::HistPurgeDays};

// The Statistic page's blocks in page order, their keys and controls side by side.
constexpr std::array<DailyFileKeys, 4> kStatisticKeys = {{
    {keyname::WriteStatisticFile, keyname::StatisticPath, keyname::StatisticPurgeDays},
    {keyname::WriteSpamStatisticFile, keyname::SpamStatisticPath, keyname::SpamStatisticPurgeDays},
    {keyname::WriteSendStatisticFile, keyname::SendStatisticPath, keyname::SendStatisticPurgeDays},
    {keyname::WriteVirusStatisticFile, keyname::VirusStatisticPath,
     keyname::VirusStatisticPurgeDays},
}};
constexpr std::array<const DailyFileControls*, 4> kStatisticControls = {
    &kCtlStatBlock, &kCtlSpamStatBlock, &kCtlSendStatBlock, &kCtlVirusStatBlock};
// The virus block, the one whose purge box is exchanged after the days fields of the others.
constexpr size_t kVirusBlock = 3;

void LoadDailyFile(DailyFileSetting& file, const DailyFileKeys& keys) {
  file.write = LoadIntKey(keys.write);
  file.folder = LoadTextKeyForEdit(keys.folder);
  file.purge.Load(keys.purge);
}

void SaveDailyFile(const DailyFileSetting& file, const DailyFileKeys& keys) {
  StoreTextKey(keys.folder, file.folder, true);
  StoreFlagKey(keys.write, file.write);
  file.purge.Store(keys.purge);
}

// The switch, folder and purge boxes as state checks; the days field marks the page modified.
void BindDailyFile(ConfigPage& page, DailyFileSetting& file, const DailyFileControls& ids) {
  page.BindStateCheck(ids.write, file.write);
  page.BindStateCheck(ids.purge, file.purge.purge);
  page.BindChangeNotifications({ids.days});
  page.BindBrowseFolder(ids.browse, ids.folder);
}

void EnableDailyFile(wxWindow& page, const DailyFileSetting& file, const DailyFileControls& ids) {
  const bool on = file.write != 0;
  EnableControls(page, {ids.folder, ids.browse, ids.purge}, on);
  EnableControls(page, {ids.days}, on && file.purge.purge != 0);
}

// The folder's text; nothing "brask.ini" cannot hold as a value.
void DdxFolder(CDataExchange& dx, int32_t controlId, wxString& folder) {
  DdxText(dx, controlId, folder);
  ValidateIniText(dx, folder, IniTextForm::NarrowValue);
}

// While the file is switched on and the stored AdminCheckDir is yes: the folder must exist, or
// the user must say to go on. The focus goes to the folder on a refusal.
void CheckFolder(CDataExchange& dx, int32_t controlId, const DailyFileSetting& file) {
  if (!dx.IsSaving() || dx.Failed() || file.write == 0 || LoadIntKey(keyname::AdminCheckDir) == 0) {
    return;
  }
  // The folder as it is saved: trailing blanks belong to no folder name.
  wxString folder = file.folder;
  folder.erase(folder.find_last_not_of(' ') + 1);
  (void)dx.PrepareControl(controlId);
  ValidateDirectoryExists(dx, folder, true);
}

// A whole block in the order of the Logfiles and History pages: the switch, the folder with its
// check, the purge box, the days.
void DdxDailyFile(CDataExchange& dx, DailyFileSetting& file, const DailyFileControls& ids) {
  DdxCheck(dx, ids.write, file.write);
  DdxFolder(dx, ids.folder, file.folder);
  CheckFolder(dx, ids.folder, file);
  DdxCheck(dx, ids.purge, file.purge.purge);
  DdxUInt(dx, ids.days, file.purge.days);
}

} // namespace

// ---- PurgeField ------------------------------------------------------------------------------

void PurgeField::Load(const char* name) {
  const uint32_t stored = LoadNumber(name);
  purge = stored != 0 ? 1 : 0;
  days = stored != 0 ? stored : kDefaultPurgeDays;
}

void PurgeField::Store(const char* name) const {
  StoreNumber(name, purge != 0 ? days : 0);
}

// ---- Logfiles --------------------------------------------------------------------------------

Cwm_IniLogPage::Cwm_IniLogPage(const SharedString& templateName) : ConfigPage(templateName) {
}

bool Cwm_IniLogPage::LoadFromConfig() {
  LoadDailyFile(logFile, kLogFileKeys);
  verbose = LoadIntKey(keyname::Verbose);
  verboseTransfer = LoadIntKey(keyname::VerboseTransfer);
  dumpHeader = LoadIntKey(keyname::DumpSMTPHeader);
  return ConfigPage::LoadFromConfig();
}

void Cwm_IniLogPage::PrepareControls() {
  BindDailyFile(*this, logFile, kCtlLogfileBlock);
  BindChangeNotifications(
      {kCtlLogfileVerbose, kCtlLogfileTransfer, kCtlLogfileHeader, kCtlLogfileBlock.folder});
}

void Cwm_IniLogPage::UpdateControlStates() {
  EnableDailyFile(*this, logFile, kCtlLogfileBlock);
}

void Cwm_IniLogPage::DoDataExchange(CDataExchange& dx) {
  DdxDailyFile(dx, logFile, kCtlLogfileBlock);
  DdxCheck(dx, kCtlLogfileVerbose, verbose);
  DdxCheck(dx, kCtlLogfileTransfer, verboseTransfer);
  DdxCheck(dx, kCtlLogfileHeader, dumpHeader);
  UpdateControlStates();
}

void Cwm_IniLogPage::SaveFields() {
  SaveDailyFile(logFile, kLogFileKeys);
  StoreFlagKey(keyname::Verbose, verbose);
  StoreFlagKey(keyname::VerboseTransfer, verboseTransfer);
  StoreFlagKey(keyname::DumpSMTPHeader, dumpHeader);
}

// ---- History ---------------------------------------------------------------------------------

Cwm_IniHistPage::Cwm_IniHistPage(const SharedString& templateName) : ConfigPage(templateName) {
}

bool Cwm_IniHistPage::LoadFromConfig() {
  LoadDailyFile(history, kHistoryKeys);
  return ConfigPage::LoadFromConfig();
}

void Cwm_IniHistPage::PrepareControls() {
  BindDailyFile(*this, history, kCtlHistBlock);
}

void Cwm_IniHistPage::UpdateControlStates() {
  EnableDailyFile(*this, history, kCtlHistBlock);
}

void Cwm_IniHistPage::DoDataExchange(CDataExchange& dx) {
  DdxDailyFile(dx, history, kCtlHistBlock);
  UpdateControlStates();
}

void Cwm_IniHistPage::SaveFields() {
  SaveDailyFile(history, kHistoryKeys);
}

// ---- Statistic -------------------------------------------------------------------------------

Cwm_IniStatPage::Cwm_IniStatPage(const SharedString& templateName) : ConfigPage(templateName) {
}

bool Cwm_IniStatPage::LoadFromConfig() {
  for (size_t i = 0; i < files.size(); ++i) {
    LoadDailyFile(files[i], kStatisticKeys[i]);
  }
  longDate = LoadIntKey(keyname::StatisticFileLongDate);
  return ConfigPage::LoadFromConfig();
}

void Cwm_IniStatPage::PrepareControls() {
  for (size_t i = 0; i < files.size(); ++i) {
    BindDailyFile(*this, files[i], *kStatisticControls[i]);
  }
  BindChangeNotifications({kCtlStatLongDate});
}

void Cwm_IniStatPage::UpdateControlStates() {
  bool any = false;
  for (size_t i = 0; i < files.size(); ++i) {
    EnableDailyFile(*this, files[i], *kStatisticControls[i]);
    any = any || files[i].write != 0;
  }
  EnableControls(*this, {kCtlStatLongDate}, any);
}

void Cwm_IniStatPage::DoDataExchange(CDataExchange& dx) {
  for (size_t i = 0; i < files.size(); ++i) {
    const DailyFileControls& ids = *kStatisticControls[i];
    DdxCheck(dx, ids.write, files[i].write);
    DdxFolder(dx, ids.folder, files[i].folder);
    if (i != kVirusBlock) {
      DdxCheck(dx, ids.purge, files[i].purge.purge);
    }
    CheckFolder(dx, ids.folder, files[i]);
  }
  for (size_t i = 0; i < files.size(); ++i) {
    const DailyFileControls& ids = *kStatisticControls[i];
    if (i == kVirusBlock) {
      DdxCheck(dx, ids.purge, files[i].purge.purge);
    }
    DdxUInt(dx, ids.days, files[i].purge.days);
  }
  DdxCheck(dx, kCtlStatLongDate, longDate);
  UpdateControlStates();
}

void Cwm_IniStatPage::SaveFields() {
  for (size_t i = 0; i < files.size(); ++i) {
    StoreTextKey(kStatisticKeys[i].folder, files[i].folder, true);
    StoreFlagKey(kStatisticKeys[i].write, files[i].write);
  }
  StoreFlagKey(keyname::StatisticFileLongDate, longDate);
  for (size_t i = 0; i < files.size(); ++i) {
    files[i].purge.Store(kStatisticKeys[i].purge);
  }
}

} // namespace brask
