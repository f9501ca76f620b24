// The registration table expanded from the catalogue list, with build-time checks of its shape.
#include "config/config_keys.h"

#include "config/app_context.h"
#include "config/config_key_ids.h"
#include "config/config_store.h"

#include <cassert>
#include <cstring>
#include <iterator>

namespace brask {
namespace {

#define BRASK_KEY_ID_Id(name) keyid::name
#define BRASK_KEY_ID_NoId(name) 0u
#define BRASK_KEY_TEXT(name, flags, def, id)                                                       \
  ConfigKeyEntry{keyname::name, ConfigValueType::Text, flags, 0, def, BRASK_KEY_ID_##id(name)},
#define BRASK_KEY_NUMBER(name, def, id)                                                            \
  ConfigKeyEntry{keyname::name, ConfigValueType::Number, 0, def, "", BRASK_KEY_ID_##id(name)},
#define BRASK_KEY_YESNO(name, def, id)                                                             \
  ConfigKeyEntry{keyname::name,          ConfigValueType::YesNo, 0, (def) ? 1 : 0, "",             \
                 BRASK_KEY_ID_##id(name)},
#define BRASK_KEY_TEXT_LIST(name, flags, id)                                                       \
  ConfigKeyEntry{keyname::name, ConfigValueType::TextList, flags, 0, "", BRASK_KEY_ID_##id(name)},
#define BRASK_KEY_WIDE_TEXT_LIST(name, flags, id)                                                  \
  ConfigKeyEntry{keyname::name,          ConfigValueType::WideTextList, flags, 0, "",              \
                 BRASK_KEY_ID_##id(name)},
#define BRASK_KEY_ADDRESS_LIST(name, id)                                                           \
  ConfigKeyEntry{keyname::name, ConfigValueType::AddressList, 0, 0, "", BRASK_KEY_ID_##id(name)},

// The rows name their flags without the ConfigValueFlags prefix; expanded in a scope that
// inherits the flag names.
struct CatalogueRows : ConfigValueFlags {
  static constexpr ConfigKeyEntry kEntries[] = {
#include "config/config_keys.inc"
  };
};

constexpr const auto& kCatalogue = CatalogueRows::kEntries;

constexpr std::size_t CountOfType(ConfigValueType type) {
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

static_assert(std::size(kCatalogue) == 1317);
static_assert(CountOfType(ConfigValueType::Text) == 159);
static_assert(CountOfType(ConfigValueType::Number) == 266);
static_assert(CountOfType(ConfigValueType::YesNo) == 472);
static_assert(CountOfType(ConfigValueType::TextList) == 312);
static_assert(CountOfType(ConfigValueType::WideTextList) == 22);
static_assert(CountOfType(ConfigValueType::AddressList) == 86);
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

void RegisterConfigKeysOn(ConfigStore& store) {
  for (const ConfigKeyEntry& entry : kCatalogue) {
    switch (entry.type) {
    case ConfigValueType::Text:
      store.AddString(entry.name, entry.defaultText, entry.flags);
      break;
    case ConfigValueType::Number:
      store.AddInt(entry.name, entry.defaultNumber);
      break;
    case ConfigValueType::YesNo:
      store.AddBool(entry.name, entry.defaultNumber);
      break;
    case ConfigValueType::TextList:
      store.AddStringList(entry.name, entry.flags);
      break;
    case ConfigValueType::WideTextList:
      store.AddWideStringList(entry.name, entry.flags);
      break;
    case ConfigValueType::AddressList:
      store.AddAddressList(entry.name, entry.flags);
      break;
    case ConfigValueType::None:
    case ConfigValueType::SignedNumber:
    case ConfigValueType::WideText:
      break; // no key has these types (checked when the table is built)
    }
  }
}

void RegisterConfigKeys() {
  AppContext* context = GetAppContext();
  assert(context != nullptr && "RegisterConfigKeys needs an application context");
  if (context == nullptr) {
    return;
  }
  context->OpenConfig(kConfigFileName);
  ConfigStore& store = *context->GetConfig();
  RegisterConfigKeysOn(store);
  // The result is kept in the store's loaded flag, which the start-up validation reports.
  static_cast<void>(store.Load());
}

} // namespace brask
