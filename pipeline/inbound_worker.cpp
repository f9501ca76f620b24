// The inbound processing worker and the frame of the inbound pipeline.
#include "pipeline/inbound_worker.h"

#include "config/config_keys.h"
#include "config/config_store.h"
#include "delivery/queue_priority.h"
#include "delivery/recipient_merge.h"
#include "foundation/crash_point.h"
#include "foundation/path_helpers.h"
#include "foundation/process_state.h"
#include "foundation/status_codes.h"
#include "gateway/gateway_server.h"
#include "mailformat/envelope_match.h"
#include "mailformat/mime_parser.h"
#include "mailformat/spool_folders.h"
#include "pipeline/inbound_actions.h"
#include "pipeline/inbound_checks.h"
#include "pipeline/inbound_classification.h"
#include "pipeline/inbound_preparation.h"
#include "pipeline/inbound_rewrite.h"
#include "pipeline/message_tests.h"
#include "pipeline/processing_private.h"
#include "pipeline/processing_switches.h"
#include "pipeline/rule_lists.h"

namespace brask {

namespace {

#include "pipeline/processing_rows.inc"

// Whether any configured feature needs the bodies and attachments; otherwise only the header
// block is parsed.
bool NeedsFullParse(const GatewayServer& gateway, const ConfigStore& config, bool removeHtml,
                    bool virusScan) {
  using namespace keyname;
  const bool advancedAll = SwitchOn(config, InboundBlockAttAdvAll);
  for (const char* key :
       {InboundBlockText, InboundBlockHTML, InboundExclText, InboundExclHTML, InboundBlockAtt}) {
    if (HasEntries(config, key)) {
      return true;
    }
  }
  for (const char* key : {InboundBlockHeur,      InboundBlockCCS,        InboundBlockSURBL,
                          InboundBlockEMP,       InboundBlockMBP,        InboundBlockMLP,
                          InboundBlockAPD,       InboundBlockRRZ,        InboundBlockGRE,
                          InboundBlockAttInvert, InboundBlockAttCLSID,   InboundBlockAttExtDot,
                          InboundBlockAttDblExt, InboundBlockAttMsgPart, InboundBlockAttMsgExtBody,
                          InboundBlockAttZipPP,  InboundBlockAttExe,     InboundRemoveHTMLScript,
                          InboundRemoveTNEF,     InboundRemoveOWASubj,   InboundRemoveCal,
                          InboundAssembleAll,    InboundApproveAction,   InboundBlockBCKS}) {
    if (SwitchOn(config, key)) {
      return true;
    }
  }
  return virusScan || advancedAll || removeHtml || config.GetIntByName(DSNFormat) == 2 ||
         gateway.inboundTextUser.patterns.Count() != 0 ||
         gateway.inboundAttUser.patterns.Count() != 0 || gateway.inboundSmimeSign.loaded != 0 ||
         gateway.inboundSmimeCrypt.loaded != 0;
}

// The parser options word of the inbound pipeline.
uint64_t InboundParseOptions(const ConfigStore& config, bool virusScan) {
  using namespace keyname;
  uint64_t options = 0;
  if (SwitchOn(config, DecodeQuotedPrintableAutoAddCRLF)) {
    options |= kParseQpAddCr;
  }
  if (SwitchOn(config, InboundBlockUDM) ||
      (virusScan && SwitchOn(config, VirusScannerScanRawMsg))) {
    options |= kParseWholeMessage;
  }
  const bool ipHostCheck =
      HasEntries(config, InboundBlockIPHIP) || HasEntries(config, InboundBlockIPHHost);
  // The block lists and the DNS-white-list and SPF exclusions look behind an internal peer, so
  // they need the Received hosts as well.
  if (SwitchOn(config, InboundBlockSLS) ||
      ((SwitchOn(config, InboundExclSLS) || SwitchOn(config, InboundExclDNSWL)) &&
       SwitchOn(config, InboundExclSLSIPHeader)) ||
      SwitchOn(config, InboundExclSPF) ||
      (HasEntries(config, InboundBlockCTYCountry) && SwitchOn(config, InboundBlockCTYIPHeader)) ||
      (SwitchOn(config, InboundBlockSEBA) && SwitchOn(config, InboundBlockSEBAIPHeader)) ||
      (ipHostCheck && SwitchOn(config, InboundBlockIPHHeader)) ||
      SwitchOn(config, InboundBlockSPF) || SwitchOn(config, InboundBlockCCS) ||
      SwitchOn(config, InboundBlockBCKS) || SwitchOn(config, InboundBlockHeur)) {
    options |= kParseReceivedHosts;
  }
  const bool attachmentCheck =
      HasEntries(config, InboundBlockAtt) || SwitchOn(config, InboundBlockAttInvert);
  const bool advancedAll = SwitchOn(config, InboundBlockAttAdvAll);
  const bool exeInZip = advancedAll || SwitchOn(config, InboundBlockAttExeZip);
  if ((attachmentCheck && SwitchOn(config, InboundBlockAttInZip)) || advancedAll ||
      SwitchOn(config, InboundBlockAttZipPP) || exeInZip) {
    options |= kParseListArchives;
  }
  if (exeInZip) {
    options |= kParseExtractArchives;
  }
  if (virusScan && !SwitchOn(config, VirusScannerScanZip)) {
    options |= kParseListArchives | kParseExtractArchives;
  }
  return options;
}

} // namespace

InboundWorker::InboundWorker(GatewayServer* owner, const SpoolMessage& message)
    : ProcessingWorker(owner, message, true) {
}

InboundWorker::~InboundWorker() = default;

int InboundWorker::ProcessMessage() {
  return ProcessInboundMessage();
}

void InboundWorker::ReadSwitches(InboundMessageState& state) const {
  const ConfigStore& config = GatewayServer::Config();
  using namespace keyname;
  state.verbose = gateway->verbose != 0;
  state.honourMask = ReadHonourMask(config, InboundHonorPreProcHdr, state.preProcessingHeader);
  // Forward address: the per-user spam folder, else "SpamFolder", else "Postmaster".
  SharedString forward = gateway->FindUserSpamFolder(entry_.recipients);
  if (forward.IsBlank()) {
    forward = config.GetTextByName(SpamFolder);
  }
  if (forward.IsBlank()) {
    forward = config.GetTextByName(Postmaster);
  }
  state.forwardAddress = EnvelopeRecipient(forward);
  state.removeHtml =
      SwitchOn(config, InboundRemoveHTML) ||
      (SwitchOn(config, InboundRemoveHTMLSelect) &&
       IsMessageInRuleLists(entry_,
                            config.GetValueByName(InboundExclRemoveHTMLSelectIP).NetworkList(),
                            config.GetTextListByName(InboundExclRemoveHTMLSelectHost),
                            config.GetTextListByName(InboundExclRemoveHTMLSelectFromAddress),
                            config.GetTextListByName(InboundExclRemoveHTMLSelectToAddress)));
  // A backlog is worked off faster without the Bayes work.
  const bool backlog =
      SwitchOn(config, InboundQueueMaxThreadDisableBayes) && !gateway->inboundWaiting.IsEmpty();
  state.bayes = !backlog && SwitchOn(config, InboundBayes);
  state.bayesLearn = !backlog && SwitchOn(config, InboundBayesLearn);
  const bool virusScan =
      SwitchOn(config, ScanInboundMessagesOnAccess) || SwitchOn(config, ScanInboundMessages);
  // Bayes reads the bodies: a header-only parse would score and learn the subject alone.
  state.fullParse = state.bayes || state.bayesLearn ||
                    NeedsFullParse(*gateway, config, state.removeHtml, virusScan);
  state.parseOptions = InboundParseOptions(config, virusScan);
}

int InboundWorker::ProcessInboundMessage() {
  return RunProcessing([this] { return RunInboundPipeline(); });
}

int InboundWorker::RunInboundPipeline() {
  InboundMessageState state;
  ReadSwitches(state);
  if (state.verbose) {
    LogProcessingStart(*this, kRowProcessingInbound, entry_);
  }
  MimeParser parser(true); // its part files go with it
  state.parseStatus = ParseReceivedMessage(*this, entry_, parser, state.message, state.fullParse,
                                           state.parseOptions);
  if (state.parseStatus == kStatusOpenMessage) {
    return 1;
  }
  if (state.parseStatus == kStatusStopping) {
    return 1; // a stop request during the parse: stays in "MSG-IN" for the next start
  }
  if (IsParseResourceFailure(state.parseStatus)) {
    // Parts of the message are missing from the record: no check may judge it.
    DeferForWantOfResources(state.parseStatus);
    return 1;
  }
  const ConfigStore& config = GatewayServer::Config();
  if (state.honourMask != 0) {
    state.preProcessing =
        GetHeaderNumber(state.message, state.preProcessingHeader) & state.honourMask;
  }
  int32_t messagePriority = state.message.priority;
  if ((messagePriority == 4 || messagePriority == 5) &&
      AnyRecipientMatches(config.GetTextListByName(keyname::InboundClearPriorityToAddress),
                          entry_.recipients)) {
    messagePriority = 3;
  }
  state.priority = static_cast<int32_t>(MergePriority(static_cast<uint32_t>(entry_.priority),
                                                      static_cast<uint32_t>(messagePriority)));
  state.fromAddress = FirstFromAddress(state.message);
  state.senderIsFrom = TextSlice(state.fromAddress).EqualsNoCaseExact(entry_.sender.address);
  state.senderEmpty = entry_.sender.address.IsBlank();
  if (state.verbose) {
    LogMessageSummary(*this, entry_, state.message, state.fromAddress, state.honourMask,
                      state.preProcessing, state.fullParse);
    if (!brask::IsRunning()) {
      return 1; // stays in "MSG-IN" for the next start
    }
  }
  state.gate.nullSender = state.senderEmpty;
  InboundCheckContext context{*gateway, config, *this, entry_, state};
  // Phase A1, secure mail and content: DKIM verification, S/MIME signature, decryption and
  // policy, reassembly flags, calendar, HTML, TNEF and OWA removal, text preparation (the joined
  // texts), script detection.
  RunInboundSecureMailAndContentSteps(context);
  if (state.resourceStatus != kOk) {
    // Its decrypted or unwrapped form could not be read whole.
    DeferForWantOfResources(state.resourceStatus);
    DeleteListedFiles(state.deleteList);
    return 1;
  }
  // Phase A1, classification: white list, status report, transmitting host, global exclusion,
  // Bayes, block lists, header dump, history copy. A stop request ends the routine after Bayes
  // or after the block lists; the message then stays in "MSG-IN".
  if (!ClassifyInboundMessage(context)) {
    DeleteListedFiles(state.deleteList);
    return 1;
  }
  // Phase A2: the checks in their fixed order, limits, virus-scan gating, " Excl: " line.
  RunInboundChecks(context);
  if (state.resourceStatus != kOk) {
    DeferForWantOfResources(state.resourceStatus);
    DeleteListedFiles(state.deleteList);
    return 1;
  }
  // Phase B: the action codes of the reasons found.
  ReadInboundActionCodes(context);
  // Phase C: the virus scan, the result lines and the statistics.
  if (!RecordInboundResults(context)) {
    if (state.resourceStatus != kOk) {
      DeferForWantOfResources(state.resourceStatus, false); // not scanned whole: no room
    }
    DeleteListedFiles(state.deleteList);
    return 1; // stays in "MSG-IN": scanned again later, or processed at the next start
  }
  // The winning reason, the approve program, then phase D: its action is carried out.
  ChooseInboundDecision(context);
  CarryOutInboundOutcome(context);
  if (state.keepInSpool) {
    // A held-back scan that could not run or a report that could not be written: the message
    // stays in "MSG-IN" (or went to the administrator); nothing is rewritten or handed off.
    if (state.reportNotWritten) {
      NotHandedOn(kStatusSpoolCreateFile);
    } else if (state.resourceStatus != kOk) {
      DeferForWantOfResources(state.resourceStatus, false); // not scanned whole: no room
    }
    DeleteListedFiles(state.deleteList);
    return 1;
  }
  if (!brask::IsRunning()) {
    // A stop request before the output is written: the message stays in "MSG-IN".
    DeleteListedFiles(state.deleteList);
    return 1;
  }
  // Phase E: subject marks, removal notes, header rewrite.
  RewriteInboundMessage(context);
  // The hand-off to delivery: the output into "MSG-OUT", the control files, the received files
  // removed, then the queues.
  MarkHandOffStart();
  {
    const CrashScope crashScope("inbound-handoff", FirstRecipientAddress(entry_.recipients));
    static_cast<void>(WriteInboundOutput(context));
    HandOff(state);
  }
  DeleteListedFiles(state.deleteList);
  if (state.verbose) {
    LogLine(GetLocalizedText(kRowInboundProcessingEnded));
  }
  return 1;
}

void InboundWorker::HandOff(InboundMessageState& state) {
  const ConfigStore& config = GatewayServer::Config();
  using namespace keyname;
  if (state.keepInSpool) {
    return; // a report or scan failed: the message is processed again later
  }
  if (!state.deliver && !state.queueResult) {
    // Dropped: discarded, or answered by a report, which goes with the removal.
    HandOn(state.generated, nullptr);
    return;
  }
  int status = kOk;
  if (state.deliver) {
    // The rewrite filled the delivery list and wrote the edited message, if any, into
    // "MSG-OUT". The received file of an unchanged message is synced and never written again:
    // "MSG-OUT" gets a second name of it (a copy only where no link can be made). The name
    // becomes durable with the control file's folder sync (HandOffToDelivery); until then
    // the message stays in "MSG-IN".
    status = state.outputStatus;
    if (status == kOk && state.outputFile.IsEmpty()) {
      status = LinkFileToSpoolBeforeControlFile(entry_.messagePath, state.outputFile,
                                                kSpoolDirectionOutgoing,
                                                OneStepOutputPath(entry_, kSpoolDirectionOutgoing));
    }
    state.queueResult = status == kOk;
  }
  if (!state.queueResult) {
    // Nothing reached "MSG-OUT": the message stays in "MSG-IN", or goes aside when its runs
    // keep failing so.
    NotHandedOn(status);
    return;
  }
  if (state.discardBlockedRecipients) {
    DiscardBlockedRecipients(*this, config, state);
  }
  // The report addresses of the checksum service get the messages it listed; a sender with the
  // receipt exemption keeps the success notifications it asked for.
  const StringArray& checksumCopies = state.reasons[kReasonChecksum] != 0
                                          ? config.GetTextListByName(InboundExclBlockCCSReport)
                                          : StringArray();
  ApplyHandOffSettings(config, InboundAutoBCC, InboundRemoveDSNSuccess, InboundRemoveDSNFull,
                       state.deliveryList, state.sender, checksumCopies, state.receiptExempt);
  SpoolMessage output;
  output.sender = state.sender;
  static_cast<void>(output.AddRecipients(state.deliveryList));
  output.messagePath = state.outputFile;
  output.peer = entry_.peer;
  if (state.handOffPriority >= 1 && state.handOffPriority <= 5) {
    output.priority = state.handOffPriority;
  }
  output.messageId = entry_.messageId;
  const int32_t expiry = config.GetIntByName(ExchOutboundNormalExpire);
  output.SetQueueTimes(expiry > 0 ? static_cast<uint32_t>(expiry) : 0);
  HandOn(state.generated, &output);
}

} // namespace brask
