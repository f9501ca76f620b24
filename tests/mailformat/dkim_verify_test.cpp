// DKIM verification against messages signed by other signers, with keys served by dnsmasq on
// loopback; every verdict is compared with python3-dkim's, asked through the same server.
#include "foundation/log.h"
#include "foundation/process_state.h"
#include "foundation/thread_base.h"
#include "mailformat/dkim_result.h"
#include "mailformat/dkim_verify.h"
#include "net/dns_resolver.h"
#include "net/dns_router.h"
#include "net/network_startup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/foundation/capture_sink.h"
#include "tests/mailformat/run_program.h"
#include "tests/net/dns_test_servers.h"

namespace brask {
namespace {

const std::string kVerifyFixtures = std::string(BRASK_FIXTURES) + "/mailformat/";

// A loopback TCP port on which nothing listens (bound a moment ago, then released).
int ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

class DkimVerifyTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/brask-dkim-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = new std::string(std::string(pattern) + "/");
    RunProgram({"/usr/bin/python3", kVerifyFixtures + "dkim_make_messages.py", *dir_});
    std::ifstream in(*dir_ + "records.txt");
    std::vector<std::string> records;
    for (std::string line; std::getline(in, line);) {
      records.push_back(line);
    }
    ASSERT_FALSE(records.empty());
    server_ = new DnsTestServer;
    server_->StartDnsmasq(records);
  }

  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    std::error_code ignored;
    std::filesystem::remove_all(*dir_, ignored);
    delete dir_;
    dir_ = nullptr;
  }

  void SetUp() override {
    SetRunning(true);
    NetworkStartup();
    ASSERT_EQ(NetworkStartupError(), 0);
    ASSERT_GT(server_->Port(), 0);
    SetDnsServerPort(server_->Port());
    router_.SetUseUdp(true); // answers over 512 bytes come again over TCP
    SharedString text;
    ASSERT_EQ(router_.ConfigureDnsServers("127.0.0.1", text), kDnsServersConfigured);
    SetDkimDnsRouter(&router_);
    SetCurrentLanguage(kLanguageEnglish);
  }

  void TearDown() override {
    SetDkimDnsRouter(nullptr);
    SetDnsServerPort(53);
    SetLogSink(nullptr);
  }

  static SharedString Message(const std::string& name) {
    return SharedString((*dir_ + name + ".eml").c_str());
  }

  static std::string* dir_;
  static DnsTestServer* server_;
  DnsRouter router_;
};

std::string* DkimVerifyTest::dir_ = nullptr;
DnsTestServer* DkimVerifyTest::server_ = nullptr;

