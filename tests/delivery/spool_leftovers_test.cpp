// What a crash leaves in the spool, sorted out at the start: a hand-made spool with a leftover of
// each kind shows what is removed, what is moved aside for the postmaster and what stays, with
// the log lines; a second start changes nothing more.
#include "delivery/spool_hand_off.h"
#include "delivery/spool_leftovers.h"
#include "foundation/date_time.h"
#include "foundation/durable_file_writer.h"
#include "foundation/log.h"
#include "foundation/platform/system_time.h"
#include "mailformat/spool_folders.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "tests/delivery/spool_log_home.h"
#include "tests/foundation/killed_durable_write.h"

namespace brask {
namespace {

class SpoolLeftoversTest : public SpoolLogHomeTest {
protected:
  // A message file and (withControl) its control file, listing recipients.
  void Message(const std::string& folder, const std::string& name, const std::string& body,
               bool withControl, const std::vector<std::string>& recipients = {"a@x.test"}) {
    Put(folder + "/" + name + ".TXT", body);
    if (!withControl) {
      return;
    }
    SpoolMessage message;
    message.messagePath = SpoolPath(folder, name + ".TXT");
    for (const std::string& address : recipients) {
      message.recipients.Append(EnvelopeRecipient(SharedString(address.c_str())));
    }
    ASSERT_TRUE(message.WriteControlFile(folder == "MSG-IN" ? kSpoolDirectionReceived
                                                            : kSpoolDirectionOutgoing));
  }

  // A hand-off record as a commit writes it.
  void Record(const std::string& folder, const std::string& name, const std::string& lines) {
    Put(folder + "/" + name + ".HND", "Brask hand-off 1\r\n" + lines + "end\r\n");
  }

  std::vector<std::string> FilesIn(const std::string& folder) const {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / folder, ignored)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // How many log lines hold text.
  size_t Logged(const std::string& text) {
    const std::vector<std::string> lines = sink_.Lines();
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find(text) != std::string::npos;
    }));
  }
};

