// The second check phase of the inbound pipeline and the choice of one outcome.
//
// RunInboundChecks is the one place that runs the checks, in their fixed order: every check runs
// for every message (no early end), behind its own switch and the common gate of check_gate.h,
// and only raises reason flags and records its detail texts in the message state. The steps
// after the checks compute the limits, gate the virus scan, log the exclusion tags, set the spam
// state, send the automatic copy of a message whose HTML was removed and learn the message for
// Bayes. DecideInboundOutcome then reads the action codes and finds the one outcome that the
// action step carries out.
//
// A check is a function taking the InboundCheckContext; each check family declares its
// functions in a header of its own and RunInboundChecks calls them at their step.
//
// Both functions run on the worker thread of the message; the gateway's lists, caches and
// counters that they touch lock themselves.
#pragma once

#include "config/config_store.h"
#include "mailformat/spool_message.h"
#include "pipeline/inbound_worker.h"

namespace brask {

class GatewayServer;

// What a check works on: the gateway, the configuration, the worker (its log lines carry the
// thread number; it runs the administrator's programs), the queued entry and the message state.
struct InboundCheckContext {
  GatewayServer& gateway;
  const ConfigStore& config;
  InboundWorker& worker;
  const SpoolMessage& entry;
  InboundMessageState& state;

  // The gate flags of the classification with the message's null-sender flag.
  const CheckGateFlags& Gate() const { return state.gate; }
};

// Runs every check in order, then the limits, the virus-scan gating and the closing steps.
void RunInboundChecks(InboundCheckContext& context);

// True when the peer may speak for a gateway in front of this one, so that its pre-processing
// field is believed: the internal mail server, a host of an internal route, an authenticated
// session, or an address in "InboundHonorPreProcHdrIP".
bool IsPreProcessingPeerTrusted(const GatewayServer& gateway, const ConfigStore& config,
                                const SpoolMessage& entry);

// The steps after the checks, each also called alone by the tests of the frame.
// The four limits (per-recipient size limits through GatewayServer::FindUserSizeLimit).
void ComputeLimitFlags(InboundCheckContext& context);
// The virus-scan flag from the scan switches, gated by the exclusion lists, a trusted
// pre-processing field and the status-report rule.
void GateInboundVirusScan(InboundCheckContext& context);
// " Excl: " line, spam state, automatic copy of a message whose HTML was removed, Bayes learning.
void CloseInboundChecks(InboundCheckContext& context);
// The automatic copy: the received file copied into "MSG-OUT" with the null sender for the
// "InboundAutoBCCHTML" addresses, handed to delivery with the message (state.generated). False
// when there is none (no valid address, the copy could not be written).
bool QueueHtmlRemovedCopy(InboundCheckContext& context);

// Phase B and the choice: action codes, the alternative set, per-user actions
// (GatewayServer::CollectUserActions), the scan-skip rule, the deciding reason and the outcome.
// Runs the approve program when it is switched on. ReadInboundActionCodes and then
// ChooseInboundDecision, for callers that need nothing in between.
void DecideInboundOutcome(InboundCheckContext& context);
// The first half: action codes, the alternative set, per-user actions and the scan-skip rule.
void ReadInboundActionCodes(InboundCheckContext& context);
// The second half, after the virus scan and the result lines: the deciding reason, the approve
// program and the outcome.
void ChooseInboundDecision(InboundCheckContext& context);

} // namespace brask
