// The page layouts of the configuration sheets (the Options sheet and its wizard form), one per
// template base name, in every language. The page registry holds them from the beginning:
//   "WizSpam" (tab "Spam"): the group box 3 "Default Spam Blocking" around the drop-down combo
//   box 567 (unsorted) that chooses the spam-blocking level of the first-run wizard.
// The control ids are the window ids, so a page's handlers and the tests find its controls by id.
// GUI thread only.
#pragma once

#include "foundation/message_text.h"
#include "panel/resources/resource_registry.h"

#include <cstdint>
#include <span>

namespace brask {

#include "panel/resources/sheet_page_rows.inc"

inline constexpr const char* kWizSpamTemplateName = "WizSpam";
inline constexpr int32_t kCtlWizSpamGroup = 3;
inline constexpr int32_t kCtlWizSpamLevel = 567;

// The language-prefixed page entries of these layouts.
std::span<const PageTemplate> SheetPageTemplates();

} // namespace brask
