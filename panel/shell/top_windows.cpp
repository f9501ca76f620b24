// The screen area, the focus of a new window and the owner of message boxes.
#include "panel/shell/top_windows.h"

#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

#include <algorithm>
#include <vector>

namespace brask {
namespace {

wxSize& ScreenLimit() {
  static wxSize limit;
  return limit;
}

// The modal dialogs of the program that are open, outermost first.
std::vector<wxWeakRef<wxWindow>>& ModalDialogs() {
  static std::vector<wxWeakRef<wxWindow>> dialogs;
  return dialogs;
}

// The first control inside window, depth first, that can take the focus now.
wxWindow* FirstFocusable(wxWindow* window) {
  for (wxWindow* child : window->GetChildren()) {
    if (child->IsTopLevel() || !child->IsShown() || !child->IsEnabled()) {
      continue;
    }
    if (child->AcceptsFocus()) {
      return child;
    }
    if (wxWindow* inner = FirstFocusable(child)) {
      return inner;
    }
  }
  return nullptr;
}

bool Contains(const wxWindow* window, const wxWindow* inner) {
  for (const wxWindow* at = inner; at != nullptr; at = at->GetParent()) {
    if (at == window) {
      return true;
    }
  }
  return false;
}

} // namespace

wxRect UsableScreenArea(const wxWindow* window) {
  int index = window != nullptr ? wxDisplay::GetFromWindow(window) : wxNOT_FOUND;
  if (index == wxNOT_FOUND) {
    index = 0;
  }
  wxRect area = wxDisplay(static_cast<unsigned int>(index)).GetClientArea();
  const wxSize& limit = ScreenLimit();
  if (limit.x > 0 && limit.y > 0) {
    area.SetWidth(std::min(area.GetWidth(), limit.x));
    area.SetHeight(std::min(area.GetHeight(), limit.y));
  }
  return area;
}

void SetScreenAreaLimit(const wxSize& size) {
  ScreenLimit() = size;
}

void KeepOnScreen(wxTopLevelWindow& window) {
  const wxRect area =
      UsableScreenArea(window.GetParent() != nullptr ? window.GetParent() : &window);
  wxSize size = window.GetSize();
  if (size.x > area.width || size.y > area.height) {
    size.DecTo(area.GetSize());
    wxSize least = window.GetMinSize();
    if (least != wxDefaultSize) {
      least.DecTo(size);
      window.SetMinSize(least);
    }
    window.SetSize(size);
    size = window.GetSize();
  }
  // Left and top edges first: what cannot fit hangs over the right and bottom.
  wxPoint at = window.GetPosition();
  at.x = std::max(area.x, std::min(at.x, area.GetRight() + 1 - size.x));
  at.y = std::max(area.y, std::min(at.y, area.GetBottom() + 1 - size.y));
  window.Move(at);
}

void TakeFocusWhenShown(wxTopLevelWindow& window) {
  window.Bind(wxEVT_SHOW, [&window](wxShowEvent& event) {
    event.Skip();
    if (!event.IsShown()) {
      return;
    }
    // After the toolkit has mapped the window: ask the desktop to make it the active window (a
    // window manager may otherwise leave the focus where it was), then put the focus into it
    // unless the window's own initialisation already did.
    window.CallAfter([&window] {
      if (!window.IsShown()) {
        return;
      }
      window.Raise();
      if (Contains(&window, wxWindow::FindFocus())) {
        return;
      }
      if (wxWindow* target = FirstFocusable(&window)) {
        target->SetFocus();
      } else {
        window.SetFocus();
      }
    });
  });
}

wxWindow* MessageOwner(wxWindow* fallback) {
  auto& dialogs = ModalDialogs();
  for (auto at = dialogs.rbegin(); at != dialogs.rend(); ++at) {
    wxWindow* dialog = at->get();
    if (dialog != nullptr && !dialog->IsBeingDeleted()) {
      return dialog;
    }
  }
  return fallback;
}

ModalDialogScope::ModalDialogScope(wxWindow& dialog) {
  ModalDialogs().emplace_back(&dialog);
}

ModalDialogScope::~ModalDialogScope() {
  ModalDialogs().pop_back();
}

} // namespace brask
