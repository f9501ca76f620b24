// InboundMessageState: what one ProcessInboundMessage call knows about its message, from the
// switches read at its start through the parse, the checks and their findings to the hand-off.
// A plain record of the worker's own, used by one thread; the checks of the pipeline library
// read and fill it, so it lives apart from the worker class.
#pragma once

#include "classifiers/bayes_word_table.h"
#include "delivery/spool_hand_off.h"
#include "foundation/platform/memory_file.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "mailformat/cert_status.h"
#include "mailformat/dkim_result.h"
#include "mailformat/envelope.h"
#include "mailformat/mail_message.h"
#include "mailformat/mime_parser.h"
#include "net/host_addresses.h"
#include "pipeline/check_gate.h"
#include "pipeline/inbound_decision.h"
#include "senderchecks/spf_check.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace brask {

// The state of one ProcessInboundMessage call, in the order it is filled.
struct InboundMessageState {
  // Switches, read once at the start of the message.
  bool verbose = false;
  bool fullParse = false;
  bool removeHtml = false; // "InboundRemoveHTML", or the selective form for this message
  bool bayes = false;      // scoring: "InboundBayes", off while messages wait (backlog)
  bool bayesLearn = false; // learning: "InboundBayesLearn", off the same way
  uint64_t parseOptions = 0;
  int32_t honourMask = 0; // "InboundHonorPreProcHdr" when "PreProcHdr" is not blank, else 0
  SharedString preProcessingHeader;
  EnvelopeRecipient forwardAddress; // per-user spam folder, "SpamFolder" or "Postmaster"
  // The message.
  MailMessage message;
  int parseStatus = 0;
  // A later step that could not read or write what the checks need because storage or another
  // resource ran out (a re-parse, the files of the user-defined method): its status, 0 when none.
  // The message is then not judged but processed again later.
  int resourceStatus = 0;
  int32_t preProcessing = 0; // honoured bits of the pre-processing header field
  int32_t priority = 3;      // merged priority of the envelope and the message
  SharedString fromAddress;
  bool senderIsFrom = false;
  bool senderEmpty = false;
  // Checks: what the first check phase found out for the gate of the second, the reason flags
  // (0 or 1, indexed by ReasonCode) and the exclusion tags text that the gates extend.
  CheckGateFlags gate;
  std::array<int32_t, kReasonCount> reasons{};
  SharedString exclusionTags;
  // ==== End of the checks and the decision ====
  // Read from the secure-mail, removal and classification steps before the checks: the S/MIME
  // policy action (99 = none), whether HTML was removed, and the message's own Bayes word table
  // (present only when its words were collected with learning on). Then the limits, the
  // virus-scan flag, the spam state (the classification's learn-as-spam flag, then any reason),
  // the 32 action codes, the deciding reason and the outcome for the action step.
  int32_t smimePolicyAction = kNoAction;
  bool htmlRemoved = false;
  std::unique_ptr<BayesWordTable> bayesWords;
  // The Bayes value of the classification and the heuristic points of the heuristic check, for
  // the approve program's information lines; 0 while the step has not run for this message.
  int32_t bayesValue = 0;
  int32_t heuristicPoints = 0;
  InboundDecision decision;
  // ==== end of the decision block ====
  // Hand-off (set as a message without a deciding reason leaves it, then phase F).
  bool queueResult = false;
  bool deliver = false;
  bool toRecipients = true;
  RecipientArray deliveryList;
  EnvelopeRecipient sender;
  int32_t handOffPriority = 3;
  SharedString outputFile;
  StringArray deleteList; // files written on the way, deleted at the end
  // Notifications and copies written on the way: handed to delivery with the message (phase F)
  // or removed when the message stays.
  PendingSpoolMessages generated;
  // Content checks. The texts they read, made by the text preparation of the first check phase
  // (a body the message lacks leaves its text empty; the subject is the message's own), and the
  // details of what each found, for the result lines and the action texts.
  WideString joinedText;     // the text lines joined
  WideString joinedHtmlText; // the HTML body made text, its lines joined
  WideString joinedHtml;     // the HTML lines joined: the HTML source
  WideString subjectEntry;   // reason 4: the list entry found
  WideString subjectLine;    //   and the excerpt of the subject around it
  WideString textEntry;      // reason 5
  WideString textLine;
  WideString htmlEntry; // reason 6
  WideString htmlLine;
  WideString attachmentName; // reason 7: the blocked part's display name
  int32_t exploitKind = 0;   // reason 8: 1 to 8 (kExploit...)
  WideString exploitName;    //   the part's display name ("archive [entry]" for kind 6)
  WideString headerRule;     // reason 16: name, ':' and pattern of the rule
  WideString headerLine;     //   name, ':' and value of the field it found
  int32_t imageSpamKind = 0; // reason 24: 1 to 7 (kImageSpam...)
  SharedString charsetText;  // reason 25: "entry (subj=...,text=...,html=...)"
  // Sender and address checks: the external host list (the transmitting host first, then the
  // further external hosts of the Received fields), the detail texts of reasons 1, 2, 12 and 19,
  // the partial recipient block and the three inputs of the heuristic scorer (0 when the run
  // did not take place).
  HostAddresses transmittingHost;
  bool transmittingHostFound = false;
  HostAddressesArray externalHosts;
  SharedString blockedAddress;           // reason 1: the address found
  SharedString blockedAddressEntry;      // reason 1: the list entry, or the "Black List" text
  SharedString blockedHostText;          // reason 2: the address text or the host name
  SharedString countryText;              // reason 12: country, blank, address in parentheses
  int32_t fakedFromKind = 0;             // reason 19: 1 or 2
  bool discardBlockedRecipients = false; // drop the recipients in "InboundBlockToAddress"
  int32_t heuristicFromUs = 0;
  int32_t heuristicBcc = 0;
  int32_t heuristicFakedFrom = 0;
  // Service-backed checks (SPF, DKIM, heuristic score, SURBL, SenderBase, checksum service) and
  // the DKIM verification of the first check phase: what each kept of its service's answer, for
  // the heuristic scorer, the result lines and the header fields. heuristicPoints is above.
  int32_t spfResult = kSpfNotYetEvaluated; // kept also when no reason is set
  SharedString spfComment;                 // the Received-SPF comment
  SharedString spfIdentity;                // the sender address or HELO name SPF tested
  SharedString spfAddressText;             // the client address text
  int32_t dkimStatus = kDkimNotChecked;
  bool dkimVerified = false;    // the DKIM verification ran (at most once per message)
  StringArray heuristicReasons; // reasons 14, 15: the scorer's reason lines
  StringArray htmlLinks;        // the link targets of the joined HTML (one extraction)
  bool htmlLinksCollected = false;
  SharedString surblDomain;       // reason 23: the listed name
  SharedString surblUrl;          //   the decoded URL it came from
  SharedString surblZone;         //   the zones that list it
  StringArray surblChecked;       //   "name (URL)" of every name asked for this message
  SharedString senderBaseHost;    // reason 27: "name [address]"
  SharedString senderBaseMessage; //   the rule's message
  SharedString senderBaseRule;    //   the rule text
  SharedString senderBaseAnswer;  //   the raw answer
  int32_t checksumReport = 0;     // the report flag sent with the checksum query
  SharedString checksumDigest;    // reason 9: the digest as 32 lower-case hexadecimal digits
  // S/MIME and content removal, before the classification: the statuses of the last signature
  // check and decryption (reason 100 while none ran), the chosen policy flags (the action is
  // smimePolicyAction above), the violation bits (kSmimeViolation...), whether the message now
  // holds its unsigned or decrypted content, the files parsed as new working messages (kept
  // until the history copies are made; the parsers that own their part files live as long as
  // the state), then the reassembly and removal decisions with the subject cleaned for web mail
  // clients, and the links and text lines that the text preparation made of the HTML body.
  CertStatus smimeSignatureStatus = MakeCertStatus(kCertNotChecked);
  CertStatus smimeDecryptionStatus = MakeCertStatus(kCertNotChecked);
  int32_t smimePolicyFlags = 0;
  int32_t smimeViolations = 0;
  bool smimeContentReplaced = false;
  StringArray smimeMessageFiles;
  std::vector<std::unique_ptr<MimeParser>> smimeParsers;
  // Decrypted contents held in memory: their paths (in smimeMessageFiles) open them while the
  // state lives; they need no deleting.
  std::vector<std::unique_ptr<MemoryFile>> smimeMemoryFiles;
  bool reassemblyAllowed = true;
  bool calendarRemoved = false;
  bool scriptRemoved = false;
  bool tnefRemoved = false;
  bool dsnConversion = false;
  bool owaCleaned = false;
  WideString owaSubject;
  WideStringArray htmlLinkTexts; // the link texts; their targets are htmlLinks above
  WideStringArray htmlTextLines;
  // Classification (the exclusions before the checks): the auto-submitted flag, the maker's-domain
  // receipt exemption, the global exclusion that came from the address lists, the listed host or
  // sender of reason 11. The history copies are historyPath and extraHistoryPaths below; the SPF
  // result and texts and the DKIM status that the exclusions read are the service-check fields
  // above; the extra message files of the secure-mail steps are smimeMessageFiles.
  bool autoSubmitted = false;
  bool receiptExempt = false;
  bool addressExcluded = false;
  SharedString slsReasonText;
  // Virus scan, result lines, statistics and action execution: the virus finding (the infected
  // item, the scanner's report file, whether the message was scanned and whether a scan that
  // was due could not run), the reason tags text, the history copies for the statistic records,
  // and the rest of the hand-off state (a spam delivery, the SLS header switch, and a message
  // that is to stay in "MSG-IN" because its report or its scan failed).
  WideString infectedItem;
  SharedString scannerOutputFile;
  bool scanned = false;
  bool scanRan = false;
  bool scanFailed = false;
  SharedString reasonTags;
  SharedString historyPath;      // the copy in "HIST-IN", blank when none was made
  StringArray extraHistoryPaths; // copies of the message's earlier S/MIME forms
  bool spamDelivery = false;
  bool slsHeaders = true;
  bool keepInSpool = false;
  // With keepInSpool: the report of the action could not be written (a failed hand-off; one that
  // ran out of room is not counted towards setting it aside, a read-only folder counts as any
  // failed hand-off).
  bool reportNotWritten = false;
  // Subject marks and header rewrite. First what earlier steps found for it and keep nowhere
  // else (the defaults mean "not found"): whether removed HTML was made text rather than dropped,
  // the checksum-service detail, and the block-list service and listed item. The removals, the
  // cleaned subject, the DKIM, S/MIME and SPF results, the SURBL domain, the exclusions and the
  // scan flag are the fields of the steps that find them, above.
  bool htmlDecoded = false; // with htmlRemoved: the HTML was made text rather than dropped
  SharedString checksumDetail;
  SharedString slsService;
  SharedString slsListed;
  // Then the rewrite's results, for the writing of the output file: the subject tags, the format
  // notes, the "X-Message-Flag:" text, whether the message is written anew, whether the copy's
  // header differs from the received one, the lines added in copy mode (in reassemble mode they
  // go to message.extraHeaderLines), the trace lines that go above every field in copy mode (in
  // reassemble mode message.traceHeaderLines), the header names left out of the copy, the writer
  // options, and the status of the output file written before the hand-off.
  WideString tagText;
  SharedString formatNotes;
  SharedString messageFlagText;
  bool reassemble = false;
  bool headerEdits = false;
  StringArray copyLines;
  StringArray traceLines;
  StringArray removalNames;
  uint64_t writerOptions = 0;
  int outputStatus = 0;
};

} // namespace brask
