// Certificate files, names, details, times, fingerprints and EV policies, against the test PKI of
// tests/fixtures/certs (scripts/make_cert_fixtures.sh) with the openssl tool as the oracle, and
// against malformed certificates built here.
#include "foundation/date_time.h"
#include "mailformat/cert_file.h"
#include "mailformat/cert_status.h"

#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "temp_folder.h"
#include "tests/foundation/run_command.h"
#include "tests/foundation/zone_scope.h"
#include "wide_lines.h"

namespace brask {
namespace {

// Certificates from the fixtures are read, and their names, digests, dates and policies are
// compared with fixed tables or with what the openssl command prints. Small helpers turn lists and
// command output into plain strings for these comparisons. Reading errors stay queued until they
// are taken or cleared, so tests that cause them clear the queue around their checks. The tests of
// validity set a fixed clock, and a zone, before they ask. The last part builds unusual
// certificates with OpenSSL or damages fixture bytes, and sends the outcome through one function
// that calls the operations in turn.
std::vector<std::string> Items(const StringArray& list) {
  std::vector<std::string> out;
  for (uint32_t i = 1; i <= list.Count(); ++i) {
    out.push_back(Str(*list.At(i)));
  }
  return out;
}

std::string CertPath(const std::string& name) {
  return std::string(BRASK_FIXTURES) + "/certs/" + name;
}

X509Ptr Load(const std::string& name) {
  return ReadPemCertificate(SharedString(CertPath(name).c_str()));
}

// Output of an openssl command on a fixture, trailing line end removed.
std::string Openssl(const std::string& command) {
  // Error output is dropped and the exit status is not looked at, so a failing command shows up
  // only as text that differs from what the caller compares it with.
  std::string out = RunCommand(command + " 2>/dev/null");
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
    out.pop_back();
  }
  return out;
}

// The text after the first '=' of a line such as "sha256 Fingerprint=AB:CD" or
// "SHA2-256(stdin)= abcd", colons and blanks removed.
std::string FingerprintHex(const std::string& line) {
  std::string out;
  // "sha256 Fingerprint=AB:CD" gives "ABCD". Without a '=' find returns npos, adding 1 wraps it to
  // 0, and the whole line is used.
  for (char ch : line.substr(line.find('=') + 1)) {
    if (ch != ':' && ch != ' ') {
      out.push_back(ch);
    }
  }
  return out;
}

const char* const kPkiFiles[] = {"root.pem",  "intermediate.pem", "mail.pem",   "plain.pem",
                                 "utc70.pem", "expired.pem",      "future.pem", "forever.pem"};

class CertFileReaders : public TempFolderTest {};

TEST_F(CertFileReaders, ReadersAndTheErrorsTheyQueue) {
  // A name that is taken but cannot be opened: a link to nothing.
  std::filesystem::create_symlink(Path("nowhere.pem"), Path("dangling.pem"));

  struct Case {
    const char* label;
    std::string path;
    bool wantCert;
    CertStatus wantError;
  };

  // A blank path, a path of spaces and an absent file share one error. The dangling link gets
  // another one, although its target is just as absent, because the name itself exists in the
  // folder.
  const Case cases[] = {
      {"certificate", CertPath("mail.pem"), true, 0},
      {"blank path", "", false, MakeCertStatus(kCertMissingFile)},
      {"spaces only", "   ", false, MakeCertStatus(kCertMissingFile)},
      {"nothing there", CertPath("no-such.pem"), false, MakeCertStatus(kCertMissingFile)},
      {"key only: no PEM certificate", CertPath("key_only.pem"), false,
       PackCertStatus(ERR_LIB_PEM, 0, PEM_R_NO_START_LINE)},
      {"truncated DER", CertPath("truncated.pem"), false,
       PackCertStatus(ERR_LIB_ASN1, 0, ASN1_R_TOO_LONG)},
      {"cannot be opened", Path("dangling.pem"), false, PackCertStatus(2, 1, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The queue must start empty: the row for a good certificate expects 0, which an error left
    // from an earlier row would spoil.
    ClearCertErrors();
    X509Ptr cert = ReadPemCertificate(SharedString(c.path.c_str()));
    EXPECT_EQ(cert != nullptr, c.wantCert);
    EXPECT_EQ(TakeCertError(), c.wantError);
  }
  ClearCertErrors();
}

TEST(CertFile, ChainHoldsEveryCertificateInFileOrder) {
  X509StackPtr chain;
  X509Ptr first = ReadPemCertificateWithChain(SharedString(CertPath("chain.pem").c_str()), chain);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(chain, nullptr);
  ASSERT_EQ(sk_X509_num(chain.get()), 3);
  const char* wantCn[] = {"mail.example.test", "Brask Test Intermediate", "Brask Test Root"};
  for (int i = 0; i < 3; ++i) {
    // CertHostNames appends to the list it is given, so a list shared by the rounds would keep the
    // first certificate's name in front.
    StringArray names;
    EXPECT_TRUE(CertHostNames(sk_X509_value(chain.get(), i), names));
    EXPECT_EQ(Str(*names.First()), wantCn[i]);
  }
  // The returned certificate is also entry 0 of the chain. X509_cmp compares the contents, so this
  // does not say whether both are the same object.
  EXPECT_EQ(X509_cmp(first.get(), sk_X509_value(chain.get(), 0)), 0);

  // A certificate followed by its key: the key item adds nothing.
  X509StackPtr withKey;
  EXPECT_NE(ReadPemCertificateWithChain(SharedString(CertPath("mismatch.pem").c_str()), withKey),
            nullptr);
  ASSERT_NE(withKey, nullptr);
  EXPECT_EQ(sk_X509_num(withKey.get()), 1);

  // Nothing read: the chain the caller holds stays as it was; older errors were cleared first.
  QueueMissingFileError();
  QueueMissingFileError();
  X509StackPtr kept(sk_X509_new_null());
  // The kept stack is empty, so its content could not show a replacement; the address can.
  STACK_OF(X509)* before = kept.get();
  EXPECT_EQ(ReadPemCertificateWithChain(SharedString(""), kept), nullptr);
  EXPECT_EQ(kept.get(), before);
  EXPECT_EQ(TakeCertError(), MakeCertStatus(kCertMissingFile));
  // If the two errors queued above had survived the read, this second call would find one of them
  // instead of 0.
  EXPECT_EQ(TakeCertError(), 0u);
}

TEST(CertFile, NamesAndFingerprintsEqualTheOpensslTool) {
  for (const char* file : kPkiFiles) {
    SCOPED_TRACE(file);
    const std::string path = CertPath(file);
    X509Ptr cert = Load(file);
    ASSERT_NE(cert, nullptr);
    const std::string x509 = "openssl x509 -in " + path + " -noout ";
    // The "compat" option makes the tool print the one-line form with slashes, such as
    // "/O=Example/CN=Plain Person"; the "subject=" in front is the tool's own.
    EXPECT_EQ("subject=" + Str(CertSubjectLine(cert.get())),
              Openssl(x509 + "-subject -nameopt compat"));
    EXPECT_EQ("issuer=" + Str(CertIssuerLine(cert.get())),
              Openssl(x509 + "-issuer -nameopt compat"));

    struct Digest {
      const char* name;
      bool (*function)(const X509*, SharedString&, SharedString&);
      std::string want;
    };

    // The expected key digest is taken over the DER encoding of the whole public key structure,
    // algorithm included, and not over the bare key bits.
    const std::string pubkey = "openssl x509 -in " + path +
                               " -pubkey -noout | openssl pkey -pubin -outform DER | openssl dgst ";
    // Certificate and public key digests report the same algorithm names, so the name alone does
    // not tell what was digested.
    const Digest digests[] = {
        {"SHA1", CertDigestSha1, FingerprintHex(Openssl(x509 + "-fingerprint -sha1"))},
        {"SHA256", CertDigestSha256, FingerprintHex(Openssl(x509 + "-fingerprint -sha256"))},
        {"SHA512", CertDigestSha512, FingerprintHex(Openssl(x509 + "-fingerprint -sha512"))},
        {"SHA256", PublicKeyDigestSha256, FingerprintHex(Openssl(pubkey + "-sha256"))},
        {"SHA512", PublicKeyDigestSha512, FingerprintHex(Openssl(pubkey + "-sha512"))},
    };
    for (const Digest& d : digests) {
      SharedString name;
      SharedString hex;
      ASSERT_TRUE(d.function(cert.get(), name, hex));
      EXPECT_EQ(Str(name), d.name);
      std::string want = d.want;
      // The tool prints fingerprints in upper case but `openssl dgst` in lower case; the functions
      // have to give upper case for both. The cast is needed because toupper is undefined for
      // negative char values.
      for (char& ch : want) {
        ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
      }
      EXPECT_EQ(Str(hex), want);
    }

    // Names: the oracle's subject attributes and subjectAltName entries, duplicates dropped.
    std::vector<std::string> wantHosts;
    std::vector<std::string> wantEmails;
    // The first occurrence keeps its place and the comparison is exact, so names that differ only
    // in case would both stay.
    auto addOnce = [](std::vector<std::string>& list, const std::string& item) {
      for (const std::string& have : list) {
        if (have == item) {
          return;
        }
      }
      list.push_back(item);
    };
    // The added slash ends the last attribute, so each value can be cut at the next '/'. In
    // "/O=Example/CN=Plain Person/" the key "CN" is found at 10, its value starts at 10 + 2 + 2 =
    // 14 and runs to the final slash. This holds as long as no value contains a slash.
    const std::string subject = Str(CertSubjectLine(cert.get())) + "/";
    auto attribute = [&](const std::string& key) {
      size_t at = subject.find("/" + key + "=");
      if (at == std::string::npos) {
        return std::string();
      }
      at += key.size() + 2;
      return subject.substr(at, subject.find('/', at) - at);
    };
    // The common name goes in before the subjectAltName entries, since the lists are compared in
    // order.
    if (!attribute("CN").empty()) {
      wantHosts.push_back(attribute("CN"));
    }
    if (!attribute("emailAddress").empty()) {
      wantEmails.push_back(attribute("emailAddress"));
    }
    std::string san = Openssl(x509 + "-ext subjectAltName");
    // The first line is the heading of the extension. Output without a line end gives an empty
    // string here, and the loop below is then not entered.
    san = san.substr(san.find('\n') == std::string::npos ? san.size() : san.find('\n') + 1);
    size_t at = 0;
    while (at < san.size()) {
      size_t end = san.find(',', at);
      if (end == std::string::npos) {
        end = san.size();
      }
      std::string entry = san.substr(at, end - at);
      // Entries are split at commas alone, so the indentation of the line and the blank after each
      // comma are still in front. Openssl has already removed the line end after the last entry.
      entry.erase(0, entry.find_first_not_of(' '));
      if (entry.rfind("DNS:", 0) == 0) {
        addOnce(wantHosts, entry.substr(4));
      } else if (entry.rfind("email:", 0) == 0) {
        addOnce(wantEmails, entry.substr(6));
      }
      at = end + 1;
    }
    StringArray hosts;
    // The result says whether the certificate gave a name, which must agree with the oracle's list
    // being empty or not.
    EXPECT_EQ(CertHostNames(cert.get(), hosts), !wantHosts.empty());
    EXPECT_EQ(Items(hosts), wantHosts);
    StringArray emails;
    EXPECT_EQ(CertEmailAddresses(cert.get(), emails), !wantEmails.empty());
    EXPECT_EQ(Items(emails), wantEmails);
  }
}

TEST(CertFile, NameListsAcrossCalls) {
  X509Ptr mail = Load("mail.pem");
  ASSERT_NE(mail, nullptr);
  StringArray hosts;
  ASSERT_TRUE(CertHostNames(mail.get(), hosts));
  // The common name stands among the DNS names once; a second call adds the common name again
  // but no DNS name.
  ASSERT_TRUE(CertHostNames(mail.get(), hosts));
  EXPECT_EQ(Items(hosts), (std::vector<std::string>{"mail.example.test", "smtp.example.test",
                                                    "*.relay.example.test", "mail.example.test"}));
  // The list starts with an address that is not in the certificate: it must stay, and the new one
  // must go after it.
  StringArray emails = StringArray::FromString("admin@example.test");
  ASSERT_TRUE(CertEmailAddresses(mail.get(), emails));
  EXPECT_EQ(Items(emails),
            (std::vector<std::string>{"admin@example.test", "postmaster@example.test"}));

  StringArray fromFile;
  EXPECT_TRUE(ReadCertificateEmails(SharedString(CertPath("plain.pem").c_str()), fromFile));
  EXPECT_EQ(Items(fromFile),
            (std::vector<std::string>{"someone@example.test", "other@example.test"}));
  StringArray none;
  // False stands both for a certificate without an address and for an absent file, so the result
  // alone does not tell the two apart.
  EXPECT_FALSE(ReadCertificateEmails(SharedString(CertPath("utc70.pem").c_str()), none));
  EXPECT_FALSE(ReadCertificateEmails(SharedString(CertPath("absent.pem").c_str()), none));
  EXPECT_EQ(none.Count(), 0u);
  ClearCertErrors();
}

TEST(CertFile, HostNameMatching) {
  struct Case {
    const char* label;
    const char* host;
    const char* name;
    bool want;
  };

  // The wildcard rows fix this rule: what follows the first '*' has to end the host, whatever
  // number of labels comes before it. For "*.example.test" that is ".example.test", so
  // "a.b.example.test" matches, while "example.test" lacks the leading dot and does not. When
  // nothing follows the star, an empty host matches and "mail.x" does not.
  const Case cases[] = {
      {"equal", "mail.example.test", "mail.example.test", true},
      {"case differs", "MAIL.Example.TEST", "mail.example.test", true},
      {"longer host", "mail.example.test.evil", "mail.example.test", false},
      {"shorter host", "mail.example", "mail.example.test", false},
      {"wildcard, one label", "mail.example.test", "*.example.test", true},
      {"wildcard, two labels", "a.b.example.test", "*.example.test", true},
      {"wildcard, the domain itself", "example.test", "*.example.test", false},
      {"wildcard, case differs", "WEB.EXAMPLE.TEST", "*.example.test", true},
      {"text before the star ignored", "web.example.test", "mail*.example.test", true},
      {"star at the end, empty host", "", "mail.*", true},
      {"star at the end, any host", "mail.x", "mail.*", false},
      {"second star is literal", "a.example.test", "*.*.example.test", false},
      {"empty name", "mail.example.test", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(CertNameMatchesHost(SharedString(c.host), SharedString(c.name)), c.want);
  }
  // One matching name in the list is enough. "relay.example.test" fails against both: it differs
  // from the first, and it has no label in front of the wildcard's dot.
  StringArray names = StringArray::FromString("mail.example.test");
  names.Append("*.relay.example.test");
  EXPECT_TRUE(AnyCertNameMatchesHost("mx1.relay.example.test", names));
  EXPECT_FALSE(AnyCertNameMatchesHost("relay.example.test", names));
  EXPECT_FALSE(AnyCertNameMatchesHost("mail.example.test", StringArray()));
}

struct Asn1StringFree {
  void operator()(ASN1_STRING* s) const { ASN1_STRING_free(s); }
};

TEST(CertFile, Asn1TimesAsTexts) {
  struct Case {
    const char* label;
    int type;
    const char* data;
    const char* wantDate;
    const char* wantTime;
  };

  // The rows put the turn of the century between 70 and 71: "70" becomes 2070 and "71" becomes
  // 1971. Seconds are dropped and not rounded, so 12:34:56 gives "12:34" and 23:59:59 stays on the
  // same day.
  const Case cases[] = {
      {"UTCTime 70 is 2070", V_ASN1_UTCTIME, "700101000000Z", "20700101", "00:00"},
      {"UTCTime 71 is 1971", V_ASN1_UTCTIME, "710101123456Z", "19710101", "12:34"},
      {"UTCTime 49", V_ASN1_UTCTIME, "491231235959Z", "20491231", "23:59"},
      {"UTCTime 99", V_ASN1_UTCTIME, "990615080910Z", "19990615", "08:09"},
      {"UTCTime without seconds", V_ASN1_UTCTIME, "0001020304Z", "20000102", "03:04"},
      {"GeneralizedTime", V_ASN1_GENERALIZEDTIME, "20600101083012Z", "20600101", "08:30"},
      {"GeneralizedTime 9999", V_ASN1_GENERALIZEDTIME, "99991231235959Z", "99991231", "23:59"},
      {"UTCTime too short", V_ASN1_UTCTIME, "7001010", "keep", "keep"},
      {"GeneralizedTime too short", V_ASN1_GENERALIZEDTIME, "2060010108", "keep", "keep"},
      {"other type", V_ASN1_IA5STRING, "700101000000Z", "keep", "keep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::unique_ptr<ASN1_STRING, Asn1StringFree> time(ASN1_STRING_type_new(c.type));
    // A length of -1 makes OpenSSL measure the text with strlen, which suits these texts without
    // NUL bytes.
    ASSERT_TRUE(ASN1_STRING_set(time.get(), c.data, -1));
    // Both outputs are filled beforehand, so the rows for short texts and the foreign type can
    // show that neither was touched.
    SharedString date = "keep";
    SharedString clock = "keep";
    Asn1TimeToText(time.get(), date, clock);
    EXPECT_EQ(Str(date), c.wantDate);
    EXPECT_EQ(Str(clock), c.wantTime);
  }
}

int64_t UtcSeconds(int y, int mo, int d, int h, int mi, int s) {
  return UnixSecondsOf(
      CalendarDate::Of(static_cast<uint16_t>(y), static_cast<uint16_t>(mo),
                       static_cast<uint16_t>(d)),
      TimeOfDay::Of(static_cast<uint16_t>(h), static_cast<uint16_t>(mi), static_cast<uint16_t>(s)));
}

TEST(CertFile, ValidityWindowInUtc) {
  ZoneScope zone("UTC");

  struct Case {
    const char* label;
    const char* file;
    int64_t now;
    bool want;
  };

  // The start is exclusive: 00:00:00 fails and 00:00:01 passes. The end is cut to its minute and
  // is inclusive: 23:59:59 counts as 23:59:00, so a clock at 23:59:00 passes and one at 23:59:30
  // fails. A start in 2070 with an end in 1971 leaves no valid moment.
  const Case cases[] = {
      {"inside", "mail.pem", UtcSeconds(2030, 6, 1, 12, 0, 0), true},
      {"the first second is not after the start", "mail.pem", UtcSeconds(2020, 1, 1, 0, 0, 0),
       false},
      {"one second after the start", "mail.pem", UtcSeconds(2020, 1, 1, 0, 0, 1), true},
      {"the end's minute, seconds of the end dropped", "mail.pem",
       UtcSeconds(2049, 12, 31, 23, 59, 0), true},
      {"within the end's minute, past its start", "mail.pem", UtcSeconds(2049, 12, 31, 23, 59, 30),
       false},
      {"expired", "expired.pem", UtcSeconds(2030, 6, 1, 12, 0, 0), false},
      {"not yet valid", "future.pem", UtcSeconds(2030, 6, 1, 12, 0, 0), false},
      {"GeneralizedTime window reached", "future.pem", UtcSeconds(2061, 1, 1, 0, 0, 0), true},
      {"no expiry, before the 32-bit stamps run out", "forever.pem",
       UtcSeconds(2030, 6, 1, 12, 0, 0), true},
      {"no expiry, late in the stamps' range", "forever.pem", UtcSeconds(2110, 6, 1, 12, 0, 0),
       true},
      {"UTCTime 70 starts in 2070, 71 ended in 1971", "utc70.pem", UtcSeconds(2071, 1, 1, 0, 0, 0),
       false},
  };
  FixedClock clock;
  // The override goes on using the clock, as the SetUtc calls in the loop show. Declared after it,
  // the override is destroyed first and never refers to a dead clock.
  ClockOverride use(clock);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    X509Ptr cert = Load(c.file);
    ASSERT_NE(cert, nullptr);
    clock.SetUtc(c.now, 0, 0);
    EXPECT_EQ(IsWithinValidity(cert.get()), c.want);
  }
  EXPECT_FALSE(IsWithinValidity(nullptr));
}

TEST(CertFile, EndOfValidityOneHourAheadHoldsInEveryZone) {
  // mail.pem ends 2049-12-31 23:59:59 UTC; the clock stands one hour before that.
  struct Case {
    const char* zone;
    int32_t offset; // the zone's offset on that day
  };

  // The offset is given to the clock by hand and has to agree with the zone. Auckland has summer
  // time in December, hence 13 hours and not 12.
  const Case cases[] = {{"UTC", 0}, {"Europe/Berlin", 3600}, {"Pacific/Auckland", 13 * 3600}};
  X509Ptr cert = Load("mail.pem");
  ASSERT_NE(cert, nullptr);
  FixedClock clock;
  ClockOverride use(clock);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    ZoneScope zone(c.zone);
    // At this moment it is 23:59:59 in Berlin and already 11:59:59 on 1 January 2050 in Auckland.
    // Comparing the local time with the UTC end would wrongly reject the certificate there.
    clock.SetUtc(UtcSeconds(2049, 12, 31, 22, 59, 59), 0, c.offset);
    EXPECT_TRUE(IsWithinValidity(cert.get()));
    // Two seconds past the end the answer has to be false whatever the zone.
    clock.SetUtc(UtcSeconds(2050, 1, 1, 0, 0, 1), 0, c.offset);
    EXPECT_FALSE(IsWithinValidity(cert.get()));
  }
}

TEST(CertFile, DetailLines) {
  ZoneScope zone("UTC");
  FixedClock clock;
  clock.SetUtc(UtcSeconds(2030, 6, 1, 12, 0, 0), 0, 0);
  ClockOverride use(clock);

  struct Case {
    const char* label;
    const char* file;
    std::vector<std::string> want;
  };

  const std::string issuer = "/C=DE/O=Brask Test/CN=Brask Test Intermediate";
  // The lines have a fixed order: common name, subject, issuer, start, end, both dates as a range,
  // validity, mail address. The seventh depends on the clock set above, so 2030 gives "Y" for a
  // window from 2020 to 2049. A missing address still gives an empty eighth line.
  const Case cases[] = {
      {"subject address",
       "mail.pem",
       {"mail.example.test",
        "/C=DE/O=Example Mail/CN=mail.example.test/emailAddress=postmaster@example.test", issuer,
        "2020-01-01", "2049-12-31", "2020-01-01 - 2049-12-31", "Y", "postmaster@example.test"}},
      {"address from subjectAltName",
       "plain.pem",
       {"Plain Person", "/O=Example/CN=Plain Person", issuer, "2020-01-01", "2049-12-31",
        "2020-01-01 - 2049-12-31", "Y", "someone@example.test"}},
      {"UTCTime pivot",
       "utc70.pem",
       {"utc70.example.test", "/CN=utc70.example.test", issuer, "2070-01-01", "1971-01-01",
        "2070-01-01 - 1971-01-01", "N", ""}},
      {"GeneralizedTime end",
       "forever.pem",
       {"forever.example.test", "/CN=forever.example.test", issuer, "2020-01-01", "9999-12-31",
        "2020-01-01 - 9999-12-31", "Y", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The old line is absent from the wanted lists: a successful read replaces what the caller's
    // list held.
    StringArray lines = StringArray::FromString("old line");
    EXPECT_TRUE(ReadCertificateDetails(SharedString(CertPath(c.file).c_str()), lines));
    EXPECT_EQ(Items(lines), c.want);
  }
  StringArray untouched = StringArray::FromString("old line");
  EXPECT_FALSE(ReadCertificateDetails(SharedString(CertPath("absent.pem").c_str()), untouched));
  EXPECT_EQ(Items(untouched), std::vector<std::string>{"old line"});
  // The two failures treat the list differently: an unreadable file leaves it as it was, whereas a
  // null certificate empties it.
  EXPECT_FALSE(CertificateDetails(nullptr, untouched));
  EXPECT_EQ(untouched.Count(), 0u);
  ClearCertErrors();
}

// ---- Certificates built here
// ---------------------------------------------------------------------

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

// A signed certificate shaped by the callback, passed through DER once so that it reads as a
// parsed certificate does; null when the library refuses the encoding.
template <typename Shape>
X509Ptr BuildCertificate(Shape shape) {
  // Each lambda has its own type and so its own instantiation of this template; the key is
  // therefore made once for each callback, not once for the whole program.
  static std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_EC_gen("P-256"));
  X509Ptr cert(X509_new());
  // The field counts from 0, so 2 means version 3, the version that allows the extensions some
  // callbacks add.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 7);
  // These times are counted from the system clock, not from a clock override, and give a validity
  // of one hour from now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
  X509_set_pubkey(cert.get(), key.get());
  // The callback runs after the defaults, so it can replace them, for example the serial number,
  // and before the signing, so that the signature covers its changes.
  shape(cert.get());
  X509_sign(cert.get(), key.get(), EVP_sha256());
  // With a null pointer passed in, i2d_X509 allocates the buffer itself, which is why OPENSSL_free
  // releases it below.
  unsigned char* der = nullptr;
  const int length = i2d_X509(cert.get(), &der);
  if (length <= 0) {
    ERR_clear_error();
    return nullptr;
  }
  // d2i_X509 moves the pointer it is given forward, so it gets a copy and der keeps the address to
  // free.
  const unsigned char* p = der;
  X509Ptr parsed(d2i_X509(nullptr, &p, length));
  OPENSSL_free(der);
  // A refused parse gives null and leaves errors in OpenSSL's queue; they are removed so that
  // later checks of that queue do not meet them.
  ERR_clear_error();
  return parsed;
}

void AddPolicies(X509* cert, const std::vector<std::string>& ids) {
  CERTIFICATEPOLICIES* policies = sk_POLICYINFO_new_null();
  for (const std::string& id : ids) {
    POLICYINFO* info = POLICYINFO_new();
    // POLICYINFO_new already puts an object in this field, which would leak if it were simply
    // overwritten.
    ASN1_OBJECT_free(info->policyid);
    // The 1 lets OpenSSL accept dotted numbers only, so a text is not looked up as a name.
    info->policyid = OBJ_txt2obj(id.c_str(), 1);
    // From here the stack owns the entry. The extension receives an encoded copy, so freeing the
    // stack at the end releases the entries without touching the certificate.
    sk_POLICYINFO_push(policies, info);
  }
  X509_add1_ext_i2d(cert, NID_certificate_policies, policies, 0, 0);
  CERTIFICATEPOLICIES_free(policies);
}

TEST(CertFile, EvPolicies) {
  struct Case {
    const char* label;
    const char* file;
    bool want;
  };

  const Case cases[] = {
      {"EV and an unlisted policy", "mail.pem", true},
      {"only an unlisted policy", "plain.pem", false},
      {"no policies", "utc70.pem", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    X509Ptr cert = Load(c.file);
    ASSERT_NE(cert, nullptr);
    EXPECT_EQ(IsEvCertificate(cert.get()), c.want);
  }
  EXPECT_FALSE(IsEvCertificate(nullptr));

  std::vector<std::string> many(10000, "1.3.6.1.4.1.99999.7.1");
  X509Ptr unlisted = BuildCertificate([&](X509* cert) { AddPolicies(cert, many); });
  ASSERT_NE(unlisted, nullptr);
  EXPECT_FALSE(IsEvCertificate(unlisted.get()));
  // Only the last of the 10000 entries now names an EV policy, so a search that stopped early
  // would miss it and the check below would fail.
  many.back() = "1.3.6.1.4.1.6334.1.100.1";
  X509Ptr last = BuildCertificate([&](X509* cert) { AddPolicies(cert, many); });
  ASSERT_NE(last, nullptr);
  EXPECT_TRUE(IsEvCertificate(last.get()));
}

TEST(CertFile, ObjectIdentifierTexts) {
  struct Case {
    const char* label;
    const char* id;
    const char* want;
  };

  const Case cases[] = {
      // An EV identifier must come out dotted: a library name would hide it from the EV table.
      {"EV identifier", "2.16.840.1.113733.1.7.23.6", "2.16.840.1.113733.1.7.23.6"},
      {"named identifier", "2.5.4.3", "commonName"},
      {"longer than the first buffer",
       "1.3.6.1.4.1.99999.1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16.17.18.19.20.21.22.23.24.25.26.27",
       "1.3.6.1.4.1.99999.1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16.17.18.19.20.21.22.23.24.25.26.27"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASN1_OBJECT* object = OBJ_txt2obj(c.id, 1);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(Str(ObjectIdText(object)), c.want);
    ASN1_OBJECT_free(object);
  }
  ASN1_OBJECT* empty = ASN1_OBJECT_new();
  EXPECT_EQ(Str(ObjectIdText(empty)), "");
  ASN1_OBJECT_free(empty);
  EXPECT_EQ(Str(ObjectIdText(nullptr)), "");
}

// Every operation on one certificate; a malformed one must give false, 0 or empty texts, never a
// crash or a read past its data.
void ExerciseAll(const X509* cert) {
  SharedString name;
  SharedString hex;
  // The list is not emptied between the calls, so the host match runs over both the host names and
  // the mail addresses found before it.
  StringArray list;
  (void)CertSubjectLine(cert);
  (void)CertIssuerLine(cert);
  (void)CertHostNames(cert, list);
  (void)CertEmailAddresses(cert, list);
  (void)AnyCertNameMatchesHost("mail.example.test", list);
  (void)CertificateDetails(cert, list);
  (void)IsWithinValidity(cert);
  (void)CertDigestSha1(cert, name, hex);
  (void)CertDigestSha256(cert, name, hex);
  (void)CertDigestSha512(cert, name, hex);
  (void)PublicKeyDigestSha256(cert, name, hex);
  (void)PublicKeyDigestSha512(cert, name, hex);
  (void)IsEvCertificate(cert);
}

TEST(CertFile, MalformedCertificates) {
  // A 100 KB subject: every name text is cut to 1022 characters.
  const std::string big(size_t{100} * 1024, 'x');
  X509Ptr bigSubject = BuildCertificate([&](X509* cert) {
    X509_NAME* name = X509_get_subject_name(cert);
    // With a plain ASN.1 type instead of an MBSTRING one, OpenSSL stores the bytes as given. It
    // applies neither its length limit for common names nor a check of the encoding, which the
    // invalid UTF-8 name further down needs as well.
    X509_NAME_add_entry_by_NID(name, NID_commonName, V_ASN1_UTF8STRING,
                               reinterpret_cast<const unsigned char*>(big.data()),
                               static_cast<int>(big.size()), -1, 0);
    X509_NAME_add_entry_by_NID(name, NID_pkcs9_emailAddress, V_ASN1_IA5STRING,
                               reinterpret_cast<const unsigned char*>(big.data()),
                               static_cast<int>(big.size()), -1, 0);
    // The name is copied into the issuer, so both lines are tested with the same oversized text.
    X509_set_issuer_name(cert, name);
  });
  ASSERT_NE(bigSubject, nullptr);
  EXPECT_EQ(CertSubjectLine(bigSubject.get()).Length(), kCertNameMaxChars);
  EXPECT_EQ(CertIssuerLine(bigSubject.get()).Length(), kCertNameMaxChars);
  StringArray lines;
  ASSERT_TRUE(CertificateDetails(bigSubject.get(), lines));
  EXPECT_EQ(lines.At(1)->Length(), kCertNameMaxChars);
  EXPECT_EQ(lines.At(8)->Length(), kCertNameMaxChars);
  ExerciseAll(bigSubject.get());

  // A DNS name that hides a NUL byte names no host.
  X509Ptr nulName = BuildCertificate([](X509* cert) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    GENERAL_NAMES* names = sk_GENERAL_NAME_new_null();
    GENERAL_NAME* entry = GENERAL_NAME_new();
    ASN1_IA5STRING* text = ASN1_IA5STRING_new();
    // The length has to be explicit, because -1 would stop at the NUL byte. It is 17 for
    // "mail.example.test", 1 for the NUL and 10 for ".evil.test", together 28.
    ASN1_STRING_set(text, "mail.example.test\0.evil.test", 28);
    // Ownership passes from the text to the entry and then to the stack, so the one
    // GENERAL_NAMES_free below releases all three.
    GENERAL_NAME_set0_value(entry, GEN_DNS, text);
    sk_GENERAL_NAME_push(names, entry);
    X509_add1_ext_i2d(cert, NID_subject_alt_name, names, 0, 0);
    GENERAL_NAMES_free(names);
  });
  ASSERT_NE(nulName, nullptr);
  StringArray hosts;
  // Cutting the text at the NUL would yield "mail.example.test", a host the full name does not
  // stand for, so the entry must be dropped whole.
  EXPECT_FALSE(CertHostNames(nulName.get(), hosts));
  EXPECT_EQ(hosts.Count(), 0u);

  // An invalid UTF8String, a negative serial, no names at all.
  X509Ptr badUtf8 = BuildCertificate([](X509* cert) {
    X509_NAME_add_entry_by_NID(X509_get_subject_name(cert), NID_commonName, V_ASN1_UTF8STRING,
                               reinterpret_cast<const unsigned char*>("\xFF\xFE\xC3"), 3, -1, 0);
  });
  // Either outcome is accepted: OpenSSL may refuse the encoding, and if it does not, the
  // operations have to cope with the bad text.
  if (badUtf8 != nullptr) {
    ExerciseAll(badUtf8.get());
  }
  X509Ptr negative =
      BuildCertificate([](X509* cert) { ASN1_INTEGER_set(X509_get_serialNumber(cert), -12345); });
  ASSERT_NE(negative, nullptr);
  SharedString name;
  SharedString hex;
  EXPECT_TRUE(CertDigestSha256(negative.get(), name, hex));
  ExerciseAll(negative.get());
  X509Ptr bare = BuildCertificate([](X509*) {});
  ASSERT_NE(bare, nullptr);
  StringArray details;
  // A certificate without names still counts as readable: its details succeed, and the first three
  // lines are present but empty.
  EXPECT_TRUE(CertificateDetails(bare.get(), details));
  EXPECT_EQ(Str(*details.At(1)), "");
  EXPECT_EQ(Str(*details.At(2)), "");
  EXPECT_EQ(Str(*details.At(3)), "");

  // Null in, nothing out.
  ExerciseAll(nullptr);
  EXPECT_FALSE(CertDigestSha1(nullptr, name, hex));
  EXPECT_EQ(Str(CertSubjectLine(nullptr)), "");
}

class CertFileMutation : public TempFolderTest {};

TEST_F(CertFileMutation, RandomlyDamagedFilesNeverCrash) {
  const std::string pem = Fixture("../certs/chain.pem");
  const std::string der = Fixture("../certs/mail.der");
  ASSERT_FALSE(pem.empty());
  ASSERT_FALSE(der.empty());
  // With a fixed seed and committed source files, each run makes the same sequence of damaged
  // inputs.
  std::mt19937 random(4811);
  const SharedString path = SPath("mutated.pem");
  for (int round = 0; round < 600; ++round) {
    // Even rounds damage the PEM text and test the file reader with its chain. Odd rounds damage
    // the DER bytes and give them straight to the parser, so the damage is not caught first by the
    // base64 layer.
    const std::string& source = round % 2 == 0 ? pem : der;
    std::string bytes = source;
    const int changes = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < changes; ++i) {
      const size_t at = random() % bytes.size();
      switch (random() % 3) {
      case 0:
        bytes[at] = static_cast<char>(random());
        break;
      case 1:
        // The position is below the size, so erase cannot throw, and a count that reaches past the
        // end is cut to what is there.
        bytes.erase(at, 1 + random() % 16);
        break;
      default:
        bytes.resize(at);
        break;
      }
      // Erasing or cutting at position 0 can leave nothing, and the next change would then divide
      // by a size of 0.
      if (bytes.empty()) {
        bytes = "x";
      }
    }
    if (round % 2 == 0) {
      Put("mutated.pem", bytes);
      X509StackPtr chain;
      X509Ptr cert = ReadPemCertificateWithChain(path, chain);
      // The certificate is null when the read failed; ExerciseAll takes that as one more input,
      // and so it does after the DER parse below.
      ExerciseAll(cert.get());
      for (int i = 0; chain != nullptr && i < sk_X509_num(chain.get()); ++i) {
        ExerciseAll(sk_X509_value(chain.get(), i));
      }
    } else {
      const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
      X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(bytes.size())));
      ExerciseAll(cert.get());
    }
    // Failed reads and parses leave errors behind in many rounds; clearing them each time keeps
    // the queue from reaching the next round or a later test.
    ClearCertErrors();
  }
}

} // namespace
} // namespace brask
