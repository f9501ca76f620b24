// The shared window operations as a user meets them: the folder and file pickers answered through
// the modal-dialog hook, the yes-or-no question, the list-box helpers on real list boxes, a
// control's text, and the browser link through the stub xdg-open on PATH.
#include "panel/shell/list_box_helpers.h"
#include "panel/shell/panel_app_context.h"
#include "panel/shell/window_helpers.h"

#include <gtest/gtest.h>
#include <wx/combobox.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>
#include <wx/tokenzr.h>
#include <wx/uiaction.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/panel/harness/gui_driver.h"
#include "tests/panel/harness/gui_toolkit.h"
#include "tests/panel/harness/modal_recorder.h"
#include "tests/panel/harness/panel_gui_test.h"

namespace brask {
namespace {

using std::chrono::milliseconds;

// Runs the helpers against real wx controls, with their modal dialogs captured so that no person
// is needed. SetUp gives every test a shown frame, which becomes the parent of the controls and
// pickers. A helper that opens a dialog blocks inside it, so a ModalDialogRecorder must exist
// before the call; it supplies the answer and keeps the dialog's text, buttons, icon and title for
// the assertions. List-box results are read back through Lines, and browser launches through the
// log that the stub script writes.
class WindowHelpersTest : public PanelGuiTest {
protected:
  void SetUp() override {
    PanelGuiTest::SetUp();
    frame_ = new wxFrame(nullptr, wxID_ANY, "helpers"); // owned by the toolkit
    frame_->Show();
  }

  // A list box of the lines "line 0" .. "line n-1".
  wxListBox* MakeListBox(int lines, long style) {
    wxArrayString texts;
    for (int i = 0; i < lines; ++i) {
      texts.Add(wxString::Format("line %d", i));
    }
    // The frame is the parent and destroys the box with itself, so a test need not delete it.
    return new wxListBox(frame_, wxID_ANY, wxDefaultPosition, wxSize(200, 200), texts, style);
  }

  // Copies the lines in display order, so that one comparison checks text, order and count
  // together.
  static std::vector<std::string> Lines(const wxListBox& box) {
    std::vector<std::string> lines;
    for (unsigned int i = 0; i < box.GetCount(); ++i) {
      lines.push_back(box.GetString(i).utf8_string());
    }
    return lines;
  }

  // Makes the stub xdg-open exit with code after recording its arguments one a line.
  void StubXdgOpen(int code) const {
    const std::filesystem::path stub = Folder() / "bin" / "xdg-open";
    // The script appends, so the arguments of repeated calls would add up in one log. The quoted
    // "$@" keeps an argument with spaces whole. The unnamed stream closes at the end of this
    // statement, so the file is complete before it can be run.
    std::ofstream(stub) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '"
                        << (Folder() / "xdg-open.log").string() << "'; done\nexit " << code << "\n";
    // Without the execute bit the script could not be started from PATH.
    std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
  }

