// The page layouts of the record-keeping pages of the Options sheet's General group and of its
// Advanced page, in every language:
//   "IniLog" (tab "Logfiles"): the check box 11 "Write logfile", the folder edit 8 after
//   "Directory:" with the button 14 "B&rowse...", the check box 141 "Purge logfiles after" with
//   the days edit 124; group "Diagnostics logging" with the check boxes 10, 47 and 17;
//   "IniHist" (tab "History"): the check box 452, the folder edit 453 with 454 "Br&owse...", the
//   check box 455 with the days edit 456;
//   "IniStat" (tab "Statistic"): four like blocks of a write check box, a folder edit with its
//   "Br&owse..." button and a purge check box with its days edit (statistics 12/9/13/393/396,
//   SMTP blocking 261/262/263/394/397, SMTP send 654/656/657/658/659, virus
//   264/265/266/395/398), then group "Options" with the check box 267;
//   "IniAdv" (tab "Advanced"): group "Outbound SMTP options" with the seconds edits 16, 15, 425;
//   group "Outbound Exchange options" with 51 and 50; group "Check" with the check boxes 53, 236
//   and its hint; group "Size Limit" with the check boxes 143 and 142, each continued by its
//   kilobytes edit (62, 63); group "Language" with the drop-down list 554 (filled by the page).
// The control ids are the window ids. GUI thread only.
#pragma once

#include "foundation/message_text.h"
#include "panel/resources/resource_registry.h"

#include <cstdint>
#include <span>

namespace brask {

#include "panel/resources/log_page_rows.inc"

inline constexpr const char* kIniLogTemplateName = "IniLog";
inline constexpr const char* kIniHistTemplateName = "IniHist";
inline constexpr const char* kIniStatTemplateName = "IniStat";
inline constexpr const char* kIniAdvTemplateName = "IniAdv";

// The controls of one file the server writes day by day: its switch, its folder with the
// folder button, and the purge check box with its days edit.
struct DailyFileControls {
  int32_t write;
  int32_t folder;
  int32_t browse;
  int32_t purge;
  int32_t days;
};

// "IniLog".
inline constexpr DailyFileControls kCtlLogfileBlock = {11, 8, 14, 141, 124};
inline constexpr int32_t kCtlLogfileVerbose = 10;
inline constexpr int32_t kCtlLogfileHeader = 47;
inline constexpr int32_t kCtlLogfileTransfer = 17;
// "IniHist".
inline constexpr DailyFileControls kCtlHistBlock = {452, 453, 454, 455, 456};
// "IniStat": the four blocks in the order the page shows them, and the long-date option.
inline constexpr DailyFileControls kCtlStatBlock = {12, 9, 13, 393, 396};
inline constexpr DailyFileControls kCtlSpamStatBlock = {261, 262, 263, 394, 397};
inline constexpr DailyFileControls kCtlSendStatBlock = {654, 656, 657, 658, 659};
inline constexpr DailyFileControls kCtlVirusStatBlock = {264, 265, 266, 395, 398};
inline constexpr int32_t kCtlStatLongDate = 267;
// "IniAdv".
inline constexpr int32_t kCtlAdvSmtpNextTry = 16;
inline constexpr int32_t kCtlAdvSmtpExpire = 15;
inline constexpr int32_t kCtlAdvDsnExpire = 425;
inline constexpr int32_t kCtlAdvExchNextTry = 51;
inline constexpr int32_t kCtlAdvExchExpire = 50;
inline constexpr int32_t kCtlAdvCheckExchange = 53;
inline constexpr int32_t kCtlAdvCheckOnAccess = 236;
inline constexpr int32_t kCtlAdvInboundLimit = 143;
inline constexpr int32_t kCtlAdvInboundKilobytes = 62;
inline constexpr int32_t kCtlAdvOutboundLimit = 142;
inline constexpr int32_t kCtlAdvOutboundKilobytes = 63;
inline constexpr int32_t kCtlAdvLanguage = 554;

// The language-prefixed page entries of these layouts.
std::span<const PageTemplate> LogPageTemplates();

} // namespace brask
