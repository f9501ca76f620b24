// The configuration store: golden ini files read and written back byte for byte, the line
// syntax, lookups, the refusal rules of Save, a failed write, and a file held by another
// program.
#include "config/config_store.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/config/test_home.h"
#include "tests/foundation/flock_holder.h"
#include "tests/foundation/timed_waits.h"

namespace brask {
namespace {

using F = ConfigValueFlags;

const std::string kStoreFixtures = std::string(BRASK_FIXTURES) + "/config/";

// The keys the golden files use, in the registration order their .ref files follow.
void RegisterTestKeys(ConfigStore& store) {
  store.AddInt("Interval", 30);
  store.AddBool("InboundBlockSPF", 0);
  store.AddBool("Verbose", 1);
  store.AddInt("MaxSize", 0);
  store.AddInt("MinSize", 0);
  store.AddString("MachineName", "", 0);
  store.AddInt("SmartHostFlags", 0);
  store.AddString("DisclaimerFile", "", F::Quoted);
  store.AddStringList("QuotedList", F::Quoted);
  store.AddStringList("SMTPInvalidDomain", F::Trim);
  store.AddAddressList("InboundCCSIgnoreIP", 0);
  store.AddWideStringList("OutboundDisclaimerText", 0);
  store.AddStringList("DenyDomains", F::DropLoneStar);
}

class ConfigStoreFiles : public ::testing::Test {
protected:
  void SetUp() override { std::filesystem::current_path(home_.Path()); }

  // Copies fixture files into the program folder.
  void CopyFixture(const std::string& name) const {
    home_.Write(name, TestHome::ReadFileBytes(kStoreFixtures + name));
  }

  SharedString HomePath(const std::string& name) const {
    return SharedString(home_.Path(name).c_str());
  }

