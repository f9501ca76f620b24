// InboundMessageState: what one ProcessInboundMessage call knows about its message, from the
// switches read at its start through the parse, the checks and their findings to the hand-off.
// A plain record of the worker's own, used by one thread; the checks of the pipeline library
// read and fill it, so it lives apart from the worker class.
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "mailformat/envelope.h"
#include "mailformat/mail_message.h"
#include "pipeline/check_gate.h"

#include <array>
#include <cstdint>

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
};

} // namespace brask