TEST_F(DkimVerifyTest, SignedMessagesGetTheirCodes) {
  struct Case {
    const char* label; // also the message's file name
    int want;
    bool pythonAgrees = true; // python3-dkim's pass/fail equals class 0 / not class 0
  };

  const Case cases[] = {
      {"py_sha256_simple_simple", 0},
      {"py_sha256_simple_relaxed", 0},
      {"py_sha256_relaxed_simple", 0},
      {"py_sha256_relaxed_relaxed", 0},
      // RFC 8301 section 3.1: rsa-sha1 is never a valid signature, whatever the key and the
      // hashes say; it counts as an unusable a= value. The python verifier still accepts it.
      {"py_sha1_simple_simple", 34, false},
      {"py_sha1_simple_relaxed", 34, false},
      {"py_sha1_relaxed_simple", 34, false},
      {"py_sha1_relaxed_relaxed", 34, false},
      {"py_length", 1},
      {"cli_relaxed_simple", 0},
      {"cli_sha1_simple", 34, false},
      {"opendkim", 34, false}, // opendkim-testmsg signs with rsa-sha1
      {"own_no_c", 0},
      {"own_c_relaxed", 0},
      {"own_z_holding_b", 0},
      {"own_b_blank", 0},
      {"own_two_from", 0},
      {"own_repeated_names", 0},
      {"own_repeated_top_changed", 0},
      {"own_repeated_bottom_changed", 11},
      // RFC 6376 section 6.1.1: a signature that does not sign From is not usable; the python
      // verifier accepts it.
      {"own_no_from", 34, false},
      {"own_v2", 35},
      {"own_bad_alg", 34},
      {"own_bad_c", 34},
      {"own_bad_q", 34},
      {"own_empty_s", 34},
      {"own_no_d", 33},
      {"sel_big", 0},
      {"sel_spf", 0},
      {"sel_spfonly", 51},
      {"sel_revoked", 54},
      {"sel_nop", 53},
      {"sel_ed", 52},
      {"sel_edrsa", 55},
      {"sel_badp", 55},
      {"sel_nokey", 43},
      // RFC 8301 section 3.2: keys of fewer than 1024 bits are unusable; 1024 bits is enough.
      {"sel_short", 55},
      {"sel_1024", 0},
      {"testing_body", 22},
      {"testing_good", 0},
      // t=s: i= in a subdomain of d= makes the key unusable (RFC 6376 section 3.6.1); the python
      // verifier does not check it.
      {"strict_subdomain", 102, false},
      {"strict_same", 0},
      {"tampered_body", 21},
      {"tampered_subject", 11},
      {"tampered_signature", 11},
      {"two_good_on_top", 0},
      {"two_bad_on_top", 11},
      {"unsigned", 31},
  };
  std::vector<std::string> checkArgs = {"/usr/bin/python3", kVerifyFixtures + "dkim_check.py",
                                        std::to_string(server_->Port())};
  for (const Case& c : cases) {
    checkArgs.push_back(*dir_ + c.label + ".eml");
  }
  std::istringstream verdicts(RunProgram(checkArgs));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const int got = DkimVerifyMessage(Message(c.label), 0, 0);
    EXPECT_EQ(got, c.want);
    std::string verdict;
    ASSERT_TRUE(std::getline(verdicts, verdict));
    const bool pass = DkimResultClass(got) == kDkimClassPass;
    EXPECT_EQ(verdict == "pass", c.pythonAgrees ? pass : !pass) << "python3-dkim: " << verdict;
  }
}

TEST_F(DkimVerifyTest, TestingModeFailureIsNeutralWithEmptyAuthText) {
  const int got = DkimVerifyMessage(Message("testing_body"), 0, 0);
  EXPECT_EQ(got, kDkimBodyHashTesting);
  EXPECT_TRUE(DkimResultIsNeutral(got));
  EXPECT_EQ(DkimAuthResultText(got).Length(), 0);
}

TEST_F(DkimVerifyTest, FailuresBeforeTheSignature) {
  EXPECT_EQ(DkimVerifyMessage(SharedString((*dir_ + "missing.eml").c_str()), 0, 0), kDkimFileError);
  SetDkimDnsRouter(nullptr);
  EXPECT_EQ(DkimVerifyMessage(Message("py_sha256_simple_simple"), 0, 0), kDkimNoDnsRouter);
}

TEST_F(DkimVerifyTest, UnreachableServerIsATemporaryFailure) {
  DnsRouter tcpRouter; // TCP: a closed port refuses at once
  SharedString text;
  ASSERT_EQ(tcpRouter.ConfigureDnsServers("127.0.0.1", text), kDnsServersConfigured);
  SetDkimDnsRouter(&tcpRouter);
  SetDnsServerPort(ClosedPort());
  const int got = DkimVerifyMessage(Message("py_sha256_simple_simple"), 0, 0);
  EXPECT_EQ(got, kDkimDnsTemporaryFailure);
  EXPECT_EQ(std::string(DkimAuthResultText(got).CStr()), "dkim=temperror");
  EXPECT_EQ(DkimCheckAdsp("alice@discard.test"), kDkimAdspNothingRequired);
}

