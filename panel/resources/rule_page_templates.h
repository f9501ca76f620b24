// The page layouts of the S/MIME and DKIM rule pages of the Options sheet, in every language:
//   "IniSMIMEVrfy" (tab "Verify"), "IniSMIMESign" ("Sign"), "IniSMIMEDecr" ("Decrypt"),
//   "IniSMIMEEncr" ("Encrypt"), "IniDKIMSign" ("DKIM Sign"): the group box 3 with the page's
//   title around the grid placeholder 7 (a static text "CUGCLASS" the page replaces by its grid)
//   and the buttons 583 "&New", 584 "&Edit", 585 "&Delete";
//   "IniDKIMVrfy" ("DKIM Verify"): the group box 3 "DKIM (...)" with the check box 680 "Verify
//   DKIM signature" and its button 683 "&Exclude...", the check box 708 (ADSP), the check box 679
//   "Block messages when the DKIM signature is not valid", the drop-down list 681 after "Action:"
//   and the button 682 "&Exclude...".
// The control ids are the window ids. GUI thread only.
#pragma once

#include "foundation/message_text.h"
#include "panel/resources/resource_registry.h"

#include <cstdint>
#include <span>

class wxWindow;

namespace brask {

#include "panel/resources/rule_page_rows.inc"

inline constexpr const char* kSmimeVerifyPageName = "IniSMIMEVrfy";
inline constexpr const char* kSmimeSignPageName = "IniSMIMESign";
inline constexpr const char* kSmimeDecryptPageName = "IniSMIMEDecr";
inline constexpr const char* kSmimeEncryptPageName = "IniSMIMEEncr";
inline constexpr const char* kDkimSignPageName = "IniDKIMSign";
inline constexpr const char* kDkimVerifyPageName = "IniDKIMVrfy";

// The rule list pages.
inline constexpr int32_t kCtlRuleGroup = 3;
inline constexpr int32_t kCtlRuleGrid = 7;
inline constexpr int32_t kCtlRuleNew = 583;
inline constexpr int32_t kCtlRuleEdit = 584;
inline constexpr int32_t kCtlRuleDelete = 585;
// The DKIM verification page.
inline constexpr int32_t kCtlDkimBlock = 679;
inline constexpr int32_t kCtlDkimVerify = 680;
inline constexpr int32_t kCtlDkimAction = 681;
inline constexpr int32_t kCtlDkimBlockExclude = 682;
inline constexpr int32_t kCtlDkimVerifyExclude = 683;
inline constexpr int32_t kCtlDkimAdsp = 708;

// The layout of a rule list page: the group box 3 titled title around the grid placeholder 7 and
// the buttons 583, 584, 585 beside it (other rule list pages build theirs with it too).
void BuildRuleListPage(wxWindow& page, const MessageRow& title, uint32_t language);

// The language-prefixed page entries of these layouts.
std::span<const PageTemplate> RulePageTemplates();

} // namespace brask
