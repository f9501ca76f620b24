// The program's link control: a static text of a dialog that looks and behaves like a link in a
// web page and opens its address (a web page, "mailto:" ...) with the desktop's program.
//
// A CHyperLink is attached to a static text control that a layout created (the toolkit's generic
// static text, which has a window of its own and so receives pointer and keyboard input):
// DdxHyperLink in a dialog's data exchange, or SubclassWindow. From then on it handles the
// control's pointer, focus and key events and chooses its text colour:
//   link blue RGB(0,0,255); hover red RGB(255,0,0) while the pointer is over it (the control
//   holds the pointer capture then); active RGB(0,128,128) while it has the focus or the button
//   went down on it; visited purple RGB(128,0,128) once the address was opened.
// Style flags (23 by default): 1 underline, 2 use the hover colour, 4 size the control to its
// text, 8 open when the button goes down (else when it comes up over the control), 16 take the
// focus on a click, 32 keep the normal pointer (else the hand), 64 never use the active colour.
//
// Opening: "xdg-open" with the address as its one argument (never a shell); when it cannot be
// started or fails, the desktop's registered browser "x-www-browser" with the address. A failure
// rings the bell and shows "Can't open link:" with the reason; the visited state stays.
//
// GUI thread only. The object must outlive nothing: it unhooks itself from the control when
// either goes first.
#pragma once

#include "foundation/message_text.h"
#include "foundation/shared_string.h"
#include "panel/shell/data_exchange.h"

#include <wx/colour.h>
#include <wx/event.h>
#include <wx/font.h>

#include <cstdint>

class wxFocusEvent;
class wxKeyEvent;
class wxMouseCaptureLostEvent;
class wxMouseEvent;
class wxWindow;

namespace brask {

// NOLINTBEGIN(readability-identifier-naming): the control class keeps its established name.
class CHyperLink : public wxEvtHandler {
public:
  static constexpr uint32_t kStyleUnderline = 1;
  static constexpr uint32_t kStyleUseHover = 2;
  static constexpr uint32_t kStyleAutoSize = 4;
  static constexpr uint32_t kStyleDownClick = 8;
  static constexpr uint32_t kStyleGetFocusOnClick = 16;
  static constexpr uint32_t kStyleNoHandCursor = 32;
  static constexpr uint32_t kStyleNoActiveColour = 64;
  static constexpr uint32_t kStyleDefault = 23;

  // The four text colours shared by every link.
  static wxColour LinkColour() { return {0, 0, 255}; }

  static wxColour ActiveColour() { return {0, 128, 128}; }

  static wxColour VisitedColour() { return {128, 0, 128}; }

  static wxColour HoverColour() { return {255, 0, 0}; }

  // The show command the links pass to GotoURL (the desktop decides how a program shows).
  static constexpr int kShowCommand = 5;
  // GotoURL's result for an address that was handed to a program; failures are 32 or less.
  static constexpr int kOpened = 33;

  CHyperLink() = default;
  ~CHyperLink() override;
  CHyperLink(const CHyperLink&) = delete;
  CHyperLink& operator=(const CHyperLink&) = delete;

  // Stores the address; when the control is attached, hides it, sizes it again
  // (PositionWindow) and shows it.
  void SetURL(const SharedString& url);

  const SharedString& GetURL() const { return url_; }

  // The style flags; set them before the control is attached.
  void SetLinkStyle(uint32_t style) { style_ = style; }

  uint32_t GetLinkStyle() const { return style_; }

  // Attaches the object to window (once; a second call or a null window does nothing and
  // returns false) and runs PreSubclassWindow.
  bool SubclassWindow(wxWindow* window);
  // The attach step: the address and the window text fill each other when one is empty; the
  // link font (the control's font, underlined by flag 1) and PositionWindow; without flag 32
  // the hand pointer.
  void PreSubclassWindow();
  // With flag 4: sizes the control to its text in the link font, keeping the left edge, the
  // right edge (right-aligned) or the centre (centred), and the top (or the vertical centre).
  void PositionWindow();
  // Opens the address: visited after success, else the bell and ReportError.
  void FollowLink();
  // Opens url (see the file comment). kOpened when a program took it; else the reason:
  // 2 program or file not found, 5 not permitted, 8 out of memory, 11 not a program, 31 no
  // program for the address ("xdg-open" ended with 3), 0 out of resources, another exit status
  // of 32 or less as it is, a larger one (a signal) or an unlisted start error as its negative.
  int GotoURL(const SharedString& url, int showCommand);
  // Shows "Can't open link:" and ErrorText(code) (warning icon, title "Brask Admin").
  void ReportError(int code);
  // The reason's text for a GotoURL result in the current language; a code without its own
  // text gives "Unknown Error (<code>) occurred." (a negative code shown as its magnitude).
  static SharedString ErrorText(int code);
  // Loads the toolkit's hand pointer for every link (once) and gives it to the control.
  void SetDefaultCursor();

  // The colour the control's text has now (the colour rule of the file comment).
  wxColour TextColour() const;

  wxWindow* Window() const { return window_; }

  bool IsVisited() const { return visited_ != 0; }

  bool IsHover() const { return hover_ != 0; }

  bool IsActive() const { return active_ != 0; }

private:
  void Repaint();
  void OnMouseMove(wxMouseEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnSetFocus(wxFocusEvent& event);
  void OnKillFocus(wxFocusEvent& event);
  void OnKeyDown(wxKeyEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);
  void OnWindowDestroy(wxWindowDestroyEvent& event);

  int32_t active_ = 0;
  int32_t hover_ = 0;
  int32_t visited_ = 0;
  uint32_t style_ = kStyleDefault;
  SharedString url_;
  wxFont linkFont_;
  wxWindow* window_ = nullptr;
};

// NOLINTEND(readability-identifier-naming)

// Binds the control id of the exchanged window to link: the first exchange attaches it
// (SubclassWindow); later ones do nothing. A missing control leaves the link unattached.
void DdxHyperLink(CDataExchange& dx, int32_t controlId, CHyperLink& link);

} // namespace brask
