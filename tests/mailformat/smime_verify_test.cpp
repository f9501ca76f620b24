// S/MIME verification, decryption and the key-file check against messages made by the openssl
// command-line program (tests/fixtures/mailformat/smime/verify_pki.sh, run afresh in a temporary
// folder): the outcome table of signed messages (CA file, sender, options), two signers with one
// signature damaged, revocation with the CRL in the message and downloaded from a python3 server
// on 127.0.0.1, hostile bodies, decryption and key files, round trips with the message writer,
// and a random-mutation loop. Every failure must leave the temporary folder empty. The library's
// default trust file and folder point at nothing, so no certificate of the machine takes part.
#include "foundation/platform/memory_file.h"
#include "foundation/process_state.h"
#include "foundation/status_codes.h"
#include "mailformat/cert_file.h"
#include "mailformat/mime_writer.h"
#include "mailformat/smime_verify.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/mailformat/run_program.h"
#include "tests/mailformat/writer_fixture.h"
#include "tests/net/http_home.h"
#include "tests/net/loopback_pair.h"
#include "tests/net/peer_program.h"

namespace brask {
namespace {

namespace fs = std::filesystem;

// Runs signature verification, decryption and key-file checks over messages from a freshly made
// PKI and compares status, written content and leftover files. The PKI is built once per process
// by a script and shared; each test then works in its own home folder, with its own CRL cache
// below it. Most signature tests are tables of rows passed to one runner, which verifies a
// message, checks the outcome, removes the files reported to it and expects no others. Later tests
// rewrite key files in place, mutate structures at random, run several threads at once and open
// messages made by the message writer.
struct VerifyPki {
  fs::path folder;
  int crlPort = 0;
};

// The PKI of every test here, made on first use and removed when the test program ends.
const VerifyPki& SharedVerifyPki() {
  // A function-local static, so the script runs once however many tests ask, and the
  // initialisation is thread-safe. If the folder cannot be made, the path stays empty, which the
  // fixtures' SetUp turns into a failure.
  static const VerifyPki pki = [] {
    VerifyPki made;
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/brask-smime-verify-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      ADD_FAILURE() << "no temporary folder";
      return made;
    }
    made.folder = pattern;
    // The port is chosen before the script runs because the script receives it as an argument. The
    // CRL server is started on the same port later, and only by tests that want it to answer.
    made.crlPort = ClosedLoopbackPort(false);
    RunProgram({"/bin/bash", std::string(BRASK_FIXTURES) + "/mailformat/smime/verify_pki.sh",
                made.folder.string(), std::to_string(made.crlPort)});
    return made;
  }();

  // Static objects are destroyed in reverse order of construction. This one is constructed after
  // pki, so its destructor still finds the folder path intact.
  static const struct Remover {
    ~Remover() {
      std::error_code ignored;
      fs::remove_all(SharedVerifyPki().folder, ignored);
    }
  } remover;

