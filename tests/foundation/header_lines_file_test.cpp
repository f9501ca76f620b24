// Comment lines followed by a copied file, written durably: the layout, the refusal to replace
// with HeaderFileExisting::Keep (also against a file created meanwhile), and failures that must
// leave the target as it was.
#include "foundation/durable_file_writer.h"
#include "foundation/header_lines_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/foundation/temp_home.h"

namespace brask {
namespace {

// Runs the header-line writer and the durable writer below it in a temporary folder, and judges
// each run by the content of the target and by the names left in the folder. The second check is
// what shows a temporary file that was not cleaned up, since the target alone would look right.
class HeaderLinesFileTest : public TempHomeTest {
protected:
  // Sorted, because a directory is listed in no fixed order and the tests compare with fixed
  // lists. Names that begin with a dot are listed too.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(dir_)) {
      names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(HeaderLinesFileTest, WritesLinesThenSourceBytes) {
  const std::string source = "-----BEGIN X-----\nAAAA\r\n\0binary\xFF"
                             "-----END X-----\n";
  Put("source.pem", std::string(source.data(), source.size()));

  struct Case {
    const char* label;
    std::vector<std::string> lines;
    std::string wantPrefix;
  };

  // Each line is ended with CR LF, an empty one included, so {"", "x"} puts a bare CR LF first.
  // Without lines the result is a plain copy of the source.
  const std::vector<Case> cases = {
      {"two lines", {"E-mail: a@b.example", "Valid: x"}, "E-mail: a@b.example\r\nValid: x\r\n"},
      {"an empty line stays a line", {"", "x"}, "\r\nx\r\n"},
      {"no lines", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    StringArray lines;
    for (const std::string& line : c.lines) {
      lines.Append(SharedString(line.c_str()));
    }
    // Without a fourth argument an existing target is replaced: the second and third rows write
    // over the out.pem of the row before.
    ASSERT_TRUE(WriteFileWithHeaderLines(SPath("out.pem"), SPath("source.pem"), lines));
    EXPECT_EQ(ReadFile("out.pem"), c.wantPrefix + source);
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"out.pem", "source.pem"}));
}

TEST_F(HeaderLinesFileTest, KeepNeverReplacesAndFailuresLeaveTheTargetAlone) {
  Put("source.pem", "new");
  StringArray lines;
  lines.Append(SharedString("line"));

  struct Case {
    const char* label;
    const char* before; // content of out.pem before, nullptr: no file
    const char* source;
    HeaderFileExisting existing;
    bool want;
    const char* wantAfter; // nullptr: no file
  };

  const std::vector<Case> cases = {
      {"keep creates a missing file", nullptr, "source.pem", HeaderFileExisting::Keep, true,
       "line\r\nnew"},
      {"keep leaves an existing file", "old", "source.pem", HeaderFileExisting::Keep, false, "old"},
      {"replace replaces", "old", "source.pem", HeaderFileExisting::Replace, true, "line\r\nnew"},
      {"missing source leaves the target", "old", "missing.pem", HeaderFileExisting::Replace, false,
       "old"},
      {"missing source creates nothing", nullptr, "missing.pem", HeaderFileExisting::Replace, false,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Gives each row its own start state; removing a file that is not there is no error.
    std::filesystem::remove(Path("out.pem"));
    if (c.before != nullptr) {
      Put("out.pem", c.before);
    }
    EXPECT_EQ(WriteFileWithHeaderLines(SPath("out.pem"), SPath(c.source), lines, c.existing),
              c.want);
    if (c.wantAfter == nullptr) {
      EXPECT_FALSE(std::filesystem::exists(Path("out.pem")));
    } else {
      EXPECT_EQ(ReadFile("out.pem"), c.wantAfter);
    }
    // No temporary file is left behind.
    const std::vector<std::string> names = Names();
    // Relies on temporary names starting with a dot, so the same count serves rows that end with
    // and without out.pem.
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& name) { return name[0] == '.'; }),
              0);
  }
  // An empty target path and a source path of blanks alone are refused.
  EXPECT_FALSE(WriteFileWithHeaderLines(SharedString(), SPath("source.pem"), lines));
  EXPECT_FALSE(WriteFileWithHeaderLines(SPath("out.pem"), SharedString("  "), lines));
}

TEST_F(HeaderLinesFileTest, CommitIfAbsentLosesToAFileCreatedAfterBegin) {
  DurableFileWriter writer(SPath("target"));
  ASSERT_TRUE(writer.Begin());
  ASSERT_EQ(writer.File().Write("mine", 4), 4);
  // The target was still absent at Begin, so only a check made at the commit itself can notice
  // this file.
  Put("target", "theirs"); // another writer got there first
  EXPECT_FALSE(writer.CommitIfAbsent());
  EXPECT_EQ(ReadFile("target"), "theirs");
  // The writer is still alive here, so the failed commit itself has removed the temporary file,
  // not the destructor.
  EXPECT_EQ(Names(), std::vector<std::string>{"target"});
}

} // namespace
} // namespace brask
