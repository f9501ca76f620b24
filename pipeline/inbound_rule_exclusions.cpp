// The exclusion test of the inbound removal and S/MIME steps.
#include "pipeline/inbound_rule_exclusions.h"

#include "config/config_store.h"
#include "pipeline/rule_lists.h"

namespace brask {

bool IsExcludedByKeys(const ConfigStore& config, const SpoolMessage& entry, const char* ipKey,
                      const char* hostKey, const char* fromKey, const char* toKey) {
  return IsMessageInRuleLists(entry, config.GetValueByName(ipKey).NetworkList(),
                              config.GetTextListByName(hostKey), config.GetTextListByName(fromKey),
                              config.GetTextListByName(toKey));
}

} // namespace brask
