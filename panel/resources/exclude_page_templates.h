// The page layouts of the Options sheet's Global Exclude group, in every language: the five list
// pages, the five feature pages and the two check-list pages.
//   "IniExclAdr" (tab "Exclude - E-mail"): in the group box "Exclude messages with the following
//   e-mail address" two columns: inbound MAIL FROM 193 (194-196, "Add &Common" 451 below them)
//   and RCPT TO 192 (197-199), outbound MAIL FROM 201 (202-204) and RCPT TO 200 (205-207);
//   "IniExclSubj", "IniExclText", "IniExclHTML" ("Exclude - Subject", "- Text", "- HTML"): the
//   group box "Exclude messages with the following string in the subject" (... text, ... HTML)
//   around the "Inbound:" list 330 / 338 / 347 and the "Outbound:" list 334 / 342 / 352 side by
//   side, each with "&New", "&Edit", "&Delete" (list + 1 to + 3);
//   "IniExclIPH" ("Exclude - IP/Host"): the same with "IP Address:" 356 and "Host:" 360;
//   "IniExclAWL" ("Exclude - White List"): the check box 368 heading a box with the check boxes
//   410 and 481, the number edit 369, the note on managing the list by mail and the edits 648
//   and 649; below the box the check box 635;
//   "IniExclSLS" ("Exclude - SLS/RBL"): the check box 52 heading a box with the list 172 (173-175
//   and "Add &Common" 176), the note on groups of services, the list 457 (458-460) and the check
//   box 238;
//   "IniExclDKIM" ("Exclude - DKIM"): the check box 678 heading a box with the list 677 (583-585
//   and "Add &Common" 647);
//   "IniExclSPF" ("Exclude - SPF"): the check box 467 heading a box with the list 702 (583-585 and
//   "Add &Common" 647) and the check box 238;
//   "IniExclOth" ("Exclude - Other"): the group box "Exclude" around the check boxes 389, 390,
//   449 and 467;
//   "IniExclDNSWL" ("Exclude - DNSWL"): the check box 52 (its label holds the DNS white list's
//   web address) heading a box with the check lists 707 "Trustworthiness:" and 706
//   "Categories:"; below the box the check box 238;
//   "IniExclOpt" ("Exclude - Options"): the group boxes "The White list excludes from these
//   methods:" around the check list 643 and "All other exclusions excludes from these methods:"
//   around the check list 644, side by side.
// The list boxes allow several selected lines and are not sorted by the toolkit (their bindings
// order the lines); the check lists are filled by their pages. The control ids are the window ids.
// GUI thread only.
#pragma once

#include "foundation/message_text.h"
#include "panel/resources/resource_registry.h"

#include <cstdint>
#include <span>

