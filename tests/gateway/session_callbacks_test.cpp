// The gateway's answers to the ESMTP engine: payload and size limits by side (64-bit product),
// the safe hand-off of a received message (no replaced file, control file or nothing), the signal
// commands, the refusal bookkeeping, the bandwidth window that never wraps past midnight, and
// the option word of a listener.
#include "config/app_context.h"
#include "foundation/date_time.h"
#include "foundation/status_codes.h"
#include "gateway/gateway_counters.h"
#include "smtpserver/connection_slots.h"
#include "smtpserver/esmtp_session.h"
#include "smtpserver/inbound_session_callbacks.h"
#include "smtpserver/listener_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "listener_fixture.h"

namespace brask {
namespace {

// A connection whose peer is the address (named by its text).
std::unique_ptr<Socket> PeerSocket(const char* address) {
  auto socket = std::make_unique<Socket>();
  HostAddresses peer;
  peer.SetAddress(Address(address));
  socket->Peer().SetSingle(peer);
  return socket;
}

class SessionCallbacksTest : public ListenerTest {
protected:
  // A received message in "MSG-IN" under its temporary name, as the engine hands it over.
  SpoolMessage Temporary(const std::string& name, size_t recipients = 1) {
    Put("MSG-IN/" + name + ".TMP", PlainText(name));
    SpoolMessage message;
    message.messagePath = SPath("MSG-IN/" + name + ".TMP");
    message.sender = EnvelopeRecipient(SharedString("alice@ext.test"));
    message.peer.SetAddress(Address("192.0.2.1"));
    for (size_t i = 0; i < recipients; ++i) {
      const std::string address = "user" + std::to_string(i) + "@corp.test";
      message.recipients.Append(EnvelopeRecipient(SharedString(address.c_str())));
    }
    return message;
  }
};

TEST_F(SessionCallbacksTest, PayloadAndSizeLimitsBySide) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    uint32_t size;
    size_t recipients;
    int32_t fromInternal;
    int want;
  };

  const Case cases[] = {
      {"10,000 bytes to 5 from outside over 40,000",
       {"InboundPayloadLimit=40000"},
       10000,
       5,
       0,
       kStatusSizeLimit},
      {"the same from the internal server: the outbound limit (none)",
       {"InboundPayloadLimit=40000"},
       10000,
       5,
       1,
       0},
      {"the outbound limit from the internal server",
       {"OutboundPayloadLimit=40000"},
       10000,
       5,
       1,
       kStatusSizeLimit},
      {"exactly at the payload limit", {"InboundPayloadLimit=50000"}, 10000, 5, 0, 0},
      // 2^31 times 2 is 2^32, which a 32-bit product would read as 0.
      {"a product past 32 bits",
       {"InboundPayloadLimit=2147483647"},
       2147483648U,
       2,
       0,
       kStatusSizeLimit},
      {"size limit of the side", {"InboundSizeLimit=5000"}, 10000, 1, 0, kStatusSizeLimit},
      {"the inbound size limit does not bind the internal side",
       {"InboundSizeLimit=5000"},
       10000,
       1,
       1,
       0},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Gateway(c.ini);
    const std::string name = "MSGpl" + std::to_string(++number);
    SpoolMessage message = Temporary(name, c.recipients);
    InboundSessionCallbacks callbacks(7, &gateway, c.fromInternal);
    EXPECT_EQ(callbacks.OnMessageReceived(message, c.size), c.want);
    // A refused message stays under its temporary name for the engine to delete.
    EXPECT_EQ(std::filesystem::exists(Path("MSG-IN/" + name + ".TMP")), c.want != 0);
    EXPECT_EQ(std::filesystem::exists(Path("MSG-IN/" + name + ".INX")), c.want == 0);
  }
}

