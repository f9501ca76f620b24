// The flat toolbar: layout, painting, hot tracking, clicks and state updates.
#include "panel/shell/tool_bar_ex.h"

#include "foundation/text_slice.h"
#include "panel/resources/status_prompts.h"
#include "panel/resources/wx_text.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/region.h>
#include <wx/settings.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <utility>

namespace brask {
namespace {

// The room the bar keeps before its first button: the offset of its contents (4 pixels across a
// horizontal bar, 6 down a vertical one) and the gripper's room after it; and the border on the
// other sides.
constexpr int kContentOffsetHorizontal = 4;
constexpr int kContentOffsetVertical = 6;
constexpr int kGripperRoom = 8;
constexpr int kBorder = 2;
// The gripper: two 3-pixel bars, 4 pixels inside the window's edge.
constexpr int kGripperInset = 4;
// Inset 4 plus two bars of 3 ends at pixel 10, which leaves a gap before the first button at 12 on
// a horizontal bar or 14 on a vertical one.
constexpr int kGripperBar = 3;
// A vertical bar gives a separator a 2-pixel line below its zero-high rectangle, in 4 pixels.
constexpr int kVerticalSeparatorAdvance = 4;
// Button texts: 3 pixels in from the sides and the bottom.
constexpr int kTextInset = 3;
// The button font's cell height in pixels.
constexpr int kButtonFontHeight = 6;

void FillSolid(wxDC& dc, int x, int y, int width, int height, const wxColour& colour) {
  // Draw3dRect passes width - 1 and height - 1, which reach 0 for a one-pixel rectangle, so empty
  // sizes are dropped here.
  if (width <= 0 || height <= 0) {
    return;
  }
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(colour));
  dc.DrawRectangle(x, y, width, height);
}

// A one-pixel frame: topLeft along the top and left edges, bottomRight along the bottom and
// right edges.
void Draw3dRect(wxDC& dc, const wxRect& rect, const wxColour& topLeft,
                const wxColour& bottomRight) {
  // The top and left edges stop one pixel short, so the top right and bottom left corners take the
  // bottomRight colour. In a 10 by 10 rectangle the top edge covers columns 0 to 8 and the right
  // edge column 9.
  FillSolid(dc, rect.x, rect.y, rect.width - 1, 1, topLeft);
  FillSolid(dc, rect.x, rect.y, 1, rect.height - 1, topLeft);
  FillSolid(dc, rect.x + rect.width - 1, rect.y, 1, rect.height, bottomRight);
  FillSolid(dc, rect.x, rect.y + rect.height - 1, rect.width, 1, bottomRight);
}

bool SameColour(const unsigned char* pixel, const wxColour& colour) {
  return pixel[0] == colour.Red() && pixel[1] == colour.Green() && pixel[2] == colour.Blue();
}

void SetPixel(unsigned char* pixel, const wxColour& colour) {
  pixel[0] = colour.Red();
  pixel[1] = colour.Green();
  pixel[2] = colour.Blue();
}

} // namespace

wxDEFINE_EVENT(EVT_SET_MESSAGE_STRING, wxCommandEvent);

CToolBarEx::CToolBarEx() : hoverTimer_(this, kHoverTimerId) {
  // No window exists yet at this point; the handle checks in the setters keep them from repainting
  // or resizing it.
  ReadSystemColours();
  CalcImageOffsets();
  MakeButtonFont();
}

CToolBarEx::~CToolBarEx() {
  hoverTimer_.Stop();
}

bool CToolBarEx::Create(wxWindow* parent, int id, bool vertical) {
  // The direction must be known before DoGetBestSize runs below, because it decides which way the
  // buttons are laid out.
  vertical_ = vertical;
  if (!wxControl::Create(parent, id, wxDefaultPosition, wxDefaultSize,
                         wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE)) {
    return false;
  }
  parentWindow_ = parent;
  // The system does not erase the background, as PaintBar covers the whole client area itself.
  // This avoids flicker.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CToolBarEx::OnPaint, this);
  Bind(wxEVT_MOTION, &CToolBarEx::OnMouseMove, this);
  Bind(wxEVT_LEAVE_WINDOW, &CToolBarEx::OnLeaveWindow, this);
  Bind(wxEVT_LEFT_DOWN, &CToolBarEx::OnLeftDown, this);
  // The second press of a quick pair arrives as a double click instead of a button-down event.
  // Handling both alike makes two fast clicks count as two.
  Bind(wxEVT_LEFT_DCLICK, &CToolBarEx::OnLeftDown, this);
  Bind(wxEVT_LEFT_UP, &CToolBarEx::OnLeftUp, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &CToolBarEx::OnCaptureLost, this);
  Bind(wxEVT_TIMER, &CToolBarEx::OnTimer, this, kHoverTimerId);
  Bind(wxEVT_SYS_COLOUR_CHANGED, &CToolBarEx::OnSysColourChanged, this);
  SetInitialSize(DoGetBestSize());
  return true;
}

