// DigestList: the journal import, membership in any letter case, additions with the journal's
// refresh period and the recent-query memory, packing (also when it cannot finish), the idle
// journal, and queries while a pack runs.
#include "foundation/ptr_array.h"
#include "foundation/text_slice.h"
#include "senderchecks/digest_list.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/foundation/umask_override.h"
#include "tests/senderchecks/digest_fixture.h"

namespace brask {
namespace {

StringArray Addresses(std::initializer_list<const char*> texts) {
  StringArray list;
  for (const char* text : texts) {
    list.Append(SharedString(text));
  }
  return list;
}

// An exclusion test over list patterns (a suffix, or a wildcard pattern).
ListExclusionTest Excluding(const std::vector<std::string>& patterns) {
  // The patterns are captured by value because the returned test outlives the argument, which is
  // often a temporary list.
  return [patterns](const SharedString& text) {
    for (const std::string& pattern : patterns) {
      // Blank text matches no pattern here, so a blank user or address is never dropped by this
      // test; the pack has to drop such lines itself.
      if (!text.IsBlank() &&
          MatchTextPattern(TextSlice(text), TextSlice(SharedString(pattern.c_str())))) {
        return true;
      }
    }
    return false;
  };
}

class DigestListTest : public DigestFixture {
protected:
  // The limit is 5000 slots and the memory of recent queries lasts 60 seconds. B is the saved
  // table, A the journal, T the new journal while a pack writes it, and O the journal as it was
  // before the pack.
  void Configure(DigestList& list, bool recent = false) {
    list.Configure(5000, recent, 60, "AdrOWL-B.dat", "AdrOWL-A.dat", "AdrOWL-T.dat",
                   "AdrOWL-O.dat");
  }

  // The journal line of an addition at the fixture's start moment plus offset seconds.
  std::string Line(const std::string& address, int64_t offset = 0, const std::string& user = "") {
    StampSeconds time = start_ + static_cast<StampSeconds>(offset);
    CalendarDate date;
    TimeOfDay clock;
    EXPECT_TRUE(SplitStampSeconds(date, clock, time));
    // The fields are address, seconds, user and readable time. An empty user still leaves its two
    // colons, and offset 111 gives the clock time 12:01:51, as the fixture starts at 12:00:00.
    return address + ":" + std::to_string(time) + ":" + user + ":" +
           FormatCalendarDate(date, 2).CStr() + " " + FormatTimeOfDay(clock, 2).CStr() + "\r\n";
  }