  return pki;
}

// A file of the PKI folder ("" stays "").
std::string InPki(const std::string& name) {
  // An empty name means "no file" to the callers. Joining it to the folder would give the path of
  // the folder itself, so it is passed through unchanged.
  return name.empty() ? std::string() : (SharedVerifyPki().folder / name).string();
}

// The library's default trust file and folder point at nothing in the folder, so no certificate
// of the machine takes part.
void PointDefaultTrustAt(const std::string& folder) {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread runs yet
  setenv("SSL_CERT_FILE", (fs::path(folder) / "no-such-file.pem").c_str(), 1);
  // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread runs yet
  setenv("SSL_CERT_DIR", (fs::path(folder) / "no-such-folder").c_str(), 1);
}

// Removes both variables rather than restoring earlier values, so whatever was set before
// PointDefaultTrustAt does not come back.
void ClearDefaultTrust() {
  unsetenv("SSL_CERT_FILE"); // NOLINT(concurrency-mt-unsafe): the test's threads have ended
  unsetenv("SSL_CERT_DIR");  // NOLINT(concurrency-mt-unsafe)
}

// A file that cannot be opened reads as an empty string and raises no test failure here; callers
// see it only through their comparison.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An existing file is truncated and refilled under the same path. The tests about files rewritten
// in place depend on this.
void WriteAll(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The bytes in base64, 64 characters a line, CR LF line ends.
std::string Base64Lines(const std::string& bytes) {
  std::string out;
  // 48 input bytes make exactly 64 base64 characters, so padding can occur only on the last line.
  // 50 bytes give one line of 64 characters and one of 4 * ((2 + 2) / 3) = 4.
  for (size_t at = 0; at < bytes.size(); at += 48) {
    const size_t n = std::min<size_t>(48, bytes.size() - at);
    // EVP_EncodeBlock also writes a terminating zero byte, hence the extra character. The resize
    // below cuts it off again, since the returned length does not count it.
    std::string line(4 * ((n + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(line.data()),
                                        reinterpret_cast<const unsigned char*>(bytes.data() + at),
                                        static_cast<int>(n));
    line.resize(static_cast<size_t>(written));
    out += line + "\r\n";
  }
  return out;
}

// A message whose body is the DER structure in base64 under the given content type.
std::string SmimeMessage(const std::string& der, const std::string& type) {
  return "From: alice@example.org\r\nMIME-Version: 1.0\r\nContent-Type: " + type +
         "; name=\"smime.p7m\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64Lines(der);
}

constexpr const char* kSignedData = "application/pkcs7-mime; smime-type=signed-data";
constexpr const char* kEnvelopedData = "application/pkcs7-mime; smime-type=enveloped-data";

std::string Der(PKCS7* structure) {
  unsigned char* bytes = nullptr;
  // With a null output pointer i2d_PKCS7 allocates the buffer itself, so it has to be released
  // with OPENSSL_free. A failed encoding returns a negative length and ends up as an empty string.
  const int length = i2d_PKCS7(structure, &bytes);
  std::string der(reinterpret_cast<char*>(bytes), length > 0 ? static_cast<size_t>(length) : 0);
  OPENSSL_free(bytes);
  return der;
}

PKCS7* ParseDer(const std::string& der) {
  const auto* at = reinterpret_cast<const unsigned char*>(der.data());
  // The caller owns the result and frees it with PKCS7_free; it is null when the bytes do not
  // parse. d2i_PKCS7 advances the pointer it is given, so it gets a local one.
  return d2i_PKCS7(nullptr, &at, static_cast<long>(der.size()));
}

// Base of the signature and decryption tests: it adds the CRL cache folder and the redirected
// default trust to the HTTP home fixture, and offers helpers to write files, verify, sign and
// serve CRLs.
class SmimeVerifyTest : public HttpHomeTest {
protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with a PKI
    // that was never made.
    ASSERT_FALSE(SharedVerifyPki().folder.empty());
    HttpHomeTest::SetUp();
    // home_ is used only after the base class has been set up. TearDown goes the other way round:
    // first the variables are cleared, then the base class cleans up.
    PointDefaultTrustAt(home_.string());
    cache_ = home_ / "CRL";
    fs::create_directories(cache_);
  }

  void TearDown() override {
    ClearDefaultTrust();
    HttpHomeTest::TearDown();
  }

  // A file of the test's own folder with these bytes; its path.
  std::string Own(const std::string& name, const std::string& bytes) {
    WriteAll(home_ / name, bytes);
    return (home_ / name).string();
  }

  // Keeps the arguments that do not vary in one place: the test's own cache folder, the empty text
  // and the 7. Tests differ in message, CA file, sender and options only.
  CertStatus Verify(const std::string& message, const std::string& caFile,
                    const std::string& sender, SmimeOptions options, StringArray& certFiles,
                    SharedString& content) {
    return VerifySmimeSignature(message.c_str(), caFile.c_str(), cache_.c_str(), sender.c_str(), "",
                                7, certFiles, content, options);
  }

  // The ASSERT macros return from the function they stand in, so a failed start ends this helper
  // but not the calling test; the failure is still recorded.
  void StartCrlServer(PeerProgram& server) {
    ASSERT_TRUE(server.Start(
        {"/usr/bin/python3", std::string(BRASK_FIXTURES) + "/mailformat/crl_server.py",
         std::to_string(SharedVerifyPki().crlPort), (SharedVerifyPki().folder / "served").string(),
         (home_ / "requests.log").string()}));
    // Waits until the port accepts connections, so the first CRL download does not race the start
    // of the server.
    ASSERT_TRUE(server.WaitListening(SharedVerifyPki().crlPort));
  }

  // Signs the content file with the library, as "openssl smime -sign -nodetach" does, adding
  // the intermediate and the CRLs; the message's path.
  std::string SignWithCrl(const std::string& signer, const std::string& name) {
    X509Ptr cert = ReadPemCertificate(InPki(signer + ".pem").c_str());
    X509Ptr inter = ReadPemCertificate(InPki("inter.pem").c_str());
    BIO* keyFile = BIO_new_file(InPki(signer + ".key").c_str(), "r");
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyFile, nullptr, nullptr, nullptr);
    BIO_free(keyFile);
    BIO* crlFile = BIO_new_file(InPki("inter_crl.pem").c_str(), "r");
    X509_CRL* crl = PEM_read_bio_X509_CRL(crlFile, nullptr, nullptr, nullptr);
    BIO_free(crlFile);
    const std::string content = ReadAll(InPki("content.txt"));
    BIO* in = BIO_new_mem_buf(content.data(), static_cast<int>(content.size()));
    // PKCS7_PARTIAL leaves the structure open: no content is given yet, and the intermediate and
    // the CRL can still be added. PKCS7_final then digests the content and makes the signature, so
    // it has to come last.
    PKCS7* structure = PKCS7_sign(cert.get(), key, nullptr, nullptr, PKCS7_BINARY | PKCS7_PARTIAL);
    EXPECT_NE(structure, nullptr);
    EXPECT_EQ(PKCS7_add_certificate(structure, inter.get()), 1);
    // The structure takes its own reference to the CRL, as it does to the certificate above, so
    // the local ones are still released here.
    EXPECT_EQ(PKCS7_add_crl(structure, crl), 1);
    EXPECT_EQ(PKCS7_final(structure, in, PKCS7_BINARY), 1);
    // The DER has to be taken before PKCS7_free. Own returns a full path, which the table runner
    // uses as it stands instead of looking in the PKI folder.
    const std::string path = Own(name, SmimeMessage(Der(structure), kSignedData));
    PKCS7_free(structure);
    BIO_free(in);
    X509_CRL_free(crl);
    EVP_PKEY_free(key);
    return path;
  }

  fs::path cache_;
};

// One table row: what to verify and what must come out. Expected errors are given either as a
// reason constant or, with wantReason 0, as the exact status text.
struct Outcome {
  const char* label;
  std::string message;
  std::string caFile; // a name in the PKI folder, "" none, or a full path
  std::string sender;
  SmimeOptions options;
  uint32_t wantReason; // an own reason; 0: wantText
  const char* wantText;
  // How many signer certificates must be handed back as files; the runner also checks that each
  // one exists by removing it.
  int wantCertFiles;
};

class SmimeOutcomes : public SmimeVerifyTest {
protected:
  // Verifies each row in turn and cleans up after it, so rows do not see each other's temporary
  // files. They do share the CRL cache, which makes the order of rows matter once revocation is
  // checked.
  void Run(const std::vector<Outcome>& cases) {
    for (const Outcome& c : cases) {
      SCOPED_TRACE(c.label);
      StringArray certFiles;
      // Starts non-empty, so the check for an empty string after a failure proves that the call
      // cleared it.
      SharedString content("stale");
      // A leading slash marks a full path, an empty CA file means none is given, and anything else
      // is a name in the PKI folder.
      const std::string ca = c.caFile.empty() || c.caFile[0] == '/' ? c.caFile : InPki(c.caFile);
      const std::string message = c.message[0] == '/' ? c.message : InPki(c.message);
      // Content writing is added to each row's options, so each success has a file to compare and
      // each failure has to show that none was left.
      const CertStatus status =
          Verify(message, ca, c.sender, c.options | kSmimeWriteContent, certFiles, content);
      if (c.wantReason != 0) {
        EXPECT_TRUE(IsCertStatusReason(status, c.wantReason))
            << std::hex << status << " " << CertStatusText(status).CStr();
      } else {
        EXPECT_STREQ(CertStatusText(status).CStr(), c.wantText);
      }
      EXPECT_EQ(static_cast<int>(certFiles.Count()), c.wantCertFiles);
      // Decided from the returned status and not from the row, so a wrong status does not stop the
      // remaining checks from fitting what the call reported.
      if (IsSignatureValidStatus(status)) {
        EXPECT_EQ(ReadAll(content.CStr()), ReadAll(InPki("content.txt")));
        EXPECT_TRUE(fs::remove(content.CStr()));
      } else {
        EXPECT_TRUE(content.IsEmpty());
      }
      // StringArray counts from 1, so the loop runs up to and including Count().
      for (uint32_t i = 1; i <= certFiles.Count(); ++i) {
        EXPECT_TRUE(fs::remove(certFiles.At(i)->CStr()));
      }
      // All files the call reported are gone by now. Anything still counted is a file it made
      // without telling the caller.
      EXPECT_EQ(TempFileCount(), 0);
    }
  }
};

TEST_F(SmimeOutcomes, SignedMessages) {
  const std::string alice = "alice@example.org";
  // A path in the test's own folder that is never written; being a full path, it serves both the
  // CA file row and the message row.
  const std::string missing = (home_ / "none.pem").string();
  // Neighbouring rows change one thing at a time. Sender mallory fails with 0x2 and passes with
  // 0x202; the expired signer fails with 0x2 and passes with 0x42; the self-signed one moves from
  // an invalid certificate at 0x2 to not trusted at 0x22. Rows with 0x202 or 0x102 also expect one
  // certificate file, unless kSmimeNoCertFiles is added.
  Run({
      {"detached, no CA file: trust not checked", "detached.eml", "", alice, 0x2,
       kCertSignatureValid, "", 0},
      {"detached, the CA file holds the root", "detached.eml", "root.pem", alice, 0x2,
       kCertSignatureTrusted, "", 0},
      {"opaque", "opaque.eml", "root.pem", alice, 0x2, kCertSignatureTrusted, "", 0},
      {"cms with SHA-256", "cms_sha256.eml", "root.pem", alice, 0x2, kCertSignatureTrusted, "", 0},
      {"cms with SHA-1", "cms_sha1.eml", "root.pem", alice, 0x2, kCertSignatureTrusted, "", 0},
      {"a CA file with another root", "detached.eml", "other_root.pem", alice, 0x2,
       kCertSignatureNotTrusted, "", 0},
      {"a signer below an unknown root", "signed_unknown.eml", "root.pem", "unknown@example.org",
       0x2, kCertSignatureNotTrusted, "", 0},
      {"CA file without the trust check", "detached.eml", "root.pem", alice, 0x0,
       kCertSignatureValid, "", 0},
      {"the sender's case does not count", "detached.eml", "root.pem", "ALICE@Example.ORG", 0x2,
       kCertSignatureTrusted, "", 0},
      {"a sender the certificate does not carry", "detached.eml", "root.pem", "mallory@example.org",
       0x2, kCertSignatureInvalidCert, "", 0},
      {"no sender match asked: signer certificate written", "detached.eml", "root.pem",
       "mallory@example.org", 0x202, kCertSignatureTrusted, "", 1},
      {"revoked accepted: signer certificate written", "detached.eml", "root.pem", alice, 0x102,
       kCertSignatureTrusted, "", 1},
      {"no sender match, no certificate files asked", "detached.eml", "root.pem",
       "mallory@example.org", 0x202 | kSmimeNoCertFiles, kCertSignatureTrusted, "", 0},
      {"revoked accepted, no certificate files asked", "detached.eml", "root.pem", alice,
       0x102 | kSmimeNoCertFiles, kCertSignatureTrusted, "", 0},
      {"a *@domain certificate matches the domain", "signed_wild.eml", "root.pem",
       "Anyone@EXAMPLE.net", 0x2, kCertSignatureTrusted, "", 0},
      {"a *@domain certificate and another domain", "signed_wild.eml", "root.pem",
       "anyone@example.org", 0x2, kCertSignatureInvalidCert, "", 0},
      {"expired signer", "signed_expired.eml", "root.pem", "expired@example.org", 0x2,
       kCertSignatureInvalidCert, "", 0},
      {"expired signer accepted", "signed_expired.eml", "root.pem", "expired@example.org", 0x42,
       kCertSignatureTrusted, "", 0},
      {"self-signed signer", "signed_self.eml", "root.pem", "self@example.org", 0x2,
       kCertSignatureInvalidCert, "", 0},
      {"self-signed signer counted untrusted", "signed_self.eml", "root.pem", "self@example.org",
       0x22, kCertSignatureNotTrusted, "", 0},
      {"revoked signer, revocation not checked", "signed_revoked.eml", "root.pem",
       "revoked@example.org", 0x2, kCertSignatureTrusted, "", 0},
      {"a missing CA file", "detached.eml", missing, alice, 0x2, 0, "Unable to open file", 0},
      {"a missing message", missing, "root.pem", alice, 0x2, 0, "Unable to open file", 0},
      {"an enveloped message", "enc_aes256.eml", "root.pem", alice, 0x2, 0,
       "Unknown Error (33-117-113)", 0},
      {"a plain entity", "content.txt", "root.pem", alice, 0x2, 0, "Unknown Error (13-0-205)", 0},
  });
}

// Two signer infos; the second signature damaged after signing.
TEST_F(SmimeOutcomes, TwoSigners) {
  PKCS7* structure = ParseDer(ReadAll(InPki("two_signers.p7m")));
  ASSERT_NE(structure, nullptr);
  // The intact copy is encoded first, because the same structure is damaged below and encoded a
  // second time.
  const std::string good = Own("two_good.eml", SmimeMessage(Der(structure), kSignedData));
  // The index counts from 0, so 1 is the second signer. The pointer belongs to the structure and
  // must not be freed or used after PKCS7_free.
  PKCS7_SIGNER_INFO* second = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(structure), 1);
  ASN1_OCTET_STRING* signature = second->enc_digest;
  ASN1_STRING_get0_data(signature);
  // XOR with a non-zero value is certain to change the byte, and the length stays the same. The
  // message therefore still parses, and only the signature check can fail.
  signature->data[signature->length / 2] ^= 0x5a;
  const std::string bad = Own("two_bad.eml", SmimeMessage(Der(structure), kSignedData));
  PKCS7_free(structure);
  Run({
      {"both good, the first signer is the sender", good, "root.pem", "alice@example.org", 0x2,
       kCertSignatureTrusted, "", 0},
      {"both good, the second signer is the sender", good, "root.pem", "bob@example.com", 0x2,
       kCertSignatureTrusted, "", 0},
      {"both good, both certificates written", good, "root.pem", "x@example.org", 0x202,
       kCertSignatureTrusted, "", 2},
      {"one bad", bad, "root.pem", "alice@example.org", 0x2, kCertBadSignature, "", 0},
      {"one bad also with a sender mismatch", bad, "root.pem", "x@example.org", 0x2,
       kCertBadSignature, "", 0},
  });
}

TEST_F(SmimeOutcomes, Revocation) {
  // Served CRL: alice (not listed) and revoked (listed) carry the point; hushed is listed but
  // carries no point, so only a CRL in the message can tell.
  const std::string revokedWithCrl = SignWithCrl("revoked", "revoked_crl.eml");
  const std::string hushedWithCrl = SignWithCrl("hushed", "hushed_crl.eml");
  {
    // Without the server a CRL point answers nothing: a CRL problem.
    Run({
        {"CRL point unreachable", "opaque.eml", "root.pem", "alice@example.org", 0x6,
         kCertSignatureInvalidCert, "", 0},
        {"CRL point unreachable, accepted", "opaque.eml", "root.pem", "alice@example.org", 0x106,
         kCertSignatureTrusted, "", 1},
        {"no CRL point at all", "signed_bob.eml", "root.pem", "bob@example.com", 0x6,
         kCertSignatureTrusted, "", 0},
        {"revoked by the message's CRL", revokedWithCrl, "root.pem", "revoked@example.org", 0x6,
         kCertSignatureInvalidCert, "", 0},
        {"revoked by the message's CRL, no CRL point", hushedWithCrl, "root.pem",
         "hushed@example.org", 0x6, kCertSignatureInvalidCert, "", 0},
        {"revoked by the message's CRL, accepted", hushedWithCrl, "root.pem", "hushed@example.org",
         0x106, kCertSignatureTrusted, "", 1},
    });
  }
  // Started only after the first table, whose rows need the port closed. Starting it earlier would
  // let the download succeed, and the CRL would then sit in the cache for the "unreachable" rows.
  PeerProgram server;
  StartCrlServer(server);
  Run({
      {"listed nowhere", "opaque.eml", "root.pem", "alice@example.org", 0x6, kCertSignatureTrusted,
       "", 0},
      {"revoked by the downloaded CRL", "signed_revoked.eml", "root.pem", "revoked@example.org",
       0x6, kCertSignatureInvalidCert, "", 0},
      {"revoked by the downloaded CRL, accepted", "signed_revoked.eml", "root.pem",
       "revoked@example.org", 0x2106, kCertSignatureTrusted, "", 1},
      {"no CA file: the CRL's issuer is unknown, a CRL problem", "signed_revoked.eml", "",
       "revoked@example.org", 0x4, kCertSignatureInvalidCert, "", 0},
  });
  // The CRL was downloaded once and then taken from the cache.
  EXPECT_EQ(ReadAll(home_ / "requests.log"), "/inter.crl\n");
}

// Bodies that are no usable S/MIME: each gives a code and leaves no file behind.
TEST_F(SmimeOutcomes, HostileBodies) {
  const std::string opaqueDer = ReadAll(InPki("opaque.p7m"));
  const std::string detached = ReadAll(InPki("detached.eml"));
  // The last run of six dashes begins the closing boundary line, so the cut drops that line and
  // keeps both parts before it.
  std::string noClosing = detached.substr(0, detached.rfind("------"));
  PKCS7* withSignature = nullptr;
  {
    BIO* in = BIO_new_mem_buf(detached.data(), static_cast<int>(detached.size()));
    BIO* content = nullptr;
    // For a multipart/signed message this returns the signature structure and hands the signed
    // part back separately. That part is released unused: the row needs a signature with no
    // content to go with it.
    withSignature = SMIME_read_PKCS7(in, &content);
    BIO_free(content);
    BIO_free(in);
  }
  ASSERT_NE(withSignature, nullptr);
  const std::string signatureOnly = Der(withSignature);
  PKCS7_free(withSignature);
  // signed-data holding content and a certificate but no signer info.
  PKCS7* unsignedData = PKCS7_new();
  // The steps build on each other: setting the type creates the signed-data part,
  // PKCS7_content_new creates the inner data object within it, and only then is there an octet
  // string to fill.
  ASSERT_EQ(PKCS7_set_type(unsignedData, NID_pkcs7_signed), 1);
  ASSERT_EQ(PKCS7_content_new(unsignedData, NID_pkcs7_data), 1);
  ASN1_OCTET_STRING* octets = unsignedData->d.sign->contents->d.data;
  // The length is given as 4, so the literal's terminating zero byte is not part of the content.
  ASSERT_EQ(ASN1_OCTET_STRING_set(octets, reinterpret_cast<const unsigned char*>("text"), 4), 1);
  X509Ptr alice = ReadPemCertificate(InPki("alice.pem").c_str());
  ASSERT_EQ(PKCS7_add_certificate(unsignedData, alice.get()), 1);
  const std::string noSigners = Der(unsignedData);
  PKCS7_free(unsignedData);
  // signed-data whose digest-algorithm SET claims 2^31 bytes.
  const std::string hugeSet = std::string("\x30\x80\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x07\x02"
                                          "\xa0\x80\x30\x80\x02\x01\x01\x31\x84\x80\x00\x00\x00",
                                          26) +
                              std::string(64, '\0');
  std::string garbage(3000, '\0');
  // The fixed seed gives the same bytes on each run, so the expected error code stays the same
  // too.
  std::mt19937 random(52);
  for (char& ch : garbage) {
    ch = static_cast<char>(random());
  }
  const std::string alicesAddress = "alice@example.org";
  // The damage lies inside the base64 text, which is itself well formed, so it is the decoded
  // structure that gets refused. With 0x202 a good message would write its signer certificate, so
  // the expected count of 0 also shows that nothing was written before the failure.
  Run({
      {"truncated signed-data",
       Own("truncated.eml", SmimeMessage(opaqueDer.substr(0, opaqueDer.size() / 2), kSignedData)),
       "root.pem", alicesAddress, 0x202, 0, "Unknown Error (13-0-142)", 0},
      {"no PKCS #7 in the body", Own("garbage.eml", SmimeMessage(garbage, kSignedData)), "root.pem",
       alicesAddress, 0x202, 0, "Unknown Error (13-0-123)", 0},
      {"multipart/signed without its closing boundary", Own("no_closing.eml", noClosing),
       "root.pem", alicesAddress, 0x202, 0, "Unknown Error (13-0-210)", 0},
      {"detached signature without content",
       Own("signature_only.eml", SmimeMessage(signatureOnly, kSignedData)), "root.pem",
       alicesAddress, 0x202, 0, "Unknown Error (33-117-122)", 0},
      {"signed-data without signer infos",
       Own("no_signers.eml", SmimeMessage(noSigners, kSignedData)), "root.pem", alicesAddress,
       0x202, 0, "Unknown Error (33-117-123)", 0},
      {"a SET of 2^31 bytes", Own("huge_set.eml", SmimeMessage(hugeSet, kSignedData)), "root.pem",
       alicesAddress, 0x202, 0, "Unknown Error (13-0-142)", 0},
  });
}

// A 50 MB opaque message is read in one linear pass and its content written out whole.
TEST_F(SmimeVerifyTest, LargeOpaqueMessage) {
  std::string content = "Content-Type: application/octet-stream\r\n\r\n";
  // Reserving the full size, 50 * 2^20 = 52428800 bytes, avoids repeated copying while the loop
  // appends one byte at a time. The header line counts towards that size.
  content.reserve(50u << 20);
  std::mt19937 random(7);
  while (content.size() < (50u << 20)) {
    content.push_back(static_cast<char>(random()));
  }
  const std::string contentPath = Own("large.bin", content);
  const std::string message = (home_ / "large.eml").string();
  // -binary keeps openssl from changing line ends in the random bytes, and -nodetach puts the
  // content inside the signed structure.
  RunProgram({"openssl", "smime", "-sign", "-binary", "-nodetach", "-signer", InPki("alice.pem"),
              "-inkey", InPki("alice.key"), "-certfile", InPki("inter.pem"), "-in", contentPath,
              "-out", message});
  StringArray certFiles;
  SharedString written;
  const CertStatus status = Verify(message, InPki("root.pem"), "alice@example.org",
                                   kSmimeTrustCheck | kSmimeWriteContent, certFiles, written);
  EXPECT_TRUE(IsCertStatusReason(status, kCertSignatureTrusted)) << CertStatusText(status).CStr();
  ASSERT_FALSE(written.IsEmpty());
  // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 50 MB.
  EXPECT_TRUE(ReadAll(written.CStr()) == content);
  EXPECT_TRUE(fs::remove(written.CStr()));
}

// The content writer reports a failed write instead of a good signature.
TEST_F(SmimeVerifyTest, FailedContentWrite) {
  // Writes go through a stdio buffer, where a short text might fail only on the final flush. 20000
  // bytes are well beyond a usual buffer of a few kilobytes, so the error appears while content is
  // being written.
  const std::string content(20000, 'x');
  const std::string message = (home_ / "long.eml").string();
  RunProgram({"openssl", "smime", "-sign", "-binary", "-nodetach", "-signer", InPki("alice.pem"),
              "-inkey", InPki("alice.key"), "-in", Own("long.txt", content), "-out", message});
  BIO* file = BIO_new_file(message.c_str(), "r");
  // The message is opaque, so its content is inside the structure and no separate content is asked
  // for.
  PKCS7* structure = SMIME_read_PKCS7(file, nullptr);
  BIO_free(file);
  ASSERT_NE(structure, nullptr);
  // The store stays empty. The run into memory below still expects status 0 with it, so trust
  // plays no part in this test.
  X509_STORE* store = X509_STORE_new();
  // On Linux /dev/full opens normally but refuses data with "no space left", which gives a write
  // error without filling a disk.
  BIO* full = BIO_new_file("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  CertCheckFlags flags = 0;
  const CertStatus status = VerifyPkcs7Signature(structure, nullptr, store, nullptr, full,
                                                 PKCS7_NOCHAIN | PKCS7_NOCRL, "", "", 0, flags, 0);
  EXPECT_NE(status, 0u);
  // Neither flag may be set: the write error ended the run before the signatures were judged, so
  // it must count neither as verified nor as a bad signature.
  EXPECT_EQ(flags & (kCertFlagSignatureVerified | kCertFlagSignatureFailed), 0u);
  BIO_free(full);
  // The same into memory: every signature checked.
  BIO* memory = BIO_new(BIO_s_mem());
  // Cleared so that the checks below see only what the second run sets. The same parsed structure
  // is used again; the failed run must not have spoiled it.
  flags = 0;
  EXPECT_EQ(VerifyPkcs7Signature(structure, nullptr, store, nullptr, memory,
                                 PKCS7_NOCHAIN | PKCS7_NOCRL, "", "", 0, flags, 0),
            0u);
  EXPECT_EQ(flags & (kCertFlagSignatureVerified | kCertFlagSignatureFailed),
            kCertFlagSignatureVerified);
  // The unread bytes in the memory BIO are exactly the 20000 written, so the content arrived once
  // and in full.
  EXPECT_EQ(BIO_ctrl_pending(memory), content.size());
  BIO_free(memory);
  // No structure at all.
  EXPECT_EQ(VerifyPkcs7Signature(nullptr, nullptr, store, nullptr, nullptr, 0, "", "", 0, flags, 0),
            PackCertStatus(33, 117, 143));
  X509_STORE_free(store);
  PKCS7_free(structure);
}

TEST_F(SmimeVerifyTest, Decryption) {
  // Kept for the comparison at the end, which shows that the refused message file itself was not
  // changed.
  const std::string gcm = ReadAll(InPki("enc_gcm.eml"));

  struct Case {
    const char* label;
    const char* message;
    std::string keyFile;
    SmimeOptions options;
    uint32_t wantReason; // own reason; 0: wantText
    const char* wantText;
  };

  // With option 0 the key is tried and kCertDecrypted still comes back, but no content may be
  // written. The message with two recipients appears once with each recipient's keys, so the match
  // cannot depend on a recipient's place in the list.
  const Case cases[] = {
      {"triple DES, the right key", "enc_des3.eml", InPki("bob_keys.pem"), 0x800, kCertDecrypted,
       ""},
      {"AES-256, the right key", "enc_aes256.eml", InPki("bob_keys.pem"), 0x800, kCertDecrypted,
       ""},
      {"two recipients, the first", "enc_two.eml", InPki("bob_keys.pem"), 0x800, kCertDecrypted,
       ""},
      {"two recipients, the second", "enc_two.eml", InPki("carol_keys.pem"), 0x800, kCertDecrypted,
       ""},
      {"only testing the key", "enc_aes256.eml", InPki("bob_keys.pem"), 0, kCertDecrypted, ""},
      {"a key of another recipient", "enc_aes256.eml", InPki("carol_keys.pem"), 0x800,
       kCertWrongRecipient, ""},
      {"no key file", "enc_aes256.eml", "", 0x800, kCertMissingFile, ""},
      {"a missing key file", "enc_aes256.eml", InPki("none.pem"), 0x800, kCertMissingFile, ""},
      // The library's decoders report the failed decryption of the key (57-0-100) or, when the
      // decoder that gives up last is another one, that no decoder could read it (60-0-268).
      {"a key under a pass phrase is not asked for", "enc_aes256.eml", InPki("locked_keys.pem"),
       0x800, 0, "Unknown Error (57-0-100)|Unknown Error (60-0-268)"},
      {"a key of another certificate", "enc_aes256.eml", InPki("mismatch_keys.pem"), 0x800, 0,
       "Unknown Error (11-0-116)"},
      {"a file without a key", "enc_aes256.eml", InPki("bob.pem"), 0x800, 0,
       "Unknown Error (60-0-268)"},
      {"authenticated-enveloped data", "enc_gcm.eml", InPki("bob_keys.pem"), 0x800, 0,
       "Unknown Error (33-0-113)"},
      {"signed, not enveloped", "opaque.eml", InPki("bob_keys.pem"), 0x800, 0,
       "Unknown Error (33-0-113)"},
      {"a missing message", "none.eml", InPki("bob_keys.pem"), 0x800, 0, "Unable to open file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Non-empty at the start, so the failing rows prove that the call clears it.
    SharedString content("stale");
    const CertStatus status =
        DecryptSmimeMessage(InPki(c.message).c_str(), c.keyFile.c_str(), content, c.options);
    if (c.wantReason != 0) {
      EXPECT_TRUE(IsCertStatusReason(status, c.wantReason))
          << std::hex << status << " " << CertStatusText(status).CStr();
    } else {
      // wantText lists the accepted texts, separated by "|".
      const std::string text = CertStatusText(status).CStr();
      // The bars at both ends make the search match whole entries only: "Unknown Error" alone
      // would be sought as "|Unknown Error|" and not be found in the list.
      const std::string accepted = std::string("|") + c.wantText + "|";
      EXPECT_NE(accepted.find("|" + text + "|"), std::string::npos) << text;
    }
    // Content is expected only when the message was decrypted and the row asked for it; a key test
    // on its own takes the other branch.
    if (IsDecryptedStatus(status) && (c.options & kSmimeWriteContent) != 0) {
      EXPECT_EQ(ReadAll(content.CStr()), ReadAll(InPki("content.txt")));
      // What a mail reader makes of it: the original entity.
      const std::string parsed =
          RunProgram({"python3", "-c",
                      "import email,sys;m=email.message_from_binary_file(open(sys.argv[1],'rb'));"
                      "print(m.get_content_type(), repr(m.get_payload()))",
                      content.CStr()});
      // The doubled backslash is the two-character escape that repr prints for a line end; the
      // final line feed comes from print.
      EXPECT_EQ(parsed, "text/plain 'The figures are attached.\\n'\n");
      EXPECT_TRUE(fs::remove(content.CStr()));
    } else {
      EXPECT_TRUE(content.IsEmpty());
    }
    EXPECT_EQ(TempFileCount(), 0);
    // With a memory file for the content: the same status, the same bytes, no temporary file;
    // the memory file is held only after a decryption that wrote content.
    MemoryFile memory;
    SharedString inMemory("stale");
    EXPECT_EQ(DecryptSmimeMessage(InPki(c.message).c_str(), c.keyFile.c_str(), inMemory, c.options,
                                  &memory),
              status);
    EXPECT_EQ(TempFileCount(), 0);
    if (IsDecryptedStatus(status) && (c.options & kSmimeWriteContent) != 0) {
      ASSERT_TRUE(memory.IsOpen());
      // The returned string is the path of the memory file, so callers can open it like a
      // temporary file. It is readable only as long as the MemoryFile object stays open.
      EXPECT_STREQ(inMemory.CStr(), memory.Path().CStr());
      EXPECT_EQ(ReadAll(inMemory.CStr()), ReadAll(InPki("content.txt")));
    } else {
      EXPECT_FALSE(memory.IsOpen());
      EXPECT_TRUE(inMemory.IsEmpty());
    }
  }
  EXPECT_EQ(ReadAll(InPki("enc_gcm.eml")), gcm);
}

// Signed, then encrypted: decrypted, the inner message verifies.
TEST_F(SmimeVerifyTest, SignedThenEncrypted) {
  SharedString decrypted;
  // Without the decrypted file there is nothing to verify, so this is a fatal check. Its path
  // serves as the message in the next step.
  ASSERT_TRUE(IsDecryptedStatus(DecryptSmimeMessage(InPki("signed_enc.eml").c_str(),
                                                    InPki("bob_keys.pem").c_str(), decrypted,
                                                    kSmimeWriteContent)));
  StringArray certFiles;
  SharedString content;
  // Asking to accept revoked certificates also makes the call write the signer's certificate, as
  // in the table of signed messages, and the checks below need that file.
  const CertStatus status =
      Verify(decrypted.CStr(), InPki("root.pem"), "alice@example.org",
             kSmimeTrustCheck | kSmimeWriteContent | kSmimeAcceptRevoked, certFiles, content);
  EXPECT_TRUE(IsCertStatusReason(status, kCertSignatureTrusted)) << CertStatusText(status).CStr();
  EXPECT_EQ(ReadAll(content.CStr()), ReadAll(InPki("content.txt")));
  // The signer's certificate as written reads back with the openssl CLI.
  ASSERT_EQ(certFiles.Count(), 1u);
  EXPECT_EQ(RunProgram({"openssl", "x509", "-noout", "-subject", "-in", certFiles.At(1)->CStr()}),
            "subject=CN = alice, emailAddress = alice@example.org\n");
  // Equal bytes, not just an equal subject: the certificate in the message is the one that was
  // issued, written in the same PEM form.
  EXPECT_EQ(ReadAll(certFiles.At(1)->CStr()), ReadAll(InPki("alice.pem")));
}

TEST_F(SmimeVerifyTest, KeyFiles) {
  const std::string certOnly = Own("cert_only.pem", ReadAll(InPki("bob.pem")));
  // The same pair in the opposite order. The check has to find key and certificate by their kind,
  // not by their place in the file.
  const std::string keyFirst =
      Own("key_first.pem", ReadAll(InPki("bob.key")) + ReadAll(InPki("bob.pem")));

  struct Case {
    const char* label;
    std::string keyFile;
    uint32_t wantReason;
    const char* wantText;
  };

  const Case cases[] = {
      {"a matching pair with its chain", InPki("bob_keys.pem"), kCertKeyPair, ""},
      {"the key before the certificate", keyFirst, kCertKeyPair, ""},
      {"the key of another certificate", InPki("mismatch_keys.pem"), 0,
       "Private key values mismatch certificate"},
      {"a missing file", InPki("none.pem"), kCertMissingFile, ""},
      {"a blank path", "", kCertMissingFile, ""},
      {"no key", certOnly, 0, "Unknown Error (60-0-268)"},
      // Decrypting with the empty pass phrase mostly fails its padding check ("bad decrypt");
      // about one salt in 256 gives padding that looks valid, and then the garbage fails to
      // decode as a key.
      {"a key under a pass phrase", InPki("locked_keys.pem"), 0,
       "Unknown Error (57-0-100)|Unknown Error (60-0-268)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const CertStatus status = CheckKeyFile(c.keyFile.c_str());
    if (c.wantReason != 0) {
      EXPECT_TRUE(IsCertStatusReason(status, c.wantReason)) << CertStatusText(status).CStr();
    } else {
      // wantText lists the accepted texts, separated by "|".
      const std::string text = CertStatusText(status).CStr();
      const std::string accepted = std::string("|") + c.wantText + "|";
      EXPECT_NE(accepted.find("|" + text + "|"), std::string::npos) << text;
    }
  }
}

// The key test's answer is kept while the file keeps its bytes: a file rewritten in place is
// tested anew.
TEST_F(SmimeVerifyTest, KeyFileRewrittenInPlaceIsTestedAnew) {
  // Good, bad, good: an answer kept from the round before would be wrong in both the second and
  // the third step.
  const char* files[] = {"bob_keys.pem", "mismatch_keys.pem", "bob_keys.pem"};
  for (const char* name : files) {
    SCOPED_TRACE(name);
    const std::string path = Own("rewritten_keys.pem", ReadAll(InPki(name)));
    // The second call may be answered from what was kept, and it has to agree with the first.
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(IsCertStatusReason(CheckKeyFile(path.c_str()), kCertKeyPair),
                std::string(name) == "bob_keys.pem");
    }
  }
}

// The decryption key and the CA store are kept while their files keep their bytes: a file
// rewritten in place counts from the next call on, also when it turns into a broken file.
TEST_F(SmimeVerifyTest, KeyAndCaFilesRewrittenInPlaceCountAnew) {
  struct Round {
    const char* keyFile;
    uint32_t wantDecrypt;
    const char* caFile;
    uint32_t wantVerify;
  };

  // Each row replaces both files with others. The last row returns to the first pair, so neither
  // the broken files nor the errors they caused may stick.
  const Round rounds[] = {
      {"bob_keys.pem", kCertDecrypted, "root.pem", kCertSignatureTrusted},
      {"carol_keys.pem", kCertWrongRecipient, "other_root.pem", kCertSignatureNotTrusted},
      {"bob.pem", 0, "content.txt", 0}, // no key in the file; no certificate in the CA file
      {"bob_keys.pem", kCertDecrypted, "root.pem", kCertSignatureTrusted},
  };
  for (const Round& round : rounds) {
    SCOPED_TRACE(round.keyFile);
    const std::string key = Own("rewritten_keys.pem", ReadAll(InPki(round.keyFile)));
    const std::string ca = Own("rewritten_ca.pem", ReadAll(InPki(round.caFile)));
    // Called twice per row, so both a fresh read and a possibly kept key or store are covered,
    // failures included.
    for (int call = 0; call < 2; ++call) {
      SharedString content;
      const CertStatus decrypted =
          DecryptSmimeMessage(InPki("enc_aes256.eml").c_str(), key.c_str(), content, 0);
      if (round.wantDecrypt != 0) {
        EXPECT_TRUE(IsCertStatusReason(decrypted, round.wantDecrypt))
            << CertStatusText(decrypted).CStr();
      } else {
        EXPECT_STREQ(CertStatusText(decrypted).CStr(), "Unknown Error (60-0-268)");
      }
      StringArray certFiles;
      const CertStatus verified = Verify(InPki("detached.eml"), ca, "alice@example.org",
                                         kSmimeTrustCheck, certFiles, content);
      if (round.wantVerify != 0) {
        EXPECT_TRUE(IsCertStatusReason(verified, round.wantVerify))
            << CertStatusText(verified).CStr();
      } else {
        // For a CA file without a certificate the exact error is left open; what matters is that
        // the message does not pass as validly signed.
        EXPECT_FALSE(IsSignatureValidStatus(verified)) << CertStatusText(verified).CStr();
      }
    }
  }
  // No call here asked for content or certificates to be written, so nothing had to be removed
  // before this count.
  EXPECT_EQ(TempFileCount(), 0);
}

TEST(SmimeSenderMatch, CertificateAddressesArePatterns) {
  struct Case {
    const char* label;
    const char* sender;
    std::vector<const char*> addresses;
    bool want;
  };

  const Case cases[] = {
      {"equal", "jane@example.org", {"jane@example.org"}, true},
      {"case ignored", "Jane@EXAMPLE.org", {"jane@example.ORG"}, true},
      {"the second address", "jane@example.org", {"bob@example.org", "jane@example.org"}, true},
      {"domain pattern", "anyone@example.net", {"*@example.net"}, true},
      {"domain pattern, another domain", "anyone@example.org", {"*@example.net"}, false},
      {"domain pattern, a subdomain", "a@mail.example.net", {"*@example.net"}, false},
      {"no addresses", "jane@example.org", {}, false},
      {"a longer sender", "jane@example.org.evil", {"jane@example.org"}, false},
      {"blank sender", "", {"jane@example.org"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    StringArray addresses;
    for (const char* address : c.addresses) {
      addresses.Append(SharedString(address));
    }
    EXPECT_EQ(SenderMatchesCertAddresses(c.sender, addresses), c.want);
  }
}

// Random byte changes in signed-data and enveloped-data: never a crash or a leak, never a valid
// signature over other content, never a file left behind after a failure.
TEST_F(SmimeVerifyTest, MutatedStructures) {
  const std::string signedDer = ReadAll(InPki("opaque.p7m"));
  const std::string envelopedDer = ReadAll(InPki("enc_aes256.p7m"));
  const std::string original = ReadAll(InPki("content.txt"));
  // A fixed seed repeats the same changes on each run, so a round number printed by a failure can
  // be reproduced.
  std::mt19937 random(5252);
  const std::string path = (home_ / "mutated.eml").string();
  for (int round = 0; round < 300; ++round) {
    // Even rounds change the signed structure and odd rounds the enveloped one, 150 of each.
    const bool signedRound = round % 2 == 0;
    std::string der = signedRound ? signedDer : envelopedDer;
    // One to four bytes are overwritten. A new value can equal the old one, so a round may leave
    // the structure as it was; a successful result is therefore not an error in itself.
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < changes; ++i) {
      der[random() % der.size()] = static_cast<char>(random());
    }
    WriteAll(path, SmimeMessage(der, signedRound ? kSignedData : kEnvelopedData));
    SharedString content;
    if (signedRound) {
      StringArray certFiles;
      const CertStatus status = Verify(path, InPki("root.pem"), "alice@example.org",
                                       0x206 | kSmimeWriteContent, certFiles, content);
      if (IsSignatureValidStatus(status)) {
        // A change may fall on bytes the signature does not cover, and then the message can still
        // verify. What it must not do is vouch for content other than the original.
        EXPECT_EQ(ReadAll(content.CStr()), original) << "round " << round;
        static_cast<void>(fs::remove(content.CStr()));
        for (uint32_t i = 1; i <= certFiles.Count(); ++i) {
          static_cast<void>(fs::remove(certFiles.At(i)->CStr()));
        }
      } else {
        EXPECT_TRUE(content.IsEmpty());
        EXPECT_TRUE(certFiles.IsEmpty());
      }
    } else {
      const CertStatus status = DecryptSmimeMessage(path.c_str(), InPki("bob_keys.pem").c_str(),
                                                    content, kSmimeWriteContent);
      // The decrypted text is not compared: this kind of enveloped data has no integrity check, so
      // changed ciphertext can decrypt to different bytes without an error.
      if (IsDecryptedStatus(status)) {
        static_cast<void>(fs::remove(content.CStr()));
      } else {
        EXPECT_TRUE(content.IsEmpty());
      }
    }
    // Fatal, because one leftover file would make each later round fail as well and hide which
    // round caused it.
    ASSERT_EQ(TempFileCount(), 0) << "round " << round;
  }
}

// Pipeline threads verify and decrypt at once: each gets its own temporary files and its own
// structures, and the CRL cache they share is refreshed under them.
class SmimeVerifyConcurrency : public SmimeVerifyTest {};

TEST_F(SmimeVerifyConcurrency, ThreadsVerifyAndDecryptAtOnce) {
  PeerProgram server;
  StartCrlServer(server);
  constexpr int kThreads = 6;
  constexpr int kRounds = 6;
  const std::string original = ReadAll(InPki("content.txt"));
  // The workers only count wrong results; the test's own thread makes the assertion after they
  // have ended.
  std::atomic<int> wrong{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop changes t while the thread runs. The
    // rest is captured by reference, which holds because all threads are joined before those
    // variables go away.
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        SharedString content;
        // Splits the work by t % 3: threads 2 and 5 decrypt, 1 and 4 verify the revoked signer, 0
        // and 3 verify the good one.
        if (t % 3 == 2) {
          const CertStatus status =
              DecryptSmimeMessage(InPki("enc_two.eml").c_str(),
                                  InPki(round % 2 == 0 ? "bob_keys.pem" : "carol_keys.pem").c_str(),
                                  content, kSmimeWriteContent);
          // The conditional applies to the whole condition, so 0 is added for a right result and 1
          // for a wrong one. The keys alternate by round, and both recipients must get the same
          // text.
          wrong += IsDecryptedStatus(status) && ReadAll(content.CStr()) == original ? 0 : 1;
        } else {
          const bool revoked = t % 3 == 1;
          StringArray certFiles;
          const CertStatus status = VerifySmimeSignature(
              InPki(revoked ? "signed_revoked.eml" : "opaque.eml").c_str(),
              InPki("root.pem").c_str(), cache_.c_str(),
              revoked ? "revoked@example.org" : "alice@example.org", "", 0, certFiles, content,
              kSmimeTrustCheck | kSmimeRevocation | kSmimeWriteContent);
          // A download may fail while the cache is replaced: then the CRL is a problem (114).
          const bool right = revoked ? IsCertStatusReason(status, kCertSignatureInvalidCert)
                                     : IsCertStatusReason(status, kCertSignatureTrusted) ||
                                           IsCertStatusReason(status, kCertSignatureInvalidCert);
          // A status that reports a valid signature counts as right only if the content file also
          // holds the original bytes.
          wrong += right && (!IsSignatureValidStatus(status) || ReadAll(content.CStr()) == original)
                       ? 0
                       : 1;
        }
        // Each thread removes its own output, so the count at the end finds only files that a call
        // left behind unreported.
        if (!content.IsEmpty()) {
          std::error_code ignored;
          fs::remove(content.CStr(), ignored);
        }
      }
    });
  }
  // Empties the shared cache about every 5 ms, so the workers meet it full, empty and in between.
  // Errors are ignored, since a file may vanish or be replaced during the walk.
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
  // Set only after the workers have been joined, so the cache is disturbed for their whole run.
  // The refresher then has to be joined too, before the variables it refers to are destroyed.
  done = true;
  refresher.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(TempFileCount(), 0);
}

// Messages of the S/MIME writer open here: signed, encrypted, and both.
class SmimeWriterRoundTrip : public WriterMessageTest {
protected:
  // Repeats the PKI check and the trust redirection of SmimeVerifyTest, since this fixture derives
  // from the writer's and not from that class.
  void SetUp() override {
    ASSERT_FALSE(SharedVerifyPki().folder.empty());
    WriterMessageTest::SetUp();
    PointDefaultTrustAt(home_.Path(""));
  }

