// The domain list dialog driven through the input simulator: the enabled buttons as lines come
// and go, Cancel after additions, OK without a change, OK after "brask.ini" changed on disk, the
// double click, and screenshots in English and German.
#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/process_state.h"
#include "panel/resources/list_dialog_templates.h"
#include "panel/shell/domain_list_dialog.h"
#include "panel/shell/panel_app_context.h"
#include "panel/shell/simple_edit_dialogs.h"

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>

#include <unistd.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/foundation/file_bytes.h"
#include "tests/panel/harness/gui_driver.h"
#include "tests/panel/harness/gui_toolkit.h"
#include "tests/panel/harness/modal_recorder.h"
#include "tests/panel/harness/panel_gui_test.h"
#include "tests/panel/harness/x11_windows.h"

namespace brask {
namespace {

using std::chrono::milliseconds;

// The enabled state of the list box and the buttons New, Edit, Delete.
struct DomainEnabled {
  bool list;
  bool newButton;
  bool editButton;
  bool deleteButton;

  // Compares the four flags together, so a test can check the whole state with one EXPECT_EQ
  // against a constant.
  bool operator==(const DomainEnabled&) const = default;
};

DomainEnabled DomainEnabledOf(wxDialog& dialog) {
  return {FindControl(&dialog, kCtlDomainList)->IsEnabled(),
          FindControl(&dialog, kCtlDomainNew)->IsEnabled(),
          FindControl(&dialog, kCtlDomainEdit)->IsEnabled(),
          FindControl(&dialog, kCtlDomainDelete)->IsEnabled()};
}

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of DomainEnabled. Without it a failed comparison would not show the flags by name.
void PrintTo(const DomainEnabled& e, std::ostream* out) {
  *out << "{list " << e.list << ", new " << e.newButton << ", edit " << e.editButton << ", delete "
       << e.deleteButton << "}";
}

class DomainListDialogTest : public PanelGuiTest {
protected:
  // Puts back the language and the ForceEnglish flag that the screenshot test changes. It also
  // runs after a failed assertion, so the next test does not start in German. The base class goes
  // last, after both are restored.
  void TearDown() override {
    SetCurrentLanguage(kLanguageEnglish);
    HarnessApp().ForceEnglish = 1;
    PanelGuiTest::TearDown();
  }

  // The order matters: the context must exist before GetAppContext() is used, and the file must be
  // written and the keys registered before Load(). Binary mode keeps the "\r\n" of fileText as
  // given, which the byte comparisons rely on. A failed ASSERT_TRUE here returns from this helper
  // only; the test body goes on.
  void Open(const std::string& fileText) {
    CreatePanelAppContext();
    std::ofstream(IniPath(), std::ios::binary | std::ios::trunc) << fileText;
    GetAppContext()->OpenConfig("brask.ini");
    RegisterConfigKeysOn(*Store());
    ASSERT_TRUE(Store()->Load());
  }

  static ConfigStore* Store() { return GetAppContext()->GetConfig(); }

  std::filesystem::path IniPath() const { return ProgramFolder() / "brask.ini"; }

  // Runs the dialog; whileShown acts on it once it is on the screen (and must end it). Entry
  // dialogs are answered from entries; message boxes with messageAnswer.
  int RunDialog(const std::function<void(wxDialog&)>& whileShown,
                std::deque<std::pair<std::string, std::string>> entries = {},
                int messageAnswer = wxID_YES) {
    // Only the messages are reset for a run; shownValues_ keeps growing if a test runs the dialog
    // more than once.
    messages_.clear();
    ModalDialogRecorder recorder;
    recorder.AnswerMessageBoxes(messageAnswer);
    // The callback runs while RunDomainListDialog below is still blocked in the modal dialog, so
    // the steps of a test happen inside that call.
    recorder.LetShow([&](wxDialog& dialog) {
      ForeignWindow shown;
      EXPECT_TRUE(PumpEventsUntil(
          [&] { return FindProcessWindow(getpid(), shown, dialog.GetTitle().utf8_string()); },
          milliseconds(5000)));
      FocusForeignWindow(shown);
      PumpEventsFor(milliseconds(100));
      // From now on the entry dialogs are answered without showing.
      recorder.AnswerWith([&](wxDialog& entry) -> int {
        // The cast gives null for a dialog of another class. That case and an exhausted queue fail
        // the test but still answer with Cancel, so the run can go on to its end.
        auto* edit = dynamic_cast<Cwm_Simple2EditDlg*>(&entry);
        if (edit == nullptr || entries.empty()) {
          ADD_FAILURE() << "unexpected dialog";
          return wxID_CANCEL;
        }
        // Records what the dialog was prefilled with, before the next line overwrites it with the
        // scripted answer.
        shownValues_.push_back(edit->value.utf8_string());
        edit->value = wxString::FromUTF8(entries.front().first);
        edit->comment = wxString::FromUTF8(entries.front().second);
        entries.pop_front();
        return wxID_OK;
      });
      whileShown(dialog);
      // Without this fallback a dialog that whileShown left open would keep RunDomainListDialog
      // from returning, and the test would hang instead of failing.
      if (dialog.IsModal()) {
        ADD_FAILURE() << "the dialog stayed open";
        dialog.EndModal(wxID_CANCEL);
      }
    });
    const int result = RunDomainListDialog(nullptr);
    // Keeps message boxes only, so the counts tests make on messages_ are not affected by other
    // recorded dialogs.
    for (const RecordedDialog& record : recorder.Dialogs()) {
      if (record.className == "wxMessageDialog") {
        messages_.push_back(record);
      }
    }
    // A leftover pair means fewer entry dialogs were opened than the test scripted.
    EXPECT_TRUE(entries.empty());
    return result;
  }

