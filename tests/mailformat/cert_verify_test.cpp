// Chain verification against a PKI made by the openssl CLI (tests/fixtures/mailformat/
// chain_pki.sh): the option x finding matrix, the verify callback's stop, the CRL lookup in its
// OpenSSL 3 form, certificate files, a cross-check with "openssl verify", and eight threads
// verifying against one store while the CRL cache is refreshed. CRLs come from a python3 HTTP
// server on 127.0.0.1, OCSP answers from "openssl ocsp" inside a network namespace of the test's
// own. The library's default trust file and folder point at nothing (SSL_CERT_FILE,
// SSL_CERT_DIR), so no certificate of the machine takes part.
#include "mailformat/cert_file.h"
#include "mailformat/cert_verify.h"
#include "mailformat/revocation_check.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/foundation/cannot_run.h"
#include "tests/mailformat/run_program.h"
#include "tests/mailformat/tcp_listen_wait.h"
#include "tests/net/child_process.h"
#include "tests/net/http_home.h"
#include "tests/net/loopback_pair.h"
#include "tests/net/private_network.h"

namespace brask {
namespace {

namespace fs = std::filesystem;

// Findings that say what was looked at rather than what is wrong.
constexpr CertCheckFlags kInformative =
    kCertFlagNoCrl | kCertFlagNoOcsp | kCertFlagCrlChecked | kCertFlagOcspChecked | kCertFlagEv;

// X509_STORE_free gives up one reference. A verification context only borrows its store, so the
// pointer holding the store must outlive each context made over it.
struct StoreFree {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};

using StorePtr = std::unique_ptr<X509_STORE, StoreFree>;

// The PKI is made once for all tests of this file.
struct CertPki {
  fs::path folder;
  // Both ports are handed to the PKI script and used again when the servers are started, so that
  // the pointers in the certificates lead to them. They must not change once the PKI is made.
  int crlPort = 0;
  int ocspPort = 0;
};

CertPki& SharedCertPki() {
  static CertPki pki;
  return pki;
}

// Gives each test an empty CRL cache and two stores, one trusting root.pem and one with no
// certificate. The PKI, in contrast, is shared by the whole suite and must be treated as read-only
// by the tests.
class CertVerifyTest : public HttpHomeTest {
protected:
  // Googletest runs this once per suite. CertVerifyConcurrency inherits it and so gets a PKI of
  // its own, in a new folder and with newly chosen ports, after the other suite's folder has been
  // removed, or the other way round.
  static void SetUpTestSuite() {
    CertPki& pki = SharedCertPki();
    // mkdtemp replaces the six X characters in place, so this must be a writable array and not a
    // string literal. The finished name is copied into the folder only after the call.
    char pattern[] = "/tmp/brask-chain-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    pki.folder = pattern;
    // Nothing may listen on these ports until a test starts its server: the cases without a server
    // count on the connection failing.
    pki.crlPort = ClosedLoopbackPort(false);
    pki.ocspPort = ClosedLoopbackPort(false);
    RunProgram({"/bin/bash", std::string(BRASK_FIXTURES) + "/mailformat/chain_pki.sh",
                pki.folder.string(), std::to_string(pki.crlPort), std::to_string(pki.ocspPort)});
  }

  static void TearDownTestSuite() {
    // With an error code argument remove_all reports a failure instead of throwing, so a leftover
    // folder cannot turn into a test error.
    std::error_code ignored;
    fs::remove_all(SharedCertPki().folder, ignored);
  }

  void SetUp() override {
    // The base class has to go first, because home_ is used by all the steps below.
    HttpHomeTest::SetUp();
    // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread runs yet
    setenv("SSL_CERT_FILE", (home_ / "no-such-file.pem").c_str(), 1);
    // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread runs yet
    setenv("SSL_CERT_DIR", (home_ / "no-such-folder").c_str(), 1);
    cache_ = home_ / "CRL";
    fs::create_directories(cache_);
    // The stores are made after the two environment variables are set, so that OpenSSL's default
    // locations already point at nothing when it looks them up.
    rootStore_.reset(CreateCertStore(Path("root.pem"), ""));
    ASSERT_NE(rootStore_, nullptr);
    emptyStore_.reset(CreateCertStore("", ""));
    ASSERT_NE(emptyStore_, nullptr);
  }

