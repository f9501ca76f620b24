// Revocation checks end to end: a PKI made with the openssl CLI, CRLs served by a python3 HTTP
// server on 127.0.0.1 that logs every request, OCSP answers from "openssl ocsp" inside a network
// namespace of the test's own, and the cache folder in the test's temporary folder.
#include "mailformat/cert_file.h"
#include "mailformat/revocation_check.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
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

// Runs CRL and OCSP checks against a PKI made anew for each test, with every outside answer under
// the test's control. SetUp makes the PKI and cache folders and picks two ports, but starts no
// server, so a check finds nobody listening until a test starts a peer. Tests place a file in
// cache_, start a peer, or both, then call Crl() or Ocsp(), which share issuer_ and fetch_. The
// cache carries over from one check to the next within a test, so the order of the calls decides
// which answers are downloaded and which are reused.
class RevocationCheckTest : public HttpHomeTest {
protected:
  void SetUp() override {
    HttpHomeTest::SetUp();
    pki_ = home_ / "pki";
    cache_ = home_ / "CRL";
    fs::create_directories(pki_);
    fs::create_directories(cache_);
    // Both ports are picked before the PKI is made because the script takes them as arguments; the
    // servers started later must listen on these same numbers.
    crlPort_ = ClosedLoopbackPort(false);
    ocspPort_ = ClosedLoopbackPort(false);
    RunProgram({"/bin/bash", std::string(BRASK_FIXTURES) + "/mailformat/revocation_pki.sh",
                pki_.string(), std::to_string(crlPort_), std::to_string(ocspPort_)});
    fetch_.cacheFolder = SharedString(cache_.string().c_str());
    fetch_.connectionNumber = 7;
    // Read only after the script has run, since the script writes ca.pem. Without an issuer no
    // signature could be checked, so a failure here keeps the test body from running.
    issuer_ = ReadPemCertificate(Path("ca.pem"));
    ASSERT_NE(issuer_, nullptr);
  }

  SharedString Path(const std::string& name) const {
    return SharedString((pki_ / name).string().c_str());
  }

  X509Ptr Cert(const std::string& name) const { return ReadPemCertificate(Path(name)); }

  // Starts the CRL server over pki/served.
  void StartCrlServer() {
    ASSERT_TRUE(crlServer_.Start(
        {"/usr/bin/python3", std::string(BRASK_FIXTURES) + "/mailformat/crl_server.py",
         std::to_string(crlPort_), (pki_ / "served").string(), (pki_ / "requests.log").string()}));
    // Starting the process does not mean that its port is open yet. Without this wait the first
    // check could be refused and look like a download error.
    ASSERT_TRUE(crlServer_.WaitListening(crlPort_));
  }

  // Serves a file of the PKI folder as "/ca.crl" (or the HTML page when html is true).
  void Serve(const std::string& name, bool html = false) {
    // Both forms are removed first, so that the page and the CRL are never present together and
    // copy_file, which throws when its target exists, can be called again. With html true the name
    // is not used.
    std::error_code ignored;
    fs::remove(pki_ / "served" / "ca.crl", ignored);
    fs::remove(pki_ / "served" / "ca.crl.html", ignored);
    if (html) {
      std::ofstream(pki_ / "served" / "ca.crl.html") << "<html><body>Not here</body></html>";
    } else {
      fs::copy_file(pki_ / name, pki_ / "served" / "ca.crl");
    }
  }

  // Counts the lines of the server's log. A log that does not exist yet gives 0, because the first
  // getline fails. This is how tests tell a download from a cache hit.
  int Requests() const {
    std::ifstream in(pki_ / "requests.log");
    int count = 0;
    std::string line;
    while (std::getline(in, line)) {
      ++count;
    }
    return count;
  }

  // Takes the name from CrlCacheName for the single URL "/ca.crl", so a test can place a CRL here
  // before the first check and have it found as if it had been downloaded earlier.
  fs::path CrlCacheFile() const {
    StringArray urls;
    urls.Append(SharedString(("http://127.0.0.1:" + std::to_string(crlPort_) + "/ca.crl").c_str()));
    return cache_ / (std::string(CrlCacheName(urls).CStr()) + ".crl");
  }

