// The list-key binding over a real list box and a store read from a fixture "brask.ini": the
// New, Edit and Delete operations with their answers and messages, the line order, the entries
// read back and stored, the IP normalisation (python3's ipaddress as the oracle for canonical
// text), merging, and a UTF-16 key whose untouched entries go back to the file unchanged.
#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/daily_log_file.h"
#include "panel/resources/wx_text.h"
#include "panel/shell/data_exchange.h"
#include "panel/shell/ini_list_binding.h"
#include "panel/shell/list_box_helpers.h"
#include "panel/shell/panel_app_context.h"
#include "panel/shell/simple_edit_dialogs.h"

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>

#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/foundation/file_bytes.h"
#include "tests/panel/harness/modal_recorder.h"
#include "tests/panel/harness/panel_gui_test.h"
#include "tests/panel/python_network_oracle.h"

namespace brask {
namespace {

constexpr int kListId = 43;

// One answer of the entry dialog: the texts a person leaves in the fields and the button.
struct EntryAnswer {
  std::string value; // UTF-8
  std::string comment;
  int button = wxID_OK;
};

// What the entry dialog showed when it opened.
struct EntryShown {
  std::string value;
  std::string comment;
};

std::string Utf8(const wxString& text) {
  return text.utf8_string();
}

class IniListBindingTest : public PanelGuiTest {
public:
  // A store over "brask.ini" in the program folder holding fileText, and an owner window with
  // the multiple-selection list box 43.
  void Open(const std::string& fileText, long listStyle = wxLB_EXTENDED) {
    CreatePanelAppContext();
    std::ofstream(IniPath(), std::ios::binary | std::ios::trunc) << fileText;
    GetAppContext()->OpenConfig("brask.ini");
    RegisterConfigKeysOn(*Store());
    ASSERT_TRUE(Store()->Load());
    owner_ = new wxDialog(nullptr, wxID_ANY, "owner"); // destroyed by the fixture's teardown
    box_ =
        new wxListBox(owner_, kListId, wxDefaultPosition, wxSize(200, 200), 0, nullptr, listStyle);
    owner_->Show();
  }

  static ConfigStore* Store() { return GetAppContext()->GetConfig(); }

  std::string IniPath() const { return (ProgramFolder() / "brask.ini").string(); }

  void Bind(IniListBinding& binding, const char* key, const char* dialog, int kind) {
    binding.Bind(owner_, key, kListId, dialog, kind);
    binding.LoadFromConfig();
    CDataExchange dx(*owner_, false);
    EXPECT_EQ(binding.Exchange(dx), 1);
  }

  std::vector<std::string> LineTexts() const {
    std::vector<std::string> lines;
    for (unsigned int i = 0; i < box_->GetCount(); ++i) {
      lines.push_back(Utf8(box_->GetString(i)));
    }
    return lines;
  }

  void Select(const std::vector<int>& lines) {
    box_->DeselectAll();
    for (const int line : lines) {
      box_->SetSelection(line);
    }
  }

  // Runs operation with the entry dialog answered from answers (in order) and message boxes
  // answered with messageAnswer; returns its result.
  bool Run(const std::function<bool()>& operation, std::deque<EntryAnswer> answers,
           int messageAnswer = wxID_OK) {
    shown_.clear();
    messages_.clear();
    icons_.clear();
    ModalDialogRecorder recorder;
    recorder.AnswerMessageBoxes(messageAnswer);
    recorder.AnswerWith([&](wxDialog& dialog) -> int {
      auto* edit = dynamic_cast<Cwm_Simple2EditDlg*>(&dialog);
      if (edit == nullptr || answers.empty()) {
        ADD_FAILURE() << "unexpected dialog";
        return wxID_CANCEL;
      }
      shown_.push_back({Utf8(edit->value), Utf8(edit->comment)});
      const EntryAnswer answer = answers.front();
      answers.pop_front();
      edit->value = wxString::FromUTF8(answer.value);
      edit->comment = wxString::FromUTF8(answer.comment);
      return answer.button;
    });
    const bool result = operation();
    for (const RecordedDialog& record : recorder.Dialogs()) {
      if (record.className == "wxMessageDialog") {
        messages_.push_back(record.text);
        icons_.push_back(record.icon);
      }
    }
    EXPECT_TRUE(answers.empty()) << "entry dialog opened fewer times than scripted";
    return result;
  }