  // The stores go first, while the environment they were made in still stands, and the base class
  // is torn down last, mirroring SetUp.
  void TearDown() override {
    rootStore_.reset();
    emptyStore_.reset();
    unsetenv("SSL_CERT_FILE"); // NOLINT(concurrency-mt-unsafe): the test's threads have ended
    unsetenv("SSL_CERT_DIR");  // NOLINT(concurrency-mt-unsafe)
    HttpHomeTest::TearDown();
  }

  static SharedString Path(const std::string& name) {
    return SharedString((SharedCertPki().folder / name).string().c_str());
  }

  static X509Ptr Cert(const std::string& name) { return ReadPemCertificate(Path(name)); }

  // The certificates of a PEM file as an untrusted chain.
  static X509StackPtr Chain(const std::string& name) {
    // The certificate returned by the reader serves only to tell whether reading worked; the
    // untrusted set is what the call leaves in chain.
    X509StackPtr chain;
    X509Ptr first = ReadPemCertificateWithChain(Path(name), chain);
    // ASSERT cannot be used in a function that returns a value. An unreadable file is recorded as
    // a failure, but the caller goes on with whatever chain holds.
    EXPECT_NE(first, nullptr) << name;
    return chain;
  }

  // The leaf and chain are read from disk again at each call, so cases share nothing but the store
  // and the cache folder. An empty untrusted name becomes a null chain, and findings are added to
  // the caller's flags.
  CertStatus Verify(const std::string& leaf, const std::string& untrusted, X509_STORE* store,
                    CertCheckOptions options, CertCheckFlags& flags) {
    X509Ptr cert = Cert(leaf);
    X509StackPtr chain = untrusted.empty() ? nullptr : Chain(untrusted);
    return VerifyCertificateChain(cert.get(), chain.get(), store, SharedString(cache_.c_str()), "",
                                  9, options, flags);
  }

  // The caller owns the server, which therefore outlives this helper. A failed ASSERT leaves only
  // the helper, not the test that called it. The log lies in the test's own home folder, so its
  // count starts at zero for each test.
  void StartCrlServer(PeerProgram& server) {
    ASSERT_TRUE(server.Start(
        {"/usr/bin/python3", std::string(BRASK_FIXTURES) + "/mailformat/crl_server.py",
         std::to_string(SharedCertPki().crlPort), (SharedCertPki().folder / "served").string(),
         (home_ / "requests.log").string()}));
    // Without this wait the first download could be refused, which would appear as a CRL problem
    // instead of the expected finding.
    ASSERT_TRUE(server.WaitListening(SharedCertPki().crlPort));
  }

  // The request count is the number of lines in the server's log. A log that does not exist yet
  // gives 0, since the first getline fails. Each call opens a stream of its own, so threads may
  // call this at the same time.
  int Requests() const {
    std::ifstream in(home_ / "requests.log");
    int count = 0;
    std::string line;
    while (std::getline(in, line)) {
      ++count;
    }
    return count;
  }

  // Empties the cache folder: nothing cached answers the next check.
  void ClearCache() {
    // The folder is made again at once because the next check expects a place to store its
    // downloads.
    fs::remove_all(cache_);
    fs::create_directories(cache_);
  }

  struct MatrixCase {
    const char* label;
    const char* leaf;
    const char* untrusted; // "" none
    bool emptyStore;
    // Bits as the cases use them: 0x1 verify, 0x2 require trust, 0x4 check revocation, 0x10
    // tolerate an unverified leaf, 0x20 count self-signed as untrusted, 0x40 tolerate expiry,
    // 0x100 tolerate revocation. 0x107 thus asks for all three checks and accepts a revoked leaf.
    CertCheckOptions options;
    uint32_t wantReason;
    // Compared for equality, so a finding too many fails a case just as a missing one does.
    CertCheckFlags wantFlags;
  };

  void RunMatrix(const std::vector<MatrixCase>& cases) {
    for (const MatrixCase& c : cases) {
      SCOPED_TRACE(c.label);
      // The verifier adds to the flags it is given, so each case has to start from zero.
      CertCheckFlags flags = 0;
      const CertStatus status =
          Verify(c.leaf, c.untrusted, c.emptyStore ? emptyStore_.get() : rootStore_.get(),
                 c.options, flags);
      EXPECT_EQ(CertStatusReason(status), c.wantReason)
          << "got " << CertStatusText(status).CStr() << " (" << CertFlagsText(flags).CStr() << ")";
      // Needed beside the reason check: a library error could carry the same reason number under
      // another prefix.
      EXPECT_TRUE(IsCertStatus(status));
      EXPECT_EQ(flags, c.wantFlags) << std::hex << "got 0x" << flags << ", want 0x" << c.wantFlags
                                    << " (" << CertFlagsText(flags).CStr() << ")";
    }
  }

