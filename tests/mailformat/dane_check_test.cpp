// The DANE check against a PKI made by the openssl CLI (tests/fixtures/mailformat/dane_pki.sh,
// which also computes every record's association data with the CLI): the selector and
// matching-type cells, usable records, the record walk with forged chains, OpenSSL's own DANE
// verifier ("openssl s_client -dane_tlsa_rrdata" against "openssl s_server" on 127.0.0.1) as the
// oracle, the outcome cache under a fixed clock, and real DNSSEC: a zone signed with ldns-signzone,
// served by nsd and validated by unbound, both on 127.0.0.1, feeding the TLS handshake.
#include "foundation/date_time.h"
#include "foundation/log.h"
#include "foundation/process_state.h"
#include "mailformat/cert_file.h"
#include "mailformat/cert_verify.h"
#include "mailformat/dane_check.h"
#include "mailformat/peer_certificate_check.h"
#include "net/dns_message.h"
#include "net/dns_resolver.h"
#include "net/dns_router.h"
#include "net/net_endpoint.h"
#include "net/network_startup.h"
#include "net/socket.h"
#include "net/tls_context.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/foundation/capture_sink.h"
#include "tests/mailformat/dnssec_servers.h"
#include "tests/mailformat/run_program.h"
#include "tests/net/http_home.h"
#include "tests/net/loopback_pair.h"
#include "tests/net/openssl_peer.h"

namespace brask {
namespace {

namespace fs = std::filesystem;

// The handshake's options: the Socket's initial 0x370 with verify, trust and DANE.
constexpr CertCheckOptions kHandshakeOptions =
    0x370 | kCertCheckVerify | kCertCheckNeedTrust | kCertCheckDane;
// Without 0x10: a broken issuer link makes the certificate invalid.
constexpr CertCheckOptions kStrictOptions = kCertCheckVerify | kCertCheckNeedTrust | kCertCheckDane;

// The folder is one static path that the fixture assigns through the returned reference. It is
// empty until SetUpTestSuite has run, so the helpers below must not be called earlier, for example
// from a static initialiser.
fs::path& PkiFolder() {
  static fs::path folder;
  return folder;
}

std::string PkiPath(const std::string& name) {
  return (PkiFolder() / name).string();
}

// Line ends at the end of the file are removed, so that a .hex file gives bare digits which can go
// straight into a record. A file that cannot be opened gives an empty text.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  std::string text = content.str();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
  return text;
}

// The association data of a certificate of the PKI for selector s and matching type m.
std::string Data(const std::string& cert, int s, int m) {
  // Data("leaf", 1, 1), for example, reads leaf.1.1.hex.
  return ReadText(PkiPath(cert + "." + std::to_string(s) + "." + std::to_string(m) + ".hex"));
}

// A record text as the resolver gives it.
std::string Rec(int usage, int selector, int matchingType, const std::string& data,
                bool authenticated = true) {
  // The result is copied into a std::string, so it outlives the temporary that TlsaRecordText
  // returns. Fields out of range are passed on as they are, which the tests of unusable records
  // need.
  return TlsaRecordText(authenticated, usage, selector, matchingType, data.c_str()).CStr();
}

// A record of the PKI's own data.
std::string PkiRec(int usage, int selector, int matchingType, const std::string& cert) {
  // The same selector and matching type choose the data file and fill the record's fields, so the
  // two always fit together. A test that wants them to disagree has to call Rec itself.
  return Rec(usage, selector, matchingType, Data(cert, selector, matchingType));
}

StringArray Records(const std::vector<std::string>& texts) {
  StringArray records;
  for (const std::string& text : texts) {
    records.Append(text.c_str());
  }
  return records;
}

X509Ptr Cert(const std::string& name) {
  return ReadPemCertificate(PkiPath(name).c_str());
}

// The certificates of a PEM file, in file order, as the TLS library hands a peer's chain over.
X509StackPtr Chain(const std::string& file) {
  // The stack includes the leaf at index 0, which Check relies on. The returned certificate is
  // looked at just to see that the file could be read; the callers work with the stack.
  X509StackPtr chain;
  EXPECT_NE(ReadPemCertificateWithChain(PkiPath(file).c_str(), chain), nullptr) << file;
  return chain;
}

// A chain of PEM files concatenated in a file of the PKI folder.
std::string Concatenated(const std::string& name, const std::vector<std::string>& files) {
  // ReadText takes the last line break off, so one is put back after each file; without it the END
  // line of one certificate and the BEGIN line of the next would run together. The stream closes
  // on return, so the file is complete when the caller reads it.
  std::ofstream out(PkiPath(name), std::ios::binary);
  for (const std::string& file : files) {
    out << ReadText(PkiPath(file)) << "\n";
  }
  return name;
}

// The PKI is made once per suite and then read by its tests, while the cache folder and the two
// stores are new for each test. The suites derived from this class inherit the static set-up, so
// each of them makes a PKI of its own and points PkiFolder at it.
class DaneCheckTest : public HttpHomeTest {
protected:
  static void SetUpTestSuite() {
    // mkdtemp writes the folder's real name over the six X characters, so this has to be a
    // writable array, and pattern holds the finished path from then on.
    char pattern[] = "/tmp/brask-dane-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    PkiFolder() = pattern;
    RunProgram({"/bin/bash", std::string(BRASK_FIXTURES) + "/mailformat/dane_pki.sh", pattern});
    // The order of the files matters, since the check takes the first certificate as the peer's
    // and the next as its issuer. In the last chain other_root.pem stands between the leaf and the
    // intermediate that issued it, which breaks the link at the second place.
    Concatenated("forged_chain.pem", {"forged.pem", "inter.pem"});
    Concatenated("selfmade_chain.pem", {"selfmade.pem", "inter.pem"});
    Concatenated("selfmade_root_chain.pem", {"selfmade.pem", "inter.pem", "root.pem"});
    Concatenated("wrong_issuer_chain.pem", {"leaf.pem", "other_root.pem", "inter.pem"});
  }