  static std::vector<std::string> Texts(const StringArray& texts) {
    std::vector<std::string> out;
    for (uint32_t i = 1; i <= texts.Count(); ++i) {
      out.emplace_back(texts.At(i)->CStr());
    }
    return out;
  }

  wxDialog* owner_ = nullptr;
  wxListBox* box_ = nullptr;
  std::vector<EntryShown> shown_;
  std::vector<std::string> messages_;
  std::vector<long> icons_;
};

using Lines = std::vector<std::string>;

constexpr const char* kNoItem = "No item selected!";
constexpr const char* kDeleteQuestion = "Delete selected items?";

// The edge cases of the three buttons on the text list ExchInboundDomain.
TEST_F(IniListBindingTest, ButtonsOnATextList) {
  struct Case {
    const char* label;
    const char* file;
    // Drives the binding; returns the operation's result.
    std::function<bool(IniListBindingTest&, IniListBinding&)> steps;
    bool result;
    Lines lines;    // the list box afterwards
    Lines values;   // the working copy after reading the box back
    Lines comments; // likewise
    Lines messages; // of the last operation
  };

  const std::string five = "ExchInboundDomain=e.example ;fifth\r\n"
                           "ExchInboundDomain=a.example ;first\r\n"
                           "ExchInboundDomain=d.example\r\n"
                           "ExchInboundDomain=b.example ;second\r\n"
                           "ExchInboundDomain=c.example ;third\r\n";
  const Case cases[] = {
      {"b then a added show a, b",
       "",
       [](IniListBindingTest& t, IniListBinding& b) {
         EXPECT_TRUE(t.Run([&] { return b.AddEntry(); }, {{"b.example", "bee"}}));
         return t.Run([&] { return b.AddEntry(); }, {{"a.example", "ay; with a semicolon"}});
       },
       true,
       {"a.example", "b.example"},
       {"a.example", "b.example"},
       {"ay; with a semicolon", "bee"},
       {}},
      {"deleting two of five selected keeps three with their comments",
       five.c_str(),
       [](IniListBindingTest& t, IniListBinding& b) {
         t.Select({1, 3}); // b.example and d.example
         return t.Run([&] { return b.DeleteEntries(); }, {}, wxID_YES);
       },
       true,
       {"a.example", "c.example", "e.example"},
       {"a.example", "c.example", "e.example"},
       {"first", "third", "fifth"},
       {kDeleteQuestion}},
      {"Delete answered No changes nothing",
       five.c_str(),
       [](IniListBindingTest& t, IniListBinding& b) {
         t.Select({0});
         return t.Run([&] { return b.DeleteEntries(); }, {}, wxID_NO);
       },
       false,
       {"a.example", "b.example", "c.example", "d.example", "e.example"},
       {"a.example", "b.example", "c.example", "d.example", "e.example"},
       {"first", "second", "third", "", "fifth"},
       {kDeleteQuestion}},
      {"Delete on an empty list asks and changes nothing",
       "",
       [](IniListBindingTest& t, IniListBinding& b) {
         return t.Run([&] { return b.DeleteEntries(); }, {}, wxID_YES);
       },
       true,
       {},
       {},
       {},
       {kDeleteQuestion}},
      {"Edit on an empty list warns",
       "",
       [](IniListBindingTest& t, IniListBinding& b) {
         return t.Run([&] { return b.EditEntry(); }, {});
       },
       false,
       {},
       {},
       {},
       {kNoItem}},
      {"Edit without a selection edits the first line in place",
       five.c_str(),
       [](IniListBindingTest& t, IniListBinding& b) {
         const bool changed =
             t.Run([&] { return b.EditEntry(); }, {{"z.example", "moved to the end?"}});
         EXPECT_EQ(t.shown_.size(), 1U);
         if (!t.shown_.empty()) {
           EXPECT_EQ(t.shown_[0].value, "a.example");
           EXPECT_EQ(t.shown_[0].comment, "first");
         }
         return changed;
       },
       true,
       // The edited line keeps its place until the next refill; reading back follows the lines.
       {"z.example", "b.example", "c.example", "d.example", "e.example"},
       {"z.example", "b.example", "c.example", "d.example", "e.example"},
       {"moved to the end?", "second", "third", "", "fifth"},
       {}},
      {"Delete with entries but no selection warns",
       five.c_str(),
       [](IniListBindingTest& t, IniListBinding& b) {
         return t.Run([&] { return b.DeleteEntries(); }, {}, wxID_YES);
       },
       false,
       {"a.example", "b.example", "c.example", "d.example", "e.example"},
       {"a.example", "b.example", "c.example", "d.example", "e.example"},
       {"first", "second", "third", "", "fifth"},
       {kNoItem}},
      {"the current line is the one clicked last",
       five.c_str(),
       [](IniListBindingTest& t, IniListBinding& b) {
         SetListBoxCurrentLine(*t.box_, 2);
         return t.Run([&] { return b.EditEntry(); }, {{"cc.example", ""}});
       },
       true,
       {"a.example", "b.example", "cc.example", "d.example", "e.example"},
       {"a.example", "b.example", "cc.example", "d.example", "e.example"},
       {"first", "second", "", "", "fifth"},
       {}},
      {"Cancel in the entry dialog changes nothing",
       five.c_str(),
       [](IniListBindingTest& t, IniListBinding& b) {
         return t.Run([&] { return b.AddEntry(); }, {{"x.example", "", wxID_CANCEL}});
       },
       false,
       {"a.example", "b.example", "c.example", "d.example", "e.example"},
       {"a.example", "b.example", "c.example", "d.example", "e.example"},
       {"first", "second", "third", "", "fifth"},
       {}},
  };
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (!first) {
      TearDown();
      SetUp();
    }
    first = false;
    Open(c.file);
    IniListBinding binding;
    Bind(binding, "ExchInboundDomain", "EditDomain", kListKindText);
    EXPECT_EQ(c.steps(*this, binding), c.result);
    EXPECT_EQ(messages_, c.messages);
    EXPECT_EQ(LineTexts(), c.lines);
    CDataExchange back(*owner_, true);
    EXPECT_EQ(binding.Exchange(back), 1);
    EXPECT_EQ(Texts(binding.Values()), c.values);
    EXPECT_EQ(Texts(binding.Comments()), c.comments);
    // Stored as read back.
    ASSERT_TRUE(binding.SaveToConfig());
    EXPECT_EQ(Texts(Store()->GetTextListByName("ExchInboundDomain")), c.values);
    EXPECT_EQ(Texts(Store()->GetCommentsByName("ExchInboundDomain")), c.comments);
  }
}

// A single-selection list box: its current line is its selected line, so without a selection
// Edit and Delete both warn; with one they act on it.
TEST_F(IniListBindingTest, SingleSelectionBoxActsOnTheSelectedLine) {
  Open("ExchInboundDomain=a.example\r\nExchInboundDomain=b.example\r\n", wxLB_SINGLE);
  IniListBinding binding;
  Bind(binding, "ExchInboundDomain", "EditDomain", kListKindText);
  EXPECT_EQ(binding.GetCurrentIndex(), 0U);
  EXPECT_TRUE(binding.GetSelectedIndices().IsEmpty());
  EXPECT_FALSE(Run([&] { return binding.EditEntry(); }, {}));
  EXPECT_EQ(messages_, (Lines{kNoItem}));
  EXPECT_EQ(icons_, std::vector<long>{wxICON_EXCLAMATION});
  EXPECT_FALSE(Run([&] { return binding.DeleteEntries(); }, {}, wxID_YES));
  EXPECT_EQ(messages_, (Lines{kNoItem}));
  box_->SetSelection(1);
  EXPECT_TRUE(Run([&] { return binding.DeleteEntries(); }, {}, wxID_YES));
  EXPECT_EQ(LineTexts(), (Lines{"a.example"}));
}

// Lines sort by code point, whatever the locale: upper case before lower case, accented letters
// after z.
TEST_F(IniListBindingTest, LinesSortByCodePoint) {
  Open("");
  GetAppContext()->SetTextCodePage(kTextKindWindows); // as the program runs
  IniListBinding binding;
  Bind(binding, "SMTPInvalidDomain", "EditDomain", kListKindText);
  for (const char* text : {"b", "_x", "\xC3\xA9t\xC3\xA9", "B", "a", "Zeta", "10"}) {
    EXPECT_TRUE(Run([&] { return binding.AddEntry(); }, {{text, ""}}));
  }
  EXPECT_EQ(LineTexts(), (Lines{"10", "B", "Zeta", "_x", "a", "b", "\xC3\xA9t\xC3\xA9"}));
  // A refill gives the same order.
  EXPECT_EQ(binding.Refill(), 1);
  EXPECT_EQ(LineTexts(), (Lines{"10", "B", "Zeta", "_x", "a", "b", "\xC3\xA9t\xC3\xA9"}));
}

// A binding that keeps the stored order shows the entries as stored, a new one last, an edited
// one in its place and the rest in order after a delete; read back, the key keeps that order.
TEST_F(IniListBindingTest, StoredOrderIsKeptWhenAsked) {
  Open("SMTPInvalidDomain=c.example\r\nSMTPInvalidDomain=a.example ;first\r\n"
       "SMTPInvalidDomain=b.example\r\n");
  IniListBinding binding;
  binding.KeepStoredOrder();
  Bind(binding, "SMTPInvalidDomain", "EditDomain", kListKindText);
  EXPECT_EQ(LineTexts(), (Lines{"c.example", "a.example", "b.example"}));
  EXPECT_TRUE(Run([&] { return binding.AddEntry(); }, {{"0.example", ""}}));
  SetListBoxCurrentLine(*box_, 1);
  EXPECT_TRUE(Run([&] { return binding.EditEntry(); }, {{"z.example", "first"}}));
  EXPECT_EQ(LineTexts(), (Lines{"c.example", "z.example", "b.example", "0.example"}));
  Select({2});
  EXPECT_TRUE(Run([&] { return binding.DeleteEntries(); }, {}, wxID_YES));
  EXPECT_EQ(LineTexts(), (Lines{"c.example", "z.example", "0.example"}));
  CDataExchange dx(*owner_, true);
  EXPECT_EQ(binding.Exchange(dx), 1);
  EXPECT_EQ(Texts(binding.Values()), (Lines{"c.example", "z.example", "0.example"}));
  EXPECT_EQ(Texts(binding.Comments()), (Lines{"", "first", ""}));
}

// Entries of an address list: the stored text (lower-case IPv6 groups without "::", the form
// host lists compare with), the same network as python3's ipaddress reads from the typed text,
// and the texts refused with the entry dialog opened again on the typed value and comment.
TEST_F(IniListBindingTest, AddressEntries) {
  struct Case {
    const char* typed;
    const char* stored; // null: refused
    const char* full;   // the typed text as python3's ipaddress reads it
  };

  const Case cases[] = {
      {"10.", "10.0.0.0/8", "10.0.0.0/8"},
      {"192.168.1.1", "192.168.1.1", "192.168.1.1"},
      {"192.168.0.0/16", "192.168.0.0/16", "192.168.0.0/16"},
      {"192.168.1", "192.168.1.0/24", "192.168.1.0/24"},
      {"2001:DB8:0::1", "2001:db8:0:0:0:0:0:1", "2001:DB8:0::1"},
      {"2001:DB8::/32", "2001:db8:0:0:0:0:0:0/32", "2001:DB8::/32"},
      {"abc", nullptr, nullptr},
      {"1.2.3.4.5", nullptr, nullptr},
      {"10.0.0.0/33", nullptr, nullptr},
      {"2001:db8::/129", nullptr, nullptr},
      {"10.0.0.0/", nullptr, nullptr},
      {"10.0.0.0/x", nullptr, nullptr},
  };
  Open("");
  IniListBinding binding;
  Bind(binding, "SMTPRelayAllowIP", "EditIP", kListKindAddress);
  std::vector<std::string> stored;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    if (c.stored != nullptr) {
      EXPECT_TRUE(Run([&] { return binding.AddEntry(); }, {{c.typed, "note"}}));
      EXPECT_TRUE(messages_.empty());
      stored.emplace_back(c.stored);
      const SharedString* last = binding.Values().Last();
      ASSERT_NE(last, nullptr);
      EXPECT_EQ(std::string(last->CStr()), c.stored);
      EXPECT_TRUE(PythonSameNetwork(c.stored, c.full));
    } else {
      // Refused, then the dialog again with the typed texts; Cancel there adds nothing.
      EXPECT_FALSE(Run([&] { return binding.AddEntry(); },
                       {{c.typed, "typed comment"}, {"", "", wxID_CANCEL}}));
      ASSERT_EQ(shown_.size(), 2U);
      EXPECT_EQ(shown_[1].value, c.typed);
      EXPECT_EQ(shown_[1].comment, "typed comment");
      EXPECT_EQ(messages_,
                (Lines{"Please enter a valid IP address!\nFormat is xxx.xxx.xxx.xxx/nn"}));
    }
    EXPECT_EQ(Texts(binding.Values()), stored);
  }
  // A refused entry typed again correctly is stored.
  EXPECT_TRUE(Run([&] { return binding.AddEntry(); }, {{"10.0.0.0/33", ""}, {"10.0.0.0/31", ""}}));
  EXPECT_EQ(std::string(binding.Values().Last()->CStr()), "10.0.0.0/31");
  // Edit normalises as well.
  Select({});
  SetListBoxCurrentLine(*box_, 0);
  EXPECT_TRUE(Run([&] { return binding.EditEntry(); }, {{"172.16", "edited"}}));
  EXPECT_EQ(Utf8(box_->GetString(0)), "172.16.0.0/16");
}