  // Reduces the full status to its reason. A call may download and store the CRL, so a later call,
  // even for another leaf with the same CRL pointer, may be answered from the cache.
  uint32_t Crl(const std::string& name) {
    X509Ptr cert = Cert(name);
    return CertStatusReason(CrlCheck(cert.get(), issuer_.get(), fetch_));
  }

  // Starts the scripted OCSP responder on 127.0.0.1 for the leaf in a mode of ocsp_peer.py.
  void StartOcspPeer(PeerProgram& peer, const std::string& leaf, const std::string& mode) {
    // The caller owns the peer, so the responder can outlive this helper and be stopped when the
    // test chooses.
    ASSERT_TRUE(peer.Start({"/usr/bin/python3", OcspPeerScript(), "serve",
                            std::to_string(ocspPort_), pki_.string(), Path(leaf).CStr(), mode}));
    ASSERT_TRUE(peer.WaitListening(ocspPort_));
  }

  // Writes the responder's answer of a mode (without nonce) as the leaf's cache file.
  void CacheOcspAnswer(const std::string& leaf, const std::string& mode) {
    // The cache file is named after the leaf's SHA-1 digest in hex plus ".ocsp", so an answer
    // belongs to one certificate, whatever the responder's URL.
    X509Ptr cert = Cert(leaf);
    SharedString name;
    SharedString hex;
    ASSERT_TRUE(CertDigestSha1(cert.get(), name, hex));
    RunProgram({"/usr/bin/python3", OcspPeerScript(), "write",
                (cache_ / (std::string(hex.CStr()) + ".ocsp")).string(), pki_.string(),
                Path(leaf).CStr(), mode});
  }

  static std::string OcspPeerScript() {
    return std::string(BRASK_FIXTURES) + "/mailformat/ocsp_peer.py";
  }

  // Each call builds a store holding only the test CA, so an answer signed by an unrelated key
  // finds no trust in it. X509_STORE_add_cert takes its own reference, so issuer_ stays usable
  // after the store is freed.
  CertStatus Ocsp(const std::string& leaf) {
    X509Ptr cert = Cert(leaf);
    X509_STORE* store = X509_STORE_new();
    EXPECT_EQ(X509_STORE_add_cert(store, issuer_.get()), 1);
    const CertStatus status = OcspCheck(cert.get(), nullptr, issuer_.get(), store, fetch_);
    X509_STORE_free(store);
    return status;
  }

  fs::path pki_;
  fs::path cache_;
  int crlPort_ = 0;
  int ocspPort_ = 0;
  RevocationFetch fetch_;
  X509Ptr issuer_;
  // A member rather than a local of StartCrlServer, so that the server goes on answering after
  // that helper returns.
  PeerProgram crlServer_;
};

// Compares the name with a digest computed independently by the openssl program. The salt and the
// URLs are joined without a separator, so "none" is the digest of the salt alone.
TEST(CrlCacheNameTest, IsTheMd4OfSaltAndUrlsInOrder) {
  struct Case {
    const char* label;
    std::vector<std::string> urls;
  };

  const Case cases[] = {
      {"one", {"http://crl.example/a.crl"}},
      {"two", {"http://crl.example/a.crl", "http://other.example/b.crl"}},
      {"swapped", {"http://other.example/b.crl", "http://crl.example/a.crl"}},
      {"none", {}},
  };
  std::vector<std::string> names;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    StringArray urls;
    std::string joined = "Mehl und Brot";
    for (const std::string& url : c.urls) {
      urls.Append(SharedString(url.c_str()));
      joined += url;
    }
    // MD4 lives in OpenSSL's legacy provider, which must be loaded by name. The text is passed as
    // $1 ("md4" only fills $0), so the shell does not interpret it. MD4 gives 16 bytes, hence 32
    // hex digits, and cut ends them with the newline added to the name below.
    const std::string expected = RunProgram(
        {"/bin/bash", "-c",
         "printf %s \"$1\" | openssl dgst -md4 -provider legacy -provider default -r | cut -c1-32",
         "md4", joined});
    const std::string name = CrlCacheName(urls).CStr();
    EXPECT_EQ(name + "\n", expected);
    names.push_back(name);
  }
  EXPECT_NE(names[1], names[2]); // the order of the points names a different file
}

