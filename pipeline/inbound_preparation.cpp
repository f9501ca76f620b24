// The secure-mail and content steps of the inbound pipeline.
#include "pipeline/inbound_preparation.h"

#include "gateway/gateway_server.h"
#include "pipeline/inbound_content.h"
#include "pipeline/inbound_smime.h"
#include "pipeline/service_checks.h"

namespace brask {

namespace {

// The signature and decryption rules carry their flags in field 4.
SmimeRuleTable FlagTable(const SmimeRules& rules) {
  return SmimeRuleTable{rules.senderPatterns, rules.recipientPatterns, rules.texts, rules.numbers4,
                        rules.numbers5};
}

// A policy rule as the administration program writes it: the action in field 5, the policy
// flags (the failure kinds) in field 6.
SmimeRuleTable PolicyTable(const SmimeRules& rules) {
  return SmimeRuleTable{rules.senderPatterns, rules.recipientPatterns, rules.texts, rules.numbers6,
                        rules.numbers5};
}

} // namespace

void RunInboundSecureMailAndContentSteps(InboundCheckContext& context) {
  GatewayServer& g = context.gateway;
  InboundMessageState& state = context.state;
  const uint32_t threadNumber = context.worker.ThreadNumber();
  const InboundSmimeSettings settings = InboundSmimeSettings::FromConfig(context.config);
  const InboundSmimeInput input{context.config,
                                context.entry,
                                FlagTable(g.inboundSmimeSign),
                                FlagTable(g.inboundSmimeCrypt),
                                PolicyTable(g.inboundSmimePolicy),
                                g.smimePaths,
                                settings,
                                threadNumber};
  // The DKIM signature is verified on the message as received, before S/MIME may replace it.
  RunInboundDkimStep(g, context.worker, context.entry, state);
  RunInboundSmimeStep(input, state.parseOptions, state);
  DecideInboundRemovals(context.config, context.entry, state);
  PrepareInboundTexts(context.config, context.entry, g.inboundTextUser.patterns.Count() != 0,
                      threadNumber, state);
}

} // namespace brask
