// The page layouts of the Options sheet's further spam checks, in every language:
//   "IniCCS" (tab "CCS"): the check box 574, the drop-down list 584 after "Threshold:", the check
//   box 575 and the drop-down list 576 after "Action:" with the button 577 "&Exclude...";
//   "IniSPF" ("SPF"): the check boxes 466, 591, 592, 468, the edit 470 "Default TXT record:",
//   the check boxes 238, 483, 484, the drop-down list 469 with the button 471;
//   "IniSURBL" ("SURBL"): the check boxes 495, 494, the drop-down list 496 with the button 497;
//   "IniSEBA" ("Senderbase"): the check boxes 640, 639, the drop-down list 637 with 638;
//   "IniBCKS" ("Backscatter"): the check box 666, the drop-down list 667 with 668;
//   "IniImg" ("Image"): the check boxes 610, 619 (with the pixel edits 646 "Width:" and 645
//   "Height:"), 693 (with 695 and 694), 652, 653, 660, the drop-down list 611 with 612;
//   "IniEnv" ("Envelope"): four checks one below the other, each a check box with its drop-down
//   list after "Action:" and its button: 191/300/281, 237/301/282, 436/439/438, 326/329/328;
//   "IniUDM" ("UDM"): the check box 594, the edits 596 "Program:" and 597 "Parameters:", the
//   check boxes 595, 632, the drop-down list 598 with the button 599;
//   "IniApr" ("Approve"): the check box 614, the edits 617 and 618, the check boxes 615, 616, 620;
//   "IniPhi" ("Phishing"): the check box 593, under it the check boxes 602, 600, 599, 709, then
//   601 and the drop-down list 595 with the button 594.
// The drop-down lists are empty (their pages fill them). The control ids are the window ids.
// GUI thread only.
#pragma once

#include "foundation/message_text.h"
#include "panel/resources/resource_registry.h"

#include <cstdint>
#include <span>

