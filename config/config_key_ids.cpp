// Binding of the numeric key identifiers to the registered keys.
#include "config/config_key_ids.h"

#include "config/config_keys.h"
#include "config/config_store.h"

namespace brask {

void RegisterConfigKeyIdsOn(ConfigStore& store) {
  // The catalogue gives identifiers in ascending order (checked when the table is built).
  for (const ConfigKeyEntry& entry : ConfigKeyCatalogue()) {
    if (entry.keyId != 0) {
      store.BindKeyId(entry.keyId, entry.name);
    }
  }
}

} // namespace brask
