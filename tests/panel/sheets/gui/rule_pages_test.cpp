// The S/MIME rule list pages (Verify, Sign, Decrypt, Encrypt), the DKIM signing page and the DKIM
// verification page on real windows: entries written by New and Edit (golden brask.ini), the
// grid and its buttons, the certificate lists of the entry dialogs over openssl-made files, the
// refusal of characters that would split an entry differently, and the DKIM verification page's
// switches, tab titles, junk-folder check and Exclude buttons.
#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/process_state.h"
#include "panel/grid/text_table_grid.h"
#include "panel/resources/rule_page_templates.h"
#include "panel/sheets/dkim_verify_page.h"
#include "panel/sheets/options_sheet.h"
#include "panel/sheets/rule_list_page.h"
#include "panel/shell/admin_data.h"
#include "panel/shell/simple_edit_dialogs.h"
#include "panel/shell/smime_edit_dialogs.h"

#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/grid.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/foundation/std_strings.h"
#include "tests/panel/harness/gui_toolkit.h"
#include "tests/panel/sheets/harness/page_helpers.h"
#include "tests/panel/sheets/harness/sheet_driver.h"

namespace brask {
namespace {

using std::chrono::milliseconds;

// The texts the test's answer types into an entry dialog: comment, from, to, certificate (or
// the DKIM certificate file) and selector; the check boxes stay as the page preset them.
struct Typed {
  // A null pointer and an empty string differ here: null leaves the dialog's field as shown, while
  // "" would clear it. The Edit tests pass five nulls to press OK on an untouched entry.
  const char* comment;
  const char* from;
  const char* to;
  const char* certificate;
  const char* selector;
};

// What the answer saw when the dialog opened.
struct Seen {
  // Counts the answered dialogs, so a test can tell "no dialog came" (0) from "the dialog came
  // back a second time" (2).
  int calls = 0;
  std::string comment;
  std::string from;
  std::string to;
  std::string certificate;
  std::string selector;
  // Both stay -1 when the dialog has no check boxes, as on the Sign, Encrypt and DKIM pages; 0 and
  // 1 are real box states.
  int32_t verify = -1;
  int32_t remove = -1;
  std::vector<std::string> names;
};

// Answers each entry dialog of the rule pages: records what it shows, then types t (a null text
// keeps the shown one) and presses OK.
int AnswerEntryDialog(wxDialog& dialog, const Typed& t, Seen& seen) {
  // Counted before the dialog type is known, so a dialog of an unexpected type shows up in the
  // count as well.
  ++seen.calls;
  // Works on the dialog's public member strings, not on its controls. Each branch must therefore
  // copy a field into seen first, because typing overwrites the value the dialog opened with.
  const auto type = [](wxString& field, const char* text) {
    if (text != nullptr) {
      field = wxString::FromUTF8(text);
    }
  };
  // The Verify dialog has three texts and two boxes. It has no certificate or selector, so seen
  // keeps those empty and t's values for them are ignored.
  if (auto* verify = dynamic_cast<Cwm_Simple3l2EditDlg*>(&dialog)) {
    seen.comment = Utf8(verify->text1);
    seen.from = Utf8(verify->text2);
    seen.to = Utf8(verify->text3);
    seen.verify = verify->check1;
    seen.remove = verify->check2;
    type(verify->text1, t.comment);
    type(verify->text2, t.from);
    type(verify->text3, t.to);
    return wxID_OK;
  }
  // Matches the dialogs of the Sign, Encrypt and Decrypt pages through their common certificate
  // type.
  if (auto* cert = dynamic_cast<Cwm_SMIMECertEditDlg*>(&dialog)) {
    seen.comment = Utf8(cert->comment);
    seen.from = Utf8(cert->from);
    seen.to = Utf8(cert->to);
    seen.certificate = Utf8(cert->certificate);
    seen.names = Texts(cert->fileNames);
    // The Decrypt dialog is also a certificate dialog, so this second cast picks out its two extra
    // boxes. For Sign and Encrypt it gives null and the boxes stay at -1.
    if (auto* decr = dynamic_cast<Cwm_SMIMEDecrEditDlg*>(&dialog)) {
      seen.verify = decr->verify;
      seen.remove = decr->remove;
    }
    type(cert->comment, t.comment);
    type(cert->from, t.from);
    type(cert->to, t.to);
    type(cert->certificate, t.certificate);
    return wxID_OK;
  }
  // The texts array follows the order of Typed: comment, from, to, certificate file, selector.
  if (auto* dkim = dynamic_cast<Cwm_Simple5EditDlg*>(&dialog)) {
    seen.comment = Utf8(dkim->texts[0]);
    seen.from = Utf8(dkim->texts[1]);
    seen.to = Utf8(dkim->texts[2]);
    seen.certificate = Utf8(dkim->texts[3]);
    seen.selector = Utf8(dkim->texts[4]);
    type(dkim->texts[0], t.comment);
    type(dkim->texts[1], t.from);
    type(dkim->texts[2], t.to);
    type(dkim->texts[3], t.certificate);
    type(dkim->texts[4], t.selector);
    return wxID_OK;
  }
  // Returning Cancel after the failure closes the unknown dialog, so the test can run on and
  // report instead of waiting in a modal loop.
  ADD_FAILURE() << "unexpected dialog " << Utf8(dialog.GetTitle());
  return wxID_CANCEL;
}

// Fixture for the rule pages. It adds openssl-made certificate folders, the admin data and typed
// access to a page's grid to the sheet driving of SheetGuiTest.
class RulePagesTest : public SheetGuiTest {
protected:
  // The admin data and the exclusion sheet runner outlive a single test, so both are reset here,
  // ahead of the base class. Without the reset to nullptr, the recording runner of one test would
  // still answer the Exclude buttons in the next. ReleaseAdminData also runs after tests that have
  // already released the data themselves.
  void TearDown() override {
    ReleaseAdminData();
    SetDkimExclusionSheetRunner(nullptr);
    SheetGuiTest::TearDown();
  }