TEST_F(SessionCallbacksTest, SizeAllowedBySide) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    uint32_t size;
    bool fromInternal;
    bool want;
  };

  const Case cases[] = {
      {"size 0", {"InboundSizeLimit=10"}, 0, false, true},
      {"check off", {"InboundSizeLimitTransCheck=0", "InboundSizeLimit=10"}, 100, false, true},
      {"at the inbound limit", {"InboundSizeLimit=1000"}, 1000, false, true},
      {"over the inbound limit", {"InboundSizeLimit=1000"}, 1001, false, false},
      {"outbound limit from the internal side", {"OutboundSizeLimit=1000"}, 1001, true, false},
      {"no outbound limit", {"InboundSizeLimit=1000"}, 5000, true, true},
      {"per-user limits: the largest of all",
       {"InboundSizeLimit=1000", "OutboundSizeLimit=1000", "InboundUserSizeLimit=@corp.test:2000"},
       1500,
       false,
       true},
      {"per-user limits: over the largest",
       {"InboundSizeLimit=1000", "OutboundSizeLimit=1000", "InboundUserSizeLimit=@corp.test:2000"},
       2500,
       true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Gateway(c.ini).IsSizeAllowed(c.size, c.fromInternal), c.want);
  }
}

// 250 only for a safe message: the temporary file is renamed without replacing a file, and the
// control file is written durably; when that fails, no file is left and the retry succeeds.
TEST_F(SessionCallbacksTest, HandOffIsSafeOrNothing) {
  GatewayServer& gateway = Gateway({});
  InboundSessionCallbacks callbacks(3, &gateway, 0);

  // A message file of the same name exists: it is not replaced.
  Put("MSG-IN/MSGcol01.TXT", "older message");
  SpoolMessage colliding = Temporary("MSGcol01");
  EXPECT_EQ(callbacks.OnMessageReceived(colliding, 100), kStatusMessageNotStored);
  EXPECT_EQ(ReadFile("MSG-IN/MSGcol01.TXT"), "older message");

  // The control file cannot be written (a folder holds its name).
  std::filesystem::create_directory(Path("MSG-IN/MSGctl01.INX"));
  SpoolMessage blocked = Temporary("MSGctl01");
  EXPECT_EQ(callbacks.OnMessageReceived(blocked, 100), kStatusMessageNotStored);
  EXPECT_FALSE(std::filesystem::exists(Path("MSG-IN/MSGctl01.TXT")));
  EXPECT_FALSE(std::filesystem::exists(Path("MSG-IN/MSGctl01.TMP")));
  EXPECT_EQ(Files("MSG-IN", ".TXT"), (std::vector<std::string>{"MSGcol01.TXT"}));

  // The client's retry, once the folder is gone.
  std::filesystem::remove(Path("MSG-IN/MSGctl01.INX"));
  SpoolMessage retry = Temporary("MSGctl02");
  retry.priority = 3;
  EXPECT_EQ(callbacks.OnMessageReceived(retry, 100), 0);
  SpoolMessage stored;
  stored.controlPath = SPath("MSG-IN/MSGctl02.INX");
  ASSERT_TRUE(stored.ReadControlFile(kSpoolDirectionReceived));
  EXPECT_EQ(std::filesystem::path(stored.messagePath.CStr()).filename(), "MSGctl02.TXT");
  // Below 30720 bytes the priority goes one step higher.
  EXPECT_EQ(stored.priority, 2);
  EXPECT_EQ(gateway.IntervalCounters()[kCountReceivedInternet].load(), 3U);
}

