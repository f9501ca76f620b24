// Control files: the writer's bytes against golden files (no, one and three recipients, DSN
// fields, eleven and blank reply lines, line breaks inside fields), the reader on both layouts
// and on damaged files, relocation into the current spool folder, the listing of a stage, and the
// retry state written in place.
#include "foundation/crash_point.h"
#include "foundation/ip_address.h"
#include "foundation/path_helpers.h"
#include "mailformat/spool_folders.h"
#include "mailformat/spool_message.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/foundation/cannot_run.h"
#include "tests/foundation/ip_text.h"
#include "tests/gateway/full_spool.h"
#include "tests/mailformat/golden_ref.h"
#include "tests/mailformat/spool_home.h"

namespace brask {
namespace {

using R = EnvelopeRecipient;

// Golden files lie under the fixtures folder that the build passes in as BRASK_FIXTURES, so the
// tests do not depend on the directory they are started from.
std::filesystem::path RefPath(const std::string& name) {
  return std::filesystem::path(BRASK_FIXTURES) / "mailformat" / "control" / name;
}

// Replaces each occurrence from left to right in the by-value copy. `from` must not be empty: an
// empty string is found at every position and the loop would not end.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a replacement that itself contains `from` is
  // not replaced again.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Builds a recipient or a sender: for a sender the third argument is the ENVID, kept in the same
// `dsnText` field as a recipient's ORCPT. The flags are not derived from the text, so a caller has
// to pass HasOrcpt or HasEnvid as well. A null pointer leaves `dsnText` as constructed, while ""
// stands for a parameter that was given empty.
R Recipient(const char* address, uint32_t dsnFlags = 0, const char* orcpt = nullptr) {
  R recipient{SharedString(address)};
  recipient.dsnFlags = dsnFlags;
  if (orcpt != nullptr) {
    recipient.dsnText = SharedString(orcpt);
  }
  return recipient;
}

// Adds to the spool folder fixture what a control file test needs: a message with its file on
// disk, the written bytes in a form that does not depend on the folder, and control files put
// together line by line for the reader.
class ControlFileTest : public SpoolHomeTest {
protected:
  // A message whose message file exists in MSG-OUT.
  SpoolMessage Message(const std::string& name) {
    // The content is 20 bytes long (10 + 2 for the subject line, 2 for the blank line, 4 + 2 for
    // the body). MessageSizeIsRecordedOnceForItsFile expects exactly this number, so a change here
    // has to be carried over there.
    Put("MSG-OUT/" + name + ".TXT", "Subject: x\r\n\r\nbody\r\n");
    SpoolMessage message;
    message.messagePath = SpoolPath("MSG-OUT", name + ".TXT");
    return message;
  }

  // The control file's bytes with the program folder written as "<HOME>/".
  std::string ControlBytes(const SpoolMessage& message) const {
    // ReadFile takes a path relative to the program folder, so the prefix is skipped by its
    // length. This needs a `controlPath` that already starts with Home(), which holds only after a
    // successful WriteControlFile. Putting "<HOME>/" for the real folder lets the same golden
    // bytes match wherever the test spool lies.
    return Replace(ReadFile(message.controlPath.CStr() + Home().size()), Home(), "<HOME>/");
  }