  // The S/MIME folders under the program folder (no SMIMEPath): CERT holds the CA, CERT/PRIV a
  // signer's key and certificate, CERT/PUB a recipient's certificate, all made by openssl.
  void MakeSmimeFolders(bool withPrivate, bool withPublic) {
    namespace fs = std::filesystem;
    const fs::path cert = ProgramFolder() / "CERT";
    fs::create_directories(cert / "PRIV");
    // PRIV is created in every case, PUB just on request. A test can thus have an empty
    // private-key folder (withPrivate false) or a missing public folder (withPublic false), two
    // different inputs for the certificate lists.
    if (withPublic) {
      fs::create_directories(cert / "PUB");
    }
    const std::string work = (Folder() / "openssl").string();
    fs::create_directories(work);
    // Opens a single quote that the script closes after the path, so that blanks in the folder
    // name don't split the cd argument.
    const std::string q = "'" + work + "/";
    // With set -e the first failing command ends the script with a non-zero status. That status is
    // the sign of trouble to look for, since the openssl messages go to /dev/null. The CA comes
    // first because both the signer and the recipient certificates are signed with its key.
    std::string script = "set -e; cd " + q + "'; " +
                         "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem "
                         "-subj /CN=Test-CA -days 2 2>/dev/null; " +
                         "for who in signer recipient; do "
                         "openssl req -newkey rsa:2048 -nodes -keyout $who.key -out $who.csr "
                         "-subj /CN=$who@example.com 2>/dev/null; "
                         "openssl x509 -req -in $who.csr -CA ca.pem -CAkey ca.key "
                         "-CAcreateserial -out $who.crt -days 2 2>/dev/null; done; "
                         "cp ca.pem '" +
                         cert.string() + "/ca.pem'; ";
    // The signer's file holds the private key and the certificate together, while the recipient's
    // file below holds just the certificate.
    if (withPrivate) {
      script += "cat signer.key signer.crt > '" + (cert / "PRIV").string() + "/signer.pem'; ";
    }
    if (withPublic) {
      script += "cp recipient.crt '" + (cert / "PUB").string() + "/recipient.pem'; ";
    }
    // ASSERT_EQ leaves this function, not the test that called it. After a failed script the test
    // is marked as failed but still goes on without its certificates.
    ASSERT_EQ(std::system(script.c_str()), 0); // NOLINT(concurrency-mt-unsafe)
  }

  void OpenData() { ASSERT_NE(AdminData::Create(), nullptr); }

  // Gives null both for a missing page and for a page of another type, so callers check the result
  // before they use the grid.
  static RuleListPage* RulePage(SheetSession& session, const char* name) {
    return dynamic_cast<RuleListPage*>(session.Page(name));
  }

