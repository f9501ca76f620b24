// The exclusion sheet on real windows: its two-, three- and four-tab forms in two languages, the
// entry dialog of each tab, the button states, the code-point order of the lines with each
// comment kept, the IP normalisation (python3's ipaddress as the oracle for the stored text), the
// refused IP entries, Cancel and Apply, a tab never shown, golden brask.ini files, the unchanged
// pass, a refused write, and the sheet opened from a page of an Options sheet, whose Cancel keeps
// what the exclusion sheet wrote.
#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/ip_address.h"
#include "foundation/message_text.h"
#include "foundation/process_state.h"
#include "panel/resources/exclusion_templates.h"
#include "panel/resources/resource_registry.h"
#include "panel/resources/wx_text.h"
#include "panel/sheets/exclusion_sheet.h"
#include "panel/sheets/options_sheet.h"
#include "panel/shell/data_exchange.h"
#include "panel/shell/sim_dialog.h"
#include "panel/shell/simple_edit_dialogs.h"
#include "panel/shell/validators.h"

#include <gtest/gtest.h>
#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/panel/harness/gui_driver.h"
#include "tests/panel/harness/gui_toolkit.h"
#include "tests/panel/sheets/harness/page_helpers.h"
#include "tests/panel/sheets/harness/sheet_driver.h"

namespace brask {
namespace {

// Compared word for word with the recorded message, line break included, so a change to the
// sheet's wording has to be made here too.
constexpr const char* kInvalidIpRange =
    "Please enter a valid IP address!\nFormat is xxx.xxx.xxx.xxx/nn";

// The members are the IP, host, sender and recipient keys in the order of the tabs. A null key
// leaves its tab out, so this set gives the two-tab form, and the nulls stand at the end.
constexpr ExclusionKeys kGreetKeys{keyname::InboundSMTPGreetDelayExclIP,
                                   keyname::InboundSMTPGreetDelayExclHost, nullptr, nullptr};
constexpr ExclusionKeys kPtrKeys{keyname::InboundSMTPValidatePTRExclIP,
                                 keyname::InboundSMTPValidatePTRExclHost,
                                 keyname::InboundSMTPValidatePTRExclFromAddress, nullptr};
// With no null key this gives the four-tab form. The page tests that need a sender or a recipient
// list with entries in the fixture use this set.
constexpr ExclusionKeys kSpfKeys{keyname::InboundExclBlockSPFIP, keyname::InboundExclBlockSPFHost,
                                 keyname::InboundExclBlockSPFFromAddress,
                                 keyname::InboundExclBlockSPFToAddress};

// The tab base names in the order of the forms.
const char* const kExclusionTabs[] = {"ExclIP", "ExclHost", "ExclFrom", "ExclTo"};

// One answer of the two-field entry dialog.
struct Entry {
  std::string value;
  std::string comment;
  // OK by default, so a two-part initialiser such as {"b.example", "second"} accepts the dialog. A
  // third part of wxID_CANCEL fills the fields and then cancels.
  int answer = wxID_OK;
};

// The text python3's ipaddress gives for the network of full: the network address (IPv6 as eight
// lower-case groups without leading zeros, never shortened) and "/n" unless it is one address.
std::string PythonStoredText(const std::string& full) {
  // strict=False accepts a network whose host bits are set. Formatting each exploded group through
  // int(g, 16) strips the zeros, so 0db8 becomes db8 and 0000 becomes 0. The argument goes into
  // single quotes without escaping: full must hold no single quote, which is true of the literals
  // the tests pass.
  const std::string command =
      "python3 -c 'import ipaddress,sys; n=ipaddress.ip_network(sys.argv[1], strict=False); "
      "a=n.network_address; t=str(a) if n.version == 4 else \":\".join(\"%x\" % int(g, 16) "
      "for g in a.exploded.split(\":\")); print(t if n.prefixlen == n.max_prefixlen else "
      "t + \"/\" + str(n.prefixlen))' '" +
      full + "'";
  FILE* pipe = popen(command.c_str(), "r"); // NOLINT(cert-env33-c): the test's own oracle
  // An empty result stands for an oracle that could not be started. A failing python3 gives the
  // same, since its error text goes to stderr, and the caller's comparison with the listed line
  // then reports it.
  if (pipe == nullptr) {
    return {};
  }
  // The longest expected answer is an IPv6 network: eight groups of four digits and seven colons
  // make 39 characters, "/127" makes 43 and the newline 44. The last byte is left out of the read.
  char buffer[128] = {};
  const size_t n = fread(buffer, 1, sizeof buffer - 1, pipe);
  pclose(pipe);
  std::string text(buffer, n);
  // print ends its line with a newline, which the list lines do not have.
  if (!text.empty() && text.back() == '\n') {
    text.pop_back();
  }
  return text;
}

class ExclusionSheetTest : public SheetGuiTest {
protected:
  // Answers the entry dialogs with entries in order (Cancel when none is left) and records the
  // title of each and the value and comment it opened with.
  void AnswerEntries(std::vector<Entry> entries) {
    // The queue and both records start afresh, so a test that loops over cases calls this once per
    // case and finds only that case's dialogs in titles_ and opened_.
    pending_.assign(entries.begin(), entries.end());
    titles_.clear();
    opened_.clear();
    AnswerDialogsWith([this](wxDialog& dialog) -> int {
      // The entry dialog is the one kind expected here. Another dialog fails the test but is still
      // answered, with Cancel, so the run can go on to its other checks.
      auto* entry = dynamic_cast<Cwm_Simple2EditDlg*>(&dialog);
      if (entry == nullptr) {
        ADD_FAILURE() << "unexpected dialog " << dialog.GetTitle().utf8_string();
        return wxID_CANCEL;
      }
      titles_.push_back(dialog.GetTitle().utf8_string());
      // Recorded before the fields are overwritten below, so opened_ shows what the sheet put into
      // the dialog and not what the test types. The answer member keeps its default and means
      // nothing here.
      opened_.push_back({entry->value.utf8_string(), entry->comment.utf8_string()});
      // An empty queue is a valid script: AnswerEntries({}) opens dialogs just to look at them.
      // The title and the fields are already recorded at this point.
      if (pending_.empty()) {
        return wxID_CANCEL;
      }
      // Copied out before pop_front, which destroys the queued element.
      const Entry next = pending_.front();
      pending_.pop_front();
      entry->value = wxString::FromUTF8(next.value);
      entry->comment = wxString::FromUTF8(next.comment);
      return next.answer;
    });
  }