  wxFrame* frame_ = nullptr;
};

// The desktop's choosers are shown and answered as a person would: the folder or file is chosen
// in the chooser, then its OK is pressed.
TEST_F(WindowHelpersTest, FolderPickerTakesTheChosenFolderAndKeepsThePathOnCancel) {
  const std::filesystem::path chosen = Folder() / "chosen";
  std::filesystem::create_directories(chosen);
  {
    ModalDialogRecorder recorder;
    std::string message;
    // The callback runs while BrowseForFolder is still inside its dialog; the locals it captures
    // by reference are declared outside and outlive that call.
    recorder.LetShow([&chosen, &message](wxDialog& dialog) {
      // The cast is unchecked and relies on the helper showing a wxDirDialog.
      auto& picker = static_cast<wxDirDialog&>(dialog);
      message = picker.GetMessage().utf8_string();
      picker.SetPath(chosen.string());
      PumpEventsFor(milliseconds(300)); // the chooser opens the folder
      picker.GTKOnAccept();             // what its OK button does
    });
    // Starts as a folder other than the chosen one, so the comparison below proves that the helper
    // wrote the new path.
    SharedString path = SharedString(Folder().string().c_str());
    ASSERT_TRUE(BrowseForFolder(frame_, path));
    EXPECT_EQ(std::string(path.CStr()), chosen.string());
    EXPECT_EQ(recorder.Dialogs().size(), 1u);
    EXPECT_EQ(message, "Select Directory");
  }
  {
    ModalDialogRecorder recorder(wxID_CANCEL);
    // The folder need not exist: what counts is that a cancelled picker returns false and leaves
    // the caller's string as it was.
    SharedString path("/srv/unchanged");
    EXPECT_FALSE(BrowseForFolder(frame_, path));
    EXPECT_EQ(std::string(path.CStr()), "/srv/unchanged");
  }
}

// The filter goes in as description and pattern pairs with a closing bar. The wildcard read back
// from the dialog must have the same two pairs, but no closing bar and "*" in place of "*.*".
TEST_F(WindowHelpersTest, FilePickerOffersEachFilterPairAsATypeAndTakesTheChosenFile) {
  const std::filesystem::path file = Folder() / "certs" / "key.pem";
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << "x";
  wxString offered;
  SharedString path("start.pem");
  {
    ModalDialogRecorder recorder;
    // Declared outside the callback so that its value lasts from the first pass to the second.
    bool answered = false;
    recorder.LetShow([&](wxDialog& dialog) {
      if (answered) {
        return; // the native dialog passes the hook twice; the first call answers it
      }
      answered = true;
      auto& picker = static_cast<wxFileDialog&>(dialog);
      offered = picker.GetWildcard();
      // The native chooser takes the path over while events run, hence the wait for GetPath to
      // agree. The result of the wait is dropped because the path check after the picker would
      // show a miss.
      picker.SetPath(file.string());
      (void)PumpEventsUntil([&] { return picker.GetPath() == file.string(); }, milliseconds(3000));
      picker.EndModal(wxID_OK); // the chooser's Open button
    });
    ASSERT_TRUE(PickFile(frame_, path, "PEM files|*.pem|All files|*.*|"));
  }
  EXPECT_EQ(std::string(path.CStr()), file.string());
  // Two types, each a description and its patterns; "*.*" is every file.
  const wxArrayString parts = wxStringTokenize(offered, "|", wxTOKEN_RET_EMPTY_ALL);
  // Empty tokens are kept, so a closing bar left in the wildcard would give a fifth, empty part
  // and fail here. The test must stop on a wrong count, as the four parts are indexed next.
  ASSERT_EQ(parts.size(), 4u) << offered;
  EXPECT_EQ(parts[0], "PEM files");
  EXPECT_EQ(parts[1], "*.pem");
  EXPECT_EQ(parts[2], "All files");
  EXPECT_EQ(parts[3], "*");

  // The first recorder went with its block, so the two do not overlap.
  ModalDialogRecorder cancel(wxID_CANCEL);
  SharedString kept("/etc/kept.pem");
  EXPECT_FALSE(PickFile(frame_, kept, "PEM files|*.pem|"));
  EXPECT_EQ(std::string(kept.CStr()), "/etc/kept.pem");
}

TEST_F(WindowHelpersTest, DeletingThreeSelectedLinesRemovesExactlyThose) {
  wxListBox* box = MakeListBox(8, wxLB_EXTENDED);
  for (int line : {1, 4, 6}) {
    box->SetSelection(line);
  }
  ModalDialogRecorder recorder;
  recorder.AnswerMessageBoxes(wxID_YES);
  DeleteSelectedListBoxItems(*box);
  // Stops the test when no dialog came, since the first entry is read next.
  ASSERT_EQ(recorder.Dialogs().size(), 1u);
  EXPECT_EQ(recorder.Dialogs()[0].text, "Delete selected items?");
  EXPECT_EQ(recorder.Dialogs()[0].buttons, wxYES_NO);
  EXPECT_EQ(Lines(*box),
            (std::vector<std::string>{"line 0", "line 2", "line 3", "line 5", "line 7"}));
}

TEST_F(WindowHelpersTest, DeleteAsksTheRightQuestionAndNoKeepsEveryLine) {
  struct Case {
    const char* label;
    long style;
    std::vector<int> selected;
    int clicked; // the line made current, -1 for none
    // The button that answers the dialog; wxID_OK in the rows where a notice is shown.
    int answer;
    const char* wantText;
    std::vector<std::string> wantLines;
  };

  const Case cases[] = {
      {"one of a multiple selection, singular",
       wxLB_EXTENDED,
       {2},
       2,
       wxID_YES,
       "Delete selected item?",
       {"line 0", "line 1", "line 3"}},
      {"single selection",
       wxLB_SINGLE,
       {1},
       -1,
       wxID_YES,
       "Delete selected item?",
       {"line 0", "line 2", "line 3"}},
      {"answered No",
       wxLB_EXTENDED,
       {0, 3},
       3,
       wxID_NO,
       "Delete selected items?",
       {"line 0", "line 1", "line 2", "line 3"}},
      {"nothing selected",
       wxLB_EXTENDED,
       {},
       -1,
       wxID_OK,
       "No item selected!",
       {"line 0", "line 1", "line 2", "line 3"}},
      {"single selection without a line",
       wxLB_SINGLE,
       {},
       -1,
       wxID_OK,
       "No item selected!",
       {"line 0", "line 1", "line 2", "line 3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    wxListBox* box = MakeListBox(4, c.style);
    TrackListBoxCurrentLine(*box);
    for (int line : c.selected) {
      box->SetSelection(line);
    }
    // With -1 the call is left out, and the row depends on the selection alone.
    if (c.clicked >= 0) {
      SetListBoxCurrentLine(*box, c.clicked);
    }
    // Made anew for every row, so the count of one below refers to this row's dialog.
    ModalDialogRecorder recorder;
    recorder.AnswerMessageBoxes(c.answer);
    DeleteSelectedListBoxItems(*box);
    ASSERT_EQ(recorder.Dialogs().size(), 1u);
    EXPECT_EQ(recorder.Dialogs()[0].text, c.wantText);
    EXPECT_EQ(Lines(*box), c.wantLines);
    // Keeps the boxes of finished rows from piling up on the shared frame.
    box->Destroy();
  }
}

// Follows the current line from its starting value 0 through a real click to 3, then through End
// to 4 and Up back to 3.
TEST_F(WindowHelpersTest, ClickedLineIsTheCurrentLineOfAMultipleSelectionBox) {
  wxListBox* box = MakeListBox(5, wxLB_EXTENDED);
  TrackListBoxCurrentLine(*box);
  EXPECT_EQ(ListBoxCurrentLine(*box), 0); // the first line before any click
  // The box must be laid out before HitTest can match pixels to lines.
  PumpEventsFor(std::chrono::milliseconds(200));
  // A real click on the fourth line.
  wxPoint inside(-1, -1);
  for (int y = 0; y < box->GetClientSize().y && inside.y < 0; ++y) {
    if (box->HitTest(wxPoint(30, y)) == 3) {
      inside = wxPoint(30, y + 2);
    }
  }
  ASSERT_GE(inside.y, 0);
  const int hit = 3;
  wxUIActionSimulator pointer;
  // HitTest works in client coordinates and the simulator in screen coordinates.
  ASSERT_TRUE(pointer.MouseMove(box->ClientToScreen(inside)));
  ASSERT_TRUE(pointer.MouseClick());
  // The click comes back through the X server as events, so the loop has to run before the current
  // line can change.
  EXPECT_TRUE(
      PumpEventsUntil([box] { return ListBoxCurrentLine(*box) == hit; }, std::chrono::seconds(5)));
  EXPECT_EQ(ListBoxCurrentLine(*box), hit);
  // Not a valid line, so a helper that returned true without setting it would be noticed.
  int position = -1;
  SharedString text;
  ASSERT_TRUE(GetSelectedListBoxText(*box, position, text));
  EXPECT_EQ(position, hit);
  EXPECT_EQ(std::string(text.CStr()), "line " + std::to_string(hit));
  // Keys move it: End to the last line, Up one back.
  wxKeyEvent end(wxEVT_KEY_DOWN);
  // The key events are built by hand and processed inside the call, so they need neither the
  // keyboard focus nor a wait before the check.
  end.m_keyCode = WXK_END;
  box->GetEventHandler()->ProcessEvent(end);
  EXPECT_EQ(ListBoxCurrentLine(*box), 4);
  wxKeyEvent up(wxEVT_KEY_DOWN);
  up.m_keyCode = WXK_UP;
  box->GetEventHandler()->ProcessEvent(up);
  EXPECT_EQ(ListBoxCurrentLine(*box), 3);
}

TEST_F(WindowHelpersTest, SelectedTextsAndReplacedLines) {
  wxListBox* box = MakeListBox(6, wxLB_EXTENDED);
  box->SetSelection(5);
  box->SetSelection(2);
  IntArray positions;
  StringArray texts;
  ASSERT_TRUE(GetSelectedListBoxTexts(*box, positions, texts));
  ASSERT_EQ(positions.Count(), 2u);
  // At counts from 1 in these arrays: At(1) is the first entry and At(2) the second.
  EXPECT_EQ(*positions.At(1), 2);
  EXPECT_EQ(*positions.At(2), 5);
  EXPECT_EQ(std::string(texts.At(2)->CStr()), "line 5");

  ListBoxReplaceString(*box, 2, "changed");
  // The valid positions are 0 to 5, so -1 and 6 lie just outside on either side and must change
  // nothing.
  ListBoxReplaceString(*box, -1, "ignored");
  ListBoxReplaceString(*box, 6, "ignored");
  EXPECT_EQ(Lines(*box), (std::vector<std::string>{"line 0", "line 1", "changed", "line 3",
                                                   "line 4", "line 5"}));
  EXPECT_EQ(ListBoxAddString(*box, "added"), 6);

  // Needed before the next helper call, because a box without a selection brings up a warning that
  // would otherwise wait for a click.
  ModalDialogRecorder recorder;
  wxListBox* empty = MakeListBox(3, wxLB_EXTENDED);
  IntArray none;
  StringArray noTexts;
  EXPECT_FALSE(GetSelectedListBoxTexts(*empty, none, noTexts));
  EXPECT_EQ(none.Count(), 0u);
  ASSERT_EQ(recorder.Dialogs().size(), 1u);
  EXPECT_EQ(recorder.Dialogs()[0].text, "No item selected!");
  EXPECT_EQ(recorder.Dialogs()[0].icon, wxICON_WARNING);
}

// Whole strings are compared without regard to case: "abc" counts as present beside "ABC", while
// "ab" is merely a prefix and is added. Entries already there keep their spelling, and new ones
// follow in the order of the array.
TEST_F(WindowHelpersTest, MissingStringsAreAddedIgnoringCase) {
  StringArray texts;
  texts.Append("abc");
  texts.Append("new");
  texts.Append("ab");

  auto* combo = new wxComboBox(frame_, wxID_ANY);
  combo->Append("ABC");
  AddMissingComboStrings(*combo, texts);
  ASSERT_EQ(combo->GetCount(), 3u);
  EXPECT_EQ(combo->GetString(0), "ABC");
  EXPECT_EQ(combo->GetString(1), "new");
  EXPECT_EQ(combo->GetString(2), "ab");

  // Here the middle text is the duplicate, so the texts on both sides of it must still be added.
  wxListBox* box = MakeListBox(0, wxLB_SINGLE);
  box->Append("NEW");
  AddMissingListBoxStrings(*box, texts);
  EXPECT_EQ(Lines(*box), (std::vector<std::string>{"NEW", "abc", "ab"}));
}

// A maximum of 4 gives five characters, "01234", and a maximum of 0 still gives one. With 20 the
// whole ten-character text comes back. The id 999 belongs to no control and gives an empty string.
TEST_F(WindowHelpersTest, ControlTextIsCutToTheMaximumPlusOne) {
  auto* edit = new wxTextCtrl(frame_, 586, "0123456789");
  (void)edit;
  EXPECT_EQ(std::string(GetDlgItemTextString(frame_, 586, 4).CStr()), "01234");
  EXPECT_EQ(std::string(GetDlgItemTextString(frame_, 586, 20).CStr()), "0123456789");
  EXPECT_EQ(std::string(GetDlgItemTextString(frame_, 586, 0).CStr()), "0");
  EXPECT_EQ(std::string(GetDlgItemTextString(frame_, 999, 20).CStr()), "");
}

// Callers pass the sentence without its mark: "Remove the entry" is shown as "Remove the entry?".
// Yes gives true and No gives false.
TEST_F(WindowHelpersTest, ConfirmYesNoAddsTheQuestionMark) {
  struct Case {
    const char* label;
    int answer;
    bool want;
  };

  const Case cases[] = {{"yes", wxID_YES, true}, {"no", wxID_NO, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ModalDialogRecorder recorder;
    recorder.AnswerMessageBoxes(c.answer);
    EXPECT_EQ(ConfirmYesNo("Remove the entry"), c.want);
    ASSERT_EQ(recorder.Dialogs().size(), 1u);
    EXPECT_EQ(recorder.Dialogs()[0].text, "Remove the entry?");
    EXPECT_EQ(recorder.Dialogs()[0].title, "Brask Admin");
  }
}

// The address holds a space, a semicolon and both kinds of quotes, which a shell command line
// would split or interpret. The stub writes one line for each argument, so a single unchanged line
// proves that the address arrived whole.
TEST_F(WindowHelpersTest, OpenUrlPassesTheAddressAsOneArgument) {
  StubXdgOpen(0);
  const char* address = "https://www.example.com/a b?q=\"x\";rm -rf '/tmp/none'";
  ModalDialogRecorder recorder;
  OpenUrl(address);
  EXPECT_TRUE(recorder.Dialogs().empty());
  EXPECT_EQ(XdgOpenLog(), std::string(address) + "\n");
}

// A launcher that runs but returns 1 and a launcher that cannot be found must lead to the same
// message, with the address on its second line.
TEST_F(WindowHelpersTest, OpenUrlFailureShowsTheBrowserMessage) {
  struct Case {
    const char* label;
    bool present;
  };

  const Case cases[] = {{"xdg-open exits 1", true}, {"no xdg-open on PATH", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    StubXdgOpen(1);
    if (!c.present) {
      // PATH is narrowed to the folder the stub has just been removed from, so an xdg-open
      // installed on the machine cannot be found and open a real browser.
      std::filesystem::remove(Folder() / "bin" / "xdg-open");
      setenv("PATH", (Folder() / "bin").c_str(), 1); // NOLINT(concurrency-mt-unsafe)
    }
    ModalDialogRecorder recorder;
    OpenUrl("https://www.example.org/x");
    ASSERT_EQ(recorder.Dialogs().size(), 1u);
    EXPECT_EQ(recorder.Dialogs()[0].text,
              "Unable to start your WWW browser!\nhttps://www.example.org/x");
    EXPECT_EQ(recorder.Dialogs()[0].icon, wxICON_INFORMATION);
    EXPECT_EQ(recorder.Dialogs()[0].title, "Brask Admin");
  }
}

} // namespace
} // namespace brask