TEST_F(SessionCallbacksTest, SignalCommands) {
  struct Case {
    const char* label;
    const char* peer;
    const char* text;
    int want;
    std::vector<int32_t> wantRequests; // positions in GatewayServer::requests set to 1
  };

  const Case cases[] = {
      {"queue display in lower case",
       "127.0.0.1",
       "  oqueue.sig  ",
       0,
       {kRequestQueueDisplayInternet, kRequestQueueDisplayInternal}},
      {"deliver now",
       "127.0.0.1",
       "OSMTP.sig",
       0,
       {kRequestDeliverInternet, kRequestDeliverInternal}},
      {"statistics dump, a longer name", "127.0.0.1", "STAT.sigs", 0, {kRequestStatusDump}},
      {"log mail to no address",
       "127.0.0.1",
       "SendLog.sig not-an-address",
       kStatusSignalInvalid,
       {}},
      {"unknown name", "127.0.0.1", "Restart.sig", kStatusSignalNotImplemented, {}},
      {"host on neither allow list", "192.0.2.1", "OQueue.sig", kStatusSignalHostRefused, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Gateway({"InboundSMTPSignalAllowIP=127.0.0.1"});
    InboundSessionCallbacks callbacks(2, &gateway, 0);
    EXPECT_EQ(callbacks.OnSignalCommand(*PeerSocket(c.peer), c.text), c.want);
    for (int32_t position = 0; position < static_cast<int32_t>(gateway.requests.size());
         ++position) {
      const bool wanted =
          std::find(c.wantRequests.begin(), c.wantRequests.end(), position) != c.wantRequests.end();
      EXPECT_EQ(gateway.requests[position].load(), wanted ? 1 : 0) << position;
    }
    EXPECT_TRUE(GetAppContext()->IsRunning());
  }
  GatewayServer& gateway = Gateway({"InboundSMTPSignalAllowHost=127.0.0.1"});
  InboundSessionCallbacks callbacks(2, &gateway, 0);
  EXPECT_EQ(callbacks.OnSignalCommand(*PeerSocket("127.0.0.1"), "quit.sig"), 0);
  EXPECT_FALSE(GetAppContext()->IsRunning());
}

TEST_F(SessionCallbacksTest, MonitoringQueriesNeedTheAllowLists) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* peer;
    int wantMrtg;
    int wantNagios;
  };

  const Case cases[] = {
      {"no allow lists", {}, "192.0.2.1", 0, 0},
      {"MRTG by address", {"MRTGAllowIP=192.0.2.0/24"}, "192.0.2.1", 1, 0},
      {"NAGIOS by address", {"NAGIOSAllowIP=192.0.2.1"}, "192.0.2.1", 0, 1},
      {"another address",
       {"MRTGAllowIP=198.51.100.0/24", "NAGIOSAllowIP=198.51.100.1"},
       "192.0.2.1",
       0,
       0},
      // The peer's name is its address text here (no confirmed name).
      {"by host pattern",
       {"MRTGAllowHost=192.0.2.*", "NAGIOSAllowHost=192.0.2.*"},
       "192.0.2.1",
       1,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Gateway(c.ini);
    gateway.CountEvent(kCountReceivedInternet, 5);
    InboundSessionCallbacks callbacks(1, &gateway, 0);
    MonitoringCounterRecord counters{};
    EXPECT_EQ(callbacks.OnMrtgQuery(*PeerSocket(c.peer), counters), c.wantMrtg);
    SharedString status;
    EXPECT_EQ(callbacks.OnNagiosQuery(*PeerSocket(c.peer), status), c.wantNagios);
    EXPECT_EQ(status.IsEmpty(), c.wantNagios == 0) << status.CStr();
    if (c.wantMrtg == 0) {
      EXPECT_EQ(counters, MonitoringCounterRecord{});
    }
  }
}

