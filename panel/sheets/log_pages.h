// The record-keeping pages of the Options sheet's General group, its second to fourth pages: the
// daily log files, the history copies of messages and the four daily statistics files.
//
// Logfiles (template "IniLog", tab "Logfiles", help anchor "logfiles"):
//   11  "Write logfile"          WriteLogFile        switches 8, 14 and 141
//   8   "Directory:"             LogPath             14 "B&rowse..." picks it
//   141 "Purge logfiles after"   LogFilePurgeDays    124 its days (enabled with 11 and 141)
//   10, 47, 17                   Verbose, DumpSMTPHeader, VerboseTransfer
// History ("IniHist", "History", "history"): 452 KeepMessageFile switches 453 HistPath (454
// picks it) and 455 HistPurgeDays with its days 456.
// Statistic ("IniStat", "Statistic", "statistic"): four like blocks over WriteStatisticFile /
// StatisticPath / StatisticPurgeDays (12, 9, 13, 393, 396), WriteSpamStatisticFile /
// SpamStatisticPath / SpamStatisticPurgeDays (261 ...), WriteSendStatisticFile /
// SendStatisticPath / SendStatisticPurgeDays (654 ...), WriteVirusStatisticFile /
// VirusStatisticPath / VirusStatisticPurgeDays (264 ...), and 267 StatisticFileLongDate, enabled
// while any of the four write switches is set. The page writes these thirteen keys and no other.
//
// Purge rule: the key holds days, 0 meaning never purge. The purge box loads ticked whenever the
// stored days are not 0, whatever the file's switch (so a visit never loses the days: the box
// then shows ticked and, with the switch clear, disabled); the days field shows the stored days,
// or 30 for 0. The key gets the days while the box is ticked (enabled or not), else 0.
//
// Folder rule: while the file's switch is ticked and the stored AdminCheckDir is yes, a save
// asks "Directory ... not found!" / "Would you like to continue?" for a folder that does not
// exist; No keeps the page open on the folder and writes nothing. A blank folder is not tested.
// Folders refuse what "brask.ini" cannot hold and lose their trailing blanks on save.
//
// Typing in the History and Statistic folders does not mark the page modified (OK still saves
// them); typing in the Logfiles folder and every days field does.
//
// GUI thread only.
#pragma once

#include "panel/sheets/config_page.h"

#include <wx/string.h>

#include <array>
#include <cstdint>

namespace brask {

struct DailyFileControls;

// The days a purge check box and its field show when the key holds 0 (never purge).
inline constexpr uint32_t kDefaultPurgeDays = 30;

// A purge key: the check box's state and the days field.
struct PurgeField {
  // Ticked when the stored days are not 0; the days are the stored ones, or 30 for 0.
  void Load(const char* name);
  // The days while ticked, else 0.
  void Store(const char* name) const;

  int32_t purge = 0;
  uint32_t days = kDefaultPurgeDays;
};

// One file the server writes day by day: its switch, its folder and its purge rule.
struct DailyFileSetting {
  int32_t write = 0;
  wxString folder;
  PurgeField purge;
};

// NOLINTBEGIN(readability-identifier-naming): the page classes keep their names.
class Cwm_IniLogPage : public ConfigPage {
public:
  explicit Cwm_IniLogPage(const SharedString& templateName);

  // LogPath, WriteLogFile, LogFilePurgeDays, Verbose, VerboseTransfer, DumpSMTPHeader.
  bool LoadFromConfig() override;
  // 11 and 141 as state checks; 10, 17, 47, 8 and 124 mark the page modified; 14 picks 8.
  void PrepareControls() override;
  // 8, 14, 141 with 11; 124 with 11 and 141.
  void UpdateControlStates() override;
  // 11; 8 with the folder check; 141; 124 (unsigned); 10; 17; 47; UpdateControlStates.
  void DoDataExchange(CDataExchange& dx) override;
  void SaveFields() override;

  DailyFileSetting logFile;
  int32_t verbose = 0;
  int32_t verboseTransfer = 0;
  int32_t dumpHeader = 0;
};

class Cwm_IniHistPage : public ConfigPage {
public:
  explicit Cwm_IniHistPage(const SharedString& templateName);

  // KeepMessageFile, HistPath, HistPurgeDays.
  bool LoadFromConfig() override;
  // 452 and 455 as state checks; 456 marks the page modified, 453 does not; 454 picks 453.
  void PrepareControls() override;
  // 453, 454, 455 with 452; 456 with 452 and 455.
  void UpdateControlStates() override;
  // 452; 453 with the folder check; 455; 456 (unsigned); UpdateControlStates.
  void DoDataExchange(CDataExchange& dx) override;
  void SaveFields() override;

  DailyFileSetting history;
};

class Cwm_IniStatPage : public ConfigPage {
public:
  explicit Cwm_IniStatPage(const SharedString& templateName);

  // The four switches, folders and purge keys, and StatisticFileLongDate.
  bool LoadFromConfig() override;
  // The four write and four purge check boxes as state checks; 267 and the days fields mark the
  // page modified, the folders do not; each block's button picks its folder.
  void PrepareControls() override;
  // Per block folder, button and purge box with its switch, days with switch and purge box;
  // 267 while any switch is ticked.
  void UpdateControlStates() override;
  // Per block (statistics, SMTP blocking, SMTP send, virus) the switch, the folder, the purge
  // box of the first three and the folder check; then 396, 397, 659, 395, 398, 267;
  // UpdateControlStates.
  void DoDataExchange(CDataExchange& dx) override;
  void SaveFields() override;

  // In the order statistics, SMTP blocking, SMTP send, virus.
  std::array<DailyFileSetting, 4> files;
  int32_t longDate = 0;
};

// NOLINTEND(readability-identifier-naming)

} // namespace brask