  static void TearDownTestSuite() {
    // With an error code passed in, remove_all reports a failure there in place of throwing out of
    // the tear-down.
    std::error_code ignored;
    fs::remove_all(PkiFolder(), ignored);
  }

  void SetUp() override {
    HttpHomeTest::SetUp();
    // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread runs
    setenv("SSL_CERT_FILE", (home_ / "no-such-file.pem").c_str(), 1);
    // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread runs
    setenv("SSL_CERT_DIR", (home_ / "no-such-folder").c_str(), 1);
    cache_ = home_ / "CRL";
    fs::create_directories(cache_);
    rootStore_.reset(CreateCertStore(PkiPath("root.pem").c_str(), ""));
    ASSERT_NE(rootStore_, nullptr);
    emptyStore_.reset(CreateCertStore("", ""));
    ASSERT_NE(emptyStore_, nullptr);
  }

  void TearDown() override {
    rootStore_.reset();
    emptyStore_.reset();
    // The environment belongs to the whole process, so the settings would otherwise reach the
    // suites that run later.
    unsetenv("SSL_CERT_FILE"); // NOLINT(concurrency-mt-unsafe): no other thread runs
    unsetenv("SSL_CERT_DIR");  // NOLINT(concurrency-mt-unsafe)
    HttpHomeTest::TearDown();
  }

  // DaneCheck of the first certificate of the chain file, without cache unless told.
  CertStatus Check(const std::string& chainFile, X509_STORE* store,
                   const std::vector<std::string>& records, CertCheckOptions options,
                   CertCheckFlags& flags, const std::string& owner = "_25._tcp.mail.dane.test",
                   bool cache = false) {
    // The leaf is borrowed from the chain, which must therefore live until DaneCheck returns. The
    // caller's flags are not cleared here: a fresh check adds its findings to what the word
    // already holds.
    X509StackPtr chain = Chain(chainFile);
    X509* leaf = sk_X509_value(chain.get(), 0);
    return DaneCheck(leaf, chain.get(), store, Records(records), owner.c_str(),
                     cache ? SharedString(cache_.c_str()) : SharedString(), "", 7, options, flags);
  }

