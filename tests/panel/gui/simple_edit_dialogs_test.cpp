// The general edit dialogs as the user drives them: typed text (through the input simulator),
// OK refused on a blank required field with the dialog left open on that field, trimming,
// check boxes, Cancel, Esc and the close box after typing, the UTF-16 form, the OEM return
// path, a missing template, and a screenshot of every layout in English and German.
#include "config/app_context.h"
#include "foundation/process_state.h"
#include "panel/resources/edit_templates.h"
#include "panel/resources/wx_text.h"
#include "panel/shell/panel_app_context.h"
#include "panel/shell/simple_edit_dialogs.h"

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>

#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/panel/harness/gui_driver.h"
#include "tests/panel/harness/gui_toolkit.h"
#include "tests/panel/harness/modal_recorder.h"
#include "tests/panel/harness/panel_gui_test.h"
#include "tests/panel/harness/panel_messages.h"
#include "tests/panel/harness/x11_windows.h"

namespace brask {
namespace {

using std::chrono::milliseconds;

// Only Ok can hand texts back to the caller, and only Ok can be refused. In the cases below the
// other three close the dialog with result 2.
enum class Ending { Ok, CancelButton, Escape, CloseBox };

// What the user does in the dialog: texts into fields (typed when plain ASCII, else set as a
// paste would), clicks on check boxes, and the ending. When OK is refused the dialog stays open;
// the script then notes the focused field and cancels.
struct Script {
  // Filled in this order. The first entry has a second role: its field is the one whose opening
  // text is noted in Seen.
  std::vector<std::pair<int, std::string>> texts; // control id, UTF-8 text
  // Each listed box is clicked once, after all texts are in and before the ending.
  std::vector<int> clicks;
  Ending ending = Ending::Ok;
};

// Drive() fills this while the dialog is open, and RunScripted() adds the message texts once it
// has closed. The members only accumulate, so each case needs a fresh one.
struct Seen {
  bool stayedOpen = false;
  // Stays 0 when the dialog closed as asked, and is also 0 when it stayed open but no window had
  // the focus.
  int focusedId = 0;
  std::vector<std::string> messages;
  std::vector<std::pair<int, int>> shownChecks; // control id, wxCheckBoxState when it opened
  std::string shownFirstText;                   // the first scripted field when it opened
};

bool IsAscii(const std::string& text) {
  for (const char ch : text) {
    // The cast matters where char is signed: 0xD0 would be negative there and pass as ASCII.
    if (static_cast<unsigned char>(ch) >= 0x80) {
      return false;
    }
  }
  return true;
}

// Notes what the dialog shows on opening, plays the script, then notes whether the dialog refused
// to close. It must not return with the dialog still modal, because the runner that opened it
// would then never come back.
void Drive(wxDialog& dialog, const Script& script, Seen& seen) {
  ForeignWindow shown;
  // Waits up to five seconds for a window of this process with the dialog's title. If none turns
  // up the script still runs, only without the focus being set.
  if (PumpEventsUntil(
          [&] { return FindProcessWindow(getpid(), shown, dialog.GetTitle().utf8_string()); },
          milliseconds(5000))) {
    FocusForeignWindow(shown); // no window manager gives it the focus
  }
  // Leaves time for the focus to arrive before keys are sent.
  PumpEventsFor(milliseconds(150));
  // Has to come before any click of the script. Dialogs without check boxes leave the list empty;
  // with both, the order is first box, then second, which the rule dialog test relies on by index.
  for (const int id : {kCtlEditCheck1, kCtlEditCheck2}) {
    if (auto* box = dynamic_cast<wxCheckBox*>(FindControl(&dialog, id))) {
      // The boxes can be undetermined, a third state that a plain checked or unchecked query would
      // lose.
      seen.shownChecks.emplace_back(id, static_cast<int>(box->Get3StateValue()));
    }
  }
  // A script without texts has no first field, so texts[0] may only be used after this check.
  if (!script.texts.empty()) {
    if (auto* field = dynamic_cast<wxTextCtrl*>(FindControl(&dialog, script.texts[0].first))) {
      seen.shownFirstText = field->GetValue().utf8_string();
    }
  }
  for (const auto& [id, text] : script.texts) {
    // The field may still hold the caller's text, and typing adds to what is there: "old" would
    // otherwise remain next to the typed text.
    EXPECT_TRUE(SendText(&dialog, id, ""));
    if (IsAscii(text)) {
      EXPECT_TRUE(TypeIntoControl(FindControl(&dialog, id), text.c_str()));
    } else {
      EXPECT_TRUE(SendText(&dialog, id, wxString::FromUTF8(text)));
    }
  }
  for (const int id : script.clicks) {
    EXPECT_TRUE(ClickControl(FindControl(&dialog, id)));
  }
  switch (script.ending) {
  case Ending::Ok:
    // A simulated click as a user makes it, so the dialog's own checks run before it closes.
    EXPECT_TRUE(ClickControl(FindControl(&dialog, wxID_OK)));
    break;
  case Ending::CancelButton:
    EXPECT_TRUE(ClickControl(FindControl(&dialog, wxID_CANCEL)));
    break;
  case Ending::Escape:
    EXPECT_TRUE(PressKey(WXK_ESCAPE));
    break;
  case Ending::CloseBox:
    dialog.Close(); // what the close box does
    PumpEventsFor(milliseconds(100));
    break;
  }
  // Still modal after the ending means that OK was refused. The focus is read before the click on
  // Cancel, since that click can move it.
  if (dialog.IsModal()) {
    seen.stayedOpen = true;
    const wxWindow* focus = wxWindow::FindFocus();
    seen.focusedId = focus != nullptr ? focus->GetId() : 0;
    EXPECT_TRUE(ClickControl(FindControl(&dialog, wxID_CANCEL)));
  }
  if (dialog.IsModal()) {
    dialog.EndModal(wxID_CANCEL); // never leave a test hanging
  }
}

// Runs runner with the script driving its dialog; message boxes are answered with OK.
int RunScripted(const std::function<int()>& runner, const Script& script, Seen& seen) {
  // Has to exist before runner opens its dialog, as it is what passes the dialog to Drive() and
  // answers the message boxes. Those answers are needed, or a refusal would wait for a user.
  ModalDialogRecorder recorder;
  recorder.AnswerMessageBoxes(wxID_OK);
  recorder.LetShow([&](wxDialog& dialog) { Drive(dialog, script, seen); });
  // Drive() runs inside this call, in the modal loop, so seen is complete when it returns, apart
  // from the messages added below.
  const int result = runner();
  for (const RecordedDialog& record : recorder.Dialogs()) {
    if (record.className == "wxMessageDialog") {
      seen.messages.push_back(record.text);
    }
  }
  return result;
}

// The tests start from the state of the base fixture and only undo afterwards what they change for
// the whole process: the language and the forced English.
class SimpleEditDialogTest : public PanelGuiTest {
protected:
  void TearDown() override {
    SetCurrentLanguage(kLanguageEnglish);
    HarnessApp().ForceEnglish = 1;
    PanelGuiTest::TearDown();
  }
};

TEST_F(SimpleEditDialogTest, OneAndTwoFieldDialogsTrimAndRefuseBlanks) {
  struct Case {
    const char* label;
    bool twoFields;
    Script script;
    // As the rows show, a nonzero value cuts spaces at the end, not at the start, and turns a
    // blank comment into an empty one. It doesn't make a blank value acceptable.
    int32_t trim;
    // 1 when OK was accepted, 2 when the dialog was left in another way. A refused OK also gives
    // 2, because Drive() then cancels.
    int wantResult;
    const char* wantValue;
    const char* wantComment;
    std::vector<std::string> wantMessages;
  };

  // Rows with result 2 expect "old" and "note" back: neither a refusal nor a cancel may touch the
  // caller's strings. The Cyrillic row sends the UTF-8 bytes D0 96; 0x10 << 6 plus 0x16 is 0x416,
  // the U+0416 named in its message. The semicolon is refused in the value but allowed in the
  // comment.
  const Case cases[] = {
      {"three spaces refused, one field",
       false,
       {{{kCtlEditValue, "   "}}, {}, Ending::Ok},
       0,
       2,
       "old",
       "note",
       {kBlank}},
      {"three spaces refused, two fields",
       true,
       {{{kCtlEditValue, "   "}, {kCtlEditComment, "c"}}, {}, Ending::Ok},
       0,
       2,
       "old",
       "note",
       {kBlank}},
      {"trailing spaces kept without trim",
       false,
       {{{kCtlEditValue, "  mx.example.org  "}}, {}, Ending::Ok},
       0,
       1,
       "  mx.example.org  ",
       "note",
       {}},
      {"trailing spaces cut with trim, leading kept",
       false,
       {{{kCtlEditValue, "  mx.example.org  "}}, {}, Ending::Ok},
       1,
       1,
       "  mx.example.org",
       "note",
       {}},
      {"blank comment as typed without trim",
       true,
       {{{kCtlEditValue, "10.0.0.1"}, {kCtlEditComment, "   "}}, {}, Ending::Ok},
       0,
       1,
       "10.0.0.1",
       "   ",
       {}},
      {"blank comment empty with trim",
       true,
       {{{kCtlEditValue, "10.0.0.1"}, {kCtlEditComment, "   "}}, {}, Ending::Ok},
       1,
       1,
       "10.0.0.1",
       "",
       {}},
      {"semicolon refused in the value",
       true,
       {{{kCtlEditValue, "a;b"}, {kCtlEditComment, "c"}}, {}, Ending::Ok},
       0,
       2,
       "old",
       "note",
       {"The character \";\" (U+003B) cannot be stored in brask.ini."}},
      {"semicolon allowed in the comment",
       true,
       {{{kCtlEditValue, "a"}, {kCtlEditComment, "x;y"}}, {}, Ending::Ok},
       0,
       1,
       "a",
       "x;y",
       {}},
      {"Cyrillic refused in a narrow value",
       false,
       {{{kCtlEditValue, "\xD0\x96"}}, {}, Ending::Ok},
       0,
       2,
       "old",
       "note",
       {"The character \"\xD0\x96\" (U+0416) cannot be stored in brask.ini."}},
      {"Cancel after typing",
       true,
       {{{kCtlEditValue, "typed"}, {kCtlEditComment, "typed"}}, {}, Ending::CancelButton},
       0,
       2,
       "old",
       "note",
       {}},
      {"Esc after typing",
       false,
       {{{kCtlEditValue, "typed"}}, {}, Ending::Escape},
       0,
       2,
       "old",
       "note",
       {}},
      {"close box after typing",
       true,
       {{{kCtlEditValue, "typed"}}, {}, Ending::CloseBox},
       0,
       2,
       "old",
       "note",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Made anew for each case, so that a value accepted in one row can't show up as the starting
    // text of the next.
    SharedString value("old");
    SharedString comment("note");
    Seen seen;
    const int result = RunScripted(
        [&] {
          // The dialog with one field never gets comment, so its rows expect "note" simply because
          // nothing writes to it.
          return c.twoFields ? RunSimple2EditDialog(nullptr, "EditIP", value, comment, c.trim)
                             : RunSimpleEditDialog(nullptr, "EditHost", value, c.trim);
        },
        c.script, seen);
    EXPECT_EQ(result, c.wantResult);
    // Shows that the dialog opened with the caller's text, before the script replaced it.
    EXPECT_EQ(seen.shownFirstText, "old");
    EXPECT_STREQ(value.CStr(), c.wantValue);
    EXPECT_STREQ(comment.CStr(), c.wantComment);
    EXPECT_EQ(seen.messages, c.wantMessages);
    // In the refusing rows the fault is always in the value field, so the focus is expected there,
    // even where a comment was typed last.
    if (!c.wantMessages.empty()) {
      EXPECT_TRUE(seen.stayedOpen);
      EXPECT_EQ(seen.focusedId, kCtlEditValue);
    }
  }
}

TEST_F(SimpleEditDialogTest, RuleDialogsRequireEveryTextAndKeepCheckStates) {
  struct Case {
    const char* label;
    bool fiveTexts;
    Script script;
    // Only the first box varies; the second starts at 2, undetermined, in each case.
    int32_t check1In;
    int wantResult;
    int wantFocusedId; // 0: the dialog closed
    // The length also decides how many texts are compared, three or five.
    std::vector<std::string> wantTexts;
    std::pair<int, int> wantShownChecks;
    // Compared only when the result is 1 and the dialog has check boxes; in the other rows these
    // numbers have no effect.
    std::pair<int32_t, int32_t> wantChecks;
  };

  const Script allThree = {{{kCtlEditText1, "rule"},
                            {kCtlEditComment, "a@example.org"},
                            {kCtlEditText3, "b@example.org"}},
                           {},
                           Ending::Ok};
  // The variants are copies that differ in one place, so a different result can only come from
  // that change. Index 2 is kCtlEditText3 here.
  Script blankTo = allThree;
  blankTo.texts[2].second = "   ";
  Script clicked = allThree;
  clicked.clicks = {kCtlEditCheck1};
  const Script fiveBlankComment = {{{kCtlEditText1, "   "},
                                    {kCtlEditComment, "a@example.org"},
                                    {kCtlEditText3, "b@example.org"},
                                    {kCtlEditText4, "key.pem"},
                                    {kCtlEditText5, "sel1"}},
                                   {},
                                   Ending::Ok};
  Script fiveFilled = fiveBlankComment;
  // The space at the end is deliberate: the row expects "dkim rule " back with it, which shows
  // that this call cuts nothing.
  fiveFilled.texts[0].second = "dkim rule ";

  const std::vector<std::string> unchanged3 = {"t1", "t2", "t3"};
  const std::vector<std::string> unchanged5 = {"t1", "t2", "t3", "t4", "t5"};
  // The numbers map to the boxes as 0 clear, 1 ticked and 2 undetermined. Anything else is taken
  // as clear: 5 shows an empty box and comes back as 0 after OK. The pair -1, -1 marks the rows
  // whose dialog has no boxes to compare.
  const Case cases[] = {
      {"three texts and checks back",
       false,
       allThree,
       1,
       1,
       0,
       {"rule", "a@example.org", "b@example.org"},
       {wxCHK_CHECKED, wxCHK_UNDETERMINED},
       {1, 2}},
      {"check value 5 shows clear and returns 0",
       false,
       allThree,
       5,
       1,
       0,
       {"rule", "a@example.org", "b@example.org"},
       {wxCHK_UNCHECKED, wxCHK_UNDETERMINED},
       {0, 2}},
      {"a click ticks a clear box",
       false,
       clicked,
       0,
       1,
       0,
       {"rule", "a@example.org", "b@example.org"},
       {wxCHK_UNCHECKED, wxCHK_UNDETERMINED},
       {1, 2}},
      {"blank third text refused",
       false,
       blankTo,
       1,
       2,
       kCtlEditText3,
       unchanged3,
       {wxCHK_CHECKED, wxCHK_UNDETERMINED},
       {1, 2}},
      {"five texts: the comment is required",
       true,
       fiveBlankComment,
       0,
       2,
       kCtlEditText1,
       unchanged5,
       {-1, -1},
       {1, 2}},
      {"five texts back as typed",
       true,
       fiveFilled,
       0,
       1,
       0,
       {"dkim rule ", "a@example.org", "b@example.org", "key.pem", "sel1"},
       {-1, -1},
       {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The dialog with three texts uses only the first three; the initial t1 to t5 make a swapped
    // field visible.
    SharedString texts[5] = {"t1", "t2", "t3", "t4", "t5"};
    int32_t check1 = c.check1In;
    int32_t check2 = 2;
    Seen seen;
    const int result = RunScripted(
        [&] {
          return c.fiveTexts ? RunSimple5EditDialog(nullptr, "EditDKIM", texts[0], texts[1],
                                                    texts[2], texts[3], texts[4], 0)
                             : RunSimple3l2EditDialog(nullptr, "EditSMIMEVrfy", texts[0], texts[1],
                                                      texts[2], check1, check2, 0);
        },
        c.script, seen);
    EXPECT_EQ(result, c.wantResult);
    EXPECT_EQ(seen.shownFirstText, "t1");
    for (size_t i = 0; i < c.wantTexts.size(); ++i) {
      EXPECT_EQ(std::string(texts[i].CStr()), c.wantTexts[i]) << "text " << i + 1;
    }
    // One expectation drives three checks: a field id means that the dialog stayed open, focused
    // that field and showed a message; 0 means that it closed without any.
    EXPECT_EQ(seen.stayedOpen, c.wantFocusedId != 0);
    EXPECT_EQ(seen.focusedId, c.wantFocusedId);
    EXPECT_EQ(seen.messages.empty(), c.wantFocusedId == 0);
    if (!c.fiveTexts) {
      // An assertion and not an expectation, because the next lines index both entries.
      ASSERT_EQ(seen.shownChecks.size(), 2u);
      EXPECT_EQ(seen.shownChecks[0].second, c.wantShownChecks.first);
      EXPECT_EQ(seen.shownChecks[1].second, c.wantShownChecks.second);
      if (result == 1) {
        EXPECT_EQ(check1, c.wantChecks.first);
        EXPECT_EQ(check2, c.wantChecks.second);
      }
    }
  }
}

TEST_F(SimpleEditDialogTest, WideFormKeepsWhatUtf16HoldsAndOemPathConverts) {
  WideString value = WideFromWx("old");
  WideString comment;
  Seen seen;
  // The letter that the narrow form refuses has to be accepted here. With trim on, the two spaces
  // at the end go and "\xD0\x96ukov" is left; the semicolon stands in the comment, where it is
  // allowed.
  const Script cyrillic = {
      {{kCtlEditValue, "\xD0\x96ukov  "}, {kCtlEditComment, "a;b"}}, {}, Ending::Ok};
  EXPECT_EQ(
      RunScripted([&] { return RunSimple2EditDialog(nullptr, "EditText", value, comment, 1); },
                  cyrillic, seen),
      1);
  // Compared as UTF-8 after converting back, so the whole way from the field into UTF-16 is
  // covered.
  EXPECT_EQ(WxFromWide(value).utf8_string(), "\xD0\x96ukov");
  EXPECT_EQ(WxFromWide(comment).utf8_string(), "a;b");
  EXPECT_TRUE(seen.messages.empty());

  // While the program's texts are in the OEM code page, text beyond ASCII comes back in CP850.
  struct Case {
    const char* label;
    int32_t codePage;
    const char* wantValue;
  };

  // The same letter, U+00FC, is byte 81 in CP850 and FC in the Windows code page. The hex escapes
  // end properly because "l" is no hex digit; a following letter from a to f would be read as part
  // of the escape.
  const Case cases[] = {
      {"OEM code page", 1, "M\x81ller"},
      {"Windows code page", 2, "M\xFCller"},
  };
  PanelAppContext* context = CreatePanelAppContext();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Set before the dialog runs, since the text is converted on its way back to the caller.
    context->SetTextCodePage(c.codePage);
    SharedString narrow("old");
    Seen seenNarrow;
    // The input is not plain ASCII, so Drive() sets it into the field instead of typing it. In
    // both code pages the letter has a byte, so the narrow value is accepted.
    EXPECT_EQ(RunScripted([&] { return RunSimpleEditDialog(nullptr, "EditText", narrow, 0); },
                          {{{kCtlEditValue, "M\xC3\xBCller"}}, {}, Ending::Ok}, seenNarrow),
              1);
    EXPECT_STREQ(narrow.CStr(), c.wantValue);
  }
}

TEST_F(SimpleEditDialogTest, MissingTemplateReportsTheFullNameAndChangesNothing) {
  struct Case {
    const char* label;
    uint32_t language;
    int32_t forceEnglish;
    const char* wantMessage;
  };

  // The language picks the words of the message, while the prefix follows the language only if
  // English is not forced. The second row has the two apart: German words with ENG_ in the name.
  const Case cases[] = {
      {"English", kLanguageEnglish, 0, "Unable to create dialog box: ENG_EditNothing"},
      // The texts follow the language; the forced English only chooses the template.
      {"German texts, English forced", kLanguageGerman, 1,
       "Dialogfeld kann nicht erstellt werden: ENG_EditNothing"},
      {"German", kLanguageGerman, 0, "Dialogfeld kann nicht erstellt werden: DEU_EditNothing"},
  };
  CreatePanelAppContext();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SetCurrentLanguage(c.language);
    HarnessApp().ForceEnglish = c.forceEnglish;
    SharedString value("kept");
    SharedString comment("kept too");
    // Nothing is set to be shown here, since no dialog should open; the one entry expected below
    // is the error message box.
    ModalDialogRecorder recorder;
    // -1 sets the missing template apart from a cancelled dialog, which gives 2. Trim is on, yet
    // the strings must come back untouched.
    EXPECT_EQ(RunSimple2EditDialog(nullptr, "EditNothing", value, comment, 1), -1);
    EXPECT_STREQ(value.CStr(), "kept");
    EXPECT_STREQ(comment.CStr(), "kept too");
    // Stops the test if there is no message, as the next lines read the first entry.
    ASSERT_EQ(recorder.Dialogs().size(), 1u);
    EXPECT_EQ(recorder.Dialogs()[0].text, c.wantMessage);
    EXPECT_EQ(recorder.Dialogs()[0].title, "Brask Admin");
    EXPECT_EQ(recorder.Dialogs()[0].icon, wxICON_ERROR);
  }
}

TEST_F(SimpleEditDialogTest, EveryLayoutInEnglishAndGerman) {
  CreatePanelAppContext();
  HarnessApp().ForceEnglish = 0;
  for (const uint32_t language : {kLanguageEnglish, kLanguageGerman}) {
    SetCurrentLanguage(language);
    // A name added to the list gets its pictures without a change here, as long as its layout fits
    // the two text form; another layout needs its own branch in the call below.
    for (const char* name : kEditTemplateNames) {
      SCOPED_TRACE(name);
      ModalDialogRecorder recorder;
      std::string path;
      recorder.LetShow([&](wxDialog& dialog) {
        ForeignWindow shown;
        // The picture needs the window on the screen. Unlike in Drive(), not finding it is a
        // failure here.
        EXPECT_TRUE(PumpEventsUntil(
            [&] { return FindProcessWindow(getpid(), shown, dialog.GetTitle().utf8_string()); },
            milliseconds(5000)));
        // Template and language make the name unique, for example edit-EditDKIM-de.png, so no
        // picture overwrites another.
        path = SaveWindow(dialog, std::string("edit-") + name + "-" +
                                      (language == kLanguageGerman ? "de" : "en") + ".png");
        dialog.EndModal(wxID_CANCEL);
      });
      SharedString texts[5];
      int32_t check1 = 1;
      int32_t check2 = 0;
      // The runner has to match the fields of the template: five texts, three texts with two
      // boxes, or two texts for the remaining names. The conversion to std::string makes this a
      // comparison of characters; with plain pointers == would compare addresses.
      const int result = std::string(name) == "EditDKIM"
                             ? RunSimple5EditDialog(nullptr, name, texts[0], texts[1], texts[2],
                                                    texts[3], texts[4], 0)
                         : std::string(name) == "EditSMIMEVrfy"
                             ? RunSimple3l2EditDialog(nullptr, name, texts[0], texts[1], texts[2],
                                                      check1, check2, 0)
                             : RunSimple2EditDialog(nullptr, name, texts[0], texts[1], 0);
      // The callback ended the dialog with Cancel, so 2 is expected; -1 would mean that the
      // template is missing.
      EXPECT_EQ(result, 2);
      EXPECT_FALSE(path.empty());
    }
  }
}

} // namespace
} // namespace brask