  // The tabs share their control ids, so the list found depends on the tab being shown. Call
  // SelectPage first, unless the IP tab the sheet opens with is meant. The result is null if the
  // control is not a list box.
  static wxListBox* List(SheetSession& session) {
    return dynamic_cast<wxListBox*>(session.Control(kCtlExclList));
  }

  static Lines LineTexts(SheetSession& session) {
    Lines lines;
    // A missing list box reads as no lines, the same as an empty list.
    if (wxListBox* box = List(session)) {
      for (unsigned int line = 0; line < box->GetCount(); ++line) {
        lines.push_back(box->GetString(line).utf8_string());
      }
    }
    return lines;
  }

  // The entries of a text list, or the networks of an address list as the file shows them.
  static Lines StoredList(const char* key) {
    Lines lines;
    // Read from the store in memory, not from the file. The two can differ after a refused write,
    // so tests that care about the file also compare its bytes.
    const ConfigValue& value = GetAppContext()->GetConfig()->GetValueByName(key);
    // The IP keys can hold parsed networks instead of text, and these have to be formatted before
    // they can be compared with list lines.
    if (value.Type() == ConfigValueType::AddressList) {
      const IpNetworkArray& networks = value.NetworkList();
      // The array counts from 1, so the last valid index is Count() itself. The text loops below
      // follow the same rule.
      for (uint32_t index = 1; index <= networks.Count(); ++index) {
        lines.emplace_back(networks.At(index)->FormatWithPrefix().CStr());
      }
      return lines;
    }
    const StringArray& values = value.TextList();
    for (uint32_t index = 1; index <= values.Count(); ++index) {
      lines.emplace_back(values.At(index)->CStr());
    }
    return lines;
  }

  // Comments run parallel to the entries: line n here belongs to line n of StoredList for the same
  // key, which is how a test sees that sorting moved both together.
  static Lines StoredComments(const char* key) {
    Lines lines;
    const StringArray& comments = GetAppContext()->GetConfig()->GetCommentsByName(key);
    for (uint32_t index = 1; index <= comments.Count(); ++index) {
      lines.emplace_back(comments.At(index)->CStr());
    }
    return lines;
  }