  // Pumps events for a moment after the click so that its effects have taken place before the
  // caller reads the list or the buttons.
  static void Click(wxDialog& dialog, int id) {
    EXPECT_TRUE(ClickControl(FindControl(&dialog, id)));
    PumpEventsFor(milliseconds(50));
  }

  // Returns the lines as UTF-8 in the order the list box shows them, so comparisons check the
  // order too.
  static std::vector<std::string> Lines(wxDialog& dialog) {
    auto* box = dynamic_cast<wxListBox*>(FindControl(&dialog, kCtlDomainList));
    std::vector<std::string> lines;
    for (unsigned int i = 0; i < box->GetCount(); ++i) {
      lines.push_back(box->GetString(i).utf8_string());
    }
    return lines;
  }

  std::vector<RecordedDialog> messages_;
  std::vector<std::string> shownValues_;
};

// The flags stand in the order list, New, Edit, Delete. With an empty list only the list and New
// are enabled.
constexpr DomainEnabled kDomainNewOnly{true, true, false, false};
constexpr DomainEnabled kDomainAll{true, true, true, true};

TEST_F(DomainListDialogTest, ButtonsFollowTheLinesAndCancelLeavesTheFile) {
  // Has no ExchInboundDomain line, so the dialog starts empty. The comment line and the other key
  // would reveal a rewrite of the file.
  const std::string file = "; first line\r\nSMTPInvalidDomain=x.example\r\n";
  Open(file);
  const int result = RunDialog(
      [&](wxDialog& dialog) {
        EXPECT_EQ(dialog.GetTitle(), "E-mail domain on Exchange");
        EXPECT_EQ(DomainEnabledOf(dialog), kDomainNewOnly);
        Click(dialog, kCtlDomainNew);
        EXPECT_EQ(Lines(dialog), (std::vector<std::string>{"b.example"}));
        EXPECT_EQ(DomainEnabledOf(dialog), kDomainAll);
        Click(dialog, kCtlDomainNew);
        // The second entry, a.example, appears above b.example: a new line goes to its sorted
        // place, not to the end.
        EXPECT_EQ(Lines(dialog), (std::vector<std::string>{"a.example", "b.example"}));
        // Select both lines (a click, then a click with Shift) and delete them.
        auto* box = dynamic_cast<wxListBox*>(FindControl(&dialog, kCtlDomainList));
        // In a list box with multiple selection, the second call adds to the selection instead of
        // replacing it.
        box->SetSelection(0);
        box->SetSelection(1);
        // Delete asks first; the default answer wxID_YES of RunDialog confirms it, and this is the
        // single message counted below.
        Click(dialog, kCtlDomainDelete);
        EXPECT_TRUE(Lines(dialog).empty());
        EXPECT_EQ(DomainEnabledOf(dialog), kDomainNewOnly);
        // Leaves c.example in the list, so Cancel has an addition to discard.
        Click(dialog, kCtlDomainNew);
        EXPECT_EQ(DomainEnabledOf(dialog), kDomainAll);
        Click(dialog, wxID_CANCEL);
      },
      {{"b.example", ""}, {"a.example", "first"}, {"c.example", ""}});
  EXPECT_EQ(result, 2);
  ASSERT_EQ(messages_.size(), 1U);
  EXPECT_EQ(messages_[0].text, "Delete selected items?");
  EXPECT_EQ(FileBytes(IniPath()), file);
  EXPECT_EQ(Store()->GetTextListByName("ExchInboundDomain").Count(), 0U);
}

TEST_F(DomainListDialogTest, OkWithoutAChangeWritesTheKeyBack) {
  // Written back in line order, with the comments, in the writer's form.
  Open("ExchInboundDomain = b.example;second\r\nExchInboundDomain=a.example\r\n");
  const int result = RunDialog([&](wxDialog& dialog) {
    EXPECT_EQ(DomainEnabledOf(dialog), kDomainAll);
    EXPECT_EQ(Lines(dialog), (std::vector<std::string>{"a.example", "b.example"}));
    Click(dialog, wxID_OK);
  });
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(messages_.empty());
  // The input had b.example first, spaces around "=" and none before ";". The output has a.example
  // first, no spaces around "=" and one before ";".
  EXPECT_EQ(FileBytes(IniPath()),
            "ExchInboundDomain=a.example\r\nExchInboundDomain=b.example ;second\r\n");
}

TEST_F(DomainListDialogTest, DoubleClickEditsTheLine) {
  Open("ExchInboundDomain=a.example\r\nExchInboundDomain=b.example\r\n");
  const int result = RunDialog(
      [&](wxDialog& dialog) {
        auto* box = dynamic_cast<wxListBox*>(FindControl(&dialog, kCtlDomainList));
        wxCommandEvent event(wxEVT_LISTBOX_DCLICK, kCtlDomainList);
        event.SetEventObject(box);
        event.SetInt(0);
        // ProcessEvent returns after the handler has run, entry dialog included, so the lines can
        // be read at once.
        box->GetEventHandler()->ProcessEvent(event);
        // The edited line keeps its place: c.example stays above b.example and is not sorted
        // again.
        EXPECT_EQ(Lines(dialog), (std::vector<std::string>{"c.example", "b.example"}));
        Click(dialog, wxID_OK);
      },
      {{"c.example", "edited"}});
  EXPECT_EQ(result, 1);
  EXPECT_EQ(shownValues_, (std::vector<std::string>{"a.example"}));
  EXPECT_EQ(FileBytes(IniPath()),
            "ExchInboundDomain=c.example ;edited\r\nExchInboundDomain=b.example\r\n");
}

TEST_F(DomainListDialogTest, OkAfterTheFileChangedOnDiskReportsAndKeepsTheList) {
  Open("ExchInboundDomain=a.example\r\n");
  const std::string changed = "ExchInboundDomain=a.example\r\nSMTPInvalidDomain=z.example\r\n";
  const int result = RunDialog(
      [&](wxDialog& dialog) {
        Click(dialog, kCtlDomainNew);
        // Someone else writes the file meanwhile (a modification time set two seconds later).
        std::ofstream(IniPath(), std::ios::binary | std::ios::trunc) << changed;
        // The explicit step makes the time differ even if both writes fall within one tick of the
        // file system's clock.
        const auto later = std::filesystem::last_write_time(IniPath()) + std::chrono::seconds(2);
        std::filesystem::last_write_time(IniPath(), later);
        Click(dialog, wxID_OK);
      },
      {{"b.example", ""}});
  // The result is that of OK although the file could not be written; the failure shows only in the
  // message.
  EXPECT_EQ(result, 1);
  ASSERT_EQ(messages_.size(), 1U);
  EXPECT_EQ(messages_[0].text,
            "Unable to write brask.ini!\nEither the file is write protected or it was changed "
            "manually or through BraskGate.\nRestart BraskPanel and retry the operation.");
  EXPECT_EQ(messages_[0].title, "Brask Admin");
  EXPECT_EQ(messages_[0].icon, wxICON_ERROR);
  EXPECT_EQ(FileBytes(IniPath()), changed);
  const StringArray& kept = Store()->GetTextListByName("ExchInboundDomain");
  // Stops the test before At() is called on missing elements. At() counts from 1 here, so the two
  // lines are At(1) and At(2).
  ASSERT_EQ(kept.Count(), 2U);
  EXPECT_STREQ(kept.At(1)->CStr(), "a.example");
  EXPECT_STREQ(kept.At(2)->CStr(), "b.example");
}

TEST_F(DomainListDialogTest, ScreenshotsInEnglishAndGerman) {
  Open("ExchInboundDomain=example.com ;head office\r\nExchInboundDomain=example.org\r\n");
  HarnessApp().ForceEnglish = 0;
  for (const uint32_t language : {kLanguageEnglish, kLanguageGerman}) {
    SetCurrentLanguage(language);
    const char* suffix = language == kLanguageGerman ? "de" : "en";
    std::string path;
    const int result = RunDialog([&](wxDialog& dialog) {
      EXPECT_EQ(dialog.GetTitle().utf8_string(), language == kLanguageGerman
                                                     ? "E-Mail-Dom\xC3\xA4ne auf Exchange"
                                                     : "E-mail domain on Exchange");
      // Taken while the dialog is still on the screen, before Cancel. The path is checked for
      // being empty after the run.
      path = SaveWindow(dialog, std::string("domlist-") + suffix + ".png");
      Click(dialog, wxID_CANCEL);
    });
    EXPECT_EQ(result, 2);
    EXPECT_FALSE(path.empty());
  }
}

} // namespace
} // namespace brask
