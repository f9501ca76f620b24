// The virus scan, the result lines and statistics, and the carrying out of the outcome of an
// inbound message.
#include "pipeline/inbound_actions.h"

#include "classifiers/virus_scan.h"
#include "config/config_key_ids.h"
#include "delivery/recipient_merge.h"
#include "foundation/charset.h"
#include "foundation/date_time.h"
#include "foundation/file_failure.h"
#include "foundation/message_text.h"
#include "foundation/path_helpers.h"
#include "foundation/process_state.h"
#include "foundation/text_slice.h"
#include "gateway/gateway_counters.h"
#include "gateway/gateway_server.h"
#include "mailformat/dkim_result.h"
#include "mailformat/dsn_options.h"
#include "pipeline/pattern_lists.h"
#include "pipeline/scan_failure.h"

namespace brask {

namespace {

#include "pipeline/inbound_action_rows.inc"

// The error code SendFailedDsn gets for a report of the inbound pipeline.
constexpr int32_t kInboundDsnErrorCode = 2;
// The priority of a redirected message and of a report (the lowest).
constexpr int32_t kRedirectPriority = 5;
// The flag word of a virus report: the header only, no attachments.
constexpr DsnOptions kVirusDsnOptions = kDsnReturnHeadersOnly | kDsnReturnWithoutAttachments;

bool SwitchOn(const ConfigStore& config, uint32_t key) {
  return config.GetIntById(key) != 0;
}

void LogLines(const InboundCheckContext& context, const WideStringArray& lines) {
  for (uint32_t i = 1; i <= lines.Count(); ++i) {
    context.worker.LogLineWide(*lines.At(i));
  }
}

void ForgetScannerOutput(InboundMessageState& state) {
  if (!state.scannerOutputFile.IsBlank()) {
    static_cast<void>(DeleteFileAt(state.scannerOutputFile));
  }
  state.scannerOutputFile = SharedString();
}

// The forward address as a list of at most one valid address.
RecipientArray ForwardRecipients(const InboundMessageState& state) {
  StringArray addresses;
  addresses.Append(state.forwardAddress.address);
  RecipientArray recipients;
  MergeIntoRecipients(addresses, recipients);
  return recipients;
}

// The non-delivery report to the sender, handed to delivery with the message's removal. One that
// was due but could not be written (a full disk, a read-only "MSG-OUT") keeps the message in
// "MSG-IN" as a failed hand-off (one that a full disk explains is not counted): it is processed
// again, and its sender is told then.
void SendInboundDsn(InboundCheckContext& context, const char* status, const WideStringArray& lines,
                    DsnOptions options) {
  const SpoolMessage& entry = context.entry;
  int32_t errorCode = kInboundDsnErrorCode;
  bool unwritten = false;
  context.gateway.SendFailedDsn(
      static_cast<int>(context.worker.ThreadNumber()), entry.sender, errorCode,
      SharedString(status), StringArray(), lines, entry.recipients, entry.messagePath,
      entry.peer.ToDisplayText(), DateTime::FromStampSeconds(entry.queueTime), SharedString(),
      entry.messageId, 0, options, context.state.generated.List(), &unwritten);
  if (unwritten) {
    context.state.keepInSpool = true;
    context.state.reportNotWritten = true;
  }
}

// Encapsulation: the message enclosed in a report to the forward address (actions 1 and any code
// outside 0 to 8) or to its own recipients (2 and 3), with the null sender at priority 5.
void Encapsulate(InboundCheckContext& context, int32_t action, const char* status,
                 const WideStringArray& lines, DsnOptions options) {
  InboundMessageState& state = context.state;
  const SpoolMessage& entry = context.entry;
  state.sender = EnvelopeRecipient();
  RecipientArray reportRecipients;
  if (action == 2 || action == 3) {
    reportRecipients.AppendAll(entry.recipients);
  } else {
    reportRecipients.AppendAll(ForwardRecipients(state));
    state.discardBlockedRecipients = false;
  }
  state.deliveryList.AppendAll(reportRecipients);
  MergeIntoRecipients(context.config.GetTextListById(keyid::BCCForFwdExch), state.deliveryList);
  state.handOffPriority = kRedirectPriority;
  if (reportRecipients.IsEmpty()) {
    // Neither a forward address nor Postmaster: the message is dropped as its action intends,
    // so that it does not come back at every start.
    context.worker.LogLine(GetLocalizedText(kRowReportNoRecipient));
    return;
  }
  state.queueResult = context.gateway.SendForwardReport(
      static_cast<int>(context.worker.ThreadNumber()), reportRecipients, SharedString(status),
      lines, entry.recipients, entry.messagePath, state.outputFile, options);
  if (!state.queueResult) {
    // A file error: the message stays in "MSG-IN" and is processed again later (a failed
    // hand-off, ProcessingWorker::NotHandedOn).
    context.worker.LogLine(GetLocalizedText(kRowReportNotWritten));
    state.keepInSpool = true;
    state.reportNotWritten = true;
  }
}

// The " What: " line of an action, asking MaySendDsn for action 4.
void LogWhatLine(InboundCheckContext& context, int32_t action) {
  const bool mayReport = action == 4 && context.worker.MaySendDsn(context.state.message.subject);
  const WideString what = ActionWhatLine(action, context.state.forwardAddress.address,
                                         context.entry.sender.address, mayReport);
  if (!what.IsEmpty()) {
    context.worker.LogLineWide(what);
  }
}

void Deliver(InboundMessageState& state, bool spamDelivery) {
  state.deliver = true;
  state.spamDelivery = spamDelivery;
}

void CarryOutVirus(InboundCheckContext& context) {
  InboundMessageState& state = context.state;
  const ConfigStore& config = context.config;
  WideStringArray lines;
  BuildVirusReportLines(config, state.infectedItem, state.scannerOutputFile, lines);
  ForgetScannerOutput(state);
  const int32_t action = state.decision.virusAction;
  if (state.verbose) {
    if (action >= 0 && action <= 4) {
      LogWhatLine(context, action);
    }
    context.worker.LogLineWide(GetLocalizedWideText(kRowWhyVirus) + state.infectedItem);
  }
  if (action == 0) {
    return;
  }
  if (action == 4) {
    if (context.worker.MaySendDsn(state.message.subject)) {
      SendInboundDsn(context, "5.9.1", lines, kVirusDsnOptions);
    }
    return;
  }
  DsnOptions options = 0;
  if (action == 1 || action == 3) {
    options |= kDsnReturnWithoutAttachments;
  }
  const SharedString item = WideToAnsi(state.infectedItem);
  if (state.htmlRemoved || item.Equals(SharedString("HTMLPage.htm")) ||
      item.Equals(SharedString("message.eml"))) {
    options |= kDsnPlainTextReturn;
  }
  Encapsulate(context, action, "5.9.2", lines, options);
}

void CarryOutHardLimit(InboundCheckContext& context) {
  InboundMessageState& state = context.state;
  const InboundOutcome outcome = state.decision.outcome;
  const char* status = HardLimitStatusCode(outcome);
  if (state.verbose) {
    LogWhatLine(context, *status != '\0' ? 4 : 0);
    context.worker.LogLineWide(HardLimitWhyLine(outcome));
  }
  if (*status == '\0' || !context.worker.MaySendDsn(state.message.subject)) {
    return;
  }
  WideStringArray lines;
  AppendHardLimitReportLines(context.config, outcome, static_cast<uint32_t>(state.message.fileSize),
                             lines);
  SendInboundDsn(context, status, lines, 0);
}

void CarryOutReason(InboundCheckContext& context) {
  InboundMessageState& state = context.state;
  const ConfigStore& config = context.config;
  const int32_t reason = state.decision.decidingReason;
  const int32_t action = state.decision.actions[static_cast<size_t>(reason)];
  const ReasonTextValues values = InboundReasonValues(context, reason);
  WideStringArray lines;
  AppendReasonReportLines(config, reason, values, lines);
  if (state.verbose) {
    LogWhatLine(context, action);
    WideStringArray why;
    AppendReasonWhyLines(reason, values, SwitchOn(config, keyid::VerboseSMIME), why);
    LogLines(context, why);
  }
  const char* status = ReasonStatusCode(reason);
  switch (action) {
  case 0:
    return;
  case 4:
    if (context.worker.MaySendDsn(state.message.subject)) {
      SendInboundDsn(context, status, lines, 0);
    }
    return;
  case 5:
  case 8:
    Deliver(state, true);
    return;
  case 7:
    Deliver(state, true);
    state.slsHeaders = false;
    return;
  case 6: {
    RecipientArray forward = ForwardRecipients(state);
    if (forward.IsEmpty()) {
      context.worker.LogLine(GetLocalizedText(kRowReportNoRecipient));
      return;
    }
    state.sender = EnvelopeRecipient();
    state.deliveryList.AppendAll(forward);
    state.toRecipients = false;
    state.discardBlockedRecipients = false;
    state.handOffPriority = kRedirectPriority;
    Deliver(state, false);
    return;
  }
  default: {
    DsnOptions options = 0;
    if (action == 3) {
      options |= kDsnReturnWithoutAttachments;
    }
    if (state.htmlRemoved) {
      options |= kDsnPlainTextReturn;
    }
    Encapsulate(context, action, status, lines, options);
    return;
  }
  }
}

// True when the chosen outcome delivers the message.
bool OutcomeDelivers(const InboundDecision& decision) {
  if (decision.outcome == InboundOutcome::kNoReason) {
    return true;
  }
  if (decision.outcome != InboundOutcome::kReason) {
    return false;
  }
  const int32_t action = decision.actions[static_cast<size_t>(decision.decidingReason)];
  return action >= 5 && action <= 8;
}

// A scan that could not run is never taken as clean: the message stays, to be scanned again
// later or kept for the administrator, and nothing is sent.
// A scan that lacked room (resourceStatus) waits for room instead.
void KeepUnscanned(InboundCheckContext& context) {
  if (context.state.resourceStatus == kOk) {
    static_cast<void>(HandleFailedVirusScan(context.gateway, context.worker, context.entry,
                                            ScanDirection::kInbound));
  }
  context.state.keepInSpool = true;
}

// The spam state of the message: the auto-block hit of the connecting host (once in this pass: a
// run after a wait on the delayed list does not count the same message against its host again)
// and the spam counter (unless counted already), the reason tags text and the " Spam: " line.
void RecordSpam(InboundCheckContext& context, bool counted) {
  InboundMessageState& state = context.state;
  const ConfigStore& config = context.config;
  if (!counted && SwitchOn(config, keyid::InboundBlockABIP) &&
      context.worker.TakeOneTimeStep(kInboundOffenceCounted)) {
    context.gateway.CountAutoBlockIpHit(context.entry.peer.FirstAddress());
  }
  state.reasonTags = BuildReasonTagsText(state.reasons, state.decision.virusFound);
  if (!counted) {
    context.gateway.CountEvent(kCountSpam);
  }
  if (state.verbose) {
    context.worker.LogLine(GetLocalizedText(kRowResultSpam) + state.reasonTags);
  }
}

// The message statistic records: one, and one more per kept S/MIME history copy.
void WriteStatisticRecords(InboundCheckContext& context) {
  InboundMessageState& state = context.state;
  const ConfigStore& config = context.config;
  const WideString virusName = GetFirstVirusName(config, state.scannerOutputFile);
  auto writeRecord = [&](const SharedString& historyPath) {
    static_cast<void>(context.gateway.WriteMessageStatistic(
        false, context.entry, state.message, historyPath, state.priority, state.infectedItem,
        virusName, state.reasonTags, static_cast<uint32_t>(state.bayesValue),
        static_cast<uint32_t>(state.heuristicPoints), state.exclusionTags, SharedString(),
        SharedString()));
  };
  writeRecord(state.historyPath);
  if (SwitchOn(config, keyid::InboundSMIMEWriteStatisticFile)) {
    for (uint32_t i = 1; i <= state.extraHistoryPaths.Count(); ++i) {
      writeRecord(*state.extraHistoryPaths.At(i));
    }
  }
}

} // namespace

bool InboundWorker::MaySendDsn(const WideString& subject) {
  const ConfigStore& config = GatewayServer::Config();
  WideSlice text(subject);
  // One reply or forward prefix ("Re:", "AW:", "Fwd:") is passed over.
  for (int32_t i = 0; i < 5 && i < text.length; ++i) {
    if (text.pointer[i] == u':') {
      text.Advance(i + 1);
      while (!text.IsEmpty() && (text.First() == u' ' || text.First() == u'\t')) {
        text.Advance();
      }
      break;
    }
  }
  if (text.StartsWithNoCase(WideSlice::FromCString(u"Non delivery report:"))) {
    return false;
  }
  EnvelopeRecipient sender = entry_.sender;
  if (sender.address.IsBlank() || !gateway->IsInboundDomainForAnyOf(sender, entry_.recipients)) {
    return entry_.sender.CanReceiveReport(entry_.recipients);
  }
  return config.GetIntById(keyid::InboundSMTPDiscardDSNToInternalAddress) == 0;
}

bool ScanInboundMessage(InboundCheckContext& context, bool force) {
  InboundMessageState& state = context.state;
  InboundDecision& decision = state.decision;
  const ConfigStore& config = context.config;
  if (!decision.virusScan || state.scanRan || (decision.skipVirusScan && !force)) {
    return true;
  }
  state.scanRan = true;
  int32_t scanned = 0;
  int32_t failed = 0;
  const RoomShortageWatch scanWatch;
  const int32_t found = ScanMessageForViruses(
      context.gateway, state.message, static_cast<int32_t>(context.worker.ThreadNumber()),
      SwitchOn(config, keyid::ScanInboundMessages),
      SwitchOn(config, keyid::ScanInboundMessagesOnAccess), state.infectedItem,
      state.scannerOutputFile, scanned, failed);
  state.scanned = scanned != 0;
  if (ScanLackedRoom(scanWatch, found, state.infectedItem)) {
    // Not scanned whole for want of room: neither clean nor a failed scan.
    ForgetScannerOutput(state);
    state.infectedItem.Clear();
    state.scanFailed = true;
    state.resourceStatus = kScanStatusNoRoom;
    return false;
  }
  if (found == 0) {
    state.scanFailed = failed != 0;
    return !state.scanFailed;
  }
  decision.virusAction =
      RecordVirusFinding(context.gateway, config, context.worker, context.entry,
                         ScanDirection::kInbound, state.infectedItem, state.scannerOutputFile,
                         context.worker.TakeOneTimeStep(kInboundVirusRecorded));
  decision.virusFound = decision.virusAction != kVirusActionDeliver;
  return true;
}

ResultLineValues InboundResultValues(const InboundMessageState& state) {
  ResultLineValues values;
  values.bayesValue = state.bayesValue;
  values.heuristicPoints = state.heuristicPoints;
  for (uint32_t i = 1; i <= state.heuristicReasons.Count(); ++i) {
    values.heuristicLines.Append(AnsiToWide(*state.heuristicReasons.At(i)));
  }
  values.spfResult = state.spfResult;
  values.spfText = state.spfComment;
  values.dkimStatus = state.dkimStatus;
  if (state.dkimStatus != kDkimNotChecked) {
    values.dkimText = AnsiToWide(DkimResultText(state.dkimStatus));
  }
  static_cast<void>(values.surblQueries.AppendAll(state.surblChecked));
  values.surblListed = state.reasons[kReasonSurbl] != 0;
  values.surblDomain = state.surblDomain;
  values.surblService = state.surblZone;
  values.removals.html = state.htmlRemoved;
  values.removals.htmlScript = state.scriptRemoved;
  values.removals.tnef = state.tnefRemoved;
  values.removals.statusNotification = state.dsnConversion;
  values.removals.owa = state.owaCleaned;
  values.removals.calendar = state.calendarRemoved;
  return values;
}

ReasonTextValues InboundReasonValues(const InboundCheckContext& context, int32_t reason) {
  const InboundMessageState& state = context.state;
  ReasonTextValues values;
  switch (reason) {
  case kReasonAddress:
    values.item = AnsiToWide(state.blockedAddress);
    values.data = AnsiToWide(state.blockedAddressEntry);
    break;
  case kReasonIpHost:
    values.item = AnsiToWide(state.blockedHostText);
    break;
  case kReasonSubject:
    values.item = state.subjectEntry;
    values.data = state.subjectLine;
    break;
  case kReasonText:
    values.item = state.textEntry;
    values.data = state.textLine;
    break;
  case kReasonHtml:
    values.item = state.htmlEntry;
    values.data = state.htmlLine;
    break;
  case kReasonAttachment:
    values.item = state.attachmentName;
    break;
  case kReasonExploit:
    values.item = state.exploitName;
    values.kind = state.exploitKind;
    break;
  case kReasonCountry:
    values.item = AnsiToWide(state.countryText);
    break;
  case kReasonBayes:
    values.value = state.bayesValue;
    break;
  case kReasonHeuristic:
  case kReasonHeuristic + 1:
    values.value = state.heuristicPoints;
    break;
  case kReasonHeaderRule:
    values.item = state.headerRule;
    values.data = state.headerLine;
    break;
  case kReasonFakedFrom:
    values.kind = state.fakedFromKind;
    break;
  case kReasonImageSpam:
    values.kind = state.imageSpamKind;
    break;
  case kReasonCharset:
    values.item = AnsiToWide(state.charsetText);
    break;
  case kReasonAutoBlockedIp:
    values.item = AnsiToWide(context.entry.peer.FirstAddress().ToText());
    break;
  case kReasonBlockList:
    values.item = AnsiToWide(state.slsReasonText);
    values.data = AnsiToWide(state.slsService);
    // Listed by the sending host's address, or by the sender's domain.
    values.connectingListed = state.slsReasonText != context.entry.sender.address;
    break;
  case kReasonSpf:
    values.item = AnsiToWide(state.spfIdentity);
    values.data = AnsiToWide(state.spfAddressText);
    break;
  case kReasonSurbl:
    values.item = AnsiToWide(state.surblUrl);
    values.data = AnsiToWide(state.surblZone);
    break;
  case kReasonSenderBase:
    values.item = AnsiToWide(state.senderBaseHost);
    values.data = AnsiToWide(state.senderBaseMessage);
    break;
  case kReasonSmime:
    values.kind = state.smimeViolations;
    break;
  default:
    break;
  }
  return values;
}

bool RecordInboundResults(InboundCheckContext& context) {
  InboundMessageState& state = context.state;
  InboundDecision& decision = state.decision;
  const ConfigStore& config = context.config;
  // 1. The virus scan. A scan that could not run is never taken as clean.
  if (!ScanInboundMessage(context, false)) {
    KeepUnscanned(context);
    return false;
  }
  // 2. The stop test: nothing further is sent, logged or queued.
  if (!brask::IsRunning()) {
    ForgetScannerOutput(state);
    state.keepInSpool = true;
    return false;
  }
  // 3. A virus finding sets the spam state.
  if (decision.virusFound) {
    decision.spam = true;
  }
  // 4. The result lines.
  if (state.verbose) {
    WideStringArray lines;
    AppendResultLines(config, InboundResultValues(state), lines);
    LogLines(context, lines);
  }
  // 5 and 6. The auto-block hit, the reason tags text, the spam counters and the " Spam: " line.
  if (decision.spam) {
    RecordSpam(context, false);
  }
  // 7. The message statistic records follow once the outcome is final (CarryOutInboundOutcome),
  // so that a finding of a scan the skip rule held back is in them.
  return true;
}

void CarryOutInboundOutcome(InboundCheckContext& context) {
  InboundMessageState& state = context.state;
  InboundDecision& decision = state.decision;
  const ConfigStore& config = context.config;
  // The hand-off state.
  state.queueResult = false;
  state.deliver = false;
  state.spamDelivery = false;
  state.toRecipients = true;
  state.sender = context.entry.sender;
  state.slsHeaders = true;
  state.handOffPriority = state.priority;
  state.outputFile = SharedString();
  // A message is never delivered unscanned because the skip rule held the scan back.
  if (OutcomeDelivers(decision) && decision.skipVirusScan) {
    if (!ScanInboundMessage(context, true)) {
      KeepUnscanned(context);
      return;
    }
    if (decision.virusFound) {
      // The finding counts as one of the scan in its usual place would: spam, reason tags.
      const bool counted = decision.spam;
      decision.spam = true;
      RecordSpam(context, counted);
    }
    decision.outcome = ChooseInboundOutcome(decision);
  }
  // Once in this pass: a run after a wait on the delayed list (a failed hand-off) was counted.
  if (context.worker.TakeOneTimeStep(kInboundCounted)) {
    WriteStatisticRecords(context);
  }
  switch (decision.outcome) {
  case InboundOutcome::kVirus:
    CarryOutVirus(context);
    break;
  case InboundOutcome::kSizeLimit:
  case InboundOutcome::kHopCount:
  case InboundOutcome::kDepth:
  case InboundOutcome::kAttachmentCount:
    CarryOutHardLimit(context);
    break;
  case InboundOutcome::kReason:
    CarryOutReason(context);
    break;
  case InboundOutcome::kNoReason:
    // Every delivered message counts for the mail-loop check of its sender and recipients, once
    // in this pass.
    if (context.worker.TakeOneTimeStep(kInboundLoopCounted)) {
      context.gateway.RecordForLoopCheck(static_cast<int>(context.worker.ThreadNumber()),
                                         context.entry, state.message.subject);
    }
    Deliver(state, false);
    break;
  }
  // A message forwarded to the forward address gets the subject marks of the junk folder.
  if (state.deliver && decision.spam && SwitchOn(config, keyid::InboundMarkSubjOnForward)) {
    for (int32_t& action : decision.actions) {
      if (action == 6) {
        action = 5;
      }
    }
  }
}

void DropMatchingRecipients(const ThreadBase& worker, const StringArray& blocked, bool verbose,
                            RecipientArray& recipients) {
  const RecipientArray candidates = recipients;
  recipients.Clear();
  for (uint32_t i = 1; i <= candidates.Count(); ++i) {
    const EnvelopeRecipient& recipient = *candidates.At(i);
    SharedString address;
    SharedString entry;
    if (!FindMatchingPattern(blocked, recipient, address, entry)) {
      recipients.Append(recipient);
      continue;
    }
    if (verbose) {
      worker.LogLine(GetLocalizedText(kRowWhatDiscardAddress));
      ReasonTextValues values;
      values.item = AnsiToWide(address);
      values.data = AnsiToWide(entry);
      WideStringArray why;
      AppendReasonWhyLines(kReasonAddress, values, false, why);
      for (uint32_t line = 1; line <= why.Count(); ++line) {
        worker.LogLineWide(*why.At(line));
      }
    }
  }
}

void DiscardBlockedRecipients(const ThreadBase& worker, const ConfigStore& config,
                              InboundMessageState& state) {
  DropMatchingRecipients(worker, config.GetTextListById(keyid::InboundBlockToAddress),
                         state.verbose, state.deliveryList);
  if (state.deliveryList.IsEmpty()) {
    state.deliveryList.AppendAll(ForwardRecipients(state));
  }
}

} // namespace brask
