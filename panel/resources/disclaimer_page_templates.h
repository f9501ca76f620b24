// The layout of the Disclaimer page of the Options sheet (template "IniDisc", tab "Disclaimer"),
// in every language, held by the page registry from the beginning: a group box opened by the
// check box 227 over the multi-line edit 228 (Enter starts a new line) and the check box 613.
// The control ids are the window ids, so the page's handlers and the tests find its controls by
// id. GUI thread only.
#pragma once

#include "foundation/message_text.h"
#include "panel/resources/resource_registry.h"

#include <cstdint>
#include <span>

namespace brask {

#include "panel/resources/disclaimer_page_rows.inc"

inline constexpr const char* kIniDiscTemplateName = "IniDisc";
inline constexpr int32_t kCtlDiscEnable = 227;
inline constexpr int32_t kCtlDiscText = 228;
inline constexpr int32_t kCtlDiscNoReply = 613;

// The language-prefixed page entry of this layout.
std::span<const PageTemplate> DisclaimerPageTemplates();

} // namespace brask
