// The layouts of the Options pages that say how the gateway reaches the outside world and who may
// use it, one per template base name, in every language. The page registry holds them from the
// beginning:
//   "IniRas" (tab "Dial-up"): a group box opened by the check box 90 over the editable combo
//   box 89 (the entry to dial), the edits 33 (user), 34 (password, characters hidden) and 91
//   (domain), the drop-down list 94 (dial at start-up) and the number edit 93 with its words;
//   the group "Schedule" below it;
//   "IniETRN" (tab "ETRN"): the check box 92, the group "Schedule" and the check box 95;
//   the group "Schedule" of both: the edits 79 ("From:") and 80 ("Until:"), the number edit 81
//   between "Every" and "Minutes", and after "On" the seven day boxes 82 (Sunday) to 88
//   (Saturday);
//   "IniSOCK" (tab "SOCKS"): a group box opened by the check box 41 over the drop-down list 42
//   (server type) and the edit 40 (server); the group "Optional SOCKS V5 authentication (RFC
//   1929)" with the edits 33 and 34 (password);
//   "IniAuth" (tab "Authentication"): the group "Inbound Authentication" with the check boxes 163
//   and 161, the edits 157 and 158 (password); the group "Outbound Authentication against the
//   Smart Host" with the check box 162, the edits 159 and 160 (password);
//   "IniRel" (tab "Relay"): the check boxes 76, 140 and 164, the bound list 77 with "&New" 69,
//   "&Edit" 70, "&Delete" 71, and the bound list 72 with 73, 74, 75.
// The control ids are the window ids, so a page's handlers and the tests find its controls by id.
// GUI thread only.
#pragma once

#include "foundation/message_text.h"
#include "panel/resources/resource_registry.h"

#include <array>
#include <cstdint>
#include <span>

namespace brask {

#include "panel/resources/link_page_rows.inc"

// The schedule of the Dial-up and ETRN pages.
inline constexpr int32_t kCtlScheduleStart = 79;
inline constexpr int32_t kCtlScheduleStop = 80;
inline constexpr int32_t kCtlScheduleEvery = 81;
// The day boxes: kCtlScheduleSunday + i is day i, Sunday first.
inline constexpr int32_t kCtlScheduleSunday = 82;
inline constexpr int32_t kScheduleDays = 7;
// The day names in the order of the boxes.
inline constexpr std::array<const MessageRow*, kScheduleDays> kScheduleDayRows = {
    &kRowDaySunday,   &kRowDayMonday, &kRowDayTuesday,  &kRowDayWednesday,
    &kRowDayThursday, &kRowDayFriday, &kRowDaySaturday,
};

inline constexpr const char* kIniRasTemplateName = "IniRas";
inline constexpr int32_t kCtlRasEnable = 90;
inline constexpr int32_t kCtlRasEntry = 89;
inline constexpr int32_t kCtlRasUser = 33;
inline constexpr int32_t kCtlRasPassword = 34;
inline constexpr int32_t kCtlRasDomain = 91;
inline constexpr int32_t kCtlRasAtStartUp = 94;
inline constexpr int32_t kCtlRasKeepOpen = 93;
// The start-up items in the order of their stored values.
inline constexpr std::array<const MessageRow*, 3> kDialUpStartUpRows = {
    &kRowDialUpAutoDetect, &kRowDialUpDial, &kRowDialUpDontDial};

inline constexpr const char* kIniSockTemplateName = "IniSOCK";
inline constexpr int32_t kCtlSockEnable = 41;
inline constexpr int32_t kCtlSockType = 42;
inline constexpr int32_t kCtlSockHost = 40;
inline constexpr int32_t kCtlSockUser = 33;
inline constexpr int32_t kCtlSockPassword = 34;
// The server types in the order of their items (stored value = index + 1).
inline constexpr std::array<const MessageRow*, 2> kSocksTypeRows = {&kRowSocksVersion4,
                                                                    &kRowSocksVersion5};

inline constexpr const char* kIniEtrnTemplateName = "IniETRN";
inline constexpr int32_t kCtlEtrnEnable = 92;
inline constexpr int32_t kCtlEtrnEveryMessage = 95;

inline constexpr const char* kIniAuthTemplateName = "IniAuth";
inline constexpr int32_t kCtlAuthNtlm = 163;
inline constexpr int32_t kCtlAuthInbound = 161;
inline constexpr int32_t kCtlAuthInboundUser = 157;
inline constexpr int32_t kCtlAuthInboundPassword = 158;
inline constexpr int32_t kCtlAuthOutbound = 162;
inline constexpr int32_t kCtlAuthOutboundUser = 159;
inline constexpr int32_t kCtlAuthOutboundPassword = 160;

inline constexpr const char* kIniRelTemplateName = "IniRel";
inline constexpr int32_t kCtlRelEverywhere = 76;
inline constexpr int32_t kCtlRelReservedIp = 140;
inline constexpr int32_t kCtlRelAuthUsers = 164;
inline constexpr int32_t kCtlRelHostList = 77;
inline constexpr int32_t kCtlRelHostNew = 69;
inline constexpr int32_t kCtlRelHostEdit = 70;
inline constexpr int32_t kCtlRelHostDelete = 71;
inline constexpr int32_t kCtlRelIpList = 72;
inline constexpr int32_t kCtlRelIpNew = 73;
inline constexpr int32_t kCtlRelIpEdit = 74;
inline constexpr int32_t kCtlRelIpDelete = 75;

// The language-prefixed page entries of these layouts.
std::span<const PageTemplate> LinkPageTemplates();

} // namespace brask
