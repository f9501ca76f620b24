// The page layouts of the last seven pages of the Options sheet's Blocking group, in every
// language:
//   "IniCTY" (tab "Country"): in the group box "Block messages from the following countries" the
//   list box 574 of blocked countries under "Inbound:", the buttons 568 "<-- &New" and 569
//   "&Delete" beside it and the list box 575 of all countries; both list boxes sort their lines,
//   show tab-separated columns and allow several selected lines; then the check boxes 238 and
//   483, the drop-down list 573 after "Action:" and the button 570 "E&xclude...";
//   "IniCharSet" ("Charset"): the list box 573 with 565 "&New", 566 "&Edit", 567 "&Delete" and
//   the four merge buttons 568 to 571 beside it, the drop-down list 572 and the button 286;
//   "IniIPH" ("IP/Host"): the list boxes 310 (IP addresses; 311-313) and 314 (host names;
//   315-317), the check boxes 238, 483 and 590, the drop-down list 319 and the button 286;
//   "IniAdr" ("E-mail"): the inbound list boxes 209 (210-212) and 208 (213-215), the check box
//   483 and the drop-down list 324, then the outbound list boxes 217 (218-220) and 216 (221-223)
//   and the drop-down list 325;
//   "IniDSN" ("DSN"): the check box 561, the list box 664 with 583-585, the check box 483, the
//   drop-down list 667 and the button 668 "&Exclude...";
//   "IniABIP" ("Auto IP"): the check box 621, a note, the number edits 624, 623 (seconds) and
//   622, the check boxes 483 and 590, the drop-down list 628 and the button 286 "&Exclude...";
//   "IniAbs" ("Absolute"): the check box 404, the drop-down list 407 and the button 406.
// The bound list boxes are not sorted by the toolkit (their bindings order the lines); the
// drop-down lists are empty (their pages fill them). The control ids are the window ids. GUI
// thread only.
#pragma once

#include "foundation/message_text.h"
#include "panel/resources/resource_registry.h"

#include <cstdint>
#include <span>

namespace brask {

#include "panel/resources/blocking_page_rows.inc"

inline constexpr const char* kIniCtyTemplateName = "IniCTY";
inline constexpr const char* kIniCharSetTemplateName = "IniCharSet";
inline constexpr const char* kIniIphTemplateName = "IniIPH";
inline constexpr const char* kIniAdrTemplateName = "IniAdr";
inline constexpr const char* kIniDsnTemplateName = "IniDSN";
inline constexpr const char* kIniAbipTemplateName = "IniABIP";
inline constexpr const char* kIniAbsTemplateName = "IniAbs";

// Shared by several of the pages.
inline constexpr int32_t kCtlBlockIpHeader = 238;
inline constexpr int32_t kCtlBlockSmtpLevel = 483;
inline constexpr int32_t kCtlBlockConnection = 590;
inline constexpr int32_t kCtlBlockExclude = 286;

// "IniCTY".
inline constexpr int32_t kCtlCtyList = 574;
inline constexpr int32_t kCtlCtyAll = 575;
inline constexpr int32_t kCtlCtyNew = 568;
inline constexpr int32_t kCtlCtyDelete = 569;
inline constexpr int32_t kCtlCtyExclude = 570;
inline constexpr int32_t kCtlCtyAction = 573;

// "IniCharSet".
inline constexpr int32_t kCtlCharSetList = 573;
inline constexpr int32_t kCtlCharSetNew = 565;
inline constexpr int32_t kCtlCharSetEdit = 566;
inline constexpr int32_t kCtlCharSetDelete = 567;
inline constexpr int32_t kCtlCharSetAddEasternEurope = 568;
inline constexpr int32_t kCtlCharSetAddRussia = 569;
inline constexpr int32_t kCtlCharSetAddChina = 570;
inline constexpr int32_t kCtlCharSetAddKorea = 571;
inline constexpr int32_t kCtlCharSetAction = 572;

// "IniIPH".
inline constexpr int32_t kCtlIphIpList = 310;
inline constexpr int32_t kCtlIphIpNew = 311;
inline constexpr int32_t kCtlIphIpEdit = 312;
inline constexpr int32_t kCtlIphIpDelete = 313;
inline constexpr int32_t kCtlIphHostList = 314;
inline constexpr int32_t kCtlIphHostNew = 315;
inline constexpr int32_t kCtlIphHostEdit = 316;
inline constexpr int32_t kCtlIphHostDelete = 317;
inline constexpr int32_t kCtlIphAction = 319;

// "IniAdr".
inline constexpr int32_t kCtlAdrInFromList = 209;
inline constexpr int32_t kCtlAdrInFromNew = 210;
inline constexpr int32_t kCtlAdrInFromEdit = 211;
inline constexpr int32_t kCtlAdrInFromDelete = 212;
inline constexpr int32_t kCtlAdrInToList = 208;
inline constexpr int32_t kCtlAdrInToNew = 213;
inline constexpr int32_t kCtlAdrInToEdit = 214;
inline constexpr int32_t kCtlAdrInToDelete = 215;
inline constexpr int32_t kCtlAdrOutFromList = 217;
inline constexpr int32_t kCtlAdrOutFromNew = 218;
inline constexpr int32_t kCtlAdrOutFromEdit = 219;
inline constexpr int32_t kCtlAdrOutFromDelete = 220;
inline constexpr int32_t kCtlAdrOutToList = 216;
inline constexpr int32_t kCtlAdrOutToNew = 221;
inline constexpr int32_t kCtlAdrOutToEdit = 222;
inline constexpr int32_t kCtlAdrOutToDelete = 223;
inline constexpr int32_t kCtlAdrInboundAction = 324;
inline constexpr int32_t kCtlAdrOutboundAction = 325;

// "IniDSN".
inline constexpr int32_t kCtlDsnBlock = 561;
inline constexpr int32_t kCtlDsnList = 664;
inline constexpr int32_t kCtlDsnNew = 583;
inline constexpr int32_t kCtlDsnEdit = 584;
inline constexpr int32_t kCtlDsnDelete = 585;
inline constexpr int32_t kCtlDsnAction = 667;
inline constexpr int32_t kCtlDsnExclude = 668;

// "IniABIP".
inline constexpr int32_t kCtlAbipEnable = 621;
inline constexpr int32_t kCtlAbipMaxSlots = 622;
inline constexpr int32_t kCtlAbipTtl = 623;
inline constexpr int32_t kCtlAbipThreshold = 624;
inline constexpr int32_t kCtlAbipAction = 628;

// "IniAbs".
inline constexpr int32_t kCtlAbsBlock = 404;
inline constexpr int32_t kCtlAbsExclude = 406;
inline constexpr int32_t kCtlAbsAction = 407;

// The language-prefixed page entries of the seven layouts.
std::span<const PageTemplate> BlockingPageTemplates();

} // namespace brask
