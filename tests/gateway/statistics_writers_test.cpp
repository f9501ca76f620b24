// The four statistics writers: golden files of all four (bytes, and the rows python3's csv
// module reads from them), switched-off files, a file that cannot be written, and the BDAT
// table entry.
#include "gateway/gateway_server.h"
#include "senderchecks/digest_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/foundation/run_command.h"
#include "tests/gateway/gateway_fixture.h"
#include "tests/mailformat/envelope_fixtures.h"

namespace brask {
namespace {

// Drives the four statistics writers of a gateway with fixed messages and compares the CSV files
// with stored references. WriteAll is the shared step: it builds a rich and a plain message and
// passes them, with literal values, to the writers. The ini lines given to Apply beforehand decide
// whether files arise, so the same calls serve both the golden test and the switched-off one. The
// last test leaves the CSV files and looks at the table of hosts for which BDAT is disabled.
const std::string kStatisticsFixtures = std::string(BRASK_FIXTURES) + "/gateway/statistics/";

// Reads in binary mode, so line ends are compared as they stand in the file. A file that cannot be
// opened gives an empty text.
std::string ReadPath(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

void AddRecipients(RecipientArray& recipients, std::initializer_list<const char*> addresses) {
  for (const char* address : addresses) {
    recipients.Append(EnvelopeRecipient(SharedString(address)));
  }
}

class StatisticsWritersTest : public GatewayTest {
protected:
  // Each writer has its own switch and its own folder setting; here all four share one folder,
  // which the tests look for under dir_.
  std::vector<std::string> AllOn() {
    return {"WriteStatisticFile=1",      "StatisticPath=stat",       "WriteSendStatisticFile=1",
            "SendStatisticPath=stat",    "WriteSpamStatisticFile=1", "SpamStatisticPath=stat",
            "WriteVirusStatisticFile=1", "VirusStatisticPath=stat"};
  }

  // A message from an IPv6 peer over TLS, with HTML, a DKIM signature, three recipients and two
  // attachments.
  static void RichMessage(SpoolMessage& message, MailMessage& record) {
    // Differs from the From address below, so that the envelope sender and the header sender
    // cannot be mistaken for each other in a row.
    message.sender = EnvelopeRecipient(SharedString("bounce@sender.example"));
    message.messageId = "M0001";
    message.flags = SpoolMessage::ReceivedOverTls;
    message.peer.name = "mail.sender.example";
    message.peer.addresses.Append(Address("2001:db8::25"));
    AddRecipients(message.recipients, {"a@example.com", "b@example.com", "c@example.com"});
    // Quotes inside a quoted CSV field have to be doubled, or they would end the field early.
    record.from.Append(MailAddress(WideString(u"J\u00F6rg \"Quote\" Sender"),
                                   SharedString("joerg@sender.example")));
    // The comma would split the field if it were written without quotes, and the euro sign lies
    // outside Latin-1.
    record.subject = WideString(u"Offer, \u20AC 100");
    record.messageId = "abc.123@sender.example";
    // One day before the date in the file names that GoldenFiles reads, so the message's date and
    // the day of writing can be told apart.
    record.date = CalendarDate::Of(2026, 3, 13);
    record.time = TimeOfDay::Of(23, 59, 58);
    record.priority = 2;
    record.receiptRequested = 1;
    record.fileSize = 12345;
    record.flags = kMessageHasHtml | kMessageDkimSigned;
    MimePartInfo pdf;
    pdf.displayName = WideString(u"Report.PDF");
    MimePartInfo archive;
    archive.displayName = WideString(u"data.tar. gz ");
    archive.kind = kPartFromTnef;
    record.parts.Append(pdf);
    record.parts.Append(archive);
  }

  // A plain message over IPv4 without TLS and without attachments.
  static void PlainMessage(SpoolMessage& message, MailMessage& record) {
    // Fields not set here, such as from, priority and flags, keep their defaults, so the writers
    // also have to cope with a sparsely filled message.
    message.sender = EnvelopeRecipient(SharedString("plain@sender.example"));
    message.messageId = "M0002";
    message.peer.name = "relay.example";
    message.peer.addresses.Append(Address("192.0.2.7"));
    AddRecipients(message.recipients, {"d@example.com"});
    record.subject = WideString(u"Hello");
    record.date = CalendarDate::Of(2026, 3, 14);
    record.time = TimeOfDay::Of(8, 0, 0);
  }

  // Writes rows into all four files.
  void WriteAll(GatewayServer& gateway) {
    SpoolMessage rich;
    MailMessage richRecord;
    RichMessage(rich, richRecord);
    // A result of 1 means that nothing failed, not that a row was written: SwitchedOff makes the
    // same calls and gets 1 without any file.
    EXPECT_EQ(gateway.WriteMessageStatistic(false, rich, richRecord, "/var/hist/H0001.TXT", 3,
                                            WideString(u"Report.PDF"), WideString(u"EICAR-Test"),
                                            "VIRUS", 87, 12, "WL", "bl.example", "192.0.2.66"),
              1);
    SpoolMessage plain;
    MailMessage plainRecord;
    PlainMessage(plain, plainRecord);
    EXPECT_EQ(gateway.WriteMessageStatistic(true, plain, plainRecord, "", 3, WideString(),
                                            WideString(), "", 0, 0, "", "", ""),
              1);

    // One send with a server reply and the number 0, then one with an empty reply and a non-zero
    // number. The second passes two of the message's three recipients, so the argument and the
    // message's own list differ.
    EXPECT_EQ(gateway.WriteSendStatistic(true, plain, Recipients({"d@example.com"}),
                                         "250 2.0.0 Ok: queued", 0),
              1);
    EXPECT_EQ(gateway.WriteSendStatistic(false, rich,
                                         Recipients({"a@example.com", "b@example.com"}), "", 10060),
              1);

    EXPECT_EQ(gateway.WriteSpamStatistic("192.0.2.66", "spam.example", "s@spam.example",
                                         "a@example.com", 71, "bl.example", "g1", "g2",
                                         "helo.spam.example"),
              1);
    EXPECT_EQ(gateway.WriteSpamStatistic("192.0.2.67", "grey.example", "s@grey.example",
                                         "b@example.com", 79, "bl.example", "first", "triplet",
                                         "helo.grey.example"),
              1);
    EXPECT_EQ(gateway.WriteSpamStatistic("192.0.2.68", "other.example", "s@other.example",
                                         "c@example.com", 80, "bl.example", "g1", "g2", ""),
              1);

    EXPECT_EQ(gateway.WriteVirusStatistic(false, "joerg@sender.example",
                                          Recipients({"a@example.com", "b@example.com"}),
                                          WideString(u"Report.PDF"), WideString(u"EICAR-Test")),
              1);
  }
};

TEST_F(StatisticsWritersTest, GoldenFiles) {
  std::filesystem::create_directory(dir_ / "stat"); // as the start-up validation does
  GatewayServer& gateway = Apply(AllOn());
  WriteAll(gateway);
  // Two letters per writer, then the day as yymmdd: 14 March 2026 gives 260314. The fixture's
  // clock has to stand on that day.
  const char* files[] = {"SR260314.CSV", "SS260314.CSV", "SP260314.CSV", "SV260314.CSV"};
  std::string paths;
  for (const char* name : files) {
    SCOPED_TRACE(name);
    const std::string path = Path(std::string("stat/") + name);
    EXPECT_EQ(ReadPath(path), ReadPath(kStatisticsFixtures + name + ".ref"));
    // Quoted for the shell. The order of the files matters, as rows.ref holds the rows of all four
    // in one text.
    paths += " '" + path + "'";
  }
  // What a CSV reader takes out of the files.
  int status = -1;
  // Reading the files with an independent parser shows that the quoting is understood as CSV,
  // which the byte comparison alone does not. The status starts at -1, so it has to be set to 0 to
  // pass.
  const std::string rows =
      RunCommand("python3 '" + kStatisticsFixtures + "read_csv.py'" + paths, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(rows, ReadPath(kStatisticsFixtures + "rows.ref"));
}

// The folder settings are given but no switch is, so not even the folder may appear.
TEST_F(StatisticsWritersTest, SwitchedOff) {
  GatewayServer& gateway = Apply({"StatisticPath=stat", "SendStatisticPath=stat",
                                  "SpamStatisticPath=stat", "VirusStatisticPath=stat"});
  WriteAll(gateway);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "stat"));
}

TEST_F(StatisticsWritersTest, UnwritableFile) {
  // The folder is a file: no row can be written, and the writer says so.
  Put("stat", "a file");
  GatewayServer& gateway = Apply(AllOn());
  SpoolMessage message;
  MailMessage record;
  PlainMessage(message, record);
  EXPECT_EQ(gateway.WriteMessageStatistic(false, message, record, "", 3, WideString(), WideString(),
                                          "", 0, 0, "", "", ""),
            0);
  EXPECT_EQ(gateway.WriteSendStatistic(false, message, message.recipients, "", 0), 0);
  EXPECT_EQ(gateway.WriteSpamStatistic("192.0.2.1", "", "", "", 80, "", "", "", ""), 0);
  EXPECT_EQ(gateway.WriteVirusStatistic(false, "", message.recipients, WideString(), WideString()),
            0);
  // Without recipients there is no row to fail.
  message.recipients.Clear();
  EXPECT_EQ(gateway.WriteSendStatistic(false, message, message.recipients, "", 0), 1);
}

TEST_F(StatisticsWritersTest, BdatAutoDisableTable) {
  GatewayServer& gateway = Build({});
  EXPECT_TRUE(gateway.AddBdatAutoDisableHost("mx.example.net"));
  EXPECT_TRUE(gateway.AddBdatAutoDisableHost("mx.example.net"));
  // The key is the MD4 digest of the host text as given.
  const DigestKey key = DigestOfText("mx.example.net");
  uint32_t counter = 0;
  StampSeconds time = 0;
  ASSERT_TRUE(gateway.bdatDisableCache.GetEntry(key.data(), counter, time));
  EXPECT_EQ(counter, 1u) << "a repeated failure refreshes the entry";
  // Exact equality needs the clock to read the same second at the second addition and here.
  EXPECT_EQ(time, StampSecondsNow());
  EXPECT_EQ(gateway.bdatDisableCache.UsedSlots(), 1);
  // The digest covers the exact letters, so the same host in other case is another key and is not
  // found.
  EXPECT_EQ(gateway.bdatDisableCache.Count(DigestOfText("MX.example.net").data()), 0u);
}

} // namespace
} // namespace brask
