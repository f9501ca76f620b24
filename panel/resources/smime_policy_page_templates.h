// The page layouts of the last three pages of the Options sheet's S/MIME group, in every language:
//   "IniSMIMEInPol" (tab "Inbound Policy"), "IniSMIMEOutPol" ("Outbound Policy"): the rule list
//   layout (group box 3 with the page's title around the grid placeholder 7, the buttons 583
//   "&New", 584 "&Edit", 585 "&Delete");
//   "IniSMIMEOpt" ("Options"): the group box 3 "Options" with the editable drop-down list 686
//   after "Certificate authority certificate file:" and the check boxes 687 "Collect the public
//   certificate of the sender" and 692 "Log detailed S/MIME description".
// The control ids are the window ids. GUI thread only.
#pragma once

#include "foundation/message_text.h"
#include "panel/resources/resource_registry.h"

#include <cstdint>
#include <span>

namespace brask {

#include "panel/resources/smime_policy_page_rows.inc"

inline constexpr const char* kSmimeInPolicyPageName = "IniSMIMEInPol";
inline constexpr const char* kSmimeOutPolicyPageName = "IniSMIMEOutPol";
inline constexpr const char* kSmimeOptionsPageName = "IniSMIMEOpt";

// "IniSMIMEOpt".
inline constexpr int32_t kCtlSmimeOptGroup = 3;
inline constexpr int32_t kCtlSmimeCaFile = 686;
inline constexpr int32_t kCtlSmimeCollect = 687;
inline constexpr int32_t kCtlSmimeVerbose = 692;

// The language-prefixed page entries of these layouts.
std::span<const PageTemplate> SmimePolicyPageTemplates();

} // namespace brask
