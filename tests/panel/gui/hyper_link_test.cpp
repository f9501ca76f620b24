// The link control as the user meets it: its colours read back from the screen (link blue, red
// under the pointer, purple once opened), opening on release by default and on press with flag
// 8, the space bar on a focused link, a link whose text is its address, and what happens when the
// desktop's programs are missing or fail: the mapped reason in the "Can't open link:" box, the
// visited state unchanged, the registered browser as the second try.
#include "panel/shell/hyper_link.h"
#include "panel/shell/panel_app_context.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/generic/stattextg.h>
#include <wx/sizer.h>
#include <wx/uiaction.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/panel/harness/gui_driver.h"
#include "tests/panel/harness/gui_toolkit.h"
#include "tests/panel/harness/modal_recorder.h"
#include "tests/panel/harness/panel_gui_test.h"
#include "tests/panel/harness/x11_windows.h"

namespace brask {
namespace {

using std::chrono::milliseconds;

// A small dialog holding a button (which takes the focus first) and a generic static text the
// link is attached to; shown modeless on the screen.
class LinkWindow {
public:
  // The button gets the focus explicitly, because a focused link shows another colour and would
  // spoil the first reading. Waiting until the dialog is shown matters as well, since positions
  // and colours are taken from the screen.
  explicit LinkWindow(const char* label) {
    dialog_ = new wxDialog(nullptr, wxID_ANY, "Link test"); // destroyed in the destructor
    auto* column = new wxBoxSizer(wxVERTICAL);              // owned by the dialog
    button_ = new wxButton(dialog_, wxID_ANY, "Other");
    text_ = new wxGenericStaticText(dialog_, 4711, label);
    column->Add(button_, 0, wxALL, 10);
    column->Add(text_, 0, wxALL, 20);
    dialog_->SetSizerAndFit(column);
    dialog_->Show();
    EXPECT_TRUE(WaitUntilShown(*dialog_));
    button_->SetFocus();
    PumpEventsFor(milliseconds(100));
  }

  // Destroy puts off deleting a top-level window until events are handled; pumping them here
  // removes the dialog before the next one opens.
  ~LinkWindow() {
    dialog_->Destroy();
    PumpEventsFor(milliseconds(50));
  }

  // A copy would destroy the same dialog a second time.
  LinkWindow(const LinkWindow&) = delete;
  LinkWindow& operator=(const LinkWindow&) = delete;

  wxGenericStaticText* Text() const { return text_; }

  wxButton* Button() const { return button_; }

private:
  wxDialog* dialog_;
  wxButton* button_;
  wxGenericStaticText* text_;
};

// The link colour the control shows: the one of the four whose pixels appear (the underline is
// drawn in the pure colour); "none" or "mixed" otherwise.
std::string ShownColour(wxWindow& control) {
  // Pending painting is done first and given time to reach the screen, or the capture could still
  // hold the previous colour.
  control.Update();
  PumpEventsFor(milliseconds(150));
  const wxRect rect = control.GetScreenRect();
  std::vector<unsigned char> rgb;
  // A failed capture returns a text that equals none of the expected names, so the calling check
  // fails and says why.
  if (!CaptureScreen(rect.x, rect.y, rect.width, rect.height, rgb)) {
    return "no capture";
  }
  const std::pair<const char*, wxColour> colours[] = {
      {"link", CHyperLink::LinkColour()},
      {"active", CHyperLink::ActiveColour()},
      {"visited", CHyperLink::VisitedColour()},
      {"hover", CHyperLink::HoverColour()},
  };
  std::string found;
  for (const auto& [name, colour] : colours) {
    // Three bytes make one pixel, and the bound skips an incomplete one at the end. Only exact
    // matches count, so the blended edge pixels of smoothed letters are passed over.
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
      if (rgb[i] == colour.Red() && rgb[i + 1] == colour.Green() && rgb[i + 2] == colour.Blue()) {
        // Several colours found together are joined, as in "link+hover", so that a half-repainted
        // control fails the comparison and the message names both.
        found += found.empty() ? name : std::string("+") + name;
        break;
      }
    }
  }
  return found.empty() ? "none" : found;
}

// Moves the real pointer, so the link gets the enter and leave events it would get from a user,
// and then gives it time to repaint.
void MovePointerTo(const wxPoint& point) {
  wxUIActionSimulator simulator;
  EXPECT_TRUE(simulator.MouseMove(point));
  PumpEventsFor(milliseconds(150));
}

wxPoint CentreOf(wxWindow& window) {
  const wxRect rect = window.GetScreenRect();
  return {rect.x + rect.width / 2, rect.y + rect.height / 2};
}

// Fifteen pixels below the text, which is inside the 20-pixel border the sizer puts around it: off
// the link but still over the dialog.
wxPoint Outside(wxWindow& window) {
  const wxRect rect = window.GetScreenRect();
  return {rect.x + rect.width / 2, rect.y + rect.height + 15};
}

class HyperLinkTest : public PanelGuiTest {
protected:
  void SetUp() override {
    PanelGuiTest::SetUp();
    CreatePanelAppContext();
  }