void CToolBarEx::MakeButtonFont() {
  wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  if (!font.IsOk()) {
    font = wxSystemSettings::GetFont(wxSYS_SYSTEM_FONT);
    font.SetWeight(wxFONTWEIGHT_NORMAL);
    font.SetFaceName("MS Sans Serif");
  }
  // Width 0 lets the font system pick the width that suits the height.
  font.SetPixelSize(wxSize(0, kButtonFontHeight));
  buttonFont_ = font;
}

// ---- Buttons and images ----

void CToolBarEx::SetButtons(std::vector<ToolBarButton> buttons) {
  buttons_ = std::move(buttons);
  // Both are positions in the old list and would point at unrelated buttons in the new one.
  hot_ = -1;
  pressed_ = -1;
  if (GetHandle() != nullptr) {
    SetInitialSize(DoGetBestSize());
    Refresh();
  }
}

int CToolBarEx::IndexOf(int id) const {
  for (size_t i = 0; i < buttons_.size(); ++i) {
    // Separators are passed over, so a command id that equals a separator's id still finds the
    // real button. With duplicate ids the first one wins.
    if (buttons_[i].style != kToolSeparator && buttons_[i].id == id) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

void CToolBarEx::SetButtonState(int index, uint32_t state) {
  // An index of -1 from IndexOf can be passed straight in and does nothing. Otherwise the given
  // state replaces the old flags as a whole, so a caller changing one flag must include the
  // others.
  if (index < 0 || index >= ButtonCount()) {
    return;
  }
  buttons_[static_cast<size_t>(index)].state = state;
  if (GetHandle() != nullptr) {
    RefreshRect(ButtonRect(index), true);
  }
}

void CToolBarEx::SetButtonText(int index, const wxString& text) {
  if (index < 0 || index >= ButtonCount()) {
    return;
  }
  buttons_[static_cast<size_t>(index)].text = text;
  // The first text on the bar, or the removal of the last one, moves the pictures of the other
  // buttons too, hence the full repaint.
  CalcImageOffsets();
  if (GetHandle() != nullptr) {
    Refresh();
  }
}

void CToolBarEx::SetButtonImages(const wxBitmap& strip, const wxSize& imageSize,
                                 const wxColour& maskColour) {
  if (!strip.IsOk() || imageSize.x <= 0 || imageSize.y <= 0) {
    // Without a list DrawButtonFace leaves the pictures out and draws the texts alone.
    images_.reset();
    return;
  }
  // A remainder at the right end of the strip is ignored: 100 pixels at 16 per image give 6
  // images. The position in the strip is the number a button's image field refers to.
  const int count = strip.GetWidth() / imageSize.x;
  images_ = std::make_unique<wxImageList>(imageSize.x, imageSize.y, true, count);
  for (int i = 0; i < count; ++i) {
    const wxBitmap image = strip.GetSubBitmap(wxRect(i * imageSize.x, 0, imageSize.x, imageSize.y));
    images_->Add(image, maskColour);
  }
  SetBitmapSize(imageSize);
}

void CToolBarEx::SetButtonSize(const wxSize& size) {
  buttonSize_ = size;
  CalcImageOffsets();
  if (GetHandle() != nullptr) {
    SetInitialSize(DoGetBestSize());
    Refresh();
  }
}

void CToolBarEx::SetBitmapSize(const wxSize& size) {
  imageSize_ = size;
  CalcImageOffsets();
  if (GetHandle() != nullptr) {
    Refresh();
  }
}

bool CToolBarEx::HasButtonTexts() const {
  return std::any_of(buttons_.begin(), buttons_.end(),
                     [](const ToolBarButton& button) { return !button.text.empty(); });
}

bool CToolBarEx::IsButtonEnabled(int index) const {
  return index >= 0 && index < ButtonCount() &&
         (buttons_[static_cast<size_t>(index)].state & kToolEnabled) != 0;
}

// Positions are not stored. Each call walks from the first button and adds up the room taken
// before the wanted one, so a change to hidden flags, widths or sizes takes effect at the next
// call. Painting, hit testing and sizing all rely on this one walk.
wxRect CToolBarEx::ButtonRect(int index) const {
  // A horizontal bar starts at x = 4 + 8 = 12, y = 2, a vertical one at x = 2, y = 6 + 8 = 14.
  // With 24-pixel buttons and an 8-pixel separator, a horizontal bar puts button 0 at 12, the
  // separator at 36 and the next button at 44.
  int x = vertical_ ? kBorder : kContentOffsetHorizontal + kGripperRoom;
  int y = vertical_ ? kContentOffsetVertical + kGripperRoom : kBorder;
  for (int i = 0; i < ButtonCount(); ++i) {
    const ToolBarButton& button = buttons_[static_cast<size_t>(i)];
    wxRect rect;
    int advance = 0;
    if ((button.state & kToolHidden) != 0) {
      // A hidden button takes no room: its rectangle is empty, so it contains no point, and
      // advance stays 0.
      rect = wxRect(x, y, 0, 0);
    } else if (button.style == kToolSeparator && vertical_) {
      // A vertical bar's separator ends its row: a zero-high rectangle right of the row, with
      // the line drawn below it across the row.
      rect = wxRect(x + buttonSize_.x, y, button.width, 0);
      advance = kVerticalSeparatorAdvance;
    } else if (button.style == kToolSeparator) {
      rect = wxRect(x, y, button.width, buttonSize_.y);
      advance = button.width;
    } else {
      rect = wxRect(x, y, buttonSize_.x, buttonSize_.y);
      advance = vertical_ ? buttonSize_.y : buttonSize_.x;
    }
    if (i == index) {
      return rect;
    }
    (vertical_ ? y : x) += advance;
  }
  // An index outside the list yields an empty rectangle.
  return {};
}

wxSize CToolBarEx::DoGetBestSize() const {
  int length = 0;
  for (int i = 0; i < ButtonCount(); ++i) {
    const wxRect rect = ButtonRect(i);
    const ToolBarButton& button = buttons_[static_cast<size_t>(i)];
    // A vertical separator's rectangle has no height, so the room it takes is added from the
    // constant instead.
    const int end = vertical_ ? rect.y + (button.style == kToolSeparator ? kVerticalSeparatorAdvance
                                                                         : rect.height)
                              : rect.x + rect.width;
    length = std::max(length, end);
  }
  length += kBorder;
  const int across = (vertical_ ? buttonSize_.x : buttonSize_.y) + 2 * kBorder;
  // A bar without buttons still has space for its gripper: 4 + 8 + 2 = 14 pixels across or 6 + 8 +
  // 2 = 16 down.
  length = std::max(length, (vertical_ ? kContentOffsetVertical : kContentOffsetHorizontal) +
                                kGripperRoom + kBorder);
  return vertical_ ? wxSize(across, length) : wxSize(length, across);
}

int CToolBarEx::ButtonAt(const wxPoint& point) const {
  for (int i = 0; i < ButtonCount(); ++i) {
    const ToolBarButton& button = buttons_[static_cast<size_t>(i)];
    // Disabled buttons are still found, so they get their tool tip and prompt; OnLeftDown checks
    // for itself that the button is enabled.
    if (button.style == kToolSeparator || (button.state & kToolHidden) != 0) {
      continue;
    }
    if (ButtonRect(i).Contains(point)) {
      return i;
    }
  }
  return -1;
}

// ---- Colours and offsets ----

void CToolBarEx::SetFlatMode(int32_t flat) {
  flat_ = flat;
  // OnMouseMove follows the hot button in flat mode only, so one left over from before would not
  // be updated any more.
  if (flat_ == 0 && hot_ >= 0) {
    hot_ = -1;
  }
  if (GetHandle() != nullptr) {
    Refresh();
  }
}

void CToolBarEx::SetColours(const wxColour& face, const wxColour& highlight, const wxColour& shadow,
                            const wxColour& light) {
  face_ = face;
  highlight_ = highlight;
  shadow_ = shadow;
  // If light equalled face, a checked button's ground could not be told from the bar, so the
  // highlight colour stands in.
  light_ = light == face ? highlight : light;
  if (GetHandle() != nullptr) {
    Refresh();
  }
}

void CToolBarEx::ReadSystemColours() {
  // Going through SetColours applies the substitute for light here too. A change of the system
  // colours therefore also replaces colours set by a caller.
  SetColours(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE),
             wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT),
             wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW),
             wxSystemSettings::GetColour(wxSYS_COLOUR_3DLIGHT));
}

