// The signer certificate store: files named after the certificate's addresses, their comment
// lines and content, wildcard addresses, the trust rule, refused addresses and the log lines.
// Certificates come from the openssl command-line program (tests/pipeline/signer_pki.h); the
// files written are read back by it too.
#include "foundation/log.h"
#include "foundation/process_state.h"
#include "pipeline/signer_cert_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/foundation/logging_home.h"
#include "tests/mailformat/run_program.h"
#include "tests/pipeline/signer_pki.h"

namespace brask {
namespace {

// Runs StoreSignerCertificates on real certificates and compares the files it leaves, their bytes
// and the captured log lines with expected values. Certificate names become paths in CertFiles and
// reach the store through the fixture's Store, while Stored and StoredBytes read the result back.
// Expected contents are put together from the dates openssl prints and the raw bytes of the source
// certificate. The table tests empty the folder before each case, so no case sees the files of the
// one before. The address check and the two-thread race run without the fixture. Thread number 7
// shows up as the "0007: " prefix of the log lines.
constexpr uint32_t kStoreThread = 7;

// Binary mode keeps the \r\n of the stored header lines as they are. A file that cannot be opened
// gives an empty string, which the two-thread test relies on while nothing has been written yet.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// Paths are built without looking at the disk, so a case can name a file that does not exist, such
// as missing.pem.
StringArray CertFiles(const std::vector<std::string>& names) {
  StringArray files;
  for (const std::string& name : names) {
    files.Append(SharedString(SignerPki::Path(name).c_str()));
  }
  return files;
}

// The size test comes first because the unsigned subtraction would wrap for a text shorter than
// the tail.
bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// "notBefore=Dec 13 16:50:00 2026 GMT" as 2026-12-13.
std::string OpensslDate(const std::string& line) {
  // The lookup uses at(), so a month name outside this table throws instead of producing a wrong
  // date.
  static const std::map<std::string, std::string> months = {
      {"Jan", "01"}, {"Feb", "02"}, {"Mar", "03"}, {"Apr", "04"}, {"May", "05"}, {"Jun", "06"},
      {"Jul", "07"}, {"Aug", "08"}, {"Sep", "09"}, {"Oct", "10"}, {"Nov", "11"}, {"Dec", "12"}};
  // Reading starts after the '='. For the example line the four reads give "Dec", "13", "16:50:00"
  // and "2026", and "GMT" stays unread.
  std::istringstream in(line.substr(line.find('=') + 1));
  std::string month;
  std::string day;
  std::string time;
  std::string year;
  in >> month >> day >> time >> year;
  // A one-digit day is read as "3", since the stream skips padding blanks, and must become "03" to
  // fit the two-digit form.
  if (day.size() == 1) {
    day = "0" + day;
  }
  return year + "-" + months.at(month) + "-" + day;
}

// The validity text of a certificate as the openssl program reads it.
std::string ValidityOf(const std::string& certName) {
  const std::string dates = RunProgram(
      {"openssl", "x509", "-in", SignerPki::Path(certName), "-noout", "-startdate", "-enddate"});
  // The start date is on the first line and the end date on the second. The newline left at the
  // end of the second does no harm, as OpensslDate stops reading after the year.
  const size_t split = dates.find('\n');
  return OpensslDate(dates.substr(0, split)) + " - " + OpensslDate(dates.substr(split + 1));
}

// Gives each test an empty CERT folder inside the logging home. The path helpers and the log sink
// come from the base class.
class SignerCertStoreTest : public LoggingHomeTest {
protected:
  void SetUp() override {
    LoggingHomeTest::SetUp();
    // The first call also creates the certificates for the whole test binary. The name is empty
    // only if their temporary folder could not be made, and the fatal check then keeps the test
    // body from running.
    ASSERT_FALSE(SignerPki::Folder().empty());
    std::filesystem::create_directories(Path("CERT"));
  }

  void TearDown() override {
    // LabelsFollowTheLanguage switches the language, and the other tests expect the "E-mail:"
    // labels, so the setting must not outlast a test.
    SetCurrentLanguage(0);
    LoggingHomeTest::TearDown();
  }

  SharedString Folder() const { return SPath("CERT/"); }

  // The two flags change places on the way: trusted comes first here, but StoreSignerCertificates
  // takes verbose first. Both are bool, so the compiler would not notice a mix-up.
  void Store(const char* sender, const std::vector<std::string>& certs, bool trusted,
             bool verbose = true) {
    StoreSignerCertificates(SharedString(sender), CertFiles(certs), Folder(), kStoreThread, verbose,
                            trusted);
  }