  // The row is a position in the grid as displayed. After a sort it no longer equals the entry's
  // place in the list.
  static std::vector<std::string> GridRow(RuleListPage& page, int row) {
    std::vector<std::string> cells;
    TextTableGrid& grid = page.Grid();
    for (int col = 0; col < grid.GetNumberCols(); ++col) {
      cells.push_back(Utf8(grid.GetCellValue(row, col)));
    }
    return cells;
  }
};

// Chooses the sheet that holds the page: names beginning with "IniDKIM" belong to the DKIM
// options, the others to S/MIME. rfind with position 0 compares at the start of the name and
// nowhere else.
int32_t TypeOfPage(const char* page) {
  return std::string(page).rfind("IniDKIM", 0) == 0 ? kOptionsDkim : kOptionsSmime;
}

// Adds one entry per page to an empty list through New, then checks the three places it must show
// up: the buttons, the grid row and the saved ini file.
TEST_F(RulePagesTest, NewRuleOnEveryPage) {
  struct Case {
    const char* label;
    const char* page;
    Typed typed;
    std::vector<std::string> wantRow;
    // One value serves for both boxes, as New presets verify and remove alike.
    int32_t wantVerify; // the preset of the check boxes (-1: the dialog has none)
    const char* golden;
  };

  // Verify and Decrypt rows end in a cell that spells out the set boxes, such as "verify,remove".
  // The Encrypt case shows that ':' is accepted in a comment: "to: partner" goes through with a
  // single dialog, whereas a from address of "a:b" is refused in
  // CharactersThatWouldSplitTheEntryAreRefused.
  const Case cases[] = {
      {"verify, both boxes as preset",
       kSmimeVerifyPageName,
       {"all", "*", "*", nullptr, nullptr},
       {"all", "*", "*", "verify,remove"},
       1,
       "rules_new_verify.ref"},
      {"sign with the no-certificate marker",
       kSmimeSignPageName,
       {"none", "*", "*", "!!void-certificate!!", nullptr},
       {"none", "*", "*", "!!void-certificate!!"},
       -1,
       "rules_new_sign.ref"},
      {"decrypt, boxes untouched",
       kSmimeDecryptPageName,
       {"in", "*", "me@example.com", "signer.pem", nullptr},
       {"in", "*", "me@example.com", "signer.pem", "verify,remove"},
       1,
       "rules_new_decrypt.ref"},
      {"encrypt with a typed name and a comment holding ':'",
       kSmimeEncryptPageName,
       {"to: partner", "*", "partner@example.com", "*", nullptr},
       {"to: partner", "*", "partner@example.com", "*"},
       -1,
       "rules_new_encrypt.ref"},
      {"dkim, texts as typed",
       kDkimSignPageName,
       {"c", "a@x", "*", "k.pem", "sel"},
       {"c", "a@x", "*", "k.pem", "sel"},
       -1,
       "rules_new_dkim.ref"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LoadIni("rules_empty.ini");
    MakeSmimeFolders(true, true);
    OpenData();
    Seen seen;
    AnswerDialogsWith([&](wxDialog& dialog) { return AnswerEntryDialog(dialog, c.typed, seen); });
    // Each flag starts at the opposite of what is expected later. If the sheet callback doesn't
    // run or leaves early, the checks fail instead of passing on untouched defaults.
    bool editBefore = true;
    bool deleteBefore = true;
    bool editAfter = false;
    bool deleteAfter = false;
    std::vector<std::string> row;
    const int result = RunOptions(TypeOfPage(c.page), [&](SheetSession& session) {
      // An ASSERT in this lambda returns from the lambda alone; the checks after RunOptions still
      // run.
      ASSERT_TRUE(session.SelectPage(c.page));
      editBefore = session.IsEnabled(kCtlRuleEdit);
      deleteBefore = session.IsEnabled(kCtlRuleDelete);
      // The entry dialog is opened and answered within this click, so the button states and the
      // grid can be read right after it.
      EXPECT_TRUE(session.ClickButton(kCtlRuleNew));
      editAfter = session.IsEnabled(kCtlRuleEdit);
      deleteAfter = session.IsEnabled(kCtlRuleDelete);
      RuleListPage* page = RulePage(session, c.page);
      ASSERT_NE(page, nullptr);
      EXPECT_TRUE(page->IsModified());
      ASSERT_EQ(page->Grid().GetNumberRows(), 1);
      // Copied while the sheet is still open, because the page isn't touched again once OK has
      // been pressed.
      row = GridRow(*page, 0);
      EXPECT_TRUE(session.Press(wxID_OK));
    });
    EXPECT_EQ(result, kOptionsResultOk);
    EXPECT_EQ(seen.calls, 1);
    // The four texts are joined, so one comparison proves that New opens with all of them blank.
    EXPECT_EQ(seen.comment + seen.from + seen.to + seen.certificate, "");
    EXPECT_EQ(seen.verify, c.wantVerify);
    EXPECT_EQ(seen.remove, c.wantVerify);
    EXPECT_FALSE(editBefore);
    EXPECT_FALSE(deleteBefore);
    EXPECT_TRUE(editAfter);
    EXPECT_TRUE(deleteAfter);
    EXPECT_EQ(row, c.wantRow);
    ExpectIniMatchesGolden(c.golden);
    // Each case loads its own ini file, so the admin data and then the context are dropped before
    // the next round.
    ReleaseAdminData();
    DeleteAppContext();
  }
}

// Opens the first entry with Edit, changes nothing and presses OK. The entry is still rewritten in
// the form the page itself produces, so hand-written values can change, and the golden files pin
// down which do.
TEST_F(RulePagesTest, UnchangedEditRewritesTheEntry) {
  struct Case {
    const char* label;
    const char* page;
    std::vector<std::string> rowBefore;
    std::string seenFields; // comment|from|to|certificate|selector
    // Kept apart here, unlike in the New test, because the entries differ in them: a row that
    // reads "remove" opens with verify 0 and remove 1.
    int32_t seenVerify;
    int32_t seenRemove;
    const char* golden;
  };

  // The Verify case expects "n|a|b||" because its dialog shows no certificate; that the
  // certificate survives is visible in the golden file alone. In the Decrypt case flags 6 is 4 +
  // 2: the 2 is the remove box and is written back, while the 4 has no box and is lost.
  const Case cases[] = {
      {"verify: certificate kept, action 99, kinds 0, fields 7 to 9 empty",
       kSmimeVerifyPageName,
       {"n", "a", "b", "remove"},
       "n|a|b||",
       0,
       1,
       "rules_edit_verify.ref"},
      {"decrypt: flags 6 shows remove and becomes 2",
       kSmimeDecryptPageName,
       {"six", "d@example.com", "*", "old.pem", "remove"},
       "six|d@example.com|*|old.pem|",
       0,
       1,
       "rules_edit_decrypt.ref"},
      {"dkim: fields 5 to 9 written empty",
       kDkimSignPageName,
       {"hand", "a@example.com", "*", "dkim.pem", "sel"},
       "hand|a@example.com|*|dkim.pem|sel",
       -1,
       -1,
       "rules_edit_dkim.ref"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LoadIni("rules.ini");
    OpenData();
    Seen seen;
    AnswerDialogsWith([&](wxDialog& dialog) {
      return AnswerEntryDialog(dialog, {nullptr, nullptr, nullptr, nullptr, nullptr}, seen);
    });
    std::vector<std::string> before;
    const int result = RunOptions(TypeOfPage(c.page), [&](SheetSession& session) {
      ASSERT_TRUE(session.SelectPage(c.page));
      RuleListPage* page = RulePage(session, c.page);
      ASSERT_NE(page, nullptr);
      before = GridRow(*page, 0);
      // No row is selected beforehand, so this relies on Edit taking the first row of a freshly
      // opened page, the same row that was copied into before.
      EXPECT_TRUE(session.ClickButton(kCtlRuleEdit));
      EXPECT_TRUE(session.Press(wxID_OK));
    });
    EXPECT_EQ(result, kOptionsResultOk);
    EXPECT_EQ(before, c.rowBefore);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.comment + "|" + seen.from + "|" + seen.to + "|" + seen.certificate + "|" +
                  seen.selector,
              c.seenFields);
    EXPECT_EQ(seen.verify, c.seenVerify);
    EXPECT_EQ(seen.remove, c.seenRemove);
    ExpectIniMatchesGolden(c.golden);
    ReleaseAdminData();
    DeleteAppContext();
  }
}

// The certificate "c:d" has a ':' inside its quotes. Cut at every colon it would become two fields
// and push the flags and all later fields one place on. The Verify dialog doesn't show the
// certificate, so the page must carry it over from the old entry, quotes included. The expected
// text therefore equals the input: ten fields, with 7 to 9 empty.
TEST_F(RulePagesTest, VerifyEditKeepsAQuotedCertificateAsOneField) {
  LoadIniText("InboundSMIMESign=a:b:\"c:d\":1:99:0::::\"n\"\r\n");
  Seen seen;
  AnswerDialogsWith([&](wxDialog& dialog) {
    return AnswerEntryDialog(dialog, {nullptr, nullptr, nullptr, nullptr, nullptr}, seen);
  });
  (void)RunOptions(kOptionsSmime, [&](SheetSession& session) {
    ASSERT_TRUE(session.SelectPage(kSmimeVerifyPageName));
    EXPECT_TRUE(session.ClickButton(kCtlRuleEdit));
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  // Read from the live configuration after the sheet has closed, so the context must still exist
  // here.
  const StringArray& written =
      GetAppContext()->GetConfig()->GetValueByName(keyname::InboundSMIMESign).TextList();
  ASSERT_EQ(written.Count(), 1u);
  // At counts from 1: the single entry is At(1), not At(0).
  EXPECT_EQ(Str(*written.At(1)), "a:b:\"c:d\":1:99:0::::\"n\"");
}

// Reads the rows of two sheets over the same loaded file, leaving the first with Cancel and the
// second with OK. Neither way may rewrite entries that were just displayed.
TEST_F(RulePagesTest, HandWrittenEntriesShowAsRead) {
  LoadIni("rules.ini");
  std::vector<std::vector<std::string>> dkimRows;
  std::vector<std::vector<std::string>> verifyRows;
  const int result = RunOptions(kOptionsDkim, [&](SheetSession& session) {
    ASSERT_TRUE(session.SelectPage(kDkimSignPageName));
    RuleListPage* page = RulePage(session, kDkimSignPageName);
    ASSERT_NE(page, nullptr);
    for (int row = 0; row < page->Grid().GetNumberRows(); ++row) {
      dkimRows.push_back(GridRow(*page, row));
    }
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  EXPECT_EQ(result, kOptionsResultCancel);
  // The second DKIM entry lacks some of its fields. They show as empty cells, and the row still
  // has all five columns.
  const std::vector<std::vector<std::string>> wantDkim = {
      {"hand", "a@example.com", "*", "dkim.pem", "sel"}, {"", "short", "entry", "", ""}};
  EXPECT_EQ(dkimRows, wantDkim);
  (void)RunOptions(kOptionsSmime, [&](SheetSession& session) {
    // The page isn't selected first, so its grid must already be filled when the sheet opens.
    RuleListPage* page = RulePage(session, kSmimeVerifyPageName);
    ASSERT_NE(page, nullptr);
    for (int row = 0; row < page->Grid().GetNumberRows(); ++row) {
      verifyRows.push_back(GridRow(*page, row));
    }
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  const std::vector<std::vector<std::string>> wantVerify = {{"n", "a", "b", "remove"},
                                                            {"second", "*", "*", "verify"}};
  EXPECT_EQ(verifyRows, wantVerify);
  // Nothing edited: the file stays byte for byte.
  EXPECT_EQ(IniBytes(), FixtureBytes("rules.ini"));
}

// Covers the step from one entry to none on the Decrypt page, then a DKIM list that is empty from
// the start.
TEST_F(RulePagesTest, DeletingTheLastEntryDisablesEditAndDelete) {
  LoadIni("rules.ini");
  bool editAfter = true;
  bool deleteAfter = true;
  bool dkimModified = false;
  const int result = RunOptions(kOptionsSmime, [&](SheetSession& session) {
    ASSERT_TRUE(session.SelectPage(kSmimeDecryptPageName));
    EXPECT_TRUE(session.IsEnabled(kCtlRuleDelete));
    EXPECT_TRUE(session.ClickButton(kCtlRuleDelete)); // no question
    editAfter = session.IsEnabled(kCtlRuleEdit);
    deleteAfter = session.IsEnabled(kCtlRuleDelete);
    // Delete with no row left removes nothing.
    EXPECT_TRUE(session.ClickButton(kCtlRuleDelete));
    // Checks the page's own entry list, not the grid. The second click reached Delete although the
    // button was already disabled, so the page itself has to cope with an empty list.
    EXPECT_EQ(RulePage(session, kSmimeDecryptPageName)->Entries().Count(), 0u);
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kOptionsResultOk);
  EXPECT_FALSE(editAfter);
  EXPECT_FALSE(deleteAfter);
  ExpectIniMatchesGolden("rules_delete_decrypt.ref");
  // Drops the context of the first half so that the empty ini file starts afresh.
  DeleteAppContext();

  // An empty DKIM list: Edit opens nothing, Delete removes nothing but marks the page modified.
  LoadIni("rules_empty.ini");
  // Replaces the answering function: from here on any dialog is a failure.
  AnswerDialogsWith([](wxDialog& dialog) -> int {
    ADD_FAILURE() << "unexpected dialog " << Utf8(dialog.GetTitle());
    return wxID_CANCEL;
  });
  (void)RunOptions(kOptionsDkim, [&](SheetSession& session) {
    ASSERT_TRUE(session.SelectPage(kDkimSignPageName));
    EXPECT_TRUE(session.ClickButton(kCtlRuleEdit));
    // Checked between the two clicks, because Delete sets the modified mark even on an empty list
    // and would hide what Edit did.
    EXPECT_FALSE(session.Page(kDkimSignPageName)->IsModified());
    EXPECT_TRUE(session.ClickButton(kCtlRuleDelete));
    dkimModified = session.Page(kDkimSignPageName)->IsModified();
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  EXPECT_TRUE(dkimModified);
  // The page was marked modified, yet Cancel must leave the file as it was.
  EXPECT_EQ(IniBytes(), FixtureBytes("rules_empty.ini"));
}

// Sorting changes the displayed order but not the order of the entries. Row 0 then shows "alpha",
// which is entry 2, so the page has to map the row back before it edits. Without the mapping the
// dialog would open on entry 1, "zeta".
TEST_F(RulePagesTest, DoubleClickOnASortedGridEditsThatRowsEntry) {
  LoadIni("rules.ini");
  OpenData();
  Seen seen;
  AnswerDialogsWith([&](wxDialog& dialog) {
    return AnswerEntryDialog(dialog, {"alpha2", nullptr, nullptr, nullptr, nullptr}, seen);
  });
  std::vector<std::string> sortedFirst;
  const int result = RunOptions(kOptionsSmime, [&](SheetSession& session) {
    ASSERT_TRUE(session.SelectPage(kSmimeSignPageName));
    RuleListPage* page = RulePage(session, kSmimeSignPageName);
    ASSERT_NE(page, nullptr);
    TextTableGrid& grid = page->Grid();
    // A click on the Comment heading sorts by it: alpha (entry 2), mu (3), zeta (1).
    grid.OnHeadingButton(0, 1);
    sortedFirst = GridRow(*page, 0);
    // A real double click on the first row's "from e-mail" cell.
    const wxRect cell = grid.CellToRect(0, 1);
    wxWindow* cells = grid.GetGridWindow();
    // CellToRect gives the position within the whole grid, CalcScrolledPosition turns it into one
    // within the visible cell window, and half the cell size moves it to the middle. The simulator
    // needs screen coordinates, hence ClientToScreen on the cell window, which doesn't include the
    // headings.
    const wxPoint at = cells->ClientToScreen(grid.CalcScrolledPosition(cell.GetPosition()) +
                                             wxPoint(cell.width / 2, cell.height / 2));
    wxUIActionSimulator simulator;
    EXPECT_TRUE(simulator.MouseMove(at.x, at.y));
    EXPECT_TRUE(simulator.MouseDblClick());
    // Simulated mouse input arrives through the window system, so the dialog can't open until
    // events are processed. The wait ends with the first answered dialog or after five seconds.
    EXPECT_TRUE(PumpEventsUntil([&] { return seen.calls > 0; }, milliseconds(5000)));
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kOptionsResultOk);
  EXPECT_EQ(sortedFirst, (std::vector<std::string>{"alpha", "amy@example.com", "*", "a.pem"}));
  EXPECT_EQ(seen.calls, 1);
  // Recorded before the answer typed "alpha2" over it, which proves that the dialog opened on the
  // row that was clicked.
  EXPECT_EQ(seen.comment, "alpha");
  EXPECT_EQ(seen.certificate, "a.pem");
  ExpectIniMatchesGolden("rules_sorted_edit_sign.ref");
}

// Opens New on each page with a certificate list and records the names offered, for full, empty
// and missing folders.
TEST_F(RulePagesTest, CertificateListsOfTheEntryDialogs) {
  struct Case {
    const char* label;
    bool withPrivate;
    bool withPublic;
    const char* page;
    std::vector<std::string> wantNames;
  };

  const Case cases[] = {
      {"sign: marker, then the private-key files",
       true,
       true,
       kSmimeSignPageName,
       {"!!void-certificate!!", "signer.pem"}},
      {"sign: marker first with an empty private-key folder",
       false,
       true,
       kSmimeSignPageName,
       {"!!void-certificate!!"}},
      {"decrypt: marker, then the private-key files",
       true,
       true,
       kSmimeDecryptPageName,
       {"!!void-certificate!!", "signer.pem"}},
      {"encrypt: the public files, no marker",
       true,
       true,
       kSmimeEncryptPageName,
       {"recipient.pem"}},
      {"encrypt: nothing for a missing public folder", true, false, kSmimeEncryptPageName, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The program folder is shared by the cases. Without this removal the signer.pem of the first
    // case would still be there in the second, which expects an empty private-key folder.
    std::filesystem::remove_all(ProgramFolder() / "CERT");
    LoadIni("rules_empty.ini");
    MakeSmimeFolders(c.withPrivate, c.withPublic);
    OpenData();
    std::vector<std::vector<std::string>> lists;
    AnswerDialogsWith([&](wxDialog& dialog) -> int {
      auto* cert = dynamic_cast<Cwm_SMIMECertEditDlg*>(&dialog);
      // ASSERT can't be used in a lambda that returns a value, so the check is an EXPECT followed
      // by a test for null.
      EXPECT_NE(cert, nullptr);
      if (cert != nullptr) {
        lists.push_back(Texts(cert->fileNames));
      }
      return wxID_CANCEL;
    });
    (void)RunOptions(kOptionsSmime, [&](SheetSession& session) {
      ASSERT_TRUE(session.SelectPage(c.page));
      EXPECT_TRUE(session.ClickButton(kCtlRuleNew));
      // Cancel changes nothing.
      EXPECT_FALSE(session.Page(c.page)->IsModified());
      EXPECT_TRUE(session.Press(wxID_CANCEL));
    });
    // Must be an ASSERT: with no recorded list, lists[0] below would read past the end.
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0], c.wantNames);
    ReleaseAdminData();
    DeleteAppContext();
  }
}

// Each case answers the entry dialog twice. The first answer holds a refused character, which
// brings a warning and then the dialog again with the typed texts still in place. The second
// answer corrects that one field.
TEST_F(RulePagesTest, CharactersThatWouldSplitTheEntryAreRefused) {
  struct Case {
    const char* label;
    const char* page;
    Typed first;
    // Null for every field except the refused one, so the others must reach the ini file from what
    // the dialog showed again.
    Typed second;
    // The whole message text: the refused character, a blank line, then the label of the field it
    // was found in.
    const char* wantMessage;
    std::string wantSeenAgain; // the second dialog's comment|from|to|certificate|selector
    const char* golden;
  };

  // In the first case "a:b" is typed as the from address. The warning names "from e-mail", the
  // dialog returns showing "c|a:b|*||", and the second answer replaces the address by "ab", which
  // is accepted.
  const Case cases[] = {
      {"':' in the from address",
       kSmimeVerifyPageName,
       {"c", "a:b", "*", nullptr, nullptr},
       {nullptr, "ab", nullptr, nullptr, nullptr},
       "':' is not allowed in this field!\n\nfrom e-mail",
       "c|a:b|*||",
       "rules_refused_verify.ref"},
      {"'\"' in the comment",
       kDkimSignPageName,
       {"say \"hi\"", "a@x", "*", "k.pem", "sel"},
       {"say hi", nullptr, nullptr, nullptr, nullptr},
       "'\"' is not allowed in this field!\n\nComment",
       "say \"hi\"|a@x|*|k.pem|sel",
       "rules_refused_dkim.ref"},
      {"':' in the selector",
       kDkimSignPageName,
       {"c", "a@x", "*", "k.pem", "s:1"},
       {nullptr, nullptr, nullptr, nullptr, "s1"},
       "':' is not allowed in this field!\n\nSelector",
       "c|a@x|*|k.pem|s:1",
       "rules_refused_selector.ref"},
      {"':' in the certificate",
       kSmimeSignPageName,
       {"c", "a@x", "*", "c:\\cert.pem", nullptr},
       {nullptr, nullptr, nullptr, "cert.pem", nullptr},
       "':' is not allowed in this field!\n\nCertificate",
       "c|a@x|*|c:\\cert.pem|",
       "rules_refused_sign.ref"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LoadIni("rules_empty.ini");
    Seen first;
    Seen again;
    int calls = 0;
    AnswerDialogsWith([&](wxDialog& dialog) {
      // The first dialog gets the faulty texts, later ones the corrected texts. If the correction
      // were refused too, calls would go beyond 2 and the check below would fail.
      return ++calls == 1 ? AnswerEntryDialog(dialog, c.first, first)
                          : AnswerEntryDialog(dialog, c.second, again);
    });
    const int result = RunOptions(TypeOfPage(c.page), [&](SheetSession& session) {
      ASSERT_TRUE(session.SelectPage(c.page));
      EXPECT_TRUE(session.ClickButton(kCtlRuleNew));
      EXPECT_TRUE(session.Press(wxID_OK));
    });
    EXPECT_EQ(result, kOptionsResultOk);
    EXPECT_EQ(calls, 2);
    // One warning per case: the corrected answer must pass without another. As an ASSERT it also
    // guards the index below.
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].text, c.wantMessage);
    EXPECT_EQ(Messages()[0].icon, wxICON_WARNING);
    EXPECT_EQ(again.comment + "|" + again.from + "|" + again.to + "|" + again.certificate + "|" +
                  again.selector,
              c.wantSeenAgain);
    ExpectIniMatchesGolden(c.golden);
    DeleteAppContext();
  }
}

// The exclusion sheet runner the test puts behind the Exclude buttons: records the keys.
std::vector<std::string>& ExclusionCalls() {
  // Static because the runner is a plain function without access to the test's locals. The list
  // outlives a test, so the test that uses it clears it first.
  static std::vector<std::string> calls;
  return calls;
}

int RecordExclusionSheet(wxWindow* parent, const char* ipKey, const char* hostKey,
                         const char* fromKey, const char* toKey) {
  // The page itself must be handed over as the parent, not the sheet around it.
  EXPECT_NE(dynamic_cast<Cwm_IniDKIMVrfyPage*>(parent), nullptr);
  ExclusionCalls().push_back(std::string(ipKey) + " " + hostKey + " " + fromKey + " " + toKey);
  // Reports OK, so the test can show that the rule page stays unmodified even after an accepted
  // exclusion sheet.
  return kOptionsResultOk;
}

// Checks how the switches on the DKIM verification page drive its other controls, then the same
// page inside the Spam sheet, where its title differs.
TEST_F(RulePagesTest, DkimVerifyPageSwitchesAndKeepsValues) {
  LoadIni("rules.ini");
  bool actionBefore = false;
  bool actionAfter = true;
  bool blockExcludeAfter = true;
  bool verifyExclude = false;
  int shown = -1;
  std::string tab;
  const int result = RunOptions(kOptionsDkim, [&](SheetSession& session) {
    ASSERT_TRUE(session.SelectPage(kDkimVerifyPageName));
    tab = Str(session.Page(kDkimVerifyPageName)->Title());
    shown = dynamic_cast<wxChoice*>(session.Control(kCtlDkimAction))->GetSelection();
    actionBefore = session.IsEnabled(kCtlDkimAction);
    verifyExclude = session.IsEnabled(kCtlDkimVerifyExclude);
    // Switching blocking off must disable both the action choice and the Exclude button for
    // blocking, without a restart of the sheet.
    EXPECT_TRUE(session.SetCheck(kCtlDkimBlock, false));
    actionAfter = session.IsEnabled(kCtlDkimAction);
    blockExcludeAfter = session.IsEnabled(kCtlDkimBlockExclude);
    EXPECT_TRUE(session.SetCheck(kCtlDkimAdsp, false));
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kOptionsResultOk);
  EXPECT_EQ(tab, "DKIM Verify");
  EXPECT_EQ(shown, 1); // code 4: non-delivery report
  EXPECT_TRUE(actionBefore);
  EXPECT_TRUE(verifyExclude);
  EXPECT_FALSE(actionAfter);
  EXPECT_FALSE(blockExcludeAfter);
  // Block off and ADSP off written; the action code stays 4.
  ExpectIniMatchesGolden("rules_dkim_verify.ref");
  // A disabled action choice still keeps its value: the code must remain 4 so that switching
  // blocking on again finds the earlier action.
  EXPECT_EQ(GetAppContext()->GetConfig()->GetIntByName(keyname::InboundBlockDKIMNDRTyp), 4);
  DeleteAppContext();

  // In the Spam group the tab reads "DKIM"; the verify switch drives its Exclude button.
  LoadIni("rules_empty.ini");
  std::string spamTab;
  bool excludeOff = true;
  (void)RunOptions(kOptionsSpam, [&](SheetSession& session) {
    ASSERT_NE(session.Page(kDkimVerifyPageName), nullptr);
    spamTab = Str(session.Page(kDkimVerifyPageName)->Title());
    ASSERT_TRUE(session.SelectPage(kDkimVerifyPageName));
    // With the empty ini file both switches are off, so the Exclude button for verification and
    // the action choice start disabled.
    excludeOff = !session.IsEnabled(kCtlDkimVerifyExclude) && !session.IsEnabled(kCtlDkimAction);
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  EXPECT_EQ(spamTab, "DKIM");
  EXPECT_TRUE(excludeOff);
}

// Item 2 of the action choice stands for code 5, as item 1 does for code 4. OK must warn and leave
// the sheet open, so a second press, Cancel, is needed to end it.
TEST_F(RulePagesTest, DkimVerifyRefusesTheJunkFolderActionWithoutTheAddOn) {
  LoadIni("rules.ini");
  bool openAfterOk = false;
  const int result = RunOptions(kOptionsDkim, [&](SheetSession& session) {
    ASSERT_TRUE(session.SelectPage(kDkimVerifyPageName));
    EXPECT_TRUE(session.SelectItem(kCtlDkimAction, 2)); // code 5
    EXPECT_TRUE(session.Press(wxID_OK));
    // Asked right after OK: a sheet that had accepted the page would no longer be modal.
    openAfterOk = session.Dialog().IsModal();
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  EXPECT_EQ(result, kOptionsResultCancel);
  EXPECT_TRUE(openAfterOk);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].icon, wxICON_WARNING);
  EXPECT_EQ(IniBytes(), FixtureBytes("rules.ini"));
}

// Puts the recording runner behind both Exclude buttons and checks the configuration keys each one
// passes on, in the order IP, host, from, to.
TEST_F(RulePagesTest, DkimVerifyExcludeButtonsOpenTheirSheets) {
  LoadIni("rules.ini");
  ExclusionCalls().clear();
  SetDkimExclusionSheetRunner(RecordExclusionSheet);
  bool modified = true;
  (void)RunOptions(kOptionsDkim, [&](SheetSession& session) {
    ASSERT_TRUE(session.SelectPage(kDkimVerifyPageName));
    EXPECT_TRUE(session.ClickButton(kCtlDkimVerifyExclude));
    EXPECT_TRUE(session.ClickButton(kCtlDkimBlockExclude));
    modified = session.Page(kDkimVerifyPageName)->IsModified();
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  EXPECT_FALSE(modified);
  // The verification keys come first because that button is clicked first; the two sets differ in
  // "Verify" and "Block".
  const std::vector<std::string> want = {
      "InboundExclVerifyDKIMIP InboundExclVerifyDKIMHost InboundExclVerifyDKIMFromAddress "
      "InboundExclVerifyDKIMToAddress",
      "InboundExclBlockDKIMIP InboundExclBlockDKIMHost InboundExclBlockDKIMFromAddress "
      "InboundExclBlockDKIMToAddress"};
  EXPECT_EQ(ExclusionCalls(), want);
}

// Sets no runner of its own, so the buttons open the real exclusion sheet, which the nested driver
// inspects and cancels.
TEST_F(RulePagesTest, DkimVerifyExcludeButtonsOpenTheFourTabExclusionSheet) {
  LoadIni("rules.ini");
  std::vector<std::string> opened;
  DriveNestedSheetsWith([&](SheetSession& nested) {
    // Packs title, number of pages and the position of the "ExclTo" page into one text. "Exclude 4
    // 3" means four pages with "ExclTo" last, as positions count from 0.
    opened.push_back(nested.Dialog().GetTitle().utf8_string() + " " +
                     std::to_string(nested.Sheet().PageCount()) + " " +
                     std::to_string(nested.PageIndex("ExclTo")));
    EXPECT_TRUE(nested.Press(wxID_CANCEL));
  });
  (void)RunOptions(kOptionsDkim, [&](SheetSession& session) {
    ASSERT_TRUE(session.SelectPage(kDkimVerifyPageName));
    EXPECT_TRUE(session.ClickButton(kCtlDkimVerifyExclude));
    EXPECT_TRUE(session.ClickButton(kCtlDkimBlockExclude));
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  EXPECT_EQ(opened, (std::vector<std::string>{"Exclude 4 3", "Exclude 4 3"}));
}

TEST_F(RulePagesTest, UnchangedPassKeepsTheFile) {
  RunUnchangedPass(kOptionsSmime, "rules.ini");
  // The second pass loads the same file for another sheet, so the context of the first is dropped
  // in between.
  DeleteAppContext();
  RunUnchangedPass(kOptionsDkim, "rules.ini");
}

TEST_F(RulePagesTest, Screenshots) {
  LoadIni("rules.ini");
  ScreenshotEveryPage(kOptionsSmime, "rules.ini");
  ScreenshotEveryPage(kOptionsDkim, "rules.ini");
}

} // namespace
} // namespace brask
