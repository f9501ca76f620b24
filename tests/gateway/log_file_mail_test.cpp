// The log-file mail: recipients from the given address, "SendLogFileTo" or "Postmaster", today's
// log zipped as "kq.zip" (checked with zipinfo), the subject with the machine name, no temporary
// file left, and the spool message of a generated mail (null sender, priority 1, control file).
#include "config/app_context.h"
#include "foundation/date_time.h"
#include "mailformat/spool_folders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "gateway_fixture.h"
#include "tests/foundation/run_command.h"

namespace brask {
namespace {

// Builds a gateway with a fixed two-line log and follows the log mail through its stages.
// WriteLogFileMail picks the recipients and writes the mail file, PrepareGeneratedMessage turns
// both into a spool message with a control file, and SendLogFileMail runs the whole request up to
// the delivery queues. Prepare has to come first in those tests, as it sets the sender, the
// machine name and the folder they use. Python reads the mail back and the unzip tools read the
// archive, so the result is judged by parsers other than the gateway's own.
class LogFileMailTest : public GatewayTest {
protected:
  GatewayServer& Prepare(const std::vector<std::string>& ini) {
    GatewayServer& gateway = Apply(ini);
    gateway.generatedMailSender = "postmaster@gw.example.org";
    gateway.machineName = "gw.example.org";
    gateway.versionText = "Brask v3.49";
    std::filesystem::create_directory(Home() + "MSG-OUT");
    Put("KQ.LOG", "12:00:00 Server started\r\n12:00:01 Listening\r\n");
    return gateway;
  }

  // Python's email package on the written mail: To addresses, subject, the attachment's name and
  // type; the attachment is saved beside the mail as "attached.bin".
  std::string Describe(const SharedString& path) {
    // The output has a fixed order: To, Subject, X-Priority, then a line for each named part or
    // plain text part. Python's default policy keeps a folded header as written, so a second
    // recipient appears after a newline and a tab. The body is stripped, so an empty one prints as
    // "body:".
    const std::string script = "import email,sys\n"
                               "m=email.message_from_binary_file(open(sys.argv[1],'rb'))\n"
                               "print(m['To']);print(m['Subject']);print(m['X-Priority'])\n"
                               "for p in m.walk():\n"
                               "  n=p.get_filename()\n"
                               "  if n:\n"
                               "    print(n+'|'+p.get_content_type())\n"
                               "    open(sys.argv[2],'wb').write(p.get_payload(decode=True))\n"
                               "  elif p.get_content_type()=='text/plain':\n"
                               "    print('body:'+p.get_payload(decode=True).decode().strip())\n";
    Put("describe.py", script);
    int status = -1;
    const std::string out = RunCommand(
        "python3 " + Path("describe.py") + " " + path.CStr() + " " + Path("attached.bin"), &status);
    EXPECT_EQ(status, 0) << out;
    return out;
  }

  std::vector<std::string> TempFiles() const {
    std::vector<std::string> names;
    std::error_code ignored;
    // With the error_code form, a TEMP folder that does not exist gives an empty listing instead
    // of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(Path("TEMP"), ignored)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
};

TEST_F(LogFileMailTest, RecipientsAndZippedLog) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* address;
    const char* wantTo;
    const char* wantFirst;
  };

