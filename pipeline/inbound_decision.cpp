// The limits, the virus-scan gating and the choice of one outcome of an inbound message.
#include "pipeline/inbound_decision.h"

#include "config/config_key_ids.h"
#include "foundation/gateway_utils.h"
#include "foundation/text_slice.h"
#include "mailformat/envelope_match.h"

namespace brask {

namespace {

// Marks a table slot without a key. Readers of the table test for it before asking the
// configuration.
constexpr uint32_t kNoKey = keyid::NoKeyId;

// The action key and the alternative key of each reason, by code. Code 0 has neither, 15 no
// alternative, 29 takes the S/MIME policy's action and has no alternative.
struct ActionKeys {
  // Read by ReadActionCodes, and only for a message in the spam state.
  uint32_t action;
  // Read by ApplyAlternativeActions, where it can replace the value of the action key.
  uint32_t alternative;
};

// The position in the table is the reason code, so the rows must stay in the order of the codes:
// the subject row is code 4, the Bayes row code 13. A row too many does not compile, but a missing
// one would shift the rows after it and leave a zero-filled pair at the end.
constexpr std::array<ActionKeys, kReasonCount> kActionKeys = {{
    {kNoKey, kNoKey},
    {keyid::InboundBlockToAdrNDRTyp, keyid::InboundBlockToAdrAltNDRTyp},
    {keyid::InboundBlockIPHNDRTyp, keyid::InboundBlockIPHAltNDRTyp},
    {keyid::InboundBlockDSNNDRTyp, keyid::InboundBlockDSNAltNDRTyp},
    {keyid::InboundBlockSubjNDRTyp, keyid::InboundBlockSubjAltNDRTyp},
    {keyid::InboundBlockTextNDRTyp, keyid::InboundBlockTextAltNDRTyp},
    {keyid::InboundBlockHTMLNDRTyp, keyid::InboundBlockHTMLAltNDRTyp},
    {keyid::InboundBlockAttNDRTyp, keyid::InboundBlockAttAltNDRTyp},
    {keyid::InboundBlockExplNDRTyp, keyid::InboundBlockExplAltNDRTyp},
    {keyid::InboundBlockCCSNDRTyp, keyid::InboundBlockCCSAltNDRTyp},
    {keyid::InboundBlockPhiNDRTyp, keyid::InboundBlockPhiAltNDRTyp},
    {keyid::InboundBlockSLSNDRTyp, keyid::InboundBlockSLSAltNDRTyp},
    {keyid::InboundBlockCTYNDRTyp, keyid::InboundBlockCTYAltNDRTyp},
    {keyid::BayesNDRTyp, keyid::BayesAltNDRTyp},
    {keyid::InboundBlockHeurNDRTyp, keyid::InboundBlockHeurAltNDRTyp},
    {keyid::InboundBlockHeur2NDRTyp, kNoKey},
    {keyid::InboundBlockHdrNDRTyp, keyid::InboundBlockHdrAltNDRTyp},
    {keyid::InboundBlockNoToNDRTyp, keyid::InboundBlockNoToAltNDRTyp},
    {keyid::InboundBlockFromUsNDRTyp, keyid::InboundBlockFromUsAltNDRTyp},
    {keyid::InboundBlockNoFromNDRTyp, keyid::InboundBlockNoFromAltNDRTyp},
    {keyid::InboundBlockNoMxNDRTyp, keyid::InboundBlockNoMxAltNDRTyp},
    {keyid::InboundBlockSPFNDRTyp, keyid::InboundBlockSPFAltNDRTyp},
    {keyid::InboundBlockDKIMNDRTyp, keyid::InboundBlockDKIMAltNDRTyp},
    {keyid::InboundBlockSURBLNDRTyp, keyid::InboundBlockSURBLAltNDRTyp},
    {keyid::InboundBlockEMPNDRTyp, keyid::InboundBlockEMPAltNDRTyp},
    {keyid::InboundBlockCharSetNDRTyp, keyid::InboundBlockCharSetAltNDRTyp},
    {keyid::InboundBlockABIPNDRTyp, keyid::InboundBlockABIPAltNDRTyp},
    {keyid::InboundBlockSEBANDRTyp, keyid::InboundBlockSEBAAltNDRTyp},
    {keyid::InboundBlockBCKSNDRTyp, keyid::InboundBlockBCKSAltNDRTyp},
    {kNoKey, kNoKey},
    {keyid::InboundBlockUDMNDRTyp, keyid::InboundBlockUDMAltNDRTyp},
    {keyid::InboundBlockAbsNDRTyp, keyid::InboundBlockAbsAltNDRTyp},
}};

// The actions in the order in which they decide: discard first, delivery last.
constexpr std::array<int32_t, 9> kActionPrecedence = {0, 4, 1, 6, 2, 3, 5, 7, 8};
constexpr int32_t kActionDiscard = 0;
constexpr int32_t kActionReport = 4;
// "DSNReturnContent" value with which a report carries the header of the message only.
constexpr int32_t kReturnHeadersOnly = 2;

// A list of the kinds that count. A kind added to the parser later is not scannable until it is
// named here, which matters for the status-report rule in GateVirusScan.
bool IsScannableKind(int32_t kind) {
  switch (kind) {
  case kPartTnef:
  case kPartFromTnef:
  case kPartHtmlBody:
  case kPartHtmlInline:
  case kPartFromEmbedded:
  case kPartSmime:
  case kPartInZip:
  case kPartInRar:
  case kPartUuencoded:
    return true;
  default:
    return false;
  }
}

// Flag and action are compared at the same code, so an action configured for a reason that was not
// raised has no effect.
bool RaisedWithAction(const ReasonFlags& reasons, const ActionCodes& actions, int32_t action) {
  for (int32_t code = 0; code < kReasonCount; ++code) {
    if (reasons[static_cast<size_t>(code)] != 0 && actions[static_cast<size_t>(code)] == action) {
      return true;
    }
  }
  return false;
}

} // namespace

bool HasScannableParts(const MimePartArray& parts) {
  for (uint32_t i = 1; i <= parts.Count(); ++i) {
    if (IsScannableKind(parts.At(i)->kind)) {
      return true;
    }
  }
  return false;
}

bool AnyReasonRaised(const ReasonFlags& reasons) {
  for (const int32_t flag : reasons) {
    if (flag != 0) {
      return true;
    }
  }
  return false;
}

bool ExceedsAnySizeLimit(const ConfigStore& config, const std::vector<uint32_t>& ownLimits,
                         uint32_t size) {
  const auto general = static_cast<uint32_t>(config.GetIntById(keyid::InboundSizeLimit));
  // Without this branch an empty list would skip the loop and the general limit would go untested.
  if (ownLimits.empty()) {
    return ExceedsSizeLimit(general, 0, size);
  }
  // One recipient whose limit is exceeded is enough to raise the limit for the whole message.
  for (const uint32_t own : ownLimits) {
    if (ExceedsSizeLimit(general, own, size)) {
      return true;
    }
  }
  return false;
}

InboundLimitFlags ComputeInboundLimits(const ConfigStore& config, const MailMessage& message,
                                       bool sizeExceeded) {
  InboundLimitFlags limits;
  limits.size = sizeExceeded;
  const int32_t maxParts = config.GetIntById(keyid::SMTPMaxAttCount);
  // A setting of 0 switches this limit off. With 10, ten parts pass and eleven raise the flag.
  // Both sides are widened to 64 bits because a direct comparison of signed with unsigned would
  // turn a negative setting into a huge one.
  limits.attachmentCount =
      maxParts != 0 && static_cast<int64_t>(maxParts) < static_cast<int64_t>(message.parts.Count());
  limits.hopCount = message.receivedCount > config.GetIntById(keyid::SMTPMaxHopCount);
  // Reaching the maximum already raises the flag, while the part and hop counts have to go above
  // theirs.
  limits.depth =
      message.mimeDepth >= kMaxInboundNesting || message.embeddedDepth >= kMaxInboundNesting;
  return limits;
}

bool IsPreProcessingPeerListed(const ConfigStore& config, const SpoolMessage& entry) {
  const IpNetworkArray& networks =
      config.GetValueById(keyid::InboundHonorPreProcHdrIP).NetworkList();
  // The count is tested first so that FirstAddress is not asked of a peer without addresses. Such
  // a peer is never listed.
  return entry.peer.addresses.Count() != 0 && networks.Contains(entry.peer.FirstAddress());
}

bool GateVirusScan(const ConfigStore& config, const SpoolMessage& entry, const VirusGateInput& in,
                   SharedString& tagsInOut) {
  // Tested before the exclusion lists, so that no exclusion tag is added for a scan that would not
  // have run anyway.
  if (!in.scanOn) {
    return false;
  }
  if (IsCheckExcluded(entry, config.GetValueById(keyid::InboundExclVirusScanIP).NetworkList(),
                      config.GetTextListById(keyid::InboundExclVirusScanHost),
                      config.GetTextListById(keyid::InboundExclVirusScanFromAddress),
                      config.GetTextListById(keyid::InboundExclVirusScanToAddress), "virus ",
                      tagsInOut)) {
    return false;
  }
  // Only a peer that may speak for a gateway in front is believed: anyone else could switch the
  // scan off by writing the field.
  if (in.trustedPeer && (in.preProcessing & kPreProcessedVirusScan) != 0) {
    return false;
  }
  // A null list counts as having no scannable part. A status report that carries, say, a zip entry
  // is still scanned. This case leaves a tag, whereas the pre-processing case above returns
  // without one.
  if (in.statusReport && config.GetIntById(keyid::VirusScannerExcludeDSN) != 0 &&
      (in.parts == nullptr || !HasScannableParts(*in.parts))) {
    AppendExclusionTag("vsdsn ", tagsInOut);
    return false;
  }
  return true;
}

int32_t BayesLearnClass(const ConfigStore& config, const ReasonFlags& reasons, bool spam) {
  // The order of the tests matters. An attachment reason gives 0 even when the Bayes reason is
  // raised as well and learning into the bad list is on.
  if (reasons[kReasonAttachment] != 0) {
    return 0;
  }
  // With the setting off, the classifier's own verdict is not fed back into the bad class, even
  // though the spam state is set.
  if (reasons[kReasonBayes] != 0) {
    return config.GetIntById(keyid::InboundBayesLearnIntoBadList) != 0 ? 1 : 0;
  }
  return spam ? 1 : 0;
}

void ReadActionCodes(const ConfigStore& config, bool spam, int32_t smimePolicyAction,
                     ActionCodes& actionsOut) {
  // Filling first clears codes left from earlier use and gives every code without a key the value
  // that never decides. Without the spam state this is the whole result.
  actionsOut.fill(kNoAction);
  if (!spam) {
    return;
  }
  for (int32_t code = 1; code < kReasonCount; ++code) {
    const uint32_t key = kActionKeys[static_cast<size_t>(code)].action;
    if (key != kNoKey) {
      actionsOut[static_cast<size_t>(code)] = config.GetIntById(key);
    }
  }
  // The loop passes over this code because its row has no key. The caller supplies the action from
  // the S/MIME policy.
  actionsOut[kReasonSmime] = smimePolicyAction;
}

// Has to follow ReadActionCodes, which would otherwise overwrite the replacements. One matching
// recipient switches the set for the whole message, not just for that recipient.
bool ApplyAlternativeActions(const ConfigStore& config, const RecipientArray& recipients,
                             ActionCodes& actionsInOut) {
  if (!AnyRecipientMatches(config.GetTextListById(keyid::InboundBlockAltNDRAddr), recipients)) {
    return false;
  }
  for (int32_t code = 1; code < kReasonCount; ++code) {
    const uint32_t key = kActionKeys[static_cast<size_t>(code)].alternative;
    if (key == kNoKey) {
      continue;
    }
    const int32_t alternative = config.GetIntById(key);
    // The value 99 in an alternative key means "keep the normal action". With a normal action of
    // 4, an alternative of 99 leaves 4, while an alternative of 0 turns it into 0.
    if (alternative != kNoAction) {
      actionsInOut[static_cast<size_t>(code)] = alternative;
    }
  }
  return true;
}

// Entries are applied in list order and later ones overwrite earlier ones, so a general pattern
// belongs before a specific one. With "*:4" first, a following entry for a single tag changes just
// that code.
void ApplyUserActions(const StringArray& texts, ActionCodes& actionsInOut) {
  for (uint32_t i = 1; i <= texts.Count(); ++i) {
    // Works on a local SharedString because the split changes it: the part before the ':' goes to
    // pattern and the number stays in rest.
    SharedString rest = *texts.At(i);
    SharedString pattern;
    if (!rest.SplitAtChar(':', pattern)) {
      continue;
    }
    int32_t action = 0;
    rest.ToInt(action);
    const TextSlice patternSlice(pattern);
    for (int32_t code = 0; code < kReasonCount; ++code) {
      if (TextSlice(ReasonTag(code)).MatchWildcardNoCase(patternSlice)) {
        actionsInOut[static_cast<size_t>(code)] = action;
      }
    }
  }
}

bool SkipsVirusScan(const ConfigStore& config, const ReasonFlags& reasons,
                    const ActionCodes& actions, const InboundLimitFlags& limits) {
  // This setting overrides everything below, including the hard limits.
  if (config.GetIntById(keyid::VirusScannerScanAlways) != 0) {
    return false;
  }
  // A raised reason with the discard action counts whatever the report settings are. Action 4
  // counts only while reports carry just the header; with any other DSNReturnContent value it does
  // not spare the scan.
  return limits.Any() || RaisedWithAction(reasons, actions, kActionDiscard) ||
         (config.GetIntById(keyid::DSNReturnContent) == kReturnHeadersOnly &&
          RaisedWithAction(reasons, actions, kActionReport));
}

int32_t FindDecidingReason(const ReasonFlags& reasons, const ActionCodes& actions, bool spam) {
  if (!spam) {
    return kReasonNone;
  }
  // The action loop is the outer one, so the rank of the action beats the reason number. With
  // reason 4 on action 5 and reason 21 on action 1, reason 21 decides because 1 comes before 5 in
  // the precedence. If both had action 1, the lower code 4 would win. Swapping the loops would
  // break this.
  for (const int32_t action : kActionPrecedence) {
    for (int32_t code = 0; code < kReasonCount; ++code) {
      // A From address of an inbound domain reports back only when nothing else decides: the
      // sender it would report to is probably forged.
      if (action == kActionReport && code == kReasonFromUs) {
        continue;
      }
      if (reasons[static_cast<size_t>(code)] != 0 && actions[static_cast<size_t>(code)] == action) {
        return code;
      }
    }
  }
  // Reached when no other raised reason holds a listed action. Reason 18 with action 4 next to
  // reason 5 with action 8 has already returned 5; reason 18 alone is returned here.
  if (reasons[kReasonFromUs] != 0 && actions[kReasonFromUs] == kActionReport) {
    return kReasonFromUs;
  }
  // Raised reasons can still end here when their actions are not in the precedence list, as with
  // 99.
  return kReasonNone;
}

bool ShouldRunApprove(const ConfigStore& config, int32_t decidingReason) {
  // With InboundApproveActionOnlySpam off the program also sees messages that no reason decides.
  return config.GetIntById(keyid::InboundApproveAction) != 0 &&
         (decidingReason != kReasonNone ||
          config.GetIntById(keyid::InboundApproveActionOnlySpam) == 0);
}

void ApplyApproveResult(int result, int rejectedResult, int changedResult, const SharedString& tag,
                        int32_t action, ActionCodes& actionsInOut, int32_t& decidingReasonInOut) {
  if (result == rejectedResult) {
    // Only the decision is cancelled. The action codes keep their values.
    decidingReasonInOut = kReasonNone;
    return;
  }
  if (result != changedResult) {
    return;
  }
  const TextSlice wanted(tag);
  // The search stops at the first matching tag. When none matches, the loop runs out and the
  // earlier decision stands.
  for (int32_t code = 0; code < kReasonCount; ++code) {
    if (wanted.EqualsNoCaseExact(TextSlice(ReasonTag(code)))) {
      // Action and deciding reason are set together, so that the code looked up for the deciding
      // reason is the one the program asked for. The reason flags are not touched, so
      // BuildReasonTagsText does not list a reason chosen only here.
      actionsInOut[static_cast<size_t>(code)] = action;
      decidingReasonInOut = code;
      return;
    }
  }
}

InboundOutcome ChooseInboundOutcome(const InboundDecision& decision) {
  // A finding with the deliver action does not end the choice: the limits and the reasons below
  // still apply. With virusAction 5, the hop limit raised and a deciding reason set, the outcome
  // is kHopCount.
  if (decision.virusFound && decision.virusAction != kVirusActionDeliver) {
    return InboundOutcome::kVirus;
  }
  if (decision.limits.size) {
    return InboundOutcome::kSizeLimit;
  }
  if (decision.limits.hopCount) {
    return InboundOutcome::kHopCount;
  }
  if (decision.limits.depth) {
    return InboundOutcome::kDepth;
  }
  if (decision.limits.attachmentCount) {
    return InboundOutcome::kAttachmentCount;
  }
  // A message decided by kReasonMx goes on as usual, so its reason shows in the tags text but not
  // in the outcome.
  if (decision.decidingReason != kReasonNone && decision.decidingReason != kReasonMx) {
    return InboundOutcome::kReason;
  }
  return InboundOutcome::kNoReason;
}

// Works from the raised flags, not from the deciding reason, so it lists every raised reason in
// code order, even when the decision was cancelled. Each tag ends with a blank, the last one too,
// and the text is empty when nothing was found.
SharedString BuildReasonTagsText(const ReasonFlags& reasons, bool virusFound) {
  SharedString text;
  if (virusFound) {
    text += "virus ";
  }
  for (int32_t code = 0; code < kReasonCount; ++code) {
    if (reasons[static_cast<size_t>(code)] != 0) {
      text += ReasonTag(code);
      text += ' ';
    }
  }
  return text;
}

} // namespace brask
