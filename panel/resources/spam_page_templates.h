// The page layouts of the Options sheet's main spam checks, in every language:
//   "IniSLS" (tab "SLS/RBL"): the check box 52, the IP-based list box 172 with its buttons 173
//   "&New", 174 "&Edit", 175 "&Delete" and 176 "Add &Common", a note on groups of services, the
//   domain-based list box 457 with 458, 459, 460, the check boxes 238 and 483, the drop-down
//   list 54 after "Action:" and the button 279 "E&xclude...";
//   "IniGrey" ("Greylisting"): the check box 485, the number edits 486, 490, 491, 492 (the last
//   three in seconds), the check boxes 523 and 493 and the button 487 "&Exclude...";
//   "IniBay" ("Bayes"): the learning part (the check box 244, the number edits 249 (kilobytes)
//   and 246, the check box 461 and the address edits 307 and 391), then the filtering part (the
//   check box 243 and the drop-down list 299 that continues its label, the number edit 298 and
//   the drop-down list 245 after "Action:") with the button 280 "&Exclude..." beside it;
//   "IniHeur" ("Heuristic"): the check box 442, the number edit 444, the check box 450, the
//   drop-down list 443 after "Action:" and the button 445 "&Exclude...".
// The list boxes allow several selected lines; the drop-down lists are empty (their pages fill
// them). The control ids are the window ids. GUI thread only.
#pragma once

#include "foundation/message_text.h"
#include "panel/resources/resource_registry.h"

#include <cstdint>
#include <span>

namespace brask {

#include "panel/resources/spam_page_rows.inc"

inline constexpr const char* kSlsTemplateName = "IniSLS";
inline constexpr const char* kGreyTemplateName = "IniGrey";
inline constexpr const char* kBayesTemplateName = "IniBay";
inline constexpr const char* kHeurTemplateName = "IniHeur";

// "IniSLS".
inline constexpr int32_t kCtlSlsEnable = 52;
inline constexpr int32_t kCtlSlsIpList = 172;
inline constexpr int32_t kCtlSlsIpNew = 173;
inline constexpr int32_t kCtlSlsIpEdit = 174;
inline constexpr int32_t kCtlSlsIpDelete = 175;
inline constexpr int32_t kCtlSlsAddCommon = 176;
inline constexpr int32_t kCtlSlsDomainList = 457;
inline constexpr int32_t kCtlSlsDomainNew = 458;
inline constexpr int32_t kCtlSlsDomainEdit = 459;
inline constexpr int32_t kCtlSlsDomainDelete = 460;
inline constexpr int32_t kCtlSlsIpHeader = 238;
inline constexpr int32_t kCtlSlsSmtpLevel = 483;
inline constexpr int32_t kCtlSlsAction = 54;
inline constexpr int32_t kCtlSlsExclude = 279;
// "IniGrey".
inline constexpr int32_t kCtlGreyEnable = 485;
inline constexpr int32_t kCtlGreyMaxSlots = 486;
inline constexpr int32_t kCtlGreyMinTime = 490;
inline constexpr int32_t kCtlGreyMidTime = 491;
inline constexpr int32_t kCtlGreyMaxTime = 492;
inline constexpr int32_t kCtlGreyClassC = 523;
inline constexpr int32_t kCtlGreyVerbose = 493;
inline constexpr int32_t kCtlGreyExclude = 487;
// "IniBay".
inline constexpr int32_t kCtlBayesLearn = 244;
inline constexpr int32_t kCtlBayesMaxSize = 249;
inline constexpr int32_t kCtlBayesMaxWords = 246;
inline constexpr int32_t kCtlBayesCommonWords = 461;
inline constexpr int32_t kCtlBayesFeedSpam = 307;
inline constexpr int32_t kCtlBayesFeedGood = 391;
inline constexpr int32_t kCtlBayesFilter = 243;
inline constexpr int32_t kCtlBayesMethod = 299;
inline constexpr int32_t kCtlBayesSpam = 298;
inline constexpr int32_t kCtlBayesAction = 245;
inline constexpr int32_t kCtlBayesExclude = 280;
// "IniHeur".
inline constexpr int32_t kCtlHeurEnable = 442;
inline constexpr int32_t kCtlHeurValue = 444;
inline constexpr int32_t kCtlHeurVerbose = 450;
inline constexpr int32_t kCtlHeurAction = 443;
inline constexpr int32_t kCtlHeurExclude = 445;

// The language-prefixed page entries of these layouts.
std::span<const PageTemplate> SpamPageTemplates();

} // namespace brask
