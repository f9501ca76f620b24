// Crash tests: a forked child that keeps writing is killed with SIGKILL at a random moment. The
// child reports once its first unit of work is whole, and the delay of the kill counts from that
// report, so that a loaded machine, where one unit can take longer than any fixed delay, still
// leaves work to check; the kill then falls at a random point of a later unit.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

namespace brask {

// Given to the child's work: called after the first whole unit (later calls do nothing).
class FirstUnitReport {
public:
  explicit FirstUnitReport(int fd) : fd_(fd) {}

  void operator()() {
    if (fd_ >= 0) {
      const char one = 1;
      (void)!write(fd_, &one, 1);
      close(fd_);
      fd_ = -1;
    }
  }

private:
  int fd_;
};

// Forks a child that runs work (which never returns of its own accord), waits for its report,
// waits delay more and kills it. Call with ASSERT_NO_FATAL_FAILURE: fails when the child ended
// before its report or on its own before the kill.
inline void KillWriterAfterFirstUnit(const std::function<void(FirstUnitReport&)>& work,
                                     std::chrono::milliseconds delay) {
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(report[0]);
    FirstUnitReport reporter(report[1]);
    work(reporter);
    _exit(0);
  }
  close(report[1]);
  char one = 0;
  const ssize_t got = read(report[0], &one, 1);
  close(report[0]);
  if (got != 1) {
    kill(child, SIGKILL);
  } else {
    std::this_thread::sleep_for(delay);
    ASSERT_EQ(kill(child, SIGKILL), 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(got, 1) << "the child ended before its first whole unit: " << status;
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended on its own: " << status;
}

} // namespace brask