void CToolBarEx::CalcImageOffsets() {
  // A 16 by 15 image in a 24 by 22 button gets the offsets 4 and 3. Once one button has a text,
  // the images of all buttons move up to 2 pixels from the top to leave room below.
  imageOffset_.x = (buttonSize_.x - imageSize_.x) / 2;
  imageOffset_.y = HasButtonTexts() ? kBorder : (buttonSize_.y - imageSize_.y) / 2;
}

void CToolBarEx::OnSysColourChanged(wxSysColourChangedEvent& event) {
  ReadSystemColours();
  event.Skip();
}

// ---- Painting ----

void CToolBarEx::OnPaint(wxPaintEvent& /*event*/) {
  // The paint DC must be created in the handler even if little is drawn, as it marks the damaged
  // area as repainted.
  wxPaintDC dc(this);
  PaintBar(dc, GetUpdateRegion());
}

wxBitmap CToolBarEx::RenderBitmap() {
  const wxSize size = GetClientSize();
  // A bitmap cannot have a zero side, so a bar without an area still gives one pixel.
  wxBitmap bitmap(std::max(size.x, 1), std::max(size.y, 1), 24);
  {
    // The inner block ends the DC's life before the bitmap is returned, since a bitmap still
    // selected into a DC must not be used elsewhere.
    wxMemoryDC dc(bitmap);
    PaintBar(dc, wxRegion(wxRect(wxPoint(0, 0), size)));
  }
  return bitmap;
}

