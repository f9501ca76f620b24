// The data object without windows: opening and closing the five data files under the data lock,
// a competing holder of the lock or of one data file, record deletion, and the page services.
#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/country_table.h"
#include "foundation/ptr_array.h"
#include "panel/shell/admin_data.h"
#include "panel/shell/panel_app_context.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/config/test_home.h"
#include "tests/foundation/flock_holder.h"
#include "tests/panel/record_fields.h"

namespace brask {
namespace {

// Gives each test its own home folder. A test calls Start to write the settings and build the
// context and the data object, and TearDown takes both down again, so nothing carries over to the
// next test in this process.
class AdminDataTest : public ::testing::Test {
protected:
  // The variable is set before Start creates the context, so per-user configuration looked up
  // through it lands in the test's folder and not in that of the person running the tests.
  void SetUp() override {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread runs
    setenv("XDG_CONFIG_HOME", home_.Path().c_str(), 1);
    std::filesystem::create_directories(home_.Path("brask"));
  }

  // The data object goes before the context it was created on, the reverse of Start. Both calls
  // have to bear being repeated, because the junk folder test has already made them when this
  // runs.
  void TearDown() override {
    ReleaseAdminData();
    DeleteAppContext();
    unsetenv("XDG_CONFIG_HOME"); // NOLINT(concurrency-mt-unsafe): no other thread runs
  }

  // The administration program's context on the test's program folder with the configuration
  // text, and the data object. (The server's context would install its stop-signal handlers,
  // which outlive the test and change what later tests of this process see.)
  AdminData& Start(const std::string& ini = "") {
    // The settings are on disk before the context exists, so whichever of the next steps reads
    // them finds this test's text. The data object comes last, and ReleaseAdminData ends its life,
    // so callers must not delete it.
    home_.Write("brask.ini", ini);
    CreatePanelAppContext();
    RegisterConfigKeys();
    return *AdminData::Create();
  }

  bool Exists(const std::string& name) const { return std::filesystem::exists(home_.Path(name)); }

