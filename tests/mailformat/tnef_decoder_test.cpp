// The TNEF decoder over the streams of tests/fixtures/mailformat/tnef (make_tnef.py): names,
// unpacked bytes and meeting texts, dates in two zones across a change to summer time, the
// failures that keep no file, and the listings of `tnef` and `ytnefprint` for the well-formed
// streams.
#include "mailformat/tnef_decoder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "temp_context.h"
#include "tests/foundation/run_command.h"
#include "tests/foundation/zone_scope.h"

namespace brask {
namespace {

// Runs the TNEF decoder over stored streams and compares its results and the files it leaves on
// disk with expected values. The table tests and the comparison with the command line tools go
// through TnefTest::Decode, which copies names, file bytes and texts into a plain struct and
// deletes the unpacked files, so that the next call starts from an empty temporary folder. The
// tests of failure and of the file cap call the decoder directly. Meeting dates come out in local
// time, so tests that compare them set a zone first.
const std::string kTnefFixtures = std::string(BRASK_FIXTURES) + "/mailformat/tnef/";

// Flattens a list so that a table row can hold it as one string and a mismatch shows all of it:
// {"a", "b"} gives "a|b", an empty list an empty string.
std::string JoinedItems(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) {
    out += (out.empty() ? "" : "|") + item;
  }
  return out;
}

// names[i] and contents[i] belong to the same attachment. The bytes are kept instead of paths
// because Decode deletes the files.
struct Decoded {
  int result = 0;
  std::vector<std::string> names;
  std::vector<std::string> contents;
  std::vector<std::string> texts;
};

class TnefTest : public TempContextTest {
protected:
  // Decodes a fixture, reads and deletes the unpacked files, and checks that nothing else stays
  // in the temporary folder.
  Decoded Decode(const std::string& path) {
    WideStringArray names;
    StringArray files;
    StringArray texts;
    Decoded out;
    out.result = DecodeTnefFile(SharedString(path.c_str()), names, files, texts);
    EXPECT_EQ(names.Count(), files.Count());
    // Compared before the files are removed: a file on disk that the decoder did not list, or a
    // listed one that is absent, makes the counts differ.
    EXPECT_EQ(TempFiles().size(), files.Count());
    out.names = Utf8Lines(names);
    // The decoder's arrays count from 1, so the loops run up to and including Count().
    for (uint32_t i = 1; i <= files.Count(); ++i) {
      out.contents.push_back(BytesAt(*files.At(i)));
      std::filesystem::remove(Str(*files.At(i)));
    }
    for (uint32_t i = 1; i <= texts.Count(); ++i) {
      out.texts.push_back(Str(*texts.At(i)));
    }
    EXPECT_TRUE(TempFiles().empty());
    return out;
  }
};

TEST(TnefChecksumTest, SumsModulo65536) {
  // 300 bytes of 255 add up to 76,500, which passes 16 bits and leaves 10,964. The bytes have
  // their top bit set, so adding them as signed values would give another sum.
  const std::string bytes(300, '\xff');
  EXPECT_EQ(TnefChecksum(bytes.data(), bytes.size()), (300 * 255) % 65536);
  EXPECT_EQ(TnefChecksum("", 0), 0);
}

TEST_F(TnefTest, Streams) {
  ZoneScope zone("UTC");
  const std::string meetingTexts = "PR_MESSAGE_CLASS:IPM.Schedule.Meeting.Request|"
                                   "LID_WHERE:Room 4.01, Berlin|"
                                   "PR_START_DATE:2026-03-29 00:30|PR_START_DATE:29.03.2026 00:30|"
                                   "PR_END_DATE:2026-03-29 01:30|PR_END_DATE:29.03.2026 01:30";

  struct Case {
    const char* label;
    const char* file;
    int wantResult;
    std::string wantNames;
    std::string wantTexts;
  };

  const Case cases[] = {
      {"two attachments with UTF-16 long file names", "two_attachments.tnef", 1,
       "Grüße an Zoë.txt|résumé 2026.bin", ""},
      {"an attachment without any name", "unnamed.tnef", 1, "unknown.tnef", ""},
      {"26 bytes of data are not stored, 27 are", "attach_data_26_27.tnef", 1, "twenty-seven.bin",
       ""},
      {"meeting request", "meeting.tnef", 1, "agenda.txt", meetingTexts},
      {"embedded message with its own attachment", "embedded.tnef", 1, "outer.txt|inner.txt", ""},
      {"signature behind 16,380 junk bytes", "junk_16380.tnef", 1, "found.txt", ""},
      {"signature across a 16 KB boundary", "junk_16382.tnef", 1, "found.txt", ""},
      {"code page 1250 with 8-bit names", "codepage_1250.tnef", 1, "Žluťoučký kůň.txt", ""},
      {"control characters leave the name", "control_name.tnef", 1, "abc.txt", ""},
      {"attachment data at the message level are not stored", "message_level_data.tnef", 1, "", ""},
      {"16 embedded levels", "nested_16.tnef", 1, "deep.txt", ""},
      // The fuzz reproducer: an empty 8-bit string once passed a null pointer to memchr.
      {"empty 8-bit string property", "empty_string8.tnef", 1, "after.txt", "PR_MESSAGE_CLASS:"},
      {"wrong checksum on the last attribute", "bad_last_checksum.tnef", 0, "", ""},
      {"property count of 2^31", "property_count_2e31.tnef", 0, "", ""},
      {"17 embedded levels", "nested_17.tnef", 0, "", ""},
      {"40 embedded levels", "nested_40.tnef", 0, "", ""},
      {"no signature", "make_tnef.py", 0, "", ""},
      {"no file", "missing.tnef", 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Decoded got = Decode(kTnefFixtures + c.file);
    EXPECT_EQ(got.result, c.wantResult);
    EXPECT_EQ(JoinedItems(got.names), c.wantNames);
    // The table makes no claim about the texts of a failed decoding; only names are expected to be
    // empty then.
    if (c.wantResult == 1) {
      EXPECT_EQ(JoinedItems(got.texts), c.wantTexts);
    }
  }
  const Decoded two = Decode(kTnefFixtures + "two_attachments.tnef");
  ASSERT_EQ(two.contents.size(), 2u);
  EXPECT_EQ(two.contents[0], Fixture("tnef/two_attachments.1"));
  EXPECT_EQ(two.contents[1], Fixture("tnef/two_attachments.2"));
  const Decoded odd = Decode(kTnefFixtures + "attach_data_26_27.tnef");
  ASSERT_EQ(odd.contents.size(), 1u);
  EXPECT_EQ(odd.contents[0], std::string(27, 'y'));
}

TEST_F(TnefTest, MeetingDatesInLocalTime) {
  struct Case {
    const char* zone;
    std::string wantDates;
  };

  // 00:30 and 01:30 UTC on 29 March 2026: Berlin moves from +1 to +2 at 01:00 UTC.
  const Case cases[] = {
      {"UTC", "PR_START_DATE:2026-03-29 00:30|PR_START_DATE:29.03.2026 00:30|"
              "PR_END_DATE:2026-03-29 01:30|PR_END_DATE:29.03.2026 01:30"},
      {"Europe/Berlin", "PR_START_DATE:2026-03-29 01:30|PR_START_DATE:29.03.2026 01:30|"
                        "PR_END_DATE:2026-03-29 03:30|PR_END_DATE:29.03.2026 03:30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    ZoneScope zone(c.zone);
    const Decoded got = Decode(kTnefFixtures + "meeting.tnef");
    // The texts are the message class, the place and four dates, so at least two must exist before
    // begin() + 2 skips to the dates. In Berlin the one-hour meeting reads 01:30 to 03:30, as its
    // end lies behind the clock change.
    ASSERT_EQ(got.texts.size(), 6u);
    EXPECT_EQ(JoinedItems({got.texts.begin() + 2, got.texts.end()}), c.wantDates);
  }
}

TEST_F(TnefTest, FailureKeepsTextsButNoFiles) {
  WideStringArray names;
  StringArray files;
  StringArray texts;
  // Entries put in beforehand show that a failing call empties both arrays; with empty arrays, a
  // decoder that left them untouched would pass too.
  names.Append(WideString(u"before"));
  files.Append(SharedString("/nonexistent/before"));
  EXPECT_EQ(DecodeTnefFile(SharedString((kTnefFixtures + "bad_last_checksum.tnef").c_str()), names,
                           files, texts),
            0);
  EXPECT_EQ(names.Count(), 0u);
  EXPECT_EQ(files.Count(), 0u);
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(TnefTest, FileCapFailsTheDecoding) {
  WideStringArray names;
  StringArray files;
  StringArray texts;
  // The last argument caps the files at one while the stream holds two. The whole call fails, and
  // the file that was within the cap must not stay behind either.
  EXPECT_EQ(DecodeTnefFile(SharedString((kTnefFixtures + "two_attachments.tnef").c_str()), names,
                           files, texts, 1),
            0);
  EXPECT_TRUE(TempFiles().empty());
}

// The well-formed streams are listed alike by `tnef --list` (names) and `ytnefprint` (sizes),
// and `tnef` unpacks the same bytes.
TEST_F(TnefTest, AgreesWithTheTnefTools) {
  const char* files[] = {"two_attachments.tnef", "meeting.tnef", "meeting_smime.tnef"};
  for (const char* file : files) {
    SCOPED_TRACE(file);
    const Decoded got = Decode(kTnefFixtures + file);
    ASSERT_EQ(got.result, 1);
    int status = 0;
    const std::string listing = RunCommand("tnef --list -f " + kTnefFixtures + file, &status);
    ASSERT_EQ(status, 0);
    std::vector<std::string> toolNames;
    // Takes each line up to its first tab, or the whole line if it has none. A last line without a
    // line break gives npos as its end, so start is set to the size and the loop stops.
    for (size_t start = 0; start < listing.size();) {
      const size_t end = listing.find('\n', start);
      const std::string line = listing.substr(start, end - start);
      toolNames.push_back(line.substr(0, line.find('\t')));
      start = end == std::string::npos ? listing.size() : end + 1;
    }
    EXPECT_EQ(JoinedItems(toolNames), JoinedItems(got.names));

    const std::string printed = RunCommand("ytnefprint " + kTnefFixtures + file, &status);
    ASSERT_EQ(status, 0);
    std::vector<std::string> toolSizes;
    for (size_t at = printed.find("Attachment Size:"); at != std::string::npos;
         at = printed.find("Attachment Size:", at + 1)) {
      // "Attachment Size:" has 16 characters; the number starts after the blanks behind it and
      // runs to the next 'b', so "Attachment Size: 120b" yields "120".
      const size_t from = printed.find_first_not_of(' ', at + 16);
      toolSizes.push_back(printed.substr(from, printed.find('b', from) - from));
    }
    std::vector<std::string> sizes;
    for (const std::string& content : got.contents) {
      sizes.push_back(std::to_string(content.size()));
    }
    EXPECT_EQ(JoinedItems(toolSizes), JoinedItems(sizes));

    // This folder lies beside tmp/, since Decode counts all entries there. It is emptied for each
    // stream so that a file of an earlier one cannot stand in for one the tool failed to write.
    const std::string out = Path("unpacked");
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    RunCommand("tnef --overwrite -C " + out + " -f " + kTnefFixtures + file, &status);
    ASSERT_EQ(status, 0);
    for (size_t i = 0; i < got.names.size(); ++i) {
      // Comparing inside EXPECT_TRUE prints the name on a mismatch instead of both files' bytes.
      EXPECT_TRUE(BytesAt(out + "/" + got.names[i]) == got.contents[i]) << got.names[i];
    }
  }
}

} // namespace
} // namespace brask