namespace brask {

#include "panel/resources/exclude_check_rows.inc"
#include "panel/resources/exclude_page_rows.inc"

inline constexpr const char* kIniExclAdrTemplateName = "IniExclAdr";
inline constexpr const char* kIniExclSubjTemplateName = "IniExclSubj";
inline constexpr const char* kIniExclTextTemplateName = "IniExclText";
inline constexpr const char* kIniExclHtmlTemplateName = "IniExclHTML";
inline constexpr const char* kIniExclIphTemplateName = "IniExclIPH";
inline constexpr const char* kIniExclAwlTemplateName = "IniExclAWL";
inline constexpr const char* kIniExclSlsTemplateName = "IniExclSLS";
inline constexpr const char* kIniExclDkimTemplateName = "IniExclDKIM";
inline constexpr const char* kIniExclSpfTemplateName = "IniExclSPF";
inline constexpr const char* kIniExclOthTemplateName = "IniExclOth";
inline constexpr const char* kIniExclDnswlTemplateName = "IniExclDNSWL";
inline constexpr const char* kIniExclOptTemplateName = "IniExclOpt";

// "IniExclAdr".
inline constexpr int32_t kCtlExclInFromList = 193;
inline constexpr int32_t kCtlExclInFromNew = 194;
inline constexpr int32_t kCtlExclInFromEdit = 195;
inline constexpr int32_t kCtlExclInFromDelete = 196;
inline constexpr int32_t kCtlExclInFromAddCommon = 451;
inline constexpr int32_t kCtlExclInToList = 192;
inline constexpr int32_t kCtlExclInToNew = 197;
inline constexpr int32_t kCtlExclInToEdit = 198;
inline constexpr int32_t kCtlExclInToDelete = 199;
inline constexpr int32_t kCtlExclOutFromList = 201;
inline constexpr int32_t kCtlExclOutFromNew = 202;
inline constexpr int32_t kCtlExclOutFromEdit = 203;
inline constexpr int32_t kCtlExclOutFromDelete = 204;
inline constexpr int32_t kCtlExclOutToList = 200;
inline constexpr int32_t kCtlExclOutToNew = 205;
inline constexpr int32_t kCtlExclOutToEdit = 206;
inline constexpr int32_t kCtlExclOutToDelete = 207;

// The two-list pages: the left and the right list (New, Edit, Delete are list + 1 to + 3).
inline constexpr int32_t kCtlExclSubjInbound = 330;
inline constexpr int32_t kCtlExclSubjOutbound = 334;
inline constexpr int32_t kCtlExclTextInbound = 338;
inline constexpr int32_t kCtlExclTextOutbound = 342;
inline constexpr int32_t kCtlExclHtmlInbound = 347;
inline constexpr int32_t kCtlExclHtmlOutbound = 352;
inline constexpr int32_t kCtlExclIpList = 356;
inline constexpr int32_t kCtlExclHostList = 360;

// "IniExclAWL".
inline constexpr int32_t kCtlExclAwlEnable = 368;
inline constexpr int32_t kCtlExclAwlUserBased = 410;
inline constexpr int32_t kCtlExclAwlAutoPack = 481;
inline constexpr int32_t kCtlExclAwlMaxSlots = 369;
inline constexpr int32_t kCtlExclAwlFeedAdd = 648;
inline constexpr int32_t kCtlExclAwlFeedDel = 649;
inline constexpr int32_t kCtlExclAwlGlobal = 635;

// "IniExclSLS" (238 is also on "IniExclSPF").
inline constexpr int32_t kCtlExclSlsEnable = 52;
inline constexpr int32_t kCtlExclSlsIpList = 172;
inline constexpr int32_t kCtlExclSlsIpNew = 173;
inline constexpr int32_t kCtlExclSlsIpEdit = 174;
inline constexpr int32_t kCtlExclSlsIpDelete = 175;
inline constexpr int32_t kCtlExclSlsAddCommon = 176;
inline constexpr int32_t kCtlExclSlsDomainList = 457;
inline constexpr int32_t kCtlExclSlsDomainNew = 458;
inline constexpr int32_t kCtlExclSlsDomainEdit = 459;
inline constexpr int32_t kCtlExclSlsDomainDelete = 460;
inline constexpr int32_t kCtlExclIpHeader = 238;

// "IniExclDKIM" and "IniExclSPF": the title box, the sender list and its buttons.
inline constexpr int32_t kCtlExclDkimEnable = 678;
inline constexpr int32_t kCtlExclDkimList = 677;
inline constexpr int32_t kCtlExclSpfEnable = 467;
inline constexpr int32_t kCtlExclSpfList = 702;
inline constexpr int32_t kCtlExclSenderNew = 583;
inline constexpr int32_t kCtlExclSenderEdit = 584;
inline constexpr int32_t kCtlExclSenderDelete = 585;
inline constexpr int32_t kCtlExclSenderAddCommon = 647;

// "IniExclOth" (467 as on "IniExclSPF").
inline constexpr int32_t kCtlExclTls = 389;
inline constexpr int32_t kCtlExclAuth = 390;
inline constexpr int32_t kCtlExclMailList = 449;

// "IniExclDNSWL" (238 as kCtlExclIpHeader).
inline constexpr int32_t kCtlExclDnswlEnable = 52;
inline constexpr int32_t kCtlExclDnswlCategory = 706;
inline constexpr int32_t kCtlExclDnswlTrust = 707;

// "IniExclOpt".
inline constexpr int32_t kCtlExclOptWhiteList = 643;
inline constexpr int32_t kCtlExclOptGlobal = 644;

// The language-prefixed page entries of the twelve layouts.
std::span<const PageTemplate> ExcludePageTemplates();

} // namespace brask
