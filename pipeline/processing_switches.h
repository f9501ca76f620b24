// Reading the configuration switches of the processing workers: yes/no keys and whether a list
// key (narrow, UTF-16 or network list) holds at least one entry. Reads the current store of the
// application context, whose own lock makes the reads safe from any thread.
#pragma once

#include "config/config_key_ids.h"
#include "config/config_store.h"

namespace brask {

inline bool SwitchOn(const ConfigStore& config, const char* key) {
  return config.GetIntByName(key) != 0;
}

inline bool HasEntries(const ConfigStore& config, const char* key) {
  const ConfigValue& value = config.GetValueByName(key);
  return value.TextList().Count() != 0 || value.WideTextList().Count() != 0 ||
         value.NetworkList().Count() != 0;
}

// The same by key identifier (two array indexings instead of a search by name).
inline bool SwitchOn(const ConfigStore& config, keyid::ConfigKeyId key) {
  return config.GetIntById(key) != 0;
}

inline bool HasEntries(const ConfigStore& config, keyid::ConfigKeyId key) {
  const ConfigValue& value = config.GetValueById(key);
  return value.TextList().Count() != 0 || value.WideTextList().Count() != 0 ||
         value.NetworkList().Count() != 0;
}

} // namespace brask