TEST_F(IniListBindingTest, MergingTheDefaultsTwiceAddsNothingTheSecondTime) {
  Open("SMTPInvalidDomain=b.example ;kept\r\n");
  IniListBinding binding;
  Bind(binding, "SMTPInvalidDomain", "EditDomain", kListKindText);
  StringArray defaults;
  defaults.Append(SharedString("c.example")).Append(SharedString("b.example"));
  defaults.Append(SharedString("B.example"));
  EXPECT_TRUE(binding.MergeEntries(defaults));
  EXPECT_EQ(Texts(binding.Values()), (Lines{"b.example", "c.example", "B.example"}));
  EXPECT_EQ(Texts(binding.Comments()), (Lines{"kept"}));
  EXPECT_EQ(LineTexts(), (Lines{"B.example", "b.example", "c.example"}));
  EXPECT_FALSE(binding.MergeEntries(defaults));
  EXPECT_EQ(binding.Count(), 3U);
}

// A UTF-16 key: entries the code page lacks are shown in full, untouched entries go back to the
// file byte for byte, and the edited one as typed.
TEST_F(IniListBindingTest, WideKeyKeepsEveryCharacter) {
  const std::string greek = "\xCE\x91\xCE\xBB\xCF\x86\xCE\xB1"; // Άλφα without accent
  const std::string cyrillic = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"; // Привет
  const std::string cjk = "\xE4\xBD\xA0\xE5\xA5\xBD";                              // 你好
  const std::string edited = "\xD0\x9F\xD0\xBE\xD0\xBA\xD0\xB0";                   // Пока
  const std::string key = "OutboundAddressWhiteListExclSubject=";
  const std::string before =
      key + greek + " ;alpha\r\n" + key + cyrillic + " ;privet\r\n" + key + cjk + " ;ni hao\r\n";
  const std::string after =
      key + greek + " ;alpha\r\n" + key + edited + " ;poka\r\n" + key + cjk + " ;ni hao\r\n";
  Open(before);
  // The file as the store writes it, so that only the edit can differ.
  ASSERT_TRUE(Store()->Save());
  ASSERT_EQ(FileBytes(IniPath()), before);
  IniListBinding binding;
  Bind(binding, "OutboundAddressWhiteListExclSubject", "EditSubj", kListKindWideText);
  EXPECT_EQ(LineTexts(), (Lines{greek, cyrillic, cjk}));
  SetListBoxCurrentLine(*box_, 1);
  EXPECT_TRUE(Run([&] { return binding.EditEntry(); }, {{edited, "poka"}}));
  ASSERT_EQ(shown_.size(), 1U);
  EXPECT_EQ(shown_[0].value, cyrillic);
  CDataExchange back(*owner_, true);
  binding.Exchange(back);
  ASSERT_TRUE(binding.SaveToConfig());
  ASSERT_TRUE(Store()->Save());
  EXPECT_EQ(FileBytes(IniPath()), after);
}

// A comment of a UTF-16 key is a narrow text of the store: a character the code page lacks is
// refused there and the dialog opens again.
TEST_F(IniListBindingTest, WideKeyRefusesACommentTheCodePageLacks) {
  Open("");
  IniListBinding binding;
  Bind(binding, "OutboundAddressWhiteListExclSubject", "EditSubj", kListKindWideText);
  EXPECT_TRUE(Run([&] { return binding.AddEntry(); },
                  {{"\xCE\xB1", "\xCE\xB2 comment"}, {"\xCE\xB1", "plain"}}));
  ASSERT_EQ(shown_.size(), 2U);
  EXPECT_EQ(shown_[1].comment, "\xCE\xB2 comment");
  ASSERT_EQ(messages_.size(), 1U);
  EXPECT_NE(messages_[0].find("U+03B2"), std::string::npos) << messages_[0];
  EXPECT_EQ(Texts(binding.Comments()), (Lines{"plain"}));
}

} // namespace
} // namespace brask
