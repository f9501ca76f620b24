// Status words of the certificate layer: own codes, predicates, errors taken off the library's
// queue, and the three texts in English and German.
#include "foundation/process_state.h"
#include "mailformat/cert_status.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <string>

#include "tests/foundation/run_command.h"
#include "wide_lines.h"

namespace brask {
namespace {

// Runs a test body in one language and returns to English afterwards.
class LanguageScope {
public:
  explicit LanguageScope(uint32_t language) { SetCurrentLanguage(language); }

  // The end of a scope sets English rather than the language that was current before, so scopes
  // must not be nested: the inner one would leave the rest of the outer body in English. The
  // destructor also runs when a failed ASSERT leaves the test early.
  ~LanguageScope() { SetCurrentLanguage(kLanguageEnglish); }
};

// A status packs the library into its top 8 bits, the function into the next 12 and the reason
// into the low 12. 0x80080066 therefore reads as library 128, function 128, reason 102, and the
// first two together are the prefix that makes a code the layer's own.
TEST(CertStatus, OwnCodesKeepTwelveBitsAndNeedTheirExactPrefix) {
  struct Case {
    const char* label;
    CertStatus status;
    bool wantOwn;
    // Expected for foreign codes as well, because CertStatusReason reads the low twelve bits
    // without looking at the prefix.
    uint32_t wantReason;
  };

  // 0x1065 & 0xFFF is 0x065, which is 101, so an oversized reason cannot spill into the function
  // field. The two rows after "layout" each change one prefix field and keep reason 102.
  const Case cases[] = {
      {"reason 101", MakeCertStatus(101), true, 101},
      {"bits above twelve dropped", MakeCertStatus(0x1065), true, 101},
      {"layout", 0x80080066u, true, 102},
      {"function field 0x180", 0x80180066u, false, 102},
      {"top byte 0x81", 0x81080066u, false, 102},
      {"library error with an own reason number", PackCertStatus(33, 128, 110), false, 110},
      {"empty queue", 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(IsCertStatus(c.status), c.wantOwn);
    // The reason passed in is the one the status really carries, so the prefix alone decides the
    // answer. Even the empty queue, whose reason 0 matches, must give false.
    EXPECT_EQ(IsCertStatusReason(c.status, c.wantReason), c.wantOwn);
    EXPECT_EQ(CertStatusReason(c.status), c.wantReason);
  }
}

TEST(CertStatus, PredicatesAcceptTheirReasonsOnlyInOwnCodes) {
  using Predicate = bool (*)(CertStatus);

  struct Case {
    const char* label;
    Predicate predicate;
    // The list only refers to its numbers. They live as long as the cases array because that array
    // is initialised in place; a Case copied to somewhere longer-lived would be left without them.
    std::initializer_list<uint32_t> trueFor;
  };

  const Case cases[] = {
      {"signature valid", IsSignatureValidStatus, {110, 111, 112}},
      {"signature trusted", IsSignatureTrustedStatus, {110}},
      {"decrypted", IsDecryptedStatus, {120}},
      {"key pair", IsKeyPairStatus, {170}},
      {"certificate valid", IsCertValidStatus, {130, 131, 132, 134, 135}},
      {"certificate trusted", IsCertTrustedStatus, {130, 135}},
      {"OCSP checked", IsOcspCheckedStatus, {150, 151}},
      {"CRL checked", IsCrlCheckedStatus, {160, 161}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // 0x1000 is 4096, one pass for each value the twelve-bit reason field can hold, so a predicate
    // that accepts one number too many is found as well.
    for (uint32_t reason = 0; reason < 0x1000; ++reason) {
      bool want = false;
      for (uint32_t r : c.trueFor) {
        want = want || r == reason;
      }
      // ASSERT ends the test at the first wrong reason; EXPECT could print thousands of lines for
      // a single broken predicate.
      ASSERT_EQ(c.predicate(MakeCertStatus(reason)), want) << "reason " << reason;
      // The same reason in a library error or another function never counts.
      ASSERT_FALSE(c.predicate(PackCertStatus(33, 128, reason))) << "reason " << reason;
      // Here the library byte is the layer's own 128 and only the function differs, 0 instead of
      // 128, so a predicate that tests the library alone fails.
      ASSERT_FALSE(c.predicate(PackCertStatus(128, 0, reason))) << "reason " << reason;
    }
  }
}

TEST(CertStatus, Pkcs7ReasonIgnoresTheFunctionButNotTheLibrary) {
  struct Case {
    const char* label;
    CertStatus status;
    bool want;
  };

  // 0 and 0xFFF are the two ends of the function field. Library 33 is OpenSSL's PKCS7 and 11 its
  // X509, so the last three rows each miss on the reason or on the library.
  const Case cases[] = {
      {"function 0", PackCertStatus(33, 0, 115), true},
      {"function 0xFFF", PackCertStatus(33, 0xFFF, 115), true},
      {"other reason", PackCertStatus(33, 0, 116), false},
      {"X.509 library", PackCertStatus(11, 0, 115), false},
      {"own code", MakeCertStatus(115), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(IsPkcs7Reason(c.status, 115), c.want);
  }
}

TEST(CertStatus, StatusLines) {
  struct Case {
    const char* label;
    CertStatus status;
    const char* want;
  };

  // A text belongs to the whole triple of library, function and reason: (11, 128, 116) has one,
  // (11, 127, 116) has not. Triples without a text fall back to their three fields in decimal, so
  // 0xFFFFFFFF gives 255-4095-4095. In the (2, 1, 2) row, 2 is OpenSSL's system library and the
  // reason is the errno for a missing file.
  const Case cases[] = {
      {"missing file", MakeCertStatus(102), "Missing file"},
      {"trusted signature", MakeCertStatus(110), "Valid signature, trusted certificate"},
      {"untrusted signature", MakeCertStatus(111), "Valid signature, certificate not trusted"},
      {"signature, trust not checked", MakeCertStatus(112), "Valid signature, valid certificate"},
      {"bad signature", MakeCertStatus(113), "Bad signature"},
      {"invalid certificate", MakeCertStatus(114), "Valid signature, invalid certificate"},
      {"decrypted", MakeCertStatus(120), "Valid"},
      {"wrong recipient", MakeCertStatus(121), "Wrong certifcate"},
      {"trusted", MakeCertStatus(130), "Certificate valid and trusted"},
      {"not trusted", MakeCertStatus(131), "Certificate valid, but not trusted"},
      {"valid", MakeCertStatus(132), "Certificate valid"},
      {"DANE usage 0/2/3", MakeCertStatus(134), "Certificate valid"},
      {"DANE usage 1", MakeCertStatus(135), "Certificate valid and trusted"},
      {"invalid", MakeCertStatus(136), "Invalid certifcate"},
      {"OCSP good", MakeCertStatus(150), "Valid certifcate"},
      {"OCSP revoked", MakeCertStatus(151), "Revoked certifcate"},
      {"OCSP download", MakeCertStatus(152),
       "Online Certificate Status Protocol (OCSP) download error"},
      {"OCSP stale", MakeCertStatus(153), "Expiered Online Certificate Status Protocol (OCSP)"},
      {"OCSP status", MakeCertStatus(154),
       "Status error in Online Certificate Status Protocol (OCSP)"},
      {"OCSP nonce", MakeCertStatus(155),
       "NONCE error in Online Certificate Status Protocol (OCSP)"},
      {"no OCSP", MakeCertStatus(156),
       "No Online Certificate Status Protocol (OCSP) in certificate"},
      {"CRL good", MakeCertStatus(160), "Valid certifcate"},
      {"CRL revoked", MakeCertStatus(161), "Revoked certifcate"},
      {"CRL stale", MakeCertStatus(162), "Expiered Certificate Revocation List (CRL)"},
      {"CRL download", MakeCertStatus(163), "Certificate Revocation List (CRL) download error"},
      {"no CRL", MakeCertStatus(164), "No Certificate Revocation List (CRL) in certificate"},
      {"not checked yet", MakeCertStatus(100), "Unknown Error (128-128-100)"},
      {"no answer", MakeCertStatus(101), "Unknown Error (128-128-101)"},
      {"unused 133", MakeCertStatus(133), "Unknown Error (128-128-133)"},
      {"key pair", MakeCertStatus(170), "Unknown Error (128-128-170)"},
      {"EC key", PackCertStatus(11, 128, 16), "Privatekey EC lib"},
      {"DH key", PackCertStatus(11, 128, 114), "Unable to check dh privat key"},
      {"key type", PackCertStatus(11, 128, 115), "Private key type mismatch"},
      {"key values", PackCertStatus(11, 128, 116), "Private key values mismatch certificate"},
      {"key kind", PackCertStatus(11, 128, 117), "Unknown privat key type"},
      {"key reason, other function", PackCertStatus(11, 127, 116), "Unknown Error (11-127-116)"},
      {"open file", PackCertStatus(2, 1, 2), "Unable to open file"},
      {"open file, other errno", PackCertStatus(2, 1, 3), "Unknown Error (2-1-3)"},
      {"no file, other function", PackCertStatus(2, 0, 2), "Unknown Error (2-0-2)"},
      {"empty queue", 0, "Unknown Error (0-0-0)"},
      {"all fields full", 0xFFFFFFFFu, "Unknown Error (255-4095-4095)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Str(CertStatusText(c.status)), c.want);
  }
  // Declared after the loop so that the table above is compared in English; it stays in force to
  // the end of the test.
  LanguageScope german(kLanguageGerman);
  EXPECT_EQ(Str(CertStatusText(MakeCertStatus(101))), "Unbekannter Fehler (128-128-101)");
  // The umlaut is the single byte 0xF6, not a UTF-8 pair. The literal is split after it because a
  // hex escape takes in every hex digit that follows, and the next letter, f, is one.
  EXPECT_EQ(Str(CertStatusText(PackCertStatus(2, 1, 2))), "Datei kann nicht ge\xF6"
                                                          "ffnet werden");
}

TEST(CertStatus, FlagListsInTheirOrder) {
  struct Case {
    const char* label;
    CertCheckFlags flags;
    const char* want;
  };

  // The order of the texts is not that of the bits: 0x20 (self-signed) comes before 0x4 (expired).
  // One bit can also give two texts: 0x100000 yields "CRL verified" and "valid CRL", which the row
  // with every bit shows far apart. Bits without a text add nothing, not even a comma.
  const Case cases[] = {
      {"none", 0, ""},
      {"only unlisted bits", 0x1 | 0x2 | 0x40000 | 0x40000000 | 0x80000000, ""},
      {"CRL answer is verified and valid", 0x100000, "CRL verified,valid CRL"},
      {"OCSP answer is verified and valid", 0x200000, "OCSP verified,valid OCSP"},
      {"self-signed before expired", 0x4 | 0x20, "self-signed,expiered"},
      {"every listed bit", 0xFFFFFFFFu,
       "self-signed,expiered,revoked,untrusted,invalid purpose,unknown,CRL verified,"
       "OCSP verified,DANE verified,invalid CRL,invalid OCSP,invalid DANE,no CRL,no OCSP,no DANE,"
       "DANE type not supported,DANE DNSSEC failed,DANE issuer mismatch,memory error,EV,"
       "valid CRL,valid OCSP"},
      {"DANE findings", 0x8000 | 0x10000 | 0x20000,
       "DANE type not supported,DANE DNSSEC failed,DANE issuer mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Str(CertFlagsText(c.flags)), c.want);
  }
  LanguageScope german(kLanguageGerman);
  // Split after 0xFC for the same reason as the German status line: the f that follows would be
  // read as part of the escape.
  EXPECT_EQ(Str(CertFlagsText(0x200000 | 0x20)), "selbstsigniert,OCSP gepr\xFC"
                                                 "ft,OCSP g\xFC"
                                                 "ltig");
}

// These words are a separate, smaller set than the status lines: reason 130 has a line of its own
// there but is "unknown" here. The German words spell umlauts as "ue", so the expected values stay
// plain ASCII.
TEST(CertStatus, HeaderWordsInEnglishAndGerman) {
  struct Case {
    const char* label;
    CertStatus status;
    const char* wantEnglish;
    const char* wantGerman;
  };

  const Case cases[] = {
      {"missing file", MakeCertStatus(102), "missing file", "fehlende Datei"},
      {"trusted", MakeCertStatus(110), "valid and trusted", "gueltig und vertrauenswert"},
      {"not trusted", MakeCertStatus(111), "valid but not trusted",
       "gueltig aber nicht vertrauenswert"},
      {"valid", MakeCertStatus(112), "valid", "gueltig"},
      {"bad", MakeCertStatus(113), "invalid", "ungueltig"},
      {"invalid certificate", MakeCertStatus(114), "valid signature but invalid certificate",
       "gueltig Signatur aber ungueltiges Zertifikat"},
      {"decrypted", MakeCertStatus(120), "valid", "gueltig"},
      {"wrong certificate", MakeCertStatus(121), "wrong certificate", "falsches Zertifikat"},
      {"other own reason", MakeCertStatus(130), "unknown", "unbekannt"},
      {"not checked", MakeCertStatus(100), "unknown", "unbekannt"},
      {"library error with reason 110", PackCertStatus(33, 128, 110), "unknown", "unbekannt"},
      {"zero", 0, "unknown", "unbekannt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Str(SmimeHeaderStatusText(c.status)), c.wantEnglish);
    // Lives for one pass of the loop. Its end brings English back before the next row makes its
    // English comparison.
    LanguageScope german(kLanguageGerman);
    EXPECT_EQ(Str(SmimeHeaderStatusText(c.status)), c.wantGerman);
  }
  // The other languages carry the English words (mail filters test them).
  LanguageScope french(kLanguageFrench);
  EXPECT_EQ(Str(SmimeHeaderStatusText(MakeCertStatus(110))), "valid and trusted");
}

std::string CertFixture(const char* name) {
  return std::string(BRASK_FIXTURES) + "/certs/" + name;
}

TEST(CertStatus, ErrorsTakenOffTheLibraryQueue) {
  // OpenSSL keeps its error queue per thread, and tests run earlier on this thread may have left
  // entries that would be taken first.
  ClearCertErrors();
  EXPECT_EQ(TakeCertError(), 0u);

  // A trust store made from a CA file that does not exist: the oldest error is the system's.
  X509_STORE* store = X509_STORE_new();
  ASSERT_NE(store, nullptr);
  // The temporary path string lives until the end of this full expression, which covers the call.
  // The load has to fail, since the failure is what fills the queue.
  EXPECT_EQ(X509_STORE_load_file(store, CertFixture("no-such-ca.pem").c_str()), 0);
  X509_STORE_free(store);
  // The queue belongs to the thread and not to the store, so the error can still be read after the
  // store is freed.
  const CertStatus openFailed = TakeCertError();
  // OpenSSL 3 error codes carry no function number, so the 1 in the middle field is put there by
  // the layer.
  EXPECT_EQ(openFailed, PackCertStatus(2, 1, 2));
  EXPECT_EQ(Str(CertStatusText(openFailed)), "Unable to open file");
  // One failure can queue several entries and TakeCertError removed only the oldest. The rest must
  // go, or the key check below would be judged by them.
  ClearCertErrors();

  // A key that does not belong to its certificate.
  BIO* certFile = BIO_new_file(CertFixture("plain.pem").c_str(), "r");
  BIO* keyFile = BIO_new_file(CertFixture("mail.key").c_str(), "r");
  ASSERT_NE(certFile, nullptr);
  ASSERT_NE(keyFile, nullptr);
  X509* cert = PEM_read_bio_X509(certFile, nullptr, nullptr, nullptr);
  // No password callback is given, so the fixture key has to be unencrypted; OpenSSL's default
  // would ask for a passphrase on the terminal.
  EVP_PKEY* key = PEM_read_bio_PrivateKey(keyFile, nullptr, nullptr, nullptr);
  // The parsed certificate and key do not depend on the BIOs, so these are freed before the
  // assertions that may leave the test.
  BIO_free(certFile);
  BIO_free(keyFile);
  ASSERT_NE(cert, nullptr);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(X509_check_private_key(cert, key), 0);
  // The argument supplies the function field, 128 here. Without it the code would not match the
  // triple (11, 128, 116) that has the key mismatch text.
  const CertStatus mismatch = TakeCertError(kCertFunctionPrivateKeyCheck);
  EXPECT_EQ(mismatch, PackCertStatus(11, 128, 116));
  EXPECT_EQ(Str(CertStatusText(mismatch)), "Private key values mismatch certificate");
  X509_free(cert);
  EVP_PKEY_free(key);
  ClearCertErrors();

  // The layer's own missing-file error reads back as its own code, named after the layer.
  QueueMissingFileError();
  const char* file = nullptr;
  // Peeking leaves the entry in the queue, which the TakeCertError below relies on.
  ERR_peek_error_all(&file, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(file, nullptr);
  EXPECT_STREQ(file, "radirir");
  EXPECT_EQ(TakeCertError(), MakeCertStatus(102));
  // The second take finds nothing, which shows that exactly one error was queued and that taking
  // removes it.
  EXPECT_EQ(TakeCertError(), 0u);
}

TEST(CertStatus, GeneratedRowsMatchTheirSource) {
  // The committed fragment must be what the generator makes of the rows file.
  const std::string dir = BRASK_SOURCE_DIR;
  // Starts as a failure, so a command that never reports a status cannot pass.
  int status = -1;
  // The generator writes to standard output and cmp compares that with the committed file. The
  // pipeline's status is that of cmp, its last command, so a generator that fails shows up through
  // the bytes it did not write.
  RunCommand("python3 " + dir + "/scripts/gen_message_rows.py " + dir +
                 "/mailformat/cert_status_rows.rows - | cmp -s - " + dir +
                 "/mailformat/cert_status_rows.inc",
             &status);
  EXPECT_EQ(status, 0) << "regenerate mailformat/cert_status_rows.inc";
}

} // namespace
} // namespace brask
