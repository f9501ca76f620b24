// The start-up import of the data files: block and alias records, the version mark, the local
// address table and its file, the translations, the counter files, and a lock file held by
// another program.
#include "config/data_files.h"
#include "gateway/gateway_server.h"
#include "senderchecks/digest_table.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/foundation/run_command.h"
#include "tests/gateway/data_files_fixture.h"
#include "tests/gateway/gateway_fixture.h"

namespace brask {
namespace {

class DataImportTest : public GatewayTest {
protected:
  // The keep flag of the first alias entry whose source is address; -1 when none matches.
  static int32_t KeepOf(const GatewayServer& gateway, const char* address) {
    RecipientArray out;
    int32_t keep = 0;
    if (!gateway.aliasTable.MatchAliasEntries(EnvelopeRecipient(SharedString(address)), out,
                                              keep)) {
      return -1;
    }
    return keep;
  }

  // The address a recipient is translated to by the three maps; empty when none applies.
  static std::string Translated(const GatewayServer& gateway, const char* address) {
    EnvelopeRecipient out;
    if (!gateway.aliasTable.TranslateOne(EnvelopeRecipient(SharedString(address)), out, true)) {
      return "";
    }
    return out.address.CStr();
  }

  void SetTime(const std::string& name, std::chrono::hours ago) {
    std::filesystem::last_write_time(dir_ / name,
                                     std::filesystem::file_time_type::clock::now() - ago);
  }
};

TEST_F(DataImportTest, BlockAndAliasRecords) {
  Put("DataBloc.DAT", BlockRecord(true, "  2", "  spam@example.com  ", "  7") +
                          BlockRecord(false, "  0", "192.0.2.1", "  0") + // deleted
                          BlockRecord(true, "  0", "198.51.100.0/24", "  0"));
  Put("DataAlia.DAT", AliasRecord(true, "Alice@Example.COM", "bob@example.net", ' ') +
                          AliasRecord(true, "carol@example.com", "dave@example.net", '*') +
                          AliasRecord(true, "erin@example.com", "frank@example.net", 'x') +
                          AliasRecord(false, "gone@example.com", "x@example.net", ' ') +
                          AliasRecord(true, "not an address", "y@example.net", ' '));
  GatewayServer& gateway = Build({});
  ASSERT_EQ(gateway.ImportDataFiles(), 1);

  ASSERT_EQ(gateway.blockEntries.entries.Count(), 2u);
  const BlockEntry& first = *gateway.blockEntries.entries.At(1);
  EXPECT_EQ(first.firstNumber, 7) << "group from offset 136";
  EXPECT_EQ(first.secondNumber, 2) << "kind from offset 3";
  EXPECT_STREQ(first.text.CStr(), "spam@example.com");
  EXPECT_STREQ(gateway.blockEntries.entries.At(2)->text.CStr(), "198.51.100.0/24");

  EXPECT_EQ(gateway.aliasTable.AliasCount(), 3u) << "deleted and invalid pairs are not added";
  EXPECT_EQ(KeepOf(gateway, "alice@example.com"), 0) << "a blank at 261";
  EXPECT_EQ(KeepOf(gateway, "carol@example.com"), 1);
  EXPECT_EQ(KeepOf(gateway, "erin@example.com"), 1) << "any other character at 261";
  EXPECT_EQ(KeepOf(gateway, "gone@example.com"), -1);

  // The data files are closed and the lock file released again.
  EXPECT_FALSE(gateway.dataLockFile.IsHeld());
  EXPECT_EQ(gateway.blockDataFile, nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "BRASKDTB.LCK"));
}

TEST_F(DataImportTest, VersionMark) {
  struct Case {
    const char* label;
    std::string stored;
    bool rewritten;
  };

  const Case cases[] = {
      {"exact", "Brask v3.49", false},         {"trailing blanks", "Brask v3.49     ", false},
      {"other case", "BRASK v3.49", true},     {"older version", "Brask v3.48", true},
      {"leading blank", " Brask v3.49", true}, {"empty", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string before = ConfRecord(c.stored);
    Put("DATACONF.DAT", before);
    Build({}).ImportDataFiles();
    const std::string after = ReadFile("DATACONF.DAT");
    ASSERT_EQ(after.size(), 256u);
    if (c.rewritten) {
      EXPECT_EQ(after.substr(5, 50), "Brask v3.49" + std::string(39, ' '));
    } else {
      EXPECT_EQ(after, before);
    }
    EXPECT_EQ(after.substr(56, 7), "keep-me") << "the other fields stay";
    Destroy();
  }
  // A missing file is created with one record that carries the mark.
  std::filesystem::remove(dir_ / "DATACONF.DAT");
  Build({}).ImportDataFiles();
  EXPECT_EQ(ReadFile("DATACONF.DAT").substr(5, 11), "Brask v3.49");
}

TEST_F(DataImportTest, LocalAddressTable) {
  Put("DataUser.DAT", UserRecord(true, "  Alice@Example.COM ") +
                          UserRecord(true, "alice@example.com") + // the same key
                          UserRecord(true, "BOB@example.org") +
                          UserRecord(false, "carol@example.org") + // deleted
                          UserRecord(true, ""));                   // blank
  GatewayServer& gateway = Build({"ExchInboundEMailAddress=1"});
  ASSERT_EQ(gateway.ImportDataFiles(), 1);
  EXPECT_EQ(gateway.userCacheUsable.load(), 1);
  EXPECT_EQ(gateway.localAddressTable.UsedSlots(), 2);
  EXPECT_EQ(gateway.localAddressTable.MaxSlots(), 5 + 1000);
  uint32_t count = 0;
  EXPECT_TRUE(gateway.localAddressTable.LookupText("alice@example.com", count, 0));
  EXPECT_EQ(count, 2u) << "both spellings counted on one key";
  EXPECT_TRUE(gateway.localAddressTable.LookupText("bob@example.org", count, 0));
  EXPECT_FALSE(gateway.localAddressTable.LookupText("carol@example.org", count, 0));
  ASSERT_TRUE(std::filesystem::exists(dir_ / "DataUser-B.dat"));
  Destroy();

  // "DataUser.DAT" older than the table file: the table is loaded, not rebuilt.
  Put("DataUser.DAT", UserRecord(true, "alice@example.com") + UserRecord(true, "new@example.org"));
  SetTime("DataUser.DAT", std::chrono::hours(2));
  SetTime("DataUser-B.dat", std::chrono::hours(1));
  GatewayServer& loaded = Build({"ExchInboundEMailAddress=1"});
  ASSERT_EQ(loaded.ImportDataFiles(), 1);
  EXPECT_EQ(loaded.userCacheUsable.load(), 1);
  EXPECT_TRUE(loaded.localAddressTable.LookupText("bob@example.org", count, 0));
  EXPECT_FALSE(loaded.localAddressTable.LookupText("new@example.org", count, 0));
  Destroy();

  // "DataUser.DAT" newer: rebuilt.
  SetTime("DataUser-B.dat", std::chrono::hours(3));
  GatewayServer& newer = Build({"ExchInboundEMailAddress=1"});
  ASSERT_EQ(newer.ImportDataFiles(), 1);
  EXPECT_TRUE(newer.localAddressTable.LookupText("new@example.org", count, 0));
  EXPECT_FALSE(newer.localAddressTable.LookupText("bob@example.org", count, 0));
  Destroy();

  // Without the table file: rebuilt as well.
  Put("DataUser.DAT", UserRecord(true, "only@example.org"));
  SetTime("DataUser.DAT", std::chrono::hours(5));
  std::filesystem::remove(dir_ / "DataUser-B.dat");
  GatewayServer& missing = Build({"ExchInboundEMailAddress=1"});
  ASSERT_EQ(missing.ImportDataFiles(), 1);
  EXPECT_TRUE(missing.localAddressTable.LookupText("only@example.org", count, 0));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "DataUser-B.dat"));
  Destroy();

