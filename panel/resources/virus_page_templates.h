// The page layouts of the Options sheet's Virus group, in every language:
//   "IniViD" (tab "On-Demand Scan"): group "On-Demand Virus Scanner" with the check boxes 26
//   (inbound) and 25 (outbound), the drop-down list 27 after "Virus scanner:" (filled by the
//   page), the program edit 28 after "Executable:" with the button 30 "&Browse...", the
//   arguments edit 29 after "Arguments:", and the note on how the scanner is run;
//   "IniViA" (tab "On-Access Scan"): group "On-Access Virus Scanner" with the check boxes 26 and
//   25, the folder edit 633 after "Directory:" with the button 634 "&Browse...", and two notes;
//   "IniViO" (tab "Options"): the check boxes 188, 476, 477, 688, 179, 475, the buttons 536
//   "Inbound &Exclude..." and 535 "Outbound &Exclude...", and group "Action:" with the drop-down
//   lists 55 "Inbound message:" and 56 "Outbound message:" (filled by the page).
// The two scan pages carry the same check box ids over different keys. The control ids are the
// window ids. GUI thread only.
#pragma once

#include "foundation/message_text.h"
#include "panel/resources/resource_registry.h"

#include <cstdint>
#include <span>

namespace brask {

#include "panel/resources/virus_page_rows.inc"

inline constexpr const char* kIniViDTemplateName = "IniViD";
inline constexpr const char* kIniViATemplateName = "IniViA";
inline constexpr const char* kIniViOTemplateName = "IniViO";

// Both scan pages.
inline constexpr int32_t kCtlVirusScanInbound = 26;
inline constexpr int32_t kCtlVirusScanOutbound = 25;
// "IniViD".
inline constexpr int32_t kCtlVirusPreset = 27;
inline constexpr int32_t kCtlVirusProgram = 28;
inline constexpr int32_t kCtlVirusArguments = 29;
inline constexpr int32_t kCtlVirusBrowseProgram = 30;
// "IniViA".
inline constexpr int32_t kCtlVirusOnAccessFolder = 633;
inline constexpr int32_t kCtlVirusBrowseFolder = 634;
// "IniViO".
inline constexpr int32_t kCtlVirusScanRawMsg = 188;
inline constexpr int32_t kCtlVirusScanZip = 476;
inline constexpr int32_t kCtlVirusSerialize = 477;
inline constexpr int32_t kCtlVirusUseExtension = 688;
inline constexpr int32_t kCtlVirusDebug = 179;
inline constexpr int32_t kCtlVirusScanAlways = 475;
inline constexpr int32_t kCtlVirusInboundExclude = 536;
inline constexpr int32_t kCtlVirusOutboundExclude = 535;
inline constexpr int32_t kCtlVirusInboundAction = 55;
inline constexpr int32_t kCtlVirusOutboundAction = 56;

// The language-prefixed page entries of these layouts.
std::span<const PageTemplate> VirusPageTemplates();

} // namespace brask