void CToolBarEx::PaintBar(wxDC& target, const wxRegion& update) {
  // Everything is drawn into a bitmap of the bar first: the disabled look reads back what the
  // button drew.
  const wxSize size = GetClientSize();
  // At 24 bits the colours are kept exactly, which DrawDisabledButton needs when it compares
  // pixels with face and highlight.
  wxBitmap buffer(std::max(size.x, 1), std::max(size.y, 1), 24);
  wxMemoryDC dc(buffer);
  FillSolid(dc, 0, 0, size.x, size.y, face_);
  // The flat look needs both the mode and an image list. Otherwise plain buttons are drawn,
  // without gripper, separator lines or custom draw notifications.
  const bool flat = flat_ != 0 && GetButtonImageList() != nullptr;
  if (!flat) {
    for (int i = 0; i < ButtonCount(); ++i) {
      const ToolBarButton& button = buttons_[static_cast<size_t>(i)];
      if ((button.state & kToolHidden) == 0 && button.style != kToolSeparator &&
          update.Contains(ButtonRect(i)) != wxOutRegion) {
        PaintPlainButton(dc, i);
      }
    }
  } else {
    DrawGripper(dc);
    if (HasButtonTexts()) {
      // SetButtons can bring in texts without recomputing the offsets, so they are brought up to
      // date here.
      CalcImageOffsets();
    }
    const uint32_t prePaint =
        NotifyCustomDraw(kDrawPrePaint, wxRect(wxPoint(0, 0), size), GetId(), 0);
    for (int i = 0; i < ButtonCount(); ++i) {
      const ToolBarButton& button = buttons_[static_cast<size_t>(i)];
      if ((button.state & kToolHidden) != 0) {
        continue;
      }
      if (button.style == kToolSeparator) {
        // Separators skip the region test because a vertical one draws its line outside its own
        // zero-high rectangle.
        PaintSeparator(dc, i);
      } else if (update.Contains(ButtonRect(i)) != wxOutRegion) {
        PaintFlatButton(dc, i, prePaint);
      }
    }
    if ((prePaint & kDrawNotifyPostPaint) != 0) {
      (void)NotifyCustomDraw(kDrawPostPaint, wxRect(wxPoint(0, 0), size), GetId(), 0);
    }
  }
  // Buttons outside the update region are missing from the buffer. In a paint event the copy is
  // clipped to that region, so their pixels on screen stay.
  target.Blit(0, 0, size.x, size.y, &dc, 0, 0);
}