  // The names of the files in the certificate folder, sorted.
  std::vector<std::string> Stored() const {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(Path("CERT"))) {
      names.push_back(item.path().filename().string());
    }
    // A directory iterator has no fixed order. Sorting by bytes puts "db-a.berg" before "db-anna",
    // because '.' is below 'n', and expected lists must be written in that order.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string StoredBytes(const std::string& address) const {
    return ReadFile("CERT/db-" + address + ".pem");
  }
};

TEST_F(SignerCertStoreTest, CertificateWithTwoAddressesGivesTwoFilesWithBothAddressLines) {
  Store("anna@example.org", {"pair.pem"}, true);

  ASSERT_EQ(Stored(),
            (std::vector<std::string>{"db-a.berg@example.net.pem", "db-anna@example.org.pem"}));
  // The header lines end in \r\n, and the source file's bytes follow unchanged. Both files carry
  // both address lines, whichever address they are named after.
  const std::string want = "E-mail: anna@example.org\r\n"
                           "E-mail: a.berg@example.net\r\n"
                           "Subject: /O=Brask Test/CN=Anna Berg/emailAddress=anna@example.org\r\n"
                           "Issuer: /O=Brask Test/CN=Store Test CA\r\n"
                           "Valid: " +
                           ValidityOf("pair.pem") + "\r\n" + FileBytes(SignerPki::Path("pair.pem"));
  EXPECT_EQ(StoredBytes("anna@example.org"), want);
  EXPECT_EQ(StoredBytes("a.berg@example.net"), want);
  // The log follows the order of the addresses in the certificate, so anna comes first here
  // although her file sorts second.
  const std::vector<std::string> wantLog = {
      "0007: SMIME: DB certificate written to " + Path("CERT/db-anna@example.org.pem"),
      "0007: SMIME: DB certificate written to " + Path("CERT/db-a.berg@example.net.pem")};
  EXPECT_EQ(sink_.Lines(), wantLog);
}

TEST_F(SignerCertStoreTest, StoredFileIsReadByTheOpensslProgram) {
  Store("anna@example.org", {"pair.pem"}, true);
  // The openssl program has to find the certificate behind the text lines the store puts in front
  // of it. The compat name option prints the subject in the same slash form the store writes.
  const std::string subject =
      RunProgram({"openssl", "x509", "-in", Path("CERT/db-anna@example.org.pem"), "-noout",
                  "-subject", "-nameopt", "compat"});
  EXPECT_EQ(subject, "subject=/O=Brask Test/CN=Anna Berg/emailAddress=anna@example.org\n");
}

TEST_F(SignerCertStoreTest, LabelsFollowTheLanguage) {
  SetCurrentLanguage(1);
  Store("anna@example.org", {"pair.pem"}, true, false);
  const std::string bytes = StoredBytes("anna@example.org");
  // rfind with position 0 can match only at the very start, so this is a prefix test.
  EXPECT_EQ(
      bytes.rfind("E-Mail: anna@example.org\r\nE-Mail: a.berg@example.net\r\nInhaber: /O=", 0), 0U)
      << bytes.substr(0, 120);
  // \xFC is a single-byte u umlaut, so the label is expected in a one-byte character set and not
  // in UTF-8.
  EXPECT_NE(bytes.find("\r\nAussteller: /O=Brask Test/CN=Store Test CA\r\nG\xFCltig: "),
            std::string::npos);
}

TEST_F(SignerCertStoreTest, EdgeCases) {
  const std::string written = "0007: SMIME: DB certificate written to ";

  // wantFiles is in sorted order, wantLog in the order the store reports. Every case is stored as
  // trusted, so only the certificate and the sender decide the outcome.
  struct Case {
    const char* label;
    const char* sender;
    std::vector<std::string> certs;
    bool verbose;
    std::vector<std::string> wantFiles;
    std::vector<std::string> wantLog;
  };

  // A wildcard matches the sender without regard to case, yet the file name keeps the sender's own
  // spelling. Bad files cost one log line each and do not stop the list. The literal with \x01 is
  // split in two because the following 'c' is a hex digit and would become part of the escape.
  const std::vector<Case> cases = {
      {"wildcard address stored under the matching sender",
       "Bob.Stone@EXAMPLE.org",
       {"wild.pem"},
       true,
       {"db-Bob.Stone@EXAMPLE.org.pem"},
       {written + Path("CERT/db-Bob.Stone@EXAMPLE.org.pem")}},
      {"wildcard address the sender does not match",
       "bob@example.com",
       {"wild.pem"},
       true,
       {},
       {"0007: SMIME: DB certificate couldn't match the senders e-mail address *@example.org"}},
      {"wildcard address and a blank sender",
       "",
       {"wild.pem"},
       true,
       {},
       {"0007: SMIME: DB certificate couldn't match the senders e-mail address *@example.org"}},
      {"certificate without addresses stores and logs nothing",
       "x@example.org",
       {"nomail.pem"},
       true,
       {},
       {}},
      {"unreadable files are skipped, the next one is stored",
       "anna@example.org",
       {"junk.pem", "missing.pem", "pair.pem"},
       true,
       {"db-a.berg@example.net.pem", "db-anna@example.org.pem"},
       {"0007: SMIME: DB certificate is not valid", "0007: SMIME: DB certificate is not valid",
        written + Path("CERT/db-anna@example.org.pem"),
        written + Path("CERT/db-a.berg@example.net.pem")}},
      {"verbose off logs nothing",
       "bob@example.com",
       {"junk.pem", "wild.pem", "pair.pem"},
       false,
       {"db-a.berg@example.net.pem", "db-anna@example.org.pem"},
       {}},
      {"address holding '/' stores nothing",
       "x@example.org",
       {"slash.pem"},
       true,
       {},
       {"0007: SMIME: DB certificate not stored for the unusable e-mail address "
        "../x/y@example.org"}},
      {"address holding a control character stores nothing",
       "x@example.org",
       {"control.pem"},
       true,
       {},
       {"0007: SMIME: DB certificate not stored for the unusable e-mail address ab\x01"
        "c@example.org"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(Path("CERT"));
    std::filesystem::create_directories(Path("CERT"));
    // The sink keeps collecting lines, so those of the previous case must go before this one is
    // compared.
    sink_.Clear();
    Store(c.sender, c.certs, true, c.verbose);
    EXPECT_EQ(Stored(), c.wantFiles);
    EXPECT_EQ(sink_.Lines(), c.wantLog);
    // Nothing may appear outside the certificate folder ("../x/y@..." aims at a sibling).
    std::vector<std::string> top;
    for (const auto& item : std::filesystem::directory_iterator(dir_)) {
      top.push_back(item.path().filename().string());
    }
    // Comparing the whole list also catches a stray file left beside CERT, not just the sibling
    // folder.
    EXPECT_EQ(top, std::vector<std::string>{"CERT"});
  }
}

TEST_F(SignerCertStoreTest, UntrustedSignatureNeverReplacesAndStoresOnlyForTheSender) {
  // trustedFirst counts only when storeFirst is set. The fields second to last and last describe
  // the folder after the second store.
  struct Case {
    const char* label;
    bool trustedFirst; // pair.pem stored first for anna with this trust
    bool storeFirst;
    const char* secondSender;
    std::string secondCert;
    bool secondTrusted;
    std::string wantAnnaFrom; // the certificate that anna's file holds afterwards ("" none)
    bool wantBerg;            // a.berg@example.net's file exists
  };

  const std::vector<Case> cases = {
      {"self-signed for another correspondent", true, true, "mallory@example.com", "self.pem",
       false, "pair.pem", true},
      {"self-signed from the sender himself, trusted file kept", true, true, "anna@example.org",
       "self.pem", false, "pair.pem", true},
      {"self-signed from the sender without a file creates it", false, false, "anna@example.org",
       "self.pem", false, "self.pem", false},
      {"untrusted with two addresses stores only the sender's", false, false, "anna@example.org",
       "pair.pem", false, "pair.pem", false},
      {"trusted replaces an untrusted file", false, true, "anna@example.org", "pair.pem", true,
       "pair.pem", true},
      {"trusted replaces a trusted file", true, true, "x@example.org", "self.pem", true, "self.pem",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(Path("CERT"));
    std::filesystem::create_directories(Path("CERT"));
    if (c.storeFirst) {
      Store("anna@example.org", {c.trustedFirst ? "pair.pem" : "self.pem"}, c.trustedFirst);
      if (!c.trustedFirst) {
        // An untrusted first store leaves anna's file from self.pem; a.berg comes from pair.pem.
        Store("anna@example.org", {"pair.pem"}, true);
        // The trusted pair.pem has just replaced anna's file, so self.pem is stored once more to
        // bring it back. It holds only anna's address and therefore leaves a.berg's file alone.
        Store("anna@example.org", {"self.pem"}, true);
      }
    }
    Store(c.secondSender, {c.secondCert}, c.secondTrusted);
    const std::string anna = StoredBytes("anna@example.org");
    // The header lines differ in length, so the certificate that won is recognised by the bytes at
    // the end of the file.
    EXPECT_TRUE(EndsWith(anna, FileBytes(SignerPki::Path(c.wantAnnaFrom))));
    EXPECT_EQ(std::filesystem::exists(Path("CERT/db-a.berg@example.net.pem")), c.wantBerg);
  }
}

TEST_F(SignerCertStoreTest, UntrustedSignatureLogsWhyNothingWasStored) {
  // Stored silently, so the sink holds only the lines of the second, untrusted store. By then
  // a.berg's file exists too, yet its line names the foreign address as the reason and not the
  // existing file.
  Store("anna@example.org", {"pair.pem"}, true, false);
  Store("anna@example.org", {"pair.pem"}, false);
  const std::vector<std::string> want = {
      "0007: SMIME: DB certificate of an untrusted signature does not replace " +
          Path("CERT/db-anna@example.org.pem"),
      "0007: SMIME: DB certificate of an untrusted signature not stored for another address than "
      "the sender's: a.berg@example.net"};
  EXPECT_EQ(sink_.Lines(), want);
}

TEST_F(SignerCertStoreTest, FailedWriteIsLoggedAsErrorEvenWithoutVerbose) {
  // Without the folder each write fails, as the store does not create it. The failure for the
  // first address does not keep the second from being tried and reported.
  std::filesystem::remove_all(Path("CERT"));
  Store("anna@example.org", {"pair.pem"}, true, false);
  const std::vector<std::string> want = {
      "0007: SMIME: Error: DB certificate could not be written to " +
          Path("CERT/db-anna@example.org.pem"),
      "0007: SMIME: Error: DB certificate could not be written to " +
          Path("CERT/db-a.berg@example.net.pem")};
  EXPECT_EQ(sink_.Lines(), want);
}

TEST(StorableCertificateAddressTest, Addresses) {
  struct Case {
    const char* label;
    const char* address;
    bool want;
  };

  // Slashes and backslashes are refused because the address becomes part of a file name. A
  // wildcard passes here, since it is matched against the sender separately, as EdgeCases shows.
  const std::vector<Case> cases = {
      {"plain address", "anna@example.org", true},
      {"quoted local part", "\"anna berg\"@example.org", true},
      {"empty", "", false},
      {"no domain", "anna", false},
      {"slash", "a/b@example.org", false},
      {"parent folder", "../../etc/x@example.org", false},
      {"backslash", "a\\b@example.org", false},
      {"control character", "a\tb@example.org", false},
      {"comment changes the form", "anna(x)@example.org", false},
      {"angle brackets", "<anna@example.org>", false},
      {"wildcard", "*@example.org", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(IsStorableCertificateAddress(SharedString(c.address)), c.want);
  }
}

// Two workers storing the same address over and over: the file is always one complete version.
TEST(SignerCertStoreConcurrency, TwoStoresOfOneAddressLeaveOneCompleteFile) {
  // mkdtemp writes the final name over the X's, so the pattern has to be a writable array.
  char pattern[] = "/tmp/brask-store-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = std::string(pattern) + "/";
  const SharedString certFolder(folder.c_str());
  const StringArray first = CertFiles({"pair.pem"});
  const StringArray second = CertFiles({"self.pem"});
  const std::string firstPem = FileBytes(SignerPki::Path("pair.pem"));
  const std::string secondPem = FileBytes(SignerPki::Path("self.pem"));
  auto worker = [&](const StringArray& files) {
    for (int i = 0; i < 40; ++i) {
      // Stored as trusted, because an untrusted store would never replace the other worker's file
      // and there would be no contest.
      StoreSignerCertificates(SharedString("anna@example.org"), files, certFolder, 1, false, true);
    }
  };
  // std::cref avoids a copy of the array, so both arrays must live until the threads are joined.
  std::thread a(worker, std::cref(first));
  std::thread b(worker, std::cref(second));
  for (int i = 0; i < 200; ++i) {
    const std::string bytes = FileBytes(folder + "db-anna@example.org.pem");
    if (bytes.empty()) {
      continue; // not yet written
    }
    // The head and the tail must belong to the same certificate. A file with the header of one and
    // the body of the other fails both tests.
    const bool fromFirst = bytes.rfind("E-mail: anna@example.org\r\nE-mail: a.berg", 0) == 0 &&
                           EndsWith(bytes, firstPem);
    const bool fromSecond =
        bytes.rfind("E-mail: anna@example.org\r\nSubject: /CN=Not Anna", 0) == 0 &&
        EndsWith(bytes, secondPem);
    // This must not become an ASSERT: returning early would destroy threads that are not joined,
    // which ends the whole program.
    EXPECT_TRUE(fromFirst || fromSecond) << bytes.size();
  }
  a.join();
  b.join();
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(folder)) {
    names.push_back(item.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  // Exactly two names also means that no temporary file is left behind after 80 stores.
  EXPECT_EQ(names,
            (std::vector<std::string>{"db-a.berg@example.net.pem", "db-anna@example.org.pem"}));
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

} // namespace
} // namespace brask
