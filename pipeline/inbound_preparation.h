// The secure-mail and content steps of the inbound pipeline, between the summary lines and the
// exclusions and classification: the S/MIME step, the reassembly and removal decisions and the
// text preparation, on the gateway's rule tables and certificate folders.
#pragma once

#include "pipeline/inbound_checks.h"

namespace brask {

// Runs the three steps in order on the context's message state (the DKIM verification that
// precedes them belongs to the service-backed checks).
void RunInboundSecureMailAndContentSteps(InboundCheckContext& context);

} // namespace brask
