// The S/MIME policy pages (Inbound Policy, Outbound Policy) and the S/MIME options page on real
// windows: rules written by New and Edit through the policy dialog (answered on its fields as a
// person would fill them), the Action and Policy cells, stored actions outside a page's list,
// hand-written fields that Edit keeps, the refusal of characters that would split a rule, and
// the options page's certificate file list over openssl-made files, its trailing-blank rule, its
// modified marks and its defaults.
#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "panel/grid/text_table_grid.h"
#include "panel/resources/rule_page_templates.h"
#include "panel/resources/smime_policy_page_templates.h"
#include "panel/sheets/options_sheet.h"
#include "panel/sheets/smime_policy_pages.h"
#include "panel/shell/admin_data.h"
#include "panel/shell/smime_edit_dialogs.h"

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/foundation/std_strings.h"
#include "tests/panel/harness/gui_toolkit.h"
#include "tests/panel/sheets/harness/page_helpers.h"
#include "tests/panel/sheets/harness/sheet_driver.h"

namespace brask {
namespace {

// The item stands at index 1 of the inbound list and at index 2 of the outbound one, and is stored
// as code 4 inbound and 2 outbound.
constexpr const char* kSendNdr = "Send a non-delivery report to the sender";

// What the answer does on the policy dialog: the texts typed (null keeps the shown one), the
// ticked kinds (-1 keeps them) and the chosen action item (-2 keeps the selection).
struct PolicyTyped {
  // The cases fill this struct by position, as in {"x", "*", "*", 0, 5}. Reordering the three
  // texts would still compile but would type them into the wrong fields.
  const char* comment = nullptr;
  const char* from = nullptr;
  const char* to = nullptr;
  // Wider than the dialog's 32-bit mask, so that -1 stays apart from every real mask. 0 is a real
  // value and means that no kind is ticked.
  int64_t mask = -1;
  // -1 is taken, because the dialog uses it for "no item selected"; hence -2 for "leave it alone".
  int32_t action = -2;
};

// What the policy dialog showed when it opened.
struct PolicySeen {
  int calls = 0;
  std::string fields; // comment|from|to
  uint32_t mask = 0;
  // No index the tests expect, neither an item nor the -1 of an empty selection, so a dialog that
  // never opened shows up in the comparison.
  int32_t action = -3;
  std::vector<std::string> kinds;
  std::vector<std::string> actions;
};

// Stands in for the user: it records what the dialog offers, puts the typed values into the
// dialog's members and returns the code of the button. The recording has to come first, because
// the typed values overwrite the same members.
int AnswerPolicyDialog(wxDialog& dialog, const PolicyTyped& t, PolicySeen& seen) {
  // A dialog of another type is reported and cancelled, so that the run ends with a failure and
  // does not wait for an answer.
  auto* policy = dynamic_cast<Cwm_SMIMEPolDlg*>(&dialog);
  if (policy == nullptr) {
    ADD_FAILURE() << "unexpected dialog " << dialog.GetTitle().utf8_string();
    return wxID_CANCEL;
  }
  ++seen.calls;
  seen.fields = policy->comment.utf8_string() + "|" + policy->from.utf8_string() + "|" +
                policy->to.utf8_string();
  seen.mask = policy->optionMask;
  seen.action = policy->actionIndex;
  seen.kinds = Texts(policy->optionNames);
  seen.actions = Texts(policy->actionNames);
  // Null leaves the field as shown, while an empty text would clear it.
  const auto type = [](wxString& field, const char* text) {
    if (text != nullptr) {
      field = wxString::FromUTF8(text);
    }
  };
  type(policy->comment, t.comment);
  type(policy->from, t.from);
  type(policy->to, t.to);
  if (t.mask >= 0) {
    policy->optionMask = static_cast<uint32_t>(t.mask);
  }
  if (t.action != -2) {
    policy->actionIndex = t.action;
  }
  return wxID_OK;
}

// The position in the list is the bit in the mask. The inbound preset 35 is 1 + 2 + 32 and ticks
// items 0, 1 and 5: unable to decrypt, invalid signature and the expiry kind. The texts must match
// the dialog's character for character.
const std::vector<std::string> kInboundKindTexts = {"unable to decrypt the message",
                                                    "message has an invalid signature",
                                                    "certificate not trusted",
                                                    "e-mail mismatch",
                                                    "self-signed certificate",
                                                    "expiered certificate",
                                                    "revoked certificate"};
// The same bits mean other kinds here. The outbound preset 39 is 1 + 2 + 4 + 32 and ticks items 0,
// 1, 2 and 5, and item 5 is the revoked certificate, not the expiry kind as on the inbound page.
// With six kinds the full mask is 63.
const std::vector<std::string> kOutboundKindTexts = {
    "unable to encrypt the message", "message has an invalid signature",
    "invalid certificate",           "e-mail mismatch",
    "expiered certificate",          "revoked certificate"};

// The tests answer the policy dialog through AnswerPolicyDialog, read the grid while the sheet is
// open and read the stored lists after it has closed. Tests that call MakeCertificateFolder also
// create the admin data, which is released before the base class tears down.
class SmimePolicyPagesTest : public SheetGuiTest {
protected:
  void TearDown() override {
    ReleaseAdminData();
    SheetGuiTest::TearDown();
  }

