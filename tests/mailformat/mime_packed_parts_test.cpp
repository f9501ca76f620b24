// ParseMessageFile over mail that carries BinHex parts without a transfer encoding and TNEF
// attachments in base64 (python3's email package wrapped the fixtures of
// tests/fixtures/mailformat/binhex and tnef): the parts' kinds, names, details and files, the
// message flags and meeting texts, and no temporary file beyond the listed part files.
#include "foundation/status_codes.h"
#include "mailformat/mail_message.h"
#include "mailformat/mime_parser.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "temp_context.h"
#include "tests/foundation/zone_scope.h"

namespace brask {
namespace {

// Parts as "kind:detail:name", joined by "|".
std::string PackedPartRows(const MailMessage& message) {
  std::string out;
  for (uint32_t i = 1; i <= message.parts.Count(); ++i) {
    const MimePartInfo& part = *message.parts.At(i);
    out += (i > 1 ? "|" : "") + std::to_string(part.kind) + ":" + std::to_string(part.detail) +
           ":" + Utf8(part.displayName);
  }
  return out;
}

std::string TextRows(const StringArray& texts) {
  std::string out;
  for (uint32_t i = 1; i <= texts.Count(); ++i) {
    out += (i > 1 ? "|" : "") + Str(*texts.At(i));
  }
  return out;
}

class PackedPartsTest : public TempContextTest {
protected:
  int Parse(MimeParser& parser, MailMessage& message, const std::string& fixture) {
    Put("message.eml", Fixture(fixture));
    int32_t counter = 0;
    const uint64_t options = 0;
    return ParseMessageFile(parser, SPath("message.eml"), message, &counter, false, &options);
  }
};

TEST_F(PackedPartsTest, PartsTable) {
  ZoneScope zone("UTC");
  const std::string hello = "Hello from a Mac.\r\nSecond line.\r\n";

  struct Case {
    const char* label;
    const char* fixture;
    uint32_t wantFlags;
    std::string wantParts;
    std::string wantMeetingTexts;
    std::string wantLastPartBytes; // "*" when not compared
  };

  const Case cases[] = {
      {"BinHex named by its header", "binhex/mail_binhex_header_name.eml", 0x1, "0:0:hello.txt", "",
       hello},
      {"BinHex named by the MIME header", "binhex/mail_binhex_mime_name.eml", 0x1,
       "0:0:from-mime.txt", "", hello},
      {"BinHex without any name", "binhex/mail_binhex_nameless.eml", 0x1, "0:0:unknown.txt", "",
       hello},
      {"BinHex that does not decode is kept", "binhex/mail_binhex_broken.eml", 0x1,
       "0:0:unknown.hqx", "", "*"},
      {"BinHex with a transfer encoding is an ordinary part", "binhex/mail_binhex_7bit.eml", 0x1,
       "0:0:kept.hqx", "", "*"},
      {"TNEF with two attachments", "tnef/mail_two_attachments.eml", 0x1 | 0x4,
       "2:0:WINMAIL.DAT|3:0:Grüße an Zoë.txt|3:0:résumé 2026.bin", "",
       Fixture("tnef/two_attachments.2")},
      {"TNEF meeting cancellation with smime.p7m", "tnef/mail_meeting_smime.eml",
       0x1 | 0x4 | 0x8000 | 0x100000, "2:0:WINMAIL.DAT|3:5:smime.p7m|3:0:notes.TXT",
       "PR_MESSAGE_CLASS:IPM.Schedule.Meeting.Canceled|LID_WHERE:Room 4.01, Berlin|"
       "PR_START_DATE:2026-03-29 00:30|PR_START_DATE:29.03.2026 00:30|"
       "PR_END_DATE:2026-03-29 01:30|PR_END_DATE:29.03.2026 01:30",
       "notes\r\n"},
      {"TNEF that does not decode adds nothing", "tnef/mail_bad_checksum.eml", 0x1 | 0x4,
       "2:0:WINMAIL.DAT", "", "*"},
      {"only the first TNEF part is unpacked", "tnef/mail_two_tnef_parts.eml", 0x1 | 0x4 | 0x8000,
       "2:0:WINMAIL.DAT|2:0:WINMAIL.DAT|3:0:agenda.txt",
       "PR_MESSAGE_CLASS:IPM.Schedule.Meeting.Request|LID_WHERE:Room 4.01, Berlin|"
       "PR_START_DATE:2026-03-29 00:30|PR_START_DATE:29.03.2026 00:30|"
       "PR_END_DATE:2026-03-29 01:30|PR_END_DATE:29.03.2026 01:30",
       "1. Budget\r\n2. Plans\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MimeParser parser(true);
    MailMessage message;
    ASSERT_EQ(Parse(parser, message, c.fixture), kOk);
    EXPECT_EQ(message.flags, c.wantFlags);
    EXPECT_EQ(PackedPartRows(message), c.wantParts);
    EXPECT_EQ(TextRows(message.meetingTexts), c.wantMeetingTexts);
    ASSERT_GT(message.parts.Count(), 0u);
    if (c.wantLastPartBytes != "*") {
      EXPECT_EQ(BytesAt(message.parts.At(message.parts.Count())->Path()), c.wantLastPartBytes);
    }
    // Once every part has its file, every file in the temporary folder is a listed part file.
    for (uint32_t i = 1; i <= message.parts.Count(); ++i) {
      (void)message.parts.At(i)->Path();
    }
    EXPECT_EQ(TempFiles().size(), parser.PartFiles().Count());
    parser.DeletePartFiles();
    EXPECT_TRUE(TempFiles().empty());
  }
}

TEST_F(PackedPartsTest, BrokenBinHexIsKeptAsItsLines) {
  MimeParser parser(true);
  MailMessage message;
  ASSERT_EQ(Parse(parser, message, "binhex/mail_binhex_broken.eml"), kOk);
  ASSERT_EQ(message.parts.Count(), 1u);
  // Every line of the part with CR LF: the file's own lines and the empty line that python's
  // email package writes before the delimiter.
  EXPECT_EQ(BytesAt(message.parts.At(1)->Path()), Fixture("binhex/bad_data_crc.hqx") + "\r\n");
}

// The run-length layer draws on the parser's budget of expanded bytes.
TEST_F(PackedPartsTest, RunBombIsKeptAsText) {
  const std::string bomb = Fixture("binhex/run_bomb.hqx");
  Put("message.eml", "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                     "Content-Type: application/mac-binhex40; name=bomb.bin\r\n\r\n" +
                         bomb + "\r\n--b--\r\n");
  MimeParser parser(true);
  parser.SetInflateLimit(1024 * 1024);
  MailMessage message;
  int32_t counter = 0;
  const uint64_t options = 0;
  ASSERT_EQ(ParseMessageFile(parser, SPath("message.eml"), message, &counter, false, &options),
            kOk);
  EXPECT_EQ(PackedPartRows(message), "0:0:unknown.hqx");
  EXPECT_EQ(TempFiles().size(), 1u);
}

// A copy of a BinHex part that cannot be written stops the walk with its status and leaves no
// file (the file size limit of a child process makes the write fail).
TEST_F(PackedPartsTest, UnwritableCopyLeavesNoFile) {
  std::string lines;
  for (int i = 0; i < 5000; ++i) {
    lines += std::string(64, 'A') + "\r\n";
  }
  Put("message.eml", "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                     "Content-Type: application/mac-binhex40\r\n\r\n" +
                         lines + "--b\r\n\r\nafter\r\n--b--\r\n");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    (void)signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 100000;
    setrlimit(RLIMIT_FSIZE, &limit);
    MimeParser parser(false);
    MailMessage message;
    int32_t counter = 0;
    const uint64_t options = 0;
    const int result =
        ParseMessageFile(parser, SPath("message.eml"), message, &counter, false, &options);
    _exit(result == kStatusWalkBinHexWrite && message.parts.Count() == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(TempFiles().empty());
}

} // namespace
} // namespace brask
