// The page layouts of the exclusion sheet and their texts, in every language. The four layouts
// carry the same controls and differ only in their texts:
//   "ExclIP" (tab "IP Address"), "ExclHost" ("Host"), "ExclFrom" ("MAIL FROM: e-mail address"),
//   "ExclTo" ("RCPT TO: e-mail address"): the group box of the layout ("Exclude IP address" ...)
//   around the list box 272 (several lines selectable; the lines are put in code-point order by
//   the page's binding) with "&New" 273, "&Edit" 274 and "&Delete" 275 beside it.
// The page registry holds them from the beginning. GUI thread only.
#pragma once

#include "foundation/message_text.h"
#include "panel/resources/resource_registry.h"

#include <cstdint>
#include <span>

namespace brask {

#include "panel/resources/exclusion_rows.inc"

inline constexpr const char* kExclIPTemplateName = "ExclIP";
inline constexpr const char* kExclHostTemplateName = "ExclHost";
inline constexpr const char* kExclFromTemplateName = "ExclFrom";
inline constexpr const char* kExclToTemplateName = "ExclTo";

// Control ids of every exclusion page.
inline constexpr int32_t kCtlExclList = 272;
inline constexpr int32_t kCtlExclNew = 273;
inline constexpr int32_t kCtlExclEdit = 274;
inline constexpr int32_t kCtlExclDelete = 275;

// The language-prefixed page entries of the four layouts.
std::span<const PageTemplate> ExclusionPageTemplates();

} // namespace brask
