// The fault note: a crash of the thread that set it (a bad memory access, abort(), a stack
// overflow) writes it before the process ends with the signal; a cleared note, a note of another
// thread, a SIGKILL and a fault signal sent by another process write nothing. Each case runs in a
// child process, since the handler is process-wide and the case ends the process.
#include "foundation/platform/fault_note.h"
#include "foundation/platform/process_end.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/foundation/temp_home.h"

namespace brask {
namespace {

// Uses up the stack until it overflows: each frame keeps a buffer that the call after it reads.
size_t Deepen(const volatile char* previous, size_t depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  frame[sizeof frame - 1] = previous != nullptr ? previous[0] : 0;
  if (depth == 0) {
    return static_cast<size_t>(frame[0]);
  }
  return Deepen(frame, depth - 1) + static_cast<size_t>(frame[sizeof frame - 1]);
}

enum class Ending {
  kFault,          // the noted thread writes to a page that allows no access
  kAbort,          // the noted thread calls abort()
  kStackOverflow,  // the noted thread's stack overflows (on its alternate signal stack)
  kClearedFirst,   // the note is cleared before the thread faults
  kOtherThread,    // another thread holds the note; the main thread faults
  kKilled,         // the parent kills the child with SIGKILL
  kSegvFromParent, // the parent sends SIGSEGV, as an outside kill would
};

class FaultNoteTest : public TempHomeTest {
protected:
  // Runs the case in a child with the handler installed; returns its wait status.
  int RunChild(Ending ending) {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
      close(ready[0]);
      if (!InstallFaultNoteHandler()) {
        _exit(3);
      }
      EnsureFaultSignalStack();
      const SharedString path = SPath("note.TRY");
      const SharedString text("2\r\n");
      if (ending == Ending::kOtherThread) {
        std::thread holder([&] {
          SetFaultNote(path, text);
          pause();
        });
        holder.detach();
        sleep(1);
        CrashProcessNow(CrashKind::kSegmentationFault);
      }
      if (!SetFaultNote(path, text)) {
        _exit(4);
      }
      switch (ending) {
      case Ending::kFault:
        CrashProcessNow(CrashKind::kSegmentationFault);
      case Ending::kAbort:
        CrashProcessNow(CrashKind::kAbort);
      case Ending::kStackOverflow:
        _exit(static_cast<int>(Deepen(nullptr, SIZE_MAX / 2) & 1) + 5);
      case Ending::kClearedFirst:
        ClearFaultNote();
        CrashProcessNow(CrashKind::kSegmentationFault);
      default:
        break;
      }
      const char byte = 1;
      if (write(ready[1], &byte, 1) != 1) {
        _exit(6);
      }
      for (;;) {
        pause();
      }
    }
    close(ready[1]);
    if (ending == Ending::kKilled || ending == Ending::kSegvFromParent) {
      char byte = 0;
      EXPECT_EQ(read(ready[0], &byte, 1), 1);
      EXPECT_EQ(kill(child, ending == Ending::kKilled ? SIGKILL : SIGSEGV), 0);
    }
    close(ready[0]);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    return status;
  }
};

TEST_F(FaultNoteTest, OnlyACrashOfTheNotedThreadWritesTheNote) {
  struct Case {
    const char* label;
    Ending ending;
    bool wantNote;
    int wantSignal; // 0: SIGSEGV, or SIGABRT where a sanitizer takes the fault over
  };

  const Case cases[] = {
      {"a bad memory access of the noted thread", Ending::kFault, true, 0},
      {"abort() on the noted thread", Ending::kAbort, true, SIGABRT},
      {"a stack overflow of the noted thread", Ending::kStackOverflow, true, 0},
      {"a note cleared before the fault", Ending::kClearedFirst, false, 0},
      {"a fault of a thread without the note", Ending::kOtherThread, false, 0},
      {"SIGKILL", Ending::kKilled, false, SIGKILL},
      {"SIGSEGV sent by another process", Ending::kSegvFromParent, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove(Path("note.TRY"));
    const int status = RunChild(c.ending);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    if (c.wantSignal != 0) {
      EXPECT_EQ(WTERMSIG(status), c.wantSignal);
    } else {
      EXPECT_TRUE(WTERMSIG(status) == SIGSEGV || WTERMSIG(status) == SIGABRT) << WTERMSIG(status);
    }
    EXPECT_EQ(std::filesystem::exists(Path("note.TRY")), c.wantNote);
    if (c.wantNote) {
      EXPECT_EQ(ReadFile("note.TRY"), "2\r\n");
    }
  }
}

} // namespace
} // namespace brask