  fs::path cache_;
  // The root store holds the test PKI's root, so the genuine chain verifies against it. The empty
  // store has no anchor for that chain, so a match found with it must come from the records alone.
  X509StorePtr rootStore_;
  X509StorePtr emptyStore_;
};

// Three certificates, two selectors and three matching types give 18 cells. The expected data
// comes from the openssl CLI and not from the code under test, so an error in the digest or the
// encoding cannot hide on both sides.
TEST_F(DaneCheckTest, SelectorAndMatchingTypeCells) {
  const char* names[] = {"leaf", "inter", "root"};
  for (const char* name : names) {
    X509Ptr cert = Cert(std::string(name) + ".pem");
    X509Ptr other = Cert("other_root.pem");
    ASSERT_NE(cert, nullptr);
    for (int s = 0; s <= 1; ++s) {
      for (int m = 0; m <= 2; ++m) {
        SCOPED_TRACE(std::string(name) + " selector " + std::to_string(s) + " type " +
                     std::to_string(m));
        const std::string data = Data(name, s, m);
        std::string lower = data;
        for (char& ch : lower) {
          // The cast to unsigned char is needed because tolower is undefined for negative values
          // other than EOF.
          ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        }
        std::string flipped = data;
        // A last digit 0 becomes 1 and any other digit becomes 0, so the text changes in every
        // case and stays hexadecimal.
        flipped.back() = flipped.back() == '0' ? '1' : '0';
        EXPECT_TRUE(TlsaMatches(cert.get(), data.c_str(), s, m));
        EXPECT_TRUE(TlsaMatches(cert.get(), lower.c_str(), s, m));
        EXPECT_FALSE(TlsaMatches(other.get(), data.c_str(), s, m));
        EXPECT_FALSE(TlsaMatches(cert.get(), flipped.c_str(), s, m));
        // Two digits are one byte, so this data is one byte short but still decodes.
        EXPECT_FALSE(TlsaMatches(cert.get(), data.substr(0, data.size() - 2).c_str(), s, m));
        // The other selector's data of the same certificate is other content.
        EXPECT_FALSE(TlsaMatches(cert.get(), data.c_str(), 1 - s, m));
        // An odd last digit is ignored when the data is decoded, and lengthens a digest text.
        EXPECT_EQ(TlsaMatches(cert.get(), (data + "A").c_str(), s, m), m == 0);
        // Exact content: trailing bytes after the DER do not match.
        EXPECT_FALSE(TlsaMatches(cert.get(), (data + "00").c_str(), s, m));
        std::string notHex = data;
        // Index 10 is the first digit of the sixth byte, so the fault lies inside the data and not
        // at its edge.
        notHex[10] = 'G';
        EXPECT_FALSE(TlsaMatches(cert.get(), notHex.c_str(), s, m));
        EXPECT_FALSE(TlsaMatches(nullptr, data.c_str(), s, m));
      }
    }
    // The data is the right SHA-256 digest of the certificate, so these calls fail on the selector
    // 2 and the matching type 3 alone. Empty data is refused even where the content is compared in
    // full.
    EXPECT_FALSE(TlsaMatches(cert.get(), Data(name, 0, 1).c_str(), 2, 1));
    EXPECT_FALSE(TlsaMatches(cert.get(), Data(name, 0, 1).c_str(), 0, 3));
    EXPECT_FALSE(TlsaMatches(cert.get(), "", 0, 0));
  }
}

TEST_F(DaneCheckTest, UsableRecords) {
  // A SHA-256 digest has 64 hexadecimal digits. The 0 0 2 row below uses the same 64 digits,
  // although a SHA-512 digest needs 128, and still counts as usable: being usable says that a
  // record is worth comparing, not that it can match.
  const std::string good = Data("leaf", 1, 1);

  struct Case {
    const char* label;
    std::vector<std::string> records;
    bool wantUsable;
    CertCheckFlags wantFlags;
  };

  // A record text starts with eight hexadecimal digits, of which the last six are usage, selector
  // and matching type: 030101 stands for 3 1 1. The association data follows. The flags report why
  // nothing was usable, so one usable record leaves them at 0 even if an unusable one came before
  // it.
  const Case cases[] = {
      {"empty list", {}, false, 0},
      {"blank texts only", {"", "   "}, false, 0},
      {"3 1 1 authenticated", {Rec(3, 1, 1, good)}, true, 0},
      {"every usage, selector and type in range", {Rec(0, 0, 2, good)}, true, 0},
      {"not authenticated", {Rec(3, 1, 1, good, false)}, false, kCertFlagDaneDnssecFailed},
      {"matching type 3 only", {Rec(3, 1, 3, good)}, false, kCertFlagDaneTypeUnsupported},
      {"selector 2 only", {Rec(3, 2, 1, good)}, false, kCertFlagDaneTypeUnsupported},
      {"usage 4", {Rec(4, 1, 1, good)}, false, kCertFlagDaneTypeUnsupported},
      {"63 data digits", {Rec(3, 1, 1, good.substr(0, 63))}, false, kCertFlagDaneTypeUnsupported},
      {"the last record decides the finding",
       {Rec(3, 1, 3, good), Rec(3, 1, 1, good, false)},
       false,
       kCertFlagDaneDnssecFailed},
      {"an unusable record before a usable one", {Rec(3, 2, 1, good), Rec(3, 1, 1, good)}, true, 0},
      {"no hexadecimal head", {"ZZ030101" + good}, false, kCertFlagDaneDnssecFailed},
      {"head only", {"2A030101"}, false, kCertFlagDaneTypeUnsupported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CertCheckFlags flags = 0;
    EXPECT_EQ(HasUsableTlsaRecord(Records(c.records), &flags), c.wantUsable);
    EXPECT_EQ(flags, c.wantFlags);
  }
  // The flags pointer may be null when the caller needs just the answer.
  EXPECT_FALSE(HasUsableTlsaRecord(Records({Rec(3, 2, 1, good)}), nullptr));
}

TEST_F(DaneCheckTest, RecordWalk) {
  // This record is well formed and usable, but its digest is not that of the leaf's key, so the
  // walk has to compare it and record a mismatch.
  const std::string wrongEe = Rec(3, 1, 1, std::string(64, 'A'));

  struct Case {
    const char* label;
    std::string chain;
    bool rootStore;
    CertCheckOptions options;
    // The records are tried in the order given here, and the order can change the result: a
    // matching usage 3 record ends the walk, so a mismatching one after it leaves no flag, while
    // the same mismatch before it does.
    std::vector<std::string> records;
    uint32_t wantReason;
    // The word collects findings over the whole walk. A match on usage 2 does not end it, so a
    // later usage 1 record whose chain does not verify gives kCertInvalid with
    // kCertFlagDaneVerified still set. The status is the verdict, not the flag.
    CertCheckFlags wantFlags;
  };

  // Usage 3 looks at the leaf alone and usage 2 accepts an anchor from the presented chain, so
  // both can match with the empty store. Usages 0 and 1 also need a path to the root store: 1 0 1
  // of the leaf is kCertInvalid without it and kCertDaneTrusted with it. Usage 0 must name a CA on
  // the verified path, so a real intermediate merely sent along with a self-made leaf proves
  // nothing.
  const Case cases[] = {
      {"3 1 1 of the leaf's key: no chain check",
       "chain.pem",
       false,
       kHandshakeOptions,
       {PkiRec(3, 1, 1, "leaf")},
       kCertDaneMatch,
       kCertFlagDaneVerified},
      {"1 0 1 of the leaf, chain does not verify",
       "chain.pem",
       false,
       kHandshakeOptions,
       {PkiRec(1, 0, 1, "leaf")},
       kCertInvalid,
       kCertFlagNotTrusted},
      {"1 0 1 of the leaf, chain verifies",
       "chain.pem",
       true,
       kHandshakeOptions,
       {PkiRec(1, 0, 1, "leaf")},
       kCertDaneTrusted,
       kCertFlagDaneVerified},
      {"2 0 0 of the intermediate, not in the store",
       "chain.pem",
       false,
       kHandshakeOptions,
       {PkiRec(2, 0, 0, "inter")},
       kCertDaneMatch,
       kCertFlagDaneVerified},
      {"2 1 2 of the leaf itself",
       "chain.pem",
       false,
       kHandshakeOptions,
       {PkiRec(2, 1, 2, "leaf")},
       kCertDaneMatch,
       kCertFlagDaneVerified},
      {"second certificate did not issue the first",
       "wrong_issuer_chain.pem",
       false,
       kStrictOptions,
       {PkiRec(2, 0, 1, "inter")},
       kCertInvalid,
       kCertFlagDaneIssuerMismatch | kCertFlagInvalid},
      {"the same with option 0x10",
       "wrong_issuer_chain.pem",
       false,
       kHandshakeOptions,
       {PkiRec(2, 0, 1, "inter")},
       kCertInvalid,
       kCertFlagDaneIssuerMismatch},
      {"3 mismatching, then 3 matching",
       "chain.pem",
       false,
       kHandshakeOptions,
       {wrongEe, PkiRec(3, 0, 2, "leaf")},
       kCertDaneMatch,
       kCertFlagDaneMismatch | kCertFlagDaneVerified},
      {"the walk stops at an end-entity match",
       "chain.pem",
       false,
       kHandshakeOptions,
       {PkiRec(3, 0, 0, "leaf"), wrongEe},
       kCertDaneMatch,
       kCertFlagDaneVerified},
      {"a trust-anchor match, then a usage 1 failure",
       "chain.pem",
       false,
       kHandshakeOptions,
       {PkiRec(2, 0, 1, "inter"), PkiRec(1, 1, 1, "leaf")},
       kCertInvalid,
       kCertFlagDaneVerified | kCertFlagNotTrusted},
      {"0 0 1 of the intermediate on a verified path",
       "chain.pem",
       true,
       kHandshakeOptions,
       {PkiRec(0, 0, 1, "inter")},
       kCertDaneMatch,
       kCertFlagDaneVerified},
      {"0 1 1 of the root from the store",
       "chain.pem",
       true,
       kHandshakeOptions,
       {PkiRec(0, 1, 1, "root")},
       kCertDaneMatch,
       kCertFlagDaneVerified},
      {"0 0 1 of the intermediate, chain not trusted",
       "chain.pem",
       false,
       kHandshakeOptions,
       {PkiRec(0, 0, 1, "inter")},
       kCertInvalid,
       0},
      {"0 0 1 of the leaf: no CA",
       "chain.pem",
       true,
       kHandshakeOptions,
       {PkiRec(0, 0, 1, "leaf")},
       kCertInvalid,
       0},
      {"forged leaf naming the intermediate, usage 2",
       "forged_chain.pem",
       false,
       kStrictOptions,
       {PkiRec(2, 0, 1, "inter")},
       kCertInvalid,
       kCertFlagDaneIssuerMismatch | kCertFlagInvalid},
      {"forged leaf, usage 2 with option 0x10",
       "forged_chain.pem",
       false,
       kHandshakeOptions,
       {PkiRec(2, 1, 1, "inter")},
       kCertInvalid,
       kCertFlagDaneIssuerMismatch},
      {"self-made leaf with the real intermediate, usage 0",
       "selfmade_chain.pem",
       true,
       kHandshakeOptions,
       {PkiRec(0, 0, 1, "inter")},
       kCertInvalid,
       0},
      {"self-made leaf with intermediate and root, usage 0",
       "selfmade_root_chain.pem",
       true,
       kHandshakeOptions,
       {PkiRec(0, 0, 1, "root"), PkiRec(0, 0, 1, "inter")},
       kCertInvalid,
       0},
      {"unusable records are skipped",
       "chain.pem",
       false,
       kHandshakeOptions,
       {Rec(3, 1, 1, Data("leaf", 1, 1), false), Rec(3, 1, 3, Data("leaf", 1, 1))},
       kCertInvalid,
       0},
      {"data that is no certificate",
       "chain.pem",
       false,
       kHandshakeOptions,
       {Rec(2, 0, 0, std::string(200000, 'F')), Rec(2, 1, 0, "3082" + std::string(99, '0'))},
       kCertInvalid,
       0},
      {"without option 0x8",
       "chain.pem",
       false,
       kHandshakeOptions & ~kCertCheckDane,
       {PkiRec(3, 1, 1, "leaf")},
       kCertValid,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The word starts at 0 for each row, so the flags compared below come from this walk and not
    // from the row before.
    CertCheckFlags flags = 0;
    const CertStatus status = Check(c.chain, c.rootStore ? rootStore_.get() : emptyStore_.get(),
                                    c.records, c.options, flags);
    EXPECT_EQ(status, MakeCertStatus(c.wantReason)) << CertStatusText(status).CStr();
    EXPECT_EQ(flags, c.wantFlags) << CertFlagsText(flags).CStr();
  }
  // A null chain or a null leaf ends with kCertMissingFile, although the record given would match
  // the leaf.
  X509Ptr leaf = Cert("leaf.pem");
  CertCheckFlags flags = 0;
  EXPECT_EQ(DaneCheck(leaf.get(), nullptr, rootStore_.get(), Records({PkiRec(3, 1, 1, "leaf")}),
                      "_25._tcp.mail.dane.test", "", "", 0, kHandshakeOptions, flags),
            MakeCertStatus(kCertMissingFile));
  EXPECT_EQ(DaneCheck(nullptr, Chain("chain.pem").get(), rootStore_.get(),
                      Records({PkiRec(3, 1, 1, "leaf")}), "_25._tcp.mail.dane.test", "", "", 0,
                      kHandshakeOptions, flags),
            MakeCertStatus(kCertMissingFile));
}

// OpenSSL's DANE verifier sees the same chain with the same records through a real handshake.
TEST_F(DaneCheckTest, SameVerdictAsOpensslDane) {
  // The same certificates go two ways: s_server presents cert with inter.pem added, and Check
  // reads chainFile, which has to hold the same certificates in the same order for the verdicts to
  // be comparable.
  struct Server {
    const char* label;
    const char* cert;
    const char* key;
    const char* chainFile; // the chain as our check sees it
  };

  const Server servers[] = {
      {"genuine chain", "leaf.pem", "leaf.key", "chain.pem"},
      {"forged leaf", "forged.pem", "forged.key", "forged_chain.pem"},
      {"self-made leaf", "selfmade.pem", "selfmade.key", "selfmade_chain.pem"},
  };
  // Each text is in the form that s_client takes: usage, selector, matching type and data. The
  // sets cover the four usages, with data of the certificates in use and, for usages 0 and 2, also
  // of a root that has no part in the chain.
  const std::vector<std::vector<std::string>> recordSets = {
      {"3 1 1 " + Data("leaf", 1, 1)},
      {"3 0 2 " + Data("leaf", 0, 2)},
      {"3 1 0 " + Data("leaf", 1, 0)},
      {"3 1 1 " + std::string(64, 'A'), "3 0 1 " + Data("leaf", 0, 1)},
      {"3 1 1 " + Data("inter", 1, 1)},
      {"2 0 0 " + Data("inter", 0, 0)},
      {"2 1 1 " + Data("inter", 1, 1)},
      {"2 0 2 " + Data("other_root", 0, 2)},
      {"1 0 1 " + Data("leaf", 0, 1)},
      {"1 1 2 " + Data("leaf", 1, 2)},
      {"0 0 1 " + Data("inter", 0, 1)},
      {"0 1 1 " + Data("root", 1, 1)},
      {"0 0 1 " + Data("other_root", 0, 1)},
  };
  for (const Server& server : servers) {
    SCOPED_TRACE(server.label);
    // The server runs through all record sets of its row, so each client below connects to the
    // same port.
    const int port = ClosedLoopbackPort(false);
    OpensslPeer peer({"s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
                      server.cert, "-key", server.key, "-cert_chain", "inter.pem"},
                     PkiFolder().string());
    // A client started before the server listens would be refused, and that would look like a
    // failed verification.
    ASSERT_TRUE(peer.WaitForOutput("ACCEPT")) << peer.Output();
    for (const std::vector<std::string>& set : recordSets) {
      // The first 20 characters identify the set; data with matching type 0 is a whole certificate
      // or key in hexadecimal and would flood the trace.
      SCOPED_TRACE(set.front().substr(0, 20));
      std::vector<std::string> arguments = {"s_client",
                                            "-connect",
                                            "127.0.0.1:" + std::to_string(port),
                                            "-brief",
                                            "-verify_return_error",
                                            "-CAfile",
                                            "root.pem",
                                            "-dane_tlsa_domain",
                                            "mail.dane.test"};
      // Both sides get their records from the same text: s_client takes it as it stands, and here
      // it is split into fields and rebuilt by Rec, which marks the record as authenticated by
      // default.
      std::vector<std::string> ours;
      for (const std::string& record : set) {
        arguments.emplace_back("-dane_tlsa_rrdata");
        arguments.push_back(record);
        std::istringstream fields(record);
        int usage = 0;
        int selector = 0;
        int type = 0;
        std::string data;
        fields >> usage >> selector >> type >> data;
        ours.push_back(Rec(usage, selector, type, data));
      }
      OpensslPeer client(arguments, PkiFolder().string());
      // The end of its input makes s_client close the connection and exit. The output is searched
      // after that, when nothing more can be added to it.
      client.CloseInput();
      ASSERT_TRUE(client.WaitForEnd()) << client.Output();
      // With -verify_return_error a refused chain breaks the handshake off, so the text is missing
      // both then and when no connection came about. The client's output is printed with a
      // mismatch to tell these apart.
      const bool opensslOk = client.Output().find("Verification: OK") != std::string::npos;
      CertCheckFlags flags = 0;
      const CertStatus status =
          Check(server.chainFile, rootStore_.get(), ours, kHandshakeOptions, flags);
      // Compared is just whether the certificate is accepted. Our own reason and flags have no
      // counterpart in the client's output, so they are printed for information.
      EXPECT_EQ(IsCertValidStatus(status), opensslOk)
          << CertStatusText(status).CStr() << " " << CertFlagsText(flags).CStr() << "\n"
          << client.Output();
    }
  }
}

// The cache file's lines, read by the system's own line reader (CR LF ends a line).
std::vector<std::string> FileLines(const fs::path& path) {
  // StringArray counts from 1, so the loop includes Count itself, while the returned vector counts
  // from 0. A file that cannot be loaded gives an empty list.
  StringArray read;
  std::vector<std::string> lines;
  if (read.LoadLines(path.c_str())) {
    for (uint32_t i = 1; i <= read.Count(); ++i) {
      lines.emplace_back(read.At(i)->CStr());
    }
  }
  return lines;
}

// The binary mode keeps the line ends as written here, on a platform that would translate them
// too.
void WriteLines(const fs::path& path, const std::vector<std::string>& lines) {
  std::ofstream out(path, std::ios::binary);
  for (const std::string& line : lines) {
    out << line << "\r\n";
  }
}

// The cache file is named after the leaf's SHA-1 fingerprint, so two hosts with the same
// certificate share one file. The test shows that an outcome is reused just when host, records and
// options agree and it is no older than eight hours.
TEST_F(DaneCheckTest, CacheBoundToHostRecordsTimeAndOptions) {
  FixedClock clock(CalendarDate::Of(2026, 3, 14), TimeOfDay::Of(9, 30, 0));
  const ClockOverride installed(clock);
  X509Ptr leaf = Cert("leaf.pem");
  SharedString digestName;
  SharedString fingerprint;
  ASSERT_TRUE(CertDigestSha1(leaf.get(), digestName, fingerprint));
  const fs::path file = cache_ / (std::string(fingerprint.CStr()) + ".dane");
  const std::vector<std::string> records = {PkiRec(3, 1, 1, "leaf")};
  const std::string hostA = "_25._tcp.mail.dane.test";
  const std::string hostB = "_25._tcp.mx.other.test";
  // A fresh check adds to the word handed in; a cache hit replaces it.
  constexpr CertCheckFlags kMarker = kCertFlagEv;
  // The flags are set to the marker before each call, so nothing is left over from the call
  // before. The empty store is enough, because the records used here have usage 3 and need no
  // verified chain.
  auto check = [&](const std::vector<std::string>& set, const std::string& owner,
                   CertCheckOptions options, CertCheckFlags& flags) {
    flags = kMarker;
    return Check("chain.pem", emptyStore_.get(), set, options, flags, owner, true);
  };
  CertCheckFlags flags = 0;
  EXPECT_EQ(check(records, hostA, kHandshakeOptions, flags), MakeCertStatus(kCertDaneMatch));
  EXPECT_EQ(flags, kMarker | kCertFlagDaneVerified);
  std::vector<std::string> lines = FileLines(file);
  // The size is asserted before the lines are indexed. The fixed count also matters to the reader
  // of the file: the last part of the test shows that 13 or 15 lines are not accepted.
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[0], "2026-03-14 09:30:00");
  EXPECT_EQ(lines[2], std::to_string(MakeCertStatus(kCertDaneMatch)));
  // The stored word includes the marker that the caller handed in, not just the findings of the
  // check.
  EXPECT_EQ(lines[3], std::to_string(kMarker | kCertFlagDaneVerified));
  EXPECT_EQ(lines[4], std::to_string(kHandshakeOptions));
  EXPECT_EQ(lines[5], "mail.dane.test");
  // Searching backwards from position 0 can find the text at the start of the line and nowhere
  // else, so this tests a prefix.
  EXPECT_EQ(lines[13].rfind("_25._tcp.mail.dane.test ", 0), 0u) << lines[13];

  struct Step {
    const char* label;
    // The seconds are added to a clock that is never set back, so the steps build on one another.
    int64_t advance;
    std::vector<std::string> records;
    std::string owner;
    CertCheckOptions options;
    bool wantHit;
    uint32_t wantReason;
    bool wantFile; // the file exists afterwards
  };

  // Each step meets the file that the one before left, so their order must be kept. A failed check
  // removes the file, and the next step has to write a new one. The last step leaves an outcome
  // for hostB, which the damaged files below are made from.
  const Step steps[] = {
      {"same host within eight hours", 28800, records, hostA, kHandshakeOptions, true,
       kCertDaneMatch, true},
      {"owner name in other case and with a dot", 0, records, "_25._TCP.Mail.Dane.Test.",
       kHandshakeOptions, true, kCertDaneMatch, true},
      // The same record text without the DNSSEC flag: the records changed, the stored outcome is
      // not theirs (and with nothing usable left the check fails and the file goes).
      {"the same records, no longer authenticated",
       0,
       {Rec(3, 1, 1, Data("leaf", 1, 1), false)},
       hostA,
       kHandshakeOptions,
       false,
       kCertInvalid,
       false},
      {"other options", 0, records, hostA, kStrictOptions, false, kCertDaneMatch, true},
      {"another host with the same certificate and other records",
       0,
       {Rec(3, 1, 1, std::string(64, 'A'))},
       hostB,
       kHandshakeOptions,
       false,
       kCertInvalid,
       false},
      {"the deleted file counts as absent", 0, records, hostA, kHandshakeOptions, false,
       kCertDaneMatch, true},
      {"the same records under another host name", 0, records, hostB, kHandshakeOptions, false,
       kCertDaneMatch, true},
      {"stale after 28800 seconds and one", 28801, records, hostB, kHandshakeOptions, false,
       kCertDaneMatch, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    // The check made at 09:30:00 is still reused at 17:30:00, exactly 28800 seconds later. The
    // last step starts from a file written at 17:30:00 and moves to 01:30:01 on the next day, one
    // second too late.
    clock.Advance(step.advance);
    const CertStatus status = check(step.records, step.owner, step.options, flags);
    EXPECT_EQ(status, MakeCertStatus(step.wantReason));
    if (step.wantHit) {
      EXPECT_EQ(flags, kMarker | kCertFlagDaneVerified); // the stored word, in place of ours
    } else {
      // A fresh check adds to the word, so the marker survives even where the certificate is
      // refused.
      EXPECT_NE(flags & kMarker, 0u);
    }
    EXPECT_EQ(fs::exists(file), step.wantFile);
  }

  // Damaged files count as absent: the check runs again and writes a whole file.
  lines = FileLines(file);
  ASSERT_EQ(lines.size(), 14u);

  struct Damage {
    const char* label;
    std::vector<std::string> lines;
  };

  // The first 13 lines are taken, which drops the binding line at index 13 and leaves the rest
  // whole.
  std::vector<std::string> noBinding(lines.begin(), lines.begin() + 13);
  std::vector<std::string> badStamp = lines;
  badStamp[1] = "12x4";
  std::vector<std::string> hugeStamp = lines;
  // The largest 32-bit value is 4294967295, so this number is made of digits but does not fit.
  hugeStamp[1] = "99999999999";
  std::vector<std::string> extra = lines;
  extra.emplace_back("more");
  const Damage damages[] = {
      {"the thirteen lines without the binding line", noBinding},
      {"a stamp that is no number", badStamp},
      {"a stamp beyond 32 bits", hugeStamp},
      {"a line too many", extra},
      {"empty", {}},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.label);
    // The file is written from the saved lines each time, so the damages do not add up. Host,
    // records and options are those of the last step, so the damage is what makes the file
    // unusable.
    WriteLines(file, damage.lines);
    EXPECT_EQ(check(records, hostB, kHandshakeOptions, flags), MakeCertStatus(kCertDaneMatch));
    EXPECT_NE(flags & kMarker, 0u) << "checked afresh";
    EXPECT_EQ(FileLines(file).size(), 14u);
  }
}

// A certificate whose common name holds a line break cannot move the binding line.
TEST_F(DaneCheckTest, CacheLinesOfAHostileSubject) {
  // The certificate is built by hand, with a P-256 key and signed by itself, because its subject
  // needs control characters.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  ASSERT_NE(key, nullptr);
  X509Ptr cert(X509_new());
  // The version field counts from zero, so 2 stands for X.509 version 3.
  ASSERT_EQ(X509_set_version(cert.get(), 2), 1);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 5);
  // The validity runs from an hour ago to an hour ahead, so the dates cannot be what decides the
  // check.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
  X509_NAME* name = X509_get_subject_name(cert.get());
  // After the line break the name goes on with text shaped like a binding line for another host.
  // Written out unchanged, it would add lines to the cache file and shift those after it. The size
  // less one leaves out the terminating zero.
  const unsigned char cn[] = "evil\r\n_25._tcp.victim.test 00\nx";
  ASSERT_EQ(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, cn, sizeof cn - 1, -1, 0), 1);
  ASSERT_EQ(X509_set_issuer_name(cert.get(), name), 1);
  ASSERT_EQ(X509_set_pubkey(cert.get(), key.get()), 1);
  // The signature covers the fields set above, so signing has to come last.
  ASSERT_GT(X509_sign(cert.get(), key.get(), EVP_sha256()), 0);
  X509StackPtr chain(sk_X509_new_null());
  ASSERT_EQ(sk_X509_push(chain.get(), cert.get()), 1);
  // sk_X509_push takes no reference of its own. This one is for the stack, next to the one that
  // cert holds, so that each owner can release its own.
  ASSERT_EQ(X509_up_ref(cert.get()), 1);
  SharedString digestName;
  SharedString data;
  // The fixtures hold no data for a certificate made here, so the record's data is computed from
  // its key.
  ASSERT_TRUE(PublicKeyDigestSha256(cert.get(), digestName, data));
  CertCheckFlags flags = 0;
  EXPECT_EQ(DaneCheck(cert.get(), chain.get(), nullptr, Records({Rec(3, 1, 1, data.CStr())}),
                      "_25._tcp.evil.test", cache_.c_str(), "", 0, kHandshakeOptions, flags),
            MakeCertStatus(kCertDaneMatch));
  SharedString fingerprint;
  ASSERT_TRUE(CertDigestSha1(cert.get(), digestName, fingerprint));
  const std::vector<std::string> lines =
      FileLines(cache_ / (std::string(fingerprint.CStr()) + ".dane"));
  // The count shows that the name added no line, and the prefix below that the binding line is
  // still the last one and names the host that was really checked.
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[13].rfind("_25._tcp.evil.test ", 0), 0u) << lines[13];
}

