// The Dial-up, SOCKS, ETRN, Authentication and Relay pages on real windows: every control written
// (golden files), unchanged visits that give the file back in the three groups of the Relay
// page, the phone book's entries in the entry list, the entry's quotes, the schedule's times and
// day text, the ETRN interval question, the SOCKS type and its switch, the OEM code page of the
// authentication logons (python3's codecs as the oracle), the enabling of the Relay page from
// the stored keys, refused input with its message and focus, and passwords kept out of logs and
// messages.
#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "panel/resources/link_page_templates.h"
#include "panel/shell/simple_edit_dialogs.h"

#include <gtest/gtest.h>
#include <wx/bookctrl.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/textctrl.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/foundation/capture_sink.h"
#include "tests/foundation/file_bytes.h"
#include "tests/panel/sheets/harness/page_helpers.h"
#include "tests/panel/sheets/harness/sheet_driver.h"

namespace brask {
namespace {

// These tests drive the options sheet as a user would: an ini text or fixture is loaded,
// RunOptions opens a group, a lambda works on the controls, and the sheet is closed with OK or
// Cancel. The outcome is then read from the ini bytes, the recorded message texts and the values
// the lambda copied out. The load must come before RunOptions, and DeleteAppContext ends a run so
// that the next case can load its own file. Most tests are tables of cases run in a loop, with a
// trace label naming the case that failed.
constexpr const char* kLinkFixture = "link.ini";
// Serves both as the fixture's name and as the name PutPhoneBook gives the copy in the program
// folder.
constexpr const char* kPhoneBook = "dialup.ini";
// The message constants are compared as whole texts, line breaks included, so a reworded message
// on a page must be changed here too.
constexpr const char* kInvalidTime = "Please enter a valid time!\nFormat is HH:MM";
constexpr const char* kStopBeforeStart = "Stop needs to be greater or equal Start!";
constexpr const char* kEtrnQuestion =
    "Using a value below 5 minutes may collapse your machine.\nDo you want to continue?";
// What every file of these tests starts with: a postmaster (without which the Exchange page,
// shown first, cannot be left) and the Exchange page's empty password as it saves it; they end
// with kWizardDone.
const std::string kLinkHead =
    "Postmaster=postmaster@example.com\r\nOutboundExchAuthPassword=23\r\n";

// The day boxes as a text, "1" ticked and "0" clear, Sunday first.
std::string DayBoxes(SheetSession& session) {
  std::string days;
  // Relies on the seven day controls having consecutive ids that start at kCtlScheduleSunday, so
  // +3 is Wednesday and +6 is Saturday. The cases below use the same arithmetic.
  for (int32_t day = 0; day < kScheduleDays; ++day) {
    days += session.IsChecked(kCtlScheduleSunday + day) ? '1' : '0';
  }
  return days;
}

// The bytes python3 encodes text (UTF-8) into with the codec.
std::string PythonEncode(const std::string& text, const char* codec) {
  // The text reaches python3 as sys.argv[1] between single quotes, so it must not hold a single
  // quote itself. Writing through sys.stdout.buffer gives the raw encoded bytes, with no newline
  // added and no second encoding by the terminal's settings.
  const std::string command = std::string("python3 -c \"import sys; sys.stdout.buffer.write("
                                          "sys.argv[1].encode('") +
                              codec + "'))\" '" + text + "'";
  FILE* pipe = popen(command.c_str(), "r"); // NOLINT(cert-env33-c): the test's own oracle
  if (pipe == nullptr) {
    return {};
  }
  char buffer[256] = {};
  // One read of at most 256 bytes is enough for the short names the tests pass. The string is
  // built from the count n, not from a terminating zero. If python3 yields nothing the result is
  // empty, and the comparison with a stored name fails.
  const size_t n = fread(buffer, 1, sizeof buffer, pipe);
  pclose(pipe);
  return std::string(buffer, n);
}

// The value of the key's line in the file, or "<missing>".
std::string KeyValue(const std::string& file, const std::string& key) {
  const std::string start = key + "=";
  // The leading line feed ties the match to the start of a line, so a key that is only the tail of
  // a longer key is not found. Searching from the end means that the last line wins when a key
  // stands twice.
  size_t at = file.rfind("\n" + start);
  // The first line has no line feed before it, so it is tested apart, at position 0. Otherwise the
  // +1 steps over the line feed. In "A=1\r\nB=2\r\n" the key B matches at 4, which makes at 5.
  at = at == std::string::npos ? (file.rfind(start, 0) == 0 ? 0 : std::string::npos) : at + 1;
  if (at == std::string::npos) {
    return "<missing>";
  }
  const size_t end = file.find("\r\n", at);
  // Takes what lies between the equals sign and the line end, blanks and quotes included. For the
  // key B above, end is 8, so one character is taken from position 7: "2". The line must end in CR
  // LF.
  return file.substr(at + start.size(), end - at - start.size());
}

// Adds two ways to run the General group to the base fixture: OnPage for looking at a page without
// saving, and SaveOnPage for changing a page and getting the resulting file.
class LinkPagesTest : public SheetGuiTest {
protected:
  void PutPhoneBook() {
    // Overwriting lets a test call this again while a copy from an earlier pass is still in the
    // folder; without the option copy_file would report an error.
    std::filesystem::copy_file(FixturePath(kPhoneBook), ProgramFolder() / kPhoneBook,
                               std::filesystem::copy_options::overwrite_existing);
  }