TEST_F(SessionCallbacksTest, OverloadAndGreetDelay) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* peer;
    int32_t fromInternal;
    bool smartHostDown;
    bool exchangeDown;
    uint32_t inboundWaiting;
    int wantRefused;
    int wantDelayed;
  };

  const std::vector<std::string> small = {"InboundQueueMaxThread=1", "OutboundQueueMaxThread=1",
                                          "InboundSMTPGreetDelay=1"};
  std::vector<std::string> both = small;
  both.emplace_back("InboundSMTPAutoDisableOnThreadWatermarkOnBothQueues=1");
  std::vector<std::string> excluded = both;
  excluded.emplace_back("InboundSMTPAutoDisableOnThreadWatermarkExcludeIP=192.0.2.1");
  std::vector<std::string> greetExcluded = small;
  greetExcluded.emplace_back("InboundSMTPGreetDelayExclIP=192.0.2.1");
  const Case cases[] = {
      {"nothing wrong", small, "192.0.2.1", 0, false, false, 0, 0, 1},
      {"internal server down", small, "192.0.2.1", 0, false, true, 0, 1, 1},
      {"internal server down: the internal side is not refused", small, "127.0.0.1", 1, false, true,
       0, 0, 0},
      {"smart host down: the internal side is refused", small, "127.0.0.1", 1, true, false, 0, 1,
       0},
      {"inbound list at twice its maximum", small, "192.0.2.1", 0, false, false, 2, 1, 1},
      {"inbound list full: the internal side goes on", small, "127.0.0.1", 1, false, false, 2, 0,
       0},
      {"both lists counted", both, "127.0.0.1", 1, false, false, 2, 1, 0},
      {"excluded peer", excluded, "192.0.2.1", 0, false, true, 2, 0, 1},
      {"private address: no greet delay", small, "10.1.2.3", 0, false, false, 0, 0, 0},
      {"greet delay excluded", greetExcluded, "192.0.2.1", 0, false, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Gateway(c.ini);
    gateway.inboundDisabledBySmartHost.store(c.smartHostDown ? 1 : 0);
    gateway.inboundDisabledByExchHost.store(c.exchangeDown ? 1 : 0);
    for (uint32_t i = 0; i < c.inboundWaiting; ++i) {
      gateway.inboundWaiting.Append(SpoolMessage());
    }
    InboundSessionCallbacks callbacks(1, &gateway, c.fromInternal);
    EXPECT_EQ(callbacks.IsConnectionRefused(*PeerSocket(c.peer)), c.wantRefused);
    int delay = 0;
    EXPECT_EQ(callbacks.GetGreetDelay(*PeerSocket(c.peer), delay), c.wantDelayed);
    EXPECT_EQ(delay, c.wantDelayed != 0 ? 2000 : 0);
  }
}

TEST_F(SessionCallbacksTest, RefusalsAreCountedAndRecorded) {
  GatewayServer& gateway = Gateway(
      {"InboundSMTPTLSRequiredIP=192.0.2.1", "InboundSizeLimit=1000", "WriteSpamStatisticFile=1"});
  InboundSessionCallbacks callbacks(4, &gateway, 0);
  SpoolMessage message = Temporary("MSGref01");
  EnvelopeRecipient sender(SharedString("alice@ext.test"));
  // "must issue a STARTTLS command first" is counted (and is no auto-block hit).
  EXPECT_EQ(callbacks.CheckSender(message, sender, 0), kStatusStartTlsFirst);
  EXPECT_EQ(gateway.IntervalCounters()[kCountBlocked].load(), 1U);
  // A declared size over the limit after the recipient policy accepted.
  message.flags |= SpoolMessage::ReceivedOverTls;
  EnvelopeRecipient recipient(SharedString("bob@corp.test"));
  EXPECT_EQ(callbacks.CheckRecipient(message, recipient, 5000), kStatusSizeLimit);
  EXPECT_EQ(gateway.IntervalCounters()[kCountBlocked].load(), 2U);
  EXPECT_EQ(callbacks.CheckRecipient(message, recipient, 500), 0);
  EXPECT_EQ(gateway.IntervalCounters()[kCountBlocked].load(), 2U);
}

