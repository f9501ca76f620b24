// The parser's archive step over mail made by python3's email package (make_archive_mail.py):
// zip and RAR attachments listed into parts right after them, nested archives listed in turn,
// the entry details, the 1000-position bound, the extraction budget, and no temporary file left
// once the parser is gone.
#include "foundation/status_codes.h"
#include "mailformat/file_type_probe.h"
#include "mailformat/mail_message.h"
#include "mailformat/mime_parser.h"
#include "mailformat/rar_library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "archive_support.h"
#include "temp_context.h"
#include "tests/foundation/cannot_run.h"
#include "tests/foundation/small_file_system.h"

namespace brask {
namespace {

constexpr uint64_t kList = kParseListArchives;
constexpr uint64_t kListAndExtract = kParseListArchives | kParseExtractArchives;

// Parts as "kind:detail:fileType:name", a "+" after the name when the part has a file, joined by
// "|".
std::string ArchivePartRows(const MailMessage& message, uint32_t from = 1) {
  std::string out;
  for (uint32_t i = from; i <= message.parts.Count(); ++i) {
    const MimePartInfo& part = *message.parts.At(i);
    out += (i > from ? "|" : "") + std::to_string(part.kind) + ":" + std::to_string(part.detail) +
           ":" + std::to_string(part.fileType) + ":" + Utf8(part.displayName) +
           (part.Path().IsEmpty() ? "" : "+");
  }
  return out;
}

// One parse of a table: the option word and the parts it must give.
struct OptionsCase {
  const char* label;
  uint64_t options;
  std::string wantParts;
};

class ArchivePartsTest : public TempContextTest {
protected:
  void SetUp() override {
    TempContextTest::SetUp();
    std::filesystem::create_directories(Path("src"));
  }

  void TearDown() override {
    (void)RarLibrary::Stop();
    TempContextTest::TearDown();
  }

  std::string Shell(const std::string& command) const { return ShellIn(Path("src"), command); }

  static std::string Script(const std::string& name) {
    return "python3 '" + std::string(BRASK_FIXTURES) + "/mailformat/" + name + "'";
  }

  // Writes "message.eml" with the files of src/ as attachments.
  void MakeMail(const std::string& files) const {
    Shell(Script("archive/make_archive_mail.py") + " mail ../message.eml " + files);
  }

  int Parse(MimeParser& parser, MailMessage& message, uint64_t options) const {
    int32_t counter = 0;
    return ParseMessageFile(parser, SPath("message.eml"), message, &counter, false, &options);
  }