  // The order of choice is the given address if valid, then the configured list, then the
  // postmaster. In the first row the postmaster is set but gets no copy, because there is a list.
  const Case cases[] = {
      {"two configured addresses, the log line names the first",
       {"SendLogFileTo=ops@example.org", "SendLogFileTo=noc@example.org",
        "Postmaster=pm@example.org"},
       "",
       "ops@example.org ,\n\tnoc@example.org",
       "ops@example.org"},
      {"no configured list: the postmaster",
       {"Postmaster=pm@example.org"},
       "",
       "pm@example.org",
       "pm@example.org"},
      {"a valid address given wins",
       {"SendLogFileTo=ops@example.org", "Postmaster=pm@example.org"},
       "admin@example.net",
       "admin@example.net",
       "admin@example.net"},
      {"an invalid address given is ignored",
       {"Postmaster=pm@example.org"},
       "not an address",
       "pm@example.org",
       "pm@example.org"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Prepare(c.ini);
    int thread = 0;
    RecipientArray recipients;
    SharedString path;
    ASSERT_TRUE(gateway.WriteLogFileMail(thread, SharedString(c.address), recipients, path));
    const std::string out = Describe(path);
    // Comparing the whole output also shows that the mail has no further attachment or plain text
    // part.
    EXPECT_EQ(out, std::string(c.wantTo) +
                       "\nLogfile - gw.example.org\n1\nbody:\nkq.zip|application/" +
                       "x-zip-compressed\n")
        << out;
    int status = -1;
    const std::string info = RunCommand("zipinfo -T " + Path("attached.bin"), &status);
    EXPECT_EQ(status, 0) << info;
    // defN is zipinfo's mark for normal deflate, so the log is compressed and not just stored.
    EXPECT_NE(info.find(" defN "), std::string::npos) << info;
    EXPECT_NE(info.find(" KQ.LOG"), std::string::npos) << info;
    EXPECT_EQ(RunCommand("unzip -p " + Path("attached.bin") + " KQ.LOG", &status),
              "12:00:00 Server started\r\n12:00:01 Listening\r\n");
    EXPECT_TRUE(TempFiles().empty()) << "no temporary archive left";
    bool named = false;
    for (const std::string& line : sink_.Lines()) {
      named =
          named || line.find("Sending logfile to " + std::string(c.wantFirst)) != std::string::npos;
    }
    EXPECT_TRUE(named);
    (void)DeleteFileAt(path);
  }
}

TEST_F(LogFileMailTest, UnzippedLogWhenTheArchiveCannotBeMade) {
  GatewayServer& gateway = Prepare({"Postmaster=pm@example.org"});
  // The temporary folder, once chosen, is replaced by a file: no temporary name can be made.
  ASSERT_EQ(std::string(GetAppContext()->GetTempFolder().CStr()), Path("TEMP") + "/");
  // With a plain file under the folder's name, creating something inside it fails even for root,
  // which taking away write permission would not ensure.
  std::filesystem::remove(Path("TEMP"));
  Put("TEMP", "");
  int thread = 0;
  RecipientArray recipients;
  SharedString path;
  // A failed archive does not fail the mail: the raw log goes out as kq.log, and the error text
  // becomes the body as well as a log line.
  ASSERT_TRUE(gateway.WriteLogFileMail(thread, "", recipients, path));
  EXPECT_EQ(Describe(path), "pm@example.org\nLogfile - gw.example.org\n1\n"
                            "body:Error: Failed to create zip file from logfile\n"
                            "kq.log|application/octet-stream\n");
  EXPECT_EQ(ReadFile("attached.bin"), "12:00:00 Server started\r\n12:00:01 Listening\r\n");
  bool logged = false;
  for (const std::string& line : sink_.Lines()) {
    logged =
        logged || line.find("Error: Failed to create zip file from logfile") != std::string::npos;
  }
  EXPECT_TRUE(logged);
}

TEST_F(LogFileMailTest, NoValidRecipientWritesNothing) {
  // A configured list without a valid address does not fall back to the postmaster; the fallback
  // is for a missing list.
  GatewayServer& gateway = Prepare({"SendLogFileTo=broken", "Postmaster=pm@example.org"});
  int thread = 0;
  RecipientArray recipients;
  SharedString path;
  EXPECT_FALSE(gateway.WriteLogFileMail(thread, "", recipients, path));
  EXPECT_TRUE(path.IsBlank());
  EXPECT_TRUE(std::filesystem::is_empty(Home() + "MSG-OUT"));
}

// The gateway's ids go on from its counters file: a start in the same second as the one before,
// and one with the clock set back a day, give none of the ids the starts before gave.
TEST_F(LogFileMailTest, GeneratedIdsNeverRepeatAnEarlierStartsIds) {
  FixedClock clock;
  clock.SetUtc(1800000000, 0, 0);
  ClockOverride useClock(clock);
  std::set<std::string> seen;
  // Three starts: the first, one in the same second, and one 86400 seconds earlier. Five ids from
  // each go into one set, so 15 different ids are needed.
  for (const int64_t step : {0, 0, -86400}) {
    clock.Advance(step);
    GatewayServer& gateway = Build({});
    AppContext& context = *GetAppContext();
    // The counters file carries the state from one round to the next, as the gateway is built
    // anew. It must be attached and its floors handed over before the first id is drawn.
    context.KeepCountersIn(SharedString((Home() + "Sequences.dat").c_str()));
    gateway.ContinueGeneratedIds(context.Floors());
    for (int n = 0; n < 5; ++n) {
      EXPECT_TRUE(seen.insert(gateway.NextGeneratedMessageId().CStr()).second) << step;
    }
  }
}

TEST_F(LogFileMailTest, GeneratedSpoolMessage) {
  GatewayServer& gateway = Prepare({"Postmaster=pm@example.org"});
  int thread = 0;
  RecipientArray recipients;
  SharedString path;
  ASSERT_TRUE(gateway.WriteLogFileMail(thread, "", recipients, path));
  // Read after the mail is written and just before the message is prepared, so that the id drawn
  // there is before + 1, in base 36. A counter at 35, for instance, gives the id 10.
  const uint64_t before = gateway.generatedNameCounter.load();
  SpoolMessage message;
  ASSERT_TRUE(gateway.PrepareGeneratedMessage(recipients, path, 3600, 1, message));
  SharedString wantId;
  wantId.AppendUInt64(before + 1, 36);
  EXPECT_EQ(std::string(message.messageId.CStr()), wantId.CStr());
  // An empty address is the SMTP null sender, so a failed delivery has nobody to send a bounce to.
  EXPECT_TRUE(message.sender.address.IsEmpty());
  EXPECT_EQ(message.priority, 1);
  EXPECT_EQ(message.expiry, message.queueTime + 3600);

  // A second object that is given just the control path: its values must come from the file and
  // not from memory.
  SpoolMessage reread;
  reread.controlPath = message.controlPath;
  ASSERT_TRUE(reread.ReadControlFile(2));
  EXPECT_TRUE(reread.sender.address.IsEmpty());
  EXPECT_EQ(reread.priority, 1);
  ASSERT_EQ(reread.recipients.Count(), 1U);
  EXPECT_EQ(std::string(reread.recipients.At(1)->address.CStr()), "pm@example.org");
}

// The whole request: an internal and an external administrator get one copy each (split by
// the queueing), with the lifetime of a mail to the Internet and priority 1; the subject names
// the first listener when there is one.
TEST_F(LogFileMailTest, SentLogFileIsQueued) {
  GatewayServer& gateway =
      Prepare({"SendLogFileTo=ops@corp.test", "SendLogFileTo=noc@example.org",
               "ExchInboundDomain=corp.test", "SMTPOutboundNormalExpire=1000"});
  // No listener is started here, so the identity is added by hand; its name replaces
  // gw.example.org in the subject.
  gateway.listenerIdentities.Append(HostAddresses::FromName("mx.corp.test"));
  int thread = 0;
  ASSERT_TRUE(gateway.SendLogFileMail(thread, ""));

  std::vector<std::string> queued;
  for (QueueManager* manager : {&gateway.internalQueues, &gateway.internetQueues}) {
    DeliveryQueue queue;
    // Walks the queues by key, starting from 0 and passing the last key back to get the next
    // queue, until false ends the walk. The internal manager comes first, which fixes the order of
    // the expected rows.
    for (int32_t key = 0; manager->GetNextQueue(key, queue); key = queue.key) {
      SpoolMessage message;
      ASSERT_TRUE(manager->GetMessageAfter(queue.key, 0, message));
      queued.push_back(std::string(queue.name.CStr()) + " " +
                       message.recipients.At(1)->address.CStr() + " " +
                       std::to_string(message.priority) + " " +
                       std::to_string(message.expiry - message.queueTime));
      EXPECT_NE(Describe(message.messagePath).find("Logfile - mx.corp.test"), std::string::npos);
    }
  }
  // The lifetime of 1000 comes from SMTPOutboundNormalExpire, and the copy for corp.test gets it
  // too although it is queued on the internal side.
  EXPECT_EQ(queued, std::vector<std::string>({"exch-1-1 ops@corp.test 1 1000",
                                              "example.org-11 noc@example.org 1 1000"}));
  const std::vector<std::string> lines = sink_.Lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("Logfile sent to ops@corp.test") != std::string::npos;
  }));
}

} // namespace
} // namespace brask
