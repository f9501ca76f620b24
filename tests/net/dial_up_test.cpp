// The dial-up link: use counting, joining, no-dial uses, failed dials and destruction on a
// scripted link layer; then the command link layer with real up and down commands that switch
// the loopback interface of a network namespace of the test's own, checking that the password
// reaches the command only through its 0600 file.
#include "foundation/log.h"
#include "foundation/process_state.h"
#include "foundation/status_codes.h"
#include "net/dial_up.h"

#include <gtest/gtest.h>

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/foundation/cannot_run.h"
#include "tests/foundation/capture_sink.h"
#include "tests/foundation/temp_home.h"
#include "tests/net/private_network.h"
#include "tests/net/scripted_link_layer.h"

namespace brask {
namespace {

class DialUpTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetDialUpLinkLayerOpener([this] { return std::make_unique<ScriptedLinkLayer>(script_); });
  }

  // The opener captures this, so it has to go before the fixture and its script_ are destroyed.
  void TearDown() override { SetDialUpLinkLayerOpener(nullptr); }

  std::unique_ptr<DialUpConnection> NewLink() {
    auto link = std::make_unique<DialUpConnection>();
    link->entryName = "office";
    link->userName = "gw";
    link->password = "dial-secret";
    return link;
  }

  LinkScript script_;
};

// Two uses share one dial. The first Acquire dials and returns 0; the second finds the link up,
// returns kStatusDialUpJoined and leaves dials at 1. While another use remains, Release also
// returns kStatusDialUpJoined; the last one hangs up and returns 0.
TEST_F(DialUpTest, DialJoinAndRelease) {
  auto link = NewLink();
  ASSERT_TRUE(link->IsReady());
  DialUpUse first;
  DialUpUse second;
  EXPECT_EQ(link->Acquire(first, false), 0);
  EXPECT_EQ(first.count, 1);
  EXPECT_EQ(first.held, 1);
  EXPECT_EQ(link->IsConnected(), 1);
  EXPECT_STREQ(link->IpAddressText().CStr(), "10.64.0.5");
  EXPECT_EQ(script_.lastPassword, "dial-secret");
  EXPECT_EQ(link->Acquire(second, false), kStatusDialUpJoined);
  EXPECT_EQ(second.count, 2);
  EXPECT_EQ(script_.dials, 1);

  EXPECT_EQ(link->Release(first), kStatusDialUpJoined);
  EXPECT_EQ(first.count, 2); // the count as it was
  EXPECT_EQ(link->UseCount(), 1);
  EXPECT_EQ(script_.hangUps, 0);
  EXPECT_EQ(link->Release(second), 0);
  EXPECT_EQ(link->UseCount(), 0);
  EXPECT_EQ(script_.hangUps, 1);
  EXPECT_EQ(link->IsConnected(), 0);
  EXPECT_STREQ(link->IpAddressText().CStr(), "");
}

// A link already up under the entry's name is used without a dial, yet Acquire returns 0 as it
// does after dialing. Since this object did not dial it, the last Release must leave hangUps at 0,
// or the other program would lose its connection.
TEST_F(DialUpTest, LinkOfAnotherProgramIsJoinedAndLeftUp) {
  script_.upByOthers["office"] = "10.64.9.9";
  script_.upByOthers["officeX"] = "10.64.9.8"; // a longer name is another entry
  auto link = NewLink();
  DialUpUse use;
  EXPECT_EQ(link->Acquire(use, false), 0);
  EXPECT_EQ(script_.dials, 0);
  EXPECT_STREQ(link->IpAddressText().CStr(), "10.64.9.9");
  EXPECT_EQ(link->IsConnected(), 1);
  EXPECT_EQ(link->Release(use), 0);
  EXPECT_EQ(script_.hangUps, 0);
}

