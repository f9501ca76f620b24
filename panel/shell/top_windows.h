// What the program's top-level windows share: the screen area they size themselves to, the
// keyboard focus a window takes when it opens, and the window that owns a message box.
//
// Screen area: a dialog or sheet is never larger than the work area of the display it opens on
// (the screen less the desktop's panels); a sheet whose pages need more scrolls them instead.
// A limit set with SetScreenAreaLimit narrows that area further (tests show a 1024x768 screen on
// a larger one).
//
// Owner of a message box: the innermost modal dialog that is open (a message raised by a dialog,
// or by a sheet, a page or an entry dialog, belongs to that dialog and stays above it); while no
// modal dialog is open, the main window.
//
// GUI thread only.
#pragma once

#include <wx/gdicmn.h>

class wxTopLevelWindow;
class wxWindow;

namespace brask {

// The area (in screen pixels) that a top-level window opening over window may take: the work
// area of the display that shows window (the first display when window is null), narrowed to
// the limit when one is set.
wxRect UsableScreenArea(const wxWindow* window);
// Narrows UsableScreenArea to size (anchored at the area's top-left corner); an empty size
// (the default) removes the limit.
void SetScreenAreaLimit(const wxSize& size);

// Makes window no larger than UsableScreenArea and moves it inside that area (the toolkit's
// minimum size is lowered with it, so the window may shrink to that size).
void KeepOnScreen(wxTopLevelWindow& window);

// Makes window take the keyboard focus each time it is shown: it is raised, made the active
// window, and its first control that accepts the focus (or the one the window remembers) gets
// it. Bind once, right after the window is created.
void TakeFocusWhenShown(wxTopLevelWindow& window);

// The owner of a message box raised now: the innermost modal dialog that is open, else fallback
// (null: none).
wxWindow* MessageOwner(wxWindow* fallback);

// Marks dialog as the innermost open modal dialog for as long as the scope lives; the modal runs
// of the dialog bases and the sheet base open one around their modal loop. Scopes nest.
class ModalDialogScope {
public:
  explicit ModalDialogScope(wxWindow& dialog);
  ~ModalDialogScope();
  ModalDialogScope(const ModalDialogScope&) = delete;
  ModalDialogScope& operator=(const ModalDialogScope&) = delete;
};

} // namespace brask
