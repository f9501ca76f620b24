// The page layouts of the Options sheet's System group (Format, Flags, Suspicious, BCC, TLS/SSL)
// and Session group (Recipient, Verify, Session), in every language:
//   "IniForm" (tab "Format"): in the group box "Inbound messages" the check boxes 178, 235, 671,
//   224, 579, each with its Exclude button to the right (285, 284, 672, 283, 580); in the group
//   box "Outbound messages" the check boxes 430, 431, 432 with 429, 428, 427;
//   "IniFla" ("Flags"): the check boxes 67 and 122 in "Inbound messages", 68 and 123 in
//   "Outbound messages";
//   "IniSusp" ("Suspicious"): the check box 165, the number edits 167 ("Observe last" ...
//   "minutes") and 168 ("Alert when more than" ... "messages"), and in the group box "Exclude
//   e-mail address" the list box 166 (several lines selectable) with "&New" 169, "&Edit" 170 and
//   "&Delete" 171 beside it;
//   "IniBCC" ("BCC"): in "Reports" the check boxes 184 and 185, each followed by its address edit
//   180 and 181; in "All messages" 186 with 182 and 187 with 183;
//   "IniTLS" ("TLS/SSL"): in "Enable TLS/SSL" the check boxes 229, 230 and 234; in "Certificate
//   files" the editable drop-down lists 233 (certificate authority), 231 (server certificate) and
//   232 (server private key) after their labels;
//   "IniRcpt" ("Recipient"): in its group box the check box 403 with the button 402 "Address
//   List..." under it, the check box 525 with the edits 528 "Program:" and 529 "Parameters:" and
//   the check boxes 527 and 526 under it, then the label and edit 530;
//   "IniVrfy" ("Verify"): in its group box the check boxes 156, 239, 240, 479, each with its
//   Exclude button (276, 277, 278, 689) to the right and a line under it that says what the
//   check demands;
//   "IniSes" ("Session"): in the group box "Session" the check box 555, the number edit 705
//   ("Delay for" ... "seconds") with the button 557 "&Exclude...", two notes on the greeting
//   delay, the check box 556 and two notes on tar pitting.
// The list box is not sorted by the toolkit (its binding orders the lines); the drop-down lists
// are empty (their page fills them). The control ids are the window ids. GUI thread only.
#pragma once

#include "foundation/message_text.h"
#include "panel/resources/resource_registry.h"

#include <cstdint>
#include <span>

