// The exclusion test of the inbound removal and S/MIME steps: a message is excluded when it
// falls under the four lists of one feature (peer networks, peer host names, envelope sender,
// recipients), given by their configuration key names.
#pragma once

#include "mailformat/spool_message.h"

namespace brask {

class ConfigStore;

// IsMessageInRuleLists with the lists of the keys ipKey (an address list), hostKey, fromKey and
// toKey (pattern lists). Any thread.
bool IsExcludedByKeys(const ConfigStore& config, const SpoolMessage& entry, const char* ipKey,
                      const char* hostKey, const char* fromKey, const char* toKey);

} // namespace brask
