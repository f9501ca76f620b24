// The data exchange and the input checks on real controls: each check's accepted and refused
// values with the message the user gets, the rewritten time, the focus and selection on the
// refused field, the end of the chain at the first refusal, and the exchanges of numbers, check
// boxes, selections, limited texts and list boxes in both directions.
#include "foundation/process_state.h"
#include "foundation/ptr_array.h"
#include "panel/shell/data_exchange.h"
#include "panel/shell/validators.h"

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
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

// These ids tie each control made in SetUp to the exchange calls below, which are given the dialog
// and an id rather than a pointer. An id used for two controls would make the lookup ambiguous.
constexpr int kField = 100;
constexpr int kSecondField = 101;
constexpr int kList = 102;
constexpr int kCheck = 103;
constexpr int kChoice = 104;

// What one saving pass did.
struct Outcome {
  // Holds the exchange's own verdict, kept apart from boxes because a message does not imply a
  // refusal: a missing file can be warned about while the pass still succeeds.
  bool failed = false;
  std::vector<RecordedDialog> boxes;
  std::string value; // the variable afterwards (UTF-8)
};

// Builds one dialog with a control for each kind of exchange. Most tests leave it unshown and work
// on the controls directly; the focus test is the one that puts it on the screen.
class DataExchangeTest : public PanelGuiTest {
protected:
  void SetUp() override {
    PanelGuiTest::SetUp();
    dialog_ = new wxDialog(nullptr, wxID_ANY, "Exchange"); // destroyed by the fixture
    auto* column = new wxBoxSizer(wxVERTICAL);
    field_ = new wxTextCtrl(dialog_, kField, "");
    second_ = new wxTextCtrl(dialog_, kSecondField, "");
    // The box sorts its own lines, so a string's position differs from the order in which it was
    // added. The list box test at the end depends on this.
    list_ = new wxListBox(dialog_, kList, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_SORT);
    // The three-state style is needed for the undetermined value: wxWidgets allows
    // wxCHK_UNDETERMINED only on a box created with it.
    check_ =
        new wxCheckBox(dialog_, kCheck, "check", wxDefaultPosition, wxDefaultSize, wxCHK_3STATE);
    // Three entries make 0 to 2 the valid selections, so the selection test can use 3 as the first
    // index past the end.
    const wxString choices[] = {"zero", "one", "two"};
    choice_ = new wxChoice(dialog_, kChoice, wxDefaultPosition, wxDefaultSize, 3, choices);
    // The element type is spelled out because the controls are pointers to different classes, and
    // a plain braced list of them has no common type to deduce.
    for (wxWindow* control :
         std::initializer_list<wxWindow*>{field_, second_, list_, check_, choice_}) {
      column->Add(control, 0, wxEXPAND | wxALL, 4);
    }
    dialog_->SetSizerAndFit(column);
  }

  void TearDown() override {
    // The brask.ini text test switches to German. Resetting here rather than in that test also
    // covers a run that ends early, so later tests still get the English messages they compare.
    SetCurrentLanguage(kLanguageEnglish);
    PanelGuiTest::TearDown();
  }

  // Puts typed into the field and runs a saving pass: the field's text, then step on it.
  Outcome Save(const wxString& typed, const std::function<void(CDataExchange&, wxString&)>& step,
               int answer = wxID_OK) {
    // ChangeValue sets the text without sending a text event, which SetValue would do, so the step
    // sees the typed text and no handler's side effects.
    field_->ChangeValue(typed);
    // Must exist before the step runs: a refusal opens a modal message box, and the recorder is
    // what answers it, here with the given button.
    ModalDialogRecorder recorder(answer);
    // True selects the saving direction, from control to variable; the tests pass false to load a
    // control from a variable.
    CDataExchange dx(*dialog_, true);
    wxString value;
    // Fills value from the field before the step sees it. A step may then rewrite value, and that
    // final text is returned: for a typed "23:59:59" the time check leaves "23:59".
    DdxText(dx, kField, value);
    step(dx, value);
    return {dx.Failed(), recorder.Dialogs(), value.utf8_string()};
  }