  // A verification context of the test's own over the root store, with VerifyCallback and the
  // record attached; null after a failed assertion. The caller frees it.
  X509_STORE_CTX* NewContext(X509* leaf, STACK_OF(X509) * chain, CertVerifyData& data) {
    // The context borrows the leaf, the chain, the root store and the record, so all four must
    // stay alive and in place until the caller has freed it.
    X509_STORE_CTX* context = X509_STORE_CTX_new();
    EXPECT_EQ(X509_STORE_CTX_init(context, rootStore_.get(), leaf, chain), 1);
    X509_STORE_CTX_set_verify_cb(context, VerifyCallback);
    // The application data slot is how VerifyCallback, which is handed only the context, gets at
    // the record it fills.
    EXPECT_EQ(X509_STORE_CTX_set_app_data(context, &data), 1);
    return context;
  }

  fs::path cache_;
  StorePtr rootStore_;
  StorePtr emptyStore_;
};

TEST_F(CertVerifyTest, OptionsAgainstFindings) {
  // Tolerating a finding changes the verdict but not the finding. For the unknown root, options
  // 0x3 give kCertInvalid; 0x13 drops kCertFlagInvalid and gives kCertValidNotTrusted, with both
  // trust findings still set. Errors above the leaf are folded into one flag: the 25 expired
  // intermediates set kCertFlagNotTrusted and not kCertFlagOutsideValidity.
  const std::vector<MatrixCase> cases = {
      {"trusted chain", "good.pem", "inter.pem", false, 0x3, kCertValidTrusted, 0},
      {"trust not asked", "good.pem", "inter.pem", false, 0x1, kCertValid, 0},
      {"verify not asked", "selfsigned.pem", "", false, 0x2, kCertValid, 0},
      {"unknown root", "unknown.pem", "", false, 0x3, kCertInvalid,
       kCertFlagLeafUntrusted | kCertFlagNotTrusted | kCertFlagInvalid},
      {"unknown root, unverified leaf tolerated", "unknown.pem", "", false, 0x13,
       kCertValidNotTrusted, kCertFlagLeafUntrusted | kCertFlagNotTrusted},
      {"unknown root, trust not asked", "unknown.pem", "", false, 0x1, kCertValid,
       kCertFlagNotTrusted},
      {"self-signed", "selfsigned.pem", "", false, 0x3, kCertInvalid,
       kCertFlagSelfSigned | kCertFlagInvalid},
      {"self-signed counted untrusted", "selfsigned.pem", "", false, 0x23, kCertValidNotTrusted,
       kCertFlagSelfSigned | kCertFlagNotTrusted},
      {"expired", "expired.pem", "inter.pem", false, 0x3, kCertInvalid,
       kCertFlagOutsideValidity | kCertFlagInvalid},
      {"expired tolerated", "expired.pem", "inter.pem", false, 0x43, kCertValidTrusted,
       kCertFlagOutsideValidity},
      {"client authentication only", "clientauth.pem", "inter.pem", false, 0x3, kCertValidTrusted,
       kCertFlagInvalidPurpose},
      {"strict check fails at the leaf", "kusign.pem", "inter.pem", false, 0x3, kCertInvalid,
       kCertFlagOtherLeafError | kCertFlagInvalid},
      {"no authority key identifier", "noaki.pem", "inter.pem", false, 0x3, kCertValidTrusted, 0},
      {"empty store drops the trust requirement", "good.pem", "inter.pem", true, 0x3, kCertValid,
       kCertFlagNotTrusted},
      {"EV policy", "ev.pem", "inter.pem", false, 0x3, kCertValidTrusted, kCertFlagEv},
      {"no revocation pointers: no request", "good.pem", "inter.pem", false, 0x7, kCertValidTrusted,
       kCertFlagNoCrl | kCertFlagNoOcsp},
      {"intermediate missing", "good.pem", "", false, 0x3, kCertInvalid,
       kCertFlagLeafUntrusted | kCertFlagNotTrusted | kCertFlagInvalid},
      {"intermediate missing, unverified leaf tolerated", "good.pem", "", false, 0x13,
       kCertValidNotTrusted, kCertFlagLeafUntrusted | kCertFlagNotTrusted},
      {"a leaf acting as a CA", "underleaf.pem", "underleaf_chain.pem", false, 0x3,
       kCertValidNotTrusted, kCertFlagNotTrusted},
      {"25 expired intermediates", "longchain.pem", "chain25.pem", false, 0x3, kCertValidNotTrusted,
       kCertFlagNotTrusted},
  };
  RunMatrix(cases);
  EXPECT_EQ(Requests(), 0);
}

TEST_F(CertVerifyTest, MissingInputs) {
  CertCheckFlags flags = 0x40000000; // the caller's bits stay
  X509Ptr good = Cert("good.pem");
  EXPECT_EQ(CertStatusReason(
                VerifyCertificateChain(nullptr, nullptr, rootStore_.get(), "", "", 0, 0x3, flags)),
            kCertMissingFile);
  // The second required input, the store, is missing this time. A null chain is no missing input,
  // as the matrix cases without untrusted certificates show.
  EXPECT_EQ(
      CertStatusReason(VerifyCertificateChain(good.get(), nullptr, nullptr, "", "", 0, 0x3, flags)),
      kCertMissingFile);
  EXPECT_EQ(flags, 0x40000000u);
}

TEST_F(CertVerifyTest, CrlRevocation) {
  PeerProgram server;
  StartCrlServer(server);
  // The order matters for the request count: the first case downloads the list, the next two find
  // it in the cache, and the last does not ask for revocation at all.
  const std::vector<MatrixCase> cases = {
      {"CRL good", "crl.pem", "inter.pem", false, 0x7, kCertValidTrusted,
       kCertFlagNoOcsp | kCertFlagCrlChecked},
      {"revoked by CRL", "revoked_crl.pem", "inter.pem", false, 0x7, kCertInvalid,
       kCertFlagNoOcsp | kCertFlagRevoked | kCertFlagInvalid | kCertFlagCrlChecked},
      {"revoked by CRL tolerated", "revoked_crl.pem", "inter.pem", false, 0x107, kCertValidTrusted,
       kCertFlagNoOcsp | kCertFlagRevoked | kCertFlagCrlChecked},
      {"revocation not asked", "revoked_crl.pem", "inter.pem", false, 0x3, kCertValidTrusted, 0},
  };
  RunMatrix(cases);
  EXPECT_EQ(Requests(), 1) << "one download, then the cache";
  server.Stop();
  // Stopping the server is not enough, since the cached list would still answer. With both gone,
  // the failed lookup is recorded as a CRL problem, yet the certificate stays valid and trusted.
  ClearCache();
  RunMatrix({{"no server, nothing cached", "crl.pem", "inter.pem", false, 0x7, kCertValidTrusted,
              kCertFlagNoOcsp | kCertFlagCrlProblem}});
}

TEST_F(CertVerifyTest, OcspRevocation) {
  // The body runs inside the private network, so the responder must be started and queried in
  // there. A failed ASSERT leaves only the lambda.
  const bool ran = RunInPrivateNetwork([&] {
    const CertPki& pki = SharedCertPki();
    PeerProgram responder;
    // The responder takes its answers from the index file of the intermediate CA. With "-nmin 60"
    // its answers name a next update an hour ahead, so they are not out of date during the test.
    ASSERT_TRUE(responder.Start(
        {"/usr/bin/openssl", "ocsp", "-index", (pki.folder / "inter" / "index.txt").string(), "-CA",
         Path("inter.pem").CStr(), "-rsigner", Path("ocsp_signer.pem").CStr(), "-rkey",
         Path("ocsp_signer.key").CStr(), "-port", std::to_string(pki.ocspPort), "-nmin", "60"}));
    ASSERT_TRUE(WaitTcpListen(pki.ocspPort));
    // both.pem points to a responder and to a CRL. Once OCSP has answered, neither a CRL finding
    // nor kCertFlagNoCrl is set, which shows that the CRL was not looked at.
    const std::vector<MatrixCase> cases = {
        {"OCSP good", "ocsp.pem", "inter.pem", false, 0x7, kCertValidTrusted,
         kCertFlagNoCrl | kCertFlagOcspChecked},
        {"revoked by OCSP", "revoked_ocsp.pem", "inter.pem", false, 0x7, kCertInvalid,
         kCertFlagNoCrl | kCertFlagRevoked | kCertFlagInvalid | kCertFlagOcspChecked},
        {"revoked by OCSP tolerated", "revoked_ocsp.pem", "inter.pem", false, 0x107,
         kCertValidTrusted, kCertFlagNoCrl | kCertFlagRevoked | kCertFlagOcspChecked},
        {"OCSP answers, the CRL is skipped", "both.pem", "inter.pem", false, 0x7, kCertValidTrusted,
         kCertFlagOcspChecked},
    };
    RunMatrix(cases);
  });
  if (!ran) {
    BRASK_CANNOT_RUN(kNeedsRoot) << "no network namespace (CAP_SYS_ADMIN missing)";
  }
  ClearCache();
  // Both sources fail here and each leaves its own problem flag, but neither failure alone makes
  // the certificate invalid.
  RunMatrix({{"no responder, no CRL server: OCSP fails, then the CRL", "both.pem", "inter.pem",
              false, 0x7, kCertValidTrusted, kCertFlagOcspProblem | kCertFlagCrlProblem}});
}

// VerifyCallback with a context of the test's own: the 21st failed check stops the pass.
TEST_F(CertVerifyTest, CallbackStopsAtTheTwentyFirstFailure) {
  X509Ptr leaf = Cert("longchain.pem");
  X509StackPtr chain = Chain("chain25.pem");
  CertVerifyData data;
  // Asks the callback to record the issuer as well. Without this request the null issuer expected
  // below would say nothing about where the pass stopped.
  data.wantIssuer = 1;
  X509_STORE_CTX* context = NewContext(leaf.get(), chain.get(), data);
  EXPECT_EQ(X509_verify_cert(context), 0);
  // The leaf is at depth 0 and the intermediates are at 1 to 25. OpenSSL checks validity from the
  // top down, so the failures run from depth 25 to depth 5, 25 - 5 + 1 = 21 of them, one more than
  // the callback lets pass.
  EXPECT_EQ(data.errorCalls, kMaxVerifyErrors + 1);
  EXPECT_EQ(X509_STORE_CTX_get_error(context), X509_V_ERR_CERT_HAS_EXPIRED);
  EXPECT_EQ(X509_STORE_CTX_get_error_depth(context), 5) << "25 down to 5: 21 failures";
  EXPECT_EQ(data.flags, kCertFlagNotTrusted);
  EXPECT_EQ(data.issuer, nullptr) << "the pass stopped before depth 1";
  X509_STORE_CTX_free(context);
}

// The CRL lookup before the pass, its CRL given to the context; the library checks it.
TEST_F(CertVerifyTest, CrlLookupFeedsTheLibrarysOwnCrlCheck) {
  PeerProgram server;
  StartCrlServer(server);

  struct Case {
    const char* label;
    const char* leaf;
    // The callback's return value: 1 when it hands over a CRL, 0 when it has none.
    int wantLookup;
    CertCheckFlags wantFlags;
  };

  const Case cases[] = {
      {"revoked", "revoked_crl.pem", 1, kCertFlagRevoked},
      {"listed nowhere", "crl.pem", 1, 0},
      {"no distribution point, issuer has none", "good.pem", 0, kCertFlagNoCrl},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    X509Ptr leaf = Cert(c.leaf);
    X509StackPtr chain = Chain("inter.pem");
    CertVerifyData data;
    data.cacheFolder = cache_.c_str();
    X509_STORE_CTX* context = NewContext(leaf.get(), chain.get(), data);
    // Tells the library to check the leaf, and only the leaf, against a CRL. Without the flag the
    // CRLs given below would be ignored.
    X509_STORE_CTX_set_flags(context, X509_V_FLAG_CRL_CHECK);
    X509_CRL* crl = nullptr;
    EXPECT_EQ(CrlLookupCallback(context, &crl, leaf.get()), c.wantLookup);
    X509_CRL* again = nullptr;
    // The record remembers that a lookup was made, so the second call returns 0 and leaves its
    // output pointer null even though the CRL is in the cache.
    EXPECT_EQ(CrlLookupCallback(context, &again, leaf.get()), 0) << "one lookup per pass";
    EXPECT_EQ(again, nullptr);
    STACK_OF(X509_CRL)* crls = sk_X509_CRL_new_null();
    if (crl != nullptr) {
      // From here on the stack owns the CRL, and the free at the end of the loop body releases
      // both.
      ASSERT_GT(sk_X509_CRL_push(crls, crl), 0);
    }
    // The context keeps the pointer but does not take ownership, despite the "set0" in the name.
    // The stack is therefore freed here, and only after the context is gone.
    X509_STORE_CTX_set0_crls(context, crls);
    // The return value is dropped on purpose, since the callback decides whether a finding stops
    // the pass; what counts is the flags it recorded.
    static_cast<void>(X509_verify_cert(context));
    // Without a CRL the library misses it at depth 0 (a CRL problem of the leaf).
    const CertCheckFlags want = crl == nullptr ? c.wantFlags | kCertFlagCrlProblem : c.wantFlags;
    EXPECT_EQ(data.flags, want) << std::hex << data.flags;
    X509_STORE_CTX_free(context);
    sk_X509_CRL_pop_free(crls, X509_CRL_free);
  }
}

TEST_F(CertVerifyTest, CertificateFiles) {
  const fs::path withChain = home_ / "with_chain.pem";
  {
    // The inner block closes the stream, so the file is completely written before the first check
    // reads it. The leaf is written first and its intermediate after it.
    std::ofstream out(withChain);
    for (const char* name : {"good.pem", "inter.pem"}) {
      std::ifstream in(SharedCertPki().folder / name);
      out << in.rdbuf();
    }
  }

  struct Case {
    const char* label;
    std::string file;
    std::string caFile;
    CertCheckOptions options;
    // The missing CA file is reported as a library error and not as an own code, so that case has
    // no own reason to compare and is judged by its text.
    uint32_t wantReason; // own reasons; 0: the text below
    const char* wantText;
  };

  const Case cases[] = {
      {"file with its chain", withChain.string(), Path("root.pem").CStr(), 0x3, kCertValidTrusted,
       ""},
      {"blank CA file: no trust requirement", withChain.string(), "", 0x3, kCertValid, ""},
      {"verify not asked", withChain.string(), "", 0x0, kCertValid, ""},
      {"blank path", "", Path("root.pem").CStr(), 0x3, kCertMissingFile, ""},
      {"missing CA file", withChain.string(), (home_ / "none.pem").string(), 0x3, 0,
       "Unable to open file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CertCheckFlags flags = 0;
    const CertStatus status = CheckCertificateFile(c.file.c_str(), c.caFile.c_str(), cache_.c_str(),
                                                   "", 3, c.options, flags);
    if (c.wantReason != 0) {
      EXPECT_EQ(CertStatusReason(status), c.wantReason) << CertStatusText(status).CStr();
      EXPECT_TRUE(IsCertStatus(status));
    } else {
      EXPECT_STREQ(CertStatusText(status).CStr(), c.wantText);
    }
    // Errors left in the thread's queue would be mistaken for the cause of a later failure, so
    // each check has to leave it empty, whether it succeeded or not.
    EXPECT_EQ(ERR_peek_error(), 0u) << "no stale errors";
  }
}

// The parsed certificate file and the CA file's store are kept between checks, but a file
// rewritten in place (same path, other bytes) counts from the next check on: each check answers
// as a first check of the same bytes under a new path does.
TEST_F(CertVerifyTest, FilesRewrittenInPlaceCountFromTheNextCheck) {
  // Truncates and refills the file under its old path. The stream closes when the lambda returns,
  // so the check that follows sees all the bytes.
  const auto write = [](const fs::path& path, const std::vector<fs::path>& parts) {
    std::ofstream out(path, std::ios::trunc);
    for (const fs::path& part : parts) {
      std::ifstream in(part);
      out << in.rdbuf();
    }
  };
  // Returns status and findings as a pair, so that two checks can be compared in one step. Options
  // 0x3 leave revocation out, so no request takes part.
  const auto check = [this](const fs::path& file, const fs::path& ca) {
    CertCheckFlags flags = 0;
    const CertStatus status =
        CheckCertificateFile(file.c_str(), ca.c_str(), cache_.c_str(), "", 3, 0x3, flags);
    EXPECT_EQ(ERR_peek_error(), 0u) << "no stale errors";
    return std::make_pair(status, flags);
  };
  const fs::path pki = SharedCertPki().folder;
  const std::vector<fs::path> goodChain = {pki / "good.pem", pki / "inter.pem"};

  struct Step {
    const char* label;
    std::vector<fs::path> file;
    std::vector<fs::path> ca;
    // 0 stands for no fixed reason: that step only requires the rewritten files to give the same
    // answer as the fresh ones.
    uint32_t wantReason;
  };

  // After the first step, each step changes just one of the two files, so a failure shows whether
  // the kept certificate or the kept store was out of date. Going back to the earlier bytes must
  // count too.
  const Step steps[] = {
      {"valid chain", goodChain, {pki / "root.pem"}, kCertValidTrusted},
      {"the file now expired",
       {pki / "expired.pem", pki / "inter.pem"},
       {pki / "root.pem"},
       kCertInvalid},
      {"the file valid again", goodChain, {pki / "root.pem"}, kCertValidTrusted},
      {"the CA file now another certificate", goodChain, {pki / "unknown.pem"}, 0},
      {"the root back", goodChain, {pki / "root.pem"}, kCertValidTrusted},
  };
  const fs::path file = home_ / "rewritten.pem";
  const fs::path ca = home_ / "rewritten_ca.pem";
  int fresh = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    write(file, step.file);
    write(ca, step.ca);
    // The counter is raised here and reused for the CA file's name on the next line, so the order
    // of the two lines matters. The names are new in each step, so nothing kept under a path can
    // answer for them.
    const fs::path freshFile = home_ / ("fresh" + std::to_string(++fresh) + ".pem");
    const fs::path freshCa = home_ / ("fresh_ca" + std::to_string(fresh) + ".pem");
    write(freshFile, step.file);
    write(freshCa, step.ca);
    const auto want = check(freshFile, freshCa);
    if (step.wantReason != 0) {
      EXPECT_EQ(CertStatusReason(want.first), step.wantReason);
    }
    // The first round meets the rewritten file while the previous step's result may still be kept.
    for (int round = 0; round < 2; ++round) { // the second round uses what was kept
      EXPECT_EQ(check(file, ca), want) << CertStatusText(want.first).CStr();
    }
  }
}

// "openssl verify" on the same files: OK exactly where the findings hold nothing but what was
// looked at, and each of its error numbers shows as the finding the callback's table gives it.
TEST_F(CertVerifyTest, AgreesWithOpensslVerify) {
  PeerProgram server;
  StartCrlServer(server);

  struct Case {
    const char* leaf;
    const char* untrusted;
    bool crl; // with revocation checks and the CRL
  };

  const Case cases[] = {
      {"good.pem", "inter.pem", false},        {"unknown.pem", "inter.pem", false},
      {"selfsigned.pem", "inter.pem", false},  {"expired.pem", "inter.pem", false},
      {"clientauth.pem", "inter.pem", false},  {"kusign.pem", "inter.pem", false},
      {"noaki.pem", "inter.pem", false},       {"ev.pem", "inter.pem", false},
      {"crl.pem", "inter.pem", true},          {"revoked_crl.pem", "inter.pem", true},
      {"longchain.pem", "chain25.pem", false}, {"underleaf.pem", "underleaf_chain.pem", false},
  };

  // The finding of an error number at the leaf and deeper, and whether our pass stops there (the
  // errors "openssl verify" reports after such a one were never seen by ours).
  struct Finding {
    CertCheckFlags atLeaf;
    CertCheckFlags deeper;
    // Set for errors at which our callback ends the pass.
    bool stops;
  };

  // An expired certificate, for example, must show as kCertFlagOutsideValidity at depth 0 but as
  // kCertFlagNotTrusted at depth 3. A 0 demands nothing at that depth, since the comparison below
  // then holds for any flags.
  const std::map<int, Finding> findingOf = {
      {X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, {kCertFlagSelfSigned, 0, false}},
      {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY,
       {kCertFlagNotTrusted, kCertFlagNotTrusted, false}},
      {X509_V_ERR_CERT_HAS_EXPIRED, {kCertFlagOutsideValidity, kCertFlagNotTrusted, false}},
      {X509_V_ERR_INVALID_PURPOSE, {kCertFlagInvalidPurpose, kCertFlagInvalidPurpose, false}},
      {X509_V_ERR_CERT_REVOKED, {kCertFlagRevoked, 0, false}},
      {X509_V_ERR_KU_KEY_CERT_SIGN_INVALID_FOR_NON_CA,
       {kCertFlagOtherLeafError, kCertFlagNotTrusted, true}},
      {X509_V_ERR_INVALID_CA, {0, kCertFlagNotTrusted, false}},
  };
  const std::regex errorLine("error ([0-9]+) at ([0-9]+) depth");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leaf);
    std::string command = "openssl verify -x509_strict -purpose sslserver -CAfile root.pem "
                          "-untrusted " +
                          std::string(c.untrusted);
    if (c.crl) {
      command += " -crl_check -CRLfile inter_crl.pem";
    }
    // "openssl verify" reports its errors on standard error and ends with a failure status for a
    // bad certificate. Joining the streams keeps the text, and the closing "true" makes the
    // command succeed either way.
    command += " " + std::string(c.leaf) + " 2>&1; true";
    // After "-c" and its script, bash takes "verify" as $0 and the folder as $1. The folder thus
    // needs no quoting inside the command, and the plain file names in it resolve after the cd.
    const std::string output = RunProgram(
        {"/bin/bash", "-c", "cd \"$1\" && " + command, "verify", SharedCertPki().folder.string()});
    const bool opensslOk = output.find(std::string(c.leaf) + ": OK") != std::string::npos;
    CertCheckFlags flags = 0;
    const CertStatus status =
        Verify(c.leaf, c.untrusted, rootStore_.get(), c.crl ? 0x7 : 0x3, flags);
    // crl.pem, for example, ends with kCertFlagNoOcsp and kCertFlagCrlChecked. Both are masked
    // out, 0 remains, and openssl must say OK.
    EXPECT_EQ(opensslOk, (flags & ~kInformative) == 0)
        << output << std::hex << " findings 0x" << flags;
    if (opensslOk) {
      EXPECT_EQ(CertStatusReason(status), kCertValidTrusted);
    }
    // The iterator refers to both the output and the expression, so neither may be a temporary
    // here.
    for (auto it = std::sregex_iterator(output.begin(), output.end(), errorLine);
         it != std::sregex_iterator(); ++it) {
      const int error = std::stoi((*it)[1]);
      const int depth = std::stoi((*it)[2]);
      // An error number without an entry fails the test instead of being passed over, so new
      // fixtures need their errors added to the table.
      ASSERT_EQ(findingOf.count(error), 1u) << "unexpected error " << error;
      const Finding& finding = findingOf.at(error);
      const CertCheckFlags want = depth == 0 ? finding.atLeaf : finding.deeper;
      // Only the bits of this error must be present. Other errors of the same certificate may have
      // set more, so equality would be too strict.
      EXPECT_EQ(flags & want, want) << "error " << error << " at " << depth;
      if (finding.stops) {
        break;
      }
    }
  }
}