// Threads checking the same certificate for two hosts at once: one host's records match, the
// other's do not, so the cache file is written and deleted all the time. Every check still gives
// its own host's verdict: a file in the middle of its replacement is never read torn, and an
// outcome never passes to the other host.
class DaneCheckConcurrency : public DaneCheckTest {};

// Eight threads make 25 checks each, 200 in all. Half of them expect a match and write the file,
// the other half expect a refusal and delete it, and both halves use the one file named after the
// leaf.
TEST_F(DaneCheckConcurrency, SharedCacheFileKeepsHostsApart) {
  const std::vector<std::string> matching = {PkiRec(3, 1, 1, "leaf")};
  const std::vector<std::string> failing = {Rec(3, 1, 1, std::string(64, 'A'))};
  constexpr int kThreads = 8;
  constexpr int kRounds = 25;
  // Each thread counts its wrong verdicts in an element of its own. The vector has its full size
  // before the first thread starts, so it is never reallocated under them and needs no lock; the
  // counts are read after the joins.
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  const SharedString cacheFolder(cache_.c_str());
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value, since the loop changes t while the threads run. The
    // rest is captured by reference and lives until they are joined.
    threads.emplace_back([&, t] {
      // Each thread has certificates of its own; the store is shared.
      X509StackPtr chain = Chain("chain.pem");
      X509* leaf = sk_X509_value(chain.get(), 0);
      // Even threads take the matching record and the first host, odd ones the failing record and
      // the second host.
      const bool good = t % 2 == 0;
      const StringArray records = Records(good ? matching : failing);
      const SharedString owner = good ? "_25._tcp.mail.dane.test" : "_25._tcp.mx.other.test";
      for (int round = 0; round < kRounds; ++round) {
        CertCheckFlags flags = 0;
        const CertStatus status = DaneCheck(leaf, chain.get(), rootStore_.get(), records, owner,
                                            cacheFolder, "", 0, kHandshakeOptions, flags);
        // Both directions count as wrong: a refusal for the good host, and an acceptance for the
        // other, which is what a borrowed cache outcome would look like.
        wrong[static_cast<size_t>(t)] += IsCertValidStatus(status) == good ? 0 : 1;
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(wrong[static_cast<size_t>(t)], 0);
  }
}

// ---- Real DNSSEC --------------------------------------------------------------------------------

class DaneDnssecTest : public DaneCheckTest {
protected:
  // The peer check and the DNS port are settings of the whole process, so they are put back for
  // the suites that follow; 53 is the standard DNS port. The servers keep their files under home_,
  // so they are stopped before the base class tears the home down.
  void TearDown() override {
    SetTlsPeerCheck(nullptr);
    SetDnsServerPort(53);
    dns_.Stop();
    NetworkShutdown();
    DaneCheckTest::TearDown();
  }

  void StartDns(int smtpPort, const std::vector<std::string>& records) {
    // A failed ASSERT inside Start leaves just that function, so the macro is needed here to stop
    // as well, and the callers wrap StartDns in the same way.
    ASSERT_NO_FATAL_FAILURE(dns_.Start(home_ / "dns", smtpPort, records));
    SetRunning(true);
    NetworkStartup();
    ASSERT_EQ(NetworkStartupError(), 0);
  }

  // A router whose only DNS server is 127.0.0.1 on the port, asked over UDP.
  static void UseServer(DnsRouter& router, int port) {
    // The port is not stored in the router but set for the process, so a second router for another
    // port takes it away from the first. The tests therefore use one router at a time.
    SetDnsServerPort(port);
    router.SetUseUdp(true);
    SharedString text;
    ASSERT_EQ(router.ConfigureDnsServers("127.0.0.1", text), kDnsServersConfigured);
  }

  DnssecServers dns_;
};

TEST_F(DaneDnssecTest, AuthenticatedRecordsReachTheHandshake) {
  // A TLSA owner name contains the service's port, so the port is chosen before the zone is made
  // and signed. The s_server further down has to listen on the same one.
  const int smtpPort = ClosedLoopbackPort(false);
  ASSERT_NO_FATAL_FAILURE(StartDns(smtpPort, {"3 1 1 " + Data("leaf", 1, 1)}));

  struct Lookup {
    const char* label;
    bool throughUnbound;
    const char* host;
    bool wantUsable;
    CertCheckFlags wantFlags;
  };

  // The records arrive in each of the three cases, and what differs is whether they are
  // authenticated. A validating resolver vouches for a signed zone; an authoritative server does
  // not validate its own answers, and an unsigned zone gives the resolver nothing to validate.
  const Lookup lookups[] = {
      {"signed zone through the validating resolver", true, "mail.dane.test", true, 0},
      {"signed zone asked of the authoritative server", false, "mail.dane.test", false,
       kCertFlagDaneDnssecFailed},
      {"unsigned zone through the validating resolver", true, "mail.plain.test", false,
       kCertFlagDaneDnssecFailed},
  };
  for (const Lookup& lookup : lookups) {
    SCOPED_TRACE(lookup.label);
    DnsRouter router;
    ASSERT_NO_FATAL_FAILURE(
        UseServer(router, lookup.throughUnbound ? dns_.UnboundPort() : dns_.NsdPort()));
    NetEndpoint endpoint(HostAddresses::FromName(lookup.host), smtpPort, 2, 0);
    ASSERT_EQ(router.FetchTlsa(endpoint), 0);
    // The record is delivered even when it is not authenticated; HasUsableTlsaRecord is what turns
    // it down. The size is asserted first because the message below reads the first record.
    ASSERT_EQ(endpoint.tlsaRecords.Count(), 1u);
    CertCheckFlags flags = 0;
    EXPECT_EQ(HasUsableTlsaRecord(endpoint.tlsaRecords, &flags), lookup.wantUsable)
        << endpoint.tlsaRecords.At(1)->CStr();
    EXPECT_EQ(flags, lookup.wantFlags);
  }

  // The handshake: records fetched through unbound, s_server presenting the leaf.
  ASSERT_EQ(CreateClientTlsContexts("", "", 0), 0);
  // From here on the handshake hands the peer's certificate to this function. TearDown removes it
  // again.
  SetTlsPeerCheck(CheckTlsPeerCertificate);

  struct Handshake {
    const char* label;
    const char* host;
    bool wantDane;
    const char* wantInStatus;
  };

  // Both handshakes are expected to succeed. Without a usable record the second one falls back to
  // the ordinary check of the chain, and the log still names the DNSSEC finding as the reason.
  const Handshake handshakes[] = {
      {"DANE verified", "mail.dane.test", true, "DANE verified"},
      {"unauthenticated records: the chain check", "mail.plain.test", false, "DANE DNSSEC failed"},
  };
  for (const Handshake& h : handshakes) {
    SCOPED_TRACE(h.label);
    DnsRouter router;
    ASSERT_NO_FATAL_FAILURE(UseServer(router, dns_.UnboundPort()));
    NetEndpoint endpoint(HostAddresses::FromName(h.host), smtpPort, 2, 0);
    ASSERT_EQ(router.FetchTlsa(endpoint), 0);
    // With -naccept 1 the server ends after one connection, which frees the port for the server of
    // the next round.
    OpensslPeer server({"s_server", "-accept", "127.0.0.1:" + std::to_string(smtpPort), "-cert",
                        "leaf.pem", "-key", "leaf.key", "-cert_chain", "inter.pem", "-naccept",
                        "1"},
                       PkiFolder().string());
    ASSERT_TRUE(server.WaitForOutput("ACCEPT")) << server.Output();
    Socket client;
    ASSERT_EQ(client.Create(kTransportStream, 0), 0);
    ASSERT_EQ(client.ConnectWithTimeout(kLoopbackIpv4, smtpPort, 10000, nullptr), 0);
    client.SetRevocation(cache_.c_str(), "", 0);
    uint64_t options = kOptionTlsVerifyPeer | kOptionTlsDane | kOptionTlsSessionLog;
    CaptureSink sink;
    // The sink is a local object, so it is taken out again right after the handshake, before the
    // assertions that can leave the loop early.
    SetLogSink(&sink);
    EXPECT_EQ(StartTlsHandshake(client, endpoint, "", "", &options), 0) << server.Output();
    SetLogSink(nullptr);
    const std::vector<std::string> lines = sink.Lines();
    // The lines are used by their position: index 1 carries the certificate's status and index 5
    // the closing line with the DANE suffix. A log line added to the handshake shifts them and
    // must be followed here.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_NE(lines[1].find(h.wantInStatus), std::string::npos) << lines[1];
    // The suffix is compared with the expectation in both directions, so it must also be absent
    // when the ordinary chain check decided.
    const bool suffix = lines[5].find(" (DANE verified)") != std::string::npos;
    EXPECT_EQ(suffix, h.wantDane) << lines[5];
    EXPECT_EQ(client.PeerOutcome().daneUsed, h.wantDane);
    EXPECT_EQ(client.PeerOutcome().daneGood, h.wantDane);
    EXPECT_EQ(client.Close(0, nullptr), 0);
    // The server has to be gone before the next round starts another one on the same port.
    server.CloseInput();
    server.WaitForEnd();
  }
}

} // namespace
} // namespace brask