  // The lines the recording stub xdg-open of the fixture got.
  std::vector<std::string> OpenedAddresses() const {
    // An empty log gives an empty list. The log grows with each opened link, so a test that counts
    // openings has to remove it first.
    std::vector<std::string> lines;
    std::istringstream in(XdgOpenLog());
    for (std::string line; std::getline(in, line);) {
      lines.push_back(line);
    }
    return lines;
  }
};

// Walks one link through its states in an order that keeps them apart. Focus takes precedence over
// visited: after the click the link is both and shows the active colour, and only when the button
// takes the focus does the visited colour appear.
TEST_F(HyperLinkTest, ColoursFollowPointerFocusAndVisits) {
  LinkWindow window("https://example.org/colours");
  // Declared after the window and so destroyed before it, while the text it is attached to still
  // exists.
  CHyperLink link;
  ASSERT_TRUE(link.SubclassWindow(window.Text()));
  EXPECT_EQ(link.GetURL(), SharedString("https://example.org/colours"));
  // The pointer may happen to rest on the new dialog, so it is moved off the text before the
  // resting colour is read.
  MovePointerTo(Outside(*window.Text()));
  EXPECT_EQ(ShownColour(*window.Text()), "link");

  MovePointerTo(CentreOf(*window.Text()));
  EXPECT_TRUE(link.IsHover());
  EXPECT_EQ(ShownColour(*window.Text()), "hover") << "under the pointer";

  MovePointerTo(Outside(*window.Text()));
  EXPECT_FALSE(link.IsHover());
  EXPECT_EQ(ShownColour(*window.Text()), "link") << "pointer gone";

  EXPECT_TRUE(ClickControl(window.Text()));
  EXPECT_EQ(OpenedAddresses(), std::vector<std::string>{"https://example.org/colours"});
  EXPECT_TRUE(link.IsVisited());
  MovePointerTo(Outside(*window.Text()));
  EXPECT_EQ(ShownColour(*window.Text()), "active") << "focused by the click";
  window.Button()->SetFocus();
  PumpEventsFor(milliseconds(150));
  EXPECT_EQ(ShownColour(*window.Text()), "visited") << "opened, not focused";
}

// Each case looks at the log between press and release. By default the count goes from 0 to 1 on
// release; with flag 8 it is 1 after the press and must stay 1, so the release does not open the
// link again.
TEST_F(HyperLinkTest, OpensOnReleaseOrOnPressAndWithTheSpaceBar) {
  struct Case {
    const char* label;
    uint32_t style;
    size_t wantAfterPress;
    size_t wantAfterRelease;
  };

  const Case cases[] = {
      {"default style: on release", CHyperLink::kStyleDefault, 0, 1},
      {"flag 8: on press", CHyperLink::kStyleDefault | CHyperLink::kStyleDownClick, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Starts the count at zero, since the log would otherwise still hold the openings of the case
    // before.
    std::filesystem::remove(Folder() / "xdg-open.log");
    LinkWindow window("press or release");
    CHyperLink link;
    link.SetLinkStyle(c.style);
    link.SetURL(SharedString("https://example.org/click"));
    ASSERT_TRUE(link.SubclassWindow(window.Text()));
    // With both an address and a label given, attaching changes neither.
    EXPECT_EQ(window.Text()->GetLabel(), "press or release") << "the text stays";
    MovePointerTo(CentreOf(*window.Text()));
    wxUIActionSimulator simulator;
    // Press and release are sent separately, because a complete click would hide which of the two
    // opened the link.
    EXPECT_TRUE(simulator.MouseDown());
    PumpEventsFor(milliseconds(300));
    EXPECT_EQ(OpenedAddresses().size(), c.wantAfterPress);
    EXPECT_TRUE(simulator.MouseUp());
    PumpEventsFor(milliseconds(300));
    EXPECT_EQ(OpenedAddresses().size(), c.wantAfterRelease);
    // Keeps the next window from appearing with the pointer already on its link.
    MovePointerTo(Outside(*window.Text()));
  }

  // The space bar on the focused link opens it; another key does nothing.
  std::filesystem::remove(Folder() / "xdg-open.log");
  LinkWindow window("https://example.org/keys");
  CHyperLink link;
  ASSERT_TRUE(link.SubclassWindow(window.Text()));
  window.Text()->SetFocus();
  PumpEventsFor(milliseconds(150));
  // The keys go to whichever window has the focus, so without this check a missing focus would
  // look like a link that ignores the space bar.
  ASSERT_EQ(wxWindow::FindFocus(), window.Text());
  EXPECT_TRUE(PressKey('A'));
  EXPECT_TRUE(OpenedAddresses().empty());
  EXPECT_TRUE(PressKey(WXK_SPACE));
  EXPECT_EQ(OpenedAddresses(), std::vector<std::string>{"https://example.org/keys"});
}

// Whichever of label and address is missing is taken from the other when the link is attached.
// After that the two are independent.
TEST_F(HyperLinkTest, TextAndAddressFillEachOther) {
  {
    LinkWindow window("https://example.org/from-text");
    CHyperLink link;
    ASSERT_TRUE(link.SubclassWindow(window.Text()));
    EXPECT_EQ(link.GetURL(), SharedString("https://example.org/from-text"));
    EXPECT_TRUE(window.Text()->GetFont().GetUnderlined());
    // The link still holds the text from the first call, and a second attachment is refused.
    EXPECT_FALSE(link.SubclassWindow(window.Text())) << "attached once";
  }
  {
    LinkWindow window("");
    CHyperLink link;
    link.SetURL(SharedString("mailto:help@example.org"));
    ASSERT_TRUE(link.SubclassWindow(window.Text()));
    EXPECT_EQ(window.Text()->GetLabel(), "mailto:help@example.org");
    // The new address is much longer, so an unchanged width shows that SetURL did not write it
    // into the label.
    const int width = window.Text()->GetSize().GetWidth();
    link.SetURL(SharedString("mailto:a-much-longer-address@example.org"));
    EXPECT_EQ(window.Text()->GetSize().GetWidth(), width) << "the text did not change";
  }
}

// ---- Opening through the desktop's programs ----

enum class Stub { Missing, NotExecutable, Exit };

// The default is a missing program, so an empty pair of braces in the table means that the program
// does not exist. The exit code matters for Stub::Exit alone, as the other kinds do not run.
struct ProgramStub {
  Stub kind = Stub::Missing;
  int exitCode = 0;
};

void WriteProgramStub(const std::filesystem::path& folder, const char* name,
                      const ProgramStub& stub) {
  const std::filesystem::path path = folder / name;
  // Writes no file, so a search of PATH finds nothing.
  if (stub.kind == Stub::Missing) {
    return;
  }
  // The script logs its argument count and first argument, then exits with the chosen code. An
  // address passed whole gives "1|" and the address; one split at its space would give a higher
  // count. The temporary stream is closed at the end of this statement, so the script is complete
  // before it is run.
  std::ofstream(path) << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '"
                      << (folder / (std::string(name) + ".log")).string() << "'\nexit "
                      << stub.exitCode << "\n";
  // Leaving out the execute permission makes the system refuse to start a file that does exist,
  // which must give a different reason from a missing one.
  std::filesystem::permissions(path, stub.kind == Stub::Exit
                                         ? std::filesystem::perms::owner_all
                                         : std::filesystem::perms::owner_read |
                                               std::filesystem::perms::owner_write);
}

// A file that does not exist reads as an empty string, which is how the table expresses that a
// program was not run.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs each combination of the two programs twice, first through GotoURL for the bare result code
// and then through FollowLink for what the user sees. A browser that succeeds hides the failure of
// xdg-open. A result standing for a signal is negative, but the message shows it without the sign:
// -137 appears as 137, the shell's code for signal 9, 128 + 9.
TEST_F(HyperLinkTest, DesktopProgramResultsAndTheirMessages) {
  struct Case {
    const char* label;
    ProgramStub xdgOpen;
    ProgramStub browser;
    int wantResult;
    const char* wantReason; // null: opened, no message
    const char* wantXdgLog;
    const char* wantBrowserLog;
  };

  // The space and the quotes would break the address apart if it went through a shell command line
  // without quoting.
  constexpr const char* kAddress = "https://example.org/a b?c=\"d\"";
  const Case cases[] = {
      {"xdg-open takes the address as one argument",
       {Stub::Exit, 0},
       {},
       CHyperLink::kOpened,
       nullptr,
       "1|https://example.org/a b?c=\"d\"\n",
       ""},
      {"no program for the address, no browser",
       {Stub::Exit, 3},
       {},
       31,
       "There is no application associated\nwith the given filename extension.",
       "1|https://example.org/a b?c=\"d\"\n",
       ""},
      {"xdg-open fails, the browser opens it",
       {Stub::Exit, 4},
       {Stub::Exit, 0},
       CHyperLink::kOpened,
       nullptr,
       "1|https://example.org/a b?c=\"d\"\n",
       "1|https://example.org/a b?c=\"d\"\n"},
      {"xdg-open fails, no browser",
       {Stub::Exit, 4},
       {},
       4,
       "Unknown Error (4) occurred.",
       "1|https://example.org/a b?c=\"d\"\n",
       ""},
      {"neither program exists", {}, {}, 2, "The specified file was not found.", "", ""},
      {"xdg-open may not be run",
       {Stub::NotExecutable, 0},
       {},
       5,
       "The operating system denied\naccess to the specified file.",
       "",
       ""},
      {"no xdg-open, the browser fails",
       {},
       {Stub::Exit, 1},
       1,
       "Unknown Error (1) occurred.",
       "",
       "1|https://example.org/a b?c=\"d\"\n"},
      {"the browser is killed by a signal",
       {},
       {Stub::Exit, 137},
       -137,
       "Unknown Error (137) occurred.",
       "",
       "1|https://example.org/a b?c=\"d\"\n"},
  };
  // Each case has a folder of its own, so a program left by an earlier case cannot be found by one
  // that expects it missing.
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.label);
    const std::filesystem::path folder = Folder() / ("programs" + std::to_string(i));
    std::filesystem::create_directories(folder);
    WriteProgramStub(folder, "xdg-open", c.xdgOpen);
    WriteProgramStub(folder, "x-www-browser", c.browser);
    // Only the stubs: no program of the system can be reached (the fixture restores PATH).
    ASSERT_EQ(setenv("PATH", folder.c_str(), 1), 0);

    LinkWindow window(kAddress);
    CHyperLink link;
    ASSERT_TRUE(link.SubclassWindow(window.Text()));
    EXPECT_EQ(link.GotoURL(link.GetURL(), CHyperLink::kShowCommand), c.wantResult);
    // GotoURL has already run the programs once. Removing the logs makes the final comparison
    // cover the single run started by FollowLink.
    std::filesystem::remove(folder / "xdg-open.log");
    std::filesystem::remove(folder / "x-www-browser.log");

    ModalDialogRecorder recorder;
    link.FollowLink();
    // Failing to open must leave the link unvisited; the two outcomes are told apart by whether
    // the case has a reason.
    EXPECT_EQ(link.IsVisited(), c.wantReason == nullptr);
    if (c.wantReason == nullptr) {
      EXPECT_TRUE(recorder.Dialogs().empty());
    } else {
      ASSERT_EQ(recorder.Dialogs().size(), 1u);
      EXPECT_EQ(recorder.Dialogs()[0].text, std::string("Can't open link:\n\n") + c.wantReason);
      EXPECT_EQ(recorder.Dialogs()[0].icon, wxICON_WARNING);
      EXPECT_EQ(recorder.Dialogs()[0].title, "Brask Admin");
    }
    EXPECT_EQ(ReadAll(folder / "xdg-open.log"), c.wantXdgLog);
    EXPECT_EQ(ReadAll(folder / "x-www-browser.log"), c.wantBrowserLog);
  }
}

// Asks ErrorText directly for codes the program stubs above do not produce. A code without a text
// of its own falls back to the unknown error with its number, again without the sign, so -13 is
// shown as 13.
TEST_F(HyperLinkTest, EveryReasonHasItsText) {
  struct Case {
    int code;
    const char* want;
  };

  const Case cases[] = {
      {0, "The operating system is out\nof memory or resources."},
      {3, "The specified path was not found."},
      {8, "There was not enough memory to complete the operation."},
      {11, "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image)."},
      {26, "A sharing violation occurred. "},
      {27, "The filename association is\nincomplete or invalid."},
      {28, "The DDE transaction could not\nbe completed because the request timed out."},
      {29, "The DDE transaction failed."},
      {30, "The DDE transaction could not\nbe completed because other DDE transactions\nwere "
           "being processed."},
      {32, "The specified dynamic-link library was not found."},
      {33, "Unknown Error (33) occurred."},
      {-13, "Unknown Error (13) occurred."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(std::string(CHyperLink::ErrorText(c.code).CStr()), c.want);
  }
}

} // namespace
} // namespace brask
