// The About box: its caption names the operating system as uname reports it, the two links show
// the configured web and support addresses, the support link opens "mailto:" and the address,
// and screenshots in English and German (the box has one layout for every language).
#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/process_state.h"
#include "panel/resources/about_template.h"
#include "panel/shell/about_dialog.h"
#include "panel/shell/panel_app_context.h"

#include <gtest/gtest.h>
#include <wx/dialog.h>

#include <sys/utsname.h>

#include <fstream>
#include <string>

#include "tests/panel/harness/gui_driver.h"
#include "tests/panel/harness/gui_toolkit.h"
#include "tests/panel/harness/modal_recorder.h"
#include "tests/panel/harness/panel_gui_test.h"

namespace brask {
namespace {

using std::chrono::milliseconds;

// Runs the real About box against a small configuration file and reads its caption, link texts and
// link targets while it is open. The fixture writes the file, creates the application context and
// loads the settings, so the box finds both addresses when it is built. RunAboutDialog blocks
// until the box closes; the tests therefore do their work in a callback given to the recorder, and
// that callback must also end the dialog. Clicks on the support link are checked through the log
// of opened addresses.
class AboutDialogTest : public PanelGuiTest {
protected:
  void SetUp() override {
    PanelGuiTest::SetUp();
    // The file must be in the program folder before Load reads it, and the keys are registered on
    // the opened store before that too.
    std::ofstream(ProgramFolder() / "brask.ini", std::ios::binary)
        << "AdminWebSite=https://brask.test/\r\nAdminSupportAddress=help@brask.test\r\n";
    CreatePanelAppContext();
    GetAppContext()->OpenConfig("brask.ini");
    RegisterConfigKeysOn(*GetAppContext()->GetConfig());
    ASSERT_TRUE(GetAppContext()->GetConfig()->Load());
  }

  void TearDown() override {
    // Language and ForceEnglish outlive a test, and the screenshot test changes both, so they are
    // put back here.
    SetCurrentLanguage(kLanguageEnglish);
    HarnessApp().ForceEnglish = 1;
    PanelGuiTest::TearDown();
  }
};

// Builds the system name, a space and the release at run time, so the expected caption fits
// whichever machine runs the test.
std::string UnameText() {
  utsname names{};
  EXPECT_EQ(uname(&names), 0);
  return std::string(names.sysname) + " " + names.release;
}

TEST_F(AboutDialogTest, CaptionLinksAndTheMailLink) {
  std::string title;
  std::string webText;
  std::string supportText;
  std::string webUrl;
  std::string supportUrl;
  ModalDialogRecorder recorder;
  // The values are copied out while the dialog is alive; the checks after RunAboutDialog use only
  // these strings.
  recorder.LetShow([&](wxDialog& dialog) {
    EXPECT_TRUE(WaitUntilShown(dialog));
    title = dialog.GetTitle().utf8_string();
    webText = FindControl(&dialog, kCtlAboutWebSite)->GetLabel().utf8_string();
    supportText = FindControl(&dialog, kCtlAboutSupport)->GetLabel().utf8_string();
    auto& about = dynamic_cast<Cwm_AboutDlg&>(dialog);
    webUrl = about.webSiteLink.GetURL().CStr();
    supportUrl = about.supportLink.GetURL().CStr();
    EXPECT_TRUE(ClickControl(FindControl(&dialog, kCtlAboutSupport)));
    // Gives the click time to reach the link and be logged before OK ends the dialog.
    PumpEventsFor(milliseconds(300));
    EXPECT_TRUE(ClickControl(FindControl(&dialog, wxID_OK)));
  });
  // OK makes the call return 1; the screenshot test closes with Cancel and expects 2.
  EXPECT_EQ(RunAboutDialog(nullptr), 1);
  ASSERT_EQ(recorder.Dialogs().size(), 1u);
  EXPECT_EQ(recorder.Dialogs()[0].className, "Cwm_AboutDlg");
  EXPECT_EQ(title, "Brask Admin (" + UnameText() + ")");
  EXPECT_EQ(webText, "https://brask.test/");
  EXPECT_EQ(webUrl, "https://brask.test/") << "the text is the address";
  EXPECT_EQ(supportText, "help@brask.test");
  EXPECT_EQ(supportUrl, "mailto:help@brask.test");
  // The log must hold exactly one line: the link opened once, and reading the web link opened
  // nothing.
  EXPECT_EQ(XdgOpenLog(), "mailto:help@brask.test\n");
}

TEST_F(AboutDialogTest, ScreenshotsInEnglishAndGerman) {
  // While this is 1, resource names stay English whatever language is set, so it is cleared before
  // the loop.
  HarnessApp().ForceEnglish = 0;
  for (const uint32_t language : {kLanguageEnglish, kLanguageGerman}) {
    SetCurrentLanguage(language);
    std::string path;
    ModalDialogRecorder recorder;
    recorder.LetShow([&](wxDialog& dialog) {
      EXPECT_TRUE(WaitUntilShown(dialog));
      path = SaveWindow(dialog, std::string("about-") +
                                    (language == kLanguageGerman ? "de" : "en") + ".png");
      dialog.EndModal(wxID_CANCEL);
    });
    EXPECT_EQ(RunAboutDialog(nullptr), 2);
    // The path stays empty if the callback never ran or no picture was saved.
    EXPECT_FALSE(path.empty());
  }
}

} // namespace
} // namespace brask