// The CRL starts with a last-update one day ago and no next-update, which must not count as
// current. Adding a next-update one day ahead is the only change before the second check, so that
// field alone turns the result.
TEST(CrlCurrentTest, WithoutNextUpdateIsNotCurrent) {
  X509CrlPtr crl(X509_CRL_new());
  ASN1_TIME* last = ASN1_TIME_adj(nullptr, time(nullptr), -1, 0);
  ASSERT_EQ(X509_CRL_set1_lastUpdate(crl.get(), last), 1);
  EXPECT_FALSE(IsCrlCurrent(crl.get()));
  ASN1_TIME* next = ASN1_TIME_adj(nullptr, time(nullptr), 1, 0);
  ASSERT_EQ(X509_CRL_set1_nextUpdate(crl.get(), next), 1);
  EXPECT_TRUE(IsCrlCurrent(crl.get()));
  // The set1 calls copied the times into the CRL, so both originals are still owned here.
  ASN1_TIME_free(last);
  ASN1_TIME_free(next);
}

// Two of the five entries survive, in their original order: the scheme is compared without regard
// to case, and the blank entry is dropped. At() counts from 1.
TEST(HttpUrlsTest, KeepsHttpAndHttpsOnly) {
  StringArray urls;
  for (const char* url : {"ldap://x/cn=crl", "HTTP://a/1.crl", " ", "https://b/2.crl", "ftp://c"}) {
    urls.Append(SharedString(url));
  }
  const StringArray kept = KeepHttpUrls(urls);
  ASSERT_EQ(kept.Count(), 2u);
  EXPECT_STREQ(kept.At(1)->CStr(), "HTTP://a/1.crl");
  EXPECT_STREQ(kept.At(2)->CStr(), "https://b/2.crl");
}

TEST_F(RevocationCheckTest, CrlListsRevokedAndIsCachedWhileCurrent) {
  StartCrlServer();
  Serve("crl_current.der");
  EXPECT_EQ(Crl("revoked.pem"), kCertCrlRevoked);
  EXPECT_EQ(Crl("good.pem"), kCertCrlGood);
  EXPECT_EQ(Requests(), 1); // the second check used the cached CRL
  EXPECT_TRUE(fs::exists(CrlCacheFile()));
}

// The issuer name matches, so only the signature check can tell this CRL apart. A refused CRL is
// reported like one that could not be downloaded.
TEST_F(RevocationCheckTest, CrlOfAnotherKeyWithTheSameIssuerNameIsRefused) {
  StartCrlServer();
  Serve("crl_forged.der");
  EXPECT_EQ(Crl("revoked.pem"), kCertCrlDownloadError);
  // Without the issuer the CRL cannot be checked either.
  X509Ptr cert = Cert("revoked.pem");
  EXPECT_EQ(CertStatusReason(CrlCheck(cert.get(), nullptr, fetch_)), kCertCrlDownloadError);
}

// A CRL signature found good is remembered for exactly that CRL and issuer key: a forged CRL put
// in its place is checked anew and refused.
TEST_F(RevocationCheckTest, RememberedCrlSignatureCoversOnlyTheSameCrl) {
  // No server runs in this test, so the placed file is the only source of a CRL. The second
  // identical check takes the path on which the signature is already remembered.
  fs::copy_file(pki_ / "crl_current.der", CrlCacheFile());
  EXPECT_EQ(Crl("revoked.pem"), kCertCrlRevoked);
  EXPECT_EQ(Crl("revoked.pem"), kCertCrlRevoked);
  // The path and the issuer stay the same and only the content changes, so remembering by file
  // name alone would let the forged CRL through here.
  fs::copy_file(pki_ / "crl_forged.der", CrlCacheFile(), fs::copy_options::overwrite_existing);
  EXPECT_EQ(Crl("revoked.pem"), kCertCrlDownloadError);
  EXPECT_EQ(Crl("good.pem"), kCertCrlDownloadError);
}