TEST_F(SpoolLeftoversTest, EachKindIsRemovedKeptAsideOrLeft) {
  const std::string body = "Subject: kept\r\n\r\nthe only copy\r\n";
  // "MSG-IN": a received message whole (stays), with an attempt file (stays); a message file
  // without control file (aside), an empty one (removed), a control file and an attempt file
  // without message (removed), a cut receipt and a durable write's temporary file (removed).
  Message("MSG-IN", "MSG00001", body, true);
  Message("MSG-IN", "MSG00002", body, true);
  ASSERT_TRUE(WriteProcessingAttempts(SpoolPath("MSG-IN", "MSG00002.TXT"), 1));
  Message("MSG-IN", "MSG00003", body, false);
  Message("MSG-IN", "MSG00004", "\r\n", false);
  Message("MSG-IN", "MSG00005", body, true);
  std::filesystem::remove(dir_ / "MSG-IN/MSG00005.TXT");
  Put("MSG-IN/MSG00006.TRY", "2\r\n");
  Put("MSG-IN/MSG00007.TMP", "Received: from x\r\nSubj");
  Put("MSG-IN/.MSG00001.INX.ab12Cd", "half a control file");
  // "MSG-OUT": a queued message (stays); an output whose control file was never written and a
  // control file whose message file is gone (removed).
  Message("MSG-OUT", "MSG00011", body, true);
  Message("MSG-OUT", "MSG00012", body, false);
  Message("MSG-OUT", "MSG00013", body, true);
  std::filesystem::remove(dir_ / "MSG-OUT/MSG00013.TXT");
  // Hand-offs cut short: one whose outputs all have control files (completed: the source goes),
  // one whose output lacks its control file (undone: the output goes, the source stays), one
  // that narrows its source (completed: the source keeps one recipient), and a record that
  // cannot be read (left alone).
  Message("MSG-IN", "MSG00021", body, true, {"a@x.test", "b@y.test"});
  Message("MSG-OUT", "MSG00022", body, true, {"a@x.test", "b@y.test"});
  Record("MSG-OUT", "MSG00022",
         "source 1 MSG00021.TXT\r\nfate consume\r\noutput 2 MSG00022.TXT\r\n");
  Message("MSG-IN", "MSG00031", body, true, {"c@x.test"});
  Message("MSG-OUT", "MSG00032", body, false, {"c@x.test"});
  Record("MSG-OUT", "MSG00032",
         "source 1 MSG00031.TXT\r\nfate consume\r\noutput 2 MSG00032.TXT\r\n");
  Message("MSG-OUT", "MSG00041", body, true, {"d@x.test", "e@y.test"});
  Message("MSG-OUT", "MSG00042", body, true, {"e@y.test"});
  Record("MSG-OUT", "MSG00042",
         "source 2 MSG00041.TXT\r\nfate narrow\r\nrecipient d@x.test\r\noutput 2 MSG00042.TXT\r\n");
  Put("MSG-OUT/MSG00051.HND", "Brask hand-off 1\r\nsource 2 ../../etc/passwd\r\nend\r\n");
  // TEMP: a temporary file of the last run (removed), one of this run (stays), a file that is
  // not the gateway's (stays).
  std::filesystem::create_directories(dir_ / "TEMP");
  Put("TEMP/$TE0000A", "part");
  Put("TEMP/$TE0000B", "part");
  Put("TEMP/notes.txt", "mine");
  const timeval old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimes(Path("TEMP/$TE0000A").c_str(), old), 0);
  const FileTime start = ReadSystemFileTime();
  // Written after the start (a minute on, beyond any clock granularity).
  timeval later[2];
  ASSERT_EQ(gettimeofday(&later[0], nullptr), 0);
  later[0].tv_sec += 60;
  later[1] = later[0];
  ASSERT_EQ(utimes(Path("TEMP/$TE0000B").c_str(), later), 0);

  EXPECT_EQ(RecoverHandOffRecords(), 4U);
  EXPECT_EQ(SortOutSpoolLeftovers(), 8U);
  EXPECT_EQ(RemoveTemporaryLeftovers(SPath("TEMP"), start), 1U);

  EXPECT_EQ(FilesIn("MSG-IN"), (std::vector<std::string>{
                                   "MSG00001.INX", "MSG00001.TXT", "MSG00002.INX", "MSG00002.TRY",
                                   "MSG00002.TXT", "MSG00031.INX", "MSG00031.TXT"}));
  EXPECT_EQ(FilesIn("MSG-OUT"),
            (std::vector<std::string>{"MSG00011.ONX", "MSG00011.TXT", "MSG00022.ONX",
                                      "MSG00022.TXT", "MSG00041.ONX", "MSG00041.TXT",
                                      "MSG00042.ONX", "MSG00042.TXT", "MSG00051.HND"}));
  EXPECT_EQ(FilesIn("MSG-ASIDE"), std::vector<std::string>{"MSG00003.TXT"});
  EXPECT_EQ(ReadFile("MSG-ASIDE/MSG00003.TXT"), body);
  EXPECT_EQ(FilesIn("TEMP"), (std::vector<std::string>{"$TE0000B", "notes.txt"}));
  SpoolMessage narrowed;
  narrowed.controlPath = SpoolPath("MSG-OUT", "MSG00041.ONX");
  ASSERT_TRUE(narrowed.ReadControlFile(kSpoolDirectionOutgoing));
  ASSERT_EQ(narrowed.recipients.Count(), 1U);
  EXPECT_STREQ(narrowed.recipients.At(1)->address.CStr(), "d@x.test");

  EXPECT_EQ(Logged("interrupted hand-off of " + Path("MSG-IN/MSG00021.TXT") + " was completed"),
            1U);
  EXPECT_EQ(Logged("interrupted hand-off of " + Path("MSG-IN/MSG00031.TXT") + " was undone"), 1U);
  EXPECT_EQ(Logged("interrupted hand-off of " + Path("MSG-OUT/MSG00041.TXT") + " was completed"),
            1U);
  EXPECT_EQ(Logged("hand-off record " + Path("MSG-OUT/MSG00051.HND") + " cannot be read"), 1U);
  EXPECT_EQ(Logged("Moved aside to " + Path("MSG-ASIDE/") + ": " + Path("MSG-IN/MSG00003.TXT") +
                   " (" + std::to_string(body.size()) + " bytes), a message file without control"),
            1U);
  EXPECT_EQ(Logged("removed " + Path("MSG-IN/MSG00004.TXT") +
                   " (2 bytes), a message file without "
                   "content"),
            1U);
  for (const char* name : {"MSG-IN/MSG00005.INX", "MSG-OUT/MSG00013.ONX"}) {
    EXPECT_EQ(Logged("removed " + Path(name) + ", a control file whose message file is missing"),
              1U)
        << name;
  }
  EXPECT_EQ(Logged("removed " + Path("MSG-IN/MSG00006.TRY") +
                   ", an attempt file whose message file is missing"),
            1U);
  EXPECT_EQ(Logged("removed " + Path("MSG-IN/MSG00007.TMP") + " (22 bytes), a temporary file"), 1U);
  EXPECT_EQ(Logged("removed " + Path("MSG-IN/.MSG00001.INX.ab12Cd") + " (19 bytes), a temporary"),
            1U);
  EXPECT_EQ(Logged("removed " + Path("MSG-OUT/MSG00012.TXT") + " (" + std::to_string(body.size()) +
                   " bytes), a message file of MSG-OUT without control file"),
            1U);
  EXPECT_EQ(Logged("removed 1 temporary files left in " + Path("TEMP/")), 1U);

  // A second start: the unreadable record is logged again and nothing else happens.
  sink_.Clear();
  EXPECT_EQ(RecoverHandOffRecords(), 1U);
  EXPECT_EQ(SortOutSpoolLeftovers(), 0U);
  EXPECT_EQ(RemoveTemporaryLeftovers(SPath("TEMP"), start), 0U);
  EXPECT_EQ(sink_.Lines().size(), 1U);
  EXPECT_EQ(FilesIn("MSG-ASIDE"), std::vector<std::string>{"MSG00003.TXT"});
}