  // The zip of the parser's own example: 'a.exe' (a PE program) and 'inner.zip' (holding
  // docs/a.txt).
  void MakeExampleZip() const {
    Shell(Script("probe/make_executables.py") + " . && cp pe.exe a.exe");
    Shell("mkdir -p docs && printf 'text' > docs/a.txt && zip -q inner.zip docs/a.txt");
    Shell("zip -q example.zip a.exe inner.zip");
  }
};

TEST_F(ArchivePartsTest, ZipEntriesFollowTheirArchive) {
  MakeExampleZip();
  MakeMail("example.zip");

  const OptionsCase cases[] = {
      {"not listed without the option", 0, "0:0:20:example.zip+"},
      {"nested archives only", kList,
       "0:0:20:example.zip+|13:0:2:a.exe|13:0:20:inner.zip+|13:0:2:a.txt"},
      {"every entry", kListAndExtract,
       "0:0:20:example.zip+|13:0:11:a.exe+|13:0:20:inner.zip+|13:0:1:a.txt+"},
  };
  for (const OptionsCase& c : cases) {
    SCOPED_TRACE(c.label);
    {
      MimeParser parser(true);
      MailMessage message;
      ASSERT_EQ(Parse(parser, message, c.options), kOk);
      EXPECT_EQ(ArchivePartRows(message), c.wantParts);
      // Every file a part names is listed for deletion.
      uint32_t files = 0;
      for (uint32_t i = 1; i <= message.parts.Count(); ++i) {
        files += message.parts.At(i)->Path().IsEmpty() ? 0 : 1;
      }
      EXPECT_EQ(parser.PartFiles().Count(), files);
      EXPECT_EQ(TempFiles().size(), files);
    }
    EXPECT_TRUE(TempFiles().empty()) << "the parser's destruction leaves no file";
  }
}

TEST_F(ArchivePartsTest, EntryDetails) {
  Shell("printf 'x%.0s' $(seq 1 3000) > big.txt && printf 'secret' > s.txt");
  Shell("zip -q -e -P pw encrypted.zip s.txt && zip -q -Z bzip2 bzip2.zip big.txt");
  Shell("cp '" + RarFixturePath("rar5_split_after.rar") + "' split.rar");
  ASSERT_EQ(RarLibrary::Start(), 1);
  MakeMail("encrypted.zip bzip2.zip split.rar");
  MimeParser parser(true);
  MailMessage message;
  ASSERT_EQ(Parse(parser, message, kListAndExtract), kOk);
  EXPECT_EQ(ArchivePartRows(message), "0:0:20:encrypted.zip+|13:1:2:s.txt|0:0:20:bzip2.zip+|"
                                      "13:2:2:big.txt|0:0:21:split.rar+|14:3:2:movie.bin");
}

TEST_F(ArchivePartsTest, RarEntriesAreKind14) {
  Shell("cp '" + RarFixturePath("rar5_files.rar") + "' files.rar");
  ASSERT_EQ(RarLibrary::Start(), 1);
  MakeMail("files.rar");

  const OptionsCase cases[] = {
      {"nested archives only", kList,
       "0:0:21:files.rar+|14:0:2:readme.md|14:0:2:hello.txt|14:0:21:Inner.RAR+|"
       "14:0:2:inner.txt"},
      {"every entry", kListAndExtract,
       "0:0:21:files.rar+|14:0:1:readme.md+|14:0:1:hello.txt+|14:0:21:Inner.RAR+|"
       "14:0:1:inner.txt+"},
  };
  for (const OptionsCase& c : cases) {
    SCOPED_TRACE(c.label);
    MimeParser parser(true);
    MailMessage message;
    ASSERT_EQ(Parse(parser, message, c.options), kOk);
    EXPECT_EQ(ArchivePartRows(message), c.wantParts);
  }
}

TEST_F(ArchivePartsTest, RarWithoutTheReaderIsProbedButNotListed) {
  Shell("cp '" + RarFixturePath("rar5_files.rar") + "' files.rar");
  (void)RarLibrary::Stop();
  MakeMail("files.rar");
  MimeParser parser(true);
  MailMessage message;
  ASSERT_EQ(Parse(parser, message, kListAndExtract), kOk);
  EXPECT_EQ(ArchivePartRows(message), "0:0:21:files.rar+");
}

TEST_F(ArchivePartsTest, DeepNestingStopsAtPosition1000) {
  Shell(Script("archive/make_archive_mail.py") + " nested deep.zip 1200");
  MakeMail("deep.zip");
  {
    MimeParser parser(true);
    MailMessage message;
    ASSERT_EQ(Parse(parser, message, kList), kOk);
    ASSERT_EQ(message.parts.Count(), 1001U);
    // Position 1000 was listed; the entry it added at 1001 was not visited.
    EXPECT_EQ(ArchivePartRows(message, 1000), "13:0:20:level201.zip+|13:0:20:level200.zip+");
  }
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(ArchivePartsTest, NestedBombStopsAtTheBudget) {
  Shell(Script("archive/make_archive_mail.py") + " bomb bomb.zip 20");
  MakeMail("bomb.zip");
  constexpr uint64_t kBudget = 50ULL * 1024 * 1024;
  MimeParser parser(true);
  parser.SetArchiveBudget(kBudget);
  MailMessage message;
  ASSERT_EQ(Parse(parser, message, kListAndExtract), kOk);
  ASSERT_EQ(message.parts.Count(), 1U + 10U + 100U);
  uint64_t written = 0;
  uint32_t zeroEntries = 0;
  uint32_t extracted = 0;
  for (uint32_t i = 2; i <= message.parts.Count(); ++i) {
    const MimePartInfo& part = *message.parts.At(i);
    EXPECT_EQ(part.kind, kPartInZip);
    if (!part.Path().IsEmpty()) {
      written += std::filesystem::file_size(Str(part.Path()));
    }
    if (Utf8(part.displayName).rfind("zeros", 0) == 0) {
      ++zeroEntries;
      extracted += part.Path().IsEmpty() ? 0 : 1;
    }
  }
  EXPECT_EQ(zeroEntries, 100U) << "every entry is listed";
  EXPECT_LE(written, kBudget);
  EXPECT_EQ(extracted, 2U) << "two 20 MB entries fit into what the inner zips left";
}

TEST_F(ArchivePartsTest, EmbeddedMessagesShareTheBudget) {
  MakeExampleZip();
  MakeMail("example.zip");
  // The same message once at the top and once inside it as message/rfc822 (under a boundary of
  // its own). The embedded message is parsed first.
  Shell("python3 -c \"import email, email.policy, sys; "
        "inner = email.message_from_bytes(open('../message.eml','rb').read(), "
        "policy=email.policy.default); inner.set_boundary('outer-boundary'); "
        "inner.add_attachment(email.message_from_bytes("
        "open('../message.eml','rb').read(), policy=email.policy.default)); "
        "open('../message.eml','wb').write(inner.as_bytes())\"");
  const uint64_t exampleBytes = std::filesystem::file_size(Path("src/a.exe")) +
                                std::filesystem::file_size(Path("src/inner.zip")) + 4;
  MimeParser parser(true);
  parser.SetArchiveBudget(exampleBytes);
  MailMessage message;
  ASSERT_EQ(Parse(parser, message, kListAndExtract), kOk);
  // The embedded message's entries took the whole budget: the outer zip's entries are listed
  // without files.
  EXPECT_EQ(ArchivePartRows(message),
            "0:0:20:example.zip+|13:0:2:a.exe|13:0:2:inner.zip|6:0:1:rfc822.eml+|"
            "7:0:20:example.zip+|7:0:11:a.exe+|7:0:20:inner.zip+|7:0:1:a.txt+");
}

// An entry that finds no room in the temporary folder (a small file system there) is not known
// whole: the parse says so with a status of a lack of storage instead of listing the name alone,
// so that no check takes the entry's content for looked at. That holds when a smaller entry after
// it fits into the room the failed one gave back, and in a RAR archive, whose listing used to
// end there as at damaged data, leaving the entries after it unlisted. With room the same parses
// succeed and list every entry.
TEST_F(ArchivePartsTest, EntryWithoutRoomFailsTheParseAsALackOfStorage) {
  struct Case {
    const char* label;
    const char* make; // the command that writes packed.zip or packed.rar in src/
    const char* attachment;
    uint64_t options;
    size_t room; // of the small temporary folder: the attachment fits, its entry does not
    std::string wantPartsWithRoom;
  };

  const std::string padded = Script("archive/make_rar_fixtures.py") + " padded packed.rar 200000";
  const Case cases[] = {
      {"zip of one entry", "head -c 400000 /dev/zero > setup.exe && zip -q packed.zip setup.exe",
       "packed.zip", kListAndExtract, 64 * 1024, "0:0:20:packed.zip+|13:0:1:setup.exe+"},
      {"zip whose small last entry fits",
       "head -c 400000 /dev/zero > setup.exe && echo hi > readme.txt && "
       "zip -q packed.zip setup.exe readme.txt",
       "packed.zip", kListAndExtract, 64 * 1024,
       "0:0:20:packed.zip+|13:0:1:setup.exe+|13:0:2:readme.txt+"},
      {"rar with an entry after the big one", padded.c_str(), "packed.rar", kList, 320 * 1024,
       "0:0:21:packed.rar+|14:0:1:x.rar+|14:0:2:evil.exe"},
  };
  ASSERT_EQ(RarLibrary::Start(), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Shell(std::string("rm -f packed.* && ") + c.make);
    MakeMail(c.attachment);
    for (const bool room : {false, true}) {
      SCOPED_TRACE(room ? "room" : "no room");
      SmallFileSystem small;
      std::string whyNot;
      if (!room && !small.Mount(Path("tmp"), c.room, whyNot)) {
        BRASK_CANNOT_RUN(kNeedsRoot) << whyNot;
      }
      MimeParser parser(true);
      MailMessage message;
      const int status = Parse(parser, message, c.options);
      EXPECT_EQ(IsParseResourceFailure(status), !room) << status;
      if (room) {
        EXPECT_EQ(status, kOk);
        EXPECT_EQ(ArchivePartRows(message), c.wantPartsWithRoom);
      }
    }
  }
}

} // namespace
} // namespace brask