  // Writes a control file of the given lines (numbered from 1; missing ones empty) and count.
  SharedString PutLines(const std::string& name, const std::map<int, std::string>& lines, int count,
                        const char* end = "\r\n") {
    // Lines numbered above `count` are dropped, and the last line gets its line end too, so
    // `count` is exactly the number of line ends in the file. The bare file name is returned,
    // which leaves it to the reader to find the folder from the direction.
    std::string text;
    for (int n = 1; n <= count; ++n) {
      const auto found = lines.find(n);
      text += (found == lines.end() ? "" : found->second) + end;
    }
    Put("MSG-OUT/" + name, text);
    return SharedString(name.c_str());
  }
};

TEST_F(ControlFileTest, WriterMatchesGoldenFiles) {
  // `fill` sets fields on a message that already has its message file; the control file is then
  // written and compared with `ref`.
  struct Case {
    const char* label;
    const char* ref;
    std::function<void(SpoolMessage&)> fill;
  };

  const std::vector<Case> cases = {
      {"no recipients, nothing set", "empty.ref", [](SpoolMessage&) {}},
      {"one recipient with ORCPT, sender with ENVID and RET", "one.ref",
       [](SpoolMessage& m) {
         m.queueTime = 1000000;
         m.flags = SpoolMessage::ReceivedOverTls | SpoolMessage::SlsPassed;
         m.messageId = SharedString("1A2B");
         m.tlsCipher = SharedString("TLSv1.3 TLS_AES_256_GCM_SHA384 256");
         // The sender's ENVID travels in `dsnText`, with HasEnvid saying that it was given and
         // RetHeaders carrying the RET choice.
         m.sender = Recipient("s@example.org", R::HasEnvid | R::RetHeaders, "env-17");
         m.priority = 2;
         m.peer = HostAddresses::FromName(SharedString("mx.example.org"));
         m.peer.SetAddress(Address("192.0.2.7"));
         m.heloName = SharedString("mx.example.org");
         m.expiry = 1432000;
         m.recipients.Append(
             Recipient("a@example.net", R::HasOrcpt | R::NotifyFailure, "rfc822;a+b@example.net"));
       }},
      {"three recipients, eleven replies with a blank one, IPv6 peer", "three.ref",
       [](SpoolMessage& m) {
         m.originNote = SharedString("from the pipeline");
         m.peer = HostAddresses::FromName(SharedString("v6.example.org"));
         m.peer.SetAddress(Address("2001:db8::1"));
         m.slsResult = SharedString("listed");
         m.nextTry = 2000;
         m.attempts = 4;
         m.lastStatus = -3;
         m.lastError = SharedString("4.4.1");
         // One reply more than the writer keeps, with the third one blank. The number of lines in
         // the file must not depend on either, which the line count below checks.
         for (int i = 1; i <= 11; ++i) {
           m.lastReplies.Append(
               SharedString(i == 3 ? "" : ("451 line " + std::to_string(i)).c_str()));
         }
         m.recipients.Append(Recipient("a@example.net", R::NotifyNever));
         m.recipients.Append(Recipient("", 0)); // never written
         // ORCPT present but empty: the flag is set and the text is "", unlike the recipient
         // below, which has no ORCPT at all.
         m.recipients.Append(Recipient("b@example.net", R::HasOrcpt, ""));
         m.recipients.Append(Recipient("c@example.com", R::NotifySuccess | R::NotifyDelay));
       }},
      {"line breaks and control bytes inside fields stay on their lines", "breaks.ref",
       [](SpoolMessage& m) {
         m.heloName = SharedString("evil\r\nhelo");
         // The length is passed because the text holds a NUL: a, NUL, b, LF, c are five bytes, and
         // a plain C string would end after the "a".
         m.messageId = SharedString::FromBytes("a\0b\nc", 5);
         // One reply that holds two lines. Were its line break written as it is, every later line
         // would move down by one and the reader would take the wrong fields.
         m.lastReplies.Append(SharedString("550 one\r\n550 two"));
         m.recipients.Append(Recipient("a@example.net", R::HasOrcpt, "rfc822;x\r\ny\tz"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SpoolMessage message = Message("MSG0A1B2");
    c.fill(message);
    ASSERT_TRUE(message.WriteControlFile(kSpoolDirectionOutgoing));
    EXPECT_STREQ(message.controlPath.CStr(), (Home() + "MSG-OUT/MSG0A1B2.ONX").c_str());
    const std::string bytes = ControlBytes(message);
    const size_t lines = static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
    size_t written = 0;
    for (uint32_t i = 1; i <= message.recipients.Count(); ++i) {
      written += message.recipients.At(i)->address.IsBlank() ? 0 : 1;
    }
    // The fixed part has 55 lines and each recipient with an address adds ten. "three.ref" has
    // four recipients, one of them blank, so 55 + 10 * 3 = 85 lines; "breaks.ref" has one, so 65,
    // and a line break leaking out of a field would raise that number.
    EXPECT_EQ(lines, 55 + 10 * written);
    ExpectMatchesRef(RefPath(c.ref), bytes);
  }
}

// The extension follows the direction given to each write, not the one used before: the same
// message gets .INX and then .ONX. A value that is neither direction, here 7, is treated as
// outgoing. Without a message path there is nothing to derive the name from, so the write fails
// and `controlPath` stays empty.
TEST_F(ControlFileTest, DirectionChoosesTheExtension) {
  SpoolMessage message = Message("MSG00001");
  ASSERT_TRUE(message.WriteControlFile(kSpoolDirectionReceived));
  EXPECT_STREQ(FileNameOfPath(message.controlPath).CStr(), "MSG00001.INX");
  ASSERT_TRUE(message.WriteControlFile(7));
  EXPECT_STREQ(FileNameOfPath(message.controlPath).CStr(), "MSG00001.ONX");
  SpoolMessage blank;
  EXPECT_FALSE(blank.WriteControlFile(kSpoolDirectionOutgoing));
  EXPECT_TRUE(blank.controlPath.IsEmpty());
}

TEST_F(ControlFileTest, WrittenFilesReadBack) {
  SpoolMessage written = Message("MSG0A1B2");
  // Above 2147483647, the largest signed 32-bit number, but within the unsigned range: a reader
  // that parsed the time as a signed 32-bit value would not give it back.
  written.queueTime = 4000000000u;
  written.flags = SpoolMessage::SenderAuthenticated;
  written.messageId = SharedString("ID");
  written.sender = Recipient("s@example.org", R::HasEnvid | R::RetFull, "env");
  written.priority = 5;
  written.peer = HostAddresses::FromName(SharedString("v6.example.org"));
  written.peer.SetAddress(Address("2001:db8::1"));
  written.expiry = 77;
  written.lastStatus = -5;
  // Replies 1 to 11, the second a single space. The file takes 1 to 10; on reading the blank one
  // is dropped and the rest move up, which leaves nine: the second is "3" and the ninth is "10".
  for (int i = 1; i <= 11; ++i) {
    written.lastReplies.Append(SharedString(i == 2 ? " " : std::to_string(i).c_str()));
  }
  written.recipients.Append(Recipient("a@example.net", R::HasOrcpt | R::NotifyDelay, "rfc822;a"));
  written.recipients.Append(Recipient("b@example.net"));
  // Differs from the 5 set on the reading message below, so the last check can tell a kept value
  // from one that came out of the file.
  written.spfResult = 3;
  ASSERT_TRUE(written.WriteControlFile(kSpoolDirectionOutgoing));

  SpoolMessage read;
  read.spfResult = 5; // not in the file: stays
  // Only the file name is handed over. The reader has to find the folder from the direction and
  // put the full path back into `controlPath`.
  read.controlPath = FileNameOfPath(written.controlPath);
  ASSERT_TRUE(read.ReadControlFile(kSpoolDirectionOutgoing));
  EXPECT_TRUE(read.controlPath.Equals(written.controlPath));
  EXPECT_TRUE(read.messagePath.Equals(written.messagePath));
  EXPECT_EQ(read.queueTime, 4000000000u);
  EXPECT_EQ(read.flags, SpoolMessage::SenderAuthenticated);
  EXPECT_STREQ(read.messageId.CStr(), "ID");
  EXPECT_STREQ(read.sender.address.CStr(), "s@example.org");
  EXPECT_EQ(read.sender.dsnFlags, R::HasEnvid | R::RetFull);
  EXPECT_STREQ(read.sender.dsnText.CStr(), "env");
  EXPECT_EQ(read.priority, 5);
  EXPECT_STREQ(read.peer.name.CStr(), "v6.example.org");
  EXPECT_TRUE(read.peer.FirstAddress().Equals(Address("2001:db8::1")));
  EXPECT_EQ(read.expiry, 77u);
  EXPECT_EQ(read.lastStatus, -5);
  // Only ten replies are written, and the blank one disappears on reading.
  ASSERT_EQ(read.lastReplies.Count(), 9u);
  EXPECT_STREQ(read.lastReplies.At(2)->CStr(), "3");
  EXPECT_STREQ(read.lastReplies.At(9)->CStr(), "10");
  ASSERT_EQ(read.recipients.Count(), 2u);
  EXPECT_STREQ(read.recipients.At(1)->dsnText.CStr(), "rfc822;a");
  EXPECT_EQ(read.recipients.At(1)->dsnFlags, R::HasOrcpt | R::NotifyDelay);
  EXPECT_EQ(read.recipients.At(2)->dsnFlags, 0u);
  EXPECT_EQ(read.spfResult, 5);
}

// A recipient that has the message and is owed only its relayed success notice keeps that state
// and the host that took the message on the two lines after its ORCPT; its block keeps its ten
// lines, so that the lines a reader before the state reads stand where they stood.
TEST_F(ControlFileTest, SuccessNoticeOwedReadsBack) {
  SpoolMessage written = Message("MSG0A1B3");
  R owed = Recipient("a@example.net", R::NotifySuccess);
  // Only the first recipient is owed a notice. The second has the same DSN flags without it, so
  // the two blocks show that the state lines do not follow from the flags.
  owed.successNoticeOwed = true;
  owed.relayedTo = SharedString("mx.internal.test");
  written.recipients.Append(owed);
  written.recipients.Append(Recipient("b@example.net", R::NotifySuccess));
  ASSERT_TRUE(written.WriteControlFile(kSpoolDirectionOutgoing));
  std::vector<std::string> lines;
  std::istringstream text(ControlBytes(written));
  // getline cuts at LF and leaves the CR at the end of each line, hence the "\r" in the expected
  // texts.
  for (std::string line; std::getline(text, line);) {
    lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), 75u);
  EXPECT_EQ(lines[55], "a@example.net\r");
  EXPECT_EQ(lines[56], "16\r");
  EXPECT_EQ(lines[58], "1\r");
  EXPECT_EQ(lines[59], "mx.internal.test\r");
  EXPECT_EQ(lines[65], "b@example.net\r");
  EXPECT_EQ(lines[68], "\r");
  EXPECT_EQ(lines[69], "\r");

  SpoolMessage read;
  read.controlPath = FileNameOfPath(written.controlPath);
  ASSERT_TRUE(read.ReadControlFile(kSpoolDirectionOutgoing));
  ASSERT_EQ(read.recipients.Count(), 2u);
  EXPECT_TRUE(read.recipients.At(1)->successNoticeOwed);
  EXPECT_STREQ(read.recipients.At(1)->relayedTo.CStr(), "mx.internal.test");
  EXPECT_EQ(read.recipients.At(1)->dsnFlags, R::NotifySuccess);
  EXPECT_FALSE(read.recipients.At(2)->successNoticeOwed);
  EXPECT_TRUE(read.recipients.At(2)->relayedTo.IsEmpty());
}

TEST_F(ControlFileTest, ReaderOnHandWrittenFiles) {
  const std::string msg = "<HOME>/MSG-OUT/MSG00001.TXT";
  // The reader refuses a control file whose message file does not exist, so this file has to be
  // there for any case that expects success.
  Put("MSG-OUT/MSG00001.TXT", "x\r\n");

  struct Case {
    const char* label;
    // Keyed by line number from 1; "<HOME>/" is put in place of the program folder, which is known
    // only at run time.
    std::map<int, std::string> lines;
    int count;
    const char* end;
    bool wantRead;
    // Null where the read is refused, as there is nothing further to look at.
    std::function<void(const SpoolMessage&)> check;
  };

  const std::vector<Case> cases = {
      {"a file of 54 lines is refused", {{2, msg}, {13, "1"}}, 54, "\r\n", false, nullptr},
      {"55 lines: no recipients",
       {{2, msg}, {13, " +1x"}},
       55,
       "\r\n",
       true,
       [](const SpoolMessage& m) { EXPECT_EQ(m.recipients.Count(), 0u); }},
      {"priority 7 keeps the caller's",
       {{2, msg}, {13, "1"}, {22, "7"}},
       55,
       "\r\n",
       true,
       [](const SpoolMessage& m) { EXPECT_EQ(m.priority, 3); }},
      {"DSN flags 2 with an empty ENVID",
       {{2, msg}, {13, "1"}, {23, "6"}},
       55,
       "\r\n",
       true,
       [](const SpoolMessage& m) {
         // The flag alone tells that an ENVID was given. An empty text must not clear it, nor may
         // a further flag appear.
         EXPECT_EQ(m.sender.dsnFlags, R::HasEnvid);
         EXPECT_TRUE(m.sender.dsnText.IsEmpty());
       }},
      {"the all-ones address gives a peer without address",
       {{2, msg}, {13, "1"}, {27, "255.255.255.255"}},
       55,
       "\r\n",
       true,
       [](const SpoolMessage& m) {
         // The address text stays as the peer's name, and the address list still has one entry,
         // whose family is none; code that looks at the first entry has to check its family.
         EXPECT_STREQ(m.peer.name.CStr(), "255.255.255.255");
         ASSERT_EQ(m.peer.addresses.Count(), 1u);
         EXPECT_EQ(m.peer.addresses.At(1)->family, kIpFamilyNone);
       }},
      {"LF line ends, duplicate and short trailing blocks",
       {{2, msg},
        {13, "1"},
        {56, "a@example.net"},
        {57, "4"},
        {58, "rfc822;a"},
        {66, "A@EXAMPLE.NET"},
        {76, "b@example.net"},
        {77, "x"}},
       77,
       "\n",
       true,
       [](const SpoolMessage& m) {
         ASSERT_EQ(m.recipients.Count(), 1u);
         EXPECT_STREQ(m.recipients.At(1)->dsnText.CStr(), "rfc822;a");
       }},
      {"line 8 records the message file's size",
       {{2, msg}, {8, "3"}, {13, "1"}},
       55,
       "\r\n",
       true,
       [](const SpoolMessage& m) {
         // The size is kept together with the path of the file it was taken from, so that a later
         // write can tell whether it still belongs to the message.
         EXPECT_EQ(m.messageSize, 3);
         EXPECT_TRUE(m.messageSizePath.Equals(m.messagePath));
       }},
      {"an empty line 8 (a file of an older version): size unknown",
       {{2, msg}, {13, "1"}},
       55,
       "\r\n",
       true,
       [](const SpoolMessage& m) { EXPECT_EQ(m.messageSize, -1); }},
      {"a line 8 that is no number: size unknown, nothing held against the file",
       {{2, msg}, {8, "12x"}, {13, "1"}},
       55,
       "\r\n",
       true,
       [](const SpoolMessage& m) { EXPECT_EQ(m.messageSize, -1); }},
      {"the message file is gone",
       {{2, "<HOME>/MSG-OUT/MSG00002.TXT"}, {13, "1"}},
       55,
       "\r\n",
       false,
       nullptr},
      {"twelve lines are too few", {{2, msg}}, 12, "\r\n", false, nullptr},
      {"old layout, 13 lines: no recipients",
       {{2, msg}, {3, "s@example.org"}, {4, "1"}, {5, "100"}, {9, "61"}, {11, "2"}},
       13,
       "\r\n",
       true,
       [](const SpoolMessage& m) {
         // The old layout has its own line numbers: sender on 3, priority on 4, queue time on 5,
         // last status on 9, attempts on 11. It yields no message size, so that stays at -1.
         EXPECT_EQ(m.recipients.Count(), 0u);
         EXPECT_STREQ(m.sender.address.CStr(), "s@example.org");
         EXPECT_EQ(m.priority, 1);
         EXPECT_EQ(m.queueTime, 100u);
         EXPECT_EQ(m.lastStatus, 61);
         EXPECT_EQ(m.attempts, 2u);
         EXPECT_EQ(m.messageSize, -1);
       }},
      {"old layout peer columns and recipients",
       {{2, msg},
        {10, "192.0.2.9      |mx.example.org"},
        {13, "0"},
        {14, "a@example.net"},
        {15, "A@example.net"},
        {16, "b@example.net"}},
       16,
       "\r\n",
       true,
       [](const SpoolMessage& m) {
         EXPECT_STREQ(m.peer.name.CStr(), "mx.example.org");
         EXPECT_TRUE(m.peer.FirstAddress().Equals(Address("192.0.2.9")));
         EXPECT_EQ(m.recipients.Count(), 2u);
       }},
      {"old layout origin note in the peer line",
       {{2, msg}, {10, "192.0.2.9      |note"}, {12, "8"}, {13, "0"}},
       13,
       "\r\n",
       true,
       [](const SpoolMessage& m) {
         EXPECT_STREQ(m.originNote.CStr(), "192.0.2.9      |note");
         EXPECT_TRUE(m.peer.name.IsEmpty());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::map<int, std::string> lines;
    for (const auto& [n, text] : c.lines) {
      lines[n] = Replace(text, "<HOME>/", Home());
    }
    SpoolMessage message;
    message.controlPath = PutLines("MSG00001.ONX", lines, c.count, c.end);
    EXPECT_EQ(message.ReadControlFile(kSpoolDirectionOutgoing), c.wantRead);
    // An empty std::function throws when it is called, so the cases without a check have to be
    // passed over.
    if (c.check) {
      c.check(message);
    }
  }
}

// The message file's size goes into line 8 with the first control file beside it and stays the
// recorded one at every later write (a file cut short afterwards does not change it); a message
// given another message file records that file's size; without a message file the line is empty.
TEST_F(ControlFileTest, MessageSizeIsRecordedOnceForItsFile) {
  SpoolMessage message = Message("MSG00001");
  ASSERT_TRUE(message.WriteControlFile(kSpoolDirectionOutgoing));
  EXPECT_EQ(message.messageSize, 20);
  // Looks at what is on the disk through a fresh message, since the size held in `message` would
  // be right even if the file were not.
  const auto line8 = [&] {
    SpoolMessage read;
    read.controlPath = message.controlPath;
    EXPECT_TRUE(read.ReadControlFile(kSpoolDirectionOutgoing));
    return read.messageSize;
  };
  EXPECT_EQ(line8(), 20);
  // The file is now 3 bytes long while the record says 20. The next write must keep 20: the record
  // is what shows that the file was cut short, and measuring again would lose that.
  Put("MSG-OUT/MSG00001.TXT", "cut");
  message.attempts = 1;
  ASSERT_TRUE(message.WriteControlFile(kSpoolDirectionOutgoing));
  EXPECT_EQ(line8(), 20);
  SpoolMessage copy(message);
  EXPECT_EQ(copy.messageSize, 20);

  Put("MSG-OUT/MSG00002.TXT", "a longer processed copy\r\n");
  // The copy still carries 20, but for the old path. As the path no longer matches, the new file
  // is measured: 23 characters and the line end make 25.
  copy.messagePath = SpoolPath("MSG-OUT", "MSG00002.TXT");
  ASSERT_TRUE(copy.WriteControlFile(kSpoolDirectionOutgoing));
  EXPECT_EQ(copy.messageSize, 25);

  SpoolMessage received;
  received.messagePath = SpoolPath("MSG-IN", "MSG00003.TXT"); // written after its control file
  // The message file does not exist yet, so the writer cannot measure it and has to take the size
  // it is told.
  received.SetMessageSize(123);
  ASSERT_TRUE(received.WriteControlFile(kSpoolDirectionReceived, false, false));
  EXPECT_NE(ReadFile("MSG-IN/MSG00003.INX").find("\r\n\r\n123\r\n\r\n"), std::string::npos);
  SpoolMessage none;
  // Neither a file nor a size given: the write still succeeds, and the size stays unknown instead
  // of becoming 0.
  none.messagePath = SpoolPath("MSG-IN", "MSG00004.TXT");
  ASSERT_TRUE(none.WriteControlFile(kSpoolDirectionReceived));
  EXPECT_EQ(none.messageSize, -1);
  none.Reset(false);
  EXPECT_EQ(none.messageSize, -1);
  EXPECT_TRUE(none.messageSizePath.IsEmpty());
}

TEST_F(ControlFileTest, FilesOfAnotherProgramFolderAreReadFromTheCurrentSpool) {
  Put("MSG-IN/MSG000AB.TXT", "x\r\n");
  std::map<int, std::string> lines = {{1, "/old/place/MSG-IN/MSG000AB.INX"},
                                      {2, "/old/place/MSG-IN/MSG000AB.TXT"},
                                      {13, "1"},
                                      {56, "a@example.net"}};
  std::string text;
  // 55 fixed lines and one whole block of ten. The text is built here because PutLines writes to
  // MSG-OUT only, and this file belongs in MSG-IN.
  for (int n = 1; n <= 65; ++n) {
    text += lines[n] + "\r\n";
  }
  Put("MSG-IN/MSG000AB.INX", text);
  SpoolMessage message;
  message.controlPath = SharedString("/elsewhere/MSG000AB.INX");
  ASSERT_TRUE(message.ReadControlFile(kSpoolDirectionReceived));
  EXPECT_STREQ(message.controlPath.CStr(), (Home() + "MSG-IN/MSG000AB.INX").c_str());
  EXPECT_STREQ(message.messagePath.CStr(), (Home() + "MSG-IN/MSG000AB.TXT").c_str());
  EXPECT_EQ(message.recipients.Count(), 1u);
  // The same file name looked up in the other stage is not there.
  SpoolMessage other;
  other.controlPath = SharedString("MSG000AB.INX");
  EXPECT_FALSE(other.ReadControlFile(kSpoolDirectionOutgoing));
}

TEST_F(ControlFileTest, ListingTakesTheStagesControlFilesOnly) {
  // Empty files are enough: the listing goes by name and does not require a readable control file.
  Put("MSG-OUT/MSG00001.ONX", "");
  Put("MSG-OUT/MSG00002.ONX", "");
  Put("MSG-OUT/MSG00001.TXT", "");
  Put("MSG-OUT/.MSG00003.ONX.Ab12Cd", ""); // a replacement being written
  Put("MSG-IN/MSG00004.INX", "");
  // The name fits the pattern, but it is a directory and must be left out.
  std::filesystem::create_directory(Path("MSG-OUT/DIR.ONX"));
  StringArray names;
  // The listing replaces what the array holds. This entry must be gone after the first call, and
  // the two outgoing names after the second.
  names.Append(SharedString("stale"));
  ListSpoolControlFiles(kSpoolDirectionOutgoing, names);
  std::vector<std::string> got;
  for (uint32_t i = 1; i <= names.Count(); ++i) {
    got.emplace_back(names.At(i)->CStr());
  }
  // A directory is read in no particular order, so the names are sorted before they are compared.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"MSG00001.ONX", "MSG00002.ONX"}));
  ListSpoolControlFiles(kSpoolDirectionReceived, names);
  ASSERT_EQ(names.Count(), 1u);
  EXPECT_STREQ(names.At(1)->CStr(), "MSG00004.INX");
}

// A control file rewritten with fewer recipients while its file system has no room for the
// temporary file of a durable write (a small file system on "MSG-OUT", filled): it is rewritten in
// the blocks it has and keeps its size, so that the recipients dropped from it are gone from the
// disk at once. Killed at each step of that rewrite (a child process armed at the crash point),
// the file is either unreadable (named no message file: set aside at the next start, never
// delivered again) or holds the new recipients. A text longer than the file is not written.
TEST_F(ControlFileTest, RewriteWithoutRoomGoesInPlace) {
  struct Case {
    const char* label;
    const char* crashAt; // nullptr: not killed
    std::vector<const char*> newRecipients;
    // Compared only where the write runs to its end; a killed child returns no result.
    bool wantWritten;
    std::vector<std::string> wantRead; // empty: the file cannot be read
  };

  const Case cases[] = {
      {"fewer recipients", nullptr, {"r1@corp.test"}, true, {"r1@corp.test"}},
      {"killed once line 2 is blank", "spool:blank", {"r1@corp.test"}, false, {}},
      {"killed after the rest", "spool:rewrite", {"r1@corp.test"}, false, {}},
      {"killed after the restore", "spool:restore", {"r1@corp.test"}, true, {"r1@corp.test"}},
      {"a longer text",
       nullptr,
       {"r1@corp.test", "r0-served-first@corp.test", "another-recipient@corp.test"},
       false,
       {"r0-served-first@corp.test", "r1@corp.test"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FullSpoolFolder spool;
    std::string whyNot;
    if (!spool.Mount(dir_ / "MSG-OUT", whyNot)) {
      BRASK_CANNOT_RUN(kNeedsRoot) << whyNot;
    }
    // Comes after the mount: files written to MSG-OUT before it would be hidden under the mounted
    // file system.
    SpoolMessage message = Message("MSG00001");
    message.recipients.Append(Recipient("r0-served-first@corp.test"));
    message.recipients.Append(Recipient("r1@corp.test"));
    ASSERT_TRUE(message.WriteControlFile(kSpoolDirectionOutgoing));
    const std::string before = ReadFile("MSG-OUT/MSG00001.ONX");
    // Filled only now, so the first control file is written with room to spare and the next write
    // finds none.
    ASSERT_TRUE(spool.Fill());
    message.recipients.Clear();
    for (const char* address : c.newRecipients) {
      message.recipients.Append(Recipient(address));
    }
    if (c.crashAt == nullptr) {
      EXPECT_EQ(message.WriteControlFile(kSpoolDirectionOutgoing), c.wantWritten);
    } else {
      // The kill must hit a process of its own. The child has a copy of the message, with the
      // recipients already changed, and works on the same file system, so the parent can look at
      // what the child left on the disk.
      const pid_t child = fork();
      if (child == 0) {
        // Armed in the child only, so the parent's writes in this and later cases do not stop at
        // the crash point.
        ArmCrashPoints(SharedString(c.crashAt), SharedString(), SharedString());
        const CrashScope scope("spool", SharedString());
        // _exit leaves without running the test framework's cleanup a second time. Getting here at
        // all means that the crash point was not reached; the parent then sees a normal exit
        // instead of SIGKILL and the test fails.
        _exit(message.WriteControlFile(kSpoolDirectionOutgoing) ? 0 : 3);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    }
    const std::string after = ReadFile("MSG-OUT/MSG00001.ONX");
    EXPECT_EQ(after.size(), before.size()) << "rewritten in the blocks it had";
    // A refused rewrite must leave every byte as it was. The killed cases are left out, because
    // there the file may already have been changed in part.
    if (!c.wantWritten && c.crashAt == nullptr) {
      EXPECT_EQ(after, before);
    }
    SpoolMessage read;
    read.controlPath = message.controlPath;
    // An empty `wantRead` means that the read itself must fail, not that it gives a message
    // without recipients.
    EXPECT_EQ(read.ReadControlFile(kSpoolDirectionOutgoing), !c.wantRead.empty());
    if (!c.wantRead.empty()) {
      std::vector<std::string> addresses;
      for (uint32_t i = 1; i <= read.recipients.Count(); ++i) {
        addresses.emplace_back(read.recipients.At(i)->address.CStr());
      }
      EXPECT_EQ(addresses, c.wantRead);
    }
    spool.Free();
  }
}

// The retry state of a queued message goes into its file in place only where nothing but those
// lines changes, in one sector: the file is the same file afterwards (no replacement) and holds
// exactly what the writer would write. Anything else is left for a whole replacement, the file
// untouched.
TEST_F(ControlFileTest, RetryStateIsWrittenInPlaceOnlyWhereNothingElseChanges) {
  struct Case {
    const char* label;
    std::function<void(SpoolMessage&)> change;
    RetryStateWrite want;
  };

  // 604 characters are more than a sector of 512 bytes, so whatever follows this reply lies in a
  // later sector than the start of the retry state.
  const std::string longReply = "451 " + std::string(600, 'a');
  const Case cases[] = {
      {"next try and attempts, same length",
       [](SpoolMessage& m) {
         // 1800000000 becomes 1800000300 and 9 becomes 4: both keep their number of digits, so no
         // later byte moves.
         m.nextTry += 300;
         m.attempts = 4;
       },
       RetryStateWrite::kWritten},
      {"nothing changed", [](SpoolMessage&) {}, RetryStateWrite::kWritten},
      {"another status of the same length", [](SpoolMessage& m) { m.lastStatus = 10060; },
       RetryStateWrite::kWritten},
      {"attempts 9 to 10: longer", [](SpoolMessage& m) { m.attempts = 10; },
       RetryStateWrite::kWholeFile},
      {"another reply line", [](SpoolMessage& m) { m.lastReplies.Append(SharedString("x")); },
       RetryStateWrite::kWholeFile},
      {"a recipient changed, same length",
       [](SpoolMessage& m) { m.recipients.At(1)->address = SharedString("r2@corp.test"); },
       RetryStateWrite::kWholeFile},
      {"the flags changed, same length", [](SpoolMessage& m) { m.flags = 8; },
       RetryStateWrite::kWholeFile},
      {"changes in two sectors",
       [](SpoolMessage& m) {
         // The next try lies in the first sector of the retry state and the second reply behind
         // the long one in the next. Both keep their length, so the sector boundary is the only
         // reason to refuse.
         m.nextTry += 300;
         *m.lastReplies.At(2) = SharedString("451 c");
       },
       RetryStateWrite::kWholeFile},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string name = "MSG0000" + std::to_string(++number);
    SpoolMessage message = Message(name);
    message.recipients.Append(Recipient("r1@corp.test"));
    message.expiry = 1800086400;
    message.nextTry = 1800000000;
    message.attempts = 9;
    message.lastStatus = 10061;
    message.lastError = SharedString("4.4.1");
    message.lastReplies.Append(SharedString(longReply.c_str()));
    message.lastReplies.Append(SharedString("451 b"));
    // The retry state starts 100 bytes into a sector, whatever the length of the program folder's
    // path: the next try and the attempts lie in one sector, the second reply line in the next.
    ASSERT_TRUE(message.WriteControlFile(kSpoolDirectionOutgoing));
    const std::string first = ReadFile("MSG-OUT/" + name + ".ONX");
    size_t at = 0;
    for (int line = 1; line < 31; ++line) {
      at = first.find("\r\n", at) + 2;
    }
    message.originNote = SharedString(std::string((512 + 100 - at % 512) % 512, 'n').c_str());
    ASSERT_TRUE(message.WriteControlFile(kSpoolDirectionOutgoing));
    const std::string before = ReadFile("MSG-OUT/" + name + ".ONX");

    struct stat was {};

    ASSERT_EQ(stat(message.controlPath.CStr(), &was), 0);
    c.change(message);
    EXPECT_EQ(message.WriteRetryStateInPlace(kSpoolDirectionOutgoing), c.want);

    struct stat is {};

    ASSERT_EQ(stat(message.controlPath.CStr(), &is), 0);
    // A replacement would be a new file with another inode number, since the old one still exists
    // while it is written. The same number shows that the write went into the existing file.
    EXPECT_EQ(is.st_ino, was.st_ino) << "the file was replaced";
    const std::string after = ReadFile("MSG-OUT/" + name + ".ONX");
    if (c.want != RetryStateWrite::kWritten) {
      EXPECT_EQ(after, before);
      continue;
    }
    // Has to come after the inode check and after `after` was read, as a full write may replace
    // the file. It then serves as the measure for the bytes that were written in place.
    ASSERT_TRUE(message.WriteControlFile(kSpoolDirectionOutgoing));
    EXPECT_EQ(after, ReadFile("MSG-OUT/" + name + ".ONX")) << "not what the writer writes";
  }
  // A message file alone is not enough: no control file was written for this message, so there is
  // nothing to update. The answer is kFailed and not kWholeFile, which is kept for an existing
  // file that needs a full write.
  SpoolMessage missing = Message("MSG000ZZ");
  EXPECT_EQ(missing.WriteRetryStateInPlace(kSpoolDirectionOutgoing), RetryStateWrite::kFailed);
  SpoolMessage noPath;
  EXPECT_EQ(noPath.WriteRetryStateInPlace(kSpoolDirectionOutgoing), RetryStateWrite::kFailed);
}

} // namespace
} // namespace brask
