// The layout of the statistics list dialog and its texts in every language, and the text of a
// signal file that cannot be created:
//   "StatList" (470 x 290 dialog units, caption "Statistic"): the placeholder 7 at 10,10 with
//   size 450 x 245 (replaced by the grid), "&Refresh" 584 and "Close" (2, the dialog's Cancel)
//   below it.
// The registry holds it from the beginning. GUI thread only.
#pragma once

#include "foundation/message_text.h"
#include "panel/resources/resource_registry.h"

#include <span>

namespace brask {

#include "panel/resources/stat_list_rows.inc"

// Control ids of the statistics list (Close is the layout's 2, the dialog's Cancel).
inline constexpr int32_t kCtlStatGrid = 7;
inline constexpr int32_t kCtlStatRefresh = 584;

inline constexpr const char* kStatListName = "StatList";

// The prefixed dialog entry of this layout.
std::span<const ResourceTemplate> StatListTemplates();

} // namespace brask
