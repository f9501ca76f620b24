// Numeric identifiers of the configuration keys that the server reads on hot paths. Reading by
// identifier costs two array indexings instead of a search through every key name. The numbers
// exist only inside the server process (never in a file or on the wire); they follow the order
// of the catalogue (config/config_keys.inc), skipping the keys that are read by name only.
#pragma once

#include <cstdint>

namespace brask {

class ConfigStore;

namespace keyid {
// keyid::InboundBlockSPF is the identifier of the key "InboundBlockSPF". Converts to uint32_t.
enum ConfigKeyId : uint32_t {
  NoKeyId = 0,

#define BRASK_KEY_ID_Id(name) name,
#define BRASK_KEY_ID_NoId(name)
#define BRASK_KEY_TEXT(name, flags, def, id) BRASK_KEY_ID_##id(name)
#define BRASK_KEY_NUMBER(name, def, id) BRASK_KEY_ID_##id(name)
#define BRASK_KEY_YESNO(name, def, id) BRASK_KEY_ID_##id(name)
#define BRASK_KEY_TEXT_LIST(name, flags, id) BRASK_KEY_ID_##id(name)
#define BRASK_KEY_WIDE_TEXT_LIST(name, flags, id) BRASK_KEY_ID_##id(name)
#define BRASK_KEY_ADDRESS_LIST(name, id) BRASK_KEY_ID_##id(name)
#include "config/config_keys.inc"
  EndOfKeyIds
};
} // namespace keyid

// The largest identifier; the store's identifier table needs this many entries.
inline constexpr uint32_t kConfigKeyIdMax = keyid::EndOfKeyIds - 1;

// Binds every identifier to its key on store, in ascending order of identifiers
// (ConfigStore::BindKeyId). Call once per store, after RegisterConfigKeysOn, on the thread that
// owns the store and before other threads read it.
void RegisterConfigKeyIdsOn(ConfigStore& store);

// Binds the identifiers on the current AppContext's store (after RegisterConfigKeys). Only the
// server binds them; the administration program reads every key by name. Needs a current
// AppContext with an open store; same thread rules as RegisterConfigKeyIdsOn.
void RegisterConfigKeyIds();

} // namespace brask