// Whether to dial depends on the link being up, not on the count: the no-dial use has already
// raised the count to 1, and the second use still dials and gets count 2.
TEST_F(DialUpTest, NoDialUseCountsWithoutALink) {
  auto link = NewLink();
  DialUpUse use;
  EXPECT_EQ(link->Acquire(use, true), kStatusDialUpNoDial);
  EXPECT_EQ(use.count, 1);
  EXPECT_EQ(use.held, 1);
  EXPECT_EQ(script_.dials, 0);
  EXPECT_EQ(link->IsConnected(), 0);
  // Not connected: the next use without the flag dials.
  DialUpUse dialed;
  EXPECT_EQ(link->Acquire(dialed, false), 0);
  EXPECT_EQ(dialed.count, 2);
  EXPECT_EQ(script_.dials, 1);
}

TEST_F(DialUpTest, FailedDialIsHungUpAndItsTokenChangesNothing) {
  script_.dialCode = kStatusDialUpCommand;
  auto link = NewLink();
  DialUpUse held;
  EXPECT_EQ(link->Acquire(held, true), kStatusDialUpNoDial);
  DialUpUse use;
  EXPECT_EQ(link->Acquire(use, false), kStatusDialUpCommand);
  EXPECT_EQ(use.held, 0);
  EXPECT_EQ(use.count, 0);
  EXPECT_EQ(script_.hangUps, 1); // no half-open link stays behind
  EXPECT_EQ(link->UseCount(), 1);
  EXPECT_EQ(link->IsConnected(), 0);
  // A stale number in a token that holds nothing: Release has to overwrite it with 0, return 0 and
  // leave the object's own count at 1.
  use.count = 5;
  EXPECT_EQ(link->Release(use), 0);
  EXPECT_EQ(use.count, 0);
  EXPECT_EQ(link->UseCount(), 1);
}

// Two objects share one opened layer. The inner one is destroyed with both uses unreleased, which
// must give one hang-up, not one for each use, and must leave the layer open for the object that
// remains.
TEST_F(DialUpTest, DestructionHangsUpItsOwnLinkAndClosesTheLayerWithTheLastObject) {
  auto other = NewLink();
  {
    auto link = NewLink();
    DialUpUse first;
    DialUpUse second;
    ASSERT_EQ(link->Acquire(first, false), 0);
    ASSERT_EQ(link->Acquire(second, false), kStatusDialUpJoined);
  }
  EXPECT_EQ(script_.hangUps, 1);
  EXPECT_EQ(script_.opens, 1);
  EXPECT_EQ(script_.closes, 0);
  other.reset();
  EXPECT_EQ(script_.closes, 1);
}