namespace brask {

#include "panel/resources/system_session_rows.inc"

inline constexpr const char* kIniFormTemplateName = "IniForm";
inline constexpr const char* kIniFlaTemplateName = "IniFla";
inline constexpr const char* kIniSuspTemplateName = "IniSusp";
inline constexpr const char* kIniBccTemplateName = "IniBCC";
inline constexpr const char* kIniTlsTemplateName = "IniTLS";
inline constexpr const char* kIniRcptTemplateName = "IniRcpt";
inline constexpr const char* kIniVrfyTemplateName = "IniVrfy";
inline constexpr const char* kIniSesTemplateName = "IniSes";

// "IniForm": the check boxes and their Exclude buttons.
inline constexpr int32_t kCtlFormInRemoveHtml = 178;
inline constexpr int32_t kCtlFormInRemoveTnef = 235;
inline constexpr int32_t kCtlFormInRemoveDkim = 671;
inline constexpr int32_t kCtlFormInAssembleAll = 224;
inline constexpr int32_t kCtlFormInRemoveOwaSubject = 579;
inline constexpr int32_t kCtlFormOutRemoveHtml = 430;
inline constexpr int32_t kCtlFormOutRemoveTnef = 431;
inline constexpr int32_t kCtlFormOutAssembleAll = 432;
inline constexpr int32_t kCtlFormInRemoveHtmlExclude = 285;
inline constexpr int32_t kCtlFormInRemoveTnefExclude = 284;
inline constexpr int32_t kCtlFormInRemoveDkimExclude = 672;
inline constexpr int32_t kCtlFormInAssembleAllExclude = 283;
inline constexpr int32_t kCtlFormInRemoveOwaSubjectExclude = 580;
inline constexpr int32_t kCtlFormOutRemoveHtmlExclude = 429;
inline constexpr int32_t kCtlFormOutRemoveTnefExclude = 428;
inline constexpr int32_t kCtlFormOutAssembleAllExclude = 427;

// "IniFla".
inline constexpr int32_t kCtlFlaInRemoveReadReceipt = 67;
inline constexpr int32_t kCtlFlaInRemoveDsnSuccess = 122;
inline constexpr int32_t kCtlFlaOutRemoveReadReceipt = 68;
inline constexpr int32_t kCtlFlaOutRemoveDsnSuccess = 123;

// "IniSusp".
inline constexpr int32_t kCtlSuspDetect = 165;
inline constexpr int32_t kCtlSuspList = 166;
inline constexpr int32_t kCtlSuspPeriod = 167;
inline constexpr int32_t kCtlSuspMaxMessages = 168;
inline constexpr int32_t kCtlSuspNew = 169;
inline constexpr int32_t kCtlSuspEdit = 170;
inline constexpr int32_t kCtlSuspDelete = 171;

// "IniBCC": each check box and its address edit.
inline constexpr int32_t kCtlBccNdr = 184;
inline constexpr int32_t kCtlBccNdrAddress = 180;
inline constexpr int32_t kCtlBccForward = 185;
inline constexpr int32_t kCtlBccForwardAddress = 181;
inline constexpr int32_t kCtlBccInbound = 186;
inline constexpr int32_t kCtlBccInboundAddress = 182;
inline constexpr int32_t kCtlBccOutbound = 187;
inline constexpr int32_t kCtlBccOutboundAddress = 183;

// "IniTLS".
inline constexpr int32_t kCtlTlsInbound = 229;
inline constexpr int32_t kCtlTlsOutbound = 230;
inline constexpr int32_t kCtlTlsServerCert = 231;
inline constexpr int32_t kCtlTlsServerKey = 232;
inline constexpr int32_t kCtlTlsCaFile = 233;
inline constexpr int32_t kCtlTlsVerbose = 234;

// "IniRcpt".
inline constexpr int32_t kCtlRcptStaticList = 403;
inline constexpr int32_t kCtlRcptAddressList = 402;
inline constexpr int32_t kCtlRcptProgram = 525;
inline constexpr int32_t kCtlRcptCache = 526;
inline constexpr int32_t kCtlRcptVerbose = 527;
inline constexpr int32_t kCtlRcptProgramExe = 528;
inline constexpr int32_t kCtlRcptProgramArg = 529;
inline constexpr int32_t kCtlRcptValidate = 530;

// "IniVrfy": each check box and its Exclude button.
inline constexpr int32_t kCtlVrfyDomain = 156;
inline constexpr int32_t kCtlVrfyDomainExclude = 276;
inline constexpr int32_t kCtlVrfyPtr = 239;
inline constexpr int32_t kCtlVrfyPtrExclude = 277;
inline constexpr int32_t kCtlVrfyFqdn = 240;
inline constexpr int32_t kCtlVrfyFqdnExclude = 278;
inline constexpr int32_t kCtlVrfyCallBack = 479;
inline constexpr int32_t kCtlVrfyCallBackExclude = 689;

// "IniSes".
inline constexpr int32_t kCtlSesGreetDelay = 555;
inline constexpr int32_t kCtlSesHoneyPot = 556;
inline constexpr int32_t kCtlSesExclude = 557;
inline constexpr int32_t kCtlSesDelaySeconds = 705;

// The language-prefixed page entries of the eight layouts.
std::span<const PageTemplate> SystemSessionPageTemplates();

} // namespace brask
