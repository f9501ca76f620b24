// The service-backed inbound checks on a gateway whose inbound domain is corp.test, with a
// dnsmasq on loopback serving SPF records, the DKIM keys and ADSP records of messages signed at
// test time by python3-dkim (tests/fixtures/mailformat/dkim_make_messages.py), a URI list and a
// SenderBase zone; its query log proves which names a check asked, or that it asked none.
#include "mailformat/dkim_result.h"
#include "mailformat/mime_parser.h"
#include "pipeline/sender_checks.h"
#include "pipeline/service_check_rules.h"
#include "pipeline/service_checks.h"
#include "senderchecks/gateway_caches.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "inbound_check_helpers.h"
#include "tests/mailformat/run_program.h"

namespace brask {
namespace {

// An entry as MakeEntry makes it, with the peer's HELO name.
SpoolMessage MakeHeloEntry(const char* peer, const char* sender,
                           std::initializer_list<const char*> recipients) {
  SpoolMessage entry = MakeEntry(peer, sender, recipients);
  entry.heloName = SharedString("mx.outside.example");
  return entry;
}

// A file that can't be opened gives an empty list instead of a failure, so if the records file
// were absent the DNS server would simply lack those names. The line ends are dropped, and a final
// newline adds no empty last entry.
std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// Sets up, afresh for each test, a directory of signed messages and a DNS server that knows their
// keys. The gateways are started by the tests themselves, since the switches under test are ini
// lines.
class ServiceChecksTest : public InboundCheckTest {
protected:
  // The order matters: the signing script has to run before records.txt is read, and StartServer
  // gets the whole record list in one call, so every record must be in the list by then.
  void SetUp() override {
    InboundCheckTest::SetUp();
    // The slash at the end lets the tests append a bare file name to the directory.
    dkimDir_ = Path("dkim") + "/";
    RunProgram({"/usr/bin/python3",
                std::string(BRASK_FIXTURES) + "/mailformat/dkim_make_messages.py", dkimDir_});
    std::vector<std::string> records = ReputationRecords();
    for (const std::string& line : ReadLines(dkimDir_ + "records.txt")) {
      records.push_back(line);
    }
    records.emplace_back("--txt-record=soft.test,v=spf1 ~all");
    records.emplace_back("--txt-record=neutral.test,v=spf1 ?all");
    records.emplace_back("--txt-record=pass.test,v=spf1 ip4:198.51.100.7 -all");
    records.emplace_back("--txt-record=fail.test,v=spf1 -all");
    records.emplace_back(TxtListing("192.0.2.7", "sb.test", "1=Clean Org|5=company|40=1|41=1|"));
    records.emplace_back(TxtListing("192.0.2.8", "sb.test", "1=Spammer Org"));
    // A fatal assertion inside a helper leaves only that helper. The wrapper makes it end SetUp as
    // well, so that no test body runs without its server.
    ASSERT_NO_FATAL_FAILURE(StartServer(records));
  }

  GatewayServer& Start(const std::vector<std::string>& ini) { return StartGateway(ini); }

  // Reads the message file into state.message. It returns nothing because ASSERT_EQ may only stand
  // in a void function; callers wrap the call in ASSERT_NO_FATAL_FAILURE so that a message that
  // fails to parse ends the test.
  void Parse(const std::string& path, InboundMessageState& state) {
    int32_t counter = 0;
    const uint64_t options = 0;
    ASSERT_EQ(ParseMessageFile(parser_, SharedString(path.c_str()), state.message, &counter, false,
                               &options),
              0);
  }

  MimeParser parser_{true};
  std::string dkimDir_;
};

// Calls the SPF check directly on a prepared state, with a new gateway for each case because the
// switches are read from its ini lines. Sender domains and peer address together choose the
// outcome; the switches then decide whether that outcome is kept and raises the reason.
TEST_F(ServiceChecksTest, SpfResultsAndSwitches) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* sender;
    bool statusReport;
    int32_t wantResult;
    // Kept apart from the result because a result alone doesn't block: kSpfPass raises nothing
    // even with the neutral switch on.
    bool wantReason;
  };