namespace brask {

#include "panel/resources/spam_more_rows.inc"

inline constexpr const char* kCcsTemplateName = "IniCCS";
inline constexpr const char* kSpfTemplateName = "IniSPF";
inline constexpr const char* kSurblTemplateName = "IniSURBL";
inline constexpr const char* kSebaTemplateName = "IniSEBA";
inline constexpr const char* kBcksTemplateName = "IniBCKS";
inline constexpr const char* kImgTemplateName = "IniImg";
inline constexpr const char* kEnvTemplateName = "IniEnv";
inline constexpr const char* kUdmTemplateName = "IniUDM";
inline constexpr const char* kAprTemplateName = "IniApr";
inline constexpr const char* kPhiTemplateName = "IniPhi";

// "IniCCS".
inline constexpr int32_t kCtlCcsEnable = 574;
inline constexpr int32_t kCtlCcsThreshold = 584;
inline constexpr int32_t kCtlCcsVerbose = 575;
inline constexpr int32_t kCtlCcsAction = 576;
inline constexpr int32_t kCtlCcsExclude = 577;
// "IniSPF".
inline constexpr int32_t kCtlSpfEnable = 466;
inline constexpr int32_t kCtlSpfSoftFail = 591;
inline constexpr int32_t kCtlSpfNeutral = 592;
inline constexpr int32_t kCtlSpfUseDefault = 468;
inline constexpr int32_t kCtlSpfDefault = 470;
inline constexpr int32_t kCtlSpfIpHeader = 238;
inline constexpr int32_t kCtlSpfSmtpLevel = 483;
inline constexpr int32_t kCtlSpfVerbose = 484;
inline constexpr int32_t kCtlSpfAction = 469;
inline constexpr int32_t kCtlSpfExclude = 471;
// "IniSURBL".
inline constexpr int32_t kCtlSurblEnable = 495;
inline constexpr int32_t kCtlSurblVerbose = 494;
inline constexpr int32_t kCtlSurblAction = 496;
inline constexpr int32_t kCtlSurblExclude = 497;
// "IniSEBA".
inline constexpr int32_t kCtlSebaEnable = 640;
inline constexpr int32_t kCtlSebaVerbose = 639;
inline constexpr int32_t kCtlSebaAction = 637;
inline constexpr int32_t kCtlSebaExclude = 638;
// "IniBCKS".
inline constexpr int32_t kCtlBcksEnable = 666;
inline constexpr int32_t kCtlBcksAction = 667;
inline constexpr int32_t kCtlBcksExclude = 668;
// "IniImg".
inline constexpr int32_t kCtlImgEmpty = 610;
inline constexpr int32_t kCtlImgHtmlLarge = 619;
inline constexpr int32_t kCtlImgHtmlWidth = 646;
inline constexpr int32_t kCtlImgHtmlHeight = 645;
inline constexpr int32_t kCtlImgLarge = 693;
inline constexpr int32_t kCtlImgLargeWidth = 695;
inline constexpr int32_t kCtlImgLargeHeight = 694;
inline constexpr int32_t kCtlImgPdf = 652;
inline constexpr int32_t kCtlImgArchive = 653;
inline constexpr int32_t kCtlImgCard = 660;
inline constexpr int32_t kCtlImgAction = 611;
inline constexpr int32_t kCtlImgExclude = 612;
// "IniEnv".
inline constexpr int32_t kCtlEnvNoTo = 191;
inline constexpr int32_t kCtlEnvNoToAction = 300;
inline constexpr int32_t kCtlEnvNoToExclude = 281;
inline constexpr int32_t kCtlEnvNoFrom = 237;
inline constexpr int32_t kCtlEnvNoFromAction = 301;
inline constexpr int32_t kCtlEnvNoFromExclude = 282;
inline constexpr int32_t kCtlEnvFromUs = 436;
inline constexpr int32_t kCtlEnvFromUsAction = 439;
inline constexpr int32_t kCtlEnvFromUsExclude = 438;
inline constexpr int32_t kCtlEnvNoMx = 326;
inline constexpr int32_t kCtlEnvNoMxAction = 329;
inline constexpr int32_t kCtlEnvNoMxExclude = 328;
// "IniUDM".
inline constexpr int32_t kCtlUdmEnable = 594;
inline constexpr int32_t kCtlUdmProgram = 596;
inline constexpr int32_t kCtlUdmParameters = 597;
inline constexpr int32_t kCtlUdmVerbose = 595;
inline constexpr int32_t kCtlUdmSerialize = 632;
inline constexpr int32_t kCtlUdmAction = 598;
inline constexpr int32_t kCtlUdmExclude = 599;
// "IniApr".
inline constexpr int32_t kCtlAprEnable = 614;
inline constexpr int32_t kCtlAprProgram = 617;
inline constexpr int32_t kCtlAprParameters = 618;
inline constexpr int32_t kCtlAprOnlySpam = 615;
inline constexpr int32_t kCtlAprVerbose = 616;
inline constexpr int32_t kCtlAprSerialize = 620;
// "IniPhi".
inline constexpr int32_t kCtlPhiEnable = 593;
inline constexpr int32_t kCtlPhiUrl = 602;
inline constexpr int32_t kCtlPhiBaseDomain = 600;
inline constexpr int32_t kCtlPhiSpf = 599;
inline constexpr int32_t kCtlPhiDkim = 709;
inline constexpr int32_t kCtlPhiVerbose = 601;
inline constexpr int32_t kCtlPhiAction = 595;
inline constexpr int32_t kCtlPhiExclude = 594;

// The four threshold items of "IniCCS" in index order.
inline constexpr const MessageRow* kCcsThresholdRows[] = {
    &kRowCcsThresholdLow, &kRowCcsThresholdMid, &kRowCcsThresholdHigh, &kRowCcsThresholdNone};

// The language-prefixed page entries of these layouts.
std::span<const PageTemplate> SpamMorePageTemplates();

} // namespace brask
