// The page layouts of the configuration sheets (the Options sheet and its wizard form), one per
// template base name, in every language. The page registry holds them from the beginning:
//   "WizSpam" (tab "Spam"): the group box 3 "Default Spam Blocking" around the drop-down combo
//   box 567 (unsorted) that chooses the spam-blocking level of the first-run wizard;
//   "IniStd" (tab "Exchange"): group "Postmaster" with the address edit 18 and the check box 177;
//   group "Exchange" with the host edit 48, the port edit 49 and its two hints, the check boxes
//   65 and 117, the user edit 118, the password edit 119 (characters hidden) and the button 138
//   "Specify by e-mail domain...";
//   "IniCon" (tab "Connections"): group "Outbound Message Routing" with the drop-down list 482
//   (filled by the page), the button 138, the smart host edit 20 with its note, the DNS server
//   edit 35 and the check box 66; group "Connection limit" with the number edits 99, 589, 100 and
//   101.
// The control ids are the window ids, so a page's handlers and the tests find its controls by id.
// GUI thread only.
#pragma once

#include "foundation/message_text.h"
#include "panel/resources/resource_registry.h"

#include <cstdint>
#include <span>

namespace brask {

#include "panel/resources/sheet_page_rows.inc"

inline constexpr const char* kWizSpamTemplateName = "WizSpam";
inline constexpr int32_t kCtlWizSpamGroup = 3;
inline constexpr int32_t kCtlWizSpamLevel = 567;

inline constexpr const char* kIniStdTemplateName = "IniStd";
inline constexpr int32_t kCtlStdPostmaster = 18;
inline constexpr int32_t kCtlStdNewVersionDsn = 177;
inline constexpr int32_t kCtlStdExchHost = 48;
inline constexpr int32_t kCtlStdExchPort = 49;
inline constexpr int32_t kCtlStdRefuseInbound = 65;
inline constexpr int32_t kCtlStdAuth = 117;
inline constexpr int32_t kCtlStdAuthUser = 118;
inline constexpr int32_t kCtlStdAuthPassword = 119;
// The route list button of both pages.
inline constexpr int32_t kCtlRoutesByDomain = 138;

inline constexpr const char* kIniConTemplateName = "IniCon";
inline constexpr int32_t kCtlConRouting = 482;
inline constexpr int32_t kCtlConSmartHost = 20;
inline constexpr int32_t kCtlConNameServer = 35;
inline constexpr int32_t kCtlConRefuseInbound = 66;
inline constexpr int32_t kCtlConMaxInbound = 99;
inline constexpr int32_t kCtlConMaxRecipients = 589;
inline constexpr int32_t kCtlConMaxOutbound = 100;
inline constexpr int32_t kCtlConMaxPerHost = 101;

// The language-prefixed page entries of these layouts.
std::span<const PageTemplate> SheetPageTemplates();

} // namespace brask