  // An empty "DataUser.DAT" with an older table file: nothing to use.
  Put("DataUser.DAT", "");
  SetTime("DataUser.DAT", std::chrono::hours(6));
  GatewayServer& empty = Build({"ExchInboundEMailAddress=1"});
  ASSERT_EQ(empty.ImportDataFiles(), 1);
  EXPECT_EQ(empty.userCacheUsable.load(), 0);
  Destroy();

  // Switched off: no table file is made.
  std::filesystem::remove(dir_ / "DataUser-B.dat");
  Put("DataUser.DAT", UserRecord(true, "alice@example.com"));
  GatewayServer& off = Build({});
  ASSERT_EQ(off.ImportDataFiles(), 1);
  EXPECT_EQ(off.userCacheUsable.load(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "DataUser-B.dat"));
}

TEST_F(DataImportTest, ManyLocalAddresses) {
  // More addresses than a table holds by default: the maximum grows with the file, and the
  // verbose progress line comes once per 10,000 records.
  std::string users;
  for (int i = 1; i <= 10001; ++i) {
    users += UserRecord(true, "user" + std::to_string(i) + "@example.com");
  }
  Put("DataUser.DAT", users);
  GatewayServer& gateway = Build({"ExchInboundEMailAddress=1", "Verbose=1"});
  const size_t mark = sink_.Lines().size();
  ASSERT_EQ(gateway.ImportDataFiles(), 1);
  EXPECT_EQ(gateway.localAddressTable.UsedSlots(), 10001);
  uint32_t count = 0;
  EXPECT_TRUE(gateway.localAddressTable.LookupText("user1@example.com", count, 0));
  EXPECT_TRUE(gateway.localAddressTable.LookupText("user10001@example.com", count, 0));
  const std::vector<std::string> lines = sink_.Lines();
  EXPECT_EQ(std::count(lines.begin() + static_cast<std::ptrdiff_t>(mark), lines.end(),
                       std::string("Import local e-mail record: 10000")),
            1);
}

