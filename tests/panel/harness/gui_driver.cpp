// Control lookup, simulated input, sent events and screenshots.
#include "tests/panel/harness/gui_driver.h"

#include "foundation/message_text.h"
#include "foundation/process_state.h"
#include "panel/resources/wx_text.h"

#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/ctrlsub.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "tests/panel/harness/gui_toolkit.h"
#include "tests/panel/harness/x11_windows.h"

namespace brask {

// Acts on windows either through simulated pointer and keyboard input or through command events
// handed straight to the handlers. Simulated input goes to whatever X has under the pointer or in
// focus, so the window must be shown and focused first, and events are pumped afterwards to let it
// arrive. Sent events are handled before the call returns. The functions that take a root and an
// id look the control up through FindControl, and screenshots and pixel reads share CaptureImage.
std::string EnglishText(const MessageRow& row) {
  return WxFromAnsi(GetLocalizedTextIn(row, kLanguageEnglish)).utf8_string();
}

namespace {

// Simulated input arrives through the X server after the simulator call has returned; without this
// pause a caller could check before the handlers have run.
constexpr std::chrono::milliseconds kInputSettle{100};

} // namespace

wxWindow* FindControl(wxWindow* root, int id) {
  return root == nullptr ? nullptr : root->FindWindow(id);
}

bool WaitUntilShown(wxWindow& window) {
  ForeignWindow shown;
  // The X window is searched for by process and title, so a title shared with another window of
  // the test could match that one instead.
  const std::string title = window.GetLabel().utf8_string();
  if (!PumpEventsUntil([&] { return FindProcessWindow(getpid(), shown, title); },
                       std::chrono::milliseconds(5000))) {
    return false;
  }
  FocusForeignWindow(shown);
  PumpEventsFor(std::chrono::milliseconds(150));
  return true;
}

bool WaitForFocusInside(const wxWindow& top, wxWindow*& focusOut) {
  return PumpEventsUntil(
      [&] {
        focusOut = wxWindow::FindFocus();
        return focusOut != nullptr && wxGetTopLevelParent(focusOut) == &top;
      },
      std::chrono::milliseconds(5000));
}

bool ShowWithFocus(wxWindow& window) {
  window.Show();
  wxWindow* focus = nullptr;
  // The order matters: the window must be on the screen before it can take the focus. If it does
  // not appear, the second wait is skipped.
  return WaitUntilShown(window) && WaitForFocusInside(window, focus);
}

bool ClickControl(wxWindow* window) {
  if (window == nullptr || !window->IsShownOnScreen()) {
    return false;
  }
  wxUIActionSimulator simulator;
  const wxRect rect = window->GetScreenRect();
  const bool ok = simulator.MouseMove(rect.GetLeft() + rect.GetWidth() / 2,
                                      rect.GetTop() + rect.GetHeight() / 2) &&
                  simulator.MouseClick();
  PumpEventsFor(kInputSettle);
  return ok;
}

bool TypeIntoControl(wxWindow* window, const char* text) {
  if (window == nullptr || !window->IsShownOnScreen()) {
    return false;
  }
  window->SetFocus();
  PumpEventsFor(kInputSettle);
  wxUIActionSimulator simulator;
  const bool ok = simulator.Text(text);
  PumpEventsFor(kInputSettle);
  return ok;
}

namespace {

// A point of the top 40 pixels of the book that its hit test puts on the tab of page index.
bool FindBookTab(wxBookCtrlBase& book, int index, wxPoint& pointOut) {
  // Steps of 4 pixels are fine enough to land on a tab without testing every point. The first hit
  // lies near the tab's top left corner.
  for (int y = 4; y < 40; y += 4) {
    for (int x = 2; x < book.GetSize().x; x += 4) {
      if (book.HitTest(wxPoint(x, y)) == index) {
        pointOut = wxPoint(x, y);
        return true;
      }
    }
  }
  return false;
}

} // namespace

bool BookTabsLaidOut(wxBookCtrlBase& book) {
  wxPoint unused;
  // A selection of -1 means that no page is selected yet, and the tab search is then skipped.
  return PumpEventsUntil(
      [&] { return book.GetSelection() >= 0 && FindBookTab(book, book.GetSelection(), unused); },
      std::chrono::milliseconds(5000));
}

bool ClickBookTab(wxBookCtrlBase& book, int index) {
  wxPoint at;
  if (!FindBookTab(book, index, at)) {
    return false;
  }
  wxUIActionSimulator simulator;
  // Moves the click inward from the tab's edge, where the search stopped: a hit at (2, 4) is
  // clicked at (8, 8).
  simulator.MouseMove(book.ClientToScreen(wxPoint(at.x + 6, at.y + 4)));
  // Lets the book see the pointer arrive before the button goes down.
  PumpEventsFor(std::chrono::milliseconds(100));
  simulator.MouseClick();
  PumpEventsFor(std::chrono::milliseconds(200));
  return true;
}

bool PressKey(int keyCode, int modifiers) {
  wxUIActionSimulator simulator;
  const bool ok = simulator.Char(keyCode, modifiers);
  PumpEventsFor(kInputSettle);
  return ok;
}

bool PressKeyUntilWindowGone(pid_t pid, const std::string& title, int key) {
  ForeignWindow window;
  for (int press = 0; press < 20; ++press) {
    // Looked up again before each press, so a window that is already gone ends the loop with
    // success and without another key.
    if (!FindProcessWindow(pid, window, title)) {
      return true;
    }
    FocusForeignWindow(window);
    PumpEventsFor(std::chrono::milliseconds(200));
    if (!PressKey(key)) {
      return false;
    }
    (void)PumpEventsUntil([&] { return !FindProcessWindow(pid, window, title); },
                          std::chrono::milliseconds(3000));
  }
  // The twentieth press may have closed the window, so one more look decides the result.
  return !FindProcessWindow(pid, window, title);
}

bool SendButton(wxWindow* root, int id) {
  wxWindow* control = FindControl(root, id);
  if (control == nullptr) {
    return false;
  }
  wxCommandEvent event(wxEVT_BUTTON, id);
  // A handler may ask the event which control sent it, and an event built by hand does not carry
  // that by itself.
  event.SetEventObject(control);
  control->HandleWindowEvent(event);
  return true;
}

void SendMenuCommand(wxFrame& frame, int id) {
  wxCommandEvent event(wxEVT_MENU, id);
  event.SetEventObject(&frame);
  frame.HandleWindowEvent(event);
}

bool SendText(wxWindow* root, int id, const wxString& text) {
  // An edit or the edit field of a combo box.
  auto* control = dynamic_cast<wxTextEntry*>(FindControl(root, id));
  if (control == nullptr) {
    return false;
  }
  control->SetValue(text); // sends wxEVT_TEXT itself
  return true;
}

bool SendListSelection(wxWindow* root, int id, int index) {
  wxWindow* window = FindControl(root, id);
  // wxItemContainer is the base that list boxes, choices and combo boxes share. The cast of a null
  // window is null too, so an unknown id and a control of another kind both end in the return
  // below.
  auto* items = dynamic_cast<wxItemContainer*>(window);
  if (items == nullptr || index < 0 || static_cast<unsigned>(index) >= items->GetCount()) {
    return false;
  }
  // Selecting from code sends no selection event, so the fitting one is built below. A control
  // that is neither a list box nor a combo box keeps wxEVT_CHOICE.
  items->SetSelection(index);
  wxEventType type = wxEVT_CHOICE;
  if (dynamic_cast<wxListBox*>(window) != nullptr) {
    type = wxEVT_LISTBOX;
  } else if (dynamic_cast<wxComboBox*>(window) != nullptr) {
    type = wxEVT_COMBOBOX;
  }
  wxCommandEvent event(type, id);
  event.SetEventObject(window);
  event.SetInt(index);
  window->HandleWindowEvent(event);
  return true;
}

std::string ScreenshotFolder() {
  // A folder that could not be created is not reported here; the save into it then fails, and
  // SaveScreenRect returns an empty path.
  std::error_code ignored;
  std::filesystem::create_directories(BRASK_TEST_ARTIFACTS, ignored);
  return BRASK_TEST_ARTIFACTS;
}

namespace {

// The screen's rectangle as an image (empty on failure).
wxImage CaptureImage(const wxRect& rect) {
  std::vector<unsigned char> rgb;
  if (!CaptureScreen(rect.GetLeft(), rect.GetTop(), rect.GetWidth(), rect.GetHeight(), rgb)) {
    return wxImage();
  }
  // The pixels are left uncleared because the copy below fills them. The image has room for three
  // bytes a pixel, 60 for a 10 by 2 rectangle, and rgb must not hold more than that.
  wxImage image(rect.GetWidth(), rect.GetHeight(), false);
  std::copy(rgb.begin(), rgb.end(), image.GetData());
  return image;
}

} // namespace

std::string SaveScreenRect(const wxRect& rect, const std::string& name) {
  const wxImage image = CaptureImage(rect);
  if (!image.IsOk()) {
    return std::string();
  }
  // Registered at the first save and found again by later ones, so the handler is not added twice.
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) {
    wxImage::AddHandler(new wxPNGHandler()); // owned by the image class's handler list
  }
  const std::string path = ScreenshotFolder() + "/" + name;
  return image.SaveFile(path, wxBITMAP_TYPE_PNG) ? path : std::string();
}

wxColour ScreenPixel(int x, int y) {
  const wxImage image = CaptureImage(wxRect(x, y, 1, 1));
  return image.IsOk() ? wxColour(image.GetRed(0, 0), image.GetGreen(0, 0), image.GetBlue(0, 0))
                      : *wxBLACK;
}

std::string SaveScreen(const std::string& name) {
  return SaveScreenRect(wxRect(wxPoint(0, 0), wxGetDisplaySize()), name);
}

std::string SaveWindow(wxWindow& window, const std::string& name) {
  // The picture is taken from the screen and not from the window itself, so pending painting has
  // to be finished first.
  window.Update();
  PumpEventsFor(kInputSettle);
  // A window wider or taller than the screen is saved as far as the screen shows it.
  const wxRect shown = window.GetScreenRect().Intersect(wxRect(wxPoint(0, 0), wxGetDisplaySize()));
  return SaveScreenRect(shown, name);
}

} // namespace brask
