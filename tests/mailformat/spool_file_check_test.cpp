// The check of a spooled message file before it is processed or sent: a usable file, one gone, one
// of another kind (never opened in a way that waits), one whose size differs from the recorded one
// (or whose size was never recorded), each with its reason.
#include "foundation/platform/file_handle.h"
#include "mailformat/spool_file_check.h"
#include "mailformat/spool_folders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/mailformat/spool_home.h"

namespace brask {
namespace {

class SpoolFileCheckTest : public SpoolHomeTest {};

TEST_F(SpoolFileCheckTest, EachProblemWithItsReason) {
  const std::string text = "Subject: x\r\n\r\nbody\r\n";

  struct Case {
    const char* label;
    const char* name;
    int64_t recordedSize; // -1: not recorded
    SpoolFileProblem want;
    const char* wantReason;
  };

  const Case cases[] = {
      {"whole", "MSG00001.TXT", 20, SpoolFileProblem::kNone, ""},
      {"size never recorded (an older control file)", "MSG00002.TXT", -1, SpoolFileProblem::kNone,
       ""},
      {"cut short", "MSG00003.TXT", 20, SpoolFileProblem::kSizeDiffers,
       "it holds 5 bytes, but its control file recorded 20 bytes"},
      {"deleted", "MSG00004.TXT", 20, SpoolFileProblem::kMissing,
       "it is missing: No such file or directory (errno 2)"},
      {"a FIFO in its place", "MSG00005.TXT", 20, SpoolFileProblem::kNotRegular,
       "it is a FIFO, not a regular file"},
      {"a link in its place", "MSG00006.TXT", 20, SpoolFileProblem::kNotRegular,
       "it is a symbolic link, not a regular file"},
  };
  Put("MSG-OUT/MSG00001.TXT", text);
  Put("MSG-OUT/MSG00002.TXT", "any size");
  Put("MSG-OUT/MSG00003.TXT", "Subje");
  ASSERT_EQ(mkfifo(Path("MSG-OUT/MSG00005.TXT").c_str(), 0600), 0);
  ASSERT_EQ(symlink("MSG00001.TXT", Path("MSG-OUT/MSG00006.TXT").c_str()), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SpoolMessage message;
    message.messagePath = SpoolPath("MSG-OUT", c.name);
    if (c.recordedSize >= 0) {
      message.SetMessageSize(static_cast<uint64_t>(c.recordedSize));
    }
    SharedString reason;
    DiskFile file;
    EXPECT_EQ(CheckSpoolMessageFile(message, reason, &file), c.want);
    EXPECT_STREQ(reason.CStr(), c.wantReason);
    EXPECT_EQ(file.IsOpen(), c.want == SpoolFileProblem::kNone);
  }
  // A size recorded for another message file is not held against this one.
  SpoolMessage moved;
  moved.messagePath = SpoolPath("MSG-OUT", "MSG00001.TXT");
  moved.SetMessageSize(7);
  moved.messagePath = SpoolPath("MSG-OUT", "MSG00003.TXT");
  SharedString reason;
  EXPECT_EQ(CheckSpoolMessageFile(moved, reason), SpoolFileProblem::kNone);
  EXPECT_TRUE(std::filesystem::is_fifo(dir_ / "MSG-OUT/MSG00005.TXT"));
}

} // namespace
} // namespace brask
