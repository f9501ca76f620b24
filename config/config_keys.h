// The configuration key catalogue as data: one entry per key of "brask.ini" (name, type, flags,
// default, identifier) in registration order, the key name constants that readers by name use,
// and the registration of the whole catalogue into the application's configuration store.
// The catalogue itself is the list in config/config_keys.inc.
#pragma once

#include "config/config_value_types.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace brask {

class ConfigStore;

// One row of the catalogue. The texts are static literals.
struct ConfigKeyEntry {
  const char* name;
  ConfigValueType type;    // Text, Number, YesNo, TextList, WideTextList or AddressList
  uint32_t flags;          // ConfigValueFlags; 0 for numbers, yes/no and address lists
  int32_t defaultNumber;   // Number; YesNo as 0 or 1; 0 for the other types
  const char* defaultText; // Text; "" for the other types
  uint32_t keyId;          // the key's identifier (keyid::), 0 when it is read by name only
};

// The name of every key, for readers by name: keyname::Interval is "Interval".
namespace keyname {
#define BRASK_KEY_NAME_ROW(name) inline constexpr char name[] = #name;
#define BRASK_KEY_TEXT(name, flags, def, id) BRASK_KEY_NAME_ROW(name)
#define BRASK_KEY_NUMBER(name, def, id) BRASK_KEY_NAME_ROW(name)
#define BRASK_KEY_YESNO(name, def, id) BRASK_KEY_NAME_ROW(name)
#define BRASK_KEY_TEXT_LIST(name, flags, id) BRASK_KEY_NAME_ROW(name)
#define BRASK_KEY_WIDE_TEXT_LIST(name, flags, id) BRASK_KEY_NAME_ROW(name)
#define BRASK_KEY_ADDRESS_LIST(name, id) BRASK_KEY_NAME_ROW(name)
#include "config/config_keys.inc"
#undef BRASK_KEY_NAME_ROW
} // namespace keyname

// Every key of the catalogue in registration order (1,282 entries; entry k is store position
// k + 1). The table is constant and static; safe from any thread.
[[nodiscard]] std::span<const ConfigKeyEntry> ConfigKeyCatalogue();

// The catalogue entry of a key, found by exact name (case-sensitive), or null when no key has that
// name. A linear search; for start-up and tests, not for hot paths. Safe from any thread.
[[nodiscard]] const ConfigKeyEntry* FindConfigKey(const char* name);

// Registers every key of the catalogue on store, in catalogue order, each through the
// ConfigStore routine of its type with its name, flags and default; a key's position in the store
// is then its place in the catalogue. Call once, on a new store, before ConfigStore::Load, on
// the thread that owns the store.
void RegisterConfigKeysOn(ConfigStore& store);

// Starts the configuration of a pass: opens a new store on "brask.ini" in the ini folder of the
// current AppContext (replacing its earlier store), registers the catalogue on it and reads the
// file. A missing file leaves every key at its default; a file that cannot be read is recorded in
// the store's loaded flag for the start-up validation. Needs a current AppContext; called on the
// run routine's (or the administration program's main) thread before other threads read the
// store.
void RegisterConfigKeys();

} // namespace brask
