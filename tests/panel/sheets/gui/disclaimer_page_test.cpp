// The Disclaimer page on real windows: the text file in its four encodings (made by python3's
// codecs) loaded as the same text and written back in UTF-8, the new rule and file of an empty
// key, the HTML part and the later rules kept, rules the page cannot show left as they are, a
// text file that cannot be replaced reported with both keys unchanged, names outside the program
// folder never written, and the refusal of a blank text.
#include "config/app_context.h"
#include "panel/resources/disclaimer_page_templates.h"
#include "panel/sheets/disclaimer_page.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/foundation/file_bytes.h"
#include "tests/panel/harness/gui_driver.h"
#include "tests/panel/harness/gui_toolkit.h"
#include "tests/panel/sheets/harness/page_helpers.h"
#include "tests/panel/sheets/harness/sheet_driver.h"

namespace brask {
namespace {

// The text of the encoding fixtures as the edit field shows it: every line followed by a line end.
constexpr const char* kFixtureText = "Mit freundlichen Gr\xC3\xBC\xC3\x9F"
                                     "en \xE2\x80\x93 \xC3\xA4 \xE2\x82\xAC\n"
                                     "\n"
                                     "Diese Nachricht ist vertraulich.\n";
// The page puts these three bytes in front of the text it saves, so the tests that compare a whole
// saved file add them to the wanted text.
const std::string kUtf8Bom = "\xEF\xBB\xBF";

// Each test puts its files into the program folder first, then runs the sheet on an ini text and
// compares the bytes left on disk. The sheet has to be closed before files are compared, because
// the save happens on OK.
class DisclaimerPageTest : public SheetGuiTest {
protected:
  std::filesystem::path InFolder(const std::string& name) const { return ProgramFolder() / name; }

  // Binary mode keeps "\r\n" and the encoded fixtures byte for byte, and truncation replaces what
  // an earlier turn of a loop left. The stream is a temporary, so the file is closed at the end of
  // the statement, before a page can read it.
  void PutFile(const std::string& name, const std::string& bytes) const {
    std::ofstream(InFolder(name), std::ios::binary | std::ios::trunc) << bytes;
  }

  // Serves both the input files and written.ref, the wanted result. The bytes are returned
  // undecoded, so a comparison also covers the byte order mark and the line ends.
  static std::string Encoded(const std::string& name) {
    return FileBytes(FixturePath("disclaimer/" + name));
  }

