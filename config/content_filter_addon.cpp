// The content-filter add-on probe over the registry stand-in.
#include "config/content_filter_addon.h"

#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"

namespace brask {

namespace {

constexpr const char* kAddOnKey = "SOFTWARE\\Tarnwick\\BRASKFilter";
constexpr const char* kContentFilterKey = "SOFTWARE\\Tarnwick\\BRASKFilter\\ContentFilter";

// The "status known" value of "AdminBRFQueryStatus": the add-on counts as enabled.
constexpr int32_t kAddOnStatusAssumed = 1;

// A 32-bit registry value as a number: 0 when it is absent or not a plain decimal number.
int32_t ReadRegistryNumber(const char* subkey, const char* valueName) {
  SharedString text = ReadRegistryString(RegistryRoot::LocalMachine, subkey, valueName, "");
  text.TrimBlanks();
  if (text.IsEmpty()) {
    return 0;
  }
  for (int32_t i = 0; i < text.Length(); ++i) {
    if (text.At(i) < '0' || text.At(i) > '9') {
      return 0;
    }
  }
  int32_t value = 0;
  text.ToInt(value);
  return value;
}

} // namespace

int32_t IsContentFilterAddOnEnabled() {
  const AppContext* context = GetAppContext();
  if (context != nullptr && context->GetConfig() != nullptr &&
      context->GetConfig()->GetIntByName(keyname::AdminBRFQueryStatus) == kAddOnStatusAssumed) {
    return 1;
  }
  return ProbeContentFilterAddOn();
}

int32_t ProbeContentFilterAddOn() {
  const int32_t enabled = ReadRegistryNumber(kContentFilterKey, "Enabled");
  const int32_t present = ReadRegistryNumber(kAddOnKey, "BRASKFilterPresent");
  return enabled == 1 || present == 1 ? 1 : 0;
}

} // namespace brask
