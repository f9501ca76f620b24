// CToolBarEx, the main window's toolbar, drawn by the program itself on a plain toolkit control:
// flat buttons that show a raised frame only while the pointer is over them (hot tracking with a
// 250 ms hover timer), etched separators, a gripper, an embossed look for disabled buttons, and
// button texts in a small font. With flat mode off it draws plain raised buttons.
//
// A button is a command: a click sends wxEVT_MENU with its id to the toolbar's top-level window;
// a check button toggles its latched state first. Idle passes ask the same window for the
// buttons' states (wxEVT_UPDATE_UI) and repaint only buttons whose state changed.
//
// Coordinates are the control's client coordinates. The space the bar keeps for its gripper (4
// pixels across a horizontal bar, 6 down a vertical one, plus the gripper's own room) lies before
// the first button. GUI thread only.
#pragma once

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/control.h>
#include <wx/event.h>
#include <wx/font.h>
#include <wx/imaglist.h>
#include <wx/timer.h>

#include <cstdint>
#include <memory>
#include <vector>

class wxDC;
class wxMemoryDC;
class wxRegion;

namespace brask {

// Button styles and states.
inline constexpr uint32_t kToolButton = 0;
inline constexpr uint32_t kToolSeparator = 1;
inline constexpr uint32_t kToolCheck = 2;
inline constexpr uint32_t kToolChecked = 0x01; // latched
inline constexpr uint32_t kToolPressed = 0x02;
inline constexpr uint32_t kToolEnabled = 0x04;
inline constexpr uint32_t kToolHidden = 0x08;

// The stages of the custom-draw hook and its answers.
inline constexpr uint32_t kDrawPrePaint = 0x00001;
inline constexpr uint32_t kDrawPostPaint = 0x00002;
inline constexpr uint32_t kDrawItemPrePaint = 0x10001;
inline constexpr uint32_t kDrawItemPostPaint = 0x10002;
inline constexpr uint32_t kDrawDoDefault = 0x00;
inline constexpr uint32_t kDrawSkipDefault = 0x04;
inline constexpr uint32_t kDrawNotifyPostPaint = 0x10;
inline constexpr uint32_t kDrawNotifyItemDraw = 0x20;
// Item states passed to the hook.
inline constexpr uint32_t kDrawItemDisabled = 0x04;
inline constexpr uint32_t kDrawItemChecked = 0x08;

// Bar styles: borders on the four sides, tool tips for the buttons, and fly-by prompts (the
// prompt of the button under the pointer shown in the frame's status bar).
inline constexpr uint32_t kBarBorderAny = 0x0F00;
inline constexpr uint32_t kBarToolTips = 0x0010;
inline constexpr uint32_t kBarFlyBy = 0x0020;
// The bar's style before a caller sets one: borders and tool tips.
inline constexpr uint32_t kBarDefaultStyle = kBarBorderAny | kBarToolTips;

// Sent to the bar's top-level window while the bar has kBarFlyBy: the event's id is the command of
// the button the pointer came over, 0 when it left the buttons (the frame then shows its idle
// text).
wxDECLARE_EVENT(EVT_SET_MESSAGE_STRING, wxCommandEvent); // NOLINT(readability-identifier-naming)

// The width a separator has unless it is given one; wider separators are drawn without a line.
inline constexpr int kSeparatorWidth = 8;
// The id of the hover timer.
inline constexpr int kHoverTimerId = 1;
inline constexpr int kHoverIntervalMs = 250;

struct ToolBarButton {
  int id = 0; // command id; 0 for a separator
  uint32_t style = kToolButton;
  uint32_t state = kToolEnabled;
  int image = -1;              // index in the button images; -1 for none
  int width = kSeparatorWidth; // a separator's width
  wxString text;               // shown below the image; empty for none
};

// NOLINTBEGIN(readability-identifier-naming): the toolbar keeps its established class name.
class CToolBarEx : public wxControl {
public:
  // Reads the system colours, sets the image offsets and makes the button font.
  CToolBarEx();
  ~CToolBarEx() override;

  // Creates the bar's window as a child of parent (remembered for the custom-draw hook), across
  // its top (horizontal) or down its side (vertical). False when the window cannot be created.
  bool Create(wxWindow* parent, int id = wxID_ANY, bool vertical = false);

  // ---- Buttons and images ----
  void SetButtons(std::vector<ToolBarButton> buttons);

  int ButtonCount() const { return static_cast<int>(buttons_.size()); }

  const ToolBarButton& Button(int index) const { return buttons_.at(static_cast<size_t>(index)); }

  // The index of the button with the command id, -1 when none.
  int IndexOf(int id) const;
  void SetButtonState(int index, uint32_t state);
  void SetButtonText(int index, const wxString& text);
  // The images from a strip of equal images (the toolbar resource), with the pixels of
  // maskColour transparent.
  void SetButtonImages(const wxBitmap& strip, const wxSize& imageSize, const wxColour& maskColour);

  // The list the bar paints its images from; null while it has none (then it paints plain
  // buttons).
  wxImageList* GetButtonImageList() const { return images_.get(); }

  // Button and image sizes (default 23 x 22 and 16 x 15); both recompute the image offsets.
  void SetButtonSize(const wxSize& size);
  void SetBitmapSize(const wxSize& size);

