// The removal syncs after deliveries: without their thread each removal's steps are done before
// Finish returns; with it running they are done on the thread, and a stop lets the thread end only
// once nothing handed over waits any more.
#include "delivery/removal_syncs.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/foundation/temp_home.h"

namespace brask {
namespace {

class RemovalSyncsTest : public TempHomeTest {
protected:
  // A control file in the test folder; returns its path.
  SharedString ControlFile(const std::string& name) const {
    Put(name, "control");
    return SPath(name);
  }

  SharedString Folder() const { return SharedString((dir_.string() + "/").c_str()); }
};

TEST_F(RemovalSyncsTest, WithoutTheThreadTheStepsAreDoneAtOnce) {
  RemovalSyncs syncs;
  syncs.Finish(Folder(), ControlFile("MSG00001.ONX"), SharedString("a@x.test"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "MSG00001.ONX"));
  // A blank control path and a file already gone are no error.
  syncs.Finish(Folder(), SharedString(), SharedString("a@x.test"));
  syncs.Finish(Folder(), SPath("MSG00002.ONX"), SharedString("a@x.test"));
  EXPECT_EQ(syncs.Waiting(), 0U);
}

TEST_F(RemovalSyncsTest, TheThreadFinishesEveryRemovalHandedOverBeforeItEnds) {
  RemovalSyncs syncs;
  std::atomic<bool> keepRunning{true};
  std::thread runner([&] { syncs.Run([&] { return keepRunning.load(); }); });
  constexpr int kCount = 50;
  // Handed over while the thread runs (the first ones may still find it starting up: then they
  // are done at once, which the test allows).
  for (int i = 0; i < kCount; ++i) {
    syncs.Finish(Folder(), ControlFile("C" + std::to_string(i) + ".ONX"), SharedString("r@x.test"));
  }
  keepRunning.store(false);
  runner.join();
  EXPECT_EQ(syncs.Waiting(), 0U);
  for (int i = 0; i < kCount; ++i) {
    EXPECT_FALSE(std::filesystem::exists(dir_ / ("C" + std::to_string(i) + ".ONX"))) << i;
  }
  // After the thread's end the steps are done at once again.
  syncs.Finish(Folder(), ControlFile("LATE.ONX"), SharedString("r@x.test"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "LATE.ONX"));
}

// A handle held over a removal is closed with the removal's other steps: at once without the
// thread, by the thread otherwise, and past the bounds of waiting handles and their bytes by the
// caller.
TEST_F(RemovalSyncsTest, HeldHandlesOfRemovedFilesAreClosedWhereverTheStepsAreDone) {
  // Every eighth file is large (sparse: no disk space used) and so also meets the bound of the
  // bytes the waiting handles may pin.
  int opened = 0;
  const auto open = [this, &opened](const std::string& name) {
    Put(name, "message");
    if (opened++ % 8 == 7) {
      std::filesystem::resize_file(dir_ / name, RemovalSyncs::kHeldBytesMost / 2 + 1);
    }
    const int fd = ::open(SPath(name).CStr(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    std::filesystem::remove(dir_ / name);
    return fd;
  };
  const auto isOpen = [](int fd) { return ::fcntl(fd, F_GETFD) != -1; };
  RemovalSyncs syncs;
  const int atOnce = open("A.TXT");
  syncs.Finish(Folder(), ControlFile("A.ONX"), SharedString("a@x.test"), atOnce);
  EXPECT_FALSE(isOpen(atOnce));

  std::atomic<bool> keepRunning{true};
  std::thread runner([&] { syncs.Run([&] { return keepRunning.load(); }); });
  // More handles than may wait, handed over as fast as possible: some of them are closed by the
  // caller when the thread lags, the rest by the thread.
  std::vector<int> held;
  for (size_t i = 0; i < 2 * RemovalSyncs::kHeldMost; ++i) {
    held.push_back(open("M" + std::to_string(i) + ".TXT"));
    syncs.Finish(Folder(), ControlFile("M" + std::to_string(i) + ".ONX"), SharedString("m@x.test"),
                 held.back());
  }
  keepRunning.store(false);
  runner.join();
  for (size_t i = 0; i < held.size(); ++i) {
    EXPECT_FALSE(isOpen(held[i])) << i;
    EXPECT_FALSE(std::filesystem::exists(dir_ / ("M" + std::to_string(i) + ".ONX"))) << i;
  }
}

} // namespace
} // namespace brask
