// The registration table expanded from the catalogue list, with build-time checks of its shape.
#include "config/config_keys.h"

#include "config/config_key_ids.h"

#include <array>
#include <cstring>

namespace brask {
namespace {

#define BRASK_KEY_ID_Id(name) keyid::name
#define BRASK_KEY_ID_NoId(name) 0u
#define BRASK_KEY_TEXT(name, flags, def, id)                                                       \
  ConfigKeyEntry{keyname::name, ConfigKeyType::Text, flags, 0, def, BRASK_KEY_ID_##id(name)},
#define BRASK_KEY_NUMBER(name, def, id)                                                            \
  ConfigKeyEntry{keyname::name, ConfigKeyType::Number, 0, def, "", BRASK_KEY_ID_##id(name)},
#define BRASK_KEY_YESNO(name, def, id)                                                             \
  ConfigKeyEntry{keyname::name,          ConfigKeyType::YesNo, 0, (def) ? 1 : 0, "",               \
                 BRASK_KEY_ID_##id(name)},
#define BRASK_KEY_TEXT_LIST(name, flags, id)                                                       \
  ConfigKeyEntry{keyname::name, ConfigKeyType::TextList, flags, 0, "", BRASK_KEY_ID_##id(name)},
#define BRASK_KEY_WIDE_TEXT_LIST(name, flags, id)                                                  \
  ConfigKeyEntry{keyname::name, ConfigKeyType::WideTextList, flags, 0, "", BRASK_KEY_ID_##id(name)},
#define BRASK_KEY_ADDRESS_LIST(name, id)                                                           \
  ConfigKeyEntry{keyname::name, ConfigKeyType::AddressList, 0, 0, "", BRASK_KEY_ID_##id(name)},

constexpr std::array kCatalogue = {
#include "config/config_keys.inc"
};

constexpr std::size_t CountOfType(ConfigKeyType type) {
  std::size_t count = 0;
  for (const ConfigKeyEntry& entry : kCatalogue) {
    count += entry.type == type ? 1 : 0;
  }
  return count;
}

// Identifiers rise by one along the catalogue, so that RegisterConfigKeyIds binds them in
// ascending order by walking it, and the largest is the last one given.
constexpr bool IdentifiersAscend() {
  uint32_t last = 0;
  for (const ConfigKeyEntry& entry : kCatalogue) {
    if (entry.keyId != 0) {
      if (entry.keyId != last + 1) {
        return false;
      }
      last = entry.keyId;
    }
  }
  return last == kConfigKeyIdMax;
}

static_assert(kCatalogue.size() == 1282);
static_assert(CountOfType(ConfigKeyType::Text) == 139);
static_assert(CountOfType(ConfigKeyType::Number) == 254);
static_assert(CountOfType(ConfigKeyType::YesNo) == 470);
static_assert(CountOfType(ConfigKeyType::TextList) == 312);
static_assert(CountOfType(ConfigKeyType::WideTextList) == 22);
static_assert(CountOfType(ConfigKeyType::AddressList) == 85);
static_assert(IdentifiersAscend());

} // namespace

std::span<const ConfigKeyEntry> ConfigKeyCatalogue() {
  return kCatalogue;
}

const ConfigKeyEntry* FindConfigKey(const char* name) {
  if (name == nullptr) {
    return nullptr;
  }
  for (const ConfigKeyEntry& entry : kCatalogue) {
    if (std::strcmp(entry.name, name) == 0) {
      return &entry;
    }
  }
  return nullptr;
}

} // namespace brask