TEST_F(DialUpTest, ErrorTexts) {
  auto link = NewLink();

  struct Case {
    const char* label;
    int code;
    const char* want;
  };

  // 599 has a fixed text even though a layer is present here, 651 gets the layer's words, and 700
  // falls back to the undefined text. The number in brackets is the code passed in.
  const Case cases[] = {
      {"no link layer", kStatusDialUpNoLinks, "Dial-Up Error: Unable to load RasApi32.DLL [599]"},
      {"the layer's text", kStatusDialUpCommand, "Dial-Up Error: The dial-up command failed [651]"},
      {"unknown code", 700, "Dial-Up Error: Undefined Dial-Up network error [700]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_STREQ(link->ErrorText(c.code).CStr(), c.want);
  }
}

TEST_F(DialUpTest, WithoutALinkLayerEverythingGives599) {
  SetDialUpLinkLayerOpener([] { return DialUpLinkLayerPtr(); });
  DialUpConnection link;
  EXPECT_FALSE(link.IsReady());
  DialUpUse use;
  EXPECT_EQ(link.Acquire(use, false), kStatusDialUpNoLinks);
  EXPECT_EQ(link.Acquire(use, true), kStatusDialUpNoLinks);
  // With a layer present, a token with held 0 is answered with 0 (see the failed dial above), so
  // held is set by hand to make this the release of a real use.
  use.held = 1;
  EXPECT_EQ(link.Release(use), kStatusDialUpNoLinks);
  EXPECT_EQ(link.Dial(), kStatusDialUpNoLinks);
  EXPECT_EQ(link.HangUp(), kStatusDialUpNoLinks);
  EXPECT_EQ(link.IsConnected(), 0);
  EXPECT_STREQ(link.ErrorText(kStatusDialUpNoLinks).CStr(),
               "Dial-Up Error: Unable to load RasApi32.DLL [599]");
  EXPECT_STREQ(link.ErrorText(651).CStr(), "Dial-Up Error: RasApi32.DLL not loaded [651]");
}

// Threads sharing one link: every dial is matched by one hang-up, and the count ends at 0.
class DialUpConcurrency : public DialUpTest {};

// Each thread makes 200 uses, 29 of them without dialing (i = 0, 7, up to 196). How the threads
// overlap decides the number of dials, so the test asks for at least one and for as many hang-ups.
// The counters are read after the joins, when no thread can still change them.
TEST_F(DialUpConcurrency, EveryDialIsMatchedByOneHangUp) {
  auto link = NewLink();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&link] {
      for (int i = 0; i < 200; ++i) {
        DialUpUse use;
        const int code = link->Acquire(use, i % 7 == 0);
        EXPECT_TRUE(code == 0 || code == kStatusDialUpJoined || code == kStatusDialUpNoDial)
            << code;
        EXPECT_EQ(use.held, 1);
        const int released = link->Release(use);
        EXPECT_TRUE(released == 0 || released == kStatusDialUpJoined) << released;
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(link->UseCount(), 0);
  EXPECT_EQ(link->IsConnected(), 0);
  EXPECT_GT(script_.dials, 0);
  EXPECT_EQ(script_.dials, script_.hangUps);
}

// Switches the loopback interface of the current network namespace.
bool SetLoopbackUp(bool up) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq lo{};
  strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
  // The flags are read first so that IFF_UP alone changes and the others go back as they were. If
  // the socket could not be opened, this call fails on descriptor -1 and nothing is written.
  bool ok = ioctl(fd, SIOCGIFFLAGS, &lo) == 0;
  lo.ifr_flags = static_cast<short>(up ? (lo.ifr_flags | IFF_UP) : (lo.ifr_flags & ~IFF_UP));
  ok = ok && ioctl(fd, SIOCSIFFLAGS, &lo) == 0;
  close(fd);
  return ok;
}

class CommandLinkTest : public TempHomeTest {
protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    SetRunning(true);
    SetLogSink(&sink_);
    // The up command keeps the password file's bytes and mode and its own arguments.
    Put("up.sh", "printf '%s' \"$(cat \"$1\")\" > \"$4/password.seen\"\n"
                 "stat -c %a \"$1\" > \"$4/mode.seen\"\n"
                 "echo \"$@\" > \"$4/args.seen\"\n"
                 "echo \"$1\" > \"$4/file.seen\"\n"
                 "ip link set lo up\n");
    Put("down.sh", "echo down >> \"$1/down.seen\"\nip link set lo down\n");
    // /bin/sh takes the script's path as its first argument, so inside up.sh $1 is the password
    // file, $2 the user, $3 the entry and $4 the directory for the .seen files. The command
    // substitution there drops trailing newlines, so password.seen does not show whether the file
    // ended in one.
    Put("dialup.ini", "; the test's phone book\n"
                      "[office]\n"
                      "Up=/bin/sh\n"
                      "UpArgs=" +
                          Path("up.sh") + " <PASSWORDFILE> <USER> <ENTRY> " + dir_.string() +
                          "\n"
                          "Down=/bin/sh\n"
                          "DownArgs=" +
                          Path("down.sh") + " " + dir_.string() +
                          "\n"
                          "Interface=lo\n"
                          "Wait=5\n");
  }

  void TearDown() override {
    // sink_ belongs to the fixture, so the log has to let go of it before the fixture is gone.
    SetLogSink(nullptr);
    TempHomeTest::TearDown();
  }

  CaptureSink sink_;
};

