// The record sheets on real windows: the fields each sheet writes at their byte offsets (new
// records at the end or in a deleted record's place, edits in place), what the page shows of a
// record, refused input that keeps the sheet open and writes nothing, Cancel and Apply that write
// nothing, a record number outside the file, a data lock held by another program and a record
// write that fails. The files written here are kept as fixtures for the server's import tests.
#include "panel/resources/record_templates.h"
#include "panel/shell/record_sheets.h"
#include "panel/shell/wait_dialog.h"

#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <string>

#include "tests/foundation/flock_holder.h"
#include "tests/panel/gui/record_test_support.h"
#include "tests/panel/harness/gui_driver.h"

namespace brask {
namespace {

// Drives three modal sheets through their runner functions: record number 0 asks for a new record,
// and a higher one edits that 1-based position in the file. RunScripted runs the runner and hands
// the sheet to a step, which types into it and ends it with OK or Cancel. The runner's result then
// tells the outcome: 1 after OK has written, 2 after Cancel, -1 when the lock, the record or the
// write fails. Records needed beforehand go through WithDataFiles, which locks, fills and unlocks
// first, so that the sheet and the byte checks both start from what is on disk.
constexpr size_t kAliasLength = 384;
// The lengths are the strides FieldAt uses to find a record: (record - 1) * length + offset. The
// field at 136 of blocking record 3 therefore starts at 2 * 256 + 136 = 648.
constexpr size_t kBlockLength = 256;
constexpr size_t kUserLength = 256;

class RecordSheetsTest : public RecordGuiTest {};

TEST_F(RecordSheetsTest, ForwardingSheetWritesBothAddressesAndTheFlag) {
  // The deleted record must exist before the sheet runs; otherwise an append and a reuse of record
  // 1 could not be told apart.
  WithDataFiles([](AdminData& data) {
    AddAlias(data, "old@example.com", "gone@example.com", false, true); // deleted
  });
  // 116 letters plus the 12 characters of "@example.com" give 128, exactly the width of the
  // address field, so the longest value that fits is tested.
  const std::string address128 = std::string(116, 'a') + "@example.com";
  ASSERT_EQ(address128.size(), 128u);

  // A new record goes to the end although record 1 is deleted.
  EXPECT_EQ(
      RunScripted(
          [] { return RunAliasRecordSheet(nullptr, 0); }, {[&](wxDialog& sheet) {
            EXPECT_EQ(classes_.size(), 0u);
            EXPECT_EQ(TextOf(sheet, kCtlAliasFrom), "");
            EXPECT_EQ(TextOf(sheet, kCtlAliasTo), "");
            auto* keep = dynamic_cast<wxCheckBox*>(FindControl(&sheet, kCtlAliasKeep));
            // A fatal assertion leaves just this lambda, not the test. RunScripted then finds the
            // sheet still modal, adds a failure and ends it with wxID_CANCEL, so the run does not
            // hang.
            ASSERT_NE(keep, nullptr);
            EXPECT_FALSE(keep->GetValue());
            // SetValue changes the box without sending a checkbox event, so the '*' expected at
            // 261 depends on the sheet reading the box's state itself.
            keep->SetValue(true);
            TypeAndOk({{kCtlAliasFrom, address128}, {kCtlAliasTo, "john.doe@example.org"}})(sheet);
          }}),
      1);
  // RunScripted clears messages_ and classes_ at its start and fills them after the runner has
  // returned, so their contents are meaningful here but not inside a step.
  EXPECT_TRUE(messages_.empty());
  std::string bytes = Bytes("DataAlia.DAT");
  // Two records of 384 bytes make 768. A reused record 1 would have left the file at 384.
  ASSERT_EQ(bytes.size(), 2 * kAliasLength);
  // Byte 1 of a record is the deletion mark, between two bars: blank for a live record, '*' for a
  // deleted one.
  EXPECT_EQ(FieldAt(bytes, 2, kAliasLength, 0, 3), "| |");
  // The address fills bytes 3 to 130. The next field starts at 132, so even a full address does
  // not run into it.
  EXPECT_EQ(FieldAt(bytes, 2, kAliasLength, 3, 128), address128) << "no blank after 128 bytes";
  EXPECT_EQ(FieldAt(bytes, 2, kAliasLength, 132, 128), Padded("john.doe@example.org", 128));
  EXPECT_EQ(FieldAt(bytes, 2, kAliasLength, 261, 1), "*");
  EXPECT_EQ(FieldAt(bytes, 2, kAliasLength, kAliasLength - 2, 2), "\r\n");

  // Editing shows the fields without trailing blanks and the flag; clearing it writes ' '.
  EXPECT_EQ(RunScripted([] { return RunAliasRecordSheet(nullptr, 2); }, {[&](wxDialog& sheet) {
                          EXPECT_EQ(TextOf(sheet, kCtlAliasFrom), address128);
                          // On disk this 20-character address is followed by 108 blanks, which
                          // must be gone in the text field.
                          EXPECT_EQ(TextOf(sheet, kCtlAliasTo), "john.doe@example.org");
                          auto* keep =
                              dynamic_cast<wxCheckBox*>(FindControl(&sheet, kCtlAliasKeep));
                          ASSERT_NE(keep, nullptr);
                          EXPECT_TRUE(keep->GetValue());
                          keep->SetValue(false);
                          // The first address is not typed again, so the sheet has to write back
                          // the value it loaded. The field listing at the end of the test shows it
                          // unchanged.
                          TypeAndOk({{kCtlAliasTo, "jane@example.org"}})(sheet);
                        }}),
            1);
  bytes = Bytes("DataAlia.DAT");
  ASSERT_EQ(bytes.size(), 2 * kAliasLength) << "an edit adds no record";
  EXPECT_EQ(FieldAt(bytes, 2, kAliasLength, 132, 128), Padded("jane@example.org", 128));
  EXPECT_EQ(FieldAt(bytes, 2, kAliasLength, 261, 1), " ");
  EXPECT_EQ(FieldAt(bytes, 1, kAliasLength, 1, 1), "*") << "the deleted record stays deleted";
  // The comparison covers the whole file, including bytes no FieldAt check above looks at. With
  // BRASK_UPDATE_FIXTURES set, the fixture is rewritten first and the comparison then reads back
  // the same bytes.
  ExpectFixture(bytes, "DataAlia-sheet.ref");
  // One line per record: deletion mark, both addresses in brackets, then the flag. Record 1 starts
  // with '*', and both flags are blanks, hence the space before each line end.
  EXPECT_EQ(PythonRecordFields("alias", Path("DataAlia.DAT")),
            "*|[old@example.com]|[gone@example.com]| \n |[" + address128 +
                "]|[jane@example.org]| \n");
  EXPECT_FALSE(std::filesystem::exists(Path("BRASKDTB.LCK"))) << "the runner unlocks";
}

TEST_F(RecordSheetsTest, BlockingSheetWritesTheKindAndAZeroSecondNumber) {
  WithDataFiles([](AdminData& data) {
    AddBlock(data, 0, "10.0.0.1", 0, true); // deleted
    // The 5 is there to be overwritten: with a 0 here, the edit below could not show that the
    // sheet resets the second number.
    AddBlock(data, 3, "@spam.example", 5);  // a kind the list does not offer, second number 5
  });

  // New, kind Hostname: the end of the file, "  1" at 3 and "  0" at 136.
  EXPECT_EQ(RunScripted([] { return RunBlockRecordSheet(nullptr, 0); }, {[&](wxDialog& sheet) {
                          auto* kinds = dynamic_cast<wxChoice*>(FindControl(&sheet, kCtlBlockKind));
                          ASSERT_NE(kinds, nullptr);
                          ASSERT_EQ(kinds->GetCount(), 3u);
                          EXPECT_EQ(kinds->GetString(2), "MAIL FROM: e-mail address");
                          EXPECT_EQ(kinds->GetSelection(), 0) << "a new record starts at kind 0";
                          // The list index is the kind number that gets stored: index 1 becomes "
                          // 1", right-aligned in three bytes.
                          EXPECT_TRUE(SendListSelection(&sheet, kCtlBlockKind, 1));
                          TypeAndOk({{kCtlBlockValue, "relay.example.net"}})(sheet);
                        }}),
            1);
  std::string bytes = Bytes("DataBloc.DAT");
  // Two records were there before, so 3 * 256 = 768 bytes shows an append; the deleted record 1 is
  // not reused by this sheet either.
  ASSERT_EQ(bytes.size(), 3 * kBlockLength);
  EXPECT_EQ(FieldAt(bytes, 3, kBlockLength, 3, 3), "  1");
  EXPECT_EQ(FieldAt(bytes, 3, kBlockLength, 7, 128), Padded("relay.example.net", 128));
  EXPECT_EQ(FieldAt(bytes, 3, kBlockLength, 136, 3), "  0");

  // Kind 3 opens with nothing selected; OK without picking a kind keeps 3 and writes 0 at 136.
  EXPECT_EQ(RunScripted([] { return RunBlockRecordSheet(nullptr, 2); }, {[&](wxDialog& sheet) {
                          auto* kinds = dynamic_cast<wxChoice*>(FindControl(&sheet, kCtlBlockKind));
                          ASSERT_NE(kinds, nullptr);
                          // The list has indexes 0 to 2, so kind 3 has no entry to select. The
                          // sheet must keep the loaded number by other means than the selection,
                          // or OK would lose it.
                          EXPECT_EQ(kinds->GetSelection(), wxNOT_FOUND);
                          EXPECT_EQ(TextOf(sheet, kCtlBlockValue), "@spam.example");
                          TypeAndOk({{kCtlBlockValue, "@junk.example"}})(sheet);
                        }}),
            1);
  bytes = Bytes("DataBloc.DAT");
  EXPECT_EQ(FieldAt(bytes, 2, kBlockLength, 3, 3), "  3");
  EXPECT_EQ(FieldAt(bytes, 2, kBlockLength, 7, 128), Padded("@junk.example", 128));
  // The record held 5 here before the edit, so the zero is written on edits too, not just for new
  // records.
  EXPECT_EQ(FieldAt(bytes, 2, kBlockLength, 136, 3), "  0");
  ExpectFixture(bytes, "DataBloc-sheet.ref");
  EXPECT_EQ(PythonRecordFields("block", Path("DataBloc.DAT")),
            "*|[  0]|[10.0.0.1]|[  0]\n"
            " |[  3]|[@junk.example]|[  0]\n"
            " |[  1]|[relay.example.net]|[  0]\n");
}

TEST_F(RecordSheetsTest, UserSheetWritesNameAndAddressAndReusesADeletedRecord) {
  // The deleted record lies between two live ones, so reusing it leaves the file at three records
  // and must not disturb either neighbour.
  WithDataFiles([](AdminData& data) {
    AddUser(data, "anna@example.com", "Anna", false);
    AddUser(data, "bert@example.com", "Bert", true); // deleted
    AddUser(data, "carl@example.com", "Carl", false);
  });
  // 10 + 1 + 9 + 1 + 9 characters fill the 30-byte name field with no padding.
  const std::string name30 = "Maximilian Alexander Berghofer";
  ASSERT_EQ(name30.size(), 30u);
  EXPECT_EQ(
      RunScripted([] { return RunUserRecordSheet(nullptr, 0); },
                  {TypeAndOk({{kCtlUserName, name30}, {kCtlUserAddress, "max@example.com"}})}),
      1);
  std::string bytes = Bytes("DataUser.DAT");
  ASSERT_EQ(bytes.size(), 3 * kUserLength) << "the new user takes the deleted record's place";
  // Taking over the place must also turn the deletion mark from '*' back to a blank, or the new
  // user would still count as deleted.
  EXPECT_EQ(FieldAt(bytes, 2, kUserLength, 1, 1), " ");
  EXPECT_EQ(FieldAt(bytes, 2, kUserLength, 3, 128), Padded("max@example.com", 128));
  EXPECT_EQ(FieldAt(bytes, 2, kUserLength, 132, 30), name30);

  EXPECT_EQ(RunScripted([] { return RunUserRecordSheet(nullptr, 3); }, {[&](wxDialog& sheet) {
                          EXPECT_EQ(TextOf(sheet, kCtlUserName), "Carl");
                          EXPECT_EQ(TextOf(sheet, kCtlUserAddress), "carl@example.com");
                          // Only the name is typed; the address check below shows that the
                          // untouched field is written back as loaded.
                          TypeAndOk({{kCtlUserName, "Carl Ek"}})(sheet);
                        }}),
            1);
  bytes = Bytes("DataUser.DAT");
  EXPECT_EQ(FieldAt(bytes, 3, kUserLength, 132, 30), Padded("Carl Ek", 30));
  EXPECT_EQ(FieldAt(bytes, 3, kUserLength, 3, 128), Padded("carl@example.com", 128));
  ExpectFixture(bytes, "DataUser-sheet.ref");
  EXPECT_EQ(PythonRecordFields("user", Path("DataUser.DAT")),
            " |[anna@example.com]|[Anna]\n"
            " |[max@example.com]|[Maximilian Alexander Berghofer]\n"
            " |[carl@example.com]|[Carl Ek]\n");
}

TEST_F(RecordSheetsTest, RefusedInputKeepsTheSheetOpenAndWritesNothing) {
  // One refused input: the sheet to run, the texts typed before OK, and the single message
  // expected.
  struct Case {
    const char* label;
    int (*runner)(wxWindow*, uint32_t);
    std::vector<std::pair<int, wxString>> fields;
    const char* message;
    int focused; // the field that has the focus after the refusal
  };

  const char* const kSmtp = "Please enter a valid SMTP address!\nFormat is user@example.com";
  // Each case has one bad field and valid text in any other, so the expected focus is unambiguous.
  // Three blanks count as a blank field. In the Windows-1252 case the '.' after \x94 matters: a
  // hex digit there would be read as part of the escape.
  const Case cases[] = {
      {"blank forwarded address",
       RunAliasRecordSheet,
       {{kCtlAliasFrom, "   "}, {kCtlAliasTo, "b@example.com"}},
       "Blank field is not allowed!",
       kCtlAliasFrom},
      {"target that is no SMTP address",
       RunAliasRecordSheet,
       {{kCtlAliasFrom, "a@example.com"}, {kCtlAliasTo, "example.com"}},
       kSmtp,
       kCtlAliasTo},
      {"blocked value blank",
       RunBlockRecordSheet,
       {{kCtlBlockValue, ""}},
       "Blank field is not allowed!",
       kCtlBlockValue},
      {"blocked value with a character Windows-1252 lacks",
       RunBlockRecordSheet,
       {{kCtlBlockValue, wxString::FromUTF8("host\xCE\x94.example")}},
       "The character \"\xCE\x94\" (U+0394) cannot be stored in the data file.",
       kCtlBlockValue},
      {"blank name",
       RunUserRecordSheet,
       {{kCtlUserName, ""}, {kCtlUserAddress, "n@example.com"}},
       "Blank field is not allowed!",
       kCtlUserName},
      {"user address without a domain",
       RunUserRecordSheet,
       {{kCtlUserName, "Nora"}, {kCtlUserAddress, "nora"}},
       kSmtp,
       kCtlUserAddress},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    bool stayedOpen = false;
    wxWindow* focus = nullptr;
    const int result = RunScripted([&] { return c.runner(nullptr, 0); }, {[&](wxDialog& sheet) {
                                     TypeAndOk(c.fields)(sheet);
                                     // Modality and focus must be read before Cancel is sent,
                                     // since Cancel ends the sheet.
                                     stayedOpen = sheet.IsModal();
                                     focus = wxWindow::FindFocus();
                                     EXPECT_EQ(focus, FindControl(&sheet, c.focused));
                                     // RunScripted requires a step to end its dialog, and a
                                     // refused OK does not, so Cancel has to.
                                     EXPECT_TRUE(SendButton(&sheet, wxID_CANCEL));
                                   }});
    EXPECT_EQ(result, 2);
    EXPECT_TRUE(stayedOpen);
    // Comparing the whole list also proves that one refusal gives exactly one message box.
    EXPECT_EQ(messages_, std::vector<std::string>{c.message});
    for (const char* name : {"DataAlia.DAT", "DataBloc.DAT", "DataUser.DAT"}) {
      // No records were added in this test. Bytes gives "" for a missing file as well as an empty
      // one, so either state passes.
      EXPECT_EQ(Bytes(name), "") << name << ": Cancel creates no record";
    }
  }
}

TEST_F(RecordSheetsTest, FieldsTakeNoMoreThanTheirLength) {
  struct Case {
    const char* label;
    int (*runner)(wxWindow*, uint32_t);
    int id;
    size_t limit;
  };

  const Case cases[] = {
      {"forwarded address", RunAliasRecordSheet, kCtlAliasFrom, 128},
      {"target address", RunAliasRecordSheet, kCtlAliasTo, 128},
      {"blocked value", RunBlockRecordSheet, kCtlBlockValue, 128},
      {"user name", RunUserRecordSheet, kCtlUserName, 30},
      {"user address", RunUserRecordSheet, kCtlUserAddress, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Stays 0 if the step stops early, so the final comparison fails as well.
    size_t held = 0;
    EXPECT_EQ(RunScripted([&] { return c.runner(nullptr, 0); }, {[&](wxDialog& sheet) {
                            auto* field = dynamic_cast<wxTextCtrl*>(FindControl(&sheet, c.id));
                            ASSERT_NE(field, nullptr);
                            field->SetFocus();
                            // One character after the other at the insertion point, as typed.
                            for (size_t i = 0; i <= c.limit; ++i) {
                              field->WriteText("x");
                            }
                            held = field->GetValue().length();
                            EXPECT_TRUE(SendButton(&sheet, wxID_CANCEL));
                          }}),
              2);
    EXPECT_EQ(held, c.limit);
  }
}

TEST_F(RecordSheetsTest, ApplyOnlyClearsTheModifiedMarkAndCancelWritesNothing) {
  WithDataFiles([](AdminData& data) { AddAlias(data, "a@example.com", "b@example.com", true); });
  const std::string before = Bytes("DataAlia.DAT");
  EXPECT_EQ(RunScripted([] { return RunAliasRecordSheet(nullptr, 1); }, {[&](wxDialog& sheet) {
                          auto* apply = dynamic_cast<wxButton*>(FindControl(&sheet, wxID_APPLY));
                          ASSERT_NE(apply, nullptr);
                          EXPECT_FALSE(apply->IsEnabled());
                          // Apply starts disabled because nothing has changed; the text change is
                          // what enables it.
                          EXPECT_TRUE(SendText(&sheet, kCtlAliasTo, "c@example.com"));
                          EXPECT_TRUE(apply->IsEnabled());
                          EXPECT_TRUE(SendButton(&sheet, wxID_APPLY));
                          EXPECT_FALSE(apply->IsEnabled());
                          EXPECT_TRUE(sheet.IsModal());
                          EXPECT_EQ(Bytes("DataAlia.DAT"), before) << "Apply writes nothing";
                          EXPECT_TRUE(SendButton(&sheet, wxID_CANCEL));
                        }}),
            2);
  EXPECT_EQ(Bytes("DataAlia.DAT"), before);
}

TEST_F(RecordSheetsTest, RecordOutsideTheFileGivesTheMessageAndNoSheet) {
  WithDataFiles([](AdminData& data) {
    AddAlias(data, "a@example.com", "b@example.com", false);
    AddBlock(data, 1, "host.example", 0);
    AddUser(data, "u@example.com", "U", false);
  });

  struct Case {
    const char* file;
    int (*runner)(wxWindow*, uint32_t);
    const char* message;
  };

  const Case cases[] = {
      {"DataAlia.DAT", RunAliasRecordSheet, "Unable to find record in DataAlia!"},
      {"DataBloc.DAT", RunBlockRecordSheet, "Unable to find record in DataBlock!"},
      {"DataUser.DAT", RunUserRecordSheet, "Unable to find record in DataUser!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string before = Bytes(c.file);
    // Each file holds one record, so 2 is the first number past the end. With no steps given, a
    // sheet that did open would be reported as an unexpected dialog and cancelled.
    EXPECT_EQ(RunScripted([&] { return c.runner(nullptr, 2); }, {}), -1);
    EXPECT_EQ(messages_, std::vector<std::string>{c.message});
    EXPECT_EQ(classes_, std::vector<std::string>{"wxMessageDialog"}) << "no sheet";
    EXPECT_EQ(Bytes(c.file), before);
  }
}

TEST_F(RecordSheetsTest, DataLockHeldByAnotherProgramGivesMinusOneWithoutASheet) {
  // The temporary stream creates the lock file and closes it at the end of the statement, so the
  // file exists before the holder is started on it.
  std::ofstream(Path("BRASKDTB.LCK")).flush();
  FlockHolder holder(Path("BRASKDTB.LCK"), Path("holder.ready"));
  int pauses = 0;
  // Starts true and is and-ed at each pause, so one pause without the wait dialog turns it false
  // for good. It would also stay true with no pauses, which the count of 5 rules out.
  bool waitDialogShown = true;
  // The callback refers to locals of this test, so it must not outlive it; TearDown clears it with
  // SetLockPause({}).
  SetLockPause([&] {
    ++pauses;
    waitDialogShown = waitDialogShown && CurrentWaitDialog() != nullptr;
  });
  EXPECT_EQ(RunScripted([] { return RunUserRecordSheet(nullptr, 0); }, {}), -1);
  EXPECT_EQ(pauses, 5);
  EXPECT_TRUE(waitDialogShown);
  EXPECT_EQ(messages_, std::vector<std::string>{"Unable to lock the data files!"});
  // A failed attempt must leave no lock counted. TearDown would release a leftover silently, so it
  // has to be checked here.
  EXPECT_EQ(DataLockCount(), 0);
}

TEST_F(RecordSheetsTest, RecordWriteThatFailsIsReportedWithMinusOne) {
  // On Linux /dev/full can be opened, but writes to it fail with "no space left", so the sheet
  // opens normally and the failure comes only when the record is written.
  std::filesystem::create_symlink("/dev/full", Path("DataAlia.DAT"));
  const int result =
      RunScripted([] { return RunAliasRecordSheet(nullptr, 0); },
                  {TypeAndOk({{kCtlAliasFrom, "a@example.com"}, {kCtlAliasTo, "b@example.com"}})});
  EXPECT_EQ(result, -1);
  // Guards the index below, which would be invalid on an empty list. Just the first message is
  // fixed; others may follow it.
  ASSERT_FALSE(messages_.empty());
  EXPECT_EQ(messages_[0], "Unable to write DataAlia.DAT!");
  // The error path must give the lock back too: count at zero and lock file gone.
  EXPECT_EQ(DataLockCount(), 0);
  EXPECT_FALSE(std::filesystem::exists(Path("BRASKDTB.LCK")));
}

TEST_F(RecordSheetsTest, SheetsInEnglishAndGerman) {
  WithDataFiles([](AdminData& data) {
    AddAlias(data, "info@example.com", "john@example.org", true);
    AddBlock(data, 1, "relay.example.net", 0);
    AddUser(data, "anna@example.com", "Anna Berg", false);
  });

  struct Case {
    const char* name;
    int (*runner)(wxWindow*, uint32_t);
    const char* captionEn;
    const char* captionDe;
  };

  const Case cases[] = {
      {"alias", RunAliasRecordSheet, "SMTP Forwarding", "SMTP-Weiterleitung"},
      {"block", RunBlockRecordSheet, "SMTP Blocking", "SMTP-Sperre"},
      {"user", RunUserRecordSheet, "User Address", "Benutzeradresse"},
  };
  // English has to come first: UseGerman switches the language for the rest of the test, and
  // TearDown restores English.
  for (const bool german : {false, true}) {
    if (german) {
      UseGerman();
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // Set inside the step, so an empty path afterwards means that no picture was saved or the
      // step never ran.
      std::string path;
      EXPECT_EQ(RunScripted([&] { return c.runner(nullptr, 1); }, {[&](wxDialog& sheet) {
                              EXPECT_EQ(sheet.GetTitle().utf8_string(),
                                        german ? c.captionDe : c.captionEn);
                              path = SaveWindow(sheet, std::string("record-sheet-") + c.name +
                                                           (german ? "-de" : "-en") + ".png");
                              EXPECT_TRUE(SendButton(&sheet, wxID_CANCEL));
                            }}),
                2);
      EXPECT_FALSE(path.empty());
    }
  }
}

} // namespace
} // namespace brask