TEST_F(DataImportTest, Translations) {
  GatewayServer& gateway = Build({
      "SMTPAddressTranslationDomainSource=a.example",
      "SMTPAddressTranslationDomainSource=b.example",
      "SMTPAddressTranslationDomainSource=c.example",
      "SMTPAddressTranslationDomainTarget=x.example",
      "SMTPAddressTranslationDomainTarget=y.example",
      "SMTPAddressTranslationUserSource=old",
      "SMTPAddressTranslationUserTarget=new",
      "SMTPAddressTranslationDomainAdrSource=d.example",
      "SMTPAddressTranslationDomainAdrTarget=all@z.example",
  });
  ASSERT_EQ(gateway.ImportDataFiles(), 1);
  EXPECT_EQ(Translated(gateway, "u@a.example"), "") << "three sources, two targets: unchanged";
  EXPECT_EQ(Translated(gateway, "old@q.example"), "new@q.example");
  EXPECT_EQ(Translated(gateway, "u@d.example"), "all@z.example");
}

// The translation pairs the administration program's translation list wrote (its golden
// files) become the server's rename maps; a pair of lists of unequal length is not taken.
TEST_F(DataImportTest, TranslationsWrittenByTheAdministrationProgram) {
  struct Case {
    const char* fixture;
    const char* address;
    const char* want; // empty: not translated
  };

  const Case cases[] = {
      {"brask-translations.ref", "user@old.example", "user@new.example"},
      {"brask-translations.ref", "user@LEGACY.example", "user@new.example"},
      {"brask-translations.ref", "sales@q.example", "orders@q.example"},
      {"brask-translations.ref", "anyone@closed.example", "postmaster@new.example"},
      {"brask-translations.ref", "user@other.example", ""},
      // Four sources and three targets: the server keeps its previous (empty) domain map.
      {"brask-translations-unequal.ref", "u@a.example", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " " + c.address);
    std::ifstream in(std::string(BRASK_FIXTURES) + "/panel/" + c.fixture, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') {
        line.pop_back();
      }
      lines.push_back(line);
    }
    ASSERT_FALSE(lines.empty());
    GatewayServer& gateway = Build(lines);
    ASSERT_EQ(gateway.ImportDataFiles(), 1);
    EXPECT_EQ(Translated(gateway, c.address), c.want);
    Destroy();
  }
}

TEST_F(DataImportTest, CounterFiles) {
  // 72 bytes of interval counters 1..18; a short monitoring file of two counters.
  std::string interval;
  for (uint32_t i = 1; i <= 18; ++i) {
    interval.append(reinterpret_cast<const char*>(&i), 4);
  }
  Put("StINTR-B.dat", interval);
  const uint32_t mrtg[2] = {500, 600};
  Put("StMRTG-B.dat", std::string(reinterpret_cast<const char*>(mrtg), 8));
  GatewayServer& gateway = Build({});
  gateway.counters[kMrtgCounterFirst + 2].store(77);
  ASSERT_EQ(gateway.ImportDataFiles(), 1);
  for (int32_t i = 0; i < 18; ++i) {
    EXPECT_EQ(gateway.counters[kIntervalCounterFirst + i].load(), static_cast<uint32_t>(i + 1));
  }
  EXPECT_EQ(gateway.counters[kMrtgCounterFirst].load(), 500u);
  EXPECT_EQ(gateway.counters[kMrtgCounterFirst + 1].load(), 600u);
  EXPECT_EQ(gateway.counters[kMrtgCounterFirst + 2].load(), 77u) << "beyond the short file";
}

