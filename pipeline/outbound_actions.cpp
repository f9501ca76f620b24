// The outcome of an outbound message: reports, forwards, discards and delivery.
#include "pipeline/outbound_actions.h"

#include "config/config_key_ids.h"
#include "delivery/recipient_merge.h"
#include "foundation/charset.h"
#include "foundation/date_time.h"
#include "foundation/message_text.h"
#include "foundation/path_helpers.h"
#include "foundation/text_replace.h"
#include "foundation/thread_base.h"
#include "gateway/gateway_server.h"
#include "mailformat/dsn_options.h"
#include "pipeline/check_gate.h"
#include "pipeline/inbound_actions.h"
#include "pipeline/inbound_results.h"
#include "pipeline/outbound_learning.h"
#include "pipeline/outbound_worker.h"
#include "pipeline/reason_texts.h"

namespace brask {

namespace {

#include "pipeline/inbound_action_rows.inc"
#include "pipeline/outbound_check_rows.inc"

// The error code SendFailedDsn gets for a report of the pipeline.
constexpr int32_t kDsnErrorCode = 2;
// The priority of a forward report (the lowest).
constexpr int32_t kReportPriority = 5;
// The flag word of a virus non-delivery report: the header only, no attachments.
constexpr DsnOptions kVirusDsnOptions = kDsnReturnHeadersOnly | kDsnReturnWithoutAttachments;

// The inbound reason whose texts and status code an outbound reason shares.
constexpr int32_t kTextReasons[kOutboundReasonCount] = {
    kReasonAddress,    kReasonSubject,      kReasonText,    kReasonHtml,
    kReasonAttachment, kReasonStatusReport, kReasonExploit, kReasonSmime};

int Thread(const OutboundCheckContext& context) {
  return static_cast<int>(context.worker.ThreadNumber());
}

// WideStringArray counts from 1, so the loop runs from At(1) to At(Count()) inclusive. An empty
// list logs nothing.
void LogLines(const OutboundCheckContext& context, const WideStringArray& lines) {
  for (uint32_t i = 1; i <= lines.Count(); ++i) {
    context.worker.LogLineWide(*lines.At(i));
  }
}

// The action is a number of the inbound pipeline, where 4 is the non-delivery report.
// CarryOutReason therefore translates its own action 2 to 4 before it calls this.
void LogWhat(const OutboundCheckContext& context, int32_t action, const SharedString& address) {
  context.worker.LogLineWide(ActionWhatLine(action, address, address, true));
}

// The configured text may be blank. CarryOutOutsideSender tests for that itself, the other report
// paths go through PostmasterRecipients.
const SharedString& Postmaster(const OutboundCheckContext& context) {
  return context.config.GetTextById(keyid::Postmaster);
}

// The postmaster as a list of at most one valid address.
RecipientArray PostmasterRecipients(const OutboundCheckContext& context) {
  // MergeIntoRecipients takes a list, so the single address is wrapped in one. If no valid address
  // comes out, the empty result makes SendForward log the problem and drop the message.
  StringArray addresses;
  addresses.Append(Postmaster(context));
  RecipientArray recipients;
  MergeIntoRecipients(addresses, recipients);
  return recipients;
}

// A non-delivery report to reportTo for all envelope recipients, handed to delivery with the
// message's removal. kDrop when it was written (or is not to be sent); kNotWritten when it was due
// but could not be written (a full disk, a read-only "MSG-OUT", an input/output error): the
// message must stay for it.
OutboundDisposal SendReport(const OutboundCheckContext& context, const EnvelopeRecipient& reportTo,
                            const char* status, const WideStringArray& lines, DsnOptions options) {
  const SpoolMessage& entry = context.entry;
  int32_t errorCode = kDsnErrorCode;
  // Starts as false, so the message is dropped unless the gateway reports that a report was due
  // and could not be written.
  bool unwritten = false;
  context.gateway.SendFailedDsn(
      Thread(context), reportTo, errorCode, SharedString(status), StringArray(), lines,
      entry.recipients, entry.messagePath, entry.peer.ToDisplayText(),
      DateTime::FromStampSeconds(entry.queueTime), SharedString(), entry.messageId, 0, options,
      context.state.generated.List(), &unwritten);
  return unwritten ? OutboundDisposal::kNotWritten : OutboundDisposal::kDrop;
}

// A forward report to reportRecipients, handed to delivery by the frame with handOffRecipients.
OutboundDisposal SendForward(OutboundCheckContext& context, const RecipientArray& reportRecipients,
                             const RecipientArray& handOffRecipients, const char* status,
                             const WideStringArray& lines, DsnOptions options) {
  OutboundMessageState& state = context.state;
  if (reportRecipients.IsEmpty()) {
    // Nobody to send it to: a configuration error; the message is dropped as its action intends.
    context.worker.LogLine(GetLocalizedText(kRowReportNoRecipient));
    return OutboundDisposal::kDrop;
  }
  // The path is kept in a local until the report is written. A failed write thus leaves the output
  // fields of the state as they were.
  SharedString path;
  if (!context.gateway.SendForwardReport(Thread(context), reportRecipients, SharedString(status),
                                         lines, context.entry.recipients, context.entry.messagePath,
                                         path, options)) {
    // A file error: the message stays in "MSG-IN" and is processed again later.
    context.worker.LogLine(GetLocalizedText(kRowReportNotWritten));
    return OutboundDisposal::kNotWritten;
  }
  state.outputPath = path;
  // A default recipient is the null sender, so a report that can't be delivered doesn't cause
  // another report in return.
  state.outputSender = EnvelopeRecipient();
  // The list may still hold recipients from earlier, and AppendAll only adds. Without the Clear
  // they would receive the report too.
  state.outputRecipients.Clear();
  state.outputRecipients.AppendAll(handOffRecipients);
  state.priority = kReportPriority;
  return OutboundDisposal::kHandOffReport;
}

// Reached in two ways: from CarryOutOutboundOutcome when the finding was already there, and from
// Deliver when its forced scan made the finding. Action 0 drops the message, 4 reports to the
// sender, 2 and 3 forward a report to the original recipients, and what is left goes to the
// postmaster.
OutboundDisposal CarryOutVirus(OutboundCheckContext& context) {
  OutboundMessageState& state = context.state;
  OutboundCheckResults& checks = state.checks;
  const ConfigStore& config = context.config;
  const SpoolMessage& entry = context.entry;
  WideStringArray lines;
  // The lines are built from the scanner's output file, so this has to come before
  // ForgetScannerOutput deletes that file and blanks its path. The infected item is kept and is
  // still there for the log line below.
  BuildVirusReportLines(config, checks.infectedItem, checks.scannerOutputFile, lines);
  ForgetScannerOutput(checks);
  const int32_t action = checks.virusAction;
  if (state.verbose) {
    // An action outside 0 to 4 gets no " What: " line, but its " Why: " line is still logged and
    // it ends in the postmaster forward at the bottom.
    if (action >= 0 && action <= 4) {
      LogWhat(context, action, action == 4 ? entry.sender.address : Postmaster(context));
    }
    context.worker.LogLineWide(GetLocalizedWideText(kRowWhyVirus) + checks.infectedItem);
  }
  if (action == 0) {
    return OutboundDisposal::kDrop;
  }
  // This returns before the forward options are put together, so removeHtml has no influence on
  // the non-delivery report.
  if (action == 4) {
    return SendReport(context, entry.sender, "5.9.1", lines, kVirusDsnOptions);
  }
  DsnOptions options = 0;
  // The options are bits and add up: action 3 with removeHtml set gives a report in plain text and
  // without attachments.
  if (action == 3) {
    options |= kDsnReturnWithoutAttachments;
  }
  if (state.removeHtml) {
    options |= kDsnPlainTextReturn;
  }
  // Two lists are needed here. The report is written for the original recipients only, while the
  // addresses of BCCForFwdExch are added just to the list that delivery uses.
  if (action == 2 || action == 3) {
    RecipientArray handOff;
    handOff.AppendAll(entry.recipients);
    MergeIntoRecipients(config.GetTextListById(keyid::BCCForFwdExch), handOff);
    return SendForward(context, entry.recipients, handOff, "5.9.2", lines, options);
  }
  const RecipientArray postmaster = PostmasterRecipients(context);
  return SendForward(context, postmaster, postmaster, "5.9.2", lines, options);
}

// The size, hop-count, nesting and attachment-count limits, in that order.
bool CarryOutLimit(OutboundCheckContext& context, OutboundDisposal& disposalOut) {
  const OutboundCheckResults& checks = context.state.checks;
  InboundOutcome outcome = InboundOutcome::kNoReason;
  // Only the first limit that was exceeded is acted on. A message that is both too large and
  // nested too deeply is reported for its size alone.
  if (checks.sizeOver) {
    outcome = InboundOutcome::kSizeLimit;
  } else if (checks.hopCountOver) {
    outcome = InboundOutcome::kHopCount;
  } else if (checks.tooDeep) {
    outcome = InboundOutcome::kDepth;
  } else if (checks.attachmentCountOver) {
    outcome = InboundOutcome::kAttachmentCount;
  } else {
    // No limit was exceeded. disposalOut is left alone and the caller goes on to the next outcome.
    return false;
  }
  // An empty status code means that this limit has no report: the message is dropped without an
  // answer, and the log shows action 0 instead of 4.
  const char* status = HardLimitStatusCode(outcome);
  const EnvelopeRecipient& sender = context.entry.sender;
  if (context.state.verbose) {
    LogWhat(context, *status != '\0' ? 4 : 0, sender.address);
    context.worker.LogLineWide(HardLimitWhyLine(outcome));
  }
  disposalOut = OutboundDisposal::kDrop;
  if (*status != '\0') {
    WideStringArray lines;
    AppendHardLimitReportLines(context.config, outcome,
                               static_cast<uint32_t>(context.state.message.fileSize), lines);
    disposalOut = SendReport(context, sender, status, lines, 0);
  }
  // True says that a limit decided the message, even if its report could not be written. In that
  // case disposalOut holds kNotWritten.
  return true;
}

// The report goes to the postmaster and not to the envelope sender, because CheckOutsideSender
// only sets its flag when the envelope sender is the configured QxeRoomSender address itself.
OutboundDisposal CarryOutOutsideSender(OutboundCheckContext& context) {
  const SharedString& postmaster = Postmaster(context);
  const WideString fixed = AnsiToWide(context.config.GetTextById(keyid::QxeRoomSender));
  if (context.state.verbose) {
    LogWhat(context, 4, postmaster);
    context.worker.LogLineWide(AnsiToWide(
        ReplaceTag(GetLocalizedText(kRowWhyOutsideSender), "<ADDRESS>", WideToAnsi(fixed))));
  }
  // Without a postmaster nobody can be told. The message is still dropped and not delivered.
  if (postmaster.IsBlank()) {
    context.worker.LogLine(GetLocalizedText(kRowReportNoPostmaster));
    return OutboundDisposal::kDrop;
  }
  WideStringArray lines;
  lines.Append(AnsiToWide(
      ReplaceTag(GetLocalizedText(kRowReportOutsideSender1), "<ADDRESS>", WideToAnsi(fixed))));
  lines.Append(AnsiToWide(ReplaceTag(GetLocalizedText(kRowReportOutsideSender2), "<FROM>",
                                     context.state.checks.outsideFromAddress)));
  return SendReport(context, EnvelopeRecipient(postmaster), "5.7.1", lines, 0);
}

// Picks the details that the check of this reason stored in the results. A delivery-report hit has
// none, so it takes the default branch and returns empty values.
ReasonTextValues ReasonValues(const OutboundCheckResults& checks, int32_t reason) {
  ReasonTextValues values;
  switch (reason) {
  case kOutboundAddress:
    values.item = AnsiToWide(checks.blockedAddress);
    values.data = checks.blockedAddressRule;
    break;
  case kOutboundSubject:
    values.item = checks.subjectEntry;
    values.data = checks.subjectLine;
    break;
  case kOutboundText:
    values.item = checks.textEntry;
    values.data = checks.textLine;
    break;
  case kOutboundHtml:
    values.item = checks.htmlEntry;
    values.data = checks.htmlLine;
    break;
  case kOutboundAttachment:
    values.item = checks.attachmentName;
    break;
  case kOutboundExploit:
    values.item = checks.exploitName;
    values.kind = checks.exploitKind;
    break;
  case kOutboundSmime:
    values.kind = checks.smimeViolations;
    break;
  default:
    break;
  }
  return values;
}

// Settles a hit by its configured action: 2 sends a non-delivery report to the sender, 1 forwards
// a report to the postmaster, 0 discards. The reason is used as an index without a test, so
// kOutboundNoReason must be ruled out before the call.
OutboundDisposal CarryOutReason(OutboundCheckContext& context, int32_t reason) {
  const OutboundCheckResults& checks = context.state.checks;
  const int32_t action = checks.actions[static_cast<size_t>(reason)];
  const int32_t textReason = kTextReasons[reason];
  const ReasonTextValues values = ReasonValues(checks, reason);
  const EnvelopeRecipient& sender = context.entry.sender;
  if (context.state.verbose) {
    // Outbound action 2 is the non-delivery report, the inbound pipeline's 4.
    LogWhat(context, action == 2 ? 4 : action, action == 2 ? sender.address : Postmaster(context));
    WideStringArray why;
    AppendReasonWhyLines(textReason, values, context.config.GetIntById(keyid::VerboseSMIME) != 0,
                         why);
    LogLines(context, why);
  }
  // The report lines and the status code come from the inbound reason in kTextReasons, not from
  // the outbound number.
  WideStringArray lines;
  AppendReasonReportLines(context.config, textReason, values, lines);
  const char* status = ReasonStatusCode(textReason);
  if (action == 2) {
    return SendReport(context, sender, status, lines, 0);
  }
  if (action == 1) {
    const RecipientArray postmaster = PostmasterRecipients(context);
    return SendForward(context, postmaster, postmaster, status, lines, 0);
  }
  return OutboundDisposal::kDrop;
}

// The last outcome, reached when nothing else has decided the message. It can still end in a virus
// report, in keeping the message or in dropping it.
OutboundDisposal Deliver(OutboundCheckContext& context) {
  OutboundMessageState& state = context.state;
  OutboundCheckResults& checks = state.checks;
  // A message is never delivered unscanned because another check held its scan back.
  if (!ScanOutboundMessage(context, true)) {
    return OutboundDisposal::kKeep;
  }
  // Read only after the scan above, since that call may have set it just now.
  if (checks.virusFound) {
    return CarryOutVirus(context);
  }
  // Built afresh from the envelope, so a second run doesn't list anybody twice. The discard below
  // works on this copy and leaves the envelope recipients complete.
  state.outputRecipients.Clear();
  state.outputRecipients.AppendAll(context.entry.recipients);
  if (checks.perRecipientDiscard) {
    DiscardBlockedOutboundRecipients(context, state.outputRecipients);
  }
  // If the discard removed everybody there is nothing left to deliver, and the message is only
  // removed.
  return state.outputRecipients.IsEmpty() ? OutboundDisposal::kDrop : OutboundDisposal::kDeliver;
}

} // namespace

// The outer loop goes over the actions, so the action outranks the reason order. With a subject
// hit of action 1 and an exploit hit of action 2 the exploit is chosen; if both have action 2, the
// subject wins as the earlier reason. A hit with another action value is passed over.
int32_t ChooseOutboundReason(const OutboundCheckResults& checks) {
  for (const int32_t action : {0, 2, 1}) {
    for (int32_t reason = 0; reason < kOutboundReasonCount; ++reason) {
      const auto index = static_cast<size_t>(reason);
      if (checks.hits[index] && checks.actions[index] == action) {
        return reason;
      }
    }
  }
  return kOutboundNoReason;
}

// Works on results that the checks have already stored, and returns at the first outcome that
// applies. The order is therefore the precedence: moving a test up or down changes which report is
// sent for a message with several findings.
OutboundDisposal CarryOutOutboundOutcome(OutboundCheckContext& context) {
  OutboundMessageState& state = context.state;
  const OutboundCheckResults& checks = state.checks;
  if (checks.virusFound) {
    return CarryOutVirus(context);
  }
  // A list feed's confirmation goes out once in this pass, not again after a failed removal.
  const bool confirm = (state.stepsDone & kOutboundConfirmed) == 0;
  if (DiscardLearningMessage(context.gateway, context.worker, context.entry, state.verbose,
                             state.learning, confirm)) {
    // The bit stays in the state, so when the same message comes through here again, confirm is
    // false.
    state.stepsDone |= kOutboundConfirmed;
    return OutboundDisposal::kDrop;
  }
  // Only a placeholder; it is read when CarryOutLimit returns true, and by then that function has
  // set it.
  OutboundDisposal disposal = OutboundDisposal::kDrop;
  if (CarryOutLimit(context, disposal)) {
    return disposal;
  }
  if (checks.outsideSender) {
    return CarryOutOutsideSender(context);
  }
  const int32_t reason = ChooseOutboundReason(checks);
  if (reason != kOutboundNoReason) {
    return CarryOutReason(context, reason);
  }
  return Deliver(context);
}

// Reads the same list as the recipient part of CheckAddress, and shortens the given list in place.
void DiscardBlockedOutboundRecipients(const OutboundCheckContext& context,
                                      RecipientArray& recipients) {
  DropMatchingRecipients(context.worker,
                         context.config.GetTextListById(keyid::OutboundBlockToAddress),
                         context.state.verbose, recipients);
}

} // namespace brask