  // Answers not yet used. Each entry dialog takes one from the front, so the order has to match
  // the order in which the test opens the dialogs.
  std::deque<Entry> pending_;
  Lines titles_;
  // The value and comment each dialog opened with, at the same index as its title in titles_.
  std::vector<Entry> opened_;
};

// ---- Forms ----

TEST_F(ExclusionSheetTest, EachFormShowsItsTabsInTheUsersLanguage) {
  struct Case {
    const char* label;
    ExclusionKeys keys;
    uint32_t language;
    const char* caption;
    Lines tabs;
    Lines groups;
  };

  // The French texts are written as UTF-8 bytes because they are compared with utf8_string(). A
  // hex escape takes in every hex digit that follows: "\xB4te" ends at the t, but a letter from a
  // to f there would become part of the escape.
  const Case cases[] = {
      {"two tabs", kGreetKeys, kLanguageEnglish, "Exclude", Lines{"IP Address", "Host"},
       Lines{"Exclude IP address", "Exclude host name"}},
      {"three tabs",
       kPtrKeys,
       kLanguageEnglish,
       "Exclude",
       {"IP Address", "Host", "MAIL FROM: e-mail address"},
       {"Exclude IP address", "Exclude host name", "Exclude MAIL FROM: e-mail address"}},
      {"four tabs",
       kSpfKeys,
       kLanguageEnglish,
       "Exclude",
       {"IP Address", "Host", "MAIL FROM: e-mail address", "RCPT TO: e-mail address"},
       {"Exclude IP address", "Exclude host name", "Exclude MAIL FROM: e-mail address",
        "Exclude RCPT TO: e-mail address"}},
      {"four tabs in German",
       kSpfKeys,
       kLanguageGerman,
       "Ausnahme",
       {"IP-Adresse", "Host", "MAIL FROM: E-Mail-Adresse", "RCPT TO: E-Mail-Adresse"},
       {"IP-Adresse ausnehmen", "Hostnamen ausnehmen", "MAIL FROM: E-Mail-Adresse ausnehmen",
        "RCPT TO: E-Mail-Adresse ausnehmen"}},
      {"two tabs in French", kGreetKeys, kLanguageFrench, "Exclure",
       Lines{"Adresse IP", "H\xC3\xB4te"},
       Lines{"Exclure l'adresse IP", "Exclure le nom d'h\xC3\xB4te"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LoadIni("exclusion.ini");
    SetCurrentLanguage(c.language); // after the context, which sets the language it finds
    // Goes with the language: 1 for the English cases and 0 for the German and French ones, which
    // expect translated texts.
    HarnessApp().ForceEnglish = c.language == kLanguageEnglish ? 1 : 0;
    std::string caption;
    Lines tabs;
    Lines groups;
    // The callback runs while the sheet is open and copies the texts out, since the windows are
    // gone by the time the expectations below are checked.
    const int result = RunExclusion(c.keys, [&](SheetSession& session) {
      caption = session.Dialog().GetTitle().utf8_string();
      wxBookCtrlBase* book = session.Sheet().GetBookCtrl();
      for (size_t index = 0; index < book->GetPageCount(); ++index) {
        tabs.push_back(book->GetPageText(index).utf8_string());
        // The book index doubles as an index into kExclusionTabs. That works because shorter forms
        // drop tabs from the end and never from the middle.
        EXPECT_TRUE(session.SelectPage(kExclusionTabs[index]));
        EXPECT_TRUE(session.Page(kExclusionTabs[index])->HelpUrl().IsEmpty()) << "no help topic";
        // The list is a child of its group box, so the parent's label is the group title.
        wxWindow* box = List(session)->GetParent();
        groups.push_back(box->GetLabel().utf8_string());
        EXPECT_TRUE(List(session)->HasMultipleSelection());
      }
      EXPECT_TRUE(session.Press(wxID_CANCEL));
    });
    EXPECT_EQ(result, kExclusionResultCancel);
    EXPECT_EQ(caption, c.caption);
    EXPECT_EQ(tabs, c.tabs);
    EXPECT_EQ(groups, c.groups);
    EXPECT_EQ(IniBytes(), FixtureBytes("exclusion.ini"));
    // The context is dropped so that the next case loads the fixture into a new one.
    DeleteAppContext();
  }
  // The language and ForceEnglish outlive this test, so both go back to English for the tests that
  // follow in the same process.
  SetCurrentLanguage(kLanguageEnglish);
  HarnessApp().ForceEnglish = 1;
}

// Each tab opens the dialog three times: by New with empty fields, then by Edit and by a double
// click with the first line. Four tabs make the 12 dialogs expected below, and the empty queue
// cancels them all.
TEST_F(ExclusionSheetTest, EachTabOpensItsEntryDialogWithTheValueAndItsComment) {
  LoadIni("exclusion.ini");
  AnswerEntries({});
  const int result = RunExclusion(kSpfKeys, [&](SheetSession& session) {
    for (const char* tab : kExclusionTabs) {
      EXPECT_TRUE(session.SelectPage(tab));
      EXPECT_TRUE(session.ClickButton(kCtlExclNew));
      // Edit, and a double click, on the clicked line.
      EXPECT_TRUE(session.SelectItem(kCtlExclList, 0));
      EXPECT_TRUE(session.ClickButton(kCtlExclEdit));
      wxCommandEvent click(wxEVT_LISTBOX_DCLICK, kCtlExclList);
      click.SetEventObject(List(session));
      click.SetInt(0);
      List(session)->HandleWindowEvent(click);
      EXPECT_FALSE(session.Page(tab)->IsModified()) << "every dialog was cancelled";
    }
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kExclusionResultOk);
  // Three titles per tab in tab order. The sender and recipient tabs share one title, hence six
  // equal titles at the end.
  EXPECT_EQ(titles_, (Lines{"IP Address", "IP Address", "IP Address", "Hostname", "Hostname",
                            "Hostname", "E-mail address", "E-mail address", "E-mail address",
                            "E-mail address", "E-mail address", "E-mail address"}));
  // Fatal on purpose: the loop below indexes want by the size of opened_, and a thirteenth dialog
  // would read past its end.
  ASSERT_EQ(opened_.size(), 12U);
  const Entry want[] = {{"", ""},
                        {"10.0.0.0/8", "lab"},
                        {"10.0.0.0/8", "lab"},
                        {"", ""},
                        {"mx.partner.example", "partner relay"},
                        {"mx.partner.example", "partner relay"},
                        {"", ""},
                        {"alerts@partner.example", "alerts"},
                        {"alerts@partner.example", "alerts"},
                        {"", ""},
                        {"postmaster@example.com", "always deliver"},
                        {"postmaster@example.com", "always deliver"}};
  for (size_t index = 0; index < opened_.size(); ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(opened_[index].value, want[index].value);
    EXPECT_EQ(opened_[index].comment, want[index].comment);
  }
  EXPECT_TRUE(Messages().empty());
}

// ---- Buttons ----

TEST_F(ExclusionSheetTest, EditAndDeleteFollowTheLineCount) {
  enum class Act { None, New, Edit, Apply, Select, Delete };

  struct Step {
    const char* label;
    Act act;
    Lines wantLines;
    bool wantButtons; // Edit and Delete enabled
    bool wantModified;
  };

  // One sheet stays open through the whole table, so each row starts from the state the row before
  // left and the rows cannot be reordered. Apply clears the modified state while the lines stay,
  // and the next New or Delete sets it again.
  const Step steps[] = {
      {"empty key", Act::None, {}, false, false},
      {"edit on the empty key warns", Act::Edit, {}, false, false},
      {"new enables them", Act::New, {"b.example"}, true, true},
      {"apply", Act::Apply, {"b.example"}, true, false},
      {"delete without a selection warns", Act::Delete, {"b.example"}, true, false},
      {"a second entry in its place", Act::New, {"a.example", "b.example"}, true, true},
      {"apply again", Act::Apply, {"a.example", "b.example"}, true, false},
      {"select both", Act::Select, {"a.example", "b.example"}, true, false},
      {"deleting the last lines disables them", Act::Delete, {}, false, true},
  };
  LoadIni("exclusion.ini");
  // Given in reverse order on purpose: "a.example" comes second but must take the line above
  // "b.example".
  AnswerEntries({{"b.example", "second"}, {"a.example", "first"}});
  const int result = RunExclusion(
      kPtrKeys,
      [&](SheetSession& session) {
        EXPECT_TRUE(session.SelectPage("ExclHost"));
        ConfigPage* page = session.Page("ExclHost");
        for (const Step& step : steps) {
          SCOPED_TRACE(step.label);
          switch (step.act) {
          case Act::None:
            break;
          case Act::New:
            EXPECT_TRUE(session.ClickButton(kCtlExclNew));
            break;
          case Act::Edit:
            // The first use comes while Edit is expected to be disabled, yet a warning is expected
            // too. The click therefore has to reach the handler whatever the button's state, and
            // the handler itself must cope with an empty selection.
            EXPECT_TRUE(session.ClickButton(kCtlExclEdit));
            break;
          case Act::Apply:
            EXPECT_TRUE(session.Press(wxID_APPLY));
            break;
          case Act::Select:
            for (unsigned int line = 0; line < List(session)->GetCount(); ++line) {
              // In a multiple-selection list SetSelection adds to the selection without clearing
              // the other lines, so the loop ends with all lines selected.
              List(session)->SetSelection(static_cast<int>(line));
            }
            break;
          case Act::Delete:
            EXPECT_TRUE(session.ClickButton(kCtlExclDelete));
            break;
          }
          EXPECT_EQ(LineTexts(session), step.wantLines);
          EXPECT_EQ(session.IsEnabled(kCtlExclEdit), step.wantButtons);
          EXPECT_EQ(session.IsEnabled(kCtlExclDelete), step.wantButtons);
          EXPECT_TRUE(session.IsEnabled(kCtlExclNew));
          EXPECT_EQ(page->IsModified(), step.wantModified);
        }
        EXPECT_TRUE(session.Press(wxID_CANCEL));
      },
      wxID_YES);
  // The deletion was never applied, so this Cancel drops it, while the two entries written by the
  // earlier Apply steps remain.
  EXPECT_EQ(result, kExclusionResultCancel);
  // In step order: Edit on the empty list, Delete without a selection, then the question about the
  // two selected lines, which is answered Yes.
  EXPECT_EQ(MessageTexts(),
            (Lines{"No item selected!", "No item selected!", "Delete selected items?"}));
  EXPECT_EQ(StoredList(keyname::InboundSMTPValidatePTRExclHost), (Lines{"a.example", "b.example"}))
      << "what the second Apply wrote";
}

TEST_F(ExclusionSheetTest, DeleteAnsweredNoKeepsTheLine) {
  LoadIni("exclusion.ini");
  // Starts as true so that the check for false below cannot pass unless the callback ran and set
  // it.
  bool modified = true;
  Lines lines;
  const int result = RunExclusion(
      kSpfKeys,
      [&](SheetSession& session) {
        EXPECT_TRUE(session.SelectPage("ExclTo"));
        EXPECT_TRUE(session.SelectItem(kCtlExclList, 0));
        EXPECT_TRUE(session.ClickButton(kCtlExclDelete));
        lines = LineTexts(session);
        modified = session.Page("ExclTo")->IsModified();
        EXPECT_TRUE(session.Press(wxID_OK));
      },
      wxID_NO);
  EXPECT_EQ(result, kExclusionResultOk);
  EXPECT_EQ(MessageTexts(), (Lines{"Delete selected items?"}));
  EXPECT_EQ(lines, (Lines{"postmaster@example.com"}));
  EXPECT_FALSE(modified);
  // OK follows the refused deletion, so this also shows that saving the unchanged recipient list
  // leaves the file byte for byte as it was.
  EXPECT_EQ(IniBytes(), FixtureBytes("exclusion.ini"));
}

// ---- Order and normalisation ----

TEST_F(ExclusionSheetTest, LinesAreInCodePointOrderAndTheKeyIsWrittenSo) {
  LoadIni("exclusion.ini");
  // Upper-case B is 0x42 and lower-case a is 0x61, so "Beta.example" sorts before "alpha.example".
  // An order that ignored case would put it between the other two.
  AnswerEntries({{"Beta.example", "upper case first"}});
  Lines before;
  Lines after;
  const int result = RunExclusion(kGreetKeys, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage("ExclHost"));
    before = LineTexts(session);
    EXPECT_TRUE(session.ClickButton(kCtlExclNew));
    after = LineTexts(session);
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kExclusionResultOk);
  // The file holds zeta before alpha, so the list is already sorted when the tab is filled, before
  // anything is added.
  EXPECT_EQ(before, (Lines{"alpha.example", "zeta.example"}));
  EXPECT_EQ(after, (Lines{"Beta.example", "alpha.example", "zeta.example"}));
  EXPECT_EQ(StoredList(keyname::InboundSMTPGreetDelayExclHost),
            (Lines{"Beta.example", "alpha.example", "zeta.example"}));
  // Each comment has moved with its entry: "last by name" still belongs to zeta.example although
  // that entry went from first to third.
  EXPECT_EQ(StoredComments(keyname::InboundSMTPGreetDelayExclHost),
            (Lines{"upper case first", "first by name", "last by name"}));
  ExpectIniMatchesGolden("exclusion_host_order.ref");
}

TEST_F(ExclusionSheetTest, IpEntriesAreStoredAsTheirNetworks) {
  struct Case {
    const char* typed;
    const char* full; // the typed text as python3's ipaddress reads it
  };

  const Case cases[] = {
      {"192.168.1", "192.168.1.0/24"},    {"10", "10.0.0.0/8"},
      {"10.1.2.3/32", "10.1.2.3/32"},     {"2001:DB8:0::1", "2001:DB8:0::1"},
      {"2001:DB8::/32", "2001:DB8::/32"}, {"198.51.100.7", "198.51.100.7"},
  };
  LoadIni("exclusion.ini");
  std::vector<Entry> entries;
  for (const Case& c : cases) {
    entries.push_back({c.typed, std::string("typed ") + c.typed});
  }
  AnswerEntries(entries);
  Lines added;
  const int result = RunExclusion(kGreetKeys, [&](SheetSession& session) {
    for (size_t index = 0; index < std::size(cases); ++index) {
      const Lines before = LineTexts(session);
      EXPECT_TRUE(session.ClickButton(kCtlExclNew));
      // The list is sorted, so a new entry can land on any line and is found as the text that was
      // not there before. A case whose stored text equals an existing line would not be found, so
      // the cases must differ from each other and from the fixture.
      for (const std::string& line : LineTexts(session)) {
        if (std::find(before.begin(), before.end(), line) == before.end()) {
          added.push_back(line);
        }
      }
    }
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kExclusionResultOk);
  // Fatal, since added is indexed by case below. It fails when a New added no new text or more
  // than one.
  ASSERT_EQ(added.size(), std::size(cases));
  Lines want;
  for (size_t index = 0; index < std::size(cases); ++index) {
    SCOPED_TRACE(cases[index].typed);
    EXPECT_EQ(added[index], PythonStoredText(cases[index].full));
    want.push_back(added[index]);
  }
  // The entry the fixture already holds under this key.
  want.emplace_back("192.0.2.0/24");
  // std::string compares byte by byte, which for this text is the code-point order the sheet
  // stores. "2001:db8:0:0:0:0:0:0/32" therefore comes before "2001:db8:0:0:0:0:0:1", decided by
  // the last group.
  std::sort(want.begin(), want.end());
  EXPECT_EQ(StoredList(keyname::InboundSMTPGreetDelayExclIP), want);
}

TEST_F(ExclusionSheetTest, AnEntryThatIsNoAddressIsRefusedAndTypedAgain) {
  struct Case {
    const char* typed;
  };

  // Plain text, five octets where four are allowed, a prefix above the IPv4 limit of 32, and a
  // host name, which belongs on another tab.
  const Case cases[] = {{"abc"}, {"1.2.3.4.5"}, {"10.0.0.0/33"}, {"mx.partner.example"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    LoadIni("exclusion.ini");
    // The first answer presses OK on the bad text. The refusal opens the dialog again, and the
    // second answer cancels it, which ends the retry.
    AnswerEntries({{c.typed, "typed comment"}, {"", "", wxID_CANCEL}});
    bool modified = true;
    Lines lines;
    const int result = RunExclusion(kSpfKeys, [&](SheetSession& session) {
      EXPECT_TRUE(session.ClickButton(kCtlExclNew));
      lines = LineTexts(session);
      modified = session.Page("ExclIP")->IsModified();
      EXPECT_TRUE(session.Press(wxID_OK));
    });
    EXPECT_EQ(result, kExclusionResultOk);
    EXPECT_EQ(MessageTexts(), (Lines{kInvalidIpRange}));
    // Fatal because opened_[1] is read next. That second opening must carry the refused text and
    // its comment, so the user can correct them instead of starting over.
    ASSERT_EQ(opened_.size(), 2U) << "the dialog opens again";
    EXPECT_EQ(opened_[1].value, c.typed);
    EXPECT_EQ(opened_[1].comment, "typed comment");
    // The two addresses of the fixture and nothing else: neither the refused text nor the blanks
    // of the cancelled dialog became a line.
    EXPECT_EQ(lines, (Lines{"10.0.0.0/8", "192.0.2.1"}));
    EXPECT_FALSE(modified);
    EXPECT_EQ(IniBytes(), FixtureBytes("exclusion.ini"));
    DeleteAppContext();
  }
}

// ---- Committing ----

TEST_F(ExclusionSheetTest, CancelWritesNothingAndApplyKeepsWhatItWrote) {
  struct Case {
    const char* label;
    bool applyAfterIp;
    const char* golden; // null: the fixture unchanged
  };

  // Both cases add a network and then a host. Without Apply the Cancel drops both. With Apply in
  // between, the network is in the file and only the host is dropped.
  const Case cases[] = {
      {"cancel after adds", false, nullptr},
      {"apply, then an add and cancel", true, "exclusion_apply_cancel.ref"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LoadIni("exclusion.ini");
    AnswerEntries({{"203.0.113.0/24", "documentation"}, {"relay.example", "added late"}});
    const int result = RunExclusion(kSpfKeys, [&](SheetSession& session) {
      EXPECT_TRUE(session.ClickButton(kCtlExclNew));
      if (c.applyAfterIp) {
        EXPECT_TRUE(session.Press(wxID_APPLY));
      }
      EXPECT_TRUE(session.SelectPage("ExclHost"));
      EXPECT_TRUE(session.ClickButton(kCtlExclNew));
      EXPECT_TRUE(session.Press(wxID_CANCEL));
    });
    // The result is Cancel even in the case where Apply has already written, so a caller cannot
    // take it to mean that the file is unchanged.
    EXPECT_EQ(result, kExclusionResultCancel);
    EXPECT_TRUE(Messages().empty());
    if (c.golden == nullptr) {
      EXPECT_EQ(IniBytes(), FixtureBytes("exclusion.ini"));
    } else {
      ExpectIniMatchesGolden(c.golden);
    }
    DeleteAppContext();
  }
}

TEST_F(ExclusionSheetTest, FourTabRunWritesEveryTabWithItsComments) {
  LoadIni("exclusion.ini");
  // In the order of the clicks below, not one per tab: the sender tab uses two, the third for New
  // and the fourth for Edit. The last has an empty comment.
  AnswerEntries({{"2001:db8:1::/48", "v6 lab"},
                 {"mx2.partner.example", "second partner relay"},
                 {"noreply@partner.example", "no replies"},
                 {"alerts-new@partner.example", "renamed"},
                 {"abuse@example.com", ""}});
  const int result = RunExclusion(kSpfKeys, [&](SheetSession& session) {
    EXPECT_TRUE(session.ClickButton(kCtlExclNew));
    EXPECT_TRUE(session.SelectPage("ExclHost"));
    EXPECT_TRUE(session.ClickButton(kCtlExclNew));
    EXPECT_TRUE(session.SelectPage("ExclFrom"));
    EXPECT_TRUE(session.ClickButton(kCtlExclNew));
    // The edited entry keeps its line until the page is filled again.
    const int line = List(session)->FindString("alerts@partner.example", true);
    EXPECT_TRUE(session.SelectItem(kCtlExclList, line));
    EXPECT_TRUE(session.ClickButton(kCtlExclEdit));
    EXPECT_TRUE(session.SelectPage("ExclTo"));
    EXPECT_TRUE(session.ClickButton(kCtlExclNew));
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kExclusionResultOk);
  EXPECT_TRUE(Messages().empty());
  ExpectIniMatchesGolden("exclusion_four_tabs.ref");
}

TEST_F(ExclusionSheetTest, VisitingEveryTabWithoutChangesGivesTheFileBack) {
  for (const ExclusionKeys& keys : {kGreetKeys, kPtrKeys, kSpfKeys}) {
    SCOPED_TRACE(keys.ip);
    // A shown tab saves on OK even if nothing was changed, and it saves in sorted order. The file
    // comes back the same only if its lists are already sorted, hence this fixture and not
    // exclusion.ini, where zeta stands before alpha.
    LoadIni("exclusion_sorted.ini");
    const int result = RunExclusion(keys, [&](SheetSession& session) {
      // PageCount is 2, 3 and 4 for the three key sets, so the index stays within the four names
      // of kExclusionTabs.
      for (uint32_t index = 0; index < session.Sheet().PageCount(); ++index) {
        EXPECT_TRUE(session.SelectPage(kExclusionTabs[index]));
      }
      EXPECT_TRUE(session.Press(wxID_OK));
    });
    EXPECT_EQ(result, kExclusionResultOk);
    EXPECT_EQ(IniBytes(), FixtureBytes("exclusion_sorted.ini"));
    DeleteAppContext();
  }
}

TEST_F(ExclusionSheetTest, ATabNeverShownWritesNothing) {
  LoadIni("exclusion.ini");
  AnswerEntries({{"198.51.100.0/24", ""}});
  bool hostShown = true;
  const int result = RunExclusion(kGreetKeys, [&](SheetSession& session) {
    EXPECT_TRUE(session.ClickButton(kCtlExclNew));
    // Asked before OK, while the sheet is still open. A page gets its window when it is first
    // shown, and this test never selects the host tab.
    hostShown = session.Page("ExclHost")->HasWindow();
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kExclusionResultOk);
  EXPECT_FALSE(hostShown);
  EXPECT_EQ(StoredList(keyname::InboundSMTPGreetDelayExclHost),
            (Lines{"zeta.example", "alpha.example"}))
      << "the host tab was never shown: its key keeps the file's order";
  ExpectIniMatchesGolden("exclusion_ip_tab_only.ref");
}

TEST_F(ExclusionSheetTest, ARefusedWriteIsReportedAndTheListsStayInMemory) {
  LoadIni("exclusion.ini");
  AnswerEntries({{"blocked.example", "kept in memory"}});
  std::string onDisk;
  const int result = RunExclusion(kGreetKeys, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage("ExclHost"));
    EXPECT_TRUE(session.ClickButton(kCtlExclNew));
    // Another program changed the file since it was read: the store refuses to overwrite it.
    onDisk = FixtureBytes("exclusion.ini") + "Interval=30\r\n";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before OK is pressed. Binary mode keeps the "\r\n" as it is.
    std::ofstream(IniPath(), std::ios::binary | std::ios::trunc) << onDisk;
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kExclusionResultOk) << "the sheet closes";
  // Each shown tab saves and rewrites the file: the IP tab (shown first) and the host tab.
  EXPECT_EQ(MessageTexts(), (Lines{kWriteFailure, kWriteFailure}));
  for (const RecordedDialog& message : Messages()) {
    EXPECT_EQ(message.title, "Brask Admin");
    EXPECT_EQ(message.icon, wxICON_ERROR);
  }
  // The other program's bytes are still there, including the added line.
  EXPECT_EQ(IniBytes(), onDisk);
  // The refused write does not roll the store back: the new host stays in its sorted place in
  // memory.
  EXPECT_EQ(StoredList(keyname::InboundSMTPGreetDelayExclHost),
            (Lines{"alpha.example", "blocked.example", "zeta.example"}));
}

// ---- Over an Options sheet ----

// A page of an Options sheet with a text (Postmaster, edit 301) and the Exclude button 302 of
// the SPF check.
constexpr int32_t kOwnerText = 301;
constexpr int32_t kOwnerExclude = 302;
// The name ties two places together: the template is registered under it, and the page asks for it
// when the sheet is built.
constexpr const char* kOwnerTemplate = "ExclOwnerTest";
constexpr MessageRow kOwnerCaption = {{"SPF", "SPF", "SPF", "SPF", "SPF"}};

// Stands in for a resource template. The ids given here are the ones OwnerPage binds and
// exchanges, so they have to change together.
void BuildOwnerPage(wxWindow& page, uint32_t /*language*/) {
  auto* column = new wxBoxSizer(wxVERTICAL); // owned by the page
  column->Add(new wxTextCtrl(&page, kOwnerText, wxString(), wxDefaultPosition, wxSize(240, -1)), 0,
              wxALL, 4);
  column->Add(new wxButton(&page, kOwnerExclude, "Exclude..."), 0, wxALL, 4);
  page.SetSizerAndFit(column);
}

// A minimal page with the usual round trip: LoadFromConfig fills text_ from the store,
// DoDataExchange moves it between the field and the edit control, and SaveFields writes it back.
class OwnerPage : public ConfigPage {
public:
  using ConfigPage::ConfigPage;

  bool LoadFromConfig() override {
    text_ = LoadTextKeyForEdit(keyname::Postmaster);
    return true;
  }

  void PrepareControls() override {
    BindChangeNotifications({kOwnerText});
    // The button gets the four-key set, so the nested sheet has the host tab that the test
    // selects.
    BindExclusionButton(*this, kOwnerExclude, kSpfKeys);
  }

  void DoDataExchange(CDataExchange& dx) override {
    // The exchange comes before the validation, so that on the way out of the control the newly
    // typed text is checked and not the old value of text_.
    DdxText(dx, kOwnerText, text_);
    ValidateIniText(dx, text_, IniTextForm::NarrowValue);
  }

  void SaveFields() override { StoreTextKey(keyname::Postmaster, text_, true); }

private:
  wxString text_;
};

TEST_F(ExclusionSheetTest, OverAnOptionsPageItsListsSurviveTheOptionsCancel) {
  AddPageTemplate({kOwnerTemplate, true, &kOwnerCaption, BuildOwnerPage});
  LoadIni("exclusion.ini");
  AnswerEntries({{"relay.partner.example", "nested"}});
  wxWindow* ownerPage = nullptr; // the top-level window of the page with the button
  wxWindow* nestedParent = nullptr;
  std::string nestedTitle;
  // Set up before the Options sheet runs, because the nested sheet opens from inside the button
  // click below and needs its script by then.
  DriveNestedSheetsWith([&](SheetSession& nested) {
    nestedTitle = nested.Dialog().GetTitle().utf8_string();
    nestedParent = nested.Dialog().GetParent();
    EXPECT_TRUE(nested.SelectPage("ExclHost"));
    EXPECT_TRUE(nested.ClickButton(kCtlExclNew));
    EXPECT_TRUE(nested.Press(wxID_OK));
  });
  const int result = RunSheet(
      [] {
        Cwm_IniPropSheet sheet(nullptr, SharedString("Options"), 0);
        sheet.AddPage(std::make_unique<OwnerPage>(DialogResourceName(kOwnerTemplate)));
        return sheet.DoModal();
      },
      [&](SheetSession& session) {
        ownerPage = wxGetTopLevelParent(session.Sheet().GetActivePage());
        // An unsaved change of the Options sheet itself, made before the nested sheet opens. It
        // must be lost on Cancel while the nested sheet's host stays.
        EXPECT_TRUE(session.SetText(kOwnerText, "changed@example.com"));
        EXPECT_TRUE(session.ClickButton(kOwnerExclude));
        EXPECT_TRUE(session.Dialog().IsModal()) << "the Options sheet stays open";
        EXPECT_TRUE(session.Press(wxID_CANCEL));
      });
  EXPECT_EQ(result, kOptionsResultCancel);
  EXPECT_EQ(nestedTitle, "Exclude");
  // Without this, two null pointers would satisfy the comparison that follows.
  ASSERT_NE(ownerPage, nullptr);
  EXPECT_EQ(nestedParent, ownerPage) << "over the window of the page whose button was pressed";
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(std::string(GetAppContext()->GetConfig()->GetTextByName(keyname::Postmaster).CStr()),
            "postmaster@example.com")
      << "the Options sheet's own change is cancelled";
  // The file holds the added host although the Options sheet was cancelled: the nested sheet wrote
  // it on its own OK.
  ExpectIniMatchesGolden("exclusion_nested.ref");
}

// ---- Screenshots ----

TEST_F(ExclusionSheetTest, ScreenshotsOfEveryTab) {
  for (const uint32_t language : {kLanguageEnglish, kLanguageGerman}) {
    const std::string suffix = language == kLanguageEnglish ? "-english.png" : "-german.png";
    LoadIni("exclusion.ini");
    // Set after LoadIni, which brings in the language of the loaded file and would undo an earlier
    // choice.
    SetCurrentLanguage(language);
    HarnessApp().ForceEnglish = language == kLanguageEnglish ? 1 : 0;
    const int result = RunExclusion(kSpfKeys, [&](SheetSession& session) {
      for (const char* tab : kExclusionTabs) {
        EXPECT_TRUE(session.SelectPage(tab));
        EXPECT_FALSE(session.Screenshot(std::string(tab) + suffix).empty());
      }
      EXPECT_TRUE(session.Press(wxID_CANCEL));
    });
    EXPECT_EQ(result, kExclusionResultCancel);
    DeleteAppContext();
  }
  // The last pass leaves German set, so English is restored for later tests.
  SetCurrentLanguage(kLanguageEnglish);
  HarnessApp().ForceEnglish = 1;
}

} // namespace
} // namespace brask