// A refusal counts one offence of the peer's address, unless its reason excuses the client or
// either switch is off.
TEST_F(SessionCallbacksTest, RefusalsCountAutoBlockHits) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* sender;    // checked at MAIL FROM when recipient is null
    const char* recipient; // checked at RCPT TO
    int wantStatus;
    uint32_t wantHits;
  };

  const std::string blankSender[] = {"InboundBlockDSN=1", "InboundBlockDSNSMTPLevel=1"};
  const Case cases[] = {
      {"a refused null sender",
       {"InboundBlockABIP=1", blankSender[0], blankSender[1]},
       "",
       nullptr,
       kStatusBlankSender,
       1},
      {"hits at SMTP level switched off",
       {"InboundBlockABIP=1", "InboundBlockABIPAddSMTPLevel=0", blankSender[0], blankSender[1]},
       "",
       nullptr,
       kStatusBlankSender,
       0},
      {"the auto-block list off",
       {blankSender[0], blankSender[1]},
       "",
       nullptr,
       kStatusBlankSender,
       0},
      {"STARTTLS first",
       {"InboundBlockABIP=1", "InboundSMTPTLSRequiredIP=192.0.2.1"},
       "alice@ext.test",
       nullptr,
       kStatusStartTlsFirst,
       0},
      {"relaying refused",
       {"InboundBlockABIP=1"},
       "alice@ext.test",
       "bob@elsewhere.test",
       kStatusRelayDenied,
       1},
      {"a declared size over the limit",
       {"InboundBlockABIP=1", "InboundSizeLimit=1000"},
       "alice@ext.test",
       "bob@corp.test",
       kStatusSizeLimit,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> ini = c.ini;
    ini.emplace_back("ExchInboundDomain=corp.test");
    GatewayServer& gateway = Gateway(ini);
    InboundSessionCallbacks callbacks(4, &gateway, 0);
    SpoolMessage message = Temporary("MSGabh01");
    EnvelopeRecipient sender{SharedString(c.sender)};
    message.sender = sender;
    if (c.recipient == nullptr) {
      EXPECT_EQ(callbacks.CheckSender(message, sender, 0), c.wantStatus);
    } else {
      EnvelopeRecipient recipient{SharedString(c.recipient)};
      EXPECT_EQ(callbacks.CheckRecipient(message, recipient, 5000), c.wantStatus);
    }
    uint32_t hits = 0;
    static_cast<void>(gateway.autoBlockIpTable.LookupText("192.0.2.1", hits, 0));
    EXPECT_EQ(hits, c.wantHits);
  }
}

