// The link control: colours, input handling and opening the address.
#include "panel/shell/hyper_link.h"

#include "panel/resources/wx_text.h"
#include "panel/shell/admin_message.h"
#include "panel/shell/hyper_link_texts.h"
#include "panel/shell/window_helpers.h"

#include <wx/cursor.h>
#include <wx/dcclient.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <cerrno>
#include <string>

namespace brask {
namespace {

// The exit status with which "xdg-open" says that no program handles the address.
constexpr uint32_t kXdgNoHandler = 3;
// Splits results as well as exit statuses: a result above 32 means opened, so a failing exit
// status above 32 must not be passed on unchanged.
constexpr uint32_t kLargestResult = 32;

// The reason of a failed start as the open result.
int StartFailureResult(int error) {
  switch (error) {
  case ENOENT:
    return 2;
  case EACCES:
  case EPERM:
    return 5;
  case ENOMEM:
    return 8;
  case ENOEXEC:
    return 11;
  case EAGAIN:
  case E2BIG:
    return 0;
  default:
    // An unlisted errno value is positive and could exceed 32, so it is negated to stay below the
    // success threshold; ErrorText can still show the number.
    return -error;
  }
}

// The open result of one program run (RunDesktopProgram's answer).
int ProgramResult(int startError, uint32_t exitCode, bool isXdgOpen) {
  if (startError != 0) {
    return StartFailureResult(startError);
  }
  if (exitCode == 0) {
    return CHyperLink::kOpened;
  }
  if (isXdgOpen && exitCode == kXdgNoHandler) {
    return 31;
  }
  if (exitCode <= kLargestResult) {
    return static_cast<int>(exitCode);
  }
  // A status such as 127 would read as success, being above 32, so it is returned as -127;
  // ErrorText shows it as 127 again.
  return -static_cast<int>(exitCode);
}

// The hand pointer, loaded once for every link.
wxCursor& SharedHandCursor() {
  static wxCursor cursor;
  return cursor;
}

} // namespace

CHyperLink::~CHyperLink() {
  // A capture left behind would keep sending pointer input to a control whose link handlers are
  // gone.
  if (window_ != nullptr && window_->HasCapture()) {
    window_->ReleaseMouse();
  }
  // The bindings made with this object as the handler end with it (wxEvtHandler unbinds them).
}

void CHyperLink::SetURL(const SharedString& url) {
  url_ = url;
  if (window_ != nullptr) {
    window_->Show(false);
    PositionWindow();
    window_->Show(true);
  }
}

bool CHyperLink::SubclassWindow(wxWindow* window) {
  if (window == nullptr || window_ != nullptr) {
    return false;
  }
  window_ = window;
  window_->Bind(wxEVT_MOTION, &CHyperLink::OnMouseMove, this);
  window_->Bind(wxEVT_LEFT_DOWN, &CHyperLink::OnLeftDown, this);
  window_->Bind(wxEVT_LEFT_UP, &CHyperLink::OnLeftUp, this);
  window_->Bind(wxEVT_SET_FOCUS, &CHyperLink::OnSetFocus, this);
  window_->Bind(wxEVT_KILL_FOCUS, &CHyperLink::OnKillFocus, this);
  window_->Bind(wxEVT_KEY_DOWN, &CHyperLink::OnKeyDown, this);
  window_->Bind(wxEVT_MOUSE_CAPTURE_LOST, &CHyperLink::OnCaptureLost, this);
  window_->Bind(wxEVT_DESTROY, &CHyperLink::OnWindowDestroy, this);
  // A static text takes no focus by itself; the link must, for flag 16 and the space bar.
  window_->SetCanFocus(true);
  PreSubclassWindow();
  return true;
}

// Label and address are settled first because PositionWindow measures the label, and linkFont_
// must be set before it measures. When neither text is given, both stay empty.
void CHyperLink::PreSubclassWindow() {
  const SharedString text = AnsiFromWxOrQuestionMarks(window_->GetLabel());
  if (url_.IsEmpty()) {
    url_ = text;
  } else if (text.IsEmpty()) {
    window_->SetLabel(WxFromAnsi(url_));
  }
  const wxFont font = window_->GetFont();
  if (font.IsOk()) {
    linkFont_ = font;
    linkFont_.SetUnderlined((style_ & kStyleUnderline) != 0);
    window_->SetFont(linkFont_);
    PositionWindow();
  } else {
    // Without a usable font the text is not measured; clearing the flag turns later PositionWindow
    // calls into no-ops.
    style_ &= ~kStyleAutoSize;
  }
  if ((style_ & kStyleNoHandCursor) == 0) {
    SetDefaultCursor();
  }
  Repaint();
}

void CHyperLink::PositionWindow() {
  if (window_ == nullptr || (style_ & kStyleAutoSize) == 0) {
    return;
  }
  wxRect rect = window_->GetRect();
  const wxSize client = window_->GetClientSize();
  const wxSize frame = rect.GetSize() - client;
  wxClientDC dc(window_);
  dc.SetFont(linkFont_.IsOk() ? linkFont_ : window_->GetFont());
  const wxSize extent = dc.GetMultiLineTextExtent(window_->GetLabel());
  if (window_->HasFlag(wxALIGN_CENTRE_VERTICAL)) {
    rect.y += (client.y - extent.y) / 2;
  }
  rect.height = extent.y;
  if (window_->HasFlag(wxALIGN_CENTRE_HORIZONTAL)) {
    // A client area 200 wide at x 10 with centred text 80 wide moves to 10 + 60 = 70;
    // right-aligned it moves to 10 + 120 = 130, so the right edge stays at 210.
    rect.x += (client.x - extent.x) / 2;
  } else if (window_->HasFlag(wxALIGN_RIGHT)) {
    rect.x += client.x - extent.x;
  }
  rect.width = extent.x;
  // The extent covers only the client area, so the border size taken off above is added back.
  rect.SetSize(rect.GetSize() + frame);
  window_->SetSize(rect);
  window_->Refresh();
}

void CHyperLink::FollowLink() {
  const int result = GotoURL(url_, kShowCommand);
  if (result > static_cast<int>(kLargestResult)) {
    visited_ = 1;
    Repaint();
    return;
  }
  wxBell();
  ReportError(result);
}

int CHyperLink::GotoURL(const SharedString& url, int showCommand) {
  (void)showCommand; // the desktop's program decides how it shows itself
  uint32_t exitCode = 0;
  const int startError = RunDesktopProgram("xdg-open", url, exitCode);
  const int opened = ProgramResult(startError, exitCode, true);
  if (opened > static_cast<int>(kLargestResult)) {
    return opened;
  }
  // The desktop's registered browser stands in for the program associated with web pages.
  uint32_t browserExit = 0;
  const int browserError = RunDesktopProgram("x-www-browser", url, browserExit);
  // With no browser command installed, the first attempt's reason is kept: if xdg-open ended with
  // 3, the result stays 31. Otherwise the browser's own result replaces it, even when that is a
  // failure.
  if (browserError == ENOENT) {
    return opened;
  }
  return ProgramResult(browserError, browserExit, false);
}

SharedString CHyperLink::ErrorText(int code) {
  for (const ErrorCodeRow& entry : kHyperLinkErrorRows) {
    if (entry.code == code) {
      return GetLocalizedText(*entry.row);
    }
  }
  const int shown = code < 0 ? -code : code;
  return ReplaceAllText(GetLocalizedText(kRowLinkUnknownError), "<CODE>",
                        SharedString(std::to_string(shown).c_str()));
}

void CHyperLink::ReportError(int code) {
  AdminMessage(kMessageIconWarning, kAdminTitle)
      .AppendText(GetLocalizedText(kRowCantOpenLink))
      .AppendText(ErrorText(code))
      .Apply(AdminMessage::Show);
}

void CHyperLink::SetDefaultCursor() {
  wxCursor& cursor = SharedHandCursor();
  if (!cursor.IsOk()) {
    cursor = wxCursor(wxCURSOR_HAND);
  }
  if (window_ != nullptr && cursor.IsOk()) {
    window_->SetCursor(cursor);
  }
}

// Hover wins over active, and active over visited. With the default style, a visited link that has
// the focus and the pointer is red, takes the active colour when the pointer leaves and turns
// purple once the focus goes too.
wxColour CHyperLink::TextColour() const {
  if (hover_ != 0 && (style_ & kStyleUseHover) != 0) {
    return HoverColour();
  }
  if ((style_ & kStyleNoActiveColour) != 0 || active_ == 0) {
    return visited_ != 0 ? VisitedColour() : LinkColour();
  }
  return ActiveColour();
}

void CHyperLink::Repaint() {
  if (window_ != nullptr) {
    window_->SetForegroundColour(TextColour());
    window_->Refresh();
  }
}

// The capture lets the control see the first move outside its own area; without it the hover
// colour would stay after the pointer had left.
void CHyperLink::OnMouseMove(wxMouseEvent& event) {
  if (hover_ != 0) {
    if (!wxRect(window_->GetClientSize()).Contains(event.GetPosition())) {
      hover_ = 0;
      if (window_->HasCapture()) {
        window_->ReleaseMouse();
      }
      Repaint();
    }
  } else {
    hover_ = 1;
    Repaint();
    // OnKillFocus clears hover_ without giving up the capture, so the control may already hold it
    // here and must not take it a second time.
    if (!window_->HasCapture()) {
      window_->CaptureMouse();
    }
  }
  event.Skip();
}

void CHyperLink::OnLeftDown(wxMouseEvent& /*event*/) {
  if ((style_ & kStyleGetFocusOnClick) != 0) {
    window_->SetFocus();
  }
  if ((style_ & kStyleDownClick) != 0) {
    FollowLink();
  }
  active_ = 1;
  Repaint();
}

void CHyperLink::OnLeftUp(wxMouseEvent& /*event*/) {
  // The style is tested again so that with flag 8 one click opens the address once, not on both
  // press and release.
  if (active_ != 0 && (style_ & kStyleDownClick) == 0) {
    FollowLink();
  }
}

void CHyperLink::OnSetFocus(wxFocusEvent& event) {
  active_ = 1;
  Repaint();
  event.Skip();
}

void CHyperLink::OnKillFocus(wxFocusEvent& event) {
  hover_ = 0;
  active_ = 0;
  Repaint();
  event.Skip();
}

void CHyperLink::OnKeyDown(wxKeyEvent& event) {
  if (event.GetKeyCode() == WXK_SPACE) {
    FollowLink();
    return;
  }
  event.Skip();
}

// wxWidgets requires a window that captures the pointer to handle this event. The capture is
// already gone, so only the state is reset, without ReleaseMouse.
void CHyperLink::OnCaptureLost(wxMouseCaptureLostEvent& /*event*/) {
  hover_ = 0;
  Repaint();
}

// Destroy events of child windows propagate up to here as well, hence the comparison. Clearing
// window_ keeps the destructor off the dead control and lets SubclassWindow attach again.
void CHyperLink::OnWindowDestroy(wxWindowDestroyEvent& event) {
  if (event.GetEventObject() == window_) {
    window_ = nullptr;
  }
  event.Skip();
}

void DdxHyperLink(CDataExchange& dx, int32_t controlId, CHyperLink& link) {
  if (link.Window() != nullptr) {
    return;
  }
  (void)link.SubclassWindow(dx.Window().FindWindow(controlId));
}

} // namespace brask
