// The page layouts of the Attachment and Exploit pages of the Options sheet, in every language.
// Both pages hold an inbound and an outbound group box (side by side on the Attachment page, one
// below the other on the Exploit page):
//   "IniAtt" (tab "Attachment"): per group the drop-down list of the only/except choice (241,
//   242; filled by the page), the list box of file-name patterns (57, 102; several lines
//   selectable, put in order by the page's binding) with "&New", "&Edit", "&Delete" (58-60,
//   103-105), "&Add Unsafe" (288, 289) and the Exclude button (286 "E&xclude...", 287
//   "Ex&clude...") beside it, the check box "Block these files even when they are in a zip file"
//   (464, 465) and the action's drop-down list after "Action:" (61, 106; filled by the page);
//   "IniExpl" (tab "Exploit"): per group the check box "Block all exploits" (303, 304), the eight
//   exploit tests indented below it, then the action's drop-down list (320, 321) and the Exclude
//   button (286, 287).
// The control ids are the window ids. GUI thread only.
#pragma once

#include "foundation/message_text.h"
#include "panel/resources/resource_registry.h"

#include <array>
#include <cstdint>
#include <span>

namespace brask {

#include "panel/resources/attachment_page_rows.inc"

inline constexpr const char* kIniAttTemplateName = "IniAtt";
inline constexpr const char* kIniExplTemplateName = "IniExpl";

// The Exclude buttons of both pages.
inline constexpr int32_t kCtlInboundExclude = 286;
inline constexpr int32_t kCtlOutboundExclude = 287;

// "IniAtt": inbound.
inline constexpr int32_t kCtlAttInboundInvert = 241;
inline constexpr int32_t kCtlAttInboundList = 57;
inline constexpr int32_t kCtlAttInboundNew = 58;
inline constexpr int32_t kCtlAttInboundEdit = 59;
inline constexpr int32_t kCtlAttInboundDelete = 60;
inline constexpr int32_t kCtlAttInboundAddUnsafe = 288;
inline constexpr int32_t kCtlAttInboundInZip = 464;
inline constexpr int32_t kCtlAttInboundAction = 61;
// "IniAtt": outbound.
inline constexpr int32_t kCtlAttOutboundInvert = 242;
inline constexpr int32_t kCtlAttOutboundList = 102;
inline constexpr int32_t kCtlAttOutboundNew = 103;
inline constexpr int32_t kCtlAttOutboundEdit = 104;
inline constexpr int32_t kCtlAttOutboundDelete = 105;
inline constexpr int32_t kCtlAttOutboundAddUnsafe = 289;
inline constexpr int32_t kCtlAttOutboundInZip = 465;
inline constexpr int32_t kCtlAttOutboundAction = 106;

// "IniExpl": the check boxes of one half in the order the page shows them ("Block all exploits"
// first, then the eight tests it governs), and the half's action.
inline constexpr std::array<int32_t, 9> kCtlExplInboundChecks = {303, 225, 305, 189, 462,
                                                                 519, 521, 247, 308};
inline constexpr std::array<int32_t, 9> kCtlExplOutboundChecks = {304, 226, 306, 190, 463,
                                                                  520, 522, 248, 309};
inline constexpr int32_t kCtlExplInboundAction = 320;
inline constexpr int32_t kCtlExplOutboundAction = 321;

// The language-prefixed page entries of the two layouts.
std::span<const PageTemplate> AttachmentPageTemplates();

} // namespace brask
