// The rewrite of an inbound message that goes on to its recipients. See inbound_rewrite.h.
#include "pipeline/inbound_rewrite.h"

#include "config/config_keys.h"
#include "config/config_store.h"
#include "config/content_filter_addon.h"
#include "delivery/spool_hand_off.h"
#include "foundation/charset.h"
#include "foundation/message_text.h"
#include "foundation/status_codes.h"
#include "gateway/gateway_server.h"
#include "mailformat/cert_status.h"
#include "mailformat/dkim_result.h"
#include "mailformat/mime_writer.h"
#include "mailformat/spool_folders.h"
#include "pipeline/inbound_decision.h"
#include "pipeline/message_tests.h"
#include "pipeline/processing_private.h"
#include "pipeline/processing_switches.h"
#include "pipeline/rule_lists.h"

#include <string>

namespace brask {

namespace {

#include "pipeline/inbound_rewrite_rows.inc"

// One row of the subject mark table: the reason, the tag that per-user marks name, the key.
struct SubjectMarkRow {
  int32_t reason;
  const char* tag;
  const char* key;
};

// The order in which the marks are added (not the order of the reason codes); reasons 0 and 10
// have no mark, reasons 14 and 15 share one.
constexpr SubjectMarkRow kSubjectMarkRows[] = {
    {kReasonAddress, "e-mail", keyname::InboundBlockToAdrMarkSubj},
    {kReasonIpHost, "ip", keyname::InboundBlockIPHMarkSubj},
    {kReasonChecksum, "ccs", keyname::InboundBlockCCSMarkSubj},
    {kReasonStatusReport, "dsn", keyname::InboundBlockDSNMarkSubj},
    {kReasonBackscatter, "backscatter", keyname::InboundBlockBCKSMarkSubj},
    {kReasonSubject, "subj", keyname::InboundBlockSubjMarkSubj},
    {kReasonText, "text", keyname::InboundBlockTextMarkSubj},
    {kReasonHtml, "html", keyname::InboundBlockHTMLMarkSubj},
    {kReasonAttachment, "att", keyname::InboundBlockAttMarkSubj},
    {kReasonExploit, "expl", keyname::InboundBlockExplMarkSubj},
    {kReasonBlockList, "sls", keyname::InboundSLSMarkSubj},
    {kReasonCountry, "cty", keyname::InboundBlockCTYMarkSubj},
    {kReasonBayes, "bayes", keyname::InboundBayesMarkSubj},
    {kReasonHeuristic, "heuristic", keyname::InboundBlockHeurMarkSubj},
    {kReasonHeuristic2, "heuristic", keyname::InboundBlockHeurMarkSubj},
    {kReasonHeaderRule, "hdr", keyname::InboundBlockHdrMarkSubj},
    {kReasonBcc, "bcc", keyname::InboundBlockNoToMarkSubj},
    {kReasonFromUs, "from-us", keyname::InboundBlockFromUsMarkSubj},
    {kReasonFakedFrom, "faked-from", keyname::InboundBlockNoFromMarkSubj},
    {kReasonMx, "mx", keyname::InboundBlockNoMxMarkSubj},
    {kReasonSpf, "spf", keyname::InboundBlockSPFMarkSubj},
    {kReasonDkim, "dkim", keyname::InboundBlockDKIMMarkSubj},
    {kReasonSmime, "smime", keyname::InboundBlockSMIMEMarkSubj},
    {kReasonSurbl, "surbl", keyname::InboundBlockSURBLMarkSubj},
    {kReasonImageSpam, "img", keyname::InboundBlockEMPMarkSubj},
    {kReasonCharset, "charset", keyname::InboundBlockCharSetMarkSubj},
    {kReasonAutoBlockedIp, "auto-ip", keyname::InboundBlockABIPMarkSubj},
    {kReasonSenderBase, "senderbase", keyname::InboundBlockSEBAMarkSubj},
    {kReasonUserMethod, "udm", keyname::InboundBlockUDMMarkSubj},
    {kReasonAbsolute, "abs", keyname::InboundBlockAbsMarkSubj},
};

constexpr int32_t kDkimNotVerified = 101;
constexpr int32_t kActionDeliverMarked = 5;
constexpr int32_t kActionForward = 6;
constexpr int32_t kActionDeliverUnmarked = 7;

// Whether the entry is in the four lists "<group>IP", "<group>Host", "<group>FromAddress" and
// "<group>ToAddress".
bool InListGroup(const ConfigStore& config, const SpoolMessage& entry, const char* group) {
  const std::string base(group);
  return IsMessageInRuleLists(entry, config.GetValueByName((base + "IP").c_str()).NetworkList(),
                              config.GetTextListByName((base + "Host").c_str()),
                              config.GetTextListByName((base + "FromAddress").c_str()),
                              config.GetTextListByName((base + "ToAddress").c_str()));
}

// A switch that is on and whose group of exclusion lists does not hold the entry.
bool OnAndNotExcluded(const ConfigStore& config, const SpoolMessage& entry, const char* key,
                      const char* group) {
  return SwitchOn(config, key) && !InListGroup(config, entry, group);
}

// The value of a header line made from a text of this program: its ASCII bytes, or an encoded
// word (RFC 2047) when it holds other characters, so that no 8-bit byte enters the header.
SharedString HeaderValueOf(const SharedString& text) {
  return EncodeHeaderText(AnsiToWide(text), kDefaultMessageCharset);
}

// Where added lines go: the writer's extra lines when the message is written anew, else the
// copy lines; either way the header differs from the received one.
void AddLine(InboundMessageState& state, const SharedString& line) {
  if (state.reassemble) {
    state.message.extraHeaderLines.Append(line);
  } else {
    state.copyLines.Append(line);
  }
  state.headerEdits = true;
}

void AddField(InboundMessageState& state, const char* name, const SharedString& value) {
  SharedString line(name);
  line += value;
  AddLine(state, line);
}

// A trace field of this gateway: on top of the header, above the Received fields and above any
// field of the same name that the message brought (RFC 5322 section 3.6.7), where readers
// downstream look first.
void AddTraceField(InboundMessageState& state, const char* name, const SharedString& value) {
  SharedString line(name);
  line += value;
  (state.reassemble ? state.message.traceHeaderLines : state.traceLines).Append(line);
  state.headerEdits = true;
}

// A header name left out of the copy; only in copy mode.
void RemoveField(InboundMessageState& state, const char* name) {
  if (!state.reassemble) {
    state.removalNames.Append(SharedString(name));
  }
}

bool HasField(const MailMessage& message, const char* name) {
  return message.FindHeader(TextSlice::FromCString(name)) != 0;
}

// Step 1: the marks of the raised reasons whose action marks the subject, or the general mark.
void CollectReasonMarks(InboundCheckContext& context) {
  InboundMessageState& state = context.state;
  const ConfigStore& config = context.config;
  if (!state.decision.spam) {
    return;
  }
  const bool forwardMarked = SwitchOn(config, keyname::InboundMarkSubjOnForward);
  for (const SubjectMarkRow& row : kSubjectMarkRows) {
    if (state.reasons[static_cast<size_t>(row.reason)] == 0) {
      continue;
    }
    const int32_t action = row.reason == kReasonSmime
                               ? state.smimePolicyAction
                               : state.decision.actions[static_cast<size_t>(row.reason)];
    // Action 6 (to the forward address) is marked under "InboundMarkSubjOnForward" as the 5
    // it stands for then.
    const bool marked = action == kActionDeliverUnmarked || action == kActionDeliverMarked ||
                        (action == kActionForward && forwardMarked);
    if (!marked) {
      continue;
    }
    SharedString mark;
    if (!context.gateway.FindUserSubjectMark(context.entry.recipients, SharedString(row.tag),
                                             mark)) {
      mark = config.GetTextByName(row.key);
    }
    state.tagText += AnsiToWide(mark);
  }
  const SharedString& general = config.GetTextByName(keyname::InboundMarkGeneral);
  if (!general.IsBlank()) {
    state.tagText = AnsiToWide(general);
  }
}

// The reassemble decision (made after the reason marks; the removals may set it further).
bool DecideReassembly(InboundCheckContext& context) {
  using namespace keyname;
  const ConfigStore& config = context.config;
  const InboundMessageState& state = context.state;
  const uint32_t flags = state.message.flags;
  // Whether the signatures and a calendar part let the message be rewritten was decided with the
  // removals of the secure-mail step.
  const bool allowed = state.reassemblyAllowed;
  const bool doneBefore =
      (state.preProcessing & kPreProcessReassembly) != 0 &&
      (config.GetIntByName(InboundHonorPreProcHdr) & kPreProcessReassembly) != 0;
  if (SwitchOn(config, InboundAssembleAll) && allowed &&
      !InListGroup(config, context.entry, "InboundExclBlockAssembleAll") && !doneBefore) {
    return true;
  }
  return (flags & kMessageHeaderCut) != 0 && SwitchOn(config, InboundAssembleCorrupt);
}

// Steps 2 to 8: the TLS mark, the content removals, the DSN conversion, the delivery list.
void ApplyRemovals(InboundCheckContext& context, bool removalsPossible) {
  using namespace keyname;
  const ConfigStore& config = context.config;
  const SpoolMessage& entry = context.entry;
  InboundMessageState& state = context.state;
  MailMessage& message = state.message;
  if ((entry.flags & SpoolMessage::ReceivedOverTls) != 0 &&
      OnAndNotExcluded(config, entry, InboundMarkSubjTransferTLS,
                       "InboundExclMarkSubjTransferTLS")) {
    state.tagText += AnsiToWide(config.GetTextByName(InboundTransferTLSMarkSubj));
  }
  if (removalsPossible && state.smimeContentReplaced) {
    state.formatNotes += "smime-removed ";
    if (OnAndNotExcluded(config, entry, InboundMarkSubjRemoveSMIME,
                         "InboundExclMarkSubjRemoveSMIME")) {
      state.tagText += AnsiToWide(config.GetTextByName(InboundRemoveSMIMEMarkSubj));
    }
    message.RemovePartsOfKind(kPartSmime);
    message.RemovePartsOfKind(kPartFromTnef);
    state.reassemble = true;
  }
  if (removalsPossible && state.calendarRemoved) {
    state.formatNotes += "cal-removed ";
    message.RemovePartsOfKind(kPartTnef);
    message.RemovePartsOfKind(kPartHtmlInline);
    message.RemovePartsMatching(kAnyPartValue, kPartDetailCalendar);
    // The HTML body's own file would otherwise travel on as an attachment.
    message.RemovePartsOfKind(kPartHtmlBody);
    message.ReplaceHtmlLines(WideStringArray());
    message.textLines.Append(WideString());
    for (uint32_t i = 1; i <= message.meetingTexts.Count(); ++i) {
      message.textLines.Append(AnsiToWide(*message.meetingTexts.At(i)));
    }
    state.reassemble = true;
  }
  if (removalsPossible && state.htmlRemoved) {
    state.formatNotes += state.htmlDecoded ? "html-decoded " : "html-removed ";
    message.RemovePartsOfKind(kPartHtmlInline);
    if (OnAndNotExcluded(config, entry, InboundMarkSubjRemoveHTML,
                         "InboundExclMarkSubjRemoveHTML")) {
      state.tagText += AnsiToWide(config.GetTextByName(
          state.htmlDecoded ? InboundDecodeHTMLMarkSubj : InboundRemoveHTMLMarkSubj));
    }
    message.RemovePartsOfKind(kPartHtmlBody);
    message.ReplaceHtmlLines(WideStringArray());
    state.reassemble = true;
  }
  if (removalsPossible && state.tnefRemoved) {
    state.formatNotes += "tnef-removed ";
    message.RemovePartsOfKind(kPartTnef);
    if (OnAndNotExcluded(config, entry, InboundMarkSubjRemoveTNEF,
                         "InboundExclMarkSubjRemoveTNEF")) {
      state.tagText += AnsiToWide(config.GetTextByName(InboundRemoveTNEFMarkSubj));
    }
    state.reassemble = true;
  } else if (removalsPossible) {
    // The files unpacked from a TNEF part that stays would travel twice.
    message.RemovePartsOfKind(kPartFromTnef);
  }
  if (removalsPossible && state.dsnConversion) {
    state.writerOptions |= kWriterOptionHeadersAsMessage;
    state.reassemble = true;
  }
  if (state.toRecipients) {
    static_cast<void>(state.deliveryList.AppendAll(entry.recipients));
  }
}

// Steps 12.2: the exclusion sources of the message flag text.
void ExclusionFlagText(const ConfigStore& config, InboundMessageState& state) {
  using namespace keyname;
  if (!SwitchOn(config, InboundXMessageFlagExcl)) {
    return;
  }
  if (state.gate.whiteListed || state.addressExcluded) {
    state.messageFlagText = config.GetTextByName(InboundXMFExclSndText);
  } else if (state.gate.globalExcluded) {
    state.messageFlagText = config.GetTextByName(InboundXMFExclMsgText);
  }
}

// Step 18.7 and 18.8: one S/MIME status field and its message flag text.
void SmimeStatusLine(const ConfigStore& config, InboundMessageState& state, CertStatus status,
                     const char* field, const MessageRow& flagRow) {
  if (status == kCertNotChecked || IsCertStatusReason(status, kCertNotChecked)) {
    return;
  }
  const SharedString text = SmimeHeaderStatusText(static_cast<CertStatus>(status));
  AddField(state, field, text);
  if (SwitchOn(config, keyname::InboundXMessageFlagSMIME)) {
    state.messageFlagText = GetLocalizedText(flagRow);
    state.messageFlagText +=
        state.smimeContentReplaced
            ? ReplaceTag(config.GetTextByName(keyname::InboundXMFSMIMEText), "<SMIME>", text)
            : text;
  }
}

// Steps 9 to 19: signature fields, header rules, receipts, the status fields and the message
// flag text.
void AddStatusFields(InboundCheckContext& context) {
  using namespace keyname;
  const ConfigStore& config = context.config;
  const SpoolMessage& entry = context.entry;
  InboundMessageState& state = context.state;
  MailMessage& message = state.message;
  const bool tls = (entry.flags & SpoolMessage::ReceivedOverTls) != 0;
  // 9. Signature fields.
  if (SwitchOn(config, InboundRemoveDKIM) &&
      (message.flags & (kMessageDkimSigned | kMessageDomainKeySigned)) != 0 &&
      !InListGroup(config, entry, "InboundExclBlockRemoveDKIM") && !state.reassemble) {
    RemoveField(state, "DKIM-Signature");
    RemoveField(state, "DomainKey-Signature");
    state.headerEdits = true;
  }
  // 10. Header rules.
  const HeaderRules& rules = context.gateway.inboundHeaders;
  if (!rules.headerTexts.IsEmpty()) {
    StringArray lines;
    if (context.gateway.CollectHeaderRules(entry, rules.senderPatterns, rules.recipientPatterns,
                                           rules.stopMarks, rules.headerTexts, lines)) {
      for (uint32_t i = 1; i <= lines.Count(); ++i) {
        AddLine(state, *lines.At(i));
      }
    }
  }
  // 11. Receipt requests.
  if (SwitchOn(config, InboundRemoveRR) && message.receiptRequested != 0 && !state.receiptExempt) {
    if (state.reassemble) {
      message.receiptRequested = 0;
    } else {
      RemoveField(state, "Return-Receipt-To:");
      RemoveField(state, "Disposition-Notification-To:");
      state.headerEdits = true;
    }
  }
  // 12. The first sources of the message flag text.
  if (tls && SwitchOn(config, InboundXMessageFlagTLS)) {
    state.messageFlagText =
        ReplaceTag(config.GetTextByName(InboundXMFTLSText), "<CIPHER>", entry.tlsCipher);
  }
  ExclusionFlagText(config, state);
  // 13. The content filter's version.
  if (IsContentFilterAddOnEnabled() != 0) {
    SharedString value = SharedString::FromInt(kContentFilterVersionNumber);
    value += ".0 brf";
    AddField(state, "X-Brask-BRF: ", value);
  }
  // 14 to 16. Format notes and SPF.
  if (!state.formatNotes.IsBlank()) {
    AddField(state, "X-Brask-Format: ", state.formatNotes);
  }
  if (!state.spfComment.IsBlank()) {
    // RFC 7208 section 9.1: prepended, above the Received field of this hop and above every
    // Received-SPF field the sender may have written.
    AddTraceField(state, "Received-SPF: ", state.spfComment);
    if (SwitchOn(config, InboundXMessageFlagSPF) && state.spfResult >= 3 && state.spfResult <= 5) {
      state.messageFlagText = SharedString("SPF ") + state.spfComment;
    }
  }
  if (!state.formatNotes.IsBlank() && SwitchOn(config, InboundXMessageFlagFormat)) {
    state.messageFlagText =
        ReplaceTag(config.GetTextByName(InboundXMFFormatText), "<FORMAT>", state.formatNotes);
  }
  // 17. DKIM.
  if (state.dkimStatus != kDkimNotVerified) {
    const SharedString result = DkimAuthResultText(state.dkimStatus);
    AddField(state, "X-Brask-DKIM-Status: ", result);
    if (SwitchOn(config, InboundXMessageFlagDKIM)) {
      state.messageFlagText = GetLocalizedText(kRowFlagDkimStatus) + result;
    }
  }
  // 18. The remaining status fields.
  if (!state.surblDomain.IsBlank()) {
    AddField(state, "X-Brask-SURBL: ", state.surblDomain);
  }
  if (state.reasons[kReasonChecksum] != 0) {
    AddField(state, "X-Brask-CCS: ", state.checksumDetail);
  }
  if (!state.exclusionTags.IsBlank()) {
    AddField(state, "X-Brask-Excl: ", state.exclusionTags);
  }
  if ((state.bayes || state.bayesLearn) && state.bayesValue != 0) {
    AddField(state, "X-Brask-Bayes: ", SharedString::FromInt(state.bayesValue));
  }
  if (SwitchOn(config, InboundBlockHeur) && state.heuristicPoints != 0) {
    AddField(state, "X-Brask-Heuristic: ", SharedString::FromInt(state.heuristicPoints));
  }
  // The deciding action 7 delivers without the block-list and spam fields.
  const int32_t deciding = state.decision.decidingReason;
  const bool slsHeaders =
      !(state.decision.outcome == InboundOutcome::kReason &&
        state.decision.actions[static_cast<size_t>(deciding)] == kActionDeliverUnmarked);
  if (slsHeaders) {
    if (state.reasons[kReasonBlockList] != 0) {
      AddField(state, "X-Brask-SLS-Service: ", state.slsService);
      AddField(state, "X-Brask-SLS-IP: ", state.slsListed);
    }
    const SharedString tags = BuildReasonTagsText(state.reasons, state.decision.virusFound);
    if (!tags.IsBlank()) {
      AddField(state, "X-Brask-Spam: ", tags);
      const StringArray& extra = config.GetTextListByName(InboundSpamHeader);
      for (uint32_t i = 1; i <= extra.Count(); ++i) {
        AddLine(state, *extra.At(i));
      }
    }
  }
  SmimeStatusLine(config, state, state.smimeDecryptionStatus,
                  "X-Brask-SMIME-Decrypt-Status: ", kRowFlagSmimeDecryptStatus);
  SmimeStatusLine(config, state, state.smimeSignatureStatus,
                  "X-Brask-SMIME-Verify-Status: ", kRowFlagSmimeSignatureStatus);
  // 19. The message flag.
  if (!state.messageFlagText.IsBlank() && !InListGroup(config, entry, "InboundExclXMessageFlag")) {
    AddField(state, "X-Message-Flag: ", HeaderValueOf(state.messageFlagText));
  }
}

// Step 20: the order-notification topic, written anew only.
void AddThreadTopic(InboundCheckContext& context) {
  const ConfigStore& config = context.config;
  const SharedString& orderSender = config.GetTextByName(keyname::OrvaneThreadTopicSender);
  if (!context.state.reassemble || !SwitchOn(config, keyname::OrvaneThreadTopic) ||
      orderSender.IsBlank() ||
      !TextSlice(context.entry.sender.address).EqualsNoCaseExact(orderSender)) {
    return;
  }
  const SharedString topic = ThreadTopicFromSubject(WideToAnsi(context.state.message.subject));
  SharedString line("Thread-Topic: ");
  line += HeaderValueOf(topic);
  context.state.message.extraHeaderLines.Append(line);
  context.state.headerEdits = true;
}

// Step 21: the subject.
void RewriteSubject(InboundMessageState& state, bool right) {
  const bool addTags = !state.tagText.IsBlank() && !state.message.subject.Contains(state.tagText);
  if (!addTags && !state.owaCleaned) {
    return;
  }
  WideString subject = state.owaCleaned ? state.owaSubject : state.message.subject;
  if (addTags) {
    subject = MarkSubject(subject, state.tagText, right);
  }
  if (state.reassemble) {
    state.message.subject = subject;
  } else {
    RemoveField(state, "Subject:");
    state.copyLines.Append(FormatSubjectHeader(subject, state.message.headerCharset));
  }
  state.headerEdits = true;
}

// Step 22: automatic replies and spam deliveries.
void MarkAutomaticReplies(InboundCheckContext& context) {
  using namespace keyname;
  const ConfigStore& config = context.config;
  InboundMessageState& state = context.state;
  const bool autoReply = IsAutoSubmittedMessage(context.gateway.autoReplySubjects, state.message);
  const bool spamDelivery = state.decision.outcome == InboundOutcome::kReason;
  if ((autoReply || spamDelivery) && SwitchOn(config, InboundDSNNeverOnOFOAndSpam)) {
    for (uint32_t i = 1; i <= state.deliveryList.Count(); ++i) {
      state.deliveryList.At(i)->SetDsnOption(EnvelopeRecipient::NotifyNever);
    }
  }
  if (autoReply && SwitchOn(config, InboundAddAutoSubmittedHeader)) {
    if (!HasField(state.message, "Auto-Submitted")) {
      AddLine(state, SharedString("Auto-Submitted: auto-generated"));
    }
    if (!HasField(state.message, "X-Auto-Response-Suppress")) {
      AddLine(state, SharedString("X-Auto-Response-Suppress: DR, OOF, AutoReply "));
    }
  }
}

// Step 23 and the removal of incoming fields that pose as this gateway's own.
void PreProcessingAndForgedFields(InboundCheckContext& context) {
  using namespace keyname;
  const ConfigStore& config = context.config;
  InboundMessageState& state = context.state;
  int32_t value = state.preProcessing;
  if (state.decision.virusScan && state.scanned) {
    value |= kPreProcessVirusScan;
  }
  if (state.reassemble) {
    value |= kPreProcessReassembly;
  }
  const SharedString& name = config.GetTextByName(PreProcHdr);
  SharedString nameColon = name;
  nameColon += ':';
  const bool incoming = !name.IsBlank() && HasField(state.message, name.CStr());
  if (value != 0 && SwitchOn(config, InboundAddPreProcHdr) && !name.IsBlank()) {
    // Only this gateway's field may reach the next one: an incoming field placed before it
    // would be the one read there.
    if (incoming) {
      RemoveField(state, nameColon.CStr());
    }
    SharedString line = nameColon;
    line += ' ';
    line.AppendDecimalInt(value);
    AddLine(state, line);
  } else if (config.GetIntByName(InboundHonorPreProcHdr) != 0 && incoming && !state.reassemble) {
    RemoveField(state, nameColon.CStr());
    state.headerEdits = true;
  }
  // In copy mode the status fields of a sender's own making go; a trusted peer's stay (a gateway
  // in front of this one wrote them). A message written anew carries no such field. The peer is
  // asked about only when such a field is there.
  if (state.reassemble) {
    return;
  }
  StringArray forged;
  for (const char* field : kOwnStatusFieldNames) {
    if (HasField(state.message, field)) {
      forged.Append(SharedString(field));
    }
  }
  if (forged.IsEmpty() || IsPreProcessingPeerTrusted(context.gateway, config, context.entry)) {
    return;
  }
  state.removalNames.AppendAll(forged);
  state.headerEdits = true;
}

} // namespace

SharedString ThreadTopicFromSubject(const SharedString& subject) {
  constexpr int32_t kCut = 8;
  if (subject.Length() <= kCut) {
    return SharedString();
  }
  std::string topic(subject.Data() + kCut, static_cast<size_t>(subject.Length() - kCut));
  const size_t dash = topic.find('-');
  if (dash != std::string::npos && dash > 0) {
    topic.erase(0, std::min(topic.size(), dash + 2));
  }
  const size_t separator = topic.find(" - ");
  if (separator != std::string::npos && separator > 0) {
    topic.resize(separator);
  }
  return SharedString(topic.c_str());
}

WideString MarkSubject(const WideString& subject, const WideString& tags, bool right) {
  WideString result;
  if (right) {
    result = subject;
    result.TrimRightBlanks();
    result += u' ';
    result += tags;
    return result;
  }
  result = tags;
  result.TrimRightBlanks();
  result += u' ';
  result += subject;
  result.TrimRightBlanks();
  return result;
}

void RewriteInboundMessage(InboundCheckContext& context) {
  InboundMessageState& state = context.state;
  if (!state.deliver) {
    return; // discarded, answered or encapsulated: nothing goes on to the recipients
  }
  CollectReasonMarks(context);
  const bool partial = IsParsePartial(state.parseStatus, state.message);
  state.reassemble = !partial && DecideReassembly(context);
  ApplyRemovals(context, !partial);
  AddStatusFields(context);
  AddThreadTopic(context);
  RewriteSubject(state, SwitchOn(context.config, keyname::InboundMarkSubjRight));
  MarkAutomaticReplies(context);
  PreProcessingAndForgedFields(context);
}

int WriteInboundOutput(InboundCheckContext& context) {
  InboundMessageState& state = context.state;
  int status = kOk;
  // The received message's own name in "MSG-OUT": the hand-off then needs no record.
  const SharedString preferredPath = OneStepOutputPath(context.entry, kSpoolDirectionOutgoing);
  if (state.reassemble) {
    // The transport and client fields of the received header, and those the site names, travel
    // into the new one; what the parse added for the checks alone stays out.
    PrepareRewrittenMessage(state.message,
                            context.config.GetTextListByName(keyname::InboundAssembleHdr),
                            state.tnefRemoved);
    MimeWriter writer;
    const uint64_t options = state.writerOptions;
    status = WriteMessageFile(writer, state.message, context.gateway.versionText,
                              context.gateway.GetMachineName(), state.outputFile,
                              SpoolFolderName(kSpoolDirectionOutgoing), &options, preferredPath);
  } else if (state.headerEdits) {
    status = CopyMessageToSpoolWithHeaderEditsBeforeControlFile(
        context.entry.messagePath, state.outputFile, kSpoolDirectionOutgoing, state.removalNames,
        state.copyLines, SwitchOn(context.config, keyname::InboundRemoveInvalidHeaderLines),
        state.traceLines, preferredPath);
  }
  if (status != kOk) {
    state.outputFile.Clear();
  }
  state.outputStatus = status;
  return status;
}

} // namespace brask
