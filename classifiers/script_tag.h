// The script test on HTML source, shared by the heuristic scorer and the pipelines' content
// rules.
#pragma once

#include "foundation/shared_string.h"

namespace brask {

// False for a blank text; otherwise true when the text contains "</script>", "<script " or
// "< script " (case ignored, wide case folding). One pass over the text; any thread.
bool ContainsScriptTag(const WideString& text);

} // namespace brask