void CToolBarEx::DrawGripper(wxDC& dc) {
  // On a horizontal bar 26 pixels high the inset leaves 18: the first bar stands at x = 4, the
  // second at x = 7, both from y = 4.
  wxRect rect(wxPoint(0, 0), GetClientSize());
  rect.Deflate(kGripperInset);
  if (vertical_) {
    rect.height = kGripperBar;
  } else {
    rect.width = kGripperBar;
  }
  Draw3dRect(dc, rect, highlight_, shadow_);
  rect.Offset(vertical_ ? 0 : kGripperBar, vertical_ ? kGripperBar : 0);
  Draw3dRect(dc, rect, highlight_, shadow_);
}

void CToolBarEx::PaintSeparator(wxDC& dc, int index) {
  const ToolBarButton& button = buttons_[static_cast<size_t>(index)];
  // A separator wider than the standard width is a plain gap without a line.
  if (button.width > kSeparatorWidth) {
    return;
  }
  const wxRect rect = ButtonRect(index);
  if (vertical_) {
    // Two pixels high, across the row the separator ends.
    Draw3dRect(dc, wxRect(rect.x - buttonSize_.x, rect.y + 1, buttonSize_.x, 2), shadow_,
               highlight_);
  } else {
    // An 8-pixel separator at x = 36 has its centre at 40, and the line fills columns 39 and 40:
    // shadow on the left, highlight on the right, which looks like a groove.
    const int centre = rect.x + rect.width / 2;
    Draw3dRect(dc, wxRect(centre - 1, rect.y, 2, rect.height), shadow_, highlight_);
  }
}

void CToolBarEx::DrawButtonFace(wxDC& dc, const ToolBarButton& button, const wxRect& rect,
                                int shift) {
  // An image number outside the list, such as -1, means no picture. The shift of 1 for a button
  // that is down moves picture and text together, so it looks pushed in.
  if (images_ != nullptr && button.image >= 0 && button.image < images_->GetImageCount()) {
    const int x = (rect.width - imageSize_.x) / 2;
    images_->Draw(button.image, dc, x + rect.x + shift, imageOffset_.y + rect.y + shift,
                  wxIMAGELIST_DRAW_TRANSPARENT);
  }
  if (!button.text.empty()) {
    dc.SetFont(buttonFont_);
    dc.SetTextForeground(*wxBLACK);
    // This constructor takes both corners as part of the rectangle. For a button at x = 12, 24
    // wide and not shifted, the text runs from 12 + 3 = 15 to 35 + 1 - 3 - 1 = 32.
    const wxRect textRect(
        wxPoint(rect.x + shift + kTextInset, rect.y + shift + imageSize_.y + imageOffset_.y + 1),
        wxPoint(rect.GetRight() + 1 + shift - kTextInset - 1,
                rect.GetBottom() + 1 + shift - kTextInset - 1));
    dc.DrawLabel(button.text, textRect, wxALIGN_CENTER);
  }
}

void CToolBarEx::PaintFlatButton(wxMemoryDC& dc, int index, uint32_t prePaintAnswer) {
  const ToolBarButton& button = buttons_[static_cast<size_t>(index)];
  const wxRect rect = ButtonRect(index);
  const bool down = (button.state & (kToolChecked | kToolPressed)) != 0;
  const bool enabled = (button.state & kToolEnabled) != 0;
  // The pointer is asked for at painting time instead of using hot_, so the frame matches where
  // the pointer is now.
  const bool hot = rect.Contains(CursorPosition());
  uint32_t itemAnswer = kDrawDoDefault;
  if ((prePaintAnswer & kDrawNotifyItemDraw) != 0) {
    const uint32_t itemState = (down ? kDrawItemChecked : 0u) | (enabled ? 0u : kDrawItemDisabled);
    itemAnswer = NotifyItemPrePaint(rect, button.id, itemState);
    // The custom drawing has taken over the whole button, so neither the standard look nor the
    // item's post-paint notification follows.
    if ((itemAnswer & kDrawSkipDefault) != 0) {
      return;
    }
  }
  FillSolid(dc, rect.x, rect.y, rect.width, rect.height, down && !hot ? light_ : face_);
  if (down) {
    Draw3dRect(dc, rect, shadow_, highlight_);
    if (!hot) {
      wxRect inner = rect;
      inner.Deflate(1);
      Draw3dRect(dc, inner, face_, face_);
    }
  } else if (enabled && hot) {
    Draw3dRect(dc, rect, highlight_, shadow_);
  } else if (enabled) {
    Draw3dRect(dc, rect, face_, face_);
  }
  DrawButtonFace(dc, button, rect, down ? 1 : 0);
  // This must come after the frame, picture and text, because it recolours the pixels they left in
  // the buffer.
  if (!enabled) {
    DrawDisabledButton(dc, rect);
  }
  if ((itemAnswer & kDrawNotifyPostPaint) != 0) {
    (void)NotifyCustomDraw(kDrawItemPostPaint, rect, button.id, 0);
  }
}