// A failed AUTH is one log line with the peer's address and the user name (printable, short)
// whatever the verbose switches, an auto-block hit where that list counts SMTP refusals, and a
// failure of the address: its delay doubles, and the limit refuses AUTH from the address (an
// IPv6 /64) for the lock time while other addresses go on. The internal server is logged but
// never delayed or refused.
TEST_F(SessionCallbacksTest, FailedAuthIsLoggedCountedAndDelayed) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* peer;
    int32_t fromInternal;
    std::string user;
    std::string wantShown;
    std::vector<uint32_t> wantDelays; // one failure each
    bool wantRefusedAfter;
    uint32_t wantHits;
    const char* otherPeer; // never refused
  };

  const std::vector<std::string> quiet = {"Verbose=0", "VerboseTransfer=0",
                                          "InboundSMTPAuthFailLimit=3"};
  std::vector<std::string> blocking = quiet;
  blocking.emplace_back("InboundBlockABIP=1");
  std::vector<std::string> noSmtpHits = blocking;
  noSmtpHits.emplace_back("InboundBlockABIPAddSMTPLevel=0");
  std::vector<std::string> slow = quiet;
  slow.emplace_back("InboundSMTPAuthFailDelay=3");
  const Case cases[] = {
      {"three failures lock the address",
       blocking,
       "192.0.2.1",
       0,
       "tim",
       "tim",
       {1000, 2000, 4000},
       true,
       3,
       "192.0.2.2"},
      {"the auto-block list off",
       quiet,
       "192.0.2.1",
       0,
       "tim",
       "tim",
       {1000, 2000},
       false,
       0,
       "192.0.2.2"},
      {"auto-block hits at SMTP level off",
       noSmtpHits,
       "192.0.2.1",
       0,
       "tim",
       "tim",
       {1000},
       false,
       0,
       "192.0.2.2"},
      {"the first delay from the setting",
       slow,
       "192.0.2.1",
       0,
       "tim",
       "tim",
       {3000, 6000},
       false,
       0,
       "192.0.2.2"},
      {"an IPv6 /64 is one peer",
       quiet,
       "2001:db8:1:2::5",
       0,
       "tim",
       "tim",
       {1000, 2000, 4000},
       true,
       0,
       "2001:db8:1:3::5"},
      {"control bytes of the user name shown as ?",
       quiet,
       "192.0.2.1",
       0,
       std::string("ev\r\nil\0x", 8),
       "ev??il?x",
       {1000},
       false,
       0,
       "192.0.2.2"},
      {"a long user name cut",
       quiet,
       "192.0.2.1",
       0,
       std::string(200, 'u'),
       std::string(64, 'u') + "...",
       {1000},
       false,
       0,
       "192.0.2.2"},
      {"a tag in the user name stays text",
       quiet,
       "192.0.2.1",
       0,
       "<ADDRESS>",
       "<ADDRESS>",
       {1000},
       false,
       0,
       "192.0.2.2"},
      {"the internal server",
       blocking,
       "127.0.0.1",
       1,
       "tim",
       "tim",
       {0, 0, 0, 0},
       false,
       0,
       "192.0.2.2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Gateway(c.ini);
    InboundSessionCallbacks callbacks(6, &gateway, c.fromInternal);
    const std::unique_ptr<Socket> peer = PeerSocket(c.peer);
    const SharedString user = SharedString::FromBytes(c.user.data(), c.user.size());
    MarkLog();
    std::vector<uint32_t> delays;
    for (size_t i = 0; i < c.wantDelays.size(); ++i) {
      EXPECT_EQ(callbacks.IsAuthRefused(*peer), 0);
      delays.push_back(callbacks.OnAuthFailed(*peer, user));
    }
    EXPECT_EQ(delays, c.wantDelays);
    EXPECT_EQ(callbacks.IsAuthRefused(*peer), c.wantRefusedAfter ? 1 : 0);
    EXPECT_EQ(callbacks.IsAuthRefused(*PeerSocket(c.otherPeer)), 0);
    const std::string address = Address(c.peer).ToText().CStr();
    const std::string want =
        "Authentication failed for user \"" + c.wantShown + "\" from " + address;
    EXPECT_EQ(LinesWith(want).size(), c.wantDelays.size());
    EXPECT_EQ(LinesWith("Authentication from " + address +
                        " refused for 900 seconds after 3 "
                        "failed attempts")
                  .size(),
              c.wantRefusedAfter ? 1U : 0U);
    uint32_t hits = 0;
    static_cast<void>(gateway.autoBlockIpTable.LookupText(address.c_str(), hits, 0));
    EXPECT_EQ(hits, c.wantHits);
  }
}

