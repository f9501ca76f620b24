// Message boxes as the user gets them: icon, buttons, title and text through the modal-dialog
// hook, the dialog that raised a box as its owner (the main window while no dialog is open and
// the main window exists), the texts in the chosen language.
#include "foundation/message_text.h"
#include "foundation/process_state.h"
#include "panel/frame/main_window.h"
#include "panel/resources/panel_texts.h"
#include "panel/shell/admin_app.h"
#include "panel/shell/admin_message.h"
#include "panel/shell/panel_app_context.h"
#include "panel/shell/simple_edit_dialogs.h"

#include <gtest/gtest.h>
#include <wx/dialog.h>

#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/panel/harness/gui_driver.h"
#include "tests/panel/harness/gui_toolkit.h"
#include "tests/panel/harness/modal_recorder.h"
#include "tests/panel/harness/panel_gui_test.h"
#include "tests/panel/harness/x11_windows.h"

namespace brask {
namespace {

// Raises message boxes inside the running toolkit and checks what the modal-dialog recorder saw:
// icon, buttons, title, text and parent window. A box takes its owner from the state at the moment
// it is shown, so the tests create and destroy windows or nest dialogs between boxes. Language,
// the ForceEnglish switch and the application context are shared by the whole process, and the
// tests set them before raising a box. The last test lets the box appear and answers it with a key
// press.
class AdminMessageGuiTest : public PanelGuiTest {
protected:
  void TearDown() override {
    SetCurrentLanguage(kLanguageEnglish);
    HarnessApp().ForceEnglish = 1;
    PanelGuiTest::TearDown();
  }
};

TEST_F(AdminMessageGuiTest, BoxesShowIconButtonsTitleAndChainedText) {
  struct Case {
    const char* label;
    uint32_t style;
    const char* title;
    long wantIcon;
    long wantButtons;
    const char* wantTitle;
  };

  // The recorder reports icon and buttons separately, so each style is split into two
  // expectations; the blank title also checks that "Info" reaches the box.
  const Case cases[] = {
      {"error", kMessageIconError, kAdminTitle, wxICON_ERROR, wxOK, "Brask Admin"},
      {"information", kMessageIconInformation, kAdminTitle, wxICON_INFORMATION, wxOK,
       "Brask Admin"},
      {"warning with a blank title", kMessageIconWarning, "", wxICON_WARNING, wxOK, "Info"},
      {"Yes and No", kMessageYesNo | kMessageIconQuestion, kAdminTitle, wxICON_QUESTION, wxYES_NO,
       "Brask Admin"},
  };
  CreatePanelAppContext();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh recorder for each case keeps the count at one box and index 0 on the current one.
    ModalDialogRecorder recorder;
    // The temporary message lives until the end of the full expression, so Show, applied last,
    // still sees all the appended text.
    AdminMessage(c.style, c.title)
        .AppendText("Unable to start your WWW browser!")
        .AppendText("\n")
        .AppendText(SharedString("http://example.org/"))
        .Apply(AdminMessage::Show);
    ASSERT_EQ(recorder.Dialogs().size(), 1u);
    const RecordedDialog& box = recorder.Dialogs()[0];
    EXPECT_EQ(box.className, "wxMessageDialog");
    EXPECT_EQ(box.title, c.wantTitle);
    EXPECT_EQ(box.text, "Unable to start your WWW browser!\nhttp://example.org/");
    EXPECT_EQ(box.icon, c.wantIcon);
    EXPECT_EQ(box.buttons, c.wantButtons);
  }
}

TEST_F(AdminMessageGuiTest, MainWindowOwnsBoxesUntilItIsGone) {
  Cwm_MainWnd* window = NewMainWindow();
  ASSERT_NE(window, nullptr);
  wxTheApp->SetTopWindow(window);
  PanelAppContext* context = CreatePanelAppContext();
  // The top window is set first, because this call takes the owner from it; without a main window
  // the owner would be null.
  context->SetOwnerFromMainWindow();
  ModalDialogRecorder recorder;
  AdminMessage(kMessageIconInformation, kAdminTitle).AppendText("a").Apply(AdminMessage::Show);

  // The context must notice that its owner has been destroyed; a stale pointer here would become
  // the parent of the next box.
  DestroyAllTopLevelWindows();
  EXPECT_EQ(context->OwnerWindow(), nullptr);
  AdminMessage(kMessageIconInformation, kAdminTitle).AppendText("b").Apply(AdminMessage::Show);

  ASSERT_EQ(recorder.Dialogs().size(), 2u);
  // The window no longer exists at this point, so its pointer is only compared, not followed.
  EXPECT_EQ(recorder.Dialogs()[0].parent, window);
  EXPECT_EQ(recorder.Dialogs()[1].parent, nullptr);
}

TEST_F(AdminMessageGuiTest, ABoxBelongsToTheDialogThatRaisedIt) {
  // A dialog over the main window raises a box and opens a second dialog over itself, which
  // raises one too; once both are closed a box belongs to the main window again.
  Cwm_MainWnd* window = NewMainWindow();
  ASSERT_NE(window, nullptr);
  wxTheApp->SetTopWindow(window);
  CreatePanelAppContext()->SetOwnerFromMainWindow();
  ASSERT_TRUE(WaitUntilShown(*window));
  ModalDialogRecorder recorder;
  // Message boxes are answered with OK right away, so only the edit dialogs reach the callback
  // below; otherwise the dialogs list would hold more than two entries.
  recorder.AnswerMessageBoxes(wxID_OK);
  std::vector<wxWindow*> dialogs;
  // The callback runs inside itself: the first call opens a second edit dialog, whose callback
  // finishes before RunSimpleEditDialog returns to the first.
  recorder.LetShow([&](wxDialog& dialog) {
    dialogs.push_back(&dialog);
    // Taken once and kept, because the nested call raises the size to 2 before the outer call is
    // done.
    const bool outer = dialogs.size() == 1;
    AdminMessage(kMessageIconWarning, kAdminTitle)
        .AppendText(outer ? "outer" : "inner")
        .Apply(AdminMessage::Show);
    // Only the first dialog opens another one; without this test the nesting would not end.
    if (outer) {
      SharedString value;
      EXPECT_EQ(RunSimpleEditDialog(&dialog, "EditIP", value, 0), 2);
    }
    dialog.EndModal(wxID_CANCEL);
  });
  SharedString value;
  EXPECT_EQ(RunSimpleEditDialog(window, "EditIP", value, 0), 2);
  AdminMessage(kMessageIconWarning, kAdminTitle).AppendText("after").Apply(AdminMessage::Show);

  ASSERT_EQ(dialogs.size(), 2u);
  // The recorder also lists the two edit dialogs, so the message boxes are picked out by class
  // name and paired with their parents.
  std::vector<std::pair<std::string, wxWindow*>> boxes;
  for (const RecordedDialog& record : recorder.Dialogs()) {
    if (record.className == "wxMessageDialog") {
      boxes.emplace_back(record.text, record.parent);
    }
  }
  // The order counts as well: "outer" is shown before the second dialog opens, and "after" once
  // both are closed.
  const std::vector<std::pair<std::string, wxWindow*>> want = {
      {"outer", dialogs[0]}, {"inner", dialogs[1]}, {"after", window}};
  EXPECT_EQ(boxes, want);
}

TEST_F(AdminMessageGuiTest, OwnerSetBeforeAnyMainWindowIsNone) {
  PanelAppContext* context = CreatePanelAppContext();
  // There is no main window to take, and the call must accept that and leave the owner null.
  context->SetOwnerFromMainWindow();
  EXPECT_EQ(context->OwnerWindow(), nullptr);
  ModalDialogRecorder recorder;
  AdminMessage(kMessageIconError, kAdminTitle).AppendText("x").Apply(AdminMessage::Show);
  ASSERT_EQ(recorder.Dialogs().size(), 1u);
  EXPECT_EQ(recorder.Dialogs()[0].parent, nullptr);
}

TEST_F(AdminMessageGuiTest, TextsFollowTheLanguageAndResourceNamesTheApplication) {
  struct Case {
    const char* label;
    bool withContext;
    int32_t forceEnglish;
    uint32_t language;
    const char* wantName;
    const char* wantText;
  };

  // Two independent choices are tested. The text follows the current language alone, while the
  // resource prefix also needs a context and ForceEnglish at 0. Forced English with German set
  // therefore gives "ENG_MENU" beside a German text, and French without a context gives "ENG_MENU"
  // beside a French one.
  const Case cases[] = {
      {"English forced", true, 1, kLanguageGerman, "ENG_MENU",
       "Fenster kann nicht erstellt werden: Main"},
      {"German", true, 0, kLanguageGerman, "DEU_MENU", "Fenster kann nicht erstellt werden: Main"},
      {"Spanish", true, 0, kLanguageSpanish, "SPA_MENU", "No se puede crear la ventana: Main"},
      {"no context", false, 0, kLanguageFrench, "ENG_MENU",
       "Impossible de créer la fenêtre : Main"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Both branches set the state outright, since the context made for one case would otherwise
    // still be there in the next.
    if (c.withContext) {
      CreatePanelAppContext();
    } else {
      DeleteAppContext();
    }
    SetCurrentLanguage(c.language);
    HarnessApp().ForceEnglish = c.forceEnglish;
    EXPECT_STREQ(HarnessApp().ResourceName("MENU").CStr(), c.wantName);
    ModalDialogRecorder recorder;
    AdminMessage(kMessageIconError, kAdminTitle)
        .AppendText(GetLocalizedText(kRowUnableToCreateWindow))
        .AppendText(kMainWindowName)
        .Apply(AdminMessage::Show);
    ASSERT_EQ(recorder.Dialogs().size(), 1u);
    EXPECT_EQ(recorder.Dialogs()[0].text, c.wantText);
  }
}

TEST_F(AdminMessageGuiTest, ShownBoxIsAnsweredByThePersonsKey) {
  CreatePanelAppContext();
  ModalDialogRecorder recorder;
  bool shot = false;
  // Runs while the box is open. The dialog argument goes unused because the window on screen is
  // looked up by process and title instead.
  recorder.LetShow([&](wxDialog& /*box*/) {
    // Without a window manager nothing gives the box the focus: the test does, as a click
    // would.
    ForeignWindow box;
    // The search also fills in the position and size of the box, which the screenshot below needs.
    ASSERT_TRUE(PumpEventsUntil([&] { return FindProcessWindow(getpid(), box, kAdminTitle); },
                                std::chrono::milliseconds(10000)));
    // Leaves time for the box to be painted before the picture is taken.
    PumpEventsFor(std::chrono::milliseconds(300));
    shot = !SaveScreenRect(wxRect(box.x, box.y, box.width, box.height), "admin-message-error.png")
                .empty();
    FocusForeignWindow(box);
    // The focus change has to arrive before the key is sent, or Return would not reach the box.
    PumpEventsFor(std::chrono::milliseconds(100));
    (void)PressKey(WXK_RETURN);
  });
  // Set before the message is built, because GetLocalizedText picks the language when it is
  // called.
  SetCurrentLanguage(kLanguageGerman);
  AdminMessage(kMessageIconError, kAdminTitle)
      .AppendText(GetLocalizedText(kRowUnableToCreateWindow))
      .AppendText(kMainWindowName)
      .Apply(AdminMessage::Show);
  // Checked after the box has closed; it stays false if the callback stopped early or the picture
  // was not saved.
  EXPECT_TRUE(shot);
  ASSERT_EQ(recorder.Dialogs().size(), 1u);
}

} // namespace
} // namespace brask