  // The S/MIME certificate folder under the program folder (no SMIMEPath) with the given
  // openssl-made certificates (none: the folder exists and is empty).
  void MakeCertificateFolder(const std::vector<std::string>& names) {
    namespace fs = std::filesystem;
    const fs::path cert = ProgramFolder() / "CERT";
    fs::create_directories(cert);
    for (const std::string& name : names) {
      // Makes a self-signed certificate valid for two days and throws the key away, so only the
      // certificate lands in the folder. The path is quoted for the shell but the name in -subj is
      // not, so names have to be plain words without blanks or slashes.
      const std::string script = "openssl req -x509 -newkey rsa:2048 -nodes -keyout /dev/null "
                                 "-out '" +
                                 (cert / name).string() + "' -subj /CN=" + name +
                                 " -days 2 2>/dev/null";
      // Also fails where openssl is not installed. The assertion leaves only this helper; the
      // calling test runs on with the failure recorded.
      ASSERT_EQ(std::system(script.c_str()), 0); // NOLINT(concurrency-mt-unsafe)
    }
    // Callers load their configuration before they call this, so the admin data is created with
    // both the configuration and the folder in place.
    ASSERT_NE(AdminData::Create(), nullptr);
  }

  // Null when the sheet has no page of that name or the page is of another type.
  static SmimePolicyPage* PolicyPage(SheetSession& session, const char* name) {
    return dynamic_cast<SmimePolicyPage*>(session.Page(name));
  }

  // Copies the cells as text, so the rows can still be compared after the sheet and its grid are
  // gone. The columns are comment, sender, recipient, action and kinds.
  static std::vector<std::vector<std::string>> GridRows(SmimePolicyPage& page) {
    std::vector<std::vector<std::string>> rows;
    TextTableGrid& grid = page.Grid();
    for (int row = 0; row < grid.GetNumberRows(); ++row) {
      std::vector<std::string> cells;
      for (int col = 0; col < grid.GetNumberCols(); ++col) {
        cells.push_back(grid.GetCellValue(row, col).utf8_string());
      }
      rows.push_back(cells);
    }
    return rows;
  }

  // Reads the configuration in memory, not the file, so it must be called before DeleteAppContext.
  static std::vector<std::string> StoredList(const char* key) {
    return Texts(GetAppContext()->GetConfig()->GetTextListByName(key));
  }

  static std::string StoredText(const char* key) {
    return Str(GetAppContext()->GetConfig()->GetTextByName(key));
  }

  // A missing Apply button counts as disabled.
  static bool ApplyEnabled(SheetSession& session) {
    wxWindow* apply = session.Dialog().FindWindow(wxID_APPLY);
    return apply != nullptr && apply->IsEnabled();
  }

