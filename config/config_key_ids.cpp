// Binding of the numeric key identifiers to the registered keys.
#include "config/config_key_ids.h"

#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"

#include <cassert>

namespace brask {

void RegisterConfigKeyIdsOn(ConfigStore& store) {
  // The catalogue gives identifiers in ascending order (checked when the table is built).
  for (const ConfigKeyEntry& entry : ConfigKeyCatalogue()) {
    if (entry.keyId != 0) {
      store.BindKeyId(entry.keyId, entry.name);
    }
  }
}

void RegisterConfigKeyIds() {
  AppContext* context = GetAppContext();
  ConfigStore* store = context != nullptr ? context->GetConfig() : nullptr;
  assert(store != nullptr && "RegisterConfigKeyIds needs an open configuration store");
  if (store != nullptr) {
    RegisterConfigKeyIdsOn(*store);
  }
}

} // namespace brask