TEST_F(DkimVerifyTest, VerboseLinesShowTheKeyWalkAndHideSignatureValues) {
  CaptureSink sink;
  SetLogSink(&sink);
  EXPECT_EQ(DkimVerifyMessage(Message("sel_spf"), 3, kDkimFlagVerbose), kDkimValid);
  SetLogSink(nullptr);
  const auto lines = sink.Lines();
  ASSERT_EQ(lines.size(), 4u);
  const std::string prefix = std::string(ThreadNumberText(3).CStr());
  EXPECT_EQ(lines[0].rfind(prefix + " DKIM: Signature: v=1;", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("bh=;"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(" b="), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].find(" b=", lines[0].find(" b=") + 3), std::string::npos);
  EXPECT_EQ(lines[0].back(), '=');
  EXPECT_EQ(lines[1], prefix + " DKIM: get TXT for spf._domainkey.dkim.test");
  // The SPF text is passed over (51), then the key ends the walk.
  EXPECT_EQ(lines[2], prefix + " DKIM: TXT is: v=spf1 -all");
  EXPECT_EQ(lines[3].rfind(prefix + " DKIM: TXT is: v=DKIM1; k=rsa; p=MII", 0), 0u) << lines[3];
}

// The RFC 8301 refusals say why in the log even without the verbose flag; a signature that is
// merely wrong logs nothing here (its result text is the pipeline's business).
TEST_F(DkimVerifyTest, RefusalsUnderRfc8301AreLoggedWithoutTheVerboseFlag) {
  struct Case {
    const char* label;
    uint32_t language;
    int want;
    const char* wantLine; // after the thread number; nullptr: no line
  };

  const Case cases[] = {
      {"py_sha1_relaxed_relaxed", kLanguageEnglish, kDkimSyntaxError,
       " DKIM: rsa-sha1 signature (d=dkim.test) refused: rsa-sha1 is not accepted (RFC 8301)"},
      {"sel_short", kLanguageEnglish, kDkimKeyUnusable,
       " DKIM: key short._domainkey.dkim.test refused: 512 bits, fewer than the 1024 required "
       "(RFC 8301)"},
      {"sel_short", kLanguageGerman, kDkimKeyUnusable,
       " DKIM: Schl\xFCssel short._domainkey.dkim.test abgelehnt: 512 Bit, weniger als die "
       "geforderten 1024 (RFC 8301)"},
      {"tampered_body", kLanguageEnglish, kDkimBodyHashMismatch, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " " + std::to_string(c.language));
    SetCurrentLanguage(c.language);
    CaptureSink sink;
    SetLogSink(&sink);
    EXPECT_EQ(DkimVerifyMessage(Message(c.label), 7, 0), c.want);
    SetLogSink(nullptr);
    SetCurrentLanguage(kLanguageEnglish);
    const auto lines = sink.Lines();
    if (c.wantLine == nullptr) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::string(ThreadNumberText(7).CStr()) + c.wantLine);
  }
}

TEST_F(DkimVerifyTest, AdspAnswers) {
  struct Case {
    const char* label;
    const char* address;
    int want;
  };

  const Case cases[] = {
      {"discardable", "alice@discard.test", kDkimAdspAll},
      {"all, domain in upper case", "alice@ALL.test", kDkimAdspAll},
      {"unknown", "alice@unknown.test", kDkimAdspNothingRequired},
      {"no record", "alice@nothing.test", kDkimAdspNothingRequired},
      {"blank address", "  ", kDkimAdspNothingRequired},
      {"not an address", "alice", kDkimAdspNothingRequired},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(DkimCheckAdsp(c.address), c.want);
  }
  SetDkimDnsRouter(nullptr);
  EXPECT_EQ(DkimCheckAdsp("alice@discard.test"), kDkimAdspNothingRequired);
}

// Workers verify at once: the router, the shared key objects and the digests must not mix.
using DkimVerifyConcurrency = DkimVerifyTest;

TEST_F(DkimVerifyConcurrency, WorkersVerifyAtOnce) {
  struct Case {
    const char* label;
    int want;
  };

  const Case cases[] = {
      {"py_sha256_relaxed_relaxed", 0},
      {"py_sha1_simple_simple", 34},
      {"sel_big", 0},
      {"tampered_body", 21},
      {"tampered_subject", 11},
      {"sel_revoked", 54},
      {"opendkim", 34},
      {"py_length", 1},
  };
  std::atomic<int> wrong{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&, w] {
      for (int i = 0; i < 24; ++i) {
        const Case& c = cases[(w * 3 + i) % (sizeof cases / sizeof cases[0])];
        if (DkimVerifyMessage(Message(c.label), static_cast<uint32_t>(w + 1), 0) != c.want) {
          ++wrong;
        }
      }
    });
  }
  for (std::thread& worker : workers) {
    worker.join();
  }
  EXPECT_EQ(wrong.load(), 0);
}

} // namespace
} // namespace brask