  wxSize ButtonSize() const { return buttonSize_; }

  // The rectangle of the button at index (a vertical bar's separator: a zero-high rectangle
  // right of its row, see the source).
  wxRect ButtonRect(int index) const;

  bool IsVertical() const { return vertical_; }

  bool HasButtonTexts() const;
  bool IsButtonEnabled(int index) const;

  // ---- Bar style ----
  uint32_t GetBarStyle() const { return barStyle_; }

  // Takes the style; tool tips and fly-by prompts follow it from the next pointer move.
  void SetBarStyle(uint32_t style);

  // The command whose prompt the bar last announced (0 for none).
  int FlyByCommand() const { return flyBy_; }

  // ---- Flat look ----
  // 1: own flat painting and hot tracking; 0: plain raised buttons, no hot tracking.
  void SetFlatMode(int32_t flat);

  int32_t FlatMode() const { return flat_; }

  // Takes the four colours; a light colour equal to the face colour is replaced by the
  // highlight colour (otherwise latched buttons would not stand out).
  void SetColours(const wxColour& face, const wxColour& highlight, const wxColour& shadow,
                  const wxColour& light);
  // Reads the four colours from the system (button face, highlight, shadow and 3-D light).
  void ReadSystemColours();

  const wxColour& FaceColour() const { return face_; }

  const wxColour& HighlightColour() const { return highlight_; }

  const wxColour& ShadowColour() const { return shadow_; }

  const wxColour& LightColour() const { return light_; }

  // Centres the image across the button; down the button too, or at the top border when the
  // bar has button texts.
  void CalcImageOffsets();

  wxPoint ImageOffset() const { return imageOffset_; }

  // The button under the pointer, -1 for none.
  int HotButton() const { return hot_; }

  // The hover timer's id: 0 until the first pointer move, then kHoverTimerId.
  int HoverTimerId() const { return hoverTimerId_; }

  bool IsHoverTimerRunning() const { return hoverTimer_.IsRunning(); }

  // ---- Painting ----
  // Paints the bar (background, gripper, buttons meeting update) on target.
  void PaintBar(wxDC& target, const wxRegion& update);
  // The whole bar painted into a bitmap of its client size.
  wxBitmap RenderBitmap();
  // Two etched 3-pixel bars inside the window's edge, 4 pixels in.
  void DrawGripper(wxDC& dc);
  // Engraves the rectangle of dc's bitmap: its pixels that are neither face- nor
  // highlight-coloured become shadow-coloured, with a highlight copy one pixel right and down
  // (inside the rectangle); all else becomes the face colour.
  void DrawDisabledButton(wxMemoryDC& dc, const wxRect& rect);

  // Saves each button's style and state, asks target for the buttons' states (wxEVT_UPDATE_UI;
  // an unanswered button is disabled when disableIfNoHandler is set) and repaints each button
  // whose style or state changed.
  void OnUpdateCmdUI(wxEvtHandler* target, bool disableIfNoHandler);

  // The custom-draw hook, asked before and after painting and, when the first answer asks for
  // it, before and after each button. The default answers kDrawDoDefault: nothing of the program
  // draws buttons itself.
  virtual uint32_t NotifyCustomDraw(uint32_t stage, const wxRect& rect, int id, uint32_t itemState);
  // The button's pre-paint question.
  uint32_t NotifyItemPrePaint(const wxRect& rect, int id, uint32_t itemState);

  // Where the pointer is, in client coordinates.
  virtual wxPoint CursorPosition() const;

  void OnInternalIdle() override;

protected:
  wxSize DoGetBestSize() const override;

private:
  void OnPaint(wxPaintEvent& event);
  void OnMouseMove(wxMouseEvent& event);
  void OnLeaveWindow(wxMouseEvent& event);
  void TrackFlyBy(int index);
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);
  void OnTimer(wxTimerEvent& event);
  void OnSysColourChanged(wxSysColourChangedEvent& event);
  void PaintFlatButton(wxMemoryDC& dc, int index, uint32_t prePaintAnswer);
  void PaintPlainButton(wxMemoryDC& dc, int index);
  void PaintSeparator(wxDC& dc, int index);
  void DrawButtonFace(wxDC& dc, const ToolBarButton& button, const wxRect& rect, int shift);
  int ButtonAt(const wxPoint& point) const;
  uint32_t StyleWord(const ToolBarButton& button) const;
  void MakeButtonFont();

  std::vector<ToolBarButton> buttons_;
  std::vector<uint32_t> previousStyles_;
  std::unique_ptr<wxImageList> images_;
  wxSize buttonSize_{23, 22};
  wxSize imageSize_{16, 15};
  bool vertical_ = false;
  int32_t flat_ = 1;
  wxPoint imageOffset_;
  wxColour face_;
  wxColour highlight_;
  wxColour shadow_;
  wxColour light_;
  int hot_ = -1;
  int pressed_ = -1;
  int hoverTimerId_ = 0;
  wxTimer hoverTimer_;
  wxWindow* parentWindow_ = nullptr;
  wxFont buttonFont_;
  uint32_t barStyle_ = kBarDefaultStyle;
  int flyBy_ = 0;
};

// NOLINTEND(readability-identifier-naming)

} // namespace brask
