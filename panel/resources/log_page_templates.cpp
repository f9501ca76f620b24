// Layouts of the Logfiles, History, Statistic and Advanced pages.
#include "panel/resources/log_page_templates.h"

#include "panel/resources/box_layout.h"

#include <array>

namespace brask {
namespace {

// Widths of the folder, day, second, kilobyte and language fields, in dialog units.
constexpr int kFolderWidthUnits = 180;
constexpr int kDaysWidthUnits = 30;
constexpr int kSecondsWidthUnits = 50;
constexpr int kKilobytesWidthUnits = 50;
constexpr int kLanguageWidthUnits = 120;
// The width the Check group's hint wraps at, in dialog units.
constexpr int kHintWidthUnits = 300;

// One file's block: the switch, the folder with its button indented under it, the purge line.
void DailyFileBlock(BoxLayout& layout, const DailyFileControls& ids, const MessageRow& write,
                    const MessageRow& browse, const MessageRow& purge) {
  // The five ids in the block are matched by position (write, folder, browse, purge, days), so a
  // block's initializer must keep that order: for {11, 8, 14, 141, 124} the switch is 11, the
  // folder edit 8 and the days edit 124.
  layout.Check(write, ids.write);
  layout.Indent();
  layout.FieldWithButton(kRowLabelRecordDirectory, ids.folder, kFolderWidthUnits, browse,
                         ids.browse);
  layout.CheckWithField(purge, ids.purge, ids.days, kDaysWidthUnits, kRowUnitDays);
  // Pairs with the Indent above. BuildStatPage runs this function four times on one layout, so
  // each block has to hand the layout back at the level where it found it.
  layout.Outdent();
}

// The file block comes before the first Group call, so the write switch, folder and purge line
// stand outside the diagnostics group.
void BuildLogPage(wxWindow& page, uint32_t language) {
  BoxLayout layout(page, language);
  DailyFileBlock(layout, kCtlLogfileBlock, kRowCheckWriteLogFile, kRowButtonBrowseLog,
                 kRowCheckPurgeLogFiles);
  layout.Group(kRowGroupDiagnostics);
  layout.Check(kRowCheckVerbose, kCtlLogfileVerbose);
  layout.Check(kRowCheckDumpHeader, kCtlLogfileHeader);
  layout.Check(kRowCheckVerboseTransfer, kCtlLogfileTransfer);
  layout.Finish();
}

void BuildHistPage(wxWindow& page, uint32_t language) {
  BoxLayout layout(page, language);
  DailyFileBlock(layout, kCtlHistBlock, kRowCheckKeepMessageFile, kRowButtonBrowseRecords,
                 kRowCheckPurgeMessageFiles);
  layout.Finish();
}

// The four blocks share their browse and purge captions; only the ids and the write caption
// differ. The ids follow no common step (12, 9, 13, 393, 396 against 654, 656, 657, 658, 659), so
// take them from the block constants instead of computing them from the first.
void BuildStatPage(wxWindow& page, uint32_t language) {
  BoxLayout layout(page, language);
  DailyFileBlock(layout, kCtlStatBlock, kRowCheckWriteStatistic, kRowButtonBrowseRecords,
                 kRowCheckPurgeFiles);
  DailyFileBlock(layout, kCtlSpamStatBlock, kRowCheckWriteSpamStatistic, kRowButtonBrowseRecords,
                 kRowCheckPurgeFiles);
  DailyFileBlock(layout, kCtlSendStatBlock, kRowCheckWriteSendStatistic, kRowButtonBrowseRecords,
                 kRowCheckPurgeFiles);
  DailyFileBlock(layout, kCtlVirusStatBlock, kRowCheckWriteVirusStatistic, kRowButtonBrowseRecords,
                 kRowCheckPurgeFiles);
  layout.Group(kRowGroupStatOptions);
  layout.Check(kRowCheckLongDate, kCtlStatLongDate);
  layout.Finish();
}

// Each Group call follows the last one directly, with no call between them to end a group.
void BuildAdvPage(wxWindow& page, uint32_t language) {
  BoxLayout layout(page, language);
  layout.Group(kRowGroupSmtpOutbound);
  layout.Field(kRowLabelRetryEvery, kCtlAdvSmtpNextTry, kSecondsWidthUnits, &kRowUnitRetrySeconds);
  layout.Field(kRowLabelRetryFor, kCtlAdvSmtpExpire, kSecondsWidthUnits, &kRowUnitRetrySeconds);
  layout.Field(kRowLabelRetryDsnFor, kCtlAdvDsnExpire, kSecondsWidthUnits, &kRowUnitRetrySeconds);
  layout.Group(kRowGroupExchangeOutbound);
  // The same label rows as in the SMTP group, so only the ids tell the fields apart: 51 and 50
  // here, 16 and 15 there.
  layout.Field(kRowLabelRetryEvery, kCtlAdvExchNextTry, kSecondsWidthUnits, &kRowUnitRetrySeconds);
  layout.Field(kRowLabelRetryFor, kCtlAdvExchExpire, kSecondsWidthUnits, &kRowUnitRetrySeconds);
  layout.Group(kRowGroupCheck);
  layout.Check(kRowCheckCheckExchange, kCtlAdvCheckExchange);
  layout.Check(kRowCheckOnAccessScanner, kCtlAdvCheckOnAccess);
  layout.Note(kRowHintCheckExchange, kHintWidthUnits);
  layout.Group(kRowGroupSizeLimit);
  // The pairs run in opposite directions: check box 143 goes with edit 62, and 142 below with edit
  // 63. An edit's id therefore can't be had by adding a fixed offset to its check box's id.
  layout.CheckWithField(kRowCheckInboundSizeLimit, kCtlAdvInboundLimit, kCtlAdvInboundKilobytes,
                        kKilobytesWidthUnits, kRowUnitKilobytes);
  layout.CheckWithField(kRowCheckOutboundSizeLimit, kCtlAdvOutboundLimit, kCtlAdvOutboundKilobytes,
                        kKilobytesWidthUnits, kRowUnitKilobytes);
  layout.Group(kRowGroupLanguage);
  // No label row is passed; the group title alone says what the list is for.
  layout.Choice(kCtlAdvLanguage, kLanguageWidthUnits);
  layout.Finish();
}

// The array size must grow with the entries: one too many fails to compile, but a size larger than
// the list silently leaves an empty entry at the end.
constexpr std::array<PageTemplate, 4> kLogPageTemplates = {
    PageTemplate{kIniLogTemplateName, true, &kRowCaptionIniLog, BuildLogPage},
    PageTemplate{kIniHistTemplateName, true, &kRowCaptionIniHist, BuildHistPage},
    PageTemplate{kIniStatTemplateName, true, &kRowCaptionIniStat, BuildStatPage},
    PageTemplate{kIniAdvTemplateName, true, &kRowCaptionIniAdv, BuildAdvPage},
};

} // namespace

// The span views a constant with static storage, so it stays valid for the whole run and the
// caller frees nothing.
std::span<const PageTemplate> LogPageTemplates() {
  return kLogPageTemplates;
}

} // namespace brask