TEST_F(SessionCallbacksTest, TimeWindowNeverWrapsPastMidnight) {
  struct Case {
    const char* label;
    const char* begin;
    const char* end;
    TimeOfDay now;
    bool want;
  };

  const Case cases[] = {
      {"22:00 to 06:00 at 23:00", "22:00", "06:00", TimeOfDay::Of(23, 0, 0), false},
      {"22:00 to 06:00 at 03:00", "22:00", "06:00", TimeOfDay::Of(3, 0, 0), false},
      {"inside", "08:00", "17:00", TimeOfDay::Of(12, 0, 0), true},
      {"the end included", "08:00", "17:00:00", TimeOfDay::Of(17, 0, 0), true},
      {"a second after", "08:00", "17:00", TimeOfDay::Of(17, 0, 1), false},
      {"the begin included", "08:00:30", "17:00", TimeOfDay::Of(8, 0, 30), true},
      {"blank end", "08:00", "", TimeOfDay::Of(12, 0, 0), false},
      {"unreadable begin", "8", "17:00", TimeOfDay::Of(12, 0, 0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(IsInTimeWindow(c.begin, c.end, c.now), c.want);
  }
}

TEST_F(SessionCallbacksTest, BandwidthLimit) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    TimeOfDay now;
    uint32_t want;
  };

  const std::vector<std::string> night = {
      "InboundSMTPBandwidthThrottling=1000", "InboundSMTPBandwidthThrottlingExcl=50000",
      "InboundSMTPBandwidthThrottlingExclBeg=22:00", "InboundSMTPBandwidthThrottlingExclEnd=06:00"};
  std::vector<std::string> listedSender = night;
  listedSender.emplace_back("InboundSMTPBandwidthThrottlingExclFromAddress=alice@ext.test");
  std::vector<std::string> listedRecipient = night;
  listedRecipient.emplace_back("InboundSMTPBandwidthThrottlingExclToAddress=user1@corp.test");
  const Case cases[] = {
      {"a window over midnight never applies", night, TimeOfDay::Of(23, 30, 0), 1000},
      {"listed sender", listedSender, TimeOfDay::Of(12, 0, 0), 50000},
      {"listed recipient", listedRecipient, TimeOfDay::Of(12, 0, 0), 50000},
      {"daytime window",
       {"InboundSMTPBandwidthThrottling=1000", "InboundSMTPBandwidthThrottlingExcl=50000",
        "InboundSMTPBandwidthThrottlingExclBeg=12:00",
        "InboundSMTPBandwidthThrottlingExclEnd=13:00"},
       TimeOfDay::Of(12, 30, 0),
       50000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    clock_.SetLocal(CalendarDate::Of(2026, 3, 14), c.now);
    GatewayServer& gateway = Gateway(c.ini);
    InboundSessionCallbacks callbacks(1, &gateway, 0);
    EXPECT_EQ(callbacks.GetBandwidthLimit(Temporary("MSGbw001", 2)), c.want);
  }
}

// The session bounds of outside peers: RCPT TO commands without a message up to twice the
// per-message limit, and at least 1000 more than it, so that an honest client told "452" for the
// recipients past the limit can still send the message; without a per-message limit a fixed
// ceiling keeps the recipients bounded. The internal server's sessions have no bounds.
TEST_F(SessionCallbacksTest, RecipientBoundOfASession) {
  struct Case {
    const char* label;
    const char* perMessage;
    int32_t fromInternal;
    uint32_t wantRecipients;
    uint32_t wantJunk;
  };

  const Case cases[] = {
      {"a limit of 100", "100", 0, 1100, 20},    {"a limit of 600", "600", 0, 1600, 20},
      {"a limit of 5000", "5000", 0, 10000, 20}, {"no limit per message", "0", 0, 10000, 20},
      {"the internal server", "100", 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Gateway({std::string("InboundSMTPMaxSendToMessage=") + c.perMessage});
    InboundSessionCallbacks callbacks(1, &gateway, c.fromInternal);
    SessionBounds bounds;
    callbacks.GetSessionBounds(bounds);
    EXPECT_EQ(bounds.recipientCommandLimit, c.wantRecipients);
    EXPECT_EQ(bounds.junkCommandLimit, c.wantJunk);
  }
}

// The internal mail server known only by its name took an outside slot before its session knew
// the peer. Once the session knows it, the server keeps the normal waits, no least rate applies,
// its slot leaves the outside room and no new connection takes it over, however long it waits;
// an outside peer in its place has the stress waits and loses its slot.
TEST_F(SessionCallbacksTest, InternalServerKnownByNameLeavesTheOutsideRoom) {
  struct Case {
    const char* label;
    int32_t fromInternal;
    uint32_t wantWait; // before the new connection
    uint32_t wantRate;
    uint32_t wantWaitAfter; // after it
    uint32_t wantInternal;
    TakeOver::Reason wantWhy; // told the session after it
  };

  const Case cases[] = {
      {"the internal server", 1, 300000, 0, 300000, 1, TakeOver::Reason::kNone},
      {"an outside peer", 0, 1000, 4096, 0, 0, TakeOver::Reason::kIdle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ManualTicks ticks(1000);
    TickSourceOverride use(ticks);
    ConnectionSlots slots;
    slots.SetLimits(4, 0);
    slots.SetStressWait(1000);
    slots.SetMinDataRate(4096);
    ConnectionSlots::SlotPtr server;
    ASSERT_EQ(slots.Take(Address("192.0.2.50"), ConnectionSlots::Side::kOutside, server),
              ConnectionSlots::Refusal::kNone);
    std::vector<ConnectionSlots::SlotPtr> others(3);
    for (size_t i = 0; i < others.size(); ++i) {
      const std::string address = "192.0.2." + std::to_string(i + 1);
      ASSERT_EQ(slots.Take(Address(address.c_str()), ConnectionSlots::Side::kOutside, others[i]),
                ConnectionSlots::Refusal::kNone);
    }
    ticks.Advance(10);
    {
      InboundSessionCallbacks callbacks(1, nullptr, c.fromInternal, server.get());
      EXPECT_EQ(callbacks.GetWaitLimit(300000), c.wantWait);
      EXPECT_EQ(callbacks.GetDataPace().bytesPerSecond, c.wantRate);
      callbacks.OnClientWait(ClientWait::kBegins);
      ticks.Advance(60000); // idle, and without a message, far longer than any bound
      ConnectionSlots::SlotPtr newcomer;
      EXPECT_EQ(slots.Take(Address("192.0.2.60"), ConnectionSlots::Side::kOutside, newcomer),
                ConnectionSlots::Refusal::kNone);
      EXPECT_EQ(callbacks.GetWaitLimit(300000), c.wantWaitAfter);
      EXPECT_EQ(callbacks.GetTakeOver().reason, c.wantWhy);
      EXPECT_EQ(slots.InternalCount(), c.wantInternal);
      EXPECT_EQ(slots.OutsideCount(), 4U);
      for (const ConnectionSlots::SlotPtr& other : others) {
        EXPECT_EQ(other->WaitLimit(300000), 1000U) << "no other slot taken over";
      }
    }
    server.reset();
    EXPECT_EQ(slots.InternalCount(), 0U);
  }
}

TEST_F(SessionCallbacksTest, OptionWordOfTheListener) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    uint64_t wantSet;
    uint64_t wantClear;
  };

  const Case cases[] = {
      {"defaults: ESMTP keywords, no AUTH, no TLS",
       {},
       kServerEsmtp | kServerDsn | kServerPipelining | kServerChunking | kServerSize |
           kServerCramMd5Allowed | kServerHoneyPot | kServerEnforceFqdn,
       kServerAuth | kServerStartTls | kServerXbdata | kServerAwl | kServerOverload |
           kServerSignal},
      {"AUTH offered for the internal server's check alone",
       {"InboundSMTPAuthProxy=1"},
       kServerAuth | kServerCramMd5Allowed,
       0},
      {"NTLM keeps CRAM-MD5 out", {"InboundSMTPAuthNTLM=1"}, kServerAuth, kServerCramMd5Allowed},
      {"white-list commands with the peer service and the list",
       {"InboundAWL=1", "OutboundAddressWhiteList=1"},
       kServerAwl,
       0},
      {"white-list commands off without the list", {"InboundAWL=1"}, 0, kServerAwl},
      {"flags word cleared, switches still from their keys",
       {"InboundSMTPFlags=0", "InboundESMTPTLS=1", "NAGIOS=1"},
       kServerStartTls | kServerNagios | kServerEsmtp,
       uint64_t{1} << 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Gateway(c.ini);
    const uint64_t options = BuildServerOptions(GatewayServer::Config());
    EXPECT_EQ(options & c.wantSet, c.wantSet);
    EXPECT_EQ(options & c.wantClear, 0U);
  }
}

} // namespace
} // namespace brask