  void TearDown() override {
    ClearDefaultTrust();
    WriterMessageTest::TearDown();
  }
};

TEST_F(SmimeWriterRoundTrip, WrittenMessagesOpen) {
  struct Case {
    const char* label;
    bool sign;
    bool encrypt;
  };

  const Case cases[] = {
      {"signed (multipart/signed)", true, false},
      {"encrypted", false, true},
      {"signed, then encrypted", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SharedString path;
    // The callback sets only the paths a row needs; a path left unset means that the message is
    // not signed or not encrypted.
    ASSERT_EQ(WriteBuilt(
                  [&](MailMessage& m) {
                    if (c.sign) {
                      m.signerPemPath = InPki("alice_keys.pem").c_str();
                    }
                    if (c.encrypt) {
                      m.recipientCertPath = InPki("bob.pem").c_str();
                    }
                  },
                  0, path),
              kOk);
    // Path of the layer reached so far. Each step below replaces it with the file it unwrapped, so
    // the final check reads the innermost entity in all three cases.
    std::string current = Str(path);
    // The files made by decryption and verification, removed at the end of each row.
    std::vector<std::string> made;
    // The writer signs first and encrypts the result, so the layers come off in reverse order:
    // decrypt here, then verify what was inside.
    if (c.encrypt) {
      SharedString decrypted;
      const CertStatus status = DecryptSmimeMessage(current.c_str(), InPki("bob_keys.pem").c_str(),
                                                    decrypted, kSmimeWriteContent);
      ASSERT_TRUE(IsDecryptedStatus(status)) << CertStatusText(status).CStr();
      current = Str(decrypted);
      made.push_back(current);
    }
    if (c.sign) {
      StringArray certFiles;
      SharedString content;
      const CertStatus status = VerifySmimeSignature(
          current.c_str(), InPki("root.pem").c_str(), "", "alice@example.org", "", 0, certFiles,
          content,
          // The writer's fixture runs on a fixed clock in early 2026, before the certificates
          // were issued: their validity window is not the point here.
          kSmimeTrustCheck | kSmimeAcceptRevoked | kSmimeAcceptExpired | kSmimeWriteContent);
      ASSERT_TRUE(IsCertStatusReason(status, kCertSignatureTrusted))
          << CertStatusText(status).CStr();
      ASSERT_EQ(certFiles.Count(), 1u);
      EXPECT_EQ(ReadAll(certFiles.At(1)->CStr()), ReadAll(InPki("alice.pem")));
      made.push_back(certFiles.At(1)->CStr());
      current = Str(content);
      made.push_back(current);
    }
    // Searches instead of comparing, because the unwrapped entity also has header lines before the
    // text.
    EXPECT_NE(ReadAll(current).find("Hello Bob,\r\n\r\nthe figures are attached."),
              std::string::npos)
        << ReadAll(current);
    for (const std::string& file : made) {
      EXPECT_TRUE(fs::remove(file));
    }
  }
}

} // namespace
} // namespace brask