void CToolBarEx::PaintPlainButton(wxMemoryDC& dc, int index) {
  const ToolBarButton& button = buttons_[static_cast<size_t>(index)];
  const wxRect rect = ButtonRect(index);
  const bool down = (button.state & (kToolChecked | kToolPressed)) != 0;
  FillSolid(dc, rect.x, rect.y, rect.width, rect.height, down ? light_ : face_);
  if (down) {
    Draw3dRect(dc, rect, shadow_, highlight_);
  } else {
    // Outside flat mode a button that is up keeps its raised frame wherever the pointer is.
    Draw3dRect(dc, rect, highlight_, shadow_);
  }
  DrawButtonFace(dc, button, rect, down ? 1 : 0);
  if ((button.state & kToolEnabled) == 0) {
    DrawDisabledButton(dc, rect);
  }
}

void CToolBarEx::DrawDisabledButton(wxMemoryDC& dc, const wxRect& rect) {
  // The toolkit reads a bitmap's pixels only while no DC draws on it.
  wxBitmap buffer = dc.GetSelectedBitmap();
  // GetSubBitmap needs an area wholly inside the bitmap, while a button can reach past the edge of
  // a bar that is too small.
  const wxRect inside = rect.Intersect(wxRect(wxPoint(0, 0), buffer.GetSize()));
  if (inside.IsEmpty()) {
    return;
  }
  dc.SelectObject(wxNullBitmap);
  const wxImage source = buffer.GetSubBitmap(inside).ConvertToImage();
  // The bitmap has to be selected again before the result is drawn at the end, and before PaintBar
  // goes on with the next button.
  dc.SelectObject(buffer);
  const int width = inside.width;
  const int height = inside.height;
  const unsigned char* in = source.GetData();
  // The mask: every pixel that is neither face- nor highlight-coloured is "ink".
  std::vector<bool> ink(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int i = 0; i < width * height; ++i) {
    const unsigned char* pixel = in + 3 * i;
    // Ground and light edges drop out, so the shapes of the picture and text remain.
    ink[static_cast<size_t>(i)] = !SameColour(pixel, face_) && !SameColour(pixel, highlight_);
  }
  wxImage result(width, height);
  unsigned char* out = result.GetData();
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool here = ink[static_cast<size_t>(y * width + x)];
      // An ink pixel at (5, 5) turns shadow-coloured and gives (6, 6) the highlight unless that is
      // ink too, which makes the shape look engraved. The first row and column have no upper left
      // neighbour and are tested before indexing.
      const bool aboveLeft = x > 0 && y > 0 && ink[static_cast<size_t>((y - 1) * width + x - 1)];
      // The highlight copy one pixel right and down first, the shadow copy over it.
      SetPixel(out + 3 * (y * width + x), here ? shadow_ : (aboveLeft ? highlight_ : face_));
    }
  }
  dc.DrawBitmap(wxBitmap(result, 24), inside.x, inside.y, false);
}

uint32_t CToolBarEx::NotifyCustomDraw(uint32_t /*stage*/, const wxRect& /*rect*/, int /*id*/,
                                      uint32_t /*itemState*/) {
  // The answer's bits tell PaintBar and PaintFlatButton which further stages to announce and
  // whether to skip their own drawing.
  return kDrawDoDefault;
}

uint32_t CToolBarEx::NotifyItemPrePaint(const wxRect& rect, int id, uint32_t itemState) {
  return NotifyCustomDraw(kDrawItemPrePaint, rect, id, itemState);
}

wxPoint CToolBarEx::CursorPosition() const {
  // The result can lie outside the window, even with negative coordinates, so callers test it
  // against a rectangle.
  return ScreenToClient(wxGetMousePosition());
}

// ---- Pointer ----

