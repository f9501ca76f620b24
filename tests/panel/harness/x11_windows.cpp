// Window lookup through Xlib. This file includes no toolkit header: Xlib's macros (None, Bool,
// Status) would clash with them.
#include "tests/panel/harness/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

namespace brask {
namespace {

// Asks the X server about windows and pixels, and moves focus and pointer. Each public function
// opens its own connection and drops it on return through this deleter, so no state is kept
// between calls and a failed open ends the call early. ReadProperty serves both the window manager
// check and the window lookup; a window found by FindProcessWindow can then be handed to
// FocusForeignWindow.
struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// The first item of a window property of the given type and format, read as bytes.
bool ReadProperty(Display* display, Window window, const char* name, Atom type,
                  std::string& bytesOut, unsigned long& firstItemOut) {
  const Atom property = XInternAtom(display, name, False);
  Atom actualType = 0;
  int actualFormat = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  // The length 1024 counts 32-bit units, so at most 4096 bytes come back. A property of another
  // type yields Success with a count of zero, which ends as false below.
  if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actualType,
                         &actualFormat, &count, &remaining, &data) != Success ||
      data == nullptr) {
    return false;
  }
  bool ok = count > 0;
  if (ok && actualFormat == 32) {
    // Xlib hands out format 32 items as an array of long, 8 bytes each on 64-bit Linux, so the
    // cast must not be to a 32-bit type.
    firstItemOut = reinterpret_cast<unsigned long*>(data)[0];
  } else if (ok && actualFormat == 8) {
    bytesOut.assign(reinterpret_cast<char*>(data), count);
  }
  XFree(data);
  return ok;
}

} // namespace

bool WindowManagerRunning() {
  DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) {
    return false;
  }
  std::string unused;
  unsigned long checkWindow = 0;
  return ReadProperty(display.get(), DefaultRootWindow(display.get()), "_NET_SUPPORTING_WM_CHECK",
                      XA_WINDOW, unused, checkWindow) &&
         checkWindow != 0;
}

bool FindProcessWindow(pid_t pid, ForeignWindow& windowOut, const std::string& title) {
  DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) {
    return false;
  }
  Display* d = display.get();
  const Window root = DefaultRootWindow(d);
  Window rootOut = 0;
  Window parentOut = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(d, root, &rootOut, &parentOut, &children, &count) == 0) {
    return false;
  }
  bool found = false;
  // Only direct children of the root are looked at, from the bottom of the stack up; windowOut
  // stays untouched unless one passes all the checks.
  for (unsigned int i = 0; i < count && !found; ++i) {
    std::string ignored;
    unsigned long owner = 0;
    if (!ReadProperty(d, children[i], "_NET_WM_PID", XA_CARDINAL, ignored, owner) ||
        owner != static_cast<unsigned long>(pid)) {
      continue;
    }
    XWindowAttributes attributes;
    if (XGetWindowAttributes(d, children[i], &attributes) == 0 ||
        attributes.map_state != IsViewable) {
      continue;
    }
    std::string name;
    unsigned long unused = 0;
    if (!ReadProperty(d, children[i], "_NET_WM_NAME", XInternAtom(d, "UTF8_STRING", False), name,
                      unused) ||
        name.empty() || (!title.empty() && name != title)) {
      continue;
    }
    int x = 0;
    int y = 0;
    Window child = 0;
    // The attributes hold a position relative to the parent; translating the window's own (0, 0)
    // gives screen coordinates.
    XTranslateCoordinates(d, children[i], root, 0, 0, &x, &y, &child);
    windowOut = {children[i], x, y, attributes.width, attributes.height, name};
    found = true;
  }
  if (children != nullptr) {
    XFree(children);
  }
  return found;
}

bool CaptureScreen(int x, int y, int width, int height, std::vector<unsigned char>& rgbOut) {
  DisplayPtr display(XOpenDisplay(nullptr));
  if (!display || width <= 0 || height <= 0) {
    return false;
  }
  XImage* image =
      XGetImage(display.get(), DefaultRootWindow(display.get()), x, y, static_cast<unsigned>(width),
                static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image == nullptr) {
    return false;
  }
  rgbOut.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  size_t at = 0;
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      const unsigned long pixel = XGetPixel(image, column, row);
      // The shifts fit masks of 0xFF0000, 0xFF00 and 0xFF: pixel 0x123456 becomes the bytes 0x12,
      // 0x34, 0x56.
      rgbOut[at++] = static_cast<unsigned char>((pixel & image->red_mask) >> 16);
      rgbOut[at++] = static_cast<unsigned char>((pixel & image->green_mask) >> 8);
      rgbOut[at++] = static_cast<unsigned char>(pixel & image->blue_mask);
    }
  }
  XDestroyImage(image);
  return true;
}

void FocusForeignWindow(const ForeignWindow& window) {
  DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) {
    return;
  }
  XRaiseWindow(display.get(), window.id);
  // The X server refuses focus for a window that is not viewable; FindProcessWindow returns only
  // viewable ones.
  XSetInputFocus(display.get(), window.id, RevertToParent, CurrentTime);
  XSync(display.get(), False);
}

void ParkPointer() {
  DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) {
    return;
  }
  const int screen = DefaultScreen(display.get());
  // No source window is named, so the pointer moves from wherever it stands. Coordinates start at
  // 0: on a 1920 by 1080 screen the target is (1919, 1079).
  XWarpPointer(display.get(), 0, RootWindow(display.get(), screen), 0, 0, 0, 0,
               DisplayWidth(display.get(), screen) - 1, DisplayHeight(display.get(), screen) - 1);
  XSync(display.get(), False);
}

} // namespace brask