  TestHome home_;
};

TEST_F(AdminDataTest, FirstOpenCreatesTheFilesAndCloseRemovesTheLockFile) {
  AdminData& data = Start();
  ASSERT_TRUE(data.OpenDataFiles());
  EXPECT_TRUE(data.AreDataFilesOpen());
  // The lock file exists only while the data files are open; the check after the close expects it
  // gone.
  EXPECT_TRUE(Exists("BRASKDTB.LCK"));
  for (const char* name :
       {"DataDumm.DAT", "DataUser.DAT", "DataAlia.DAT", "DataBloc.DAT", "DATACONF.DAT"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(Exists(name));
  }
  EXPECT_EQ(data.CloseDataFiles(), 1);
  EXPECT_FALSE(data.AreDataFilesOpen());
  EXPECT_FALSE(Exists("BRASKDTB.LCK"));
  // The empty configuration file got one blank record, written at the close.
  const std::string conf = home_.Read("DATACONF.DAT");
  // Fatal on purpose: substr(254) below throws when the text is shorter than that.
  ASSERT_EQ(conf.size(), 256U);
  // Byte 1, between the two bars, is the deletion mark, blank for a live record. The 256 bytes of
  // a record include the CR LF at its end.
  EXPECT_EQ(conf.substr(0, 3), "| |");
  EXPECT_EQ(conf.substr(254), "\r\n");
  EXPECT_EQ(PythonRecordFields("conf", home_.Path("DATACONF.DAT")),
            " | |[]|[]|[]|[]|[]|[]|[]| |[]\n");
  // Only the configuration file is given a first record; the forwarding file stays at zero bytes.
  EXPECT_TRUE(home_.Read("DataAlia.DAT").empty());
}

// An open that fails at any of these points has to undo what it had already done: files closed,
// pointers back to null and its own lock file removed. The rows put the obstacle at the lock, in
// the middle of the five files and at the last one.
TEST_F(AdminDataTest, CompetingHolderLeavesNothingOpen) {
  struct Case {
    const char* label;
    const char* heldFile;
  };

  const Case cases[] = {
      {"the lock file", "BRASKDTB.LCK"},
      {"the forwarding file alone", "DataAlia.DAT"},
      {"the last file", "DATACONF.DAT"},
  };
  // One data object serves all the rows, so something left open by one failed open would also
  // disturb the next.
  AdminData& data = Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    home_.Write(c.heldFile, "");
    const std::string ready = home_.Path(std::string(c.heldFile) + ".ready");
    FlockHolder holder(home_.Path(c.heldFile), ready);
    EXPECT_FALSE(data.OpenDataFiles());
    EXPECT_FALSE(data.AreDataFilesOpen());
    EXPECT_EQ(data.dummyFile, nullptr);
    EXPECT_EQ(data.userFile, nullptr);
    EXPECT_EQ(data.aliasFile, nullptr);
    EXPECT_EQ(data.blockFile, nullptr);
    EXPECT_EQ(data.confFile, nullptr);
    // In the first row the test itself created the lock file, so its presence says nothing there.
    // In the other rows it must not outlast the failed open.
    if (std::string(c.heldFile) != "BRASKDTB.LCK") {
      EXPECT_FALSE(Exists("BRASKDTB.LCK"));
    }
    holder.Release();
    // The held file is removed before the next row. A leftover BRASKDTB.LCK could otherwise be
    // taken for one that the next open failed to clean up.
    std::filesystem::remove(home_.Path(c.heldFile));
    std::filesystem::remove(ready);
  }
}

// Deleting only marks a record: its bytes and the numbers of the records after it stay as they
// are. The current record must stay too, so that a caller working on record 5 can delete record 3
// and carry on.
TEST_F(AdminDataTest, DeletingARecordKeepsTheCurrentOne) {
  AdminData& data = Start();
  ASSERT_TRUE(data.OpenDataFiles());
  for (int i = 1; i <= 5; ++i) {
    ASSERT_TRUE(data.aliasFile->AppendRecord(false));
    data.aliasFile->SetAlias(SharedString(("from" + std::to_string(i) + "@example.org").c_str()),
                             SharedString("to@example.org"), false);
  }
  ASSERT_TRUE(data.aliasFile->GoTo(5));
  EXPECT_EQ(data.DeleteAliasRecord(3), 1);
  EXPECT_EQ(data.aliasFile->CurrentRecord(), 5U);
  // Source gives the text without its padding, 17 characters here, whereas FromAddress below gives
  // the full field.
  EXPECT_EQ(data.aliasFile->Source(), SharedString("from5@example.org"));
  // The accessors give the stored 128 bytes, blanks included.
  EXPECT_EQ(data.aliasFile->FromAddress().Length(), 128U);
  EXPECT_EQ(data.aliasFile->ToAddress().Length(), 128U);
  // The files are closed first, so the raw bytes read next are what a finished session leaves
  // behind.
  data.CloseDataFiles();
  const std::string alias = home_.Read("DataAlia.DAT");
  ASSERT_EQ(alias.size(), 5U * 384U);
  for (int record = 1; record <= 5; ++record) {
    SCOPED_TRACE(record);
    // Records are numbered from 1 and are 384 bytes long, with the mark in their second byte. For
    // record 3 that is offset 2 * 384 + 1 = 769.
    EXPECT_EQ(alias[(record - 1) * 384 + 1], record == 3 ? '*' : ' ');
  }
  // The same bytes as the server's offsets read them: only record 3 is marked, the fields stay.
  EXPECT_EQ(PythonRecordFields("alias", home_.Path("DataAlia.DAT")),
            " |[from1@example.org]|[to@example.org]| \n"
            " |[from2@example.org]|[to@example.org]| \n"
            "*|[from3@example.org]|[to@example.org]| \n"
            " |[from4@example.org]|[to@example.org]| \n"
            " |[from5@example.org]|[to@example.org]| \n");
}

// OpenDataFiles was not called, so there is no file to delete from; the calls must report 0 and
// not reach for a record.
TEST_F(AdminDataTest, DeleteOnClosedFilesDoesNothing) {
  AdminData& data = Start();
  EXPECT_EQ(data.DeleteBlockRecord(1), 0);
  EXPECT_EQ(data.DeleteUserRecord(1), 0);
}

TEST_F(AdminDataTest, CountryListAndLookup) {
  struct Case {
    const char* label;
    const char* text;
    const char* want;
  };

  // The lookup returns the first entry, in list order, that begins with the text. An empty text is
  // a prefix of everything and so finds the first entry. When nothing matches, the text itself
  // comes back, as "AT" does, so a caller cannot take a non-empty result as proof of a hit.
  const Case cases[] = {
      {"code", "at", "at - Austria"},
      {"case significant", "AT", "AT"},
      {"first entry with the prefix", "a", "ac - Ascension Island"},
      {"empty text", "", "ac - Ascension Island"},
      {"whole entry", "at - Austria", "at - Austria"},
      {"ax after az", "ax", "ax - Aland Islands"},
  };
  AdminData& data = Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(data.FindCountryEntry(SharedString(c.text)), SharedString(c.want));
  }
  const StringArray list = data.CountryList();
  ASSERT_EQ(list.Count(), kCountryCount);
  EXPECT_EQ(*list.At(1), SharedString("ac - Ascension Island"));
  EXPECT_EQ(*list.At(2), SharedString("ad - Andorra"));
  EXPECT_EQ(*list.At(3), SharedString("ae - United Arab Emirates"));
  EXPECT_EQ(*list.At(17), SharedString("az - Azerbaijan"));
  // The list is not strictly alphabetical: "ax" stands after "az". A search that relies on sorted
  // order could miss it.
  EXPECT_EQ(*list.At(18), SharedString("ax - Aland Islands"));
  EXPECT_EQ(*list.At(246), SharedString("za - South Africa"));
  EXPECT_EQ(*list.At(247), SharedString("zm - Zambia"));
  EXPECT_EQ(*list.At(248), SharedString("zw - Zimbabwe"));
}

// Puts a semicolon after each entry, so an empty list gives "" and a list holding one empty name
// gives ";". StringArray counts from 1, hence the inclusive upper bound.
std::string Joined(const StringArray& list) {
  std::string text;
  for (uint32_t i = 1; i <= list.Count(); ++i) {
    text += std::string(list.At(i)->CStr()) + ";";
  }
  return text;
}

TEST_F(AdminDataTest, CertificateListsTakeSortedPemFiles) {
  Start();
  const std::string cert = home_.Path("CERT");
  std::filesystem::create_directories(cert + "/PRIV");
  // A folder whose name ends in .pem, which the listing must leave out. The other traps are d.txt
  // with the wrong ending, k.pem one level down, and b.pem written before a.pem to show the
  // sorting.
  std::filesystem::create_directories(cert + "/c.pem");
  home_.Write("CERT/b.pem", "b");
  home_.Write("CERT/a.pem", "a");
  home_.Write("CERT/d.txt", "d");
  home_.Write("CERT/PRIV/k.pem", "k");
  EXPECT_EQ(Joined(ListSmimeCertificateFiles()), "a.pem;b.pem;");
  // The argument 1 puts the marker entry ahead of the sorted files; with 0 the list holds file
  // names only.
  EXPECT_EQ(Joined(ListSmimePrivateKeyFiles(1)), "!!void-certificate!!;k.pem;");
  EXPECT_EQ(Joined(ListSmimePrivateKeyFiles(0)), "k.pem;");
  // A missing folder lists nothing.
  EXPECT_EQ(Joined(ListSmimePublicKeyFiles()), "");
}

TEST_F(AdminDataTest, SmimePathSettingIsTheBaseOfTheFolders) {
  const std::string base = home_.Path("certs");
  std::filesystem::create_directories(base + "/CERT/PRIV");
  home_.Write("certs/CERT/PRIV/x.pem", "x");
  AdminData& data = Start("SMIMEPath=" + base + "\r\n");
  EXPECT_EQ(std::string(data.SmimeCertificateFolder().CStr()), base + "/CERT/");
  // The PUB folder was not created: the path is put together from the setting, whether or not the
  // folder exists, and ends in a slash.
  EXPECT_EQ(std::string(data.SmimePublicKeyFolder().CStr()), base + "/CERT/PUB/");
  EXPECT_EQ(Joined(ListSmimePrivateKeyFiles(1)), "!!void-certificate!!;x.pem;");
}

TEST_F(AdminDataTest, SplitColonFields) {
  struct Case {
    const char* label;
    const char* text;
    bool ok;
    const char* want1;
    const char* want2;
    const char* want3;
    const char* want4;
  };

  // A part is stored once the colon after it is found, and the third may also end with the text.
  // So "a:b" stores "a", finds no second colon and returns false with "b" dropped, which means
  // that false does not promise untouched outputs. With three parts the fourth output keeps its
  // old value; with more it takes the whole rest, as in "d:e".
  const Case cases[] = {
      {"three parts", "a:b:c", true, "a", "b", "c", "old4"},
      {"five parts", "a:b:c:d:e", true, "a", "b", "c", "d:e"},
      {"four parts", "a:b:c:d", true, "a", "b", "c", "d"},
      {"two parts", "a:b", false, "a", "old2", "old3", "old4"},
      {"one part", "a", false, "old1", "old2", "old3", "old4"},
      {"empty fields", "::", true, "", "", "", "old4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SharedString out1("old1");
    SharedString out2("old2");
    SharedString out3("old3");
    SharedString out4("old4");
    EXPECT_EQ(SplitColonFields(SharedString(c.text), out1, out2, out3, out4), c.ok);
    EXPECT_EQ(out1, SharedString(c.want1));
    EXPECT_EQ(out2, SharedString(c.want2));
    EXPECT_EQ(out3, SharedString(c.want3));
    EXPECT_EQ(out4, SharedString(c.want4));
  }
}

TEST_F(AdminDataTest, QuoteText) {
  EXPECT_EQ(QuoteText(SharedString("Office dial-up")), SharedString("\"Office dial-up\""));
  // An empty text still gets its pair of quotes and does not vanish from the result.
  EXPECT_EQ(QuoteText(SharedString()), SharedString("\"\""));
}

TEST_F(AdminDataTest, SaveWideListTakesPlainNamesOnly) {
  Start("Interval=5\r\n");
  // Taken after Start, so the comparison at the end measures only what the saves below did.
  const std::string config = home_.Read("brask.ini");
  WideStringArray lines;
  lines.Append(WideString(u"Grüße"));
  lines.Append(WideString(u"second line"));
  ASSERT_TRUE(SaveWideListInProgramFolder(SharedString("odisc-pl.txt"), lines));
  // The file starts with the UTF-8 byte order mark. LoadWideLines must drop it again, or the first
  // line read back would not equal the one saved.
  EXPECT_EQ(home_.Read("odisc-pl.txt").substr(0, 3), "\xEF\xBB\xBF");
  WideStringArray back;
  ASSERT_TRUE(back.LoadWideLines(SharedString(home_.Path("odisc-pl.txt").c_str())));
  // Fatal because the next two checks dereference entries 1 and 2. It also shows that the last
  // line end does not add an empty line.
  ASSERT_EQ(back.Count(), 2U);
  EXPECT_EQ(*back.At(1), WideString(u"Grüße"));
  EXPECT_EQ(*back.At(2), WideString(u"second line"));

  // A name beside the test's folder that nothing else uses.
  const std::string outside =
      "../" + std::filesystem::path(home_.Path()).filename().string() + "-outside";
  // Refused are names that lead out of the folder or into a subfolder, the dot names, the empty
  // name, and the program's own brask.ini and brask.keys, which are plain names but must not be
  // overwritten.
  for (const std::string& refused :
       {outside, std::string("a/b"), std::string(".."), std::string("."), std::string(),
        std::string("brask.ini"), std::string("brask.keys")}) {
    SCOPED_TRACE(refused);
    EXPECT_FALSE(SaveWideListInProgramFolder(SharedString(refused.c_str()), lines));
  }
  // The return value alone would not show a file that was written before the refusal, so the disk
  // is checked as well.
  EXPECT_EQ(home_.Read("brask.ini"), config);
  EXPECT_FALSE(Exists("brask.keys"));
  EXPECT_FALSE(std::filesystem::exists(home_.Path(outside)));
}

TEST_F(AdminDataTest, JunkFolderActionFollowsTheSettingAndTheAddOn) {
  struct Case {
    const char* label;
    const char* status;
    bool want;
  };

  // The last row relies on the add-on being absent, and nothing in this test's folder provides it.
  const Case cases[] = {
      {"2 allows", "2", true},
      {"1 takes the add-on as present", "1", true},
      {"0 without the add-on", "0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Start(std::string("AdminBRFQueryStatus=") + c.status + "\r\n");
    EXPECT_EQ(IsJunkFolderActionAllowed(), c.want);
    // Each row needs a context built from its own settings text, so the old pair is released here,
    // data object first, before the next Start.
    ReleaseAdminData();
    DeleteAppContext();
  }
}

} // namespace
} // namespace brask