void CToolBarEx::SetBarStyle(uint32_t style) {
  barStyle_ = style;
  // With the flag off TrackFlyBy leaves the tool tip alone, so one still set has to be removed
  // here.
  if ((barStyle_ & kBarToolTips) == 0 && GetHandle() != nullptr) {
    UnsetToolTip();
  }
}

void CToolBarEx::TrackFlyBy(int index) {
  const int command = index >= 0 ? buttons_[static_cast<size_t>(index)].id : 0;
  // The pointer sends many moves over one button; tip and prompt are renewed only when the command
  // changes. Command 0 stands for no button.
  if (command == flyBy_) {
    return;
  }
  flyBy_ = command;
  if ((barStyle_ & kBarToolTips) != 0) {
    // The tool tip is the part of the command's prompt after its line break.
    SharedString prompt;
    // For "Save the file\nSave" the break is at 13 of 18 bytes, so the tip is the 18 - 13 - 1 = 4
    // bytes after it. A missing prompt or one without a break gives -1 and no tip.
    const int32_t cut = command != 0 && LoadPromptString(command, prompt)
                            ? FindByte(prompt.Data(), prompt.Length(), '\n')
                            : -1;
    if (cut >= 0) {
      SetToolTip(
          WxFromAnsi(SharedString::FromBytes(prompt.Data() + cut + 1, prompt.Length() - cut - 1)));
    } else {
      UnsetToolTip();
    }
  }
  if ((barStyle_ & kBarFlyBy) != 0) {
    // Command 0 is sent as well, which tells the top-level window that the pointer is no longer on
    // a button.
    wxCommandEvent prompt(EVT_SET_MESSAGE_STRING, command);
    prompt.SetEventObject(this);
    wxWindow* top = wxGetTopLevelParent(this);
    (void)(top != nullptr ? top : this)->GetEventHandler()->ProcessEvent(prompt);
  }
}

void CToolBarEx::OnLeaveWindow(wxMouseEvent& event) {
  TrackFlyBy(-1);
  event.Skip();
}

void CToolBarEx::OnMouseMove(wxMouseEvent& event) {
  TrackFlyBy(ButtonAt(event.GetPosition()));
  if (flat_ != 0) {
    const int old = hot_;
    // The loop finds the hot button anew and repaints just the buttons that change. Moving from
    // button 1 to 3 refreshes 1 to remove its frame, then 3 to draw one.
    hot_ = -1;
    for (int i = 0; i < ButtonCount(); ++i) {
      const ToolBarButton& button = buttons_[static_cast<size_t>(i)];
      if (button.style == kToolSeparator || (button.state & kToolHidden) != 0 ||
          !IsButtonEnabled(i)) {
        continue;
      }
      const wxRect rect = ButtonRect(i);
      if (rect.Contains(event.GetPosition())) {
        if (i != old) {
          RefreshRect(rect, false);
        }
        hot_ = i;
      } else if (i == old) {
        RefreshRect(rect, false);
      }
    }
    hoverTimer_.Stop();
    // Each move restarts the interval; the ticks then check whether the pointer has left the bar.
    hoverTimer_.Start(kHoverIntervalMs);
    hoverTimerId_ = kHoverTimerId;
  }
  event.Skip();
}

void CToolBarEx::OnTimer(wxTimerEvent& event) {
  if (event.GetId() != hoverTimerId_ || hot_ < 0) {
    event.Skip();
    return;
  }
  // The bar has no border, so its full size and the client coordinates of the pointer share the
  // same origin.
  if (wxRect(wxPoint(0, 0), GetSize()).Contains(CursorPosition())) {
    return; // still over the bar: keep the hot button
  }
  // The rectangle is looked up before hot_ is cleared, as it needs the index.
  RefreshRect(ButtonRect(hot_), false);
  hot_ = -1;
  hoverTimer_.Stop();
}

void CToolBarEx::OnLeftDown(wxMouseEvent& event) {
  const int index = ButtonAt(event.GetPosition());
  if (index < 0 || !IsButtonEnabled(index)) {
    event.Skip();
    return;
  }
  pressed_ = index;
  buttons_[static_cast<size_t>(index)].state |= kToolPressed;
  RefreshRect(ButtonRect(index), false);
  if (!HasCapture()) {
    // With the capture the release reaches the bar even if the pointer has moved off it, so the
    // pressed look can be undone.
    CaptureMouse();
  }
}