  // Opens the General group on the file, shows the page, runs steps on it and cancels.
  void OnPage(const std::string& text, const char* page,
              const std::function<void(SheetSession&)>& steps) {
    LoadIniText(text);
    const int result = RunOptions(kOptionsGeneral, [&](SheetSession& session) {
      // A page that cannot be selected is only recorded as a failure here, and the steps still
      // run. Steps that use a pointer from the session therefore check it with ASSERT first, which
      // leaves the lambda but not the test.
      EXPECT_TRUE(session.SelectPage(page));
      steps(session);
      // Cancel ends every OnPage run, so whatever the steps changed is not saved unless they
      // pressed Apply themselves.
      EXPECT_TRUE(session.Press(wxID_CANCEL));
    });
    EXPECT_EQ(result, kOptionsResultCancel);
    DeleteAppContext();
  }

  // Opens the General group on the file, applies the changes on the page, presses OK and
  // returns the file written.
  std::string SaveOnPage(const std::string& text, const char* page,
                         const std::vector<ControlChange>& changes, int messageAnswer = wxID_OK) {
    // messageAnswer is handed to RunOptions as the reply to message boxes. An empty list of
    // changes is useful too: the page is visited and OK pressed, which shows whether stored values
    // survive the round trip.
    LoadIniText(text);
    const int result = RunOptions(
        kOptionsGeneral,
        [&](SheetSession& session) {
          EXPECT_TRUE(session.SelectPage(page));
          for (const ControlChange& change : changes) {
            EXPECT_TRUE(ApplyChange(session, change)) << change.controlId;
          }
          EXPECT_TRUE(session.Press(wxID_OK));
        },
        messageAnswer);
    // A refused OK would not give this result, so a test that gets its file back without a failure
    // knows the save went through.
    EXPECT_EQ(result, kOptionsResultOk);
    DeleteAppContext();
    return IniBytes();
  }
};

// ---- Every control ----

TEST_F(LinkPagesTest, EveryControlIsWrittenToItsKey) {
  // Each row names the group, the page, the fixture to load, the changes and the reference file
  // the result must equal. Many texts carry trailing blanks on purpose, so that the references pin
  // down for each field whether they are kept. The last rows share link_relay.ref: the Relay page
  // must write the same bytes from whichever of the three groups it is opened.
  const PageRows rows[] = {
      {"every Dial-up field",
       kOptionsGeneral,
       "IniRas",
       kLinkFixture,
       {Text(kCtlRasEntry, "Branch office"), Text(kCtlRasUser, "dialer2  "),
        Text(kCtlRasPassword, "n3w-dial  "), Text(kCtlRasDomain, "HQ  "),
        Select(kCtlRasAtStartUp, 1), Text(kCtlRasKeepOpen, "300"), Text(kCtlScheduleStart, "07:30"),
        Text(kCtlScheduleStop, "19:00"), Text(kCtlScheduleEvery, "10"),
        Check(kCtlScheduleSunday, true), Check(kCtlScheduleSunday + 3, false)},
       "link_dialup.ref"},
      {"dial-up switched off: every key still written",
       kOptionsGeneral,
       "IniRas",
       kLinkFixture,
       {Check(kCtlRasEnable, false)},
       "link_dialup_off.ref"},
      {"every SOCKS field",
       kOptionsGeneral,
       "IniSOCK",
       kLinkFixture,
       {Select(kCtlSockType, 0), Text(kCtlSockHost, "proxy.example  "),
        Text(kCtlSockUser, "other  "), Text(kCtlSockPassword, "n3w-socks  ")},
       "link_socks.ref"},
      {"SOCKS switched off: type 0, server, user and password emptied",
       kOptionsGeneral,
       "IniSOCK",
       kLinkFixture,
       {Check(kCtlSockEnable, false)},
       "link_socks_off.ref"},
      {"every ETRN field",
       kOptionsGeneral,
       "IniETRN",
       kLinkFixture,
       {Check(kCtlEtrnEnable, false), Text(kCtlScheduleStart, "00:00"),
        Text(kCtlScheduleStop, "00:00"), Text(kCtlScheduleEvery, "45"),
        Check(kCtlScheduleSunday + 1, false), Check(kCtlScheduleSunday + 6, false),
        Check(kCtlEtrnEveryMessage, false)},
       "link_etrn.ref"},
      {"every Authentication field",
       kOptionsGeneral,
       "IniAuth",
       kLinkFixture,
       {Check(kCtlAuthNtlm, true), Check(kCtlAuthInbound, false),
        Text(kCtlAuthInboundUser, "in-user  "), Text(kCtlAuthInboundPassword, "in-pass  "),
        Check(kCtlAuthOutbound, false), Text(kCtlAuthOutboundUser, "out-user"),
        Text(kCtlAuthOutboundPassword, "out-pass")},
       "link_auth.ref"},
      {"blank users and passwords, the passwords in their scrambled form",
       kOptionsGeneral,
       "IniAuth",
       kLinkFixture,
       {Text(kCtlAuthInboundUser, ""), Text(kCtlAuthInboundPassword, ""),
        Text(kCtlAuthOutboundUser, "   "), Text(kCtlAuthOutboundPassword, "  ")},
       "link_auth_blank.ref"},
      {"Relay flags",
       kOptionsGeneral,
       "IniRel",
       kLinkFixture,
       {Check(kCtlRelReservedIp, true), Check(kCtlRelAuthUsers, false)},
       "link_relay.ref"},
      {"relay from everywhere keeps the lists and flags",
       kOptionsGeneral,
       "IniRel",
       kLinkFixture,
       {Check(kCtlRelEverywhere, true)},
       "link_relay_everywhere.ref"},
      {"the System group's Relay page",
       kOptionsSystem,
       "IniRel",
       kLinkFixture,
       {Check(kCtlRelReservedIp, true), Check(kCtlRelAuthUsers, false)},
       "link_relay.ref"},
      {"the default group's Relay page",
       0,
       "IniRel",
       kLinkFixture,
       {Check(kCtlRelReservedIp, true), Check(kCtlRelAuthUsers, false)},
       "link_relay.ref"},
  };
  for (const PageRows& row : rows) {
    RunPageRows(row);
    DeleteAppContext();
  }
}

TEST_F(LinkPagesTest, AnUnchangedVisitGivesTheFileBack) {
  // 0 stands for the default group, as in the last row of the table above. The check for no
  // messages matters as much as the bytes: a fixture value that a page questioned or refused would
  // show up here.
  for (const int32_t type : {kOptionsGeneral, kOptionsSystem, 0}) {
    SCOPED_TRACE(type);
    RunUnchangedPass(type, kLinkFixture);
    EXPECT_EQ(MessageTexts(), Lines{});
    DeleteAppContext();
  }
}

TEST_F(LinkPagesTest, StoredValuesThePagesCannotShowAreWrittenBack) {
  // The store writes a number key as the unsigned value of its 32 bits.
  struct Case {
    const char* label;
    const char* page;
    std::string keys;
    const char* key;
    const char* want;
  };

  // The controls have no item or text for these values, so a page that saved simply what its
  // controls show would replace them. For example, -1 has all 32 bits set and is written as
  // 4294967295. The SOCKS rows also give a server, because a ticked SOCKS box with a blank server
  // is refused and OK would not save.
  const Case cases[] = {
      {"start-up choice 3", "IniRas", "DialUpOutboundAtStartUp=3\r\n", "DialUpOutboundAtStartUp",
       "3"},
      {"start-up choice -1", "IniRas", "DialUpOutboundAtStartUp=4294967295\r\n",
       "DialUpOutboundAtStartUp", "4294967295"},
      {"SOCKS type 3 with the box set", "IniSOCK", "SOCKSHostTyp=3\r\nSOCKSHost=socks.example\r\n",
       "SOCKSHostTyp", "3"},
      {"SOCKS type -1", "IniSOCK", "SOCKSHostTyp=4294967295\r\nSOCKSHost=socks.example\r\n",
       "SOCKSHostTyp", "4294967295"},
      {"unreadable AUTH password", "IniAuth", "InboundSMTPAuthPassword=99ABCDEF\r\n",
       "InboundSMTPAuthPassword", "99ABCDEF"},
      {"unreadable dial-up password", "IniRas", "DialUpOutboundPassword=24ABCD\r\n",
       "DialUpOutboundPassword", "24ABCD"},
      {"unreadable SOCKS password", "IniSOCK",
       "SOCKSHostTyp=2\r\nSOCKSHost=socks.example\r\nSOCKSPassword=99ABCDEF\r\n", "SOCKSPassword",
       "99ABCDEF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // No changes are passed, so the only way the key can get its value in the new file is by being
    // carried through the page's load and save.
    const std::string written = SaveOnPage(kLinkHead + c.keys + kWizardDone, c.page, {});
    EXPECT_EQ(MessageTexts(), Lines{});
    EXPECT_EQ(KeyValue(written, c.key), c.want);
  }
}

// ---- Dial-up ----

TEST_F(LinkPagesTest, ThePhoneBooksEntriesFillTheListInTheirOrder) {
  // The pass with the phone book comes first, so the second one has to remove the copy to show
  // what happens without it: an empty list and no failure.
  for (const bool withPhoneBook : {true, false}) {
    SCOPED_TRACE(withPhoneBook);
    if (withPhoneBook) {
      PutPhoneBook();
    } else {
      std::filesystem::remove(ProgramFolder() / kPhoneBook);
    }
    // The stored entry is deliberately not in the phone book. It must still be shown in the entry
    // field, with or without a list, or a later save would lose it.
    OnPage(kLinkHead + "DialUpOutboundPhoneBook=\"not listed\"\r\n" + kWizardDone, "IniRas",
           [&](SheetSession& session) {
             EXPECT_EQ(session.ListLines(kCtlRasEntry),
                       withPhoneBook ? (Lines{"Zeta office", "alpha", "Mobile backup"}) : Lines{});
             EXPECT_EQ(session.FieldText(kCtlRasEntry), "not listed");
             EXPECT_EQ(session.ListLines(kCtlRasAtStartUp),
                       (Lines{"Auto Detect", "Dial", "Don't dial"}));
           });
  }
}

TEST_F(LinkPagesTest, TheEntryIsStoredInQuotesAndLoadedWithout) {
  PutPhoneBook();

  struct Case {
    const char* label;
    std::string stored; // the key's line, or empty for none
    const char* wantShown;
    const char* typed; // null: chosen from the list (item 1)
    const char* wantStored;
  };

  // On loading, blanks outside the quotes and the quotes themselves go. On saving, the text is put
  // in quotes as typed, so "  spaced  " keeps its two blanks on each side and an empty entry
  // becomes a bare pair of quotes, not an empty value.
  const Case cases[] = {
      {"quoted", "DialUpOutboundPhoneBook=\"office\"\r\n", "office", "Branch office",
       "\"Branch office\""},
      {"without quotes", "DialUpOutboundPhoneBook=office\r\n", "office", "", "\"\""},
      {"blanks around the quotes", "DialUpOutboundPhoneBook=  \"office\"  \r\n", "office",
       "  spaced  ", "\"  spaced  \""},
      {"chosen from the list", "", "", nullptr, "\"alpha\""},
      {"two quotes", "DialUpOutboundPhoneBook=\"\"\r\n", "", "Zeta office", "\"Zeta office\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string shown;
    LoadIniText(kLinkHead + c.stored + kWizardDone);
    (void)RunOptions(kOptionsGeneral, [&](SheetSession& session) {
      EXPECT_TRUE(session.SelectPage("IniRas"));
      shown = session.FieldText(kCtlRasEntry);
      if (c.typed != nullptr) {
        EXPECT_TRUE(session.SetText(kCtlRasEntry, c.typed));
      } else {
        // Items count from 0 and keep the phone book's order (Zeta office, alpha, Mobile backup),
        // so item 1 is alpha. This path checks that a chosen entry gets the same quotes as a typed
        // one.
        EXPECT_TRUE(session.SelectItem(kCtlRasEntry, 1));
      }
      EXPECT_TRUE(session.Press(wxID_OK));
    });
    EXPECT_EQ(shown, c.wantShown);
    EXPECT_EQ(MessageTexts(), Lines{});
    EXPECT_EQ(KeyValue(IniBytes(), "DialUpOutboundPhoneBook"), c.wantStored);
    DeleteAppContext();
    // The stored entry shows again as it was typed.
    OnPage(IniBytes(), "IniRas", [&](SheetSession& session) {
      EXPECT_EQ(session.FieldText(kCtlRasEntry), c.typed != nullptr ? c.typed : "alpha");
    });
  }
}

TEST_F(LinkPagesTest, DayTextsLoadCapitalXAsSetAndTimesCutOrPadded) {
  struct Case {
    const char* days;
    const char* wantBoxes;
  };

  // Position decides the day, Sunday first, and only a capital X ticks a box. "XXxX" gives
  // 1101000: the small x is clear, and so are the three days the text does not reach. With ten
  // characters the last three are ignored.
  const Case cases[] = {
      {"XXxX", "1101000"},
      {"xxxxxxx", "0000000"},
      {"X-X.XyX", "1010101"},
      {"XXXXXXXXXX", "1111111"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.days);
    for (const char* page : {"IniRas", "IniETRN"}) {
      SCOPED_TRACE(page);
      const std::string prefix = std::string(page) == "IniRas" ? "DialUpOutbound" : "ETRN";
      OnPage(kLinkHead + prefix + "Days=" + c.days + "\r\n" + prefix + "Start=07:45:30\r\n" +
                 prefix + "Stop=9\r\n" + kWizardDone,
             page, [&](SheetSession& session) {
               EXPECT_EQ(DayBoxes(session), c.wantBoxes);
               // Times are brought to the five characters of HH:MM without being checked:
               // "07:45:30" loses its seconds and "9" gets four blanks. A padded time is only
               // refused when the page is saved, which this test does not do.
               EXPECT_EQ(session.FieldText(kCtlScheduleStart), "07:45");
               EXPECT_EQ(session.FieldText(kCtlScheduleStop), "9    ");
             });
    }
  }
}

TEST_F(LinkPagesTest, TheSwitchesEnableTheirControlsAtOnce) {
  struct Case {
    const char* page;
    int32_t check;
    std::vector<int32_t> switched;
  };

  // The Authentication page has two rows because each of its boxes governs its own user and
  // password. For the day boxes a first, middle or last one stands for the row of seven.
  const Case cases[] = {
      {"IniRas",
       kCtlRasEnable,
       {kCtlRasEntry, kCtlRasUser, kCtlRasPassword, kCtlRasDomain, kCtlRasAtStartUp,
        kCtlRasKeepOpen, kCtlScheduleStart, kCtlScheduleStop, kCtlScheduleEvery, kCtlScheduleSunday,
        kCtlScheduleSunday + 6}},
      {"IniSOCK", kCtlSockEnable, {kCtlSockType, kCtlSockHost, kCtlSockUser, kCtlSockPassword}},
      {"IniETRN",
       kCtlEtrnEnable,
       {kCtlScheduleStart, kCtlScheduleStop, kCtlScheduleEvery, kCtlScheduleSunday + 3,
        kCtlEtrnEveryMessage}},
      {"IniAuth", kCtlAuthInbound, {kCtlAuthInboundUser, kCtlAuthInboundPassword}},
      {"IniAuth", kCtlAuthOutbound, {kCtlAuthOutboundUser, kCtlAuthOutboundPassword}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.check);
    OnPage(FixtureBytes(kLinkFixture), c.page, [&](SheetSession& session) {
      ConfigPage* page = session.Page(c.page);
      ASSERT_NE(page, nullptr);
      for (const bool on : {true, false, true}) {
        // Clearing the mark before every click makes each of the three clicks prove by itself that
        // it marks the page as changed; otherwise the first click would cover for the others.
        page->SetModified(false);
        EXPECT_TRUE(session.SetCheck(c.check, on));
        EXPECT_TRUE(page->IsModified());
        for (const int32_t id : c.switched) {
          EXPECT_EQ(session.IsEnabled(id), on) << id;
        }
      }
    });
  }
}

// ---- Refused input ----

TEST_F(LinkPagesTest, BadInputIsRefusedWithTheFieldsMessageAndNothingWritten) {
  // Each row gives the changes, the message expected and the control that must get the focus. The
  // schedule is checked even when dial-up or ETRN is switched off in the same edit. "8:00" fails
  // for its missing leading zero, and 4294967296 is one more than the largest value 32 bits can
  // hold. Characters are refused either because the ini file cannot carry them, as with the
  // semicolon, or because the OEM code page lacks them.
  const RefusalRow rows[] = {
      {"a start time of four characters",
       "IniRas",
       {Text(kCtlScheduleStart, "8:00")},
       kInvalidTime,
       kCtlScheduleStart},
      {"an hour past 23",
       "IniRas",
       {Text(kCtlScheduleStop, "24:00")},
       kInvalidTime,
       kCtlScheduleStop},
      {"a blank stop time",
       "IniETRN",
       {Text(kCtlScheduleStop, "")},
       kInvalidTime,
       kCtlScheduleStop},
      {"a stop before the start with dial-up off",
       "IniRas",
       {Check(kCtlRasEnable, false), Text(kCtlScheduleStart, "09:00"),
        Text(kCtlScheduleStop, "08:00")},
       kStopBeforeStart,
       kCtlScheduleStop},
      {"a stop before the start with ETRN off",
       "IniETRN",
       {Check(kCtlEtrnEnable, false), Text(kCtlScheduleStop, "05:59")},
       kStopBeforeStart,
       kCtlScheduleStop},
      {"keep-open seconds of letters",
       "IniRas",
       {Text(kCtlRasKeepOpen, "soon")},
       kNotUnsigned,
       kCtlRasKeepOpen},
      {"a negative interval",
       "IniRas",
       {Text(kCtlScheduleEvery, "-5")},
       kNotUnsigned,
       kCtlScheduleEvery},
      {"an ETRN interval beyond 32 bits",
       "IniETRN",
       {Text(kCtlScheduleEvery, "4294967296")},
       kUnsignedRange,
       kCtlScheduleEvery},
      {"a blank SOCKS server", "IniSOCK", {Text(kCtlSockHost, "   ")}, kBlank, kCtlSockHost},
      {"a SOCKS server with a semicolon",
       "IniSOCK",
       {Text(kCtlSockHost, "a;b")},
       "The character \";\" (U+003B) cannot be stored in brask.ini.",
       kCtlSockHost},
      {"a user the OEM code page cannot hold",
       "IniAuth",
       {Text(kCtlAuthInboundUser, "Euro\xE2\x82\xAC")},
       "The character \"\xE2\x82\xAC\" (U+20AC) cannot be stored in brask.ini.",
       kCtlAuthInboundUser},
      {"a password the OEM code page cannot hold",
       "IniAuth",
       {Text(kCtlAuthOutboundPassword, "\xC5\x93uvre")},
       "The character \"\xC5\x93\" (U+0153) cannot be stored in brask.ini.",
       kCtlAuthOutboundPassword},
  };
  for (const RefusalRow& row : rows) {
    ExpectRefusal(kOptionsGeneral, kLinkFixture, row);
  }
}

// ---- ETRN ----

TEST_F(LinkPagesTest, AnEtrnIntervalBelowFiveAsksOnEverySave) {
  struct Case {
    const char* every;
    int answer;
    bool wantSaved;
  };

  // 0 is below 5 as well, so it is asked about like 4 and not refused. With Yes the number is
  // stored just as typed.
  const Case cases[] = {
      {"4", wxID_NO, false},
      {"0", wxID_NO, false},
      {"4", wxID_YES, true},
      {"0", wxID_YES, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.every) + (c.answer == wxID_YES ? " yes" : " no"));
    LoadIni(kLinkFixture);
    int32_t focused = 0;
    std::string activeAfterApply;
    (void)RunOptions(
        kOptionsGeneral,
        [&](SheetSession& session) {
          EXPECT_TRUE(session.SelectPage("IniETRN"));
          EXPECT_TRUE(session.SetText(kCtlScheduleEvery, c.every));
          // Apply is used because it leaves the sheet open whatever the answer, so the active page
          // and the focus can still be read. Both must be read before the next Press, which closes
          // the sheet.
          EXPECT_TRUE(session.Press(wxID_APPLY));
          activeAfterApply = session.ActivePage();
          wxWindow* focus = wxWindow::FindFocus();
          focused = focus == nullptr ? -1 : focus->GetId();
          // After No the value is still below 5, and OK would ask and be refused again, so only
          // Cancel gets out of the sheet.
          EXPECT_TRUE(session.Press(c.answer == wxID_YES ? wxID_OK : wxID_CANCEL));
        },
        c.answer);
    EXPECT_EQ(activeAfterApply, "IniETRN");
    if (c.wantSaved) {
      // Agreeing once is not remembered: Apply asks and saves, then OK asks again about the same
      // value.
      EXPECT_EQ(MessageTexts(), (Lines{kEtrnQuestion, kEtrnQuestion})) << "Apply, then OK";
      EXPECT_EQ(KeyValue(IniBytes(), "ETRNEvery"), c.every);
    } else {
      EXPECT_EQ(MessageTexts(), Lines{kEtrnQuestion});
      EXPECT_EQ(focused, kCtlScheduleEvery);
      // Apply was refused before anything reached the file, so it must still equal the fixture
      // byte for byte.
      EXPECT_EQ(IniBytes(), FixtureBytes(kLinkFixture));
    }
    DeleteAppContext();
  }
}

// ---- SOCKS ----

TEST_F(LinkPagesTest, TheStoredSocksTypeChoosesTheServerItem) {
  struct Case {
    const char* type;
    bool wantOn;
    int wantSelection;
    const char* wantHost;
  };

  // The item is the stored type less one: type 1 selects item 0 (v4) and type 2 item 1 (v5). Type
  // 0 means off, and then the stored server is not shown and the first item is selected. Type 3
  // counts as on but selects no item, which is how a later save can tell that nobody chose one.
  const Case cases[] = {
      {"0", false, 0, ""},
      {"1", true, 0, "socks.example"},
      {"2", true, 1, "socks.example"},
      {"3", true, wxNOT_FOUND, "socks.example"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    OnPage(
        kLinkHead + "SOCKSHostTyp=" + c.type + "\r\nSOCKSHost=socks.example\r\n" + kWizardDone,
        "IniSOCK", [&](SheetSession& session) {
          EXPECT_EQ(session.IsChecked(kCtlSockEnable), c.wantOn);
          auto* type = dynamic_cast<wxChoice*>(session.Control(kCtlSockType));
          ASSERT_NE(type, nullptr);
          EXPECT_EQ(session.ListLines(kCtlSockType), (Lines{"SOCKS server v4", "SOCKS server v5"}));
          EXPECT_EQ(type->GetSelection(), c.wantSelection);
          EXPECT_EQ(session.FieldText(kCtlSockHost), c.wantHost);
        });
  }
}

// ---- Authentication ----

TEST_F(LinkPagesTest, LogonsAreStoredInTheOemCodePageAndShownAgain) {
  // The escapes are UTF-8, where each accented letter takes two bytes; in CP850 it takes one, so ü
  // is stored as the single byte 0x81. The two blanks after the outbound user are there to be
  // dropped, as the expected value shows.
  const std::string written = SaveOnPage(FixtureBytes(kLinkFixture), "IniAuth",
                                         {Text(kCtlAuthInboundUser, "M\xC3\xBCller"),
                                          Text(kCtlAuthOutboundUser, "Fran\xC3\xA7ois  "),
                                          Text(kCtlAuthInboundPassword, "P\xC3\xA4sswort")});
  EXPECT_EQ(KeyValue(written, "InboundSMTPAuthUser"), PythonEncode("M\xC3\xBCller", "cp850"));
  EXPECT_EQ(KeyValue(written, "OutboundSMTPAuthUser"), PythonEncode("Fran\xC3\xA7ois", "cp850"));
  // "Pässwort" in CP850 scrambled with the AUTH key.
  EXPECT_EQ(KeyValue(written, "InboundSMTPAuthPassword"), "2325F274A3A6C0B150");
  EXPECT_EQ(MessageTexts(), Lines{});
  // Loading the written file again proves the way back from CP850 to UTF-8. The outbound password
  // was not changed, so it must still be the fixture's.
  OnPage(written, "IniAuth", [&](SheetSession& session) {
    EXPECT_EQ(session.FieldText(kCtlAuthInboundUser), "M\xC3\xBCller");
    EXPECT_EQ(session.FieldText(kCtlAuthOutboundUser), "Fran\xC3\xA7ois");
    EXPECT_EQ(session.FieldText(kCtlAuthInboundPassword), "P\xC3\xA4sswort");
    EXPECT_EQ(session.FieldText(kCtlAuthOutboundPassword), "Out-Secret2");
  });
}

// ---- Relay ----

TEST_F(LinkPagesTest, RelayFromEverywhereDisablesEveryOtherControl) {
  // The fixture must have entries in both lists and an AUTH key set, since Edit, Delete and the
  // box for authenticated users depend on them and the first loop expects them all enabled.
  const std::vector<int32_t> others = {
      kCtlRelReservedIp, kCtlRelAuthUsers, kCtlRelHostList, kCtlRelHostNew, kCtlRelHostEdit,
      kCtlRelHostDelete, kCtlRelIpList,    kCtlRelIpNew,    kCtlRelIpEdit,  kCtlRelIpDelete};
  OnPage(FixtureBytes(kLinkFixture), "IniRel", [&](SheetSession& session) {
    for (const int32_t id : others) {
      EXPECT_TRUE(session.IsEnabled(id)) << id;
    }
    EXPECT_TRUE(session.SetCheck(kCtlRelEverywhere, true));
    for (const int32_t id : others) {
      EXPECT_FALSE(session.IsEnabled(id)) << id;
    }
    EXPECT_TRUE(session.SetCheck(kCtlRelEverywhere, false));
    for (const int32_t id : others) {
      EXPECT_TRUE(session.IsEnabled(id)) << id;
    }
  });
  // Edit and Delete follow their own list.
  OnPage(kLinkHead + "SMTPRelayAllowIP=192.0.2.1\r\n" + kWizardDone, "IniRel",
         [&](SheetSession& session) {
           EXPECT_FALSE(session.IsEnabled(kCtlRelHostEdit));
           EXPECT_FALSE(session.IsEnabled(kCtlRelHostDelete));
           EXPECT_TRUE(session.IsEnabled(kCtlRelHostNew));
           EXPECT_TRUE(session.IsEnabled(kCtlRelIpEdit));
           EXPECT_TRUE(session.IsEnabled(kCtlRelIpDelete));
         });
}

TEST_F(LinkPagesTest, AuthenticatedUsersFollowTheStoredKeysNotTheAuthenticationPage) {
  struct Case {
    const char* label;
    std::string keys;
    bool wantEnabled;
  };

  // Either key alone is enough to enable the box. No case changes the Authentication page; that is
  // what the second half of the test is for.
  const Case cases[] = {
      {"neither", "", false},
      {"inbound AUTH", "InboundSMTPAuth=True\r\n", true},
      {"NTLM", "InboundSMTPAuthNTLM=True\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    OnPage(kLinkHead + c.keys + kWizardDone, "IniRel", [&](SheetSession& session) {
      EXPECT_EQ(session.IsEnabled(kCtlRelAuthUsers), c.wantEnabled);
    });
  }

  // Ticked on the Authentication page but not applied: still off; applied: on.
  LoadIniText(kLinkHead + kWizardDone);
  // Both flags start with the opposite of what is expected, so a lambda that never ran, or stopped
  // early, cannot make the test pass.
  bool beforeApply = true;
  bool afterApply = false;
  const int result = RunOptions(kOptionsGeneral, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage("IniAuth"));
    EXPECT_TRUE(session.SetCheck(kCtlAuthInbound, true));
    EXPECT_TRUE(session.SetCheck(kCtlAuthNtlm, true));
    EXPECT_TRUE(session.SelectPage("IniRel"));
    beforeApply = session.IsEnabled(kCtlRelAuthUsers);
    EXPECT_TRUE(session.SelectPage("IniAuth"));
    EXPECT_TRUE(session.Press(wxID_APPLY));
    // The Relay page is left and selected again after Apply, because the comparison is between two
    // visits: one before and one after the keys were stored. Cancel does not take back what Apply
    // has saved.
    EXPECT_TRUE(session.SelectPage("IniRel"));
    afterApply = session.IsEnabled(kCtlRelAuthUsers);
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  EXPECT_EQ(result, kOptionsResultCancel);
  EXPECT_FALSE(beforeApply);
  EXPECT_TRUE(afterApply);
}

TEST_F(LinkPagesTest, RelayEntriesThroughTheirDialogsAndAnAddressThatIsNoneRefused) {
  LoadIniText(kLinkHead + kWizardDone);
  std::vector<std::string> offered;
  // One answer for each dialog, in order: the host, then an address whose 999 is out of range,
  // then a network in slash form. Two button clicks thus lead to three dialogs.
  const std::vector<std::string> typed = {"mx.branch.example", "999.1.1.1", "203.0.113.0/24"};
  AnswerDialogsWith([&](wxDialog& dialog) -> int {
    auto* entry = dynamic_cast<Cwm_Simple2EditDlg*>(&dialog);
    // The size check keeps a fourth dialog from reading past the end of the typed answers.
    // Returning Cancel lets the sheet go on, so an endless question becomes a reported failure and
    // not a hang.
    if (entry == nullptr || offered.size() >= typed.size()) {
      ADD_FAILURE() << "unexpected dialog";
      return wxID_CANCEL;
    }
    // offered.size() is the index of the current dialog, so the value must be taken before the
    // title is added.
    entry->value = typed[offered.size()];
    offered.push_back(dialog.GetTitle().utf8_string());
    return wxID_OK;
  });
  bool modified = false;
  const int result = RunOptions(kOptionsGeneral, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage("IniRel"));
    EXPECT_TRUE(session.ClickButton(kCtlRelHostNew));
    EXPECT_TRUE(session.ClickButton(kCtlRelIpNew));
    modified = session.Page("IniRel")->IsModified();
    EXPECT_TRUE(session.IsEnabled(kCtlRelIpEdit));
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kOptionsResultOk);
  EXPECT_TRUE(modified);
  EXPECT_EQ(offered, (Lines{"Hostname", "IP Address", "IP Address"}))
      << "the refused address opens its dialog again";
  ASSERT_EQ(MessageTexts().size(), 1U);
  EXPECT_EQ(MessageTexts()[0].rfind("Please enter a valid IP address!", 0), 0U);
  EXPECT_EQ(IniBytes(), "Postmaster=postmaster@example.com\r\n"
                        "SMTPRelayAllowHost=\"mx.branch.example\"\r\n"
                        "SMTPRelayAllowIP=203.0.113.0/24\r\n"
                        "OutboundExchAuthPassword=23\r\n" +
                            kWizardDone);
}

// ---- Passwords ----

TEST_F(LinkPagesTest, PasswordsAreHiddenAndNeverLoggedOrShown) {
  const Lines passwords = {"Dial-Plain-77", "Socks-Plain-88", "In-Plain-99", "Out-Plain-11"};
  CaptureSink sink;
  // The sink is set before the file is loaded so that log lines from loading are caught too. It is
  // a local object, so it has to be taken out again before the test ends, or later logging would
  // use a destroyed sink.
  SetLogSink(&sink);
  LoadIni(kLinkFixture);
  bool hidden = true;
  const int result = RunOptions(kOptionsGeneral, [&](SheetSession& session) {
    const struct {
      const char* page;
      int32_t id;
      const std::string& text;
    } fields[] = {{"IniRas", kCtlRasPassword, passwords[0]},
                  {"IniSOCK", kCtlSockPassword, passwords[1]},
                  {"IniAuth", kCtlAuthInboundPassword, passwords[2]},
                  {"IniAuth", kCtlAuthOutboundPassword, passwords[3]}};
    for (const auto& field : fields) {
      EXPECT_TRUE(session.SelectPage(field.page));
      hidden = hidden && session.Control(field.id)->HasFlag(wxTE_PASSWORD);
      EXPECT_TRUE(session.SetText(field.id, field.text));
    }
    // A refusal on the way shows a message, which must not carry a password either.
    EXPECT_TRUE(session.SetText(kCtlAuthInboundUser, "a;b"));
    // This OK is refused because of the semicolon and the sheet stays open on the Authentication
    // page, so the user can be corrected there and OK pressed again. That accounts for the single
    // message expected below.
    EXPECT_TRUE(session.Press(wxID_OK));
    EXPECT_TRUE(session.SetText(kCtlAuthInboundUser, "ab"));
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  SetLogSink(nullptr);
  EXPECT_EQ(result, kOptionsResultOk);
  EXPECT_TRUE(hidden);
  EXPECT_EQ(MessageTexts().size(), 1U);
  std::vector<std::string> texts = sink.Lines();
  for (const std::string& message : MessageTexts()) {
    texts.push_back(message);
  }
  // Every file below the program folder is searched, the ini file among them, so a password
  // written in plain text by the save is found as well as one in a log line or a message.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(ProgramFolder())) {
    if (entry.is_regular_file()) {
      texts.push_back(FileBytes(entry.path().string()));
    }
  }
  for (const std::string& password : passwords) {
    for (const std::string& text : texts) {
      EXPECT_EQ(text.find(password), std::string::npos) << password;
    }
  }
}

TEST_F(LinkPagesTest, ScreenshotsOfTheGeneralGroupInEnglishAndGerman) {
  // The phone book is put in place before the sheet opens, so that the Dial-up page is pictured
  // with its entries available.
  PutPhoneBook();
  ScreenshotEveryPage(kOptionsGeneral, kLinkFixture);
}

} // namespace
} // namespace brask