TEST_F(DataImportTest, LockFileHeldByAnotherProgram) {
  Put("DataBloc.DAT", BlockRecord(true, "  1", "host.example", "  0"));
  Put("DataUser.DAT", UserRecord(true, "alice@example.com"));
  std::string interval(8, '\0');
  interval[0] = 9;
  Put("StINTR-B.dat", interval);
  Put("BRASKDTB.LCK", "");
  // Another program holds the lock file (flock(1), as the administration program would).
  const std::string held = Path("held");
  const std::string command =
      "cd '" + dir_.string() +
      "' && { setsid flock -n BRASKDTB.LCK sh -c 'touch held; exec sleep 30' "
      "& echo $! > holder.pid; }";
  ASSERT_EQ(std::system(command.c_str()), 0); // NOLINT(concurrency-mt-unsafe,cert-env33-c)
  ASSERT_TRUE(Eventually([&held] { return std::filesystem::exists(held); }, kLongWait));

  GatewayServer& gateway =
      Build({"ExchInboundEMailAddress=1", "SMTPAddressTranslationDomainSource=a.example",
             "SMTPAddressTranslationDomainTarget=b.example", "ExchSubObjectMax=7",
             "InboundHeader=:*:*:X-Test: 1"});
  BlockEntry previous;
  previous.Set(0, 1, SharedString("previous.example"));
  gateway.blockEntries.entries.Append(previous);
  EXPECT_EQ(gateway.ImportDataFiles(), 0);

  // The holder runs in a process group of its own (setsid): end flock and its command.
  const pid_t holder = std::stoi(ReadFile("holder.pid"));
  kill(-holder, SIGTERM);

  ASSERT_EQ(gateway.blockEntries.entries.Count(), 1u) << "the entries stay as they were";
  EXPECT_STREQ(gateway.blockEntries.entries.At(1)->text.CStr(), "previous.example");
  EXPECT_EQ(gateway.userCacheUsable.load(), 0);
  EXPECT_EQ(Translated(gateway, "u@a.example"), "u@b.example") << "translations applied";
  EXPECT_EQ(gateway.counters[kIntervalCounterFirst].load(), 9u) << "counters read";
  EXPECT_EQ(gateway.inboundHeaders.loaded, 1u) << "configuration applied";
  EXPECT_EQ(gateway.userDataFile, nullptr);
  EXPECT_FALSE(gateway.dataLockFile.IsHeld());
  EXPECT_TRUE(std::filesystem::exists(dir_ / "BRASKDTB.LCK")) << "another program's lock file";
}

TEST_F(DataImportTest, MachineNameFromTheSetting) {
  GatewayServer& named = Build({"SMTPMainMachineName=mx.example.test"});
  EXPECT_EQ(named.ResolveMachineName(), 1);
  EXPECT_STREQ(named.machineName.CStr(), "mx.example.test");
  EXPECT_FALSE(named.localHostText.IsEmpty());

  // Without the setting: the name of the machine's own entry.
  GatewayServer& own = Build({});
  EXPECT_EQ(own.ResolveMachineName(), 1);
  EXPECT_FALSE(own.machineName.IsBlank());
  EXPECT_STREQ(own.machineName.CStr(), own.localHost.NameText().CStr());
  EXPECT_FALSE(own.localHost.Entries().IsEmpty());
}

// The machine's own name from a hosts file of the test's own: this test binary runs the next test
// again in a child under nss_wrapper, whose host name and hosts file stand in for the system's.
TEST_F(DataImportTest, MachineNameFromTheHostsFile) {
  Put("hosts", "192.0.2.10 gatebox.example.test gatebox\n");
  const std::string command =
      "BRASK_NSS_CHILD=1 NSS_WRAPPER_HOSTNAME=gatebox NSS_WRAPPER_HOSTS='" + Path("hosts") +
      "' LD_PRELOAD=libnss_wrapper.so ASAN_OPTIONS=verify_asan_link_order=0 "
      "/proc/" +
      std::to_string(getpid()) +
      "/exe --gtest_filter=DataImportTest.DISABLED_MachineNameUnderNssWrapper "
      "--gtest_also_run_disabled_tests 2>&1";
  int status = -1;
  const std::string output = RunCommand(command, &status);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// Disabled: it runs only in the child that MachineNameFromTheHostsFile starts.
TEST_F(DataImportTest, DISABLED_MachineNameUnderNssWrapper) {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): one thread
  ASSERT_NE(std::getenv("BRASK_NSS_CHILD"), nullptr)
      << "runs in the child of MachineNameFromTheHostsFile";
  GatewayServer& gateway = Build({});
  EXPECT_EQ(gateway.ResolveMachineName(), 1);
  EXPECT_STREQ(gateway.machineName.CStr(), "gatebox.example.test");
  EXPECT_NE(std::string(gateway.localHostText.CStr()).find("192.0.2.10"), std::string::npos)
      << gateway.localHostText.CStr();
}

} // namespace
} // namespace brask
