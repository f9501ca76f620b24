// The pieces of the configuration pages that need no window: the action conversions and texts,
// stored passwords per kind, the junk-folder promotion, the wizard's spam-blocking levels, the
// group table, captions, help anchors and built-in lists, and the rows in five languages.
#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/message_text.h"
#include "foundation/password_scramble.h"
#include "foundation/process_state.h"
#include "panel/resources/sheet_page_templates.h"
#include "panel/sheets/action_combo.h"
#include "panel/sheets/builtin_lists.h"
#include "panel/sheets/config_page.h"
#include "panel/sheets/options_sheet.h"
#include "panel/sheets/options_texts.h"
#include "panel/sheets/page_texts.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/config/test_home.h"
#include "tests/foundation/std_strings.h"

namespace brask {
namespace {

// Runs the value logic of the configuration pages through tables of cases, without opening a
// window. The first tests look at fixed tables: action codes, texts, groups and built-in lists.
// The later ones share the StoreTest fixture under several names: Start writes brask.ini, creates
// the context and registers the keys, then a field object loads a key, is changed as a user would
// change it, and stores it, and the key is read back. Loops that start a store per case delete the
// context at the end of each pass, before the next Start.
TEST(ActionComboTest, IndexAndCodeConvertBothWays) {
  struct Case {
    const char* label;
    uint32_t index;
    uint32_t code;
  };

  // The combo order is not the code order, and the two conversions are not interchangeable: index
  // 2 gives code 5, while code 2 gives index 6. Values outside 0 to 8 come back unchanged in both
  // directions, so an unknown stored code survives the conversion.
  const Case cases[] = {
      {"discard", 0, 0},
      {"non-delivery report", 1, 4},
      {"junk folder", 2, 5},
      {"mark subject", 3, 7},
      {"encapsulate to postmaster", 4, 1},
      {"forward to postmaster", 5, 6},
      {"encapsulate to recipient", 6, 2},
      {"without attachments", 7, 3},
      {"forward to recipient", 8, 8},
      {"9 passes through", 9, 9},
      {"-1 passes through", UINT32_MAX, UINT32_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ActionCodeFromIndex(c.index), c.code);
    EXPECT_EQ(ActionIndexFromCode(c.code), c.index);
  }
}

TEST(ActionComboTest, TextsFollowTheComboOrderInEveryLanguage) {
  const std::vector<std::string> english = {"Discard message",
                                            "Send a non-delivery report to the sender",
                                            "Mark subject and move to Junk-E-Mail folder",
                                            "Mark subject",
                                            "Encapsulate and forward to postmaster",
                                            "Forward to postmaster",
                                            "Encapsulate and send to recipient",
                                            "Encapsulate and send to recipient without attachments",
                                            "Forward to recipient"};
  for (uint32_t language = 0; language < 5; ++language) {
    SCOPED_TRACE(language);
    // The lists are built in the current language, which is global state, so it is set before they
    // are fetched and put back to English after the loop for the tests that follow.
    SetCurrentLanguage(language);
    const StringArray texts = ListActionTexts();
    const StringArray outbound = ListOutboundActionTexts();
    // The counts are asserted before At() is used. At() counts from 1, so combo index i is At(i +
    // 1).
    ASSERT_EQ(texts.Count(), 9u);
    ASSERT_EQ(outbound.Count(), 3u);
    // The literal texts cover English; the other languages are checked through the counts and the
    // match between the two lists below.
    if (language == kLanguageEnglish) {
      for (uint32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(Str(*texts.At(i + 1)), english[i]);
      }
    }
    // The outbound box: discard, encapsulate and forward to postmaster, non-delivery report.
    EXPECT_EQ(Str(*outbound.At(1)), Str(*texts.At(1)));
    // At(5) is combo index 4, which is code 1, and At(2) is index 1, which is code 4. The outbound
    // box thus has its own order, and its positions can't be read as indexes of the full list.
    EXPECT_EQ(Str(*outbound.At(2)), Str(*texts.At(5)));
    EXPECT_EQ(Str(*outbound.At(3)), Str(*texts.At(2)));
  }
  SetCurrentLanguage(kLanguageEnglish);
}

TEST(SheetTextsTest, EveryRowIsWellFormedInAllFiveLanguages) {
  for (const MessageRow* row : kPageRowList) {
    SCOPED_TRACE(row->text[0]);
    EXPECT_TRUE(IsWellFormedRow(*row));
  }
  for (const MessageRow* row : kOptionsRowList) {
    SCOPED_TRACE(row->text[0]);
    EXPECT_TRUE(IsWellFormedRow(*row));
  }
  for (const MessageRow* row : kSheetPageRowList) {
    SCOPED_TRACE(row->text[0]);
    EXPECT_TRUE(IsWellFormedRow(*row));
  }
}

TEST(OptionsGroupsTest, CaptionsAndPagesOfEveryType) {
  struct Case {
    int32_t type;
    const char* english;
    const char* german;
    size_t pages;
    const char* first;
    const char* last;
  };

  // Types 1 and 2 share a caption but not their pages: 3 for the first, 11 for the second. Type 12
  // lies past the last group, 11, and gets the caption and pages of type 0.
  const Case cases[] = {
      {0, "Options", "Optionen", 10, "IniStd", "IniRel"},
      {1, "Options - General", "Optionen - Allgemein", 3, "IniStd", "WizSpam"},
      {2, "Options - General", "Optionen - Allgemein", 11, "IniStd", "IniAdv"},
      {3, "Options - Blocking", "Optionen - Blockieren", 13, "IniAtt", "IniAbs"},
      {4, "Options - Spam", "Optionen - Spam", 15, "IniSLS", "IniPhi"},
      {5, "Options - System", "Optionen - System", 6, "IniForm", "IniRel"},
      {6, "Options - Session", "Optionen - Sitzung", 3, "IniRcpt", "IniSes"},
      {7, "Options - Virus", "Optionen - Viren", 3, "IniViD", "IniViO"},
      {8, "Options - Transit", "Optionen - Transit", 1, "IniDisc", "IniDisc"},
      {9, "Options - S/MIME", "Optionen - S/MIME", 7, "IniSMIMEVrfy", "IniSMIMEOpt"},
      {10, "Options - DKIM (DomainKeys Identified Mail)",
       "Optionen - DKIM (DomainKeys Identified Mail)", 2, "IniDKIMSign", "IniDKIMVrfy"},
      {11, "Options - Exclude", "Optionen - Ausnahmen", 12, "IniExclAdr", "IniExclOpt"},
      {12, "Options", "Optionen", 10, "IniStd", "IniRel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // The language is passed with each call, so this test leaves the current language alone.
    const MessageRow& caption = OptionsGroupCaption(c.type);
    EXPECT_EQ(Str(GetLocalizedTextIn(caption, kLanguageEnglish)), c.english);
    EXPECT_EQ(Str(GetLocalizedTextIn(caption, kLanguageGerman)), c.german);
    const auto pages = OptionsGroupPages(c.type);
    // An empty group must stop the test here, because front() and back() need at least one page.
    ASSERT_EQ(pages.size(), c.pages);
    EXPECT_STREQ(pages.front(), c.first);
    EXPECT_STREQ(pages.back(), c.last);
    for (const char* page : pages) {
      SCOPED_TRACE(page);
      // Asserted before the name is turned into a std::string, which must not be built from a null
      // pointer.
      ASSERT_NE(page, nullptr);
      // Every page but the wizard's spam page has a help topic.
      EXPECT_EQ(OptionsHelpAnchor(page) == nullptr, std::string(page) == "WizSpam");
    }
  }
  EXPECT_STREQ(OptionsHelpAnchor("IniExclHTML"), "exclude");
  EXPECT_STREQ(OptionsHelpAnchor("IniViA"), "virus-ona");
  EXPECT_STREQ(OptionsHelpAnchor("inistd"), "exchange") << "base names ignore case";
  EXPECT_STREQ(OptionsHelpAnchor("IniPhi"), "phishing");
}

TEST(OptionsGroupsTest, ThePlainCaptionInEveryLanguage) {
  const char* const want[] = {"Options", "Optionen", "Options", "Opzioni", "Opciones"};
  for (uint32_t language = 0; language < 5; ++language) {
    EXPECT_EQ(Str(GetLocalizedTextIn(OptionsGroupCaption(0), language)), want[language]);
  }
  // The texts hold one byte per character, so the accented e is the single byte E9. The escapes
  // end where they should because the letters after them, n and r, are no hexadecimal digits.
  const char* const general[] = {"Options - General", "Optionen - Allgemein",
                                 "Options - G\xE9n\xE9rales", "Opzioni - Generale",
                                 "Opciones - General"};
  for (uint32_t language = 0; language < 5; ++language) {
    EXPECT_EQ(Str(GetLocalizedTextIn(OptionsGroupCaption(2), language)), general[language]);
  }
}

TEST(BuiltinListsTest, NoEntryExemptsOrContactsAnythingByDefault) {
  // The page and control used here are real ones whose list is empty, whereas "IniNone" further
  // down is a page name without a row. Both give an empty array, so a caller needs no separate
  // test for an unknown page.
  EXPECT_EQ(BuiltinListEntries("IniExclAdr", kCtlExclAdrAddCommon).Count(), 0u);
  EXPECT_EQ(WizardBlockListZones().Count(), 0u) << "blank zone slots are skipped";
  EXPECT_EQ(BuiltinListEntries("IniNone", 1).Count(), 0u);
  for (const BuiltinList& row : BuiltinLists()) {
    SCOPED_TRACE(row.page);
    EXPECT_NE(OptionsHelpAnchor(row.page), nullptr) << "every row names a page of the sheet";
  }
}

// A store on a fresh program folder, read from the text given.
class StoreTest : public ::testing::Test {
protected:
  // Also runs after tests whose loop has already deleted the context, so a second delete in a row
  // has to stay harmless.
  void TearDown() override { DeleteAppContext(); }

  // The file is written before the context is created, so that the store reads the given text. A
  // caller that starts again within one test deletes the old context first.
  ConfigStore& Start(const std::string& ini) {
    home_.Write("brask.ini", ini);
    CreateAppContext();
    RegisterConfigKeys();
    return *GetAppContext()->GetConfig();
  }

  // "brask.ini" as ConfigStore::Save writes it.
  std::string Saved() {
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and can't be
    // used in a function that returns a string.
    EXPECT_TRUE(GetAppContext()->GetConfig()->Save());
    return home_.Read("brask.ini");
  }

  TestHome home_;
};

using PasswordFieldTest = StoreTest;

TEST_F(PasswordFieldTest, RoundTripPerKind) {
  struct Case {
    const char* label;
    const char* key;
    PasswordKind kind;
    const char* typed;
    const char* wantPlain; // what loading the stored form gives back
  };

  // The texts include an inner blank and the characters ";" and "=", which have a meaning in an
  // ini file. Trailing blanks don't survive: "socks  " comes back as "socks".
  const Case cases[] = {
      {"auth", keyname::OutboundSMTPAuthPassword, PasswordKind::kAuth, "s3cret", "s3cret"},
      {"auth inbound", keyname::InboundSMTPAuthPassword, PasswordKind::kAuth, "a b", "a b"},
      {"exchange", keyname::OutboundExchAuthPassword, PasswordKind::kAuth, "x;y=z", "x;y=z"},
      {"dial-up", keyname::DialUpOutboundPassword, PasswordKind::kDialUp, "dial", "dial"},
      {"socks trailing blanks cut", keyname::SOCKSPassword, PasswordKind::kSocks, "socks  ",
       "socks"},
      {"empty", keyname::SOCKSPassword, PasswordKind::kSocks, "", ""},
  };
  // One store serves the whole table, so the order of the rows counts. The empty SOCKS password
  // comes last and replaces "socks" from the row before, and the check after the loop relies on
  // finding that empty password in the key.
  Start("");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PasswordField field;
    field.Load(c.key, c.kind);
    field.text = wxString::FromUTF8(c.typed);
    field.Store(c.key, c.kind);
    const SharedString stored = LoadTextKey(c.key);
    // The expected form is computed apart from the field: trim the typed text, then scramble it
    // with the key of the kind. The comparison works because the same text and key give the same
    // scrambled form.
    SharedString plain(c.typed);
    plain.TrimRightBlanks();
    EXPECT_TRUE(stored == ScramblePassword(plain, PasswordKey(c.kind), true))
        << "the scrambled form with the key of the kind";
    PasswordField again;
    again.Load(c.key, c.kind);
    EXPECT_TRUE(again.text == wxString::FromUTF8(c.wantPlain));
  }
  // The empty password is stored in its scrambled form, never as an empty value.
  EXPECT_EQ(Str(LoadTextKey(keyname::SOCKSPassword)),
            Str(ScramblePassword(SharedString(""), PasswordKey(PasswordKind::kSocks), true)));
}

TEST_F(PasswordFieldTest, TheKindsKeyFromTheKeyFileChangesTheStoredBytes) {
  Start("");
  // No brask.keys has been written in the fresh folder at this point, so the first Store uses the
  // built-in key.
  ReloadPasswordKeys();
  PasswordField field;
  field.text = "same";
  field.Store(keyname::SOCKSPassword, PasswordKind::kSocks);
  const SharedString builtIn = LoadTextKey(keyname::SOCKSPassword);

  home_.Write("brask.keys", "SocksPasswordKey=another key\r\n");
  // The reload must follow the write and precede the Store, or the second password would be
  // scrambled with the old key. Both Stores use the same field and text, which leaves the key as
  // the one difference between the two results.
  ReloadPasswordKeys();
  field.Store(keyname::SOCKSPassword, PasswordKind::kSocks);
  const SharedString fromFile = LoadTextKey(keyname::SOCKSPassword);
  EXPECT_FALSE(fromFile == builtIn);
  PasswordField loaded;
  loaded.Load(keyname::SOCKSPassword, PasswordKind::kSocks);
  EXPECT_TRUE(loaded.text == "same");
  // The keys outlive this test's store, so the file is removed and the keys are read again;
  // otherwise later tests would scramble with "another key".
  std::filesystem::remove(home_.Path("brask.keys"));
  ReloadPasswordKeys();
}

TEST_F(PasswordFieldTest, AnUnreadableStoredFormIsKeptWhileTheFieldIsUnedited) {
  struct Case {
    const char* label;
    const char* stored;
    const char* typed; // null: left as loaded
    bool wantKept;
  };

  // A form that can't be decoded is written back unchanged unless the user types something, so
  // opening and saving a page doesn't destroy it. "10plain" can be read: it loads as "plain" and
  // is stored scrambled even without an edit.
  const Case cases[] = {
      {"unknown prefix kept", "99ABCDEF", nullptr, true},
      {"one character kept", "2", nullptr, true},
      {"unknown prefix replaced once edited", "99ABCDEF", "new", false},
      {"plain form rewritten scrambled", "10plain", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Start(std::string("OutboundSMTPAuthPassword=") + c.stored + "\r\n");
    PasswordField field;
    field.Load(keyname::OutboundSMTPAuthPassword, PasswordKind::kAuth);
    if (c.typed != nullptr) {
      field.text = c.typed;
    }
    field.Store(keyname::OutboundSMTPAuthPassword, PasswordKind::kAuth);
    const std::string stored = Str(LoadTextKey(keyname::OutboundSMTPAuthPassword));
    // Comparing two truth values checks both directions: a form that should stay must be
    // identical, and one that should be replaced must differ.
    EXPECT_EQ(stored == c.stored, c.wantKept) << "stored form changed or kept unexpectedly";
    if (!c.wantKept) {
      PasswordField loaded;
      loaded.Load(keyname::OutboundSMTPAuthPassword, PasswordKind::kAuth);
      // With nothing typed, the one row that gets here is "10plain", hence the fixed text "plain".
      EXPECT_TRUE(loaded.text == (c.typed != nullptr ? wxString(c.typed) : wxString("plain")));
    }
    DeleteAppContext();
  }
}

using ComboFieldTest = StoreTest;

TEST_F(ComboFieldTest, NoSelectionWritesBackTheLoadedValue) {
  struct Case {
    const char* label;
    const char* stored;
    int32_t chosenIndex; // after loading; -1 = no item selected
    int32_t want;
  };

  // The chosen index goes through the index-to-code conversion: item 4 turns a stored 4 into 1.
  // With -1 that conversion would give -1 back, so the field has to fall back on the loaded value
  // instead, and 9 and -3 stay as they were.
  const Case cases[] = {
      {"code 4 shows item 1", "4", 1, 4},
      {"item 4 stores code 1", "4", 4, 1},
      {"unknown code 9 kept without selection", "9", -1, 9},
      {"negative code kept without selection", "-3", -1, -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Start(std::string("BayesNDRTyp=") + c.stored + "\r\n");
    ComboField field;
    LoadActionField(field, keyname::BayesNDRTyp);
    field.index = c.chosenIndex;
    StoreActionField(field, keyname::BayesNDRTyp);
    EXPECT_EQ(LoadIntKey(keyname::BayesNDRTyp), c.want);
    DeleteAppContext();
  }
}

using PromotionTest = StoreTest;

TEST_F(PromotionTest, OnlyMarkSubjectBecomesTheJunkFolderAction) {
  const auto keys = JunkFolderPromotionKeys();
  // Asserted because the loops below use the same position in both lists, and order has twelve
  // names.
  ASSERT_EQ(keys.size(), 12u);
  const std::vector<std::string> order = {"InboundBlockSLSNDRTyp",    "BayesNDRTyp",
                                          "InboundBlockSPFNDRTyp",    "InboundBlockSURBLNDRTyp",
                                          "InboundBlockEMPNDRTyp",    "InboundBlockUDMNDRTyp",
                                          "InboundBlockHeurNDRTyp",   "InboundBlockNoToNDRTyp",
                                          "InboundBlockNoMxNDRTyp",   "InboundBlockNoFromNDRTyp",
                                          "InboundBlockFromUsNDRTyp", "InboundBlockAbsNDRTyp"};
  // Key k holds the value k - 1 for k <= 9 and 7 for the rest (7 is the default of all twelve).
  std::string ini;
  // Counted from 0, the keys at 0 to 8 get their own position as value, so the codes 0 to 8 each
  // occur once. The keys at 9 to 11 are left out of the file and load their default.
  for (size_t k = 0; k < keys.size(); ++k) {
    EXPECT_EQ(keys[k], order[k]);
    if (k < 9) {
      ini += order[k] + "=" + std::to_string(k) + "\r\n";
    }
  }
  // The loop has already written both keys, with 7 and 6, so each now stands in the file twice.
  // The expected results come from the values read back into before, not from this text, so the
  // test doesn't depend on which of the two lines counts.
  ini += "InboundBlockNoToNDRTyp=0\r\nInboundBlockHeurNDRTyp=7\r\n";
  Start(ini);
  std::vector<int32_t> before;
  for (const char* key : keys) {
    before.push_back(LoadIntKey(key));
  }
  for (const char* key : keys) {
    PromoteMarkSubjectToJunkFolder(key);
  }
  for (size_t k = 0; k < keys.size(); ++k) {
    SCOPED_TRACE(order[k]);
    // 7 is mark subject and 5 is the junk folder, as in the conversion table above. A key already
    // at 5 stays there, as do the other codes.
    EXPECT_EQ(LoadIntKey(keys[k]), before[k] == 7 ? 5 : before[k]);
  }
  EXPECT_TRUE(home_.Read("brask.ini") == ini) << "the promotion writes nothing to the file";
}

} // namespace
} // namespace brask

namespace brask {
namespace {

using SheetFixturesTest = StoreTest;

// The sheets' tests expect an unchanged visit to give the start file back byte for byte, so every
// start file is in the form ConfigStore::Save writes.
TEST_F(SheetFixturesTest, EveryStartFileIsInTheStoresNormalForm) {
  for (const char* name : {"options.ini", "content_filter.ini", "wizard.ini"}) {
    SCOPED_TRACE(name);
    const std::string original =
        TestHome::ReadFileBytes(std::string(BRASK_FIXTURES) + "/panel/sheets/" + name);
    // Stops on an unreadable or empty file, for which the comparison below would say nothing about
    // the store.
    ASSERT_FALSE(original.empty());
    // Whatever the name of the start file, its text goes into the fresh folder as brask.ini.
    // Nothing is changed between this and the save, so a difference can come from the writing
    // alone.
    Start(original);
    EXPECT_EQ(Saved(), original);
    DeleteAppContext();
  }
}

} // namespace
} // namespace brask

namespace brask {
namespace {

using ScaledFieldTest = StoreTest;

TEST_F(ScaledFieldTest, TheRawValueStaysWhileTheNumberIsAsLoaded) {
  struct Case {
    const char* label;
    const char* stored;
    uint32_t unit;
    int64_t typed; // -1: left as loaded
    uint32_t wantShown;
    int32_t wantStored;
  };

  // 1500000 / 1024 is 1464.8 and shows as 1464. Multiplied back that is 1499136, so saving the
  // shown number would lose 864 bytes; the raw value is kept instead. What counts is the number at
  // the time of the save, not whether it was touched: typing 1464 again keeps 1500000 too. Minutes
  // cut the same way, 150 / 60 showing 2, and a typed 3 stores 180.
  const Case cases[] = {
      {"not whole kilobytes kept", "1500000", 1024, -1, 1464, 1500000},
      {"typed kilobytes", "1500000", 1024, 2048, 1464, 2097152},
      {"typed back to the shown number keeps the raw value", "1500000", 1024, 1464, 1464, 1500000},
      {"minutes", "150", 60, 3, 2, 180},
      {"negative stored shows 0 and stays", "-1", 60, -1, 0, -1},
      {"largest kilobytes", "0", 1024, 2097151, 0, 2147482624},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Start(std::string("InboundSizeLimit=") + c.stored + "\r\n");
    ScaledField field;
    // The field keeps the unit for Largest() and Store(), which don't take it. The rows in minutes
    // borrow the size limit key, since any integer key will do here.
    field.Load(keyname::InboundSizeLimit, c.unit);
    EXPECT_EQ(field.number, c.wantShown);
    // The largest number is the last whose product still fits a signed 32-bit value. For 1024 it
    // is 2097151, which stores 2147482624; one more would give 2147483648, just past INT32_MAX.
    EXPECT_EQ(field.Largest(), static_cast<uint32_t>(INT32_MAX) / c.unit);
    // The typed value is 64 bits wide so that -1 can mean "left as loaded" without taking away a
    // number the field could hold.
    if (c.typed >= 0) {
      field.number = static_cast<uint32_t>(c.typed);
    }
    field.Store(keyname::InboundSizeLimit);
    EXPECT_EQ(LoadIntKey(keyname::InboundSizeLimit), c.wantStored);
    DeleteAppContext();
  }
}

} // namespace
} // namespace brask