TEST_F(RevocationCheckTest, ExpiredCrlWhoseDownloadFailsGivesExpired) {
  fs::copy_file(pki_ / "crl_expired.der", CrlCacheFile());
  EXPECT_EQ(Crl("good.pem"), kCertCrlExpired); // no server: the download fails
}

// The server does answer, but with a page that is no CRL. The expired file must stay byte for byte
// as it was, and the result is "expired" rather than a download error.
TEST_F(RevocationCheckTest, ErrorPageKeepsTheCachedCrl) {
  fs::copy_file(pki_ / "crl_expired.der", CrlCacheFile());
  StartCrlServer();
  Serve("", true);
  EXPECT_EQ(Crl("revoked.pem"), kCertCrlExpired);
  EXPECT_EQ(Requests(), 1);
  EXPECT_EQ(HttpHomeTest::ReadBytes(CrlCacheFile().string()),
            HttpHomeTest::ReadBytes((pki_ / "crl_expired.der").string()));
  EXPECT_EQ(TempFileCount(), 0);
}

TEST_F(RevocationCheckTest, ExpiredCrlIsReplacedByANewDownload) {
  fs::copy_file(pki_ / "crl_expired.der", CrlCacheFile());
  StartCrlServer();
  Serve("crl_current.der");
  EXPECT_EQ(Crl("revoked.pem"), kCertCrlRevoked);
}

// Calls FetchCrl directly with a URL of its own. The cache name depends on the URL, so the file to
// look for is not the one CrlCacheFile() gives. Neither that file nor a temporary one may remain.
TEST_F(RevocationCheckTest, CrlOverTheLimitLeavesNoFile) {
  StartCrlServer();
  StringArray urls;
  urls.Append(SharedString(("http://127.0.0.1:" + std::to_string(crlPort_) + "/huge.crl").c_str()));
  EXPECT_EQ(FetchCrl(urls, fetch_), nullptr);
  EXPECT_FALSE(fs::exists(cache_ / (std::string(CrlCacheName(urls).CStr()) + ".crl")));
  EXPECT_EQ(TempFileCount(), 0);
}