  // Expects no message (accepted) or exactly one warning with wantMessage (refused).
  static void ExpectOutcome(const Outcome& got, const char* wantMessage) {
    if (wantMessage == nullptr) {
      EXPECT_FALSE(got.failed);
      // The streamed part is evaluated only when the check fails, that is when there is at least
      // one box, so front() is not reached on an empty vector.
      EXPECT_TRUE(got.boxes.empty()) << got.boxes.front().text;
      return;
    }
    EXPECT_TRUE(got.failed);
    // A failed ASSERT leaves this helper only, not the calling test. It guards the index below;
    // the caller's loop goes on with its next case.
    ASSERT_EQ(got.boxes.size(), 1u);
    EXPECT_EQ(got.boxes[0].text, wantMessage);
    EXPECT_EQ(got.boxes[0].title, "Brask Admin");
    EXPECT_EQ(got.boxes[0].icon, wxICON_WARNING);
  }

  wxDialog* dialog_ = nullptr;
  wxTextCtrl* field_ = nullptr;
  wxTextCtrl* second_ = nullptr;
  wxListBox* list_ = nullptr;
  wxCheckBox* check_ = nullptr;
  wxChoice* choice_ = nullptr;
};

constexpr const char* kTimeMessage = "Please enter a valid time!\nFormat is HH:MM";
constexpr const char* kIpMessage = "Please enter a valid IP address!\nFormat is xxx.xxx.xxx.xxx";
constexpr const char* kAddressMessage =
    "Please enter a valid SMTP address!\nFormat is user@example.com";
constexpr const char* kBlankMessage = "Blank field is not allowed!";