  const Case cases[] = {
      {"softfail with the default switch", {}, "a@soft.test", false, kSpfSoftfail, true},
      // The evaluation reports a softfail or neutral whose switch is off as 9.
      {"softfail with its switch off",
       {"InboundBlockSPFSoftFail=0"},
       "a@soft.test",
       false,
       kSpfNotEvaluated,
       false},
      {"neutral by default", {}, "a@neutral.test", false, kSpfNotEvaluated, false},
      {"neutral with its switch",
       {"InboundBlockSPFNeutral=1"},
       "a@neutral.test",
       false,
       kSpfNeutral,
       true},
      {"pass never", {"InboundBlockSPFNeutral=1"}, "a@pass.test", false, kSpfPass, false},
      {"fail", {}, "a@fail.test", false, kSpfFail, true},
      {"status reports are skipped", {}, "a@fail.test", true, kSpfNotYetEvaluated, false},
      {"the from list of the gate",
       {"InboundExclBlockSPFFromAddress=*@fail.test"},
       "a@fail.test",
       false,
       kSpfNotYetEvaluated,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> ini = c.ini;
    // Added to every case, so a case lists only the lines in which it differs from plain SPF
    // blocking.
    ini.emplace_back("InboundBlockSPF=1");
    GatewayServer& gateway = Start(ini);
    const SpoolMessage entry = MakeHeloEntry("198.51.100.7", c.sender, {"u@corp.test"});
    InboundMessageState state = StateFor(gateway, entry);
    state.gate.statusReport = c.statusReport;
    RunSpfCheck(gateway, *thread_, entry, state);
    EXPECT_EQ(state.spfResult, c.wantResult);
    // Compares the whole list of raised reasons, so a case also fails if the check raises some
    // other reason besides the expected one.
    EXPECT_EQ(RaisedReasons(state), OnlyIf(c.wantReason, kReasonSpf));
    // kSpfNotYetEvaluated means the check left before evaluating, as for status reports and
    // excluded senders. With any other result, kSpfNotEvaluated included, the sender and address
    // that were evaluated must have been recorded.
    if (c.wantResult != kSpfNotYetEvaluated) {
      EXPECT_STREQ(state.spfIdentity.CStr(), c.sender);
      EXPECT_STREQ(state.spfAddressText.CStr(), "198.51.100.7");
    }
  }
}

// Covers verification and the reason drawn from it: signed messages ask for their key, unsigned
// ones for the ADSP policy of the From domain, and a message that was already verified or comes
// from an inbound domain asks nothing.
TEST_F(ServiceChecksTest, DkimVerificationAndReason) {
  // An unsigned message whose From domain publishes "dkim=all".
  {
    // Read and written in binary mode so that the line ends stay exactly as the script made them.
    std::ifstream in(dkimDir_ + "unsigned.eml", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string message = text.str();
    message.replace(message.find("alice@dkim.test"), 15, "alice@all.test");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a case below parses it.
    std::ofstream(dkimDir_ + "adsp_all.eml", std::ios::binary) << message;
  }

  struct Case {
    const char* label;
    const char* file;
    const char* from;
    const char* sender;
    // The status the message brings into the check. Anything but kDkimNotChecked stands for a
    // verification done earlier, whose result is then used without a DNS question.
    int32_t presetStatus;
    int32_t wantStatus;
    bool wantReason;
    std::vector<std::string> wantQuestions;
  };

  const Case cases[] = {
      {"a good signature",
       "py_sha256_relaxed_relaxed",
       "alice@dkim.test",
       "a@dkim.test",
       kDkimNotChecked,
       kDkimValid,
       false,
       {"sel2048._domainkey.dkim.test"}},
      {"a body changed after signing",
       "tampered_body",
       "alice@dkim.test",
       "a@dkim.test",
       kDkimNotChecked,
       kDkimBodyHashMismatch,
       true,
       {"sel2048._domainkey.dkim.test"}},
      {"unsigned, the From domain wants every message signed",
       "adsp_all",
       "alice@all.test",
       "a@all.test",
       kDkimNotChecked,
       kDkimAdspSignatureMissing,
       true,
       {"_adsp._domainkey.all.test"}},
      {"unsigned without a policy",
       "unsigned",
       "alice@dkim.test",
       "a@dkim.test",
       kDkimNotChecked,
       kDkimNotChecked,
       false,
       {"_adsp._domainkey.dkim.test"}},
      {"verified before: not again, its fail class counts",
       "unsigned",
       "alice@dkim.test",
       "a@dkim.test",
       kDkimBadSignature,
       kDkimBadSignature,
       true,
       {}},
      {"a sender of an inbound domain is not verified",
       "tampered_body",
       "alice@dkim.test",
       "a@corp.test",
       kDkimNotChecked,
       kDkimNotChecked,
       false,
       {}},
  };
  // All cases share this gateway. The two signed messages use the same selector and each is
  // expected to ask for the key, so keeping key answers between messages would change the expected
  // questions of the second.
  GatewayServer& gateway = Start({"InboundBlockDKIM=1"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SpoolMessage entry = MakeEntry("198.51.100.7", c.sender, {"u@corp.test"});
    entry.messagePath = SharedString((dkimDir_ + c.file + ".eml").c_str());
    InboundMessageState state = StateFor(gateway, entry);
    ASSERT_NO_FATAL_FAILURE(Parse(entry.messagePath.CStr(), state));
    // The state fields are set after parsing and before the check, so the check sees the From
    // address and the earlier status the case asks for, whatever parsing left there.
    state.fromAddress = SharedString(c.from);
    state.dkimStatus = c.presetStatus;
    RunDkimCheck(gateway, *thread_, entry, state);
    EXPECT_EQ(state.dkimStatus, c.wantStatus);
    EXPECT_EQ(RaisedReasons(state), OnlyIf(c.wantReason, kReasonDkim));
    // Questions gives the names asked since its previous call, which is why the second check below
    // can be compared with an empty list. Each call therefore also clears the way for the next
    // comparison.
    EXPECT_EQ(Questions(gateway), c.wantQuestions);
    // The first phase's step and a second check ask nothing more.
    RunDkimCheck(gateway, *thread_, entry, state);
    // In the case without a policy the status is still kDkimNotChecked after the first check, yet
    // nothing may be asked again. So the status by itself can't be what tells a finished
    // verification from one not yet made.
    EXPECT_EQ(state.dkimStatus, c.wantStatus);
    EXPECT_EQ(Questions(gateway), std::vector<std::string>{});
  }
}

// The first phase only verifies and records the result; raising the reason is left to the later
// check. Each of the four exclusion lists is tried alone, with the verify switch on, to show that
// a single match is enough to skip the work.
TEST_F(ServiceChecksTest, DkimStepOfTheFirstPhaseAndItsLists) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    bool wantVerified;
  };

  const Case cases[] = {
      {"off by default", {}, false},
      {"on", {"InboundVerifyDKIM=1"}, true},
      {"the From list",
       {"InboundVerifyDKIM=1", "InboundExclVerifyDKIMFromAddress=*@dkim.test"},
       false},
      {"the To list", {"InboundVerifyDKIM=1", "InboundExclVerifyDKIMToAddress=u@corp.test"}, false},
      {"the IP list", {"InboundVerifyDKIM=1", "InboundExclVerifyDKIMIP=198.51.100.0/24"}, false},
      {"the host list",
       {"InboundVerifyDKIM=1", "InboundExclVerifyDKIMHost=*.outside.example"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Start(c.ini);
    SpoolMessage entry = MakeEntry("198.51.100.7", "a@dkim.test", {"u@corp.test"});
    // The tampered message is used because its verified status, kDkimBodyHashMismatch, differs
    // from kDkimNotChecked. An unsigned message without a policy would end with the same status
    // whether or not the step ran.
    entry.messagePath = SharedString((dkimDir_ + "tampered_body.eml").c_str());
    InboundMessageState state = StateFor(gateway, entry);
    ASSERT_NO_FATAL_FAILURE(Parse(entry.messagePath.CStr(), state));
    RunInboundDkimStep(gateway, *thread_, entry, state);
    EXPECT_EQ(state.dkimVerified, c.wantVerified);
    EXPECT_EQ(state.dkimStatus, c.wantVerified ? kDkimBodyHashMismatch : kDkimNotChecked);
    EXPECT_TRUE(RaisedReasons(state).empty()) << "the step sets no reason";
  }
}

// Measures the score of a fixed message first and builds the thresholds from it, so the test
// doesn't depend on how many points the single rules give.
TEST_F(ServiceChecksTest, HeuristicThresholdsOnTheScore) {
  SpoolMessage entry = MakeHeloEntry("198.51.100.7", "a@outside.example", {"u@corp.test"});
  entry.flags |= SpoolMessage::SpaceAfterRcptToColon;
  // Starts a gateway with the given thresholds, fills in the texts that parsing would otherwise
  // supply and returns the finished state. Every call uses the same entry and texts, so scores of
  // different calls can be compared.
  auto score = [&](std::vector<std::string> ini, int32_t spfResult) {
    ini.emplace_back("InboundBlockHeur=1");
    GatewayServer& gateway = Start(ini);
    InboundMessageState state = StateFor(gateway, entry);
    state.message.subject = WideString(u"FREE!!! Make money fast");
    state.joinedText = WideString(u"Click here to buy now! 100% free, act now, limited offer!!!");
    state.joinedHtml = WideString(u"<a href=\"http://198.51.100.9/x\">here</a>");
    state.spfResult = spfResult;
    RunHeuristicCheck(gateway, *thread_, entry, state);
    return state;
  };
  // The threshold is set far above what this message scores, so the points and their reasons are
  // recorded without the blocking reason being raised.
  const InboundMessageState base = score({"InboundBlockHeurValue=100000"}, kSpfNotYetEvaluated);
  const int32_t points = base.heuristicPoints;
  // A score of zero would make the cases below meaningless: the threshold taken from it would be
  // 0, which as second threshold means off.
  ASSERT_GT(points, 0);
  EXPECT_NE(base.heuristicReasons.Count(), 0u);
  EXPECT_TRUE(RaisedReasons(base).empty());
  EXPECT_GT(score({"InboundBlockHeurValue=100000"}, kSpfFail).heuristicPoints, points)
      << "an SPF fail adds points";

  struct Case {
    const char* label;
    int32_t first;
    int32_t second;
    std::vector<int32_t> want;
  };

  // If the message scores 40, the thresholds are 40 and 0, then 41 and 40, 41 and 0, and 41 and
  // 45. Equality is enough to reach a threshold, so the first case raises the first reason and the
  // second case the second one. In the third case 0 means no second threshold; otherwise every
  // score would reach it. In the last case the score reaches neither.
  const Case cases[] = {
      {"at the first threshold", points, 0, {kReasonHeuristic}},
      {"at the second threshold only", points + 1, points, {kReasonHeuristic2}},
      {"second threshold 0", points + 1, 0, {}},
      {"second at or above the first", points + 1, points + 5, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const InboundMessageState state = score({"InboundBlockHeurValue=" + std::to_string(c.first),
                                             "InboundBlockHeurValue2=" + std::to_string(c.second)},
                                            kSpfNotYetEvaluated);
    // The thresholds must not influence the score itself; only then do the cases test the
    // comparison alone.
    EXPECT_EQ(state.heuristicPoints, points);
    EXPECT_EQ(RaisedReasons(state), c.want);
  }
}

std::vector<std::string> Lines(const StringArray& list) {
  std::vector<std::string> lines;
  // StringArray counts from 1, so the last valid index is Count() itself and an empty list skips
  // the loop.
  for (uint32_t i = 1; i <= list.Count(); ++i) {
    lines.emplace_back(list.At(i)->CStr());
  }
  return lines;
}

// n links to distinct sites and what asking them gives: the URLs, their checked lines and the
// questions.
struct SiteLinks {
  // The three lists run in parallel: the same index in each belongs to the same site.
  std::vector<std::string> urls;
  std::vector<std::string> checked;
  std::vector<std::string> questions;
};

SiteLinks SiteUrls(int n) {
  SiteLinks links;
  for (int i = 1; i <= n; ++i) {
    const std::string name = "site" + std::to_string(i) + ".example";
    links.urls.push_back("http://www." + name + "/p");
    links.checked.push_back(name + " (http://www." + name + "/p)");
    links.questions.push_back(name + ".uri.test");
  }
  return links;
}

// Takes the first list by value and extends that copy, so the caller's list stays as it was. T is
// deduced from the first argument alone, which lets callers pass a braced list as the second.
template <typename T>
std::vector<T> Concatenated(std::vector<T> first, const std::vector<T>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

TEST_F(ServiceChecksTest, SurblUrls) {
  // More names than one group of cache lookups: a repeated name, then the listed one after the
  // 17th new name; the names after it are neither asked nor listed.
  const SiteLinks sites = SiteUrls(17);
  // Of these 21 URLs only 18 names are to be asked: the 17 sites and bad.example. The upper-case
  // site3 is a repeat, and the last two come after the listed name, where the check stops.
  const std::vector<std::string> manyUrls = Concatenated(
      sites.urls, {"http://WWW.SITE3.example/again", "http://bad.example/x",
                   "http://www.after-listed.example/", "http://www.later-site.example/"});

  struct Case {
    const char* label;
    std::vector<std::string> ini;
    std::vector<std::string> urls;
    const char16_t* text;
    bool want;
    const char* domain;
    const char* zone;
    std::vector<std::string> checked;
    // Compared in order and in full, so a name asked twice, too early or after the listed one
    // fails the case.
    std::vector<std::string> questions;
  };

  const Case cases[] = {
      {"a user part: the host's domain is asked",
       {},
       {"http://bad.example@www.clean-site.example/x"},
       u"",
       false,
       "",
       "",
       {"clean-site.example (http://bad.example@www.clean-site.example/x)"},
       {"clean-site.example.uri.test"}},
      {"the same domain twice in other case: one question, one line",
       {},
       {"http://www.Clean-Site.example/a", "https://mail.clean-site.EXAMPLE/b"},
       u"",
       false,
       "",
       "",
       {"clean-site.example (http://www.Clean-Site.example/a)"},
       {"clean-site.example.uri.test"}},
      {"5 characters never asked, an address always",
       {},
       {"http://ab.pl/", "http://192.0.2.1/x"},
       u"",
       true,
       "192.0.2.1",
       "uri.test",
       {"192.0.2.1 (http://192.0.2.1/x)"},
       {"1.2.0.192.uri.test"}},
      {"decoded first; only http and https",
       {},
       {"ftp://bad.example/", "mailto:x@bad.example", "http%3A%2F%2Fbad.example%2Fo+k"},
       u"",
       true,
       "bad.example",
       "uri.test",
       {"bad.example (http://bad.example/o k)"},
       {"bad.example.uri.test"}},
      {"URLs of the plain text",
       {},
       {},
       u"see www.bad.example/offer now",
       true,
       "bad.example",
       "uri.test",
       {"bad.example (http://www.bad.example/offer)"},
       {"bad.example.uri.test"}},
      {"links first, then the plain text: a name once across both, decoded, up to the listed one",
       {},
       {"http://www.Dup.example/a"},
       u"see HTTP://mail.dup.EXAMPLE/b and www.bad.example/%41+b, not www.later-site.example",
       true,
       "bad.example",
       "uri.test",
       {"dup.example (http://www.Dup.example/a)", "bad.example (http://www.bad.example/A b,)"},
       {"dup.example.uri.test", "bad.example.uri.test"}},
      {"more names than a group, up to the listed one",
       {},
       manyUrls,
       u"",
       true,
       "bad.example",
       "uri.test",
       Concatenated(sites.checked, {"bad.example (http://bad.example/x)"}),
       Concatenated(sites.questions, {"bad.example.uri.test"})},
      {"more names than a group, none listed",
       {},
       SiteUrls(35).urls,
       u"",
       false,
       "",
       "",
       SiteUrls(35).checked,
       SiteUrls(35).questions},
      {"plain text not read with its switch off",
       {"InboundBlockSURBLNoteText=0"},
       {},
       u"see www.bad.example/offer now",
       false,
       "",
       "",
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> ini = c.ini;
    ini.emplace_back("InboundBlockSURBL=1");
    ini.emplace_back("SURBLDefaultZone=uri.test");
    // A new gateway for each case also means an empty answer cache. Several cases use the same
    // names, such as clean-site.example, and each expects them to be asked.
    GatewayServer& gateway = Start(ini);
    StringArray urls;
    for (const std::string& url : c.urls) {
      urls.Append(SharedString(url.c_str()));
    }
    SharedString domain;
    SharedString url;
    SharedString zone;
    StringArray checked;
    // Returns true at the first listed name and gives that name and its zone back through the
    // arguments. With nothing listed both stay empty, while the checked lines are filled either
    // way.
    EXPECT_EQ(CheckSurblUrls(gateway, WideString(c.text), urls, domain, url, zone, checked),
              c.want);
    EXPECT_STREQ(domain.CStr(), c.domain);
    EXPECT_STREQ(zone.CStr(), c.zone);
    EXPECT_EQ(Lines(checked), c.checked);
    EXPECT_EQ(Questions(gateway), c.questions);
  }
}

// The second message with the same names is answered from the cache (read in groups of names);
// a name dropped from the cache meanwhile is asked again, and the names after it still take
// their cached answers. The checked lines are the same each time.
TEST_F(ServiceChecksTest, SurblUrlsAnsweredFromTheCache) {
  // One gateway serves all cases, because its cache is what is being tested. The cases therefore
  // depend on their order: the first fills the cache that the other two read.
  GatewayServer& gateway = Start({"InboundBlockSURBL=1", "SURBLDefaultZone=uri.test"});
  const SiteLinks sites = SiteUrls(40);
  StringArray urls;
  for (const std::string& url : sites.urls) {
    urls.Append(SharedString(url.c_str()));
  }

  const struct {
    const char* label;
    const char* dropped; // removed from the cache before the check
    std::vector<std::string> questions;
  } cases[] = {
      {"first message: every name asked", nullptr, sites.questions},
      {"second message: none asked", nullptr, {}},
      {"one name dropped: only it asked", "site20.example", {"site20.example.uri.test"}},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.dropped != nullptr) {
      // The cache key is the domain without the zone. Removal has to succeed, which also proves
      // that the earlier messages had stored this name.
      EXPECT_TRUE(gateway.surblCache.RemoveText(SharedString(c.dropped)));
    }
    SharedString domain;
    SharedString url;
    SharedString zone;
    StringArray checked;
    EXPECT_FALSE(CheckSurblUrls(gateway, WideString(u""), urls, domain, url, zone, checked));
    EXPECT_EQ(Lines(checked), sites.checked);
    EXPECT_EQ(Questions(gateway), c.questions);
  }
}

// Goes through RunSurblCheck, which gathers the links from the joined HTML itself and keeps the
// listed domain, URL and zone in the state, where the tests above call the URL check directly.
TEST_F(ServiceChecksTest, SurblCheckTakesTheHtmlLinks) {
  GatewayServer& gateway = Start({"InboundBlockSURBL=1", "SURBLDefaultZone=uri.test"});
  const SpoolMessage entry = MakeEntry("198.51.100.7", "a@outside.example", {"u@corp.test"});
  InboundMessageState state = StateFor(gateway, entry);
  state.joinedHtml = WideString(u"<p><a href=\"http://www.test.example/win\">win</a></p>");
  RunSurblCheck(gateway, *thread_, entry, state);
  EXPECT_EQ(RaisedReasons(state), std::vector<int32_t>{kReasonSurbl});
  EXPECT_STREQ(state.surblDomain.CStr(), "test.example");
  EXPECT_STREQ(state.surblUrl.CStr(), "http://www.test.example/win");
  EXPECT_STREQ(state.surblZone.CStr(), "uri.test");
  // Status reports are not checked.
  InboundMessageState report = StateFor(gateway, entry);
  // The same HTML raised the reason just before, so the status-report mark is the only thing that
  // can keep this second message free of it.
  report.joinedHtml = state.joinedHtml;
  report.gate.statusReport = true;
  RunSurblCheck(gateway, *thread_, entry, report);
  EXPECT_TRUE(RaisedReasons(report).empty());
}

// Follows one gateway through a series of messages, since what is asked depends on what earlier
// steps left in the cache. Two further gateways then show another rule and the address exclusion.
TEST_F(ServiceChecksTest, SenderBaseRulesCacheAndLines) {
  const std::vector<std::string> on = {"InboundBlockSEBA=1", "InboundBlockSEBAZone=sb.test",
                                       "VerboseSEBA=1"};

  struct Step {
    const char* label;
    const char* peer;
    // Counted from noon of the fixed day, not from the step before, because every step first sets
    // the clock back.
    int64_t advanceSeconds;
    bool want;
    const char* rule;
    std::vector<std::string> questions;
  };

  // A failed ASSERT in this lambda ends only the current step; the remaining steps still run.
  auto run = [&](GatewayServer& gateway, const Step& s) {
    SCOPED_TRACE(s.label);
    clock_.SetLocal(CalendarDate::Of(2026, 3, 14), TimeOfDay::Of(12, 0, 0)); // reset, then advance
    if (s.advanceSeconds != 0) {
      CalendarDate date;
      TimeOfDay time;
      ASSERT_TRUE(DateTimeFromUnixSeconds(date, time, clock_.Now().utcSeconds + s.advanceSeconds));
      clock_.SetLocal(date, time);
    }
    const SpoolMessage entry = MakeEntry(s.peer, "a@outside.example", {"u@corp.test"});
    InboundMessageState state = StateFor(gateway, entry);
    // Remembers how many log lines exist already, so that LinesSince returns this step's lines
    // only.
    const size_t before = sink_.Lines().size();
    RunSenderBaseCheck(gateway, *thread_, entry, state);
    EXPECT_EQ(RaisedReasons(state), OnlyIf(s.want, kReasonSenderBase));
    EXPECT_STREQ(state.senderBaseRule.CStr(), s.rule);
    EXPECT_EQ(Questions(gateway), s.questions);
    // A hit must keep the host, the raw answer and the rule in the state, and log exactly two
    // lines in this order: the answer, then the rule that matched it.
    if (s.want) {
      EXPECT_EQ(std::string(state.senderBaseHost.CStr()),
                std::string("mx.outside.example [") + s.peer + "]");
      EXPECT_STREQ(state.senderBaseAnswer.CStr(), kSenderBaseFacts);
      const std::vector<std::string> lines = LinesSince(before);
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_NE(lines[0].find(std::string("\tSB-Dt: ") + kSenderBaseFacts), std::string::npos);
      EXPECT_NE(lines[1].find(std::string("\tSB-Rl: ") + s.rule), std::string::npos);
    }
  };
  GatewayServer& gateway = Start(on);
  const Step steps[] = {
      {"R1 for the spammer network",
       "192.0.2.3",
       0,
       true,
       "R1:Org_Name_1 eq 'spammer'",
       {"3.2.0.192.sb.test"}},
      {"a hit is asked again",
       "192.0.2.3",
       0,
       true,
       "R1:Org_Name_1 eq 'spammer'",
       {"3.2.0.192.sb.test"}},
      {"a clean address", "192.0.2.7", 0, false, "", {"7.2.0.192.sb.test"}},
      {"not asked again within the cache time", "192.0.2.7", 1800, false, "", {}},
      {"asked again after it", "192.0.2.7", 1801, false, "", {"7.2.0.192.sb.test"}},
      {"an answer without a bar: no rule, cached",
       "192.0.2.8",
       0,
       false,
       "",
       {"8.2.0.192.sb.test"}},
      {"cached", "192.0.2.8", 0, false, "", {}},
      {"a private address is never asked", "10.1.2.3", 0, false, "", {}},
  };
  for (const Step& s : steps) {
    run(gateway, s);
  }
  // The same address and answer as in the first step satisfy both rules. With R1 switched off the
  // check goes on and reports R3, so the reason is still raised but under another rule text.
  GatewayServer& r3 = Start({"InboundBlockSEBA=1", "InboundBlockSEBAZone=sb.test",
                             "InboundBlockSEBAR1Spammer=0", "VerboseSEBA=1"});
  run(r3, {"R3 with R1 off",
           "192.0.2.3",
           0,
           true,
           "R3:IP_Monthly_Magnitude_41 > 3.00 AND IP_Daily_Magnitude_40 - IP_Monthly_Magnitude_41 "
           "> 0.30 AND Org_Category_5 = 'isp' OR 'nsp'",
           {"3.2.0.192.sb.test"}});
  GatewayServer& excluded = Start({"InboundBlockSEBA=1", "InboundBlockSEBAZone=sb.test",
                                   "InboundExclBlockSEBAIP=192.0.2.0/24"});
  run(excluded, {"an excluded address is never asked", "192.0.2.3", 0, false, "", {}});
}

TEST_F(ServiceChecksTest, SenderBaseAllHostsOnlyWithItsSwitch) {
  for (const bool all : {false, true}) {
    SCOPED_TRACE(all ? "all hosts" : "first host only");
    GatewayServer& gateway = Start({"InboundBlockSEBA=1", "InboundBlockSEBAZone=sb.test",
                                    std::string("InboundBlockSEBAIPHeader=") + (all ? "1" : "0")});
    const SpoolMessage entry = MakeEntry("192.0.2.9", "a@outside.example", {"u@corp.test"});
    InboundMessageState state = StateFor(gateway, entry);
    state.externalHosts.Append(Host("origin.example", "192.0.2.3"));
    RunSenderBaseCheck(gateway, *thread_, entry, state);
    EXPECT_EQ(RaisedReasons(state), OnlyIf(all, kReasonSenderBase));
    // The peer is asked first in both runs; the switch only adds the second question after it.
    std::vector<std::string> want = {"9.2.0.192.sb.test"};
    if (all) {
      want.emplace_back("3.2.0.192.sb.test");
    }
    EXPECT_EQ(Questions(gateway), want);
  }
}

// Absolute blocking looks at no content: the switch and a non-empty sender are enough. What can
// still hold it back is the white list or its own exclusion list.
TEST_F(ServiceChecksTest, AbsoluteBlocking) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* sender;
    bool whiteListed;
    bool want;
    // Only the check's own list leaves a tag; a white-listed message is passed over without one.
    // The space at the end belongs to the tag.
    const char* tags;
  };

  const Case cases[] = {
      {"off by default", {}, "a@outside.example", false, false, ""},
      {"every message with a sender", {"InboundBlockAbs=1"}, "a@outside.example", false, true, ""},
      {"not the null sender", {"InboundBlockAbs=1"}, "", false, false, ""},
      {"white-listed", {"InboundBlockAbs=1"}, "a@outside.example", true, false, ""},
      {"its own list",
       {"InboundBlockAbs=1", "InboundExclBlockAbsFromAddress=*@outside.example"},
       "a@outside.example",
       false,
       false,
       "abs "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Start(c.ini);
    const SpoolMessage entry = MakeEntry("198.51.100.7", c.sender, {"u@corp.test"});
    InboundMessageState state = StateFor(gateway, entry);
    state.gate.whiteListed = c.whiteListed;
    RunAbsoluteCheck(gateway, *thread_, entry, state);
    EXPECT_EQ(RaisedReasons(state), OnlyIf(c.want, kReasonAbsolute));
    EXPECT_STREQ(state.exclusionTags.CStr(), c.tags);
  }
}

} // namespace
} // namespace brask