TEST_F(RevocationCheckTest, NonHttpPointersAreNoCheck) {
  struct Case {
    const char* label;
    const char* cert;
  };

  // Pointers that are not HTTP count the same as no pointers: the reason is "none", not a download
  // error.
  const Case cases[] = {{"ldap only", "ldap.pem"}, {"no pointers", "none.pem"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    X509Ptr cert = Cert(c.cert);
    SharedString download;
    EXPECT_EQ(CertStatusReason(CrlCheck(cert.get(), issuer_.get(), fetch_)), kCertCrlNone);
    EXPECT_EQ(
        CertStatusReason(OcspQuery(cert.get(), nullptr, issuer_.get(), nullptr, fetch_, download)),
        kCertOcspNone);
    EXPECT_TRUE(download.IsEmpty());
  }
}

TEST_F(RevocationCheckTest, OcspAnswersAreVerifiedAndCached) {
  const bool ran = RunInPrivateNetwork([&] {
    X509_STORE* store = X509_STORE_new();
    ASSERT_EQ(X509_STORE_add_cert(store, issuer_.get()), 1);
    X509Ptr good = Cert("good.pem");
    X509Ptr revoked = Cert("revoked.pem");
    {
      PeerProgram responder;
      // "-nmin 60" gives the answers a next-update an hour ahead, so they are still current when
      // read back from the cache. "-nrequest 2" ends the responder after the two queries below.
      ASSERT_TRUE(
          responder.Start({"/usr/bin/openssl", "ocsp", "-index",
                           (pki_ / "ca" / "index.txt").string(), "-CA", Path("ca.pem").CStr(),
                           "-rsigner", Path("ocsp.pem").CStr(), "-rkey", Path("ocsp.key").CStr(),
                           "-port", std::to_string(ocspPort_), "-nmin", "60", "-nrequest", "2"}));
      ASSERT_TRUE(WaitTcpListen(ocspPort_));
      EXPECT_EQ(CertStatusReason(OcspCheck(good.get(), nullptr, issuer_.get(), store, fetch_)),
                kCertOcspGood);
      EXPECT_EQ(CertStatusReason(OcspCheck(revoked.get(), nullptr, issuer_.get(), store, fetch_)),
                kCertOcspRevoked);
    }
    // The responder is gone: both answers come from the cache.
    EXPECT_EQ(CertStatusReason(OcspCheck(good.get(), nullptr, issuer_.get(), store, fetch_)),
              kCertOcspGood);
    EXPECT_EQ(CertStatusReason(OcspCheck(revoked.get(), nullptr, issuer_.get(), store, fetch_)),
              kCertOcspRevoked);
    EXPECT_EQ(TempFileCount(), 0);
    X509_STORE_free(store);
  });
  if (!ran) {
    BRASK_CANNOT_RUN(kNeedsRoot) << "no network namespace (CAP_SYS_ADMIN missing)";
  }
}

TEST_F(RevocationCheckTest, OcspWithoutResponderGivesDownloadError) {
  X509Ptr good = Cert("good.pem");
  // The store can stay empty: no answer arrives, so nothing is verified against it.
  X509_STORE* store = X509_STORE_new();
  EXPECT_EQ(CertStatusReason(OcspCheck(good.get(), nullptr, issuer_.get(), store, fetch_)),
            kCertOcspDownloadError);
  X509_STORE_free(store);
}

TEST_F(RevocationCheckTest, OddOcspAnswers) {
  struct Case {
    const char* label;
    const char* mode;
    uint32_t reason; // 0: an error code of the library
  };

  // Reason 0 marks answers rejected with an error code of the library, which is not a CertStatus;
  // for these only that difference is checked, not the code itself.
  const Case cases[] = {
      {"no nonce is accepted", "no-nonce", kCertOcspGood},
      {"nonce differs", "nonce-differs", kCertOcspNonceError},
      {"status not successful", "unauthorized", kCertOcspStatusError},
      {"unknown decides nothing", "unknown", kCertNoAnswer},
      {"next-update passed", "good-stale", 0},
      {"signed by an unrelated key", "foreign", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::error_code ignored;
    // The first case leaves a good answer in the cache. Unless it is cleared, the later cases
    // would be answered from it and never reach their own responder.
    fs::remove_all(cache_, ignored);
    fs::create_directories(cache_);
    // A new peer for each case, gone at the end of the round, so that the next one can listen on
    // the same port.
    PeerProgram peer;
    StartOcspPeer(peer, "good.pem", c.mode);
    const CertStatus status = Ocsp("good.pem");
    if (c.reason == 0) {
      EXPECT_FALSE(IsCertStatus(status)) << CertStatusText(status).CStr();
    } else {
      EXPECT_EQ(CertStatusReason(status), c.reason);
    }
    // Only a definite answer is cached.
    EXPECT_EQ(std::distance(fs::directory_iterator(cache_), fs::directory_iterator()),
              c.reason == kCertOcspGood ? 1 : 0);
    EXPECT_EQ(TempFileCount(), 0);
  }
}

// A revoked answer still decides after its next-update has passed, unlike the stale good answer in
// the next test.
TEST_F(RevocationCheckTest, CachedRevokedAnswerIsUsedHoweverOld) {
  CacheOcspAnswer("revoked.pem", "revoked-stale");
  EXPECT_EQ(CertStatusReason(Ocsp("revoked.pem")), kCertOcspRevoked); // no responder runs
}

// First the stale answer is useless without a responder, then a live responder replaces it, and
// last the replacement serves alone.
TEST_F(RevocationCheckTest, StaleGoodAnswerLeadsToANewQuery) {
  CacheOcspAnswer("good.pem", "good-stale");
  EXPECT_EQ(CertStatusReason(Ocsp("good.pem")), kCertOcspDownloadError); // not "expired"
  PeerProgram peer;
  StartOcspPeer(peer, "good.pem", "good");
  EXPECT_EQ(CertStatusReason(Ocsp("good.pem")), kCertOcspGood);
  // Stopped explicitly because the peer would otherwise live to the end of the test, and the last
  // check could then pass by asking it again.
  peer.Stop();
  EXPECT_EQ(CertStatusReason(Ocsp("good.pem")), kCertOcspGood); // the new answer was cached
}

} // namespace
} // namespace brask