TEST_F(DataExchangeTest, TimeIsReadAtFixedPlacesAndRewritten) {
  struct Case {
    const char* label;
    const char* typed;
    bool blankAllowed;
    const char* wantValue;
    const char* wantMessage; // null: accepted
  };

  // Hour and minute are taken by position, so "7:05" is refused for its length although it reads
  // as a time, while "ab:cd" has the right length and becomes "00:00". "23:59:59" keeps its first
  // five characters. The bounds are tested at the first values outside them, hour 24 and minute
  // 60.
  const Case cases[] = {
      {"two-digit fields stay", "07:05", false, "07:05", nullptr},
      {"four characters are too short", "7:05", false, "7:05", kTimeMessage},
      {"seconds are dropped", "23:59:59", false, "23:59", nullptr},
      {"hour 24", "24:00", false, "24:00", kTimeMessage},
      {"minute 60", "12:60", false, "12:60", kTimeMessage},
      {"pieces without digits read as 0", "ab:cd", false, "00:00", nullptr},
      {"blank allowed stays as it is", "   ", true, "   ", nullptr},
      {"empty not allowed", "", false, "", kTimeMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Outcome got = Save(c.typed, [&](CDataExchange& dx, wxString& value) {
      ValidateTime(dx, value, c.blankAllowed);
    });
    ExpectOutcome(got, c.wantMessage);
    // Compared for refused input too: a refused time must come back as it was typed, so "24:00"
    // stays "24:00" and is not partly rewritten.
    EXPECT_EQ(got.value, c.wantValue);
  }
}

TEST_F(DataExchangeTest, IpAddressNeedsFourGroupsOfAtMost255) {
  struct Case {
    const char* label;
    const char* typed;
    bool blankAllowed;
    const char* wantMessage;
  };

  const Case cases[] = {
      {"plain address", "10.0.0.1", false, nullptr},
      {"leading zeros", "010.000.000.255", false, nullptr},
      {"three groups", "1.2.3", false, kIpMessage},
      {"five groups", "1.2.3.4.5", false, kIpMessage},
      {"a letter", "1.2.3.a", false, kIpMessage},
      {"a group above 255", "256.1.1.1", false, kIpMessage},
      {"three digits above 255", "999.1.1.1", false, kIpMessage},
      {"an empty group", "1..2.3", false, kIpMessage},
      {"a trailing dot", "1.2.3.4.", false, kIpMessage},
      {"a space before", " 10.0.0.1", false, kIpMessage},
      {"blank with the flag clear gets the address message", "", false, kIpMessage},
      {"blank allowed", "   ", true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ExpectOutcome(
        Save(c.typed, [&](CDataExchange& dx,
                          wxString& value) { ValidateIpAddress(dx, value, c.blankAllowed); }),
        c.wantMessage);
  }
}

TEST_F(DataExchangeTest, AddressNeedsLocalPartAndDomainAndBlankNeedsTheFlag) {
  struct Case {
    const char* label;
    // A wxString rather than a char pointer, because the Cyrillic case has to be decoded
    // explicitly from UTF-8 instead of through the locale's conversion.
    const wxString typed;
    bool blankAllowed;
    const char* wantMessage;
  };

  // The Cyrillic case has both a local part and a domain, so it is refused for its character
  // alone, and still with the general address message. A blank field without the flag also gets
  // that message, not the one about blank fields.
  const Case cases[] = {
      {"address", "postmaster@example.org", false, nullptr},
      {"no domain", "postmaster", false, kAddressMessage},
      {"no local part", "@example.org", false, kAddressMessage},
      {"empty domain", "postmaster@", false, kAddressMessage},
      {"a character outside Windows-1252", wxString::FromUTF8("\xD0\x96@example.org"), false,
       kAddressMessage},
      {"blank allowed", "  ", true, nullptr},
      {"blank not allowed", "", false, kAddressMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ExpectOutcome(
        Save(c.typed, [&](CDataExchange& dx,
                          wxString& value) { ValidateSmtpAddress(dx, value, c.blankAllowed); }),
        c.wantMessage);
  }
}

TEST_F(DataExchangeTest, BlankMeansEmptyOrSpacesOnly) {
  struct Case {
    const char* label;
    const char* typed;
    const char* wantMessage;
  };

  // Only the space character counts as blank. A single tab therefore passes, and " a " passes
  // because one other character is enough.
  const Case cases[] = {
      {"empty", "", kBlankMessage},
      {"three spaces", "   ", kBlankMessage},
      {"spaces around a letter", " a ", nullptr},
      {"a tab is not blank", "\t", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ExpectOutcome(
        Save(c.typed, [](CDataExchange& dx, wxString& value) { ValidateNotBlank(dx, value); }),
        c.wantMessage);
  }
}

TEST_F(DataExchangeTest, StopMayEqualButNotPrecedeStart) {
  struct Case {
    const char* label;
    const char* start;
    const char* stop;
    bool wantFailed;
  };

  const Case cases[] = {
      {"equal", "08:00", "08:00", false},
      {"stop later", "08:00", "09:00", false},
      {"stop earlier", "09:00", "08:00", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Save fills only the first field, so the stop time is typed into the second one beforehand
    // and read inside the step.
    second_->ChangeValue(c.stop);
    const Outcome got = Save(c.start, [&](CDataExchange& dx, wxString& start) {
      wxString stop;
      DdxText(dx, kSecondField, stop);
      // Both times go through the format check first, so the comparison gets them in the HH:MM
      // form. All calls share one exchange, so a bad time would end the chain before the
      // comparison could add a second message.
      ValidateTime(dx, start, false);
      ValidateTime(dx, stop, false);
      ValidateStopNotBeforeStart(dx, start, stop);
    });
    ExpectOutcome(got, c.wantFailed ? "Stop needs to be greater or equal Start!" : nullptr);
  }
}

TEST_F(DataExchangeTest, MissingFilesAndFoldersWarnOrAsk) {
  const std::filesystem::path folder = Folder() / "data";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "rules.txt") << "x\n";
  const std::string file = (folder / "rules.txt").string();
  const std::string missing = (folder / "gone.txt").string();
  const std::string dir = folder.string();

  // The ask flag chooses between a plain warning with OK and a Yes/No question, and answer is the
  // button the recorder presses. Only a question answered No is expected to fail the pass.
  struct Case {
    const char* label;
    std::string path;
    bool directory;
    bool ask;
    int answer;
    bool wantFailed;
    std::string wantText; // empty: no message
    long wantButtons;
  };

  // Files and folders differ on empty input: an empty file name is reported as missing, an empty
  // folder field is accepted in silence. The folder cases that expect no message still carry the
  // answer No, so a question asked by mistake would also show as a failed pass.
  const Case cases[] = {
      {"file present", file, false, false, wxID_OK, false, "", 0},
      {"file missing, warning only", missing, false, false, wxID_OK, false,
       "File " + missing + " not found!", wxOK},
      {"file missing, answered No", missing, false, true, wxID_NO, true,
       "File " + missing + " not found!\nWould you like to continue?", wxYES_NO},
      {"file missing, answered Yes", missing, false, true, wxID_YES, false,
       "File " + missing + " not found!\nWould you like to continue?", wxYES_NO},
      {"empty file name is missing", "", false, false, wxID_OK, false, "File  not found!", wxOK},
      {"trailing spaces are not shown", missing + "  ", false, false, wxID_OK, false,
       "File " + missing + " not found!", wxOK},
      {"folder without separator", dir, true, true, wxID_NO, false, "", 0},
      {"folder with separator", dir + "/", true, true, wxID_NO, false, "", 0},
      {"empty folder field", "", true, true, wxID_NO, false, "", 0},
      {"a file is no folder", file, true, true, wxID_NO, true,
       "Directory " + file + " not found!\nWould you like to continue?", wxYES_NO},
      {"folder missing, warning only", dir + "/sub", true, false, wxID_OK, false,
       "Directory " + dir + "/sub not found!", wxOK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Outcome got = Save(
        wxString::FromUTF8(c.path),
        [&](CDataExchange& dx, wxString& value) {
          if (c.directory) {
            ValidateDirectoryExists(dx, value, c.ask);
          } else {
            ValidateFileExists(dx, value, c.ask);
          }
        },
        c.answer);
    // Checked here instead of through ExpectOutcome, which treats a message as a refusal. A
    // warning-only case has one box and a pass that did not fail.
    EXPECT_EQ(got.failed, c.wantFailed);
    if (c.wantText.empty()) {
      EXPECT_TRUE(got.boxes.empty());
      continue;
    }
    ASSERT_EQ(got.boxes.size(), 1u);
    EXPECT_EQ(got.boxes[0].text, c.wantText);
    EXPECT_EQ(got.boxes[0].buttons, c.wantButtons);
  }
}

TEST_F(DataExchangeTest, IniTextRefusesWhatTheFileCannotHold) {
  struct Case {
    const char* label;
    // Must be a wxString because the NUL case needs an explicit length of 3; built from a char
    // pointer alone, the text would end after "a".
    wxString typed;
    IniTextForm form;
    const char* wantMessage; // UTF-8
  };

  const wxString cyrillic = wxString::FromUTF8("\xD0\x96");
  // The form decides what is refused. A semicolon is refused in narrow and wide values but allowed
  // in a narrow comment, line breaks are refused even in comments, and a NUL is refused in a wide
  // value. Narrow text must also fit Windows-1252: the euro sign does, U+0416 does not, and the
  // same letter passes as a wide value. Control characters are named by code point only, without
  // the quoted character.
  const Case cases[] = {
      {"semicolon in a value", "a;b", IniTextForm::NarrowValue,
       "The character \";\" (U+003B) cannot be stored in brask.ini."},
      {"semicolon in a comment", "a;b", IniTextForm::NarrowComment, nullptr},
      {"semicolon in a wide value", "a;b", IniTextForm::WideValue,
       "The character \";\" (U+003B) cannot be stored in brask.ini."},
      {"carriage return in a comment", "a\rb", IniTextForm::NarrowComment,
       "The character U+000D cannot be stored in brask.ini."},
      {"line feed in a wide comment", "a\nb", IniTextForm::WideComment,
       "The character U+000A cannot be stored in brask.ini."},
      {"NUL", wxString("a\0b", 3), IniTextForm::WideValue,
       "The character U+0000 cannot be stored in brask.ini."},
      {"euro sign is in Windows-1252", wxString::FromUTF8("5 \xE2\x82\xAC"),
       IniTextForm::NarrowValue, nullptr},
      {"Cyrillic letter in a narrow value", cyrillic, IniTextForm::NarrowValue,
       "The character \"\xD0\x96\" (U+0416) cannot be stored in brask.ini."},
      {"Cyrillic letter in a wide value", cyrillic, IniTextForm::WideValue, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The check runs on the variable itself: a text field cannot hold a NUL.
    ExpectOutcome(Save(c.typed, [&](CDataExchange& dx,
                                    wxString& /*value*/) { ValidateIniText(dx, c.typed, c.form); }),
                  c.wantMessage);
  }
  // Repeats the first case's refusal in German to show that the message follows the language
  // current at the time of the check. It comes last because the cases above expect English.
  SetCurrentLanguage(kLanguageGerman);
  ExpectOutcome(
      Save("a;b", [](CDataExchange& dx,
                     wxString& value) { ValidateIniText(dx, value, IniTextForm::NarrowValue); }),
      "Das Zeichen \";\" (U+003B) kann nicht in brask.ini gespeichert werden.");
}

TEST_F(DataExchangeTest, RefusalFocusesTheFieldSelectsItsTextAndEndsTheChain) {
  // Keyboard focus can only be observed on a window that is really on the screen, so this test
  // shows the dialog and waits until the X server has a window of this process with that title.
  dialog_->Show();
  ForeignWindow shown;
  ASSERT_TRUE(PumpEventsUntil([&] { return FindProcessWindow(getpid(), shown, "Exchange"); },
                              milliseconds(5000)));
  FocusForeignWindow(shown);
  // The focus starts on the other field on purpose. If it began on the first one, the check at the
  // end would pass even when the refusal moved nothing.
  second_->SetFocus();
  PumpEventsFor(milliseconds(200));

  field_->ChangeValue("1.2.3");
  second_->ChangeValue("");
  ModalDialogRecorder recorder;
  CDataExchange dx(*dialog_, true);
  wxString address;
  // A marker for a skipped exchange: the second field is empty, so if the chain went on after the
  // refusal, this text would be overwritten with an empty one.
  wxString other = "unchanged";
  DdxText(dx, kField, address);
  ValidateIpAddress(dx, address, false);
  DdxText(dx, kSecondField, other);
  ValidateNotBlank(dx, other);
  // Lets the focus events that follow the closed message box be handled before the focus is read.
  PumpEventsFor(milliseconds(200));

  EXPECT_TRUE(dx.Failed());
  ASSERT_EQ(recorder.Dialogs().size(), 1u); // the blank second field is never looked at
  EXPECT_EQ(recorder.Dialogs()[0].text, kIpMessage);
  EXPECT_EQ(other, "unchanged");
  EXPECT_EQ(wxWindow::FindFocus(), field_);
  EXPECT_EQ(field_->GetStringSelection(), "1.2.3");
}

TEST_F(DataExchangeTest, NumbersAreReadWhollyAndRangesChecked) {
  // Selects the exchange under test: a signed 32-bit number, an unsigned 32-bit number, or a
  // signed one with the range 0 to 10.
  enum class Kind { Signed, Unsigned, Range };

  struct Case {
    const char* label;
    const char* typed;
    Kind kind;
    int64_t wantValue; // when accepted
    const char* wantMessage;
  };

  // Two kinds of refusal are told apart. Text that is not a whole number, such as "4a" or "+-1",
  // gets the plain message; a proper number that does not fit gets the message with the bounds.
  // The limits are tested on both sides: 2147483647 is the largest signed value, so 2147483648 is
  // refused. Twenty nines exceed even 64 bits and must still be reported as out of range, not as a
  // malformed number. A wantValue of 0 on a refused case is a filler and is not compared.
  const Case cases[] = {
      {"integer", "42", Kind::Signed, 42, nullptr},
      {"blanks and a minus", " -7 ", Kind::Signed, -7, nullptr},
      {"plus sign", "+3", Kind::Signed, 3, nullptr},
      {"smallest", "-2147483648", Kind::Signed, -2147483648LL, nullptr},
      {"above 32 bits", "2147483648", Kind::Signed, 0,
       "Please enter an integer between -2147483648 and 2147483647."},
      {"below 32 bits", "-2147483649", Kind::Signed, 0,
       "Please enter an integer between -2147483648 and 2147483647."},
      {"beyond 64 bits", "99999999999999999999", Kind::Signed, 0,
       "Please enter an integer between -2147483648 and 2147483647."},
      {"trailing letter", "4a", Kind::Signed, 0, "Please enter an integer."},
      {"empty", "", Kind::Signed, 0, "Please enter an integer."},
      {"two signs", "+-1", Kind::Signed, 0, "Please enter an integer."},
      {"largest unsigned", "4294967295", Kind::Unsigned, 4294967295LL, nullptr},
      {"negative unsigned", "-1", Kind::Unsigned, 0, "Please enter a positive integer."},
      {"unsigned above 32 bits", "4294967296", Kind::Unsigned, 0,
       "Please enter an integer between 0 and 4294967295."},
      {"unsigned with a letter", "12a", Kind::Unsigned, 0, "Please enter a positive integer."},
      {"too large for the range", "99999999999", Kind::Range, 0,
       "Please enter an integer between 0 and 10."},
      {"too small for the range", "-99999999999999999999", Kind::Range, 0,
       "Please enter an integer between 0 and 10."},
      {"upper bound", "10", Kind::Range, 10, nullptr},
      {"above the range", "11", Kind::Range, 0, "Please enter an integer between 0 and 10."},
      {"below the range", "-1", Kind::Range, 0, "Please enter an integer between 0 and 10."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // 64 bits wide so that it can hold results of both exchanges: 4294967295 does not fit int32_t,
    // and -7 does not fit uint32_t.
    int64_t got = 0;
    const Outcome outcome = Save(c.typed, [&](CDataExchange& dx, wxString& /*value*/) {
      if (c.kind == Kind::Unsigned) {
        uint32_t number = 0;
        DdxUInt(dx, kField, number);
        got = number;
        return;
      }
      int32_t number = 0;
      if (c.kind == Kind::Range) {
        // The range is also given to the reading step, because 99999999999 does not fit int32_t
        // and could never reach a later range check as itself. The message must still name 0 and
        // 10, not the 32-bit limits.
        DdxInt(dx, kField, number, {0, 10});
        DdvMinMaxInt(dx, number, 0, 10);
      } else {
        DdxInt(dx, kField, number);
      }
      got = number;
    });
    ExpectOutcome(outcome, c.wantMessage);
    if (c.wantMessage == nullptr) {
      EXPECT_EQ(got, c.wantValue);
    }
  }
}

TEST_F(DataExchangeTest, CheckBoxesAndSelectionsLoadAndSave) {
  struct Case {
    const char* label;
    int32_t loaded;
    wxCheckBoxState wantShown;
    int32_t wantSaved;
  };

  // Only 1 and 2 have a state of their own; other numbers show as clear. The round trip is
  // therefore not exact: 5 is loaded, shows unticked, and is saved as 0.
  const Case cases[] = {
      {"clear", 0, wxCHK_UNCHECKED, 0},           {"ticked", 1, wxCHK_CHECKED, 1},
      {"undetermined", 2, wxCHK_UNDETERMINED, 2}, {"5 shows clear", 5, wxCHK_UNCHECKED, 0},
      {"-1 shows clear", -1, wxCHK_UNCHECKED, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Starts from ticked so that a load that does nothing would be caught in the cases that expect
    // a clear or undetermined box.
    check_->Set3StateValue(wxCHK_CHECKED);
    int32_t value = c.loaded;
    CDataExchange load(*dialog_, false);
    DdxCheck(load, kCheck, value);
    EXPECT_EQ(check_->Get3StateValue(), c.wantShown);
    // No state is saved as -9, so a saving pass that leaves the variable alone cannot look like a
    // success.
    int32_t saved = -9;
    CDataExchange save(*dialog_, true);
    DdxCheck(save, kCheck, saved);
    EXPECT_EQ(saved, c.wantSaved);
  }

  // With three entries, 1 is a valid index and comes back unchanged. Both 3 and -1 leave nothing
  // selected, which is saved as wxNOT_FOUND, so a stored 3 turns into -1 after one load and save.
  for (const auto& [loaded, wantSelection] :
       {std::pair{1, 1}, std::pair{3, wxNOT_FOUND}, std::pair{-1, wxNOT_FOUND}}) {
    SCOPED_TRACE(loaded);
    int32_t index = loaded;
    CDataExchange load(*dialog_, false);
    DdxSelectionIndex(load, kChoice, index);
    EXPECT_EQ(choice_->GetSelection(), wantSelection);
    CDataExchange save(*dialog_, true);
    DdxSelectionIndex(save, kChoice, index);
    EXPECT_EQ(index, wantSelection);
  }
}

TEST_F(DataExchangeTest, LimitedTextShowsALongerLoadedTextWholeAndRefusesIt) {
  struct Case {
    const char* label;
    const char* loaded;
    const char* wantMessage;
  };

  // The limit is inclusive: "mail." has exactly 5 characters and passes, while the longer text has
  // 16.
  const Case cases[] = {
      {"longer than the limit", "mail.example.org", "Please enter no more than 5 characters."},
      {"exactly the limit", "mail.", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    wxString value = c.loaded;
    CDataExchange load(*dialog_, false);
    DdxText(load, kField, value);
    DdxLimitedText(load, kField, value, 5);
    // The limit must not cut a stored text while loading. The user sees it whole, and the refusal
    // comes only when the dialog is saved.
    EXPECT_EQ(field_->GetValue(), c.loaded);

    ModalDialogRecorder recorder;
    CDataExchange save(*dialog_, true);
    DdxText(save, kField, value);
    DdxLimitedText(save, kField, value, 5);
    EXPECT_EQ(save.Failed(), c.wantMessage != nullptr);
    EXPECT_EQ(recorder.Dialogs().empty(), c.wantMessage == nullptr);
    // The second condition keeps the index valid when the check above has already failed, since
    // EXPECT does not stop the test.
    if (c.wantMessage != nullptr && !recorder.Dialogs().empty()) {
      EXPECT_EQ(recorder.Dialogs()[0].text, c.wantMessage);
    }
  }
}

TEST_F(DataExchangeTest, ListBoxStringsLoadSortedAndSaveInLineOrder) {
  StringArray strings;
  strings.Append(SharedString("mx2.example.org"));
  strings.Append(SharedString("mx1.example.org"));
  // The array holds Windows-1252 bytes while the control holds Unicode. The single byte FC must
  // show as U+00FC, which is C3 BC in the UTF-8 text compared below, and must be saved as FC
  // again.
  strings.Append(SharedString("b\xFC"
                              "ro.example.org")); // Windows-1252 u umlaut
  CDataExchange load(*dialog_, false);
  DdxListBoxStrings(load, kList, strings);
  ASSERT_EQ(list_->GetCount(), 3u);
  EXPECT_EQ(list_->GetString(0).utf8_string(), "b\xC3\xBCro.example.org");
  EXPECT_EQ(list_->GetString(1), "mx1.example.org");

  CDataExchange save(*dialog_, true);
  // Saves into the array that still holds the three loaded strings. The count of 3 shows that the
  // old content is replaced, since appending would give 6. At() counts from 1, and the order is
  // now that of the sorted lines, with mx1 before mx2.
  DdxListBoxStrings(save, kList, strings);
  ASSERT_EQ(strings.Count(), 3u);
  EXPECT_STREQ(strings.At(1)->CStr(), "b\xFC"
                                      "ro.example.org");
  EXPECT_STREQ(strings.At(2)->CStr(), "mx1.example.org");
  EXPECT_STREQ(strings.At(3)->CStr(), "mx2.example.org");

  // Added to the control directly, as this letter has no Windows-1252 byte and could not come from
  // the array. One such line is enough to refuse the whole save.
  list_->Append(wxString::FromUTF8("\xD0\x96.example.org"));
  ModalDialogRecorder recorder;
  CDataExchange refused(*dialog_, true);
  DdxListBoxStrings(refused, kList, strings);
  EXPECT_TRUE(refused.Failed());
  ASSERT_EQ(recorder.Dialogs().size(), 1u);
  EXPECT_EQ(recorder.Dialogs()[0].text,
            "The character \"\xD0\x96\" (U+0416) cannot be stored in brask.ini.");
}

} // namespace
} // namespace brask
