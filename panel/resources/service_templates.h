// The layout of the service control dialog "SVC" and its texts, in every language: the labels
// "Service name:", "Service Status:" and "Executable:" with the static texts 401 (the name),
// 402 (the state) and 403 (the program path) beside them, then the buttons "&Start" 404,
// "&Stop" 405, "&Install" 406, "&Remove" 407 and "&Cancel" (2, the dialog's Cancel) in a row.
// The registry holds it from the beginning. GUI thread only.
#pragma once

#include "foundation/message_text.h"
#include "panel/resources/resource_registry.h"

#include <span>

namespace brask {

#include "panel/resources/service_rows.inc"

inline constexpr int32_t kCtlServiceName = 401;
inline constexpr int32_t kCtlServiceState = 402;
inline constexpr int32_t kCtlServiceExecutable = 403;
inline constexpr int32_t kCtlServiceStart = 404;
inline constexpr int32_t kCtlServiceStop = 405;
inline constexpr int32_t kCtlServiceInstall = 406;
inline constexpr int32_t kCtlServiceRemove = 407;

inline constexpr const char* kServiceDialogName = "SVC";

// The prefixed entry of this layout.
std::span<const ResourceTemplate> ServiceDialogTemplates();

} // namespace brask
