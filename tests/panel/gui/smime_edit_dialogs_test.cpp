// The S/MIME certificate, decryption and policy entry dialogs as the user drives them: the
// certificate list without repeats (letter case ignored), a typed certificate name, blank fields
// refused with the dialog left open (the comment too), the decryption switches, the policy's
// option mask and action, Cancel, a missing template, and screenshots in English and German.
#include "foundation/process_state.h"
#include "panel/resources/edit_templates.h"
#include "panel/shell/panel_app_context.h"
#include "panel/shell/smime_edit_dialogs.h"

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/checklst.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/foundation/std_strings.h"
#include "tests/panel/harness/gui_driver.h"
#include "tests/panel/harness/gui_toolkit.h"
#include "tests/panel/harness/modal_recorder.h"
#include "tests/panel/harness/panel_gui_test.h"
#include "tests/panel/harness/panel_messages.h"

namespace brask {
namespace {

using std::chrono::milliseconds;

// What the user does: texts typed into fields (the combo box's edit too), clicks on check boxes,
// then OK (or Cancel). A refused OK leaves the dialog open; the focused field is noted and the
// dialog cancelled.
struct SmimeScript {
  // Pairs of control id and text. They are entered in this order, and all of them before the first
  // click.
  std::vector<std::pair<int, std::string>> texts;
  std::vector<int> clicks;
  // False presses Cancel instead, still after the texts and clicks, so a Cancel case shows that
  // entered values are thrown away.
  bool ok = true;
};

// Filled by DriveSmime while the dialog is open and compared by the test after the run. The lists
// hold the state before any input, while the focus is read after the final button.
struct SmimeSeen {
  std::vector<std::string> comboItems;
  // 1 or 0 for each check box found, kCtlEditCheck1 first. Stays empty when the template has
  // neither box.
  std::vector<int> shownChecks;
  bool stayedOpen = false;
  // Stays 0 when the button closed the dialog, and also when no window had the focus after a
  // refusal.
  int focusedId = 0;
  std::vector<std::string> messages;
};

// Runs inside the modal loop, as the recorder's callback. The controls are read first, so that
// seen tells what the dialog made of the caller's values and not what the script did to them. The
// checks are EXPECTs, not ASSERTs: a failed step still goes on to the code that closes the dialog,
// and without that the run under test would not return.
void DriveSmime(wxDialog& dialog, const SmimeScript& script, SmimeSeen& seen) {
  EXPECT_TRUE(WaitUntilShown(dialog));
  // The cast gives null for a missing control or one of another type. comboItems then stays empty
  // and the test's comparison reports it.
  if (auto* combo = dynamic_cast<wxComboBox*>(FindControl(&dialog, kCtlEditCertificate))) {
    for (unsigned i = 0; i < combo->GetCount(); ++i) {
      seen.comboItems.push_back(combo->GetString(i).utf8_string());
    }
  }
  // The fixed order gives the vector its meaning: verify = 1 and remove = 0 are expected as {1,
  // 0}.
  for (const int id : {kCtlEditCheck1, kCtlEditCheck2}) {
    if (auto* box = dynamic_cast<wxCheckBox*>(FindControl(&dialog, id))) {
      seen.shownChecks.push_back(box->IsChecked() ? 1 : 0);
    }
  }
  for (const auto& [id, text] : script.texts) {
    wxWindow* control = FindControl(&dialog, id);
    // Text controls and combo boxes both derive from wxTextEntry, so one cast serves both. The
    // field opens with the caller's value. Emptying it first leaves the typed text alone, which
    // the blank cases need: "   " typed next to "c" would not be blank. ChangeValue sends no text
    // event.
    if (auto* entry = dynamic_cast<wxTextEntry*>(control)) {
      entry->ChangeValue("");
    }
    EXPECT_TRUE(TypeIntoControl(control, text.c_str())) << id;
  }
  for (const int id : script.clicks) {
    EXPECT_TRUE(ClickControl(FindControl(&dialog, id)));
  }
  EXPECT_TRUE(ClickControl(FindControl(&dialog, script.ok ? wxID_OK : wxID_CANCEL)));
  // An accepted button has already ended the modal state here, so a dialog that is still modal has
  // refused the OK.
  if (dialog.IsModal()) {
    seen.stayedOpen = true;
    // Read before Cancel is pressed below, because that click can move the focus.
    const wxWindow* focus = wxWindow::FindFocus();
    seen.focusedId = focus != nullptr ? focus->GetId() : 0;
    // The combo box's edit is a child of the combo box.
    if (focus != nullptr && focus->GetParent() != nullptr &&
        focus->GetParent()->GetId() == kCtlEditCertificate) {
      seen.focusedId = kCtlEditCertificate;
    }
    // This Cancel is why a refused OK comes back as result 2, though the script asked for OK.
    EXPECT_TRUE(ClickControl(FindControl(&dialog, wxID_CANCEL)));
  }
  // The last way out: if the Cancel click had no effect, the dialog is ended directly so that the
  // run returns and the test fails instead of hanging.
  if (dialog.IsModal()) {
    dialog.EndModal(wxID_CANCEL);
  }
}

// The runner opens a modal dialog and blocks until it closes; DriveSmime is called in the
// meantime. script and seen are captured by reference, which holds because the runner returns
// before this function does.
int RunSmimeScripted(const std::function<int()>& runner, const SmimeScript& script,
                     SmimeSeen& seen) {
  ModalDialogRecorder recorder;
  // Has to be set before the run: a refusal puts a message box over the dialog, and the script
  // itself does nothing to close that box.
  recorder.AnswerMessageBoxes(wxID_OK);
  recorder.LetShow([&](wxDialog& dialog) { DriveSmime(dialog, script, seen); });
  const int result = runner();
  for (const RecordedDialog& record : recorder.Dialogs()) {
    // Only message boxes count as messages. Any other dialog on record is passed over, so an
    // accepted run compares equal to an empty list.
    if (record.className == "wxMessageDialog") {
      seen.messages.push_back(record.text);
    }
  }
  return result;
}

class SmimeEditDialogTest : public PanelGuiTest {
protected:
  // The screenshot tests leave German and ForceEnglish = 0 behind. Both are put back here and not
  // at the end of those tests, so that a test cut short by an ASSERT cannot pass them on to the
  // next one.
  void TearDown() override {
    SetCurrentLanguage(kLanguageEnglish);
    HarnessApp().ForceEnglish = 1;
    PanelGuiTest::TearDown();
  }
};

// Each case starts from the same values (c, f@x, t@x, a.pem, verify 1, remove 0), runs one of the
// two dialogs over them and compares what the caller's variables hold afterwards.
TEST_F(SmimeEditDialogTest, CertificateAndDecryptionDialogs) {
  struct Case {
    const char* label;
    bool decryption;
    SmimeScript script;
    // 1 after an accepted OK, 2 after Cancel, including the Cancel that DriveSmime presses after a
    // refusal.
    int wantResult;
    const char* wantFields; // comment|from|to|certificate after the run
    // The certificate dialog is not given the two switches, so its cases expect the starting
    // values 1 and 0.
    int32_t wantVerify;
    int32_t wantRemove;
    std::vector<std::string> wantMessages;
    int wantFocus; // the field a refusal left focused (0: none)
  };

  // The certificate "other.pem " keeps its trailing blank: only a wholly blank field is refused,
  // and an accepted one is not trimmed. In the refused cases the old values are expected, so
  // neither the refused OK nor the Cancel after it may write to the caller's variables. In the
  // last case the first box takes verify from 1 to 0 and the second takes remove from 0 to 1.
  const Case cases[] = {
      {"typed name not in the list comes back as typed",
       false,
       {{{kCtlEditCertificate, "other.pem "}}, {}, true},
       1,
       "c|f@x|t@x|other.pem ",
       1,
       0,
       {},
       0},
      {"blank comment refused like an address",
       false,
       {{{kCtlEditText1, "   "}}, {}, true},
       2,
       "c|f@x|t@x|a.pem",
       1,
       0,
       {kBlank},
       kCtlEditText1},
      {"blank certificate refused",
       false,
       {{{kCtlEditCertificate, " "}}, {}, true},
       2,
       "c|f@x|t@x|a.pem",
       1,
       0,
       {kBlank},
       kCtlEditCertificate},
      {"Cancel after typing leaves every value",
       true,
       {{{kCtlEditComment, "new@x"}}, {kCtlEditCheck1}, false},
       2,
       "c|f@x|t@x|a.pem",
       1,
       0,
       {},
       0},
      {"decryption switches flipped",
       true,
       {{}, {kCtlEditCheck1, kCtlEditCheck2}, true},
       1,
       "c|f@x|t@x|a.pem",
       0,
       1,
       {},
       0},
  };
  CreatePanelAppContext();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Made anew for each case because an accepted dialog writes into them. After the first case
    // the certificate would otherwise start as "other.pem ".
    SharedString comment("c");
    SharedString from("f@x");
    SharedString to("t@x");
    SharedString certificate("a.pem");
    int32_t verify = 1;
    int32_t remove = 0;
    StringArray names;
    // Five names go in and three are expected in the list: "A.pem" and the second "a.pem" both
    // match the first "a.pem", whose spelling stays.
    for (const char* name : {"!!void-certificate!!", "a.pem", "A.pem", "b.pem", "a.pem"}) {
      names.Append(SharedString(name));
    }
    SmimeSeen seen;
    const int result = RunSmimeScripted(
        [&] {
          return c.decryption
                     ? RunSmimeDecrEditDialog(nullptr, kSmimeDecrTemplateName, comment, from, to,
                                              certificate, names, verify, remove, 0)
                     : RunSmimeCertEditDialog(nullptr, kSmimeCertTemplateName, comment, from, to,
                                              certificate, names, 0);
        },
        c.script, seen);
    EXPECT_EQ(result, c.wantResult);
    // Joined into one string, so that a failure shows all four values side by side.
    EXPECT_EQ(Str(comment) + "|" + Str(from) + "|" + Str(to) + "|" + Str(certificate),
              c.wantFields);
    EXPECT_EQ(verify, c.wantVerify);
    EXPECT_EQ(remove, c.wantRemove);
    EXPECT_EQ(seen.messages, c.wantMessages);
    EXPECT_EQ(seen.focusedId, c.wantFocus);
    // Each name once, letter case ignored, in list order.
    EXPECT_EQ(seen.comboItems,
              (std::vector<std::string>{"!!void-certificate!!", "a.pem", "b.pem"}));
    // The certificate dialog has no check boxes, hence the empty list. For decryption, {1, 0} is
    // verify and remove as passed in, before the script's clicks.
    const std::vector<int> wantChecks = c.decryption ? std::vector<int>{1, 0} : std::vector<int>{};
    EXPECT_EQ(seen.shownChecks, wantChecks);
  }
}

// With no template of that name the run returns -1, distinct from 1 for OK and 2 for Cancel, and
// reports the failure in a single error box.
TEST_F(SmimeEditDialogTest, MissingTemplateChangesNothing) {
  CreatePanelAppContext();
  SharedString comment("kept");
  SharedString from("f");
  SharedString to("t");
  SharedString certificate("c");
  int32_t verify = 1;
  int32_t remove = 1;
  ModalDialogRecorder recorder;
  EXPECT_EQ(RunSmimeDecrEditDialog(nullptr, "EditNothing", comment, from, to, certificate,
                                   StringArray(), verify, remove, 0),
            -1);
  // "kept", "f", "t" and "c" in a row: a change to one of the four texts alters the joined string.
  EXPECT_EQ(Str(comment) + Str(from) + Str(to) + Str(certificate), "keptftc");
  // Both switches went in as 1, so the sum falls below 2 if either is cleared.
  EXPECT_EQ(verify + remove, 2);
  // An ASSERT, because the next lines index the first record and must not run on an empty list.
  ASSERT_EQ(recorder.Dialogs().size(), 1u);
  // rfind with position 0 can match only at the start, which makes this a prefix test. What
  // follows the prefix is left unchecked.
  EXPECT_EQ(recorder.Dialogs()[0].text.rfind("Unable to create dialog box: ", 0), 0u);
  EXPECT_EQ(recorder.Dialogs()[0].icon, wxICON_ERROR);
}

// Four runs, two languages by two templates, each saving a picture under its own name, such as
// "edit-" + template + "-de.png". The test checks only that a picture was saved and that Cancel
// came back.
TEST_F(SmimeEditDialogTest, LayoutsInEnglishAndGerman) {
  CreatePanelAppContext();
  HarnessApp().ForceEnglish = 0;
  for (const uint32_t language : {kLanguageEnglish, kLanguageGerman}) {
    SetCurrentLanguage(language);
    for (const char* name : {kSmimeCertTemplateName, kSmimeDecrTemplateName}) {
      SCOPED_TRACE(name);
      ModalDialogRecorder recorder;
      // Declared outside the callback because it is checked after the dialog has gone. It stays
      // empty if the dialog was not shown, so the last check covers that too.
      std::string path;
      recorder.LetShow([&](wxDialog& dialog) {
        EXPECT_TRUE(WaitUntilShown(dialog));
        path = SaveWindow(dialog, std::string("edit-") + name + "-" +
                                      (language == kLanguageGerman ? "de" : "en") + ".png");
        // Ends the dialog without a click; the run turns wxID_CANCEL into its own result 2.
        dialog.EndModal(wxID_CANCEL);
      });
      SharedString texts[4] = {SharedString("all"), SharedString("*"), SharedString("*"),
                               SharedString("signer.pem")};
      StringArray names;
      names.Append(SharedString("!!void-certificate!!"));
      names.Append(SharedString("signer.pem"));
      int32_t verify = 1;
      int32_t remove = 1;
      // The std::string makes this a comparison by content and not by pointer.
      const int result = std::string(name) == kSmimeDecrTemplateName
                             ? RunSmimeDecrEditDialog(nullptr, name, texts[0], texts[1], texts[2],
                                                      texts[3], names, verify, remove, 0)
                             : RunSmimeCertEditDialog(nullptr, name, texts[0], texts[1], texts[2],
                                                      texts[3], names, 0);
      EXPECT_EQ(result, 2);
      EXPECT_FALSE(path.empty());
    }
  }
}

// ---- The policy dialog ----

// What the user does on the policy dialog: options clicked (their check boxes toggled), an
// action chosen (-1: none), a text typed, then OK or Cancel.
struct PolicyScript {
  // Positions in the option list, counted from 0. Each is also the number of the option's bit in
  // the mask.
  std::vector<int> toggles;
  int chooseAction = -1;
  std::vector<std::pair<int, std::string>> texts;
  bool ok = true;
};

struct PolicySeen {
  // Positions ticked when the dialog opened: a mask of 0x05 has bits 0 and 2 set and gives {0, 2}.
  std::vector<int> ticked;
  std::vector<std::string> options;
  std::vector<std::string> actions;
  // Starts at -2 because -1 is a real answer, wxChoice's "no selection". A run that never read the
  // choice therefore cannot pass for one.
  int shownAction = -2;
  bool stayedOpen = false;
};

// Takes down both lists, the ticks and the selection before touching anything, then applies
// toggles, action and texts and presses the button. seen therefore describes how the dialog showed
// the caller's mask and action.
void DrivePolicy(wxDialog& dialog, const PolicyScript& script, PolicySeen& seen) {
  EXPECT_TRUE(WaitUntilShown(dialog));
  auto* list = dynamic_cast<wxCheckListBox*>(FindControl(&dialog, kCtlEditPolicyOptions));
  auto* actions = dynamic_cast<wxChoice*>(FindControl(&dialog, kCtlEditPolicyAction));
  ASSERT_NE(list, nullptr);
  ASSERT_NE(actions, nullptr);
  for (unsigned i = 0; i < list->GetCount(); ++i) {
    seen.options.push_back(list->GetString(i).utf8_string());
    if (list->IsChecked(i)) {
      seen.ticked.push_back(static_cast<int>(i));
    }
  }
  for (unsigned i = 0; i < actions->GetCount(); ++i) {
    seen.actions.push_back(actions->GetString(i).utf8_string());
  }
  seen.shownAction = actions->GetSelection();
  for (const int item : script.toggles) {
    // Check() sends no check-list event, so the new mask can come out right only if the dialog
    // reads the ticks themselves.
    list->Check(static_cast<unsigned>(item), !list->IsChecked(static_cast<unsigned>(item)));
  }
  // 0 is a valid choice, the first action, so only negative values mean "leave it".
  if (script.chooseAction >= 0) {
    EXPECT_TRUE(SendListSelection(&dialog, kCtlEditPolicyAction, script.chooseAction));
  }
  for (const auto& [id, text] : script.texts) {
    EXPECT_TRUE(SendText(&dialog, id, wxString::FromUTF8(text)));
  }
  EXPECT_TRUE(ClickControl(FindControl(&dialog, script.ok ? wxID_OK : wxID_CANCEL)));
  // Reached with a modal dialog only after a refused OK. It is ended directly, which again gives
  // result 2.
  if (dialog.IsModal()) {
    seen.stayedOpen = true;
    dialog.EndModal(wxID_CANCEL);
  }
}

// Bit i of the mask stands for option i, and the action is a position in the action list. Each
// case checks both directions: what the dialog shows for the values passed in, and what it writes
// back.
TEST_F(SmimeEditDialogTest, PolicyDialogMaskAndAction) {
  struct Case {
    const char* label;
    uint32_t mask;
    int32_t action;
    PolicyScript script;
    int wantResult;
    std::vector<int> wantTicked;
    int wantShownAction;
    uint32_t wantMask;
    int32_t wantAction;
    const char* wantComment;
    std::vector<std::string> wantMessages;
  };

  // In the first case the low seven bits of 0xFFFF0005 are 0x05, so items 0 and 2 are ticked and
  // OK builds 0x05 from the ticks alone. In the second, item 0 goes off and item 6 on, giving 1 <<
  // 6 = 0x40. In the third, action 9 lies outside positions 0 to 3, so nothing is selected and -1
  // comes back, while the mask stays 0x02.
  const Case cases[] = {
      {"bits beyond the seven options tick nothing and are dropped on OK",
       0xFFFF0005u,
       2,
       {},
       1,
       {0, 2},
       2,
       0x05u,
       2,
       "policy",
       {}},
      {"ticks and action change",
       0x01u,
       0,
       {{0, 6}, 3, {}, true},
       1,
       {0},
       0,
       0x40u,
       3,
       "policy",
       {}},
      {"stored action outside the list: no selection, OK returns -1",
       0x02u,
       9,
       {},
       1,
       {1},
       -1,
       0x02u,
       -1,
       "policy",
       {}},
      {"Cancel leaves every value",
       0x03u,
       1,
       {{0, 1, 2}, 0, {{kCtlEditText1, "new"}}, false},
       2,
       {0, 1},
       1,
       0x03u,
       1,
       "policy",
       {}},
      {"blank comment refused",
       0x03u,
       1,
       {{}, -1, {{kCtlEditText1, "  "}}, true},
       2,
       {0, 1},
       1,
       0x03u,
       1,
       "policy",
       {kBlank}},
  };
  CreatePanelAppContext();
  // Seven options take bits 0 to 6. The order matters: moving a name changes the bit it stands
  // for.
  StringArray options;
  for (const char* name : {"Unsigned", "Bad signature", "Expired", "Revoked", "Untrusted",
                           "Not encrypted", "Weak cipher"}) {
    options.Append(SharedString(name));
  }
  StringArray actions;
  for (const char* name : {"Accept", "Mark subject", "Reject", "Delete"}) {
    actions.Append(SharedString(name));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SharedString comment("policy");
    SharedString from("*@x");
    SharedString to("*");
    uint32_t mask = c.mask;
    int32_t action = c.action;
    PolicySeen seen;
    std::vector<std::string> messages;
    {
      ModalDialogRecorder recorder;
      recorder.AnswerMessageBoxes(wxID_OK);
      recorder.LetShow([&](wxDialog& dialog) { DrivePolicy(dialog, c.script, seen); });
      const int result = RunSmimePolicyDialog(nullptr, kSmimePolicyTemplateName, comment, from, to,
                                              mask, options, action, actions, 0);
      EXPECT_EQ(result, c.wantResult);
      for (const RecordedDialog& record : recorder.Dialogs()) {
        if (record.className == "wxMessageDialog") {
          messages.push_back(record.text);
        }
      }
    }
    EXPECT_EQ(seen.options.size(), 7u);
    EXPECT_EQ(seen.actions.size(), 4u);
    EXPECT_EQ(seen.ticked, c.wantTicked);
    EXPECT_EQ(seen.shownAction, c.wantShownAction);
    EXPECT_EQ(mask, c.wantMask);
    EXPECT_EQ(action, c.wantAction);
    // No case touches the two addresses, so the end of the string is the same for all of them.
    EXPECT_EQ(Str(comment) + "|" + Str(from) + "|" + Str(to),
              std::string(c.wantComment) + "|*@x|*");
    EXPECT_EQ(messages, c.wantMessages);
    // The dialog stays open exactly in the cases that expect a message, so a refusal without a
    // message fails, and so does a message followed by closing.
    EXPECT_EQ(seen.stayedOpen, !c.wantMessages.empty());
  }
}

TEST_F(SmimeEditDialogTest, PolicyScreenshotsInEnglishAndGerman) {
  CreatePanelAppContext();
  HarnessApp().ForceEnglish = 0;
  StringArray options;
  options.Append(SharedString("Unsigned"));
  options.Append(SharedString("Bad signature"));
  StringArray actions;
  actions.Append(SharedString("Accept"));
  actions.Append(SharedString("Reject"));
  for (const uint32_t language : {kLanguageEnglish, kLanguageGerman}) {
    SetCurrentLanguage(language);
    ModalDialogRecorder recorder;
    std::string path;
    recorder.LetShow([&](wxDialog& dialog) {
      EXPECT_TRUE(WaitUntilShown(dialog));
      path = SaveWindow(dialog, std::string("edit-EditSMIMEPol-") +
                                    (language == kLanguageGerman ? "de" : "en") + ".png");
      dialog.EndModal(wxID_CANCEL);
    });
    SharedString texts[3] = {SharedString("all"), SharedString("*"), SharedString("*")};
    // Mask 1 ticks "Unsigned" and action 1 selects "Reject", so the pictures show both lists with
    // something set.
    uint32_t mask = 1;
    int32_t action = 1;
    EXPECT_EQ(RunSmimePolicyDialog(nullptr, kSmimePolicyTemplateName, texts[0], texts[1], texts[2],
                                   mask, options, action, actions, 0),
              2);
    EXPECT_FALSE(path.empty());
  }
}

} // namespace
} // namespace brask