// A durable write killed in the middle leaves its temporary file beside the target; the start
// removes those of the gateway's own names in the temporary folder and in the three spool
// folders, never the only copy of anything (the target or the copy's source still holds it). A
// hidden name of another form, and the temporary file of a write still going on, stay.
TEST_F(SpoolLeftoversTest, TemporaryFilesOfKilledDurableWritesGoAndNothingElse) {
  for (const char* folder : {"TEMP", "MSG-ASIDE"}) {
    std::filesystem::create_directories(dir_ / folder);
  }

  struct Killed {
    const char* target;
    bool logged; // one line per file (the spool folders); the temporary folder logs a count
  };

  const Killed killed[] = {
      {"TEMP/$TE0000A", false},       {"TEMP/MSG0000B.TXT", false},
      {"MSG-IN/MSG0000C.INX", true},  {"MSG-OUT/MSG0000D.ONX", true},
      {"MSG-OUT/MSG0000D.HND", true}, {"MSG-ASIDE/MSG0000E-1.TXT", true},
  };
  std::vector<std::filesystem::path> temporaries;
  for (const Killed& k : killed) {
    const std::filesystem::path temporary = KillDurableWrite(dir_ / k.target, "cut short");
    ASSERT_FALSE(temporary.empty()) << k.target;
    temporaries.push_back(temporary);
  }
  const std::vector<std::string> lookAlikes = {
      "TEMP/.notes.txt.abcdef",      "TEMP/.$TE0000A.abc",
      "TEMP/.$TE0000AB.abcdef",      "MSG-IN/.MSGnotes",
      "MSG-IN/.MSG0000C.XYZ.abcdef", "MSG-OUT/.MSG0000D.ONX.abcdefg",
      "MSG-ASIDE/.MSG0000E.TXT.abc", "MSG-ASIDE/.notes"};
  for (const std::string& name : lookAlikes) {
    Put(name, "not the gateway's");
  }
  // Writes going on: their temporary files are held.
  DurableFileWriter tempWrite(SPath("TEMP/$TE0000F"));
  DurableFileWriter spoolWrite(SPath("MSG-IN/MSG0000G.INX"));
  ASSERT_TRUE(tempWrite.Begin());
  ASSERT_TRUE(spoolWrite.Begin());
  // Everything in the temporary folder lies before this start.
  const timeval old[2] = {{1000000000, 0}, {1000000000, 0}};
  for (const auto& entry : std::filesystem::directory_iterator(dir_ / "TEMP")) {
    ASSERT_EQ(utimes(entry.path().c_str(), old), 0) << entry.path();
  }
  const FileTime start = ReadSystemFileTime();

  EXPECT_EQ(SortOutSpoolLeftovers(), 4U);
  EXPECT_EQ(RemoveTemporaryLeftovers(SPath("TEMP"), start), 2U);

  for (size_t i = 0; i < temporaries.size(); ++i) {
    EXPECT_FALSE(std::filesystem::exists(temporaries[i])) << temporaries[i];
    if (killed[i].logged) {
      EXPECT_EQ(Logged("removed " + temporaries[i].string() +
                       " (9 bytes), a temporary file of an unfinished write"),
                1U)
          << temporaries[i];
    }
  }
  EXPECT_EQ(Logged("removed 2 temporary files left in " + Path("TEMP/")), 1U);
  for (const std::string& name : lookAlikes) {
    EXPECT_EQ(ReadFile(name), "not the gateway's") << name;
  }
  for (const DurableFileWriter* writer : {&tempWrite, &spoolWrite}) {
    EXPECT_TRUE(std::filesystem::exists(writer->TempPath().CStr())) << writer->TempPath().CStr();
  }
  EXPECT_EQ(sink_.Lines().size(), 5U);
}