  // Opens the Transit group on the file and runs steps on its one page; steps must close it.
  int OnDisclaimer(const std::string& ini, const std::function<void(SheetSession&)>& steps) {
    // The configuration must be loaded before the sheet opens, since the page fills its controls
    // from it.
    LoadIniText(ini);
    const int result = RunOptions(kOptionsTransit, [&](SheetSession& session) {
      EXPECT_EQ(session.ActivePage(), "IniDisc");
      steps(session);
    });
    // Drops the loaded configuration so that the next call, often the next turn of a loop, starts
    // from its own ini text.
    DeleteAppContext();
    return result;
  }
};

TEST_F(DisclaimerPageTest, EveryEncodingLoadsTheSameTextAndIsWrittenBackInUtf8) {
  // The rule's parts are separated by colons: two address patterns, the text file and, as an
  // optional fourth part, the HTML file. The page edits the third part's file, and d.htm has to
  // come through the save.
  const std::string ini = "OutboundDisclaimer=*:*:d.txt:d.htm\r\n" + kWizardDone;
  for (const char* fixture : {"utf16le-bom.txt", "utf16le.txt", "utf8-bom.txt", "cp1252.txt"}) {
    SCOPED_TRACE(fixture);
    // Written anew in each turn, because the save of the turn before left d.txt in UTF-8 and the
    // next encoding would otherwise go untested.
    PutFile("d.txt", Encoded(fixture));
    std::string shown;
    bool ticked = false;
    const int result = OnDisclaimer(ini, [&](SheetSession& session) {
      // Copied out while the sheet is open, as the controls cannot be asked after OK has closed
      // it.
      ticked = session.IsChecked(kCtlDiscEnable);
      shown = session.FieldText(kCtlDiscText);
      EXPECT_TRUE(session.Press(wxID_OK));
    });
    EXPECT_EQ(result, kOptionsResultOk);
    EXPECT_TRUE(ticked);
    EXPECT_EQ(shown, kFixtureText);
    EXPECT_EQ(MessageTexts(), Lines{});
    // One reference serves all four inputs, so the saved bytes must not depend on the encoding
    // that was loaded.
    EXPECT_EQ(FileBytes(InFolder("d.txt")), Encoded("written.ref"));
    EXPECT_EQ(IniBytes(), ini) << "the rule keeps its HTML part";
  }
}

TEST_F(DisclaimerPageTest, AnEmptyKeyShowsOffAndASavedTextCreatesTheDefaultFile) {
  bool ticked = true;
  bool textEnabled = true;
  // kWizardDone alone brings no disclaimer rule, so the page has neither a text nor a file name to
  // start from.
  const int result = OnDisclaimer(kWizardDone, [&](SheetSession& session) {
    ticked = session.IsChecked(kCtlDiscEnable);
    textEnabled = session.IsEnabled(kCtlDiscText);
    EXPECT_EQ(session.FieldText(kCtlDiscText), "");
    EXPECT_FALSE(session.IsEnabled(kCtlDiscNoReply));
    EXPECT_TRUE(session.SetCheck(kCtlDiscEnable, true));
    EXPECT_TRUE(session.IsEnabled(kCtlDiscText));
    EXPECT_TRUE(session.IsEnabled(kCtlDiscNoReply));
    // Mixes the three kinds of line end. "\r\n" ends the first line, the lone "\r" after it makes
    // an empty line, and "\n" ends the other two, so the file holds
    // "Confidential.\r\n\r\nSecond\r\nThird\r\n" after its byte order mark.
    EXPECT_TRUE(session.SetText(kCtlDiscText, "Confidential.\r\n\rSecond\nThird\n"));
    EXPECT_TRUE(session.SetCheck(kCtlDiscNoReply, true));
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kOptionsResultOk);
  EXPECT_FALSE(ticked);
  EXPECT_FALSE(textEnabled);
  EXPECT_EQ(MessageTexts(), Lines{});
  EXPECT_EQ(FileBytes(InFolder(kDefaultDisclaimerFile)),
            kUtf8Bom + "Confidential.\r\n\r\nSecond\r\nThird\r\n");
  ExpectIniMatchesGolden("disclaimer_new.ref");
}

TEST_F(DisclaimerPageTest, EnterInTheTextStartsANewLine) {
  PutFile("d.txt", "one\r\n");
  std::string typed;
  const int result =
      OnDisclaimer("OutboundDisclaimer=*:*:d.txt\r\n" + kWizardDone, [&](SheetSession& session) {
        wxWindow* text = session.Control(kCtlDiscText);
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(TypeIntoControl(text, "two"));
        EXPECT_TRUE(PressKey(WXK_RETURN));
        EXPECT_TRUE(TypeIntoControl(text, "three"));
        // Gives a close set off by Enter the time to happen; checked at once, the sheet could
        // still be shown although it was about to go.
        PumpEventsFor(std::chrono::milliseconds(100));
        EXPECT_TRUE(session.Dialog().IsShown()) << "Enter did not close the sheet";
        typed = session.FieldText(kCtlDiscText);
        EXPECT_TRUE(session.Press(wxID_OK));
      });
  EXPECT_EQ(result, kOptionsResultOk);
  // Looks for the typed part instead of the whole text, so the test does not depend on where the
  // cursor stood beside "one". The field holds "\n" where the file gets "\r\n".
  EXPECT_NE(typed.find("two\nthree"), std::string::npos) << typed;
  EXPECT_NE(FileBytes(InFolder("d.txt")).find("two\r\nthree"), std::string::npos);
}

TEST_F(DisclaimerPageTest, LaterRulesSurviveAndTheFirstIsReplacedInPlace) {
  PutFile("d.txt", "old text\r\n");
  // The first rule has an address pattern of its own, and the later ones differ in pattern and
  // HTML part, so a rule lost, reordered or rebuilt from defaults would show in the byte
  // comparison.
  const std::string rules = "OutboundDisclaimer=@a.example:*:d.txt\r\n"
                            "OutboundDisclaimer=@b.example:*:b.txt:b.htm\r\n"
                            "OutboundDisclaimer=*:@c.example:c.txt\r\n";
  const int result = OnDisclaimer(rules + kWizardDone, [&](SheetSession& session) {
    EXPECT_EQ(session.FieldText(kCtlDiscText), "old text\n");
    // Typed without a line end; the saved file ends in "\r\n" all the same.
    EXPECT_TRUE(session.SetText(kCtlDiscText, "new text"));
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kOptionsResultOk);
  EXPECT_EQ(FileBytes(InFolder("d.txt")), kUtf8Bom + "new text\r\n");
  EXPECT_EQ(IniBytes(), rules + kWizardDone);
}

TEST_F(DisclaimerPageTest, SwitchingOffEmptiesTheKeyAndLeavesTheFileAndTheReplyFlag) {
  PutFile("d.txt", "kept\r\n");
  const std::string ini = "OutboundDisclaimer=*:*:d.txt\r\n"
                          "OutboundDisclaimer=@b.example:*:b.txt\r\n"
                          "OutboundDisclaimerSuppOnReply=True\r\n" +
                          kWizardDone;
  const int result = OnDisclaimer(ini, [&](SheetSession& session) {
    EXPECT_TRUE(session.IsChecked(kCtlDiscNoReply));
    // Cleared before the main box, because the reply box is disabled while the main box is off.
    // The change is still not saved: the file keeps True, as the flag is not written with the
    // disclaimer off.
    EXPECT_TRUE(session.SetCheck(kCtlDiscNoReply, false));
    EXPECT_TRUE(session.SetCheck(kCtlDiscEnable, false));
    EXPECT_FALSE(session.IsEnabled(kCtlDiscText));
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kOptionsResultOk);
  EXPECT_EQ(FileBytes(InFolder("d.txt")), "kept\r\n");
  // Both rules are gone, including the second one that the page did not show.
  EXPECT_EQ(IniBytes(), "OutboundDisclaimerSuppOnReply=True\r\n" + kWizardDone);
}

TEST_F(DisclaimerPageTest, RulesThePageCannotShowAreLeftAsTheyAre) {
  std::filesystem::create_directory(InFolder("folder.txt"));
  // Opening a pipe for reading waits until a writer comes, so a page that opened it like a plain
  // file would hang here.
  ASSERT_EQ(mkfifo(InFolder("pipe.txt").c_str(), 0600), 0);
  // One byte above the limit, the smallest size that has to be turned down.
  PutFile("big.txt", std::string(kMaxDisclaimerFileBytes + 1, 'x'));
  PutFile("brask.keys", "");
  const std::string later = "OutboundDisclaimer=@b.example:*:b.txt\r\n"
                            "OutboundDisclaimer=*:@c.example:c.txt:c.htm\r\n";
  // Each entry fails for its own reason: too few parts, a missing file, something that is not a
  // plain file, a file too large, an empty name, a path leading out of the folder or into a
  // subfolder, or one of the program's own files.
  const char* const firstRules[] = {
      "*:d.txt",        "no colon at all", "*:*:missing.txt",
      "*:*:folder.txt", "*:*:pipe.txt",    "*:*:big.txt",
      "*:*:",           "*:*:../x.txt",    "*:*:/etc/hosts",
      "*:*:brask.ini",  "*:*:brask.keys",  "*:*:sub/d.txt",
  };
  for (const char* first : firstRules) {
    SCOPED_TRACE(first);
    const std::string ini =
        std::string("OutboundDisclaimer=") + first + "\r\n" + later + kWizardDone;
    const int result = OnDisclaimer(ini, [&](SheetSession& session) {
      // The box looks the same as for an empty key, yet OK must not empty the key, since nothing
      // on the page was touched.
      EXPECT_FALSE(session.IsChecked(kCtlDiscEnable));
      EXPECT_EQ(session.FieldText(kCtlDiscText), "");
      EXPECT_TRUE(session.Press(wxID_OK));
    });
    EXPECT_EQ(result, kOptionsResultOk);
    EXPECT_EQ(IniBytes(), ini) << "a key the page could not show was changed";
  }
  EXPECT_EQ(FileBytes(InFolder("brask.keys")), "");
  EXPECT_FALSE(std::filesystem::exists(ProgramFolder().parent_path() / "x.txt"));
}

TEST_F(DisclaimerPageTest, AClickOnTheBoxLetsASaveEmptyAKeyThePageCouldNotShow) {
  const std::string ini =
      "OutboundDisclaimer=*:d.txt\r\nOutboundDisclaimer=*:*:e.txt\r\n" + kWizardDone;
  const int result = OnDisclaimer(ini, [&](SheetSession& session) {
    // On and off again ends in the state the page loaded with. Unlike the untouched page of the
    // test before, this one empties the key, so the click counts and not the final state.
    EXPECT_TRUE(session.SetCheck(kCtlDiscEnable, true));
    EXPECT_TRUE(session.SetCheck(kCtlDiscEnable, false));
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kOptionsResultOk);
  EXPECT_EQ(IniBytes(), kWizardDone);
}

TEST_F(DisclaimerPageTest, NamesOutsideTheProgramFolderAreNeverWritten) {
  // Switched on and typed, a rule naming the configuration or a path outside the folder is
  // refused as a file that cannot be written: the configuration keeps its lines.
  for (const char* name : {"brask.ini", "../x.txt"}) {
    SCOPED_TRACE(name);
    const std::string ini = std::string("OutboundDisclaimer=*:*:") + name + "\r\n" + kWizardDone;
    const int result = OnDisclaimer(ini, [&](SheetSession& session) {
      EXPECT_TRUE(session.SetCheck(kCtlDiscEnable, true));
      EXPECT_TRUE(session.SetText(kCtlDiscText, "Overwrite?"));
      EXPECT_TRUE(session.Press(wxID_OK));
    });
    // The failed write is reported by a message but does not hold the sheet open; it still closes
    // with the OK result.
    EXPECT_EQ(result, kOptionsResultOk);
    EXPECT_EQ(MessageTexts(), Lines{std::string("Unable to write the disclaimer file ") + name +
                                    "!\nThe disclaimer was not changed."});
    EXPECT_EQ(IniBytes(), ini);
    EXPECT_FALSE(std::filesystem::exists(ProgramFolder().parent_path() / "x.txt"));
  }
}

TEST_F(DisclaimerPageTest, AFileThatCannotBeReplacedIsReportedAndNeitherKeyChanges) {
  // A folder in the file's place: the page shows the rule off; switched on and saved, the
  // write fails.
  std::filesystem::create_directory(InFolder("d.txt"));
  const std::string ini =
      "OutboundDisclaimer=*:*:d.txt\r\nOutboundDisclaimer=@b:*:b.txt\r\n" + kWizardDone;
  const int result = OnDisclaimer(ini, [&](SheetSession& session) {
    EXPECT_TRUE(session.SetCheck(kCtlDiscEnable, true));
    EXPECT_TRUE(session.SetText(kCtlDiscText, "text"));
    // Ticked so that the second key has a change to lose: without it, an unchanged ini would say
    // nothing about the reply flag.
    EXPECT_TRUE(session.SetCheck(kCtlDiscNoReply, true));
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kOptionsResultOk);
  EXPECT_EQ(MessageTexts(),
            Lines{"Unable to write the disclaimer file d.txt!\nThe disclaimer was not changed."});
  EXPECT_EQ(IniBytes(), ini);
  EXPECT_TRUE(std::filesystem::is_directory(InFolder("d.txt")));
  // An empty folder shows that the failed save left no file inside it either.
  EXPECT_TRUE(std::filesystem::is_empty(InFolder("d.txt")));
}

TEST_F(DisclaimerPageTest, ABlankTextIsRefusedWhileTheBoxIsSet) {
  for (const char* blank : {"", "   "}) {
    SCOPED_TRACE(std::string("'") + blank + "'");
    LoadIniText(kWizardDone);
    ExpectRefusal(kOptionsTransit, {"a blank text while the box is set",
                                    "IniDisc",
                                    {Check(kCtlDiscEnable, true), Text(kCtlDiscText, blank)},
                                    kBlank,
                                    kCtlDiscText});
    // The refusal comes before any write, so not even the default file may appear.
    EXPECT_FALSE(std::filesystem::exists(InFolder(kDefaultDisclaimerFile)));
    DeleteAppContext();
  }
}

TEST_F(DisclaimerPageTest, ScreenshotsOfThePageInEnglishAndGerman) {
  PutFile("d.txt", Encoded("utf8-bom.txt"));
  ScreenshotEveryPage(kOptionsTransit, "disclaimer.ini");
}

} // namespace
} // namespace brask