  static wxComboBox* CaFileBox(SheetSession& session) {
    return dynamic_cast<wxComboBox*>(session.Control(kCtlSmimeCaFile));
  }

  // A text typed into 686 (its change notification, as typing sends it).
  static void TypeCaFile(SheetSession& session, const std::string& utf8) {
    wxComboBox* box = CaFileBox(session);
    ASSERT_NE(box, nullptr);
    // ChangeValue sets the text without sending an event, so the notification is built and sent by
    // hand below. SetValue would send its own and the page would be notified twice.
    box->ChangeValue(wxString::FromUTF8(utf8));
    wxCommandEvent event(wxEVT_TEXT, kCtlSmimeCaFile);
    event.SetEventObject(box);
    event.SetString(box->GetValue());
    box->HandleWindowEvent(event);
  }

  // An item of 686 chosen from its list.
  static void ChooseCaFile(SheetSession& session, int index) {
    wxComboBox* box = CaFileBox(session);
    ASSERT_NE(box, nullptr);
    // SetSelection sends no event either. Without the one built below the page would not learn of
    // the choice.
    box->SetSelection(index);
    wxCommandEvent event(wxEVT_COMBOBOX, kCtlSmimeCaFile);
    event.SetEventObject(box);
    event.SetInt(index);
    box->HandleWindowEvent(event);
  }
};

// ---- The policy pages ----

TEST_F(SmimePolicyPagesTest, NewRuleOnBothPages) {
  struct Case {
    const char* label;
    const char* page;
    PolicyTyped typed;
    uint32_t wantSeenMask;
    int32_t wantSeenAction;
    const std::vector<std::string>* wantKinds;
    size_t wantActionCount;
    std::vector<std::string> wantRow;
    // The stored fields are sender, recipient, certificate, flags, action code, mask, three empty
    // ones and the quoted comment. In *:*::0:4:35::::"x" the certificate is empty, the action code
    // is 4 and the mask is 35.
    const char* wantEntry;
    const char* key;
    const char* golden; // null: the entry alone is checked
  };

  // An inbound item is stored under a code of its own: item 1 as 4, item 5 as 6. For the outbound
  // items used here the code equals the index, so item 2 is stored as 2 and item 0 as 0.
  const Case cases[] = {
      {"inbound with the presets",
       kSmimeInPolicyPageName,
       {"x", "*", "*"},
       35,
       1,
       &kInboundKindTexts,
       9,
       {"x", "*", "*", kSendNdr, "unable to decrypt,invalid signature,expiered certifcate"},
       "*:*::0:4:35::::\"x\"",
       keyname::InboundSMIMEPolicy,
       "smime_new_inpolicy.ref"},
      {"outbound with the presets",
       kSmimeOutPolicyPageName,
       {"x", "*", "*"},
       39,
       2,
       &kOutboundKindTexts,
       3,
       {"x", "*", "*", kSendNdr,
        "unable to decrypt,invalid signature,invalid certificate,revoked certificate"},
       "*:*::0:2:39::::\"x\"",
       keyname::OutboundSMIMEPolicy,
       "smime_new_outpolicy.ref"},
      {"inbound, no kind ticked, forward to postmaster (item 5) stores code 6",
       kSmimeInPolicyPageName,
       {"x", "*", "*", 0, 5},
       35,
       1,
       &kInboundKindTexts,
       9,
       {"x", "*", "*", "Forward to postmaster", ""},
       "*:*::0:6:0::::\"x\"",
       keyname::InboundSMIMEPolicy,
       nullptr},
      {"outbound, every kind, discard (item 0) stores 0",
       kSmimeOutPolicyPageName,
       {"all", "a@example.com", "*", 63, 0},
       39,
       2,
       &kOutboundKindTexts,
       3,
       {"all", "a@example.com", "*", "Discard message",
        "unable to decrypt,invalid signature,invalid certificate,e-mail mismatch,"
        "expiered certifcate,revoked certificate"},
       "a@example.com:*::0:0:63::::\"all\"",
       keyname::OutboundSMIMEPolicy,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LoadIni("rules_empty.ini");
    PolicySeen seen;
    AnswerDialogsWith([&](wxDialog& dialog) { return AnswerPolicyDialog(dialog, c.typed, seen); });
    // The flags start at the opposite of what is expected, so a callback that stops early cannot
    // pass by accident.
    bool editBefore = true;
    bool editAfter = false;
    bool modified = false;
    std::vector<std::vector<std::string>> rows;
    const int result = RunOptions(kOptionsSmime, [&](SheetSession& session) {
      ASSERT_TRUE(session.SelectPage(c.page));
      editBefore = session.Control(kCtlRuleEdit)->IsEnabled();
      EXPECT_TRUE(session.ClickButton(kCtlRuleNew));
      editAfter = session.Control(kCtlRuleEdit)->IsEnabled();
      SmimePolicyPage* page = PolicyPage(session, c.page);
      ASSERT_NE(page, nullptr);
      // Read before OK, together with the rows, because the page is no longer there once
      // RunOptions has returned.
      modified = page->IsModified();
      rows = GridRows(*page);
      EXPECT_TRUE(session.Press(wxID_OK));
    });
    EXPECT_EQ(result, kOptionsResultOk);
    EXPECT_EQ(seen.calls, 1);
    // Three empty texts joined by bars: a new rule starts without any comment or address.
    EXPECT_EQ(seen.fields, "||");
    EXPECT_EQ(seen.mask, c.wantSeenMask);
    EXPECT_EQ(seen.action, c.wantSeenAction);
    EXPECT_EQ(seen.kinds, *c.wantKinds);
    ASSERT_EQ(seen.actions.size(), c.wantActionCount);
    // The number of actions tells the pages apart, nine inbound and three outbound. The index
    // checked is also the one preselected for a new rule.
    EXPECT_EQ(seen.actions[c.wantActionCount == 9 ? 1 : 2], kSendNdr);
    EXPECT_FALSE(editBefore);
    EXPECT_TRUE(editAfter);
    EXPECT_TRUE(modified);
    EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{c.wantRow}));
    EXPECT_EQ(StoredList(c.key), (std::vector<std::string>{c.wantEntry}));
    if (c.golden != nullptr) {
      ExpectIniMatchesGolden(c.golden);
    }
    DeleteAppContext();
  }
}

// Rules that the dialog could not have produced must still appear as rows. Nothing is edited and
// the sheet is cancelled, so only the reading is tested.
TEST_F(SmimePolicyPagesTest, HandWrittenRulesShowAsRead) {
  LoadIni("smime_policy.ini");
  std::vector<std::vector<std::string>> inbound;
  std::vector<std::vector<std::string>> outbound;
  const int result = RunOptions(kOptionsSmime, [&](SheetSession& session) {
    ASSERT_TRUE(session.SelectPage(kSmimeInPolicyPageName));
    inbound = GridRows(*PolicyPage(session, kSmimeInPolicyPageName));
    ASSERT_TRUE(session.SelectPage(kSmimeOutPolicyPageName));
    outbound = GridRows(*PolicyPage(session, kSmimeOutPolicyPageName));
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  EXPECT_EQ(result, kOptionsResultCancel);
  // 99 is no action of either page; bits above the page's last kind are not shown.
  const std::vector<std::vector<std::string>> wantInbound = {
      {"odd", "a@example.com", "*", "", "unable to decrypt,no trust"},
      {"fwd", "*", "*", "Forward to postmaster", "unable to decrypt"},
      {"", "short", "entry", "Discard message", ""}};
  // An unknown action leaves its cell blank but keeps the row and its kinds. The cells use shorter
  // names than the dialog, for example "no trust" where the dialog says "certificate not trusted",
  // so the two sets of texts are checked separately.
  const std::vector<std::vector<std::string>> wantOutbound = {
      {"out", "*", "b@example.com", "Encapsulate and forward to postmaster", "revoked certificate"},
      {"none", "x", "y", "",
       "unable to decrypt,invalid signature,invalid certificate,e-mail mismatch,"
       "expiered certifcate,revoked certificate"}};
  EXPECT_EQ(inbound, wantInbound);
  EXPECT_EQ(outbound, wantOutbound);
}

// Certificate and flags have no field in the dialog and must come back from the stored rule. The
// action is kept only while no item is selected; a chosen item replaces it.
TEST_F(SmimePolicyPagesTest, EditKeepsWhatTheDialogDoesNotShow) {
  struct Case {
    const char* label;
    const char* page;
    const char* key;
    const char* stored;
    PolicyTyped typed;
    uint32_t wantSeenMask;
    int32_t wantSeenAction;
    const char* wantEntry;
  };

  // Unknown codes such as 99 or -3 open with selection -1, and OK with that selection writes the
  // old code back. Choosing inbound item 3 instead gives code 7. The mask 160 is 128 + 32: the
  // dialog receives it whole, although 128 lies above the last outbound kind, and typing 3
  // replaces all of it.
  const Case cases[] = {
      {"inbound, action 99: no item selected, kept on OK",
       kSmimeInPolicyPageName,
       keyname::InboundSMIMEPolicy,
       "a@example.com:*:hand.pem:3:99:5::::\"odd\"",
       {},
       5,
       -1,
       "a@example.com:*:hand.pem:3:99:5::::\"odd\""},
      {"outbound, action 99: no item selected, kept on OK",
       kSmimeOutPolicyPageName,
       keyname::OutboundSMIMEPolicy,
       "x:y:own.pem:2:99:1::::\"none\"",
       {},
       1,
       -1,
       "x:y:own.pem:2:99:1::::\"none\""},
      {"inbound, a negative action is kept as well",
       kSmimeInPolicyPageName,
       keyname::InboundSMIMEPolicy,
       "*:*::0:-3:1::::\"neg\"",
       {},
       1,
       -1,
       "*:*::0:-3:1::::\"neg\""},
      {"inbound, code 6 shows item 5 and stays 6",
       kSmimeInPolicyPageName,
       keyname::InboundSMIMEPolicy,
       "*:*::0:6:1::::\"fwd\"",
       {},
       1,
       5,
       "*:*::0:6:1::::\"fwd\""},
      {"inbound, action 99 replaced by a chosen item (mark subject: code 7)",
       kSmimeInPolicyPageName,
       keyname::InboundSMIMEPolicy,
       "a@example.com:*:hand.pem:3:99:5::::\"odd\"",
       {nullptr, nullptr, nullptr, 64, 3},
       5,
       -1,
       "a@example.com:*:hand.pem:3:7:64::::\"odd\""},
      {"outbound, certificate, flags and comment kept; fields 7 to 9 dropped",
       kSmimeOutPolicyPageName,
       keyname::OutboundSMIMEPolicy,
       "*:b@example.com:cert.pem:1:1:160:p:q:r:\"out\"",
       {"out2", nullptr, nullptr, 3, 2},
       160,
       1,
       "*:b@example.com:cert.pem:1:2:3::::\"out2\""},
      {"inbound, a quoted certificate holding ':' stays one field",
       kSmimeInPolicyPageName,
       keyname::InboundSMIMEPolicy,
       "a:b:\"c:d\":0:4:2::::\"q\"",
       {},
       2,
       1,
       "a:b:\"c:d\":0:4:2::::\"q\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LoadIniText(std::string(c.key) + "=" + c.stored + "\r\n");
    PolicySeen seen;
    AnswerDialogsWith([&](wxDialog& dialog) { return AnswerPolicyDialog(dialog, c.typed, seen); });
    const int result = RunOptions(kOptionsSmime, [&](SheetSession& session) {
      ASSERT_TRUE(session.SelectPage(c.page));
      // No row is selected first, so this also relies on the page opening with its first rule
      // selected.
      EXPECT_TRUE(session.ClickButton(kCtlRuleEdit));
      EXPECT_TRUE(session.Press(wxID_OK));
    });
    EXPECT_EQ(result, kOptionsResultOk);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.mask, c.wantSeenMask);
    EXPECT_EQ(seen.action, c.wantSeenAction);
    EXPECT_EQ(StoredList(c.key), (std::vector<std::string>{c.wantEntry}));
    DeleteAppContext();
  }
}

// A ':' separates the fields of a stored rule and a '"' encloses the comment, so either one typed
// into a field could change how the rule is read back. OK then gives a warning that names the
// field and opens the dialog again, until the input can be stored.
TEST_F(SmimePolicyPagesTest, CharactersThatWouldSplitTheRuleAreRefused) {
  struct Case {
    const char* label;
    const char* page;
    PolicyTyped first;
    PolicyTyped second;
    const char* wantMessage;
    std::string wantSeenAgain;
    uint32_t wantMaskAgain;
    const char* key;
    const char* wantEntry;
  };

  // The second answer corrects only the faulty field and leaves the rest null, so the stored entry
  // also proves that the first input survived. In the first case mask 2 and item 4 are typed once
  // and end up in *:ab::0:1:2::::"c", where inbound item 4 has code 1.
  const Case cases[] = {
      {"':' in the recipient",
       kSmimeInPolicyPageName,
       {"c", "*", "a:b", 2, 4},
       {nullptr, nullptr, "ab"},
       "':' is not allowed in this field!\n\nto e-mail",
       "c|*|a:b",
       2,
       keyname::InboundSMIMEPolicy,
       "*:ab::0:1:2::::\"c\""},
      {"'\"' in the comment",
       kSmimeOutPolicyPageName,
       {"say \"hi\"", "*", "*"},
       {"say hi"},
       "'\"' is not allowed in this field!\n\nComment",
       "say \"hi\"|*|*",
       39,
       keyname::OutboundSMIMEPolicy,
       "*:*::0:2:39::::\"say hi\""},
      {"'\"' in the sender",
       kSmimeOutPolicyPageName,
       {"c", "\"a\"", "*"},
       {nullptr, "a"},
       "'\"' is not allowed in this field!\n\nfrom e-mail",
       "c|\"a\"|*",
       39,
       keyname::OutboundSMIMEPolicy,
       "a:*::0:2:39::::\"c\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LoadIni("rules_empty.ini");
    PolicySeen first;
    PolicySeen again;
    int calls = 0;
    AnswerDialogsWith([&](wxDialog& dialog) {
      // The first dialog is recorded in one object and later ones in the other, so the reopened
      // dialog is seen separately. A third dialog would still be answered, and the call count
      // below would catch it.
      return ++calls == 1 ? AnswerPolicyDialog(dialog, c.first, first)
                          : AnswerPolicyDialog(dialog, c.second, again);
    });
    const int result = RunOptions(kOptionsSmime, [&](SheetSession& session) {
      ASSERT_TRUE(session.SelectPage(c.page));
      EXPECT_TRUE(session.ClickButton(kCtlRuleNew));
      EXPECT_TRUE(session.Press(wxID_OK));
    });
    EXPECT_EQ(result, kOptionsResultOk);
    EXPECT_EQ(calls, 2);
    // Asserted, not just expected, because the next lines index the first message.
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].text, c.wantMessage);
    EXPECT_EQ(Messages()[0].icon, wxICON_WARNING);
    // The dialog opens again with everything as typed.
    EXPECT_EQ(again.fields, c.wantSeenAgain);
    EXPECT_EQ(again.mask, c.wantMaskAgain);
    EXPECT_EQ(StoredList(c.key), (std::vector<std::string>{c.wantEntry}));
    DeleteAppContext();
  }
}

TEST_F(SmimePolicyPagesTest, CancelAndDeleteOnAPolicyPage) {
  LoadIni("smime_policy.ini");
  PolicySeen seen;
  AnswerDialogsWith([&](wxDialog& dialog) {
    // The return value is dropped on purpose: the call only records the dialog, and the answer is
    // always Cancel.
    AnswerPolicyDialog(dialog, {}, seen);
    return wxID_CANCEL;
  });
  bool modifiedAfterCancel = true;
  const int result = RunOptions(kOptionsSmime, [&](SheetSession& session) {
    ASSERT_TRUE(session.SelectPage(kSmimeOutPolicyPageName));
    EXPECT_TRUE(session.ClickButton(kCtlRuleNew));
    EXPECT_TRUE(session.ClickButton(kCtlRuleEdit));
    // Read before Delete, which changes the page. At this point New and Edit have both been
    // cancelled and must have left no mark.
    modifiedAfterCancel = session.Page(kSmimeOutPolicyPageName)->IsModified();
    EXPECT_TRUE(session.ClickButton(kCtlRuleDelete)); // the first row, no question
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kOptionsResultOk);
  // One for New and one for Edit. Delete opens no dialog.
  EXPECT_EQ(seen.calls, 2);
  EXPECT_FALSE(modifiedAfterCancel);
  EXPECT_TRUE(Messages().empty());
  ExpectIniMatchesGolden("smime_delete_outpolicy.ref");
}

// ---- The options page ----

TEST_F(SmimePolicyPagesTest, OptionsPageShowsTheStoredValuesAndTheFolderFiles) {
  struct Case {
    const char* label;
    const char* fixture;
    std::vector<std::string> files; // in the certificate folder
    std::vector<std::string> wantItems;
    std::string wantText;
    bool wantCollect;
    bool wantVerbose;
  };

  // The files are made in reverse order, so the expected list shows that the page sorts it. The
  // two cases expect opposite values for both boxes: the first gets the defaults, collect on and
  // verbose off, the second the stored values.
  const Case cases[] = {
      {"a fresh configuration",
       "rules_empty.ini",
       {"zz.pem", "ca.pem"},
       {"ca.pem", "zz.pem"},
       "",
       true,
       false},
      {"an empty folder leaves the list empty; the stored name shows",
       "smime_policy.ini",
       {},
       {},
       "stored-ca.pem",
       false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Files from the case before would otherwise appear in this list. MakeCertificateFolder
    // creates the folder again.
    std::filesystem::remove_all(ProgramFolder() / "CERT");
    LoadIni(c.fixture);
    MakeCertificateFolder(c.files);
    std::vector<std::string> items;
    std::string text;
    // Both start at the opposite of the wanted value, so a page that never opened fails the check.
    bool collect = !c.wantCollect;
    bool verbose = !c.wantVerbose;
    bool modified = true;
    const int result = RunOptions(kOptionsSmime, [&](SheetSession& session) {
      ASSERT_TRUE(session.SelectPage(kSmimeOptionsPageName));
      wxComboBox* box = CaFileBox(session);
      ASSERT_NE(box, nullptr);
      for (unsigned i = 0; i < box->GetCount(); ++i) {
        items.push_back(box->GetString(i).utf8_string());
      }
      text = box->GetValue().utf8_string();
      collect = dynamic_cast<wxCheckBox*>(session.Control(kCtlSmimeCollect))->GetValue();
      verbose = dynamic_cast<wxCheckBox*>(session.Control(kCtlSmimeVerbose))->GetValue();
      // Filling the controls from the configuration must not count as a change by the user.
      modified = session.Page(kSmimeOptionsPageName)->IsModified();
      EXPECT_TRUE(session.Press(wxID_CANCEL));
    });
    EXPECT_EQ(result, kOptionsResultCancel);
    EXPECT_EQ(items, c.wantItems);
    EXPECT_EQ(text, c.wantText);
    EXPECT_EQ(collect, c.wantCollect);
    EXPECT_EQ(verbose, c.wantVerbose);
    EXPECT_FALSE(modified);
    // Released here as well as in TearDown, because the next case creates the admin data again for
    // its own configuration and folder.
    ReleaseAdminData();
    DeleteAppContext();
  }
}

TEST_F(SmimePolicyPagesTest, OptionsPageChangesEnableApplyAndAreWritten) {
  struct Case {
    const char* label;
    // Makes exactly one change, so that the Apply button turning on can be traced to that control.
    std::function<void(SheetSession&)> change;
    const char* wantCaFile;
    const char* golden;
  };

  // Index 0 is ca.pem, the only file in the folder. The typed name has no file behind it and is
  // stored all the same: "  my ca.pem   " becomes "  my ca.pem". The two box cases must leave the
  // stored file name as it was.
  const Case cases[] = {
      {"a name chosen from the list", [](SheetSession& session) { ChooseCaFile(session, 0); },
       "ca.pem", "smime_opt_chosen.ref"},
      {"a typed name loses its trailing blanks, not its leading ones",
       [](SheetSession& session) { TypeCaFile(session, "  my ca.pem   "); }, "  my ca.pem",
       "smime_opt_typed.ref"},
      {"an empty name is stored empty", [](SheetSession& session) { TypeCaFile(session, ""); }, "",
       "smime_opt_empty.ref"},
      {"collect set",
       [](SheetSession& session) { EXPECT_TRUE(session.SetCheck(kCtlSmimeCollect, true)); },
       "stored-ca.pem", "smime_opt_collect.ref"},
      {"verbose cleared",
       [](SheetSession& session) { EXPECT_TRUE(session.SetCheck(kCtlSmimeVerbose, false)); },
       "stored-ca.pem", "smime_opt_verbose.ref"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(ProgramFolder() / "CERT");
    LoadIni("smime_policy.ini");
    MakeCertificateFolder({"ca.pem"});
    bool applyBefore = true;
    bool applyAfter = false;
    const int result = RunOptions(kOptionsSmime, [&](SheetSession& session) {
      ASSERT_TRUE(session.SelectPage(kSmimeOptionsPageName));
      // Taken before the change. Without it, an Apply button that was enabled from the start would
      // look like a success.
      applyBefore = ApplyEnabled(session);
      c.change(session);
      applyAfter = ApplyEnabled(session);
      EXPECT_TRUE(session.Press(wxID_OK));
    });
    EXPECT_EQ(result, kOptionsResultOk);
    EXPECT_FALSE(applyBefore);
    EXPECT_TRUE(applyAfter);
    EXPECT_EQ(StoredText(keyname::SMIMECACert), c.wantCaFile);
    // The golden file covers the rest of the configuration, so a change to one control that also
    // altered another key would be noticed.
    ExpectIniMatchesGolden(c.golden);
    ReleaseAdminData();
    DeleteAppContext();
  }
}

// The first pass holds rules with unknown actions and extra bits, which a plain OK must not tidy
// up. The second has no stored rules, so the presets and defaults shown must not be written out
// either.
TEST_F(SmimePolicyPagesTest, UnchangedPassKeepsTheFile) {
  RunUnchangedPass(kOptionsSmime, "smime_policy.ini");
  DeleteAppContext();
  RunUnchangedPass(kOptionsSmime, "rules_empty.ini");
}

TEST_F(SmimePolicyPagesTest, TabsAndScreenshots) {
  LoadIni("smime_policy.ini");
  // Gives the Options page one certificate to list in its screenshot.
  MakeCertificateFolder({"ca.pem"});
  std::vector<std::string> tabs;
  (void)RunOptions(kOptionsSmime, [&](SheetSession& session) {
    Cwm_BasePropSheet& sheet = session.Sheet();
    for (uint32_t index = 0; index < sheet.PageCount(); ++index) {
      // The titles come from the pages themselves, and the order is that of the sheet: the policy
      // pages and Options follow the four pages checked only by title here.
      tabs.push_back(Str(dynamic_cast<ConfigPage*>(sheet.PageAt(index))->Title()));
    }
    for (const char* page :
         {kSmimeInPolicyPageName, kSmimeOutPolicyPageName, kSmimeOptionsPageName}) {
      ASSERT_TRUE(session.SelectPage(page));
      // An empty result means that no picture was written. The page name is part of the file name,
      // which keeps the three pictures apart.
      EXPECT_FALSE(session.Screenshot(std::string("smime-") + page + "-english.png").empty());
    }
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  EXPECT_EQ(tabs, (std::vector<std::string>{"Verify", "Sign", "Decrypt", "Encrypt",
                                            "Inbound Policy", "Outbound Policy", "Options"}));
}

} // namespace
} // namespace brask
