// The page layouts of the Advanced Configuration sheet, in every language. Each page is one or
// more group boxes (the last Mark Subject page has none) holding check boxes and labelled fields
// (edits, number edits, drop-down lists), in the order of the constants below:
//   "ConfMS1" (tab "Mark Subject - 1"), "ConfMS2" (two columns of fourteen texts), "ConfMS3":
//   the texts that mark the subject of inbound mail;
//   "ConfIP" ("IP Address"): groups "NAT", "Bind to IP address", "Bind to port";
//   "ConfDSN" ("DSN"): the DSN sender and the two drop-down lists of the DSN's form;
//   "ConfDNS" ("DNS"): the two drop-down lists of the DNS query method;
//   "ConfThr" ("Threads"): the inbound and outbound worker-thread limits;
//   "ConfESMTP" ("ESMTP"): the inbound and outbound extensions side by side, each group headed
//   by the check box that governs the boxes indented below it;
//   "ConfSMTP" ("SMTP"): the SMTP error handling and the Received: line;
//   "ConfAdm" ("Admin"): group "Logfile" (the check box 426, the font 434, its size 435, the
//   folder 8 with its button 14 "B&rowse...") and group "Input" (the check box 433);
//   "ConfAWL" ("White List"): group "White List Synchronization" with the master's check box 543,
//   the list box 545 of allowed addresses (several lines selectable, not sorted) with its buttons
//   546 "&New", 547 "&Edit", 548 "&Delete", the drop-down list 552, then the client's check box
//   544, the master's address 549, the drop-down list 553 and the check boxes 551 and 550;
//   "ConfAdv" ("Advanced"): group "Options" with the temporary folder 269, the threshold 271 in
//   megabytes, the spam address 401 (its label above it), the check boxes 290, 370, 371 and the
//   drop-down list 554 of the languages.
// The control ids are the window ids; the drop-down lists are empty (their pages fill them).
// GUI thread only.
#pragma once

#include "foundation/message_text.h"
#include "panel/resources/resource_registry.h"

#include <cstdint>
#include <span>

