// A test fixture with a fresh program folder (TempHomeTest) whose log lines are collected by a
// CaptureSink, for tests in which the log line is part of the behaviour.
#pragma once

#include "foundation/log.h"

#include <gtest/gtest.h>

#include "tests/foundation/capture_sink.h"
#include "tests/foundation/temp_home.h"

namespace brask {

class LoggingHomeTest : public TempHomeTest {
protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    SetLogSink(&sink_);
  }

  void TearDown() override {
    SetLogSink(nullptr);
    TempHomeTest::TearDown();
  }

  CaptureSink sink_;
};

} // namespace brask