void CToolBarEx::OnLeftUp(wxMouseEvent& event) {
  if (pressed_ < 0) {
    event.Skip();
    return;
  }
  const int index = pressed_;
  // This is cleared before the capture is released, so OnCaptureLost would find nothing left to
  // undo.
  pressed_ = -1;
  if (HasCapture()) {
    ReleaseMouse();
  }
  ToolBarButton& button = buttons_[static_cast<size_t>(index)];
  button.state &= ~kToolPressed;
  RefreshRect(ButtonRect(index), false);
  // Letting go outside the button cancels the click, and so does a state update that disabled it
  // during the press.
  if (!ButtonRect(index).Contains(event.GetPosition()) || !IsButtonEnabled(index)) {
    return;
  }
  if (button.style == kToolCheck) {
    // The check is flipped before the event is built, so the handler reads the new state from
    // GetInt.
    button.state ^= kToolChecked;
  }
  // The event carries copies of id and state. The button is not touched after the event is sent,
  // since a handler may call SetButtons and replace the list it lives in.
  wxCommandEvent command(wxEVT_MENU, button.id);
  command.SetEventObject(this);
  command.SetInt((button.state & kToolChecked) != 0 ? 1 : 0);
  wxWindow* top = wxGetTopLevelParent(this);
  (void)(top != nullptr ? top : this)->GetEventHandler()->ProcessEvent(command);
}

void CToolBarEx::OnCaptureLost(wxMouseCaptureLostEvent& /*event*/) {
  // Losing the capture ends the press without a command. wxWidgets requires a window that captures
  // the mouse to handle this event.
  if (pressed_ >= 0) {
    buttons_[static_cast<size_t>(pressed_)].state &= ~kToolPressed;
    RefreshRect(ButtonRect(pressed_), false);
    pressed_ = -1;
  }
}

// ---- State updates ----

uint32_t CToolBarEx::StyleWord(const ToolBarButton& button) const {
  // Style 2 with state 4 gives 0x40002. The style has to fit in the lower 16 bits, or it would mix
  // with the state and hide changes.
  return button.style | (button.state << 16);
}

void CToolBarEx::OnUpdateCmdUI(wxEvtHandler* target, bool disableIfNoHandler) {
  // The old words are matched to the buttons by position after the handlers have run. Those
  // handlers must not call SetButtons, as the loop below holds a reference into the list.
  previousStyles_.clear();
  for (const ToolBarButton& button : buttons_) {
    previousStyles_.push_back(StyleWord(button));
  }
  for (ToolBarButton& button : buttons_) {
    if (button.style == kToolSeparator || target == nullptr) {
      continue;
    }
    wxUpdateUIEvent update(button.id);
    update.SetEventObject(this);
    if (target->ProcessEvent(update)) {
      // A handler may answer just one of the two questions; the flag it did not set keeps its
      // value.
      if (update.GetSetEnabled()) {
        button.state =
            update.GetEnabled() ? (button.state | kToolEnabled) : (button.state & ~kToolEnabled);
      }
      if (update.GetSetChecked()) {
        button.state =
            update.GetChecked() ? (button.state | kToolChecked) : (button.state & ~kToolChecked);
      }
    } else if (disableIfNoHandler) {
      button.state &= ~kToolEnabled;
    }
  }
  for (size_t i = 0; i < buttons_.size(); ++i) {
    // This runs on idle, so repainting is limited to buttons whose word really changed.
    if (StyleWord(buttons_[i]) != previousStyles_[i]) {
      // A disabled button cannot be hot: OnMouseMove passes over such buttons as well.
      if (hot_ == static_cast<int>(i) && !IsButtonEnabled(hot_)) {
        hot_ = -1;
      }
      RefreshRect(ButtonRect(static_cast<int>(i)), true);
    }
  }
}

void CToolBarEx::OnInternalIdle() {
  wxControl::OnInternalIdle();
  // CanUpdate applies the update mode and interval set for wxUpdateUIEvent, so the handlers are
  // not necessarily asked on every idle pass.
  if (wxUpdateUIEvent::CanUpdate(this)) {
    wxWindow* top = wxGetTopLevelParent(this);
    // Passing false keeps a button without an update handler in the state it was given.
    OnUpdateCmdUI(top != nullptr ? top->GetEventHandler() : nullptr, false);
  }
}

} // namespace brask
