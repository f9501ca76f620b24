// A spool test whose log lines are collected: the program folder, an application context and
// the two spool folders of SpoolHomeTest, with a capturing log sink installed for the test.
#pragma once

#include "foundation/log.h"

#include "tests/foundation/capture_sink.h"
#include "tests/mailformat/spool_home.h"

namespace brask {

class SpoolLogHomeTest : public SpoolHomeTest {
protected:
  void SetUp() override {
    SpoolHomeTest::SetUp();
    SetLogSink(&sink_);
  }

  void TearDown() override {
    SetLogSink(nullptr);
    SpoolHomeTest::TearDown();
  }

  CaptureSink sink_;
};

} // namespace brask
