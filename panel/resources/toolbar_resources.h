// Toolbar resources by name: the pictures of a toolbar's buttons as one strip of equal images.
// The main window's toolbar "APPTOOLBAR" is the only one. GUI thread only.
#pragma once

#include "foundation/shared_string.h"

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/gdicmn.h>

namespace brask {

struct ToolBarResource {
  wxBitmap strip;      // the images side by side, in the order of the bar's buttons
  wxSize imageSize;    // one image
  wxColour maskColour; // pixels of this colour are transparent
};

// The toolbar resource of name (case ignored). False when there is none of that name.
[[nodiscard]] bool LoadToolBarResource(const SharedString& name, ToolBarResource& out);

} // namespace brask