// Moving aside keeps every file of the message under one base name, also when that name is
// taken in the aside folder already.
TEST_F(SpoolLeftoversTest, MovedAsideUnderAFreeName) {
  Message("MSG-IN", "MSG00001", "first", true);
  ASSERT_TRUE(WriteProcessingAttempts(SpoolPath("MSG-IN", "MSG00001.TXT"), 3));
  std::filesystem::create_directories(dir_ / "MSG-ASIDE");
  Put("MSG-ASIDE/MSG00001.TXT", "an earlier one");
  EXPECT_TRUE(MoveMessageAside(SpoolPath("MSG-IN", "MSG00001.TXT"),
                               SpoolPath("MSG-IN", "MSG00001.INX"),
                               AsideReasonText(AsideReason::kProcessingCrashed, 2)));
  EXPECT_TRUE(FilesIn("MSG-IN").empty());
  EXPECT_EQ(FilesIn("MSG-ASIDE"), (std::vector<std::string>{"MSG00001-1.INX", "MSG00001-1.TRY",
                                                            "MSG00001-1.TXT", "MSG00001.TXT"}));
  EXPECT_EQ(ReadFile("MSG-ASIDE/MSG00001-1.TXT"), "first");
  EXPECT_EQ(Logged("(5 bytes), its processing ended the program at 2 runs in a row"), 1U);
  EXPECT_FALSE(MoveMessageAside(SpoolPath("MSG-IN", "MSG00009.TXT"), SharedString(),
                                AsideReasonText(AsideReason::kNoControlFile)));
  EXPECT_EQ(Logged("could not be moved aside"), 1U);
}

