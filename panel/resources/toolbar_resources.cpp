// The toolbar resource "APPTOOLBAR".
#include "panel/resources/toolbar_resources.h"

#include "foundation/text_slice.h"

namespace brask {
namespace {

#include "panel/resources/app_toolbar.xpm"

} // namespace

// Builds the button pictures from XPM data compiled into the program, so no file is opened. An
// unknown name returns before out is touched.
bool LoadToolBarResource(const SharedString& name, ToolBarResource& out) {
  if (!TextSlice(name).EqualsNoCaseExact(TextSlice::FromCString("APPTOOLBAR"))) {
    return false;
  }
  out.strip = wxBitmap(kAppToolBarXpm);
  out.imageSize = wxSize(16, 15);
  out.maskColour = wxColour(0xC0, 0xC0, 0xC0);
  return out.strip.IsOk();
}

} // namespace brask
