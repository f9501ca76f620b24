// The texts of the start-up sequence: well formed in the five languages, and every language's
// version message keeps both tags that the version check replaces.
#include "panel/frame/startup_texts.h"

#include <gtest/gtest.h>

#include <string>

namespace brask {
namespace {

TEST(StartupTextsTest, EveryRowIsWellFormedAndTheVersionMessageKeepsItsTags) {
  for (const MessageRow* row : kStartupRowList) {
    SCOPED_TRACE(row->text[0]);
    EXPECT_TRUE(IsWellFormedRow(*row));
  }
  for (const char* text : kRowVersionMismatch.text) {
    SCOPED_TRACE(text);
    const std::string line(text);
    EXPECT_NE(line.find("<VERA>"), std::string::npos);
    EXPECT_NE(line.find("<VERB>"), std::string::npos);
  }
}

} // namespace
} // namespace brask