// Names that are no regular file are never opened (a FIFO without a writer would hold the start
// for ever): a message file of that kind goes aside with its control file (removed without one),
// so does a message whose control file is of that kind, a link goes aside, any other such name is
// removed,
// each with a line naming the file and what it is. Attempt files go with the message file that
// this clean-up removes, and in "MSG-OUT", where none belongs, always.
TEST_F(SpoolLeftoversTest, OtherKindsOfFilesAndAttemptFiles) {
  const std::string body = "Subject: kept\r\n\r\nthe only copy\r\n";
  ASSERT_EQ(mkfifo(Path("MSG-OUT/MSG99992.TXT").c_str(), 0600), 0); // no control file
  Message("MSG-OUT", "MSG00001", body, true);
  std::filesystem::remove(dir_ / "MSG-OUT/MSG00001.TXT");
  ASSERT_EQ(mkfifo(Path("MSG-OUT/MSG00001.TXT").c_str(), 0600), 0); // with its control file
  Message("MSG-IN", "MSG00002", body, true);
  std::filesystem::rename(dir_ / "MSG-IN/MSG00002.TXT", dir_ / "target.txt");
  ASSERT_EQ(symlink(Path("target.txt").c_str(), Path("MSG-IN/MSG00002.TXT").c_str()), 0);
  Message("MSG-IN", "MSG00003", body, true);
  std::filesystem::remove(dir_ / "MSG-IN/MSG00003.INX");
  ASSERT_EQ(mkfifo(Path("MSG-IN/MSG00003.INX").c_str(), 0600), 0); // a FIFO as control file
  ASSERT_EQ(mkfifo(Path("MSG-IN/MSG00004.HND").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/etc/hostname", Path("MSG-OUT/notes").c_str()), 0);
  // An empty received message file and its attempt file; a stray attempt file in "MSG-OUT".
  Message("MSG-IN", "MSG00005", "", false);
  Put("MSG-IN/MSG00005.TRY", "1\r\n");
  Message("MSG-OUT", "MSG00006", body, true);
  Put("MSG-OUT/MSG00006.TRY", "2\r\n");

  // The hand-off records are read first: a FIFO among them is not opened either.
  auto recovered = std::async(std::launch::async, [] { return RecoverHandOffRecords(); });
  auto sorted = std::async(std::launch::async, [&] {
    recovered.wait();
    return SortOutSpoolLeftovers();
  });
  if (sorted.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    // Opened after all: give every FIFO a writer that ends at once, so that the test ends.
    for (const char* fifo : {"MSG-OUT/MSG99992.TXT", "MSG-OUT/MSG00001.TXT", "MSG-IN/MSG00003.INX",
                             "MSG-IN/MSG00004.HND"}) {
      const int writer = open(Path(fifo).c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) {
        close(writer);
      }
    }
    FAIL() << "the clean-up waited on a FIFO";
  }
  EXPECT_EQ(sorted.get(), 9U);

  EXPECT_EQ(FilesIn("MSG-IN"), std::vector<std::string>{});
  EXPECT_EQ(FilesIn("MSG-OUT"), (std::vector<std::string>{"MSG00006.ONX", "MSG00006.TXT"}));
  EXPECT_EQ(FilesIn("MSG-ASIDE"),
            (std::vector<std::string>{"MSG00001.ONX", "MSG00001.TXT", "MSG00002.INX",
                                      "MSG00002.TXT", "MSG00003.INX", "MSG00003.TXT", "notes"}));
  EXPECT_TRUE(std::filesystem::is_fifo(dir_ / "MSG-ASIDE/MSG00001.TXT"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "MSG-ASIDE/MSG00002.TXT"));
  EXPECT_EQ(ReadFile("target.txt"), body);
  EXPECT_EQ(ReadFile("MSG-ASIDE/MSG00003.TXT"), body);

  EXPECT_EQ(Logged("removed " + Path("MSG-OUT/MSG99992.TXT") +
                   ", it is a FIFO, not a regular file: it holds no message to keep"),
            1U);
  EXPECT_EQ(Logged("removed " + Path("MSG-IN/MSG00004.HND") + ", it is a FIFO"), 1U);
  EXPECT_EQ(Logged(": " + Path("MSG-OUT/MSG00001.TXT") + " (0 bytes), it is a FIFO, not a regular"),
            1U);
  EXPECT_EQ(Logged(": " + Path("MSG-IN/MSG00002.TXT") + " (" + std::to_string(body.size()) +
                   " bytes), it is a symbolic link, not a regular file"),
            1U);
  EXPECT_EQ(Logged(": " + Path("MSG-IN/MSG00003.TXT") + " (" + std::to_string(body.size()) +
                   " bytes), its control file cannot be read"),
            1U);
  EXPECT_EQ(Logged(": " + Path("MSG-OUT/notes") + " ("), 1U);
  EXPECT_EQ(Logged("removed " + Path("MSG-IN/MSG00005.TXT") + " (0 bytes)"), 1U);
  EXPECT_EQ(Logged("removed " + Path("MSG-IN/MSG00005.TRY") +
                   ", an attempt file whose message file is missing"),
            1U);
  EXPECT_EQ(Logged("removed " + Path("MSG-OUT/MSG00006.TRY") +
                   ", an attempt file in MSG-OUT, where none belongs"),
            1U);

  sink_.Clear();
  EXPECT_EQ(SortOutSpoolLeftovers(), 0U);
  EXPECT_TRUE(sink_.Lines().empty());
}

// A message whose file cannot be used leaves the spool: moved aside with its control file and
// attempt file when there is anything to keep, its control file and attempt file removed when the
// message file is gone (no report is made up for mail deleted on purpose).
TEST_F(SpoolLeftoversTest, UnusableMessageIsMovedAsideOrItsControlFileRemoved) {
  Message("MSG-IN", "MSG00001", "cut", true);
  ASSERT_TRUE(WriteProcessingAttempts(SpoolPath("MSG-IN", "MSG00001.TXT"), 0));
  Message("MSG-OUT", "MSG00002", "gone", true);
  std::filesystem::remove(dir_ / "MSG-OUT/MSG00002.TXT");

  EXPECT_TRUE(SetAsideUnusableMessage(SpoolPath("MSG-IN", "MSG00001.TXT"),
                                      SpoolPath("MSG-IN", "MSG00001.INX"),
                                      SpoolFileProblem::kSizeDiffers, "its reason"));
  EXPECT_TRUE(SetAsideUnusableMessage(SpoolPath("MSG-OUT", "MSG00002.TXT"),
                                      SpoolPath("MSG-OUT", "MSG00002.ONX"),
                                      SpoolFileProblem::kMissing, "it is missing"));
  EXPECT_TRUE(FilesIn("MSG-IN").empty());
  EXPECT_TRUE(FilesIn("MSG-OUT").empty());
  EXPECT_EQ(FilesIn("MSG-ASIDE"),
            (std::vector<std::string>{"MSG00001.INX", "MSG00001.TRY", "MSG00001.TXT"}));
  EXPECT_EQ(Logged(": " + Path("MSG-IN/MSG00001.TXT") + " (3 bytes), its reason"), 1U);
  EXPECT_EQ(Logged("Spool: " + Path("MSG-OUT/MSG00002.TXT") +
                   " cannot be used, it is missing; nothing of the message is left: its control "
                   "file " +
                   Path("MSG-OUT/MSG00002.ONX") + " was removed and no report is sent"),
            1U);
  // Both files deleted: only the entry is left, and the line says so.
  EXPECT_TRUE(SetAsideUnusableMessage(SpoolPath("MSG-OUT", "MSG00003.TXT"),
                                      SpoolPath("MSG-OUT", "MSG00003.ONX"),
                                      SpoolFileProblem::kMissing, "it is missing"));
  EXPECT_EQ(Logged("Spool: " + Path("MSG-OUT/MSG00003.TXT") +
                   " cannot be used, it is missing; its control file " +
                   Path("MSG-OUT/MSG00003.ONX") +
                   " is gone as well: the message is dropped and no report is sent"),
            1U);
}

} // namespace
} // namespace brask
