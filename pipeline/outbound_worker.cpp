// The outbound processing worker and the frame of the outbound pipeline.
#include "pipeline/outbound_worker.h"

#include "config/config_key_ids.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "delivery/queue_priority.h"
#include "delivery/recipient_merge.h"
#include "foundation/crash_point.h"
#include "foundation/date_time.h"
#include "foundation/path_helpers.h"
#include "foundation/process_state.h"
#include "foundation/status_codes.h"
#include "gateway/gateway_server.h"
#include "mailformat/mime_parser.h"
#include "mailformat/spool_folders.h"
#include "pipeline/message_tests.h"
#include "pipeline/outbound_actions.h"
#include "pipeline/outbound_smime.h"
#include "pipeline/pattern_lists.h"
#include "pipeline/processing_private.h"
#include "pipeline/processing_switches.h"

#include <algorithm>

namespace brask {

namespace {

#include "pipeline/processing_rows.inc"

// The delivery delay settings of priorities 1 to 5.
constexpr keyid::ConfigKeyId kDelayKeys[] = {
    keyid::OutboundSMTPDelayHigh, keyid::OutboundSMTPDelayAboveNormal,
    keyid::OutboundSMTPDelayNormal, keyid::OutboundSMTPDelayBelowNormal,
    keyid::OutboundSMTPDelayLow};

uint32_t PositiveSetting(const ConfigStore& config, keyid::ConfigKeyId key) {
  const int32_t value = config.GetIntById(key);
  return value > 0 ? static_cast<uint32_t>(value) : 0;
}

// Whether any configured outbound feature needs the bodies and attachments.
bool NeedsFullParse(const GatewayServer& gateway, const ConfigStore& config, bool virusScan) {
  using namespace keyid;
  for (const ConfigKeyId key : {OutboundBlockText, OutboundBlockHTML, OutboundExclText,
                                OutboundExclHTML, OutboundBlockAtt}) {
    if (HasEntries(config, key)) {
      return true;
    }
  }
  // The feed addresses are single texts: a Bayes feed message is learned from its bodies.
  for (const ConfigKeyId key :
       {OutboundBayesFeedAddress, OutboundBayesFeedAddressGood, OutboundAddressWhiteListFeedAdd,
        OutboundAddressWhiteListFeedDel, OutboundBadReciFeedAdd, OutboundBadReciFeedDel,
        InboundAddressBlackListFeedAdd, InboundAddressBlackListFeedDel}) {
    if (!config.GetTextById(key).IsBlank()) {
      return true;
    }
  }
  for (const ConfigKeyId key :
       {OutboundBlockAttInvert, OutboundBlockDSN, OutboundBlockAttAdvAll, OutboundBlockAttCLSID,
        OutboundBlockAttExtDot, OutboundBlockAttMsgPart, OutboundBlockAttDblExt,
        OutboundBlockAttMsgExtBody, OutboundBlockAttZipPP, OutboundBlockAttExe,
        OutboundBlockAttExeZip, OutboundRemoveHTML, OutboundRemoveTNEF, OutboundRemoveSMIMESign,
        OutboundAssembleAll}) {
    if (SwitchOn(config, key)) {
      return true;
    }
  }
  // The attachment-count limit counts the parts.
  if (config.GetIntById(SMTPMaxAttCount) != 0) {
    return true;
  }
  return virusScan || gateway.outboundTextUser.patterns.Count() != 0 ||
         gateway.outboundAttUser.patterns.Count() != 0 || gateway.disclaimers.loaded != 0 ||
         gateway.outboundSmimeSign.loaded != 0 || gateway.outboundSmimeCrypt.loaded != 0 ||
         gateway.dkimSign.loaded != 0;
}

uint64_t OutboundParseOptions(const ConfigStore& config, bool virusScan) {
  using namespace keyid;
  uint64_t options = 0;
  if (SwitchOn(config, DecodeQuotedPrintableAutoAddCRLF)) {
    options |= kParseQpAddCr;
  }
  const bool attachmentCheck =
      HasEntries(config, OutboundBlockAtt) || SwitchOn(config, OutboundBlockAttInvert);
  // The switch for every exploit test turns on the archive tests too, so the parse must list
  // the archives and take out their programs for it as well.
  const bool advancedAll = SwitchOn(config, OutboundBlockAttAdvAll);
  const bool exeInZip = advancedAll || SwitchOn(config, OutboundBlockAttExeZip);
  if ((attachmentCheck && SwitchOn(config, OutboundBlockAttInZip)) || advancedAll ||
      SwitchOn(config, OutboundBlockAttZipPP) || exeInZip) {
    options |= kParseListArchives;
  }
  if (exeInZip) {
    options |= kParseListArchives | kParseExtractArchives;
  }
  if (virusScan) {
    if (SwitchOn(config, VirusScannerScanRawMsg)) {
      options |= kParseWholeMessage;
    }
    if (!SwitchOn(config, VirusScannerScanZip)) {
      options |= kParseListArchives | kParseExtractArchives;
    }
  }
  return options;
}

} // namespace

OutboundWorker::OutboundWorker(GatewayServer* owner, const SpoolMessage& message)
    : ProcessingWorker(owner, message, false) {
}

OutboundWorker::~OutboundWorker() = default;

int OutboundWorker::ProcessMessage() {
  return ProcessOutboundMessage();
}

void OutboundWorker::ReadSettings(OutboundMessageState& state) const {
  const ConfigStore& config = GatewayServer::Config();
  using namespace keyid;
  state.verbose = gateway->verbose != 0;
  state.honourMask =
      ReadHonourMask(config, keyname::OutboundHonorPreProcHdr, state.preProcessingHeader);
  state.virusScanPlanned =
      SwitchOn(config, ScanOutboundMessages) || SwitchOn(config, ScanOutboundMessagesOnAccess);
  state.fullParse = NeedsFullParse(*gateway, config, state.virusScanPlanned);
  state.parseOptions = OutboundParseOptions(config, state.virusScanPlanned);
  state.learning.kinds = FindOutboundFeedKinds(config, entry_.recipients);
}

void OutboundWorker::KeepHistoryCopy(OutboundMessageState& state) {
  if (!entry_.historyCopyPath.IsEmpty()) {
    // An earlier run of this pass made the copy: a retry does not make another.
    state.preProcessing |= kPreProcessedHistory;
    state.historyPath = entry_.historyCopyPath;
    return;
  }
  const ConfigStore& config = GatewayServer::Config();
  using namespace keyid;
  if (!SwitchOn(config, KeepMessageFile) || !SwitchOn(config, KeepMessageFileOutbound) ||
      (state.preProcessing & state.honourMask & kPreProcessedHistory) != 0) {
    return;
  }
  const StringArray& senders = config.GetTextListById(KeepMessageFileOutboundFromAddress);
  SharedString matchedAddress;
  SharedString matchedEntry;
  if (senders.Count() != 0 &&
      !FindMatchingPattern(senders, entry_.sender, matchedAddress, matchedEntry)) {
    return;
  }
  SharedString copyPath;
  if (CopyToHistoryFolder(FolderPath(config.GetTextById(HistPath)), "HIST-OUT", entry_.messagePath,
                          copyPath)) {
    if (state.verbose) {
      LogLine(GetLocalizedText(kRowSummaryHistory) + copyPath);
    }
    state.preProcessing |= kPreProcessedHistory;
    state.historyPath = copyPath;
    entry_.historyCopyPath = copyPath;
  }
}

int OutboundWorker::ProcessOutboundMessage() {
  return RunProcessing([this] { return RunOutboundPipeline(); });
}

int OutboundWorker::RunOutboundPipeline() {
  OutboundMessageState state;
  ReadSettings(state);
  if (state.verbose) {
    LogProcessingStart(*this, kRowProcessingOutbound, entry_);
  }
  MimeParser parser(true);
  state.parseStatus = ParseReceivedMessage(*this, entry_, parser, state.message, state.fullParse,
                                           state.parseOptions);
  // A stop request during the parse leaves the message in "MSG-IN" for the next start. A parse
  // that lacked storage or another resource left parts of the message out of the record: no
  // check may judge it, it is processed again later.
  if (IsParseResourceFailure(state.parseStatus)) {
    DeferForWantOfResources(state.parseStatus);
  } else if (state.parseStatus != kStatusOpenMessage && state.parseStatus != kStatusStopping) {
    if (state.honourMask != 0) {
      state.preProcessing = GetHeaderNumber(state.message, state.preProcessingHeader);
    }
    state.priority = static_cast<int32_t>(MergePriority(
        static_cast<uint32_t>(entry_.priority), static_cast<uint32_t>(state.message.priority)));
    state.learning.knownBadRecipient = FindKnownBadRecipient(*gateway, entry_);
    state.fromAddress = FirstFromAddress(state.message);
    if (state.verbose) {
      LogMessageSummary(*this, entry_, state.message, state.fromAddress, state.honourMask,
                        state.preProcessing, state.fullParse);
    }
    if (SwitchOn(GatewayServer::Config(), keyid::DumpSMTPHeader)) {
      const SharedString label = GetLocalizedText(kRowSummaryHeader);
      for (uint32_t position = 1; position <= state.message.headerFields.Count() &&
                                  (position % kStopCheckInterval != 0 || brask::IsRunning());
           ++position) {
        const HeaderField* field = state.message.headerFields.At(position);
        LogLine(label + field->name + ": " + field->value);
      }
    }
    KeepHistoryCopy(state);
    state.statusReport = IsStatusReport(state.message);
    state.autoReply = IsAutoSubmittedMessage(gateway->autoReplySubjects, state.message);
    ClassifyPersonalMail(*gateway, entry_, state.message, state.statusReport, state.autoReply,
                         ThreadNumber(), state.learning);
    ApplyListFeeds(*gateway, entry_, state.message, ThreadNumber(), state.learning);
    // A message processed again in this pass (after a failed hand-off, a scan or a lack of
    // storage) was learnt from at its first run.
    if (state.learning.kinds.bayesFeed && TakeOneTimeStep(kOutboundLearnt)) {
      static_cast<void>(LearnBayesFeed(*gateway, *this, state.message, state.statusReport,
                                       state.verbose, state.learning));
    }
    // A stop request after the learning leaves the message in "MSG-IN" for the next start.
    if (brask::IsRunning()) {
      CheckAndCarryOut(state);
    }
  }
  if (state.verbose) {
    LogLine(GetLocalizedText(kRowOutboundProcessingEnded));
  }
  return 1;
}

void OutboundWorker::CheckAndCarryOut(OutboundMessageState& state) {
  OutboundCheckContext context{*gateway, GatewayServer::Config(), *this, entry_, state};
  state.stepsDone = entry_.processingStepsDone;
  // 15. Signatures the internal server's mail already carries: verified, stored, removed.
  VerifyOutboundSmime(*gateway, context.config, entry_, ThreadNumber(), state);
  if (state.resourceStatus != kOk) {
    DeferForWantOfResources(state.resourceStatus); // its signed content was not read whole
    return;
  }
  // 16. Whether the message may be written anew and what it loses, then the texts the checks
  // search.
  OutboundEditContext edits{*gateway, context.config, *this, entry_, state};
  DecideOutboundEdits(edits);
  PrepareOutboundTexts(context);
  // 17. The checks, the S/MIME policy and choice, the virus exclusions and the scan. A scan that
  // could not run leaves the message in "MSG-IN"; so does a stop request.
  RunOutboundChecks(context);
  ChooseOutboundSmime(*gateway, context.config, entry_, ThreadNumber(), state);
  if (state.smimeViolations != 0) {
    // A policy violation is the S/MIME reason, with the policy rule's action.
    state.checks.smimeViolations = state.smimeViolations;
    state.checks.hits[kOutboundSmime] = true;
    state.checks.actions[kOutboundSmime] = state.smimePolicyAction;
  }
  GateOutboundVirusScan(context);
  if (!ScanOutboundMessage(context, false)) {
    if (state.resourceStatus != kOk) {
      DeferForWantOfResources(state.resourceStatus, false); // not scanned whole: no room
    }
    return;
  }
  if (!brask::IsRunning()) {
    ForgetScannerOutput(state.checks);
    return;
  }
  // 18. The statistic record, once per message in this pass.
  if (TakeOneTimeStep(kOutboundCounted)) {
    WriteOutboundStatistic(context);
  }
  // 19. The outcome; 20. the hand-off; 21. the received message removed.
  const OutboundDisposal disposal = CarryOutOutboundOutcome(context);
  entry_.processingStepsDone |= state.stepsDone; // the virus record, the confirmation
  const CrashScope crashScope("outbound-handoff", FirstRecipientAddress(entry_.recipients));
  switch (disposal) {
  case OutboundDisposal::kKeep:
    if (state.resourceStatus != kOk) {
      DeferForWantOfResources(state.resourceStatus, false); // not scanned whole: no room
    }
    break;
  case OutboundDisposal::kNotWritten:
    MarkHandOffStart();
    NotHandedOn(kStatusSpoolCreateFile);
    break;
  case OutboundDisposal::kDrop:
    // With the reports written on the way, if any.
    MarkHandOffStart();
    HandOn(state.generated, nullptr);
    break;
  case OutboundDisposal::kHandOffReport:
    MarkHandOffStart();
    HandOff(state);
    break;
  case OutboundDisposal::kDeliver:
    Deliver(state);
    break;
  }
}

void OutboundWorker::Deliver(OutboundMessageState& state) {
  // The checks' answers the edits read: the address reason, the per-recipient discard (the
  // outcome already left the envelope's recipients less the discarded ones in outputRecipients)
  // and whether the scan ran.
  state.edits.addressHit = state.checks.hits[kOutboundAddress];
  state.edits.discardRecipients = state.checks.perRecipientDiscard;
  state.edits.scanned = state.checks.scanRan && !state.checks.scanFailed;
  OutboundEditContext context{*gateway, GatewayServer::Config(), *this, entry_, state};
  const bool anyRecipient = EditOutboundMessage(context);
  entry_.processingStepsDone |= state.stepsDone; // the mail-loop count
  // The hand-off to delivery: the output into "MSG-OUT", the control files, the received files
  // removed, then the queues.
  MarkHandOffStart();
  if (!anyRecipient) {
    // Every recipient was discarded.
    HandOn(state.generated, nullptr);
    return;
  }
  if (const int status = WriteOutboundOutput(context); status != kOk) {
    NotHandedOn(status); // the received message stays in "MSG-IN", or goes aside
    return;
  }
  HandOff(state);
}

void OutboundWorker::HandOff(OutboundMessageState& state) {
  const ConfigStore& config = GatewayServer::Config();
  using namespace keyid;
  ApplyHandOffSettings(config, keyname::OutboundAutoBCC, keyname::OutboundRemoveDSNSuccess,
                       keyname::OutboundRemoveDSNFull, state.outputRecipients, state.outputSender);
  SpoolMessage output;
  uint32_t expiry = PositiveSetting(config, SMTPOutboundNormalExpire);
  int32_t priority = state.priority;
  if (state.statusReport || !state.outputSender.CanReceiveReport(state.outputRecipients)) {
    // A report, or mail nobody could be told about: short-lived and last in line.
    output.flags |= SpoolMessage::StatusNotification;
    expiry = std::min(PositiveSetting(config, SMTPOutboundDSNExpire), expiry);
    priority = 5;
  }
  output.sender = state.outputSender;
  static_cast<void>(output.AddRecipients(state.outputRecipients));
  output.messagePath = state.outputPath;
  output.peer = entry_.peer;
  if (priority >= 1 && priority <= 5) {
    output.priority = priority;
  }
  output.messageId = entry_.messageId;
  output.flags |= entry_.flags & SpoolMessage::ReceivedOverTls;
  const uint32_t delay = PositiveSetting(config, kDelayKeys[output.priority - 1]);
  if (delay != 0) {
    output.nextTry = StampSecondsNow() + delay;
  }
  output.SetQueueTimes(expiry);
  HandOn(state.generated, &output);
}

} // namespace brask