TEST_F(CommandLinkTest, UpAndDownCommandsWithThePasswordInAFile) {
  const bool ran = RunInPrivateNetwork([this] {
    // With lo up, Acquire would join the link and not run the up command.
    ASSERT_TRUE(SetLoopbackUp(false));
    DialUpConnection link;
    ASSERT_TRUE(link.IsReady());
    link.entryName = "office";
    link.userName = "gw";
    link.password = "pa ss;word";
    DialUpUse use;
    ASSERT_EQ(link.Acquire(use, false), 0);
    EXPECT_STREQ(link.IpAddressText().CStr(), "127.0.0.1");
    EXPECT_EQ(ReadFile("password.seen"), "pa ss;word");
    EXPECT_EQ(ReadFile("mode.seen"), "600\n");
    // echo joins its arguments with spaces, so a password passed in two pieces, pa and ss;word,
    // would still show up as pa ss.
    const std::string args = ReadFile("args.seen");
    EXPECT_NE(args.find(" gw office "), std::string::npos) << args;
    EXPECT_EQ(args.find("pa ss"), std::string::npos) << args;
    std::string file = ReadFile("file.seen");
    // Drops the newline that echo wrote; with it the path would name no file and the next check
    // would pass for the wrong reason.
    file.pop_back();
    EXPECT_FALSE(std::filesystem::exists(file)); // removed after the command
    EXPECT_EQ(link.Release(use), 0);
    EXPECT_EQ(ReadFile("down.seen"), "down\n");
    EXPECT_STREQ(link.IpAddressText().CStr(), "");

    // Up already (as another program would leave it): joined, and never taken down.
    ASSERT_TRUE(SetLoopbackUp(true));
    std::filesystem::remove(dir_ / "args.seen");
    DialUpUse joined;
    ASSERT_EQ(link.Acquire(joined, false), 0);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "args.seen"));
    EXPECT_EQ(link.Release(joined), 0);
    EXPECT_EQ(ReadFile("down.seen"), "down\n");
  });
  // An ASSERT in the lambda returns from the lambda alone, so ran is read here as whether the
  // namespace could be set up, not as whether the checks passed.
  if (!ran) {
    BRASK_CANNOT_RUN(kNeedsRoot) << "no network namespace of the test's own (needs CAP_SYS_ADMIN)";
  }
  for (const std::string& line : sink_.Lines()) {
    EXPECT_EQ(line.find("pa ss"), std::string::npos) << line;
  }
}

TEST_F(CommandLinkTest, UnknownEntryAndFailingCommand) {
  Put("fail.sh", "exit 3\n");
  Put("dialup.ini",
      "[broken]\nUp=/bin/sh\nUpArgs=" + Path("fail.sh") + "\nInterface=brask-none0\nWait=1\n");
  DialUpConnection link;
  ASSERT_TRUE(link.IsReady());

  struct Case {
    const char* label;
    const char* entry;
    int want;
  };

  const Case cases[] = {
      {"not in the phone book", "office", kStatusDialUpNoEntry},
      {"up command fails", "broken", kStatusDialUpCommand},
  };
  // One object takes both failures in turn with a changed entryName; in each the token must come
  // back unheld and the object unconnected. The script's exit code 3 is not passed on but becomes
  // kStatusDialUpCommand.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    link.entryName = c.entry;
    DialUpUse use;
    EXPECT_EQ(link.Acquire(use, false), c.want);
    EXPECT_EQ(use.held, 0);
    EXPECT_EQ(link.IsConnected(), 0);
  }
}

TEST_F(CommandLinkTest, NoPhoneBookMeansNoLinkLayer) {
  std::filesystem::remove(dir_ / "dialup.ini");
  DialUpConnection link;
  EXPECT_FALSE(link.IsReady());
  DialUpUse use;
  EXPECT_EQ(link.Acquire(use, false), kStatusDialUpNoLinks);
}

} // namespace
} // namespace brask