  // Taken once, after the base class has put the fixed clock in place, so Line keeps counting from
  // the start however far a test advances the clock.
  StampSeconds start_ = StampSecondsNow();
};

TEST_F(DigestListTest, ConfigureNamesTheFilesInTheProgramFolder) {
  DigestList list;
  Configure(list);
  EXPECT_STREQ(list.PathA().CStr(), Path("AdrOWL-A.dat").c_str());
  EXPECT_STREQ(list.MainTable().FileName().CStr(), Path("AdrOWL-B.dat").c_str());
  EXPECT_EQ(list.MainTable().MaxSlots(), 5000);
}

TEST_F(DigestListTest, ImportCountsLinesAndSkipsBlankFields) {
  // Lines that differ only in letter case share one key. The first case therefore counts 3, and
  // its time is 600 from the last line, not the larger 700 before it. In the user-based case only
  // Bob's line has a user, so the counter is 1 and the time 5.
  struct Case {
    const char* label;
    const char* journal;
    const char* keyText;
    uint32_t wantCounter;
    StampSeconds wantTime; // 0: the import time
    int32_t wantUsed;
    bool userBased;
  } cases[] = {
      {"three equal lines count 3", "a@x.org:500::\r\nA@X.ORG:700::\r\na@x.org:600::\r\n",
       "a@x.org", 3, 600, 1, false},
      {"no seconds field: import time", "b@x.org\r\n", "b@x.org", 1, 0, 1, false},
      {"blank address skipped", "  :500::\r\nc@x.org:9::\r\n", "c@x.org", 1, 9, 1, false},
      {"user-based: blank user skipped", "d@x.org:5::\r\nd@x.org:5:Bob:\r\nd@x.org:6: :\r\n",
       "bobd@x.org", 1, 5, 1, true},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Put("AdrOWL-A.dat", c.journal);
    // A table left here could be newer than the journal and would then be loaded instead of it.
    std::filesystem::remove(Path("AdrOWL-B.dat"));
    DigestList list;
    Configure(list);
    ASSERT_TRUE(list.Load(true, c.userBased, false));
    uint32_t counter = 0;
    StampSeconds time = 0;
    // DigestOfText does not fold case, so keyText must already be in lower case. For a user-based
    // list it is the user directly followed by the address.
    ASSERT_TRUE(list.MainTable().GetEntry(DigestOfText(c.keyText).data(), counter, time));
    EXPECT_EQ(counter, c.wantCounter);
    EXPECT_EQ(time, c.wantTime == 0 ? Now() : c.wantTime);
    EXPECT_EQ(list.MainTable().UsedSlots(), c.wantUsed);
    EXPECT_TRUE(list.MainTable().IsChanged()) << "an import is saved as the table";
  }
}

// The journal is imported only when asked and newer than the table; otherwise the table loads.
TEST_F(DigestListTest, LoadTakesTheTableUnlessTheJournalIsNewer) {
  {
    DigestList list;
    Configure(list);
    StringArray one = Addresses({"table@x.org"});
    ASSERT_TRUE(list.AddAddresses("", one, false, 0, false, false));
    ASSERT_TRUE(list.Save());
  }
  Put("AdrOWL-A.dat", "journal@x.org:5::\r\n");
  // Both files were written moments apart; moving the table back an hour makes the journal newer
  // beyond doubt.
  std::filesystem::last_write_time(Path("AdrOWL-B.dat"),
                                   std::filesystem::last_write_time(Path("AdrOWL-A.dat")) -
                                       std::chrono::hours(1));

  struct Case {
    const char* label;
    bool import;
    bool wantJournal;
  } cases[] = {{"import asked, journal newer", true, true}, {"import not asked", false, false}};

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DigestList list;
    Configure(list);
    ASSERT_TRUE(list.Load(c.import, false, true));
    EXPECT_EQ(list.Contains("journal@x.org"), c.wantJournal);
    EXPECT_EQ(list.Contains("table@x.org"), !c.wantJournal);
  }
  // Both cases have run by now, so the single line also shows that the second one imported
  // nothing.
  EXPECT_EQ(sink_.Lines(), std::vector<std::string>{"Import list: " + Path("AdrOWL-A.dat")});
}

TEST_F(DigestListTest, MembershipIgnoresCaseButTheJournalKeepsIt) {
  DigestList list;
  Configure(list);
  StringArray added = Addresses({"Carol@Example.ORG"});
  // After the user and the addresses come the journal flag, the refresh period in seconds, the
  // user-based flag and the skip-recent flag.
  ASSERT_TRUE(list.AddAddresses("", added, true, 3600, false, false));

  struct Case {
    const char* label;
    const char* user;
    const char* address;
    bool want;
  } cases[] = {
      {"upper case", nullptr, "CAROL@EXAMPLE.ORG", true},
      {"lower case", nullptr, "carol@example.org", true},
      {"other address", nullptr, "dave@example.org", false},
      {"blank", nullptr, "   ", false},
      {"blank user", " ", "carol@example.org", false},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A null user selects the plain query. A blank one goes to ContainsForUser, which must answer
    // false although the address itself is in the list.
    bool got =
        c.user == nullptr ? list.Contains(c.address) : list.ContainsForUser(c.user, c.address);
    EXPECT_EQ(got, c.want);
  }
  ASSERT_TRUE(list.Save());
  EXPECT_EQ(ReadFile("AdrOWL-A.dat"), Line("Carol@Example.ORG"));
}

// A journal line for a new entry and for one last added more than the refresh period ago; the
// table's time follows every addition.
TEST_F(DigestListTest, TheJournalGetsALineOncePerRefreshPeriod) {
  DigestList list;
  Configure(list);
  StringArray pair = Addresses({"x@y.org", "z@y.org"});
  ASSERT_TRUE(list.AddAddresses("Bob", pair, true, 100, true, false));
  clock_.Advance(10);
  StringArray first = Addresses({"x@y.org"});
  // Only 10 seconds have passed since the last addition, within the period of 100, so no line is
  // written, but the table's time moves to second 10. The next addition at second 111 comes 101
  // seconds later and gets a line.
  ASSERT_TRUE(list.AddAddresses("Bob", first, true, 100, true, false));
  clock_.Advance(101); // more than the refresh period after the last addition
  ASSERT_TRUE(list.AddAddresses("Bob", first, false, 100, true, false))
      << "an open journal takes lines without the journal flag";
  ASSERT_TRUE(list.Save());
  EXPECT_EQ(ReadFile("AdrOWL-A.dat"),
            Line("x@y.org", 0, "Bob") + Line("z@y.org", 0, "Bob") + Line("x@y.org", 111, "Bob"));
  EXPECT_TRUE(list.ContainsForUser("bob", "X@Y.ORG"));
  EXPECT_FALSE(list.Contains("x@y.org")) << "the key holds the user";
  uint32_t counter = 0;
  StampSeconds time = 0;
  // The key joins the lower-cased user and address, while the journal lines above keep "Bob" as
  // given.
  ASSERT_TRUE(list.MainTable().GetEntry(DigestOfText("bobx@y.org").data(), counter, time));
  EXPECT_EQ(counter, 3u);
  EXPECT_EQ(time, Now());
}

TEST_F(DigestListTest, AnAddressAskedForRecentlyIsNotAdded) {
  DigestList list;
  Configure(list, true);
  // The query finds nothing, but it is what puts the address into the recent memory; the additions
  // below depend on it.
  EXPECT_FALSE(list.Contains("Spammer@x.org"));
  StringArray one = Addresses({"spammer@X.org"});
  EXPECT_FALSE(list.AddAddresses("", one, false, 0, false, true));
  EXPECT_TRUE(list.AddAddresses("", Addresses({"other@x.org"}), false, 0, false, true));
  EXPECT_TRUE(list.AddAddresses("", one, false, 0, false, false)) << "without skip-recent";
  // Takes the address out again, so that the last addition concerns an absent entry, as the
  // refused one did.
  EXPECT_TRUE(list.Remove("SPAMMER@x.org"));
  clock_.Advance(61);
  EXPECT_TRUE(list.AddAddresses("", one, false, 0, false, true)) << "after the lifetime";
}

TEST_F(DigestListTest, RemoveForUserNeedsTheUser) {
  DigestList list;
  Configure(list);
  ASSERT_TRUE(list.AddAddresses("Ann", Addresses({"a@b.org"}), false, 0, true, false));
  EXPECT_FALSE(list.RemoveForUser("", "a@b.org"));
  EXPECT_FALSE(list.Remove("a@b.org"));
  EXPECT_TRUE(list.RemoveForUser("ANN", "A@B.org"));
  EXPECT_FALSE(list.ContainsForUser("ann", "a@b.org"));
}

// The pack keeps one lower-cased line per live entry in the order of first appearance, drops
// repeats, excluded lines and lines without an entry, and drops entries without a line.
TEST_F(DigestListTest, PackRewritesTheJournalFromTheTable) {
  DigestList list;
  Configure(list);
  ASSERT_TRUE(
      list.AddAddresses("", Addresses({"A@x.org", "b@x.org", "only-table@x.org", "spam@bad.org"}),
                        false, 0, false, false));
  // Six lines go in. The first b and the a stay; the second b is a repeat, gone has no entry, spam
  // is excluded and the last line has no address, which leaves 2.
  std::string journal = "b@x.org:1::\r\n"
                        "a@X.ORG:2::old\r\n"
                        "B@x.org:3::\r\n"
                        "gone@x.org:4::\r\n"
                        "spam@bad.org:5::\r\n"
                        ":6::\r\n";
  Put("AdrOWL-A.dat", journal);
  // The first flag tells whether the list is user-based; the two tests after it exclude by user
  // and by address.
  ASSERT_TRUE(list.Pack(false, nullptr, Excluding({"bad.org"}), true));
  // The time comes from the table, not from the old lines with their 1 and 2, and the user "old"
  // is gone because this list is not user-based.
  EXPECT_EQ(ReadFile("AdrOWL-A.dat"), Line("b@x.org") + Line("a@x.org"));
  EXPECT_EQ(ReadFile("AdrOWL-O.dat"), journal);
  EXPECT_FALSE(std::filesystem::exists(Path("AdrOWL-T.dat")));
  // The pack sets the counter to the number of journal lines for the key: b was added once but has
  // two lines.
  EXPECT_EQ(list.MainTable().Count(DigestOfText("b@x.org").data()), 2u);
  EXPECT_EQ(list.MainTable().Count(DigestOfText("a@x.org").data()), 1u);
  EXPECT_FALSE(list.Contains("only-table@x.org"));
  EXPECT_FALSE(list.Contains("spam@bad.org"));
  EXPECT_EQ(list.MainTable().UsedSlots(), 2);
  EXPECT_EQ(sink_.Lines(), (std::vector<std::string>{"Packing list: " + Path("AdrOWL-A.dat"),
                                                     "Packed list (from 6 to 2) "}));
}

// The journal, the table and the journal a pack writes are the owner's to write and the
// operators' to read, whatever the umask; the pack keeps a narrower mode of the journal but
// narrows a wider one (an older build's) to 0640.
TEST_F(DigestListTest, FilesGetTheDataModeAndThePackKeepsTheJournals) {
  // With umask 0 nothing is masked off, so 0640 has to come from the code that creates the files;
  // 022 takes nothing away from 0640.
  for (const mode_t umask : {mode_t{0}, mode_t{022}}) {
    SCOPED_TRACE(umask);
    std::filesystem::remove(Path("AdrOWL-A.dat"));
    std::filesystem::remove(Path("AdrOWL-B.dat"));
    const UmaskOverride mask(umask);
    DigestList list;
    Configure(list);
    ASSERT_TRUE(list.AddAddresses("", Addresses({"a@x.org"}), true, 0, false, false));
    ASSERT_TRUE(list.Save());
    EXPECT_EQ(ModeBitsOf(Path("AdrOWL-A.dat")), 0640);
    EXPECT_EQ(ModeBitsOf(Path("AdrOWL-B.dat")), 0640);
    for (const mode_t given : {mode_t{0660}, mode_t{0600}}) {
      ASSERT_EQ(chmod(Path("AdrOWL-A.dat").c_str(), given), 0);
      ASSERT_TRUE(list.Pack(false, nullptr, nullptr, false));
      EXPECT_EQ(ReadFile("AdrOWL-A.dat"), Line("a@x.org"));
      // 0660 loses the group's write bit and becomes 0640, while 0600 stays 0600.
      EXPECT_EQ(ModeBitsOf(Path("AdrOWL-A.dat")), given & 0640) << std::oct << given;
    }
  }
}

TEST_F(DigestListTest, PackOfAUserBasedList) {
  DigestList list;
  Configure(list);
  ASSERT_TRUE(list.AddAddresses("ann", Addresses({"a@x.org"}), false, 0, true, false));
  ASSERT_TRUE(list.AddAddresses("ext", Addresses({"a@x.org"}), false, 0, true, false));
  Put("AdrOWL-A.dat", "a@x.org:1:Ann:\r\n"
                      "a@x.org:1::\r\n"
                      "a@x.org:1:ext:\r\n");
  ASSERT_TRUE(list.Pack(true, Excluding({"ext"}), nullptr, false));
  // Ann's line alone remains, with the user in lower case: the line without a user has no key in a
  // user-based list, and "ext" is excluded although its entry exists.
  EXPECT_EQ(ReadFile("AdrOWL-A.dat"), Line("a@x.org", 0, "ann"));
  EXPECT_TRUE(list.ContainsForUser("ann", "a@x.org"));
  EXPECT_FALSE(list.ContainsForUser("ext", "a@x.org"));
}

// A pack that cannot finish changes neither the journal nor the table.
TEST_F(DigestListTest, APackThatCannotFinishChangesNothing) {
  struct Case {
    const char* label;
    bool journal;            // the journal exists
    const char* blockingDir; // a folder in the way of T or O
  } cases[] = {
      {"journal missing", false, nullptr},
      {"T cannot be created", true, "AdrOWL-T.dat"},
      {"A cannot become O", true, "AdrOWL-O.dat"},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The previous case may have left a folder under one of these names, hence remove_all.
    std::filesystem::remove_all(Path("AdrOWL-A.dat"));
    std::filesystem::remove_all(Path("AdrOWL-T.dat"));
    std::filesystem::remove_all(Path("AdrOWL-O.dat"));
    DigestList list;
    Configure(list);
    ASSERT_TRUE(list.AddAddresses("", Addresses({"a@x.org", "b@x.org"}), false, 0, false, false));
    if (c.journal) {
      Put("AdrOWL-A.dat", "a@x.org:1::\r\n");
    }
    if (c.blockingDir != nullptr) {
      // The inner folder keeps the blocking one from being empty, so simply removing it fails too.
      std::filesystem::create_directories(Path(c.blockingDir) + "/inside");
    }
    EXPECT_FALSE(list.Pack(false, nullptr, nullptr, false));
    EXPECT_TRUE(list.Contains("b@x.org")) << "the table is as it was";
    EXPECT_EQ(list.MainTable().Count(DigestOfText("a@x.org").data()), 1u);
    EXPECT_EQ(ReadFile("AdrOWL-A.dat"), c.journal ? "a@x.org:1::\r\n" : "");
  }
}

// A new journal that cannot be written completely (the file-size limit stands in for a full
// disk) is discarded; the old journal stays. Runs in a child because the limit is process-wide.
TEST_F(DigestListTest, APackThatCannotWriteKeepsTheJournal) {
  std::string journal;
  // The 200 short lines come to 3690 bytes, and the pack writes longer ones with full times, so
  // the limit of 1000 bytes is reached long before the end.
  for (int i = 0; i < 200; ++i) {
    journal += "user" + std::to_string(i) + "@x.org:1::\r\n";
  }
  Put("AdrOWL-A.dat", journal);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // Failed expectations in the child would not reach the parent's test result, so the child
  // answers by exit code: 6 load failed, 5 limit not set, 2 the pack succeeded, 3 an entry was
  // lost, 0 as wanted. _exit skips the destructors, so the child's copy of the fixture cleans up
  // nothing the parent still needs.
  if (child == 0) {
    DigestList list;
    Configure(list);
    if (!list.Load(true, false, false)) {
      _exit(6);
    }
    rlimit limit{1000, 1000};
    // By default SIGXFSZ ends the process; when it is ignored, a write past the limit fails with
    // an error the pack can handle.
    if (signal(SIGXFSZ, SIG_IGN) == SIG_ERR || setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      _exit(5);
    }
    int code = list.Pack(false, nullptr, nullptr, false) ? 2 : 0;
    _exit(list.Contains("user199@x.org") ? code : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile("AdrOWL-A.dat"), journal);
  EXPECT_FALSE(std::filesystem::exists(Path("AdrOWL-T.dat")));
}

TEST_F(DigestListTest, TheJournalClosesAfter120IdleSeconds) {
  DigestList list;
  Configure(list);
  ASSERT_TRUE(list.AddAddresses("", Addresses({"a@x.org"}), true, 0, false, false));
  ASSERT_TRUE(list.IsJournalOpen());
  clock_.Advance(120);
  list.CloseIdleJournal();
  // Exactly 120 seconds after the last addition is not yet idle enough; the next second is.
  EXPECT_TRUE(list.IsJournalOpen());
  clock_.Advance(1);
  list.CloseIdleJournal();
  EXPECT_FALSE(list.IsJournalOpen());
  ASSERT_TRUE(list.AddAddresses("", Addresses({"b@x.org"}), false, 0, false, false));
  EXPECT_FALSE(list.IsJournalOpen()) << "only an addition with the journal flag opens it";
  EXPECT_EQ(ReadFile("AdrOWL-A.dat"), Line("a@x.org"));
}

using DigestListConcurrency = DigestListTest;

// Queries that come while packs run always find the entries the packs keep.
TEST_F(DigestListConcurrency, QueriesDuringAPackSeeEveryLiveEntry) {
  DigestList list;
  Configure(list);
  StringArray addresses;
  std::string journal;
  for (int i = 0; i < 2000; ++i) {
    std::string address = "user" + std::to_string(i) + "@x.org";
    addresses.Append(SharedString(address.c_str()));
    // Every address gets a journal line, because a pack drops entries without one and the reader
    // would count those as misses.
    journal += address + ":1::\r\n";
  }
  ASSERT_TRUE(list.AddAddresses("", addresses, false, 0, false, false));
  Put("AdrOWL-A.dat", journal);
  std::atomic<bool> packing{true};
  std::atomic<int> misses{0};
  std::thread reader([&] {
    int i = 0;
    while (packing.load()) {
      // The upper-case name makes each query depend on case folding as well, and the remainder
      // keeps the reader cycling through all 2000 entries.
      std::string address = "USER" + std::to_string(i++ % 2000) + "@x.org";
      if (!list.Contains(SharedString(address.c_str()))) {
        ++misses;
      }
    }
  });
  for (int round = 0; round < 10; ++round) {
    // This must not be an ASSERT: leaving the test while the reader is still joinable would
    // terminate the program.
    EXPECT_TRUE(list.Pack(false, nullptr, nullptr, false));
  }
  // Has to come before the join, as the reader loops until the flag is cleared.
  packing = false;
  reader.join();
  EXPECT_EQ(misses.load(), 0);
  EXPECT_EQ(list.MainTable().UsedSlots(), 2000);
}

} // namespace
} // namespace brask
