// The ordered run of the inbound checks, the steps after them and the choice of one outcome.
#include "pipeline/inbound_checks.h"

#include "classifiers/gateway_bayes.h"
#include "config/config_key_ids.h"
#include "delivery/recipient_merge.h"
#include "foundation/message_text.h"
#include "foundation/path_helpers.h"
#include "gateway/gateway_server.h"
#include "mailformat/spool_folders.h"
#include "pipeline/content_checks.h"
#include "pipeline/inbound_smime.h"
#include "pipeline/sender_checks.h"
#include "pipeline/service_checks.h"

#include <vector>

namespace brask {

namespace {

#include "pipeline/inbound_check_rows.inc"

} // namespace

void RunInboundChecks(InboundCheckContext& context) {
  InboundMessageState& state = context.state;
  const ConfigStore& config = context.config;
  const SpoolMessage& entry = context.entry;
  GatewayServer& g = context.gateway;
  const ContentRuleLists rules{g.inboundSubjectUser.patterns,  g.inboundSubjectUser.texts,
                               g.inboundTextUser.patterns,     g.inboundTextUser.texts,
                               g.inboundAttUser.patterns,      g.inboundAttUser.texts,
                               g.inboundBlockHeaders.patterns, g.inboundBlockHeaders.values};
  // Checks in their fixed order; each runs behind its switch and the common gate and only
  // raises its reason flags. Steps without a call have no check in this build yet.
  CheckSubject(config, rules, entry, state);     //  1 subject (reason 4)
  CheckText(config, rules, entry, state);        //  2 text (5)
  CheckHtml(config, rules, entry, state);        //  3 HTML (6)
  CheckAttachment(config, rules, entry, state);  //  4 attachment (7)
  CheckExploit(config, rules, entry, state);     //  5 exploit (8)
  CheckHeaderRules(config, rules, entry, state); //  6 header rule (16)
  const ThreadBase& thread = context.worker;
  RunIpHostCheck(g, thread, entry, state);        //  7 IP or host in header (2)
  RunAddressCheck(g, thread, entry, state);       //  8 e-mail address (1)
  RunFromUsCheck(g, thread, entry, state);        //  9 from us (18)
  RunBccCheck(g, thread, entry, state);           // 10 BCC (17)
  RunFakedFromCheck(g, thread, entry, state);     // 11 faked From (19)
  CheckImageSpam(config, rules, entry, state);    // 12 image spam (24)
  CheckCharset(config, rules, entry, state);      // 13 charset (25)
  RunAutoBlockedIpCheck(g, thread, entry, state); // 14 auto-blocked IP (26)
  // 15 phishing: no check of this pipeline sets it.
  state.reasons[kReasonPhishing] = 0;
  RunStatusReportCheck(g, thread, entry, state); // 16 status report (3)
  RunBackscatterCheck(g, thread, entry, state);  // 17 backscatter (28)
  RunSpfCheck(g, thread, entry, state);          // 18 SPF (21)
  RunDkimCheck(g, thread, entry, state);         // 19 DKIM (22)
  RunHeuristicCheck(g, thread, entry, state);    // 20 heuristic (14, 15)
  RunSurblCheck(g, thread, entry, state);        // 21 SURBL (23)
  RunCountryCheck(g, thread, entry, state);      // 22 country (12)
  RunSenderBaseCheck(g, thread, entry, state);   // 23 SenderBase (27)
  if (context.worker.CheckUserDefinedMethod(state.gate, state.message, state.exclusionTags)) {
    state.reasons[kReasonUserMethod] = 1; // 24 user-defined method (30)
  } else if (const int unwritten = context.worker.TakeUnwrittenFilesStatus(); unwritten != 0) {
    state.resourceStatus = unwritten; // its program could not be given the message
  }
  RunAbsoluteCheck(g, thread, entry, state); // 25 absolute (31)
  CheckSmimePolicy(config, entry, state);    // 26 S/MIME policy (29)
  RunChecksumCheck(g, thread, entry, state); // 27 checksum service (9)
  // 28 limits, without gate.
  ComputeLimitFlags(context);
  // 29 virus-scan gating.
  GateInboundVirusScan(context);
  // 30 " Excl: " line, spam state, automatic copy, Bayes learning.
  CloseInboundChecks(context);
}

bool IsPreProcessingPeerTrusted(const GatewayServer& gateway, const ConfigStore& config,
                                const SpoolMessage& entry) {
  if ((entry.flags & SpoolMessage::SenderAuthenticated) != 0) {
    return true;
  }
  if (entry.peer.addresses.Count() != 0) {
    const IpAddress address = entry.peer.FirstAddress();
    if (gateway.IsExchangeHost(address, entry.peer.name) ||
        gateway.IsListedInternalHost(address, entry.peer.name)) {
      return true;
    }
  }
  return IsPreProcessingPeerListed(config, entry);
}

void ComputeLimitFlags(InboundCheckContext& context) {
  const SpoolMessage& entry = context.entry;
  std::vector<uint32_t> ownLimits;
  for (uint32_t i = 1; i <= entry.recipients.Count(); ++i) {
    ownLimits.push_back(
        static_cast<uint32_t>(context.gateway.FindUserSizeLimit(*entry.recipients.At(i))));
  }
  const MailMessage& message = context.state.message;
  const bool sizeExceeded =
      ExceedsAnySizeLimit(context.config, ownLimits, static_cast<uint32_t>(message.fileSize));
  context.state.decision.limits = ComputeInboundLimits(context.config, message, sizeExceeded);
}

void GateInboundVirusScan(InboundCheckContext& context) {
  InboundMessageState& state = context.state;
  const ConfigStore& config = context.config;
  VirusGateInput in;
  in.scanOn = config.GetIntById(keyid::ScanInboundMessagesOnAccess) != 0 ||
              config.GetIntById(keyid::ScanInboundMessages) != 0;
  in.preProcessing = state.preProcessing;
  in.trustedPeer = (state.preProcessing & kPreProcessedVirusScan) != 0 &&
                   IsPreProcessingPeerTrusted(context.gateway, config, context.entry);
  in.statusReport = state.gate.statusReport;
  in.parts = &state.message.parts;
  state.decision.virusScan = GateVirusScan(config, context.entry, in, state.exclusionTags);
}

bool QueueHtmlRemovedCopy(InboundCheckContext& context) {
  const SpoolMessage& entry = context.entry;
  RecipientArray recipients;
  MergeIntoRecipients(context.config.GetTextListById(keyid::InboundAutoBCCHTML), recipients);
  if (recipients.Count() == 0) {
    return false; // no entry parses as an address: nothing to send
  }
  SpoolMessage copy;
  if (CopyFileToSpoolBeforeControlFile(entry.messagePath, copy.messagePath,
                                       kSpoolDirectionOutgoing) != 0) {
    return false;
  }
  static_cast<void>(copy.AddRecipients(recipients));
  copy.peer = entry.peer;
  const int32_t priority = context.state.priority;
  if (priority >= 1 && priority <= 5) {
    copy.priority = priority;
  }
  copy.messageId = entry.messageId;
  const int32_t expiry = context.config.GetIntById(keyid::ExchOutboundNormalExpire);
  copy.SetQueueTimes(expiry > 0 ? static_cast<uint32_t>(expiry) : 0);
  // Handed to delivery with the message itself, so that a restart sends it once.
  context.state.generated.List()->Append(copy);
  return true;
}

void CloseInboundChecks(InboundCheckContext& context) {
  InboundMessageState& state = context.state;
  // 1. The exclusion tags.
  if (state.verbose && !state.exclusionTags.IsBlank()) {
    context.worker.LogLine(GetLocalizedText(kRowExclusionTags) + state.exclusionTags);
  }
  // 2. The spam state: any reason found, or a learning sample of the classification.
  if (AnyReasonRaised(state.reasons)) {
    state.decision.spam = true;
  }
  // 3. The automatic copy of a message whose HTML was removed, for wanted mail only.
  if (state.htmlRemoved && !state.decision.spam &&
      context.config.GetTextListById(keyid::InboundAutoBCCHTML).Count() != 0) {
    static_cast<void>(QueueHtmlRemovedCopy(context));
  }
  // 4. Bayes learning, before the action codes are read, so that the outcome does not change
  // what is learned; once in this pass (not again at a run after a wait on the delayed list).
  if (state.bayesWords != nullptr && context.worker.TakeOneTimeStep(kInboundLearnt)) {
    LearnBayesWords(context.gateway, *state.bayesWords,
                    BayesLearnClass(context.config, state.reasons, state.decision.spam));
  }
}

void ReadInboundActionCodes(InboundCheckContext& context) {
  InboundMessageState& state = context.state;
  InboundDecision& decision = state.decision;
  const ConfigStore& config = context.config;
  ReadActionCodes(config, decision.spam, state.smimePolicyAction, decision.actions);
  if (decision.spam) {
    static_cast<void>(ApplyAlternativeActions(config, context.entry.recipients, decision.actions));
    StringArray userActions;
    if (context.gateway.CollectUserActions(context.entry.recipients, userActions)) {
      ApplyUserActions(userActions, decision.actions);
    }
  }
  decision.skipVirusScan = SkipsVirusScan(config, state.reasons, decision.actions, decision.limits);
}

void ChooseInboundDecision(InboundCheckContext& context) {
  InboundMessageState& state = context.state;
  InboundDecision& decision = state.decision;
  const ConfigStore& config = context.config;
  decision.decidingReason = FindDecidingReason(state.reasons, decision.actions, decision.spam);
  if (ShouldRunApprove(config, decision.decidingReason)) {
    // The approve program may confirm, cancel or change the choice.
    const int32_t deciding = decision.decidingReason;
    SharedString tag(ReasonTag(deciding));
    int32_t action = decision.actions[static_cast<size_t>(deciding)];
    const int result = context.worker.RunApproveAction(
        state.message, BuildReasonTagsText(state.reasons, decision.virusFound), state.exclusionTags,
        state.bayesValue, state.heuristicPoints, tag, action);
    ApplyApproveResult(result, kApproveRejected, kApproveChanged, tag, action, decision.actions,
                       decision.decidingReason);
  }
  decision.outcome = ChooseInboundOutcome(decision);
}

void DecideInboundOutcome(InboundCheckContext& context) {
  ReadInboundActionCodes(context);
  ChooseInboundDecision(context);
}

} // namespace brask