class CertVerifyConcurrency : public CertVerifyTest {};

// Eight threads verify against one store while a ninth keeps removing the cached CRL, so the
// lists are downloaded and replaced while others read them. On a loaded machine the threads go on
// past their rounds (up to a bound) until the lists were downloaded again at least once.
TEST_F(CertVerifyConcurrency, OneStoreWhileTheCrlCacheIsRefreshed) {
  PeerProgram server;
  StartCrlServer(server);
  constexpr int kThreads = 8;
  constexpr int kRounds = 12;
  constexpr int kMostRounds = 400;
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  const SharedString cacheFolder(cache_.c_str());
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Odd threads take the revoked leaf and even ones the good leaf, four each, so both verdicts
      // are drawn from the same list at the same time.
      const bool revoked = t % 2 == 1;
      // Each thread reads a leaf and a chain of its own; the store and the cache folder are what
      // the threads share.
      X509Ptr leaf = Cert(revoked ? "revoked_crl.pem" : "crl.pem");
      X509StackPtr chain = Chain("inter.pem");
      // Rounds 0 to 11 always run. From round 12 on a thread continues only while fewer than two
      // downloads are logged, and round 399 is the last in any case, so the test ends even if no
      // second download happens.
      for (int round = 0; round < kRounds || (round < kMostRounds && Requests() < 2); ++round) {
        CertCheckFlags flags = 0;
        const CertStatus status = VerifyCertificateChain(leaf.get(), chain.get(), rootStore_.get(),
                                                         cacheFolder, "", 0, 0x7, flags);
        const uint32_t want = revoked ? kCertInvalid : kCertValidTrusted;
        // A download may fail while the server is busy; a CRL that was read must be right.
        if ((flags & kCertFlagCrlChecked) != 0 && CertStatusReason(status) != want) {
          ++wrong;
        }
      }
    });
  }
  // The file removals use an error code because a file may vanish or be replaced by a verifying
  // thread between being listed and being removed. The pause gives a downloaded list a moment in
  // which others can read it.
  std::thread refresher([&] {
    while (!done.load()) {
      std::error_code ignored;
      for (const auto& entry : fs::directory_iterator(cache_, ignored)) {
        fs::remove(entry.path(), ignored);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  for (std::thread& thread : threads) {
    thread.join();
  }
  // Set only after the verifying threads have been joined, so the cache keeps being emptied for as
  // long as any of them runs; the refresher then leaves its loop and can be joined.
  done = true;
  refresher.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GE(Requests(), 2) << "the cache was refreshed while the threads verified";
}

} // namespace
} // namespace brask