  TestHome home_;
};

TEST_F(ConfigStoreFiles, GoldenFilesWriteBackByteForByte) {
  struct Case {
    const char* label;
    const char* input;
    const char* ref;
    std::vector<std::string> extraFiles;
  };

  const Case cases[] = {
      {"comments, unknown keys, lists, ';' in values, yes/no, -1",
       "comments.ini",
       "comments.ref",
       {}},
      {"BOM, includes in any case, include cycle",
       "main.ini",
       "main.ref",
       {"inc-a.ini", "inc-b.ini"}},
      {"quotes, yes/no forms, address and UTF-8 lists", "values.ini", "values.ref", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CopyFixture(c.input);
    for (const std::string& extra : c.extraFiles) {
      CopyFixture(extra);
    }
    ConfigStore store(HomePath(c.input));
    RegisterTestKeys(store);
    ASSERT_TRUE(store.Load());
    EXPECT_TRUE(store.MainLoaded());
    EXPECT_TRUE(store.IncludesLoaded());
    ASSERT_TRUE(store.WriteFile(HomePath("written.ini")));
    EXPECT_EQ(home_.Read("written.ini"), TestHome::ReadFileBytes(kStoreFixtures + c.ref));
    // What was written reads back to the same values.
    ConfigStore again(HomePath("written.ini"));
    RegisterTestKeys(again);
    ASSERT_TRUE(again.Load());
    ASSERT_TRUE(again.WriteFile(HomePath("again.ini")));
    EXPECT_EQ(home_.Read("again.ini"), home_.Read("written.ini"));
  }
}

TEST_F(ConfigStoreFiles, ValuesReadFromGoldenFiles) {
  CopyFixture("comments.ini");
  ConfigStore store(HomePath("comments.ini"));
  RegisterTestKeys(store);
  ASSERT_TRUE(store.Load());
  EXPECT_EQ(store.GetIntByName("Interval"), 60) << "'interval=75' is another name";
  EXPECT_STREQ(store.GetValueByName("Interval").EntryComments().At(1)->CStr(), " every minute");
  EXPECT_EQ(store.GetIntByName("MaxSize"), -1);
  EXPECT_EQ(store.GetIntByName("MinSize"), -1) << "4294967295 reads back as -1";
  EXPECT_EQ(store.GetIntByName("InboundBlockSPF"), 1);
  EXPECT_STREQ(store.GetTextByName("MachineName").CStr(), "a");
  EXPECT_EQ(store.GetTextListByName("SMTPInvalidDomain").Count(), 3u);

  CopyFixture("main.ini");
  CopyFixture("inc-a.ini");
  CopyFixture("inc-b.ini");
  ConfigStore included(HomePath("main.ini"));
  RegisterTestKeys(included);
  ASSERT_TRUE(included.Load());
  EXPECT_EQ(included.GetIntByName("Interval"), 45) << "the byte-order mark is skipped";
  // The innermost include finishes first; the cycle back to inc-a.ini is not followed.
  ASSERT_EQ(included.IncludePaths().Count(), 2u);
  EXPECT_STREQ(included.IncludePaths().At(1)->CStr(), "inc-b.ini");
  EXPECT_STREQ(included.IncludePaths().At(2)->CStr(), "inc-a.ini");
  EXPECT_EQ(included.WatchedCount(), 3u);
}

TEST(ConfigStoreLines, ParseIniLine) {
  struct Case {
    const char* label;
    const char* line;
    bool wantSetting;
    const char* wantName;
    const char* wantValue;
    const char* wantComment;
  };

  const Case cases[] = {
      {"plain", "Interval=60", true, "Interval", "60", ""},
      {"spaces and comment", "Interval = 60 ; every minute", true, "Interval", "60",
       " every minute"},
      {"';' ends the value", "Name=a;b;c", true, "Name", "a", "b;c"},
      {"second '=' is value", "Name=a=b", true, "Name", "a=b", ""},
      {"';' in the name", "Na;me=x", true, "Na;me", "x", ""},
      {"no '='", "Verbose", true, "Verbose", "", ""},
      {"commented-out setting", ";Interval=60", true, ";Interval", "60", ""},
      {"tabs are white space here", "\tName\t=\tv\t", true, "Name", "v", ""},
      {"empty", "", false, "", "", ""},
      {"empty name", "=5", false, "", "5", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SharedString name;
    SharedString value;
    SharedString comment;
    EXPECT_EQ(ParseIniLine(c.line, name, value, comment), c.wantSetting);
    EXPECT_STREQ(name.CStr(), c.wantName);
    EXPECT_STREQ(value.CStr(), c.wantValue);
    EXPECT_STREQ(comment.CStr(), c.wantComment);
  }
}

TEST(ConfigStoreLines, YesNoForms) {
  struct Case {
    const char* value;
    bool want;
  };

  const Case cases[] = {{"true", true}, {"TRUE  ", true}, {"True", true},  {"1abc", true},
                        {"1", true},    {"yes", false},   {"-1", false},   {"", false},
                        {"on", false},  {"0", false},     {"truex", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(IniValueIsYes(c.value), c.want);
  }
}

TEST_F(ConfigStoreFiles, LineWithoutEqualsSetsEmptyValues) {
  home_.Write("brask.ini", "Interval\r\nVerbose\r\nMachineName\r\nSMTPInvalidDomain\r\n");
  ConfigStore store(HomePath("brask.ini"));
  RegisterTestKeys(store);
  ASSERT_TRUE(store.Load());
  EXPECT_EQ(store.GetIntByName("Interval"), 0);
  EXPECT_EQ(store.GetIntByName("Verbose"), 0);
  EXPECT_STREQ(store.GetTextByName("MachineName").CStr(), "");
  ASSERT_EQ(store.GetTextListByName("SMTPInvalidDomain").Count(), 1u);
  EXPECT_STREQ(store.GetTextListByName("SMTPInvalidDomain").At(1)->CStr(), "");
}

TEST(ConfigStoreLookup, ByNameAndIdentifier) {
  ConfigStore store("unused.ini");
  RegisterTestKeys(store);
  store.AddInt("Interval", 99); // a second registration of a name is never found
  EXPECT_EQ(store.FindSetting("Interval"), 1u);
  EXPECT_EQ(store.FindSetting("interval"), 0u);
  EXPECT_EQ(store.FindSetting(""), 0u);
  EXPECT_EQ(store.GetIntByName("Interval"), 30);

  store.BindKeyId(5, "Verbose");
  store.BindKeyId(2, "interval"); // another case binds nothing
  store.BindKeyId(1, "MaxSize");
  store.BindKeyId(1, "Interval"); // the later binding holds
  EXPECT_EQ(store.GetIntById(5), 1);
  EXPECT_EQ(store.GetIntById(1), 30);

  EXPECT_TRUE(store.SetByName("MachineName", "mx.example"));
  EXPECT_STREQ(store.GetTextByName("MachineName").CStr(), "mx.example");
  EXPECT_FALSE(store.SetByName("Interval", "5")) << "only text keys";
  EXPECT_STREQ(store.GetValueByName("MachineName").DefaultText().CStr(), "");
}

// The name index follows the registrations: cleared with the values, rebuilt by the next
// registrations (positions then differ), and a file line of a name registered twice sets the
// first key of that name.
TEST(ConfigStoreLookup, IndexFollowsRegistration) {
  ConfigStore store("unused.ini");
  RegisterTestKeys(store);
  store.ClearValues();
  EXPECT_EQ(store.FindSetting("Interval"), 0u);
  store.AddString("MachineName", "first", 0);
  store.AddInt("Interval", 7);
  store.AddString("MachineName", "second", 0);
  EXPECT_EQ(store.FindSetting("Interval"), 2u);
  EXPECT_EQ(store.FindSetting("MachineName"), 1u);
  EXPECT_EQ(store.GetIntByName("Interval"), 7);
  store.BindKeyId(3, "MachineName");
  EXPECT_STREQ(store.GetTextById(3).CStr(), "first");

  TestHome home;
  home.Write("dup.ini", "MachineName=from file\r\nInterval=9\r\n");
  ASSERT_TRUE(store.ReadFile(SharedString(home.Path("dup.ini").c_str())));
  EXPECT_STREQ(store.SettingAt(1)->Text().CStr(), "from file");
  EXPECT_STREQ(store.SettingAt(3)->Text().CStr(), "second");
  EXPECT_EQ(store.GetIntByName("Interval"), 9);
}

TEST(ConfigStoreLookup, CollectChangedValues) {
  ConfigStore store("unused.ini");
  RegisterTestKeys(store);
  StringArray names;
  StringArray values;
  EXPECT_FALSE(store.CollectChangedValues(names, values)) << "nothing differs";
  store.SettingAt(store.FindSetting("MaxSize"))->SetInt(-1);
  store.SettingAt(store.FindSetting("QuotedList"))->AppendText("a", "not collected");
  store.SettingAt(store.FindSetting("QuotedList"))->AppendText("b", "");
  store.AddString("SOCKSPassword", "", F::Trim);
  ASSERT_TRUE(store.SetByName("SOCKSPassword", "scrambled-secret"));
  ASSERT_TRUE(store.CollectChangedValues(names, values));
  ASSERT_EQ(names.Count(), 4u);
  EXPECT_STREQ(names.At(1)->CStr(), "MaxSize");
  EXPECT_STREQ(values.At(1)->CStr(), "4294967295");
  EXPECT_STREQ(names.At(3)->CStr(), "QuotedList");
  EXPECT_STREQ(values.At(3)->CStr(), "\"b\"");
  // The dump goes to the log: a password never appears in it.
  EXPECT_STREQ(names.At(4)->CStr(), "SOCKSPassword");
  EXPECT_STREQ(values.At(4)->CStr(), "********");
  EXPECT_TRUE(IsSecretSettingName("OutboundSMTPAuthPassword"));
  EXPECT_FALSE(IsSecretSettingName("InboundSMTPAuthAppArg"));
  EXPECT_FALSE(IsSecretSettingName("Passwords"));
}

TEST_F(ConfigStoreFiles, OddLinesAreReadSafely) {
  home_.Write("inc.ini", "Interval=77\r\n");

  struct Case {
    const char* label;
    std::string content;
    int32_t wantInterval;
    std::string wantMachineName;
    uint32_t wantListCount;
    bool wantIncludesLoaded;
    std::string wantWritten;
  };

  using namespace std::string_literals;
  const Case cases[] = {
      {"a single value: the last line wins", "Interval=5\r\nInterval=6\r\n", 6, "", 0, true,
       "Interval=6\r\n"},
      {"a list: every line appends, across keys in between",
       "SMTPInvalidDomain=a\r\nInterval=5\r\nSMTPInvalidDomain=a\r\n", 5, "", 2, true,
       "Interval=5\r\nSMTPInvalidDomain=a\r\nSMTPInvalidDomain=a\r\n"},
      {"a NUL byte inside a value is kept", "MachineName=a\0b\r\n"s, 30, "a\0b"s, 0, true,
       "MachineName=a\0b\r\n"s},
      {"a NUL byte inside a quoted value is kept", "DisclaimerFile=\"a\0b\"\r\n"s, 30, "", 0, true,
       "DisclaimerFile=\"a\0b\"\r\n"s},
      {"a NUL byte in a name makes no key", "Inter\0val=5\r\nMaxSize=1\r\n"s, 30, "", 0, true,
       "Inter\0val=5\r\nMaxSize=1\r\n"s},
      {"an include path with a NUL byte is not followed", "Include=inc.ini\0x\r\n"s, 30, "", 0,
       false, ""},
      {"an include of a device is not read", "Include=/dev/zero\r\nInterval=3\r\n", 3, "", 0, false,
       "Interval=3\r\n"},
      {"a line of only '=' is a comment line", "=\r\nInterval=4\r\n", 4, "", 0, true,
       "=\r\nInterval=4\r\n"},
      {"a long value is read whole", "MachineName=" + std::string(1000000, 'x') + "\r\n", 30,
       std::string(1000000, 'x'), 0, true, "MachineName=" + std::string(1000000, 'x') + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    home_.Write("brask.ini", c.content);
    ConfigStore store(HomePath("brask.ini"));
    RegisterTestKeys(store);
    ASSERT_TRUE(store.Load());
    EXPECT_EQ(store.GetIntByName("Interval"), c.wantInterval);
    const SharedString& machineName = store.GetTextByName("MachineName");
    EXPECT_EQ(std::string(machineName.Data(), static_cast<size_t>(machineName.Length())),
              c.wantMachineName);
    EXPECT_EQ(store.GetTextListByName("SMTPInvalidDomain").Count(), c.wantListCount);
    EXPECT_EQ(store.IncludesLoaded(), c.wantIncludesLoaded);
    ASSERT_TRUE(store.WriteFile(HomePath("written.ini")));
    EXPECT_EQ(home_.Read("written.ini"), c.wantWritten);
  }
}

TEST_F(ConfigStoreFiles, OverlongLineIsDroppedWhole) {
  // The reader returns a line beyond its limit in pieces; the tail of the value must not be
  // taken for a setting line of its own.
  std::string content = "MachineName=";
  content.append(static_cast<size_t>(DiskFile::kMaxLineLength), 'x');
  content += "Interval=1\r\nMaxSize=7\r\n";
  home_.Write("brask.ini", content);
  content.clear();
  content.shrink_to_fit();
  ConfigStore store(HomePath("brask.ini"));
  RegisterTestKeys(store);
  ASSERT_TRUE(store.Load());
  EXPECT_EQ(store.GetIntByName("Interval"), 30);
  EXPECT_EQ(store.GetTextByName("MachineName").Length(), 0);
  EXPECT_EQ(store.GetIntByName("MaxSize"), 7);
}

TEST_F(ConfigStoreFiles, MissingMainFileIsNoErrorAndFirstSaveCreatesIt) {
  ConfigStore store(HomePath("brask.ini"));
  RegisterTestKeys(store);
  EXPECT_FALSE(store.Load());
  EXPECT_TRUE(store.MainLoaded());
  EXPECT_EQ(store.WatchedCount(), 0u);
  store.SettingAt(store.FindSetting("Interval"))->SetInt(10);
  ASSERT_TRUE(store.Save());
  EXPECT_EQ(home_.Read("brask.ini"), "Interval=10\r\n");

  struct stat info {};

  ASSERT_EQ(stat(home_.Path("brask.ini").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "the configuration may hold secrets";
  // A second save in the same run is not taken for a change by someone else.
  store.SettingAt(store.FindSetting("Interval"))->SetInt(20);
  ASSERT_TRUE(store.Save());
  EXPECT_EQ(home_.Read("brask.ini"), "Interval=20\r\n");
  EXPECT_FALSE(store.HasChangedFiles());
}

// An administrator who keeps brask.ini elsewhere and links it: saving writes the file the link
// leads to and keeps the link. A FIFO (or a link to one) where the file belongs is neither read
// (no reader blocks on it) nor replaced.
TEST_F(ConfigStoreFiles, SaveThroughALinkKeepsItAndAFifoIsLeftAlone) {
  std::filesystem::create_directories(home_.Path("etc"));
  home_.Write("etc/brask.ini", "Interval=5\r\n");
  ASSERT_EQ(symlink("etc/brask.ini", home_.Path("brask.ini").c_str()), 0);
  ConfigStore linked(HomePath("brask.ini"));
  RegisterTestKeys(linked);
  ASSERT_TRUE(linked.Load());
  linked.SettingAt(linked.FindSetting("Interval"))->SetInt(9);
  ASSERT_TRUE(linked.Save());
  EXPECT_TRUE(std::filesystem::is_symlink(home_.Path("brask.ini")));
  EXPECT_EQ(home_.Read("etc/brask.ini"), "Interval=9\r\n");
  EXPECT_FALSE(linked.HasChangedFiles());

  ASSERT_EQ(mkfifo(home_.Path("fifo.ini").c_str(), 0600), 0);
  ASSERT_EQ(symlink("fifo.ini", home_.Path("to-fifo.ini").c_str()), 0);
  for (const char* name : {"fifo.ini", "to-fifo.ini"}) {
    SCOPED_TRACE(name);
    ConfigStore fifo(HomePath(name));
    RegisterTestKeys(fifo);
    EXPECT_FALSE(fifo.Load());
    fifo.SettingAt(fifo.FindSetting("Interval"))->SetInt(7);
    EXPECT_FALSE(fifo.Save());
    EXPECT_TRUE(std::filesystem::is_fifo(home_.Path("fifo.ini")));
  }
  EXPECT_TRUE(std::filesystem::is_symlink(home_.Path("to-fifo.ini")));
}

TEST_F(ConfigStoreFiles, SaveRefusals) {
  // Loaded through includes: refused.
  CopyFixture("main.ini");
  CopyFixture("inc-a.ini");
  CopyFixture("inc-b.ini");
  ConfigStore included(HomePath("main.ini"));
  RegisterTestKeys(included);
  ASSERT_TRUE(included.Load());
  const std::string before = home_.Read("main.ini");
  EXPECT_FALSE(included.Save());
  EXPECT_EQ(home_.Read("main.ini"), before);

  // An include whose file is missing: only the main file is watched, so saving is allowed
  // (and the include line is gone from the file).
  home_.Write("lost.ini", "Include=missing.ini\r\nInterval=5\r\n");
  ConfigStore lost(HomePath("lost.ini"));
  RegisterTestKeys(lost);
  ASSERT_TRUE(lost.Load());
  EXPECT_FALSE(lost.IncludesLoaded());
  EXPECT_TRUE(lost.Save());
  // A folder named by an include cannot be read, and is no reason to wait.
  std::filesystem::create_directory(home_.Path("folder.ini"));
  home_.Write("folder-include.ini", "Include=folder.ini\r\n");
  const auto start = std::chrono::steady_clock::now();
  ConfigStore withFolder(HomePath("folder-include.ini"));
  RegisterTestKeys(withFolder);
  EXPECT_TRUE(withFolder.Load());
  EXPECT_FALSE(withFolder.IncludesLoaded());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(home_.Read("lost.ini"), "Interval=5\r\n");

  // Changed on disk by another program since it was read: refused.
  home_.Write("brask.ini", "Interval=5\r\n");
  ConfigStore store(HomePath("brask.ini"));
  RegisterTestKeys(store);
  ASSERT_TRUE(store.Load());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  home_.Write("brask.ini", "Interval=6\r\nVerbose=False\r\n");
  EXPECT_TRUE(store.HasChangedFiles());
  EXPECT_FALSE(store.Save());
  EXPECT_EQ(home_.Read("brask.ini"), "Interval=6\r\nVerbose=False\r\n");
}

TEST_F(ConfigStoreFiles, SaveNeverReplacesAFileItCouldNotOpen) {
  // Held by another program (as the server holds it while reading): the save fails, the file
  // stays; once released the save goes through.
  const std::string old = "Interval=5\r\n";
  home_.Write("brask.ini", old);
  ConfigStore store(HomePath("brask.ini"));
  RegisterTestKeys(store);
  ASSERT_TRUE(store.Load());
  store.SettingAt(store.FindSetting("Interval"))->SetInt(8);
  const int fd = open(home_.Path("brask.ini").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  EXPECT_FALSE(store.AreFilesUnlocked());
  EXPECT_FALSE(store.Save());
  EXPECT_EQ(home_.Read("brask.ini"), old);
  close(fd);
  EXPECT_TRUE(store.AreFilesUnlocked());
  EXPECT_TRUE(store.Save());
  EXPECT_EQ(home_.Read("brask.ini"), "Interval=8\r\n");

  // Write-protected in a folder that may be written: the store could not read the file, and a
  // save must not replace it with defaults by renaming over it. Root may write anything, so the
  // check runs as "nobody".
  home_.Write("protected.ini", old);
  ASSERT_EQ(chmod(home_.Path("protected.ini").c_str(), 0444), 0);
  ASSERT_EQ(chmod(home_.Path().c_str(), 0777), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0) {
      _exit(3);
    }
    ConfigStore protectedStore(HomePath("protected.ini"));
    RegisterTestKeys(protectedStore);
    if (protectedStore.Load() || protectedStore.MainLoaded()) {
      _exit(4);
    }
    protectedStore.SettingAt(protectedStore.FindSetting("MaxSize"))->SetInt(9);
    _exit(protectedStore.Save() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(home_.Read("protected.ini"), old);
}

TEST_F(ConfigStoreFiles, DefaultValuesAndTheirCommentsAreDropped) {
  home_.Write("brask.ini", "; about the interval\r\nInterval=30\r\n; kept\r\nMaxSize=7\r\n");
  ConfigStore store(HomePath("brask.ini"));
  RegisterTestKeys(store);
  ASSERT_TRUE(store.Load());
  ASSERT_TRUE(store.Save());
  EXPECT_EQ(home_.Read("brask.ini"), "; kept\r\nMaxSize=7\r\n");
}

TEST_F(ConfigStoreFiles, FailedSaveLeavesTheOldFile) {
  const std::string old = "Interval=5\r\n";
  home_.Write("brask.ini", old);
  // The save runs in a child whose file size limit makes every write of more than 16 bytes
  // fail, as a full disk would.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    (void)signal(SIGXFSZ, SIG_IGN);
    ConfigStore store(HomePath("brask.ini"));
    RegisterTestKeys(store);
    if (!store.Load()) {
      _exit(2);
    }
    store.SettingAt(store.FindSetting("MachineName"))
        ->SetText("a-rather-long-host-name.example.org");

    struct rlimit limit {};

    limit.rlim_cur = 16;
    limit.rlim_max = RLIM_INFINITY;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      _exit(3);
    }
    _exit(store.Save() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the save must report the failure";
  EXPECT_EQ(home_.Read("brask.ini"), old);
  // No temporary file is left behind.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(home_.Path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1);
}

TEST_F(ConfigStoreFiles, FileHeldByAnotherProgramDelaysTheRead) {
  home_.Write("brask.ini", "Interval=5\r\n");
  // Another process holds the file, as the administration program does while it writes, and lets
  // go after two seconds; the reader retries once a second and then reads it.
  FlockHolder holder(home_.Path("brask.ini"), home_.Path("holder.pid"));
  DelayedAction release(std::chrono::milliseconds(2000), [&holder] { holder.Release(); });
  ConfigStore store(HomePath("brask.ini"));
  RegisterTestKeys(store);
  EXPECT_TRUE(store.Load());
  const auto loaded = std::chrono::steady_clock::now();
  release.Join();
  EXPECT_TRUE(store.MainLoaded());
  EXPECT_EQ(store.GetIntByName("Interval"), 5);
  EXPECT_GE(release.SinceStart(loaded), std::chrono::milliseconds(900))
      << "the read must have waited for the holder";
}

TEST_F(ConfigStoreFiles, AddressEntryThatDoesNotParseIsWrittenBackAsTyped) {
  const std::string content = "InboundCCSIgnoreIP=10.0.0.0/8\r\n"
                              "InboundCCSIgnoreIP=10.0.0.300/8 ;typo\r\n"
                              "InboundCCSIgnoreIP=mail.example.org\r\n"
                              "InboundCCSIgnoreIP=192.168.1.0/40\r\n"
                              "InboundCCSIgnoreIP=fe80::zz\r\n"
                              "InboundCCSIgnoreIP=\r\n";
  home_.Write("brask.ini", content);
  ConfigStore store(HomePath("brask.ini"));
  RegisterTestKeys(store);
  ASSERT_TRUE(store.Load());
  const IpNetworkArray& list = store.GetValueByName("InboundCCSIgnoreIP").NetworkList();
  ASSERT_EQ(list.Count(), 6u);
  const char* const addresses[] = {"10.0.0.44", "10.0.1.44", "192.168.1.7", "0.0.0.0", "fe80::1"};
  for (const char* text : addresses) {
    SCOPED_TRACE(text);
    IpAddress address;
    ASSERT_TRUE(IpAddress::Parse(address, TextSlice::FromCString(text)));
    EXPECT_EQ(address.IsInNetwork(*list.At(1)), std::string(text).rfind("10.", 0) == 0);
    for (uint32_t i = 2; i <= list.Count(); ++i) {
      EXPECT_FALSE(address.IsInNetwork(*list.At(i))) << "entry " << i << " matches";
    }
  }
  ASSERT_TRUE(store.Save());
  EXPECT_EQ(home_.Read("brask.ini"), content);
}

TEST_F(ConfigStoreFiles, MainFileHeldPastTheRetriesIsNeverReplaced) {
  // Another program holds the file longer than the reader's ten attempts: the store keeps its
  // defaults, and a later save (after the holder let go) must not write them over the settings.
  const std::string settings = "Interval=5\r\nMaxSize=7\r\nMachineName=mail.example.org\r\n"
                               "; relays\r\nInboundCCSIgnoreIP=10.0.0.0/8\r\n";
  home_.Write("brask.ini", settings);
  FlockHolder holder(home_.Path("brask.ini"), home_.Path("holder.pid"));
  ConfigStore store(HomePath("brask.ini"));
  RegisterTestKeys(store);
  EXPECT_FALSE(store.Load());
  EXPECT_FALSE(store.MainLoaded());
  EXPECT_EQ(store.GetIntByName("Interval"), 30);
  holder.Release();
  ASSERT_TRUE(Eventually([this, &store] {
    return store.AreFilesUnlocked() && IsFileUnlocked(HomePath("brask.ini"));
  })) << "the holder did not let go";
  store.SettingAt(store.FindSetting("Verbose"))->SetBool(0);
  EXPECT_FALSE(store.Save());
  EXPECT_EQ(home_.Read("brask.ini"), settings);
}

// The bytes of an ASCII text as UTF-16, little- or big-endian.
std::string Utf16Bytes(const std::string& text, bool bigEndian) {
  std::string out;
  for (char c : text) {
    out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
  }
  return out;
}

TEST_F(ConfigStoreFiles, Utf16FileIsNotLoadedAndNeverReplaced) {
  const std::string text = "Interval=5\r\nMaxSize=7\r\n";

  struct Case {
    const char* label;
    std::string bytes;
    bool wantLoaded;
  };

  const Case cases[] = {
      {"UTF-8 with its mark", "\xEF\xBB\xBF" + text, true},
      {"UTF-16 without a mark (second byte zero)", Utf16Bytes(text, false), false},
      {"UTF-16 with its mark", "\xFF\xFE" + Utf16Bytes(text, false), false},
      {"UTF-16 big-endian with its mark", "\xFE\xFF" + Utf16Bytes(text, true), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    home_.Write("brask.ini", c.bytes);
    ConfigStore store(HomePath("brask.ini"));
    RegisterTestKeys(store);
    EXPECT_EQ(store.Load(), c.wantLoaded);
    EXPECT_EQ(store.MainLoaded(), c.wantLoaded);
    if (c.wantLoaded) {
      EXPECT_EQ(store.GetIntByName("Interval"), 5);
      EXPECT_EQ(store.GetIntByName("MaxSize"), 7);
      continue;
    }
    store.SettingAt(store.FindSetting("Verbose"))->SetBool(0);
    EXPECT_FALSE(store.Save());
    EXPECT_EQ(home_.Read("brask.ini"), c.bytes);
  }
  // An include in UTF-16 is not read either; the main file's settings stand.
  home_.Write("wide.ini", "\xFF\xFE" + Utf16Bytes("MaxSize=9\r\n", false));
  home_.Write("brask.ini", "Include=wide.ini\r\nInterval=5\r\n");
  ConfigStore store(HomePath("brask.ini"));
  RegisterTestKeys(store);
  EXPECT_TRUE(store.Load());
  EXPECT_FALSE(store.IncludesLoaded());
  EXPECT_EQ(store.GetIntByName("Interval"), 5);
  EXPECT_EQ(store.GetIntByName("MaxSize"), 0);
}

TEST_F(ConfigStoreFiles, WriteProtectedMainFileFailsAtOnce) {
  home_.Write("brask.ini", "Interval=5\r\n");
  ASSERT_EQ(chmod(home_.Path("brask.ini").c_str(), 0444), 0);
  ASSERT_EQ(chmod(home_.Path().c_str(), 0755), 0);
  // The reader opens for writing too, so a write-protected file cannot be read by the store;
  // that is no reason to wait. Root may write anything, so the check runs as "nobody" then.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0) {
      _exit(3);
    }
    const auto start = std::chrono::steady_clock::now();
    ConfigStore store(HomePath("brask.ini"));
    RegisterTestKeys(store);
    const bool loaded = store.Load();
    const bool fast = std::chrono::steady_clock::now() - start < std::chrono::seconds(1);
    _exit(!loaded && !store.MainLoaded() && fast ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace brask
