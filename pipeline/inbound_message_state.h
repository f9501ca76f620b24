// InboundMessageState: what one ProcessInboundMessage call knows about its message, from the
// switches read at its start through the parse, the checks and their findings to the hand-off.
// A plain record of the worker's own, used by one thread; the checks of the pipeline library
// read and fill it, so it lives apart from the worker class.
#pragma once

#include "classifiers/bayes_word_table.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "mailformat/envelope.h"
#include "mailformat/mail_message.h"
#include "net/host_addresses.h"
#include "pipeline/check_gate.h"
#include "pipeline/inbound_decision.h"

#include <array>
#include <cstdint>
#include <memory>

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
  // Subject marks and header rewrite. First what earlier steps found for it and keep nowhere
  // above (each filled by the step that finds it; the defaults mean "not found"): the content
  // removals of the secure-mail and removal steps, the cleaned subject of the OWA rule, the DKIM
  // and S/MIME statuses, the SPF result and its "Received-SPF" comment, the SURBL domain, the
  // checksum-service detail, the block-list service and listed item, the global exclusion by
  // sender address, the receipt exemption and whether the scanner scanned the message.
  bool smimeRemoved = false;
  bool calendarRemoved = false;
  bool htmlDecoded = false; // with htmlRemoved: the HTML was made text rather than dropped
  bool tnefRemoved = false;
  bool owaSubjectCleaned = false;
  WideString cleanedSubject;
  int32_t dkimStatus = 101;          // 101: not verified
  uint32_t smimeDecryptStatus = 100; // 100: the certificate layer's initial status
  uint32_t smimeSignatureStatus = 100;
  int32_t spfResult = 8; // 8: not evaluated
  SharedString spfComment;
  SharedString surblDomain;
  SharedString checksumDetail;
  SharedString slsService;
  SharedString slsListed;
  bool globalExcludedBySender = false;
  bool receiptExempt = false;
  bool virusScanned = false;
  // Then the rewrite's results, for the writing of the output file: the subject tags, the format
  // notes, the "X-Message-Flag:" text, whether the message is written anew, whether the copy's
  // header differs from the received one, the lines added in copy mode (in reassemble mode they
  // go to message.extraHeaderLines), the header names left out of the copy, the writer options,
  // and the status of the output file written before the hand-off.
  WideString tagText;
  SharedString formatNotes;
  SharedString messageFlagText;
  bool reassemble = false;
  bool headerEdits = false;
  StringArray copyLines;
  StringArray removalNames;
  uint64_t writerOptions = 0;
  int outputStatus = 0;
};

} // namespace brask