namespace brask {

#include "panel/resources/conf_page_rows.inc"

inline constexpr const char* kConfMS1TemplateName = "ConfMS1";
inline constexpr const char* kConfMS2TemplateName = "ConfMS2";
inline constexpr const char* kConfMS3TemplateName = "ConfMS3";
inline constexpr const char* kConfIPTemplateName = "ConfIP";
inline constexpr const char* kConfDSNTemplateName = "ConfDSN";
inline constexpr const char* kConfDNSTemplateName = "ConfDNS";
inline constexpr const char* kConfThrTemplateName = "ConfThr";
inline constexpr const char* kConfESMTPTemplateName = "ConfESMTP";
inline constexpr const char* kConfSMTPTemplateName = "ConfSMTP";
inline constexpr const char* kConfAdmTemplateName = "ConfAdm";
inline constexpr const char* kConfAWLTemplateName = "ConfAWL";
inline constexpr const char* kConfAdvTemplateName = "ConfAdv";

// "ConfMS1".
inline constexpr int32_t kCtlMarkGeneral = 524;
inline constexpr int32_t kCtlMarkSubjRight = 372;
inline constexpr int32_t kCtlMarkRemoveHTML = 257;
inline constexpr int32_t kCtlMarkDecodeHTML = 258;
inline constexpr int32_t kCtlMarkRemoveTNEF = 259;
inline constexpr int32_t kCtlMarkRemoveSMIME = 701;
// "ConfMS2": the left column, then the right column, each from top to bottom.
inline constexpr int32_t kCtlMarkAtt = 251;
inline constexpr int32_t kCtlMarkExpl = 323;
inline constexpr int32_t kCtlMarkSubj = 252;
inline constexpr int32_t kCtlMarkText = 253;
inline constexpr int32_t kCtlMarkHTML = 254;
inline constexpr int32_t kCtlMarkHdr = 291;
inline constexpr int32_t kCtlMarkIPH = 322;
inline constexpr int32_t kCtlMarkToAdr = 392;
inline constexpr int32_t kCtlMarkNoTo = 255;
inline constexpr int32_t kCtlMarkNoMx = 327;
inline constexpr int32_t kCtlMarkNoFrom = 256;
inline constexpr int32_t kCtlMarkFromUs = 437;
inline constexpr int32_t kCtlMarkAbs = 405;
inline constexpr int32_t kCtlMarkCTY = 578;
inline constexpr int32_t kCtlMarkSLS = 250;
inline constexpr int32_t kCtlMarkBayes = 260;
inline constexpr int32_t kCtlMarkHeur = 448;
inline constexpr int32_t kCtlMarkPhi = 598;
inline constexpr int32_t kCtlMarkSPF = 474;
inline constexpr int32_t kCtlMarkSURBL = 498;
inline constexpr int32_t kCtlMarkEMP = 607;
inline constexpr int32_t kCtlMarkDSN = 558;
inline constexpr int32_t kCtlMarkBCKS = 669;
inline constexpr int32_t kCtlMarkCCS = 559;
inline constexpr int32_t kCtlMarkCharSet = 560;
inline constexpr int32_t kCtlMarkABIP = 629;
inline constexpr int32_t kCtlMarkSEBA = 636;
inline constexpr int32_t kCtlMarkUDM = 592;
// "ConfMS3".
inline constexpr int32_t kCtlMarkSMIME = 699;
inline constexpr int32_t kCtlMarkDKIM = 700;
// "ConfIP".
inline constexpr int32_t kCtlOfficialAddress = 268;
inline constexpr int32_t kCtlMainMachineName = 302;
inline constexpr int32_t kCtlBindAddress = 24;
inline constexpr int32_t kCtlInboundPort = 31;
inline constexpr int32_t kCtlOutboundPort = 32;
// "ConfDSN".
inline constexpr int32_t kCtlDsnFrom = 270;
inline constexpr int32_t kCtlDsnFormat = 399;
inline constexpr int32_t kCtlDsnReturnContent = 400;
// "ConfDNS".
inline constexpr int32_t kCtlDnsUseUdp = 531;
inline constexpr int32_t kCtlDnsUseSystemResolver = 532;
// "ConfThr".
inline constexpr int32_t kCtlInboundMaxThreads = 385;
inline constexpr int32_t kCtlInboundThreadBayes = 387;
inline constexpr int32_t kCtlThreadWatermark = 537;
inline constexpr int32_t kCtlOutboundMaxThreads = 386;
inline constexpr int32_t kCtlOutboundThreadBayes = 388;
// "ConfESMTP": inbound.
inline constexpr int32_t kCtlInboundEsmtp = 504;
inline constexpr int32_t kCtlInboundEsmtpDsn = 505;
inline constexpr int32_t kCtlInboundEsmtpPipelining = 507;
inline constexpr int32_t kCtlInboundEsmtpChunking = 508;
inline constexpr int32_t kCtlInboundEsmtpSize = 509;
inline constexpr int32_t kCtlInboundEsmtp8BitMime = 511;
inline constexpr int32_t kCtlInboundEsmtpNtlm = 506;
inline constexpr int32_t kCtlInboundEsmtpXbdata = 510;
inline constexpr int32_t kCtlInboundEsmtpPriority = 603;
// "ConfESMTP": outbound (no 8BITMIME box).
inline constexpr int32_t kCtlOutboundEsmtp = 512;
inline constexpr int32_t kCtlOutboundEsmtpDsn = 513;
inline constexpr int32_t kCtlOutboundEsmtpPipelining = 515;
inline constexpr int32_t kCtlOutboundEsmtpChunking = 516;
inline constexpr int32_t kCtlOutboundEsmtpSize = 517;
inline constexpr int32_t kCtlOutboundEsmtpNtlm = 514;
inline constexpr int32_t kCtlOutboundEsmtpXbdata = 518;
inline constexpr int32_t kCtlOutboundEsmtpPriority = 604;
// "ConfSMTP".
inline constexpr int32_t kCtlExchHonorPermanentError = 560;
inline constexpr int32_t kCtlExch4xxIsPermanentError = 581;
inline constexpr int32_t kCtlExchDataTimeoutIsPermanentError = 561;
inline constexpr int32_t kCtlIgnoreMailFromError = 562;
inline constexpr int32_t kCtlIgnoreSlsBlockingError = 563;
inline constexpr int32_t kCtlSuppressReceivedLine = 564;
inline constexpr int32_t kCtlReceivedLineFor = 565;
inline constexpr int32_t kCtlSizeLimitInSession = 566;
// "ConfAdm".
inline constexpr int32_t kCtlShowLogFile = 426;
inline constexpr int32_t kCtlLogFont = 434;
inline constexpr int32_t kCtlLogFontSize = 435;
inline constexpr int32_t kCtlLogPath = 8;
inline constexpr int32_t kCtlLogBrowse = 14;
inline constexpr int32_t kCtlCheckDir = 433;
// "ConfAWL".
inline constexpr int32_t kCtlAwlMaster = 543;
inline constexpr int32_t kCtlAwlAllowed = 545;
inline constexpr int32_t kCtlAwlNew = 546;
inline constexpr int32_t kCtlAwlEdit = 547;
inline constexpr int32_t kCtlAwlDelete = 548;
inline constexpr int32_t kCtlAwlMasterUdp = 552;
inline constexpr int32_t kCtlAwlClient = 544;
inline constexpr int32_t kCtlAwlMasterAddress = 549;
inline constexpr int32_t kCtlAwlClientUdp = 553;
inline constexpr int32_t kCtlAwlCacheNeg = 551;
inline constexpr int32_t kCtlAwlVerbose = 550;
// "ConfAdv".
inline constexpr int32_t kCtlTempPath = 269;
inline constexpr int32_t kCtlDiskFullAlert = 271;
inline constexpr int32_t kCtlSpamFolder = 401;
inline constexpr int32_t kCtlForceScreenOutput = 290;
inline constexpr int32_t kCtlInboundPerRecipient = 370;
inline constexpr int32_t kCtlOutboundPerRecipient = 371;
inline constexpr int32_t kCtlLanguage = 554;

// The language-prefixed page entries of these layouts.
std::span<const PageTemplate> ConfPageTemplates();

} // namespace brask
