// DKIM signing: every signed message is checked by our verifier and by python3-dkim, both
// fetching the public keys from dnsmasq on loopback; the five header lines against a golden
// file; the signer's failures; and the writer's DKIM step with its failures, the unsigned
// message always kept.
#include "config/app_context.h"
#include "foundation/base64.h"
#include "foundation/status_codes.h"
#include "mailformat/dkim_result.h"
#include "mailformat/dkim_sign.h"
#include "mailformat/dkim_verify.h"
#include "mailformat/mime_writer.h"
#include "mailformat/spool_file.h"
#include "net/dns_router.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "golden_ref.h"
#include "tests/mailformat/run_program.h"
#include "tests/net/dns_router_setup.h"
#include "tests/net/dns_test_servers.h"
#include "tests/net/wire_form.h"
#include "writer_fixture.h"

namespace brask {
namespace {

// Signs mail with RSA keys whose public halves a local dnsmasq serves, then verifies the results
// through the same DNS server. SigningKeys owns the key folder and the server for a whole suite,
// while each test publishes its own router and withdraws it afterwards, because the router and DNS
// port are process-wide. The first fixture calls the signer directly on message files. The second
// goes through the message writer and also checks which files remain in the spool folder.
const std::string kMailformatFixtures = std::string(BRASK_FIXTURES) + "/mailformat/";
const std::string kSignFixtures = kMailformatFixtures + "dkim_sign/";
constexpr const char* kDomain = "sign.test";

// Binary mode keeps CR LF pairs as they are. A file that cannot be opened reads as an empty
// string.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Replaces an existing file. The stream is a temporary, so the file is closed at the end of the
// statement and complete for the next reader.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The base64 DER of the public half of a PEM private key.
std::string PublicKeyBase64(const std::string& pemPath) {
  BIO* file = BIO_new_file(pemPath.c_str(), "r");
  EXPECT_NE(file, nullptr) << pemPath;
  // ASSERT macros need a function returning void, so this one records the failure and returns an
  // empty key itself.
  if (file == nullptr) {
    return {};
  }
  EVP_PKEY* key = PEM_read_bio_PrivateKey(file, nullptr, nullptr, nullptr);
  BIO_free(file);
  EXPECT_NE(key, nullptr) << pemPath;
  // A null pointer makes i2d_PUBKEY allocate the buffer, which is why it is released with
  // OPENSSL_free below.
  unsigned char* der = nullptr;
  const int length = key == nullptr ? 0 : i2d_PUBKEY(key, &der);
  EVP_PKEY_free(key);
  SharedString text;
  Base64Encode(der, length, text);
  OPENSSL_free(der);
  return std::string(text.CStr());
}

// A dnsmasq option publishing the key record of the selector in strings of 200 bytes.
std::string KeyRecordOption(const std::string& selector, const std::string& pemPath) {
  const std::string text = "v=DKIM1; k=rsa; p=" + PublicKeyBase64(pemPath);
  std::string option = "--txt-record=" + selector + "._domainkey." + kDomain;
  // A TXT record is made of strings of at most 255 bytes, and a comma separates them in the
  // dnsmasq option. A 2048-bit key gives 392 base64 characters, with the 18 in front 410, hence
  // strings of 200, 200 and 10.
  for (size_t at = 0; at < text.size(); at += 200) {
    option += "," + text.substr(at, 200);
  }
  return option;
}

// The lines of a signature field (split at its folds).
std::vector<std::string> FieldLines(const std::string& field) {
  std::vector<std::string> lines;
  size_t start = 0;
  // A fold is three characters, CR LF and a tab, so the next line starts at fold + 3. The rest
  // after the last fold is added below the loop, and a field without folds gives one line.
  for (size_t fold; (fold = field.find("\r\n\t", start)) != std::string::npos; start = fold + 3) {
    lines.push_back(field.substr(start, fold - start));
  }
  lines.push_back(field.substr(start));
  return lines;
}

// The signing keys on a loopback DNS server: the committed key (selector "golden") and two keys
// that opendkim-genkey makes for the run ("small", 1024 bits; "large", 2048 bits), all under
// sign.test; and a router for our verifier.
class SigningKeys {
public:
  // The keys of a test suite, made in its set-up and removed in its tear-down.
  static void StartShared(SigningKeys*& keysOut) {
    // The pointer is stored before Start runs, so StopShared has an object to stop and delete even
    // when an assertion leaves Start early.
    keysOut = new SigningKeys;
    keysOut->Start();
  }

  static void StopShared(SigningKeys*& keys) {
    keys->Stop();
    delete keys;
    keys = nullptr;
  }

  void Start() {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/brask-dkim-sign-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = std::string(pattern) + "/";
    // The keys must exist before the server starts, because KeyRecordOption reads the private key
    // files to build the records.
    for (const auto& [selector, bits] : {std::pair{"small", "1024"}, std::pair{"large", "2048"}}) {
      RunProgram(
          {"/usr/sbin/opendkim-genkey", "-b", bits, "-d", kDomain, "-s", selector, "-D", dir_});
    }
    server_.StartDnsmasq({KeyRecordOption("golden", kSignFixtures + "key.pem"),
                          KeyRecordOption("small", KeyPath("small")),
                          KeyRecordOption("large", KeyPath("large"))});
  }

  void Stop() {
    server_.Stop();
    // The overload with an error code keeps a failed removal from throwing during tear-down.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // The private key file of a selector.
  std::string KeyPath(const std::string& selector) const {
    // Every selector except "golden" maps into the run's folder, whether or not a key was made for
    // it.
    return selector == "golden" ? kSignFixtures + "key.pem" : dir_ + selector + ".private";
  }

  const std::string& Dir() const { return dir_; }

  // Publishes a router asking the server for DKIM keys.
  void Publish(DnsRouter& router) const {
    // A fatal failure in the helper leaves this method too, so a router that was not set up is not
    // published.
    ASSERT_NO_FATAL_FAILURE(UseTestServer(server_, router));
    // The address of the caller's router is handed over, so the router has to live until Withdraw.
    // The fixtures keep it as a member, which outlasts TearDown.
    SetDkimDnsRouter(&router);
  }

  static void Withdraw() {
    SetDkimDnsRouter(nullptr);
    // Goes back to the standard DNS port for the tests that run later in this process.
    SetDnsServerPort(53);
  }

  // python3-dkim's verdict ("pass" or "fail") for each file, asked in one run.
  std::vector<std::string> PythonVerdicts(const std::vector<std::string>& paths) const {
    std::vector<std::string> argv = {"/usr/bin/python3", kMailformatFixtures + "dkim_check.py",
                                     std::to_string(server_.Port())};
    argv.insert(argv.end(), paths.begin(), paths.end());
    std::istringstream out(RunProgram(argv));
    std::vector<std::string> verdicts;
    for (std::string line; std::getline(out, line);) {
      verdicts.push_back(line);
    }
    EXPECT_EQ(verdicts.size(), paths.size());
    // Callers index the verdicts by path, so the list is brought to that length even if the script
    // printed fewer lines. A missing verdict is then an empty string, which does not equal "pass".
    verdicts.resize(paths.size());
    return verdicts;
  }

private:
  std::string dir_;
  DnsTestServer server_;
};

// The copy a relay makes: a Received field of its own on top.
std::string Relayed(const std::string& message) {
  // A verifier takes repeated fields from the bottom up. A message signed with three Received
  // names still finds its own three, and this new one on top stays outside the signature.
  return "Received: from gw.sign.test by mx.example.test; Mon, 2 Mar 2026 09:06:00 +0000\r\n" +
         message;
}

class DkimSignTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { SigningKeys::StartShared(keys_); }

  static void TearDownTestSuite() { SigningKeys::StopShared(keys_); }

  // The keys and the server last for the suite, but the router is new for each test.
  void SetUp() override { keys_->Publish(router_); }

  void TearDown() override { SigningKeys::Withdraw(); }

  // Signs the message file at path with the selector's key; the signer's result.
  static int Sign(const std::string& path, const std::string& selector, std::string& fieldOut) {
    // Starts with text in it, so a signer that appended to the output instead of replacing it
    // would show in the first line.
    SharedString field("stale");
    const int result =
        DkimSignMessage(SharedString(path.c_str()), SharedString(keys_->KeyPath(selector).c_str()),
                        SharedString(selector.c_str()), field);
    fieldOut = field.CStr();
    return result;
  }

  static SigningKeys* keys_;
  DnsRouter router_;
};

SigningKeys* DkimSignTest::keys_ = nullptr;

// From is named twice. A message with one From field thereby also signs the absence of a second,
// and adding one later breaks the signature. The names stay in the list when the message lacks the
// field, as the first case below does with CC and Date.
const std::string kFixed = "From:From:To:CC:Subject:Date:Message-Id:Content-Type";

TEST_F(DkimSignTest, SignedMessagesVerifyHereAndWithPython) {
  struct Case {
    const char* label;
    std::string message;
    const char* selector = "large";
    std::string names = kFixed; // the h= value
  };

  // Ends after the last field without the empty line, so each case adds the separator itself; one
  // case leaves it out on purpose.
  const std::string plainHeader = "From: Jane <jane@sign.test>\r\nTo: bob@example.test\r\n"
                                  "Subject: Figures\r\nDate: Mon, 2 Mar 2026 09:05:07 +0000\r\n"
                                  "Message-ID: <1@sign.test>\r\n";
  const std::string received =
      "Received: from a.example.test by b.sign.test; Mon, 2 Mar 2026 09:05:00 +0000\r\n";
  // The h= value names Received once per such field, and Received-SPF must not count although its
  // name begins alike. In the case with "nobody", which has no domain, d= has to come from the
  // second address.
  const Case cases[] = {
      {"display name and angle address",
       "From: \"Doe, Jane\" <jane@sign.test>\r\nTo: bob@example.test\r\nSubject: Hi\r\n\r\n"
       "Hello\r\n"},
      {"three Received fields", received + received + received + plainHeader + "\r\nBody\r\n",
       "large", kFixed + ":Received:Received:Received"},
      {"Received-SPF beside two Received fields",
       received + "Received-SPF: pass (sign.test: 192.0.2.1 is allowed)\r\n" + received +
           plainHeader + "\r\nBody\r\n",
       "large", kFixed + ":Received:Received"},
      {"folded fields",
       "From: Jane\r\n <jane@sign.test>\r\nTo: bob@example.test,\r\n\tcarol@example.test\r\n"
       "Subject: Quarterly   report\r\n\tfor the\t board \r\n"
       "Content-Type: multipart/mixed;\r\n\tboundary=\"b1\"\r\n\r\n--b1\r\n\r\nText\r\n--b1--\r\n"},
      {"8-bit body", plainHeader + "\r\nGr\xC3\xBC\xC3\x9F"
                                   "e\r\n\xE9t\xE9 \xFF\r\n"},
      {"empty body", plainHeader + "\r\n"},
      {"no empty line after the header", plainHeader},
      {"trailing empty lines and white space", plainHeader + "\r\na  b \t\r\n\t\r\n\r\n \r\n\r\n"},
      {"last line without a line end", plainHeader + "\r\nlast line"},
      {"first From address not valid",
       "From: nobody, Jane <jane@sign.test>\r\nTo: bob@example.test\r\n\r\nHi\r\n"},
      {"1024-bit key", plainHeader + "\r\nHello\r\n", "small"},
      {"committed key", plainHeader + "\r\nHello\r\n", "golden"},
  };
  std::vector<std::string> paths;
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string base = keys_->Dir() + "case" + std::to_string(index++);
    WriteBytes(base + ".eml", c.message);
    std::string field;
    // Stops the test at once, because the lines of an unsigned message could not be taken apart
    // below.
    ASSERT_EQ(Sign(base + ".eml", c.selector, field), kDkimValid);
    const std::vector<std::string> lines = FieldLines(field);
    ASSERT_EQ(lines.size(), 5u) << field;
    EXPECT_EQ(lines[0], "DKIM-Signature: v=1; a=rsa-sha256; c=relaxed/relaxed;");
    EXPECT_EQ(lines[1], std::string("d=sign.test; s=") + c.selector + ";");
    EXPECT_EQ(lines[2], "h=" + c.names + ";");
    EXPECT_EQ(lines[3].rfind("bh=", 0), 0u);
    EXPECT_EQ(lines[4].rfind("b=", 0), 0u);
    // A 1024-bit signature is 128 bytes or 172 base64 characters, a 2048-bit one 256 bytes or 344.
    // With "b=" and one more character the line is 175 or 347 long.
    EXPECT_EQ(lines[4].size(), std::string(c.selector) == "small" ? 175u : 347u) << lines[4];
    // The signer returns the field without its final line end, so it is added before the message.
    const std::string signedMessage = field + "\r\n" + c.message;
    WriteBytes(base + ".signed.eml", signedMessage);
    WriteBytes(base + ".relayed.eml", Relayed(signedMessage));
    // Two copies are queued per case, signed first and relayed second; the label lookup after the
    // loop relies on that.
    for (const char* copy : {".signed.eml", ".relayed.eml"}) {
      EXPECT_EQ(DkimVerifyMessage(SharedString((base + copy).c_str()), 0, 0), kDkimValid) << copy;
      paths.push_back(base + copy);
    }
  }
  // All copies go to one Python run, which spares starting the interpreter for each.
  const std::vector<std::string> verdicts = keys_->PythonVerdicts(paths);
  for (size_t i = 0; i < paths.size(); ++i) {
    // Paths 0 and 1 belong to case 0, paths 2 and 3 to case 1, so half the index finds the case.
    SCOPED_TRACE(cases[i / 2].label);
    EXPECT_EQ(verdicts[i], "pass") << paths[i];
  }
}

// A body line past 998 octets leaves broken (WireDataEncoder): the signature covers the lines as
// they leave, so the receiver's copy verifies, here and with python3-dkim.
TEST_F(DkimSignTest, LongBodyLinesAreSignedAsTheyLeave) {
  // The second long line has 997 letters and one space up to octet 998, so the limit falls between
  // its two spaces. That is a delicate spot, since relaxed canonicalization drops space at a line
  // end but keeps a run inside a line as one space.
  const std::string message = "From: Jane <jane@sign.test>\r\nTo: bob@example.test\r\n"
                              "Subject: long lines\r\n\r\n" +
                              std::string(2500, 'b') + "\r\n" + std::string(997, 'c') +
                              "  d\r\nend\r\n";
  const std::string base = keys_->Dir() + "long";
  WriteBytes(base + ".eml", message);
  std::string field;
  ASSERT_EQ(Sign(base + ".eml", "large", field), kDkimValid);
  // The signature was made from the file with the long lines, but what is verified is the form
  // that goes over the wire.
  WriteBytes(base + ".wire.eml", WireForm(field + "\r\n" + message, false));
  EXPECT_EQ(DkimVerifyMessage(SharedString((base + ".wire.eml").c_str()), 0, 0), kDkimValid);
  EXPECT_EQ(keys_->PythonVerdicts({base + ".wire.eml"}), std::vector<std::string>{"pass"});
}

TEST_F(DkimSignTest, SameFileSignsAlikeAsTheGoldenLines) {
  const std::string path = kSignFixtures + "golden.eml";
  std::string first;
  std::string second;
  ASSERT_EQ(Sign(path, "golden", first), kDkimValid);
  ASSERT_EQ(Sign(path, "golden", second), kDkimValid);
  // Equal results mean the field holds nothing that changes between runs, such as a time stamp,
  // and this is what makes a golden file possible.
  EXPECT_EQ(first, second);
  ExpectMatchesRef(kSignFixtures + "golden_field.ref", first + "\r\n");
  const std::string signedPath = keys_->Dir() + "golden.signed.eml";
  WriteBytes(signedPath, first + "\r\n" + ReadBytes(path));
  EXPECT_EQ(DkimVerifyMessage(SharedString(signedPath.c_str()), 0, 0), kDkimValid);
  // A changed body no longer matches the body hash.
  WriteBytes(signedPath, first + "\r\n" + ReadBytes(path) + "P.S.\r\n");
  EXPECT_EQ(DkimVerifyMessage(SharedString(signedPath.c_str()), 0, 0), kDkimBodyHashMismatch);
}

TEST_F(DkimSignTest, FailuresLeaveNoField) {
  struct Case {
    const char* label;
    std::string message; // empty: the message file does not exist
    std::string keyPath;
    int want;
  };

  const std::string key = kSignFixtures + "key.pem";
  // Has no From field; the cases put their own From line in front where they need one.
  const std::string body = "To: bob@example.test\r\nSubject: Hi\r\n\r\nHello\r\n";
  // Kept in memory so that its first half can become cut.pem, a key file without its closing line.
  const std::string keyFileText = ReadBytes(key);
  WriteBytes(keys_->Dir() + "empty.pem", "");
  WriteBytes(keys_->Dir() + "text.pem", "not a key\r\n");
  // The key with its last line cut off.
  WriteBytes(keys_->Dir() + "cut.pem", keyFileText.substr(0, keyFileText.size() / 2));
  // Three kinds of failure are told apart: no domain to be had from a From field, a file that
  // cannot be opened, and a key file that opens but yields no usable RSA private key. A blank key
  // path counts as the second kind.
  const Case cases[] = {
      {"no From field", body, key, kDkimSignNoFromDomain},
      {"From without a valid address", "From: undisclosed-recipients:;\r\n" + body, key,
       kDkimSignNoFromDomain},
      {"only a field whose name begins with From", "From-Agent: jane@sign.test\r\n" + body, key,
       kDkimSignNoFromDomain},
      {"message file missing", "", key, kDkimFileError},
      {"key file missing", "From: jane@sign.test\r\n" + body, keys_->Dir() + "none.pem",
       kDkimFileError},
      {"blank key path", "From: jane@sign.test\r\n" + body, " ", kDkimFileError},
      {"certificate only", "From: jane@sign.test\r\n" + body, kSignFixtures + "cert_only.pem",
       kDkimKeyUnusable},
      {"key under a pass phrase", "From: jane@sign.test\r\n" + body,
       kSignFixtures + "passphrase.pem", kDkimKeyUnusable},
      {"EC key", "From: jane@sign.test\r\n" + body, kSignFixtures + "ec.pem", kDkimKeyUnusable},
      {"empty key file", "From: jane@sign.test\r\n" + body, keys_->Dir() + "empty.pem",
       kDkimKeyUnusable},
      {"text that is no key", "From: jane@sign.test\r\n" + body, keys_->Dir() + "text.pem",
       kDkimKeyUnusable},
      {"key file cut short", "From: jane@sign.test\r\n" + body, keys_->Dir() + "cut.pem",
       kDkimKeyUnusable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = keys_->Dir() + "failure.eml";
    // All cases share this file name. Without the removal, the case of the missing message would
    // find the message of the case before it.
    std::filesystem::remove(path);
    if (!c.message.empty()) {
      WriteBytes(path, c.message);
    }
    // The old text must be gone after a failure, so that a caller cannot send a stale field as a
    // signature.
    SharedString field("stale");
    EXPECT_EQ(DkimSignMessage(SharedString(path.c_str()), SharedString(c.keyPath.c_str()), "large",
                              field),
              c.want);
    EXPECT_TRUE(field.IsEmpty());
  }
}

// Workers sign at once: keys, digests and fields must not mix. RSA PKCS #1 v1.5 signing is
// deterministic, so every field equals the one signed alone.
using DkimSignConcurrency = DkimSignTest;

// The alias gives this test a suite name of its own, so the suite set-up runs again and makes
// fresh small and large keys.
TEST_F(DkimSignConcurrency, WorkersSignAtOnce) {
  // The same message under three keys: a mixed-up key would change the field even though the body
  // hash is the same.
  const std::vector<std::pair<std::string, std::string>> jobs = {
      {kSignFixtures + "golden.eml", "golden"},
      {kSignFixtures + "golden.eml", "small"},
      {kSignFixtures + "golden.eml", "large"},
  };
  std::vector<std::string> alone(jobs.size());
  for (size_t i = 0; i < jobs.size(); ++i) {
    // Signed one after another before the threads start, to have undisturbed results to compare
    // with.
    ASSERT_EQ(Sign(jobs[i].first, jobs[i].second, alone[i]), kDkimValid);
  }
  std::atomic<int> wrong{0};
  std::vector<std::thread> workers;
  for (size_t w = 0; w < 4; ++w) {
    // The worker number is captured by value, because the loop changes it while threads already
    // run; the rest is shared by reference.
    workers.emplace_back([&, w] {
      for (size_t i = 0; i < 12; ++i) {
        // Workers 0 to 3 begin with jobs 0, 1, 2 and 0, so different keys, and one key twice, are
        // in use together. In 12 rounds each worker signs each job four times.
        const size_t job = (w + i) % jobs.size();
        std::string field;
        if (Sign(jobs[job].first, jobs[job].second, field) != kDkimValid || field != alone[job]) {
          ++wrong;
        }
      }
    });
  }
  for (std::thread& worker : workers) {
    // The joins come before the counter is read and before the locals the workers refer to go
    // away.
    worker.join();
  }
  EXPECT_EQ(wrong.load(), 0);
}

// ---- The writer's DKIM step ----

class DkimWriterTest : public WriterMessageTest {
protected:
  static void SetUpTestSuite() { SigningKeys::StartShared(keys_); }

  static void TearDownTestSuite() { SigningKeys::StopShared(keys_); }

  void SetUp() override {
    // The base fixture is set up first and torn down last, so the router is published only while
    // the writer's surroundings exist.
    WriterMessageTest::SetUp();
    keys_->Publish(router_);
  }

  void TearDown() override {
    SigningKeys::Withdraw();
    WriterMessageTest::TearDown();
  }

  // BaseMessage from an address of the signing domain, to be signed with the "large" key.
  static void SignedBy(MailMessage& message, const std::string& keyPath) {
    // Replaces the sender, since the signing domain is taken from the From address and the DNS
    // server has keys for sign.test alone.
    message.from.Clear();
    message.from.Append(MailAddress(W(u"Jane Doe"), "jane@sign.test"));
    message.dkimKeyPath = SharedString(keyPath.c_str());
    message.dkimSelector = "large";
  }

  // Writes a text-only message of lineCount lines without a key; its bytes (the file is removed).
  std::string UnsignedBytes(int lineCount) {
    SharedString path;
    EXPECT_EQ(WriteBuilt(
                  [&](MailMessage& message) {
                    // An empty key path leaves the message unsigned, while the sender stays the
                    // same as in the signed one it is compared with.
                    SignedBy(message, "");
                    ManyLines(message, lineCount);
                  },
                  0, path),
              kOk);
    const std::string bytes = ReadBytes(Str(path));
    // Removed so that later listings of the spool folder show just the files of the test itself.
    std::filesystem::remove(Str(path));
    return bytes;
  }

  static void ManyLines(MailMessage& message, int lineCount) {
    std::vector<std::u16string> lines;
    for (int i = 0; i < lineCount; ++i) {
      lines.push_back(u"Line " + std::u16string(40, u'x'));
    }
    // A count of 0 keeps the text lines the message already has.
    if (lineCount > 0) {
      SetLines(message.textLines, lines);
    }
  }

  std::string Folder() const { return home_.Path("MSG-OUT"); }

  static SigningKeys* keys_;
  DnsRouter router_;
};

SigningKeys* DkimWriterTest::keys_ = nullptr;

TEST_F(DkimWriterTest, WrittenMessagesLeaveSigned) {
  struct Case {
    const char* label;
    std::function<void(MailMessage&)> build;
    uint64_t options = 0;
  };

  // Each build function runs after SignedBy, so it adds to a message that already has its sender
  // and key.
  const Case cases[] = {
      {"text only", [](MailMessage&) {}},
      {"Received-SPF and an extra Received line",
       [](MailMessage& message) {
         message.extraHeaderLines.Append("Received-SPF: pass (sign.test: 192.0.2.1 is allowed)");
         message.extraHeaderLines.Append(
             "Received: from a.example.test by gw.sign.test; Mon, 2 Mar 2026 09:05:00 +0000");
       }},
      {"text, HTML and an attachment",
       [this](MailMessage& message) {
         SetLines(message.htmlLines, {u"<p>Gr\u00fc\u00dfe</p>"});
         message.parts.Append(Part(kPartAttachment, u"figures.pdf", std::string(3000, '\x01')));
       }},
      {"temporary folder", [](MailMessage&) {}, kSpoolOptionTempFolder},
  };
  std::vector<std::string> paths;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SharedString path;
    ASSERT_EQ(WriteBuilt(
                  [&](MailMessage& message) {
                    SignedBy(message, keys_->KeyPath("large"));
                    c.build(message);
                  },
                  c.options, path),
              kOk);
    const std::string bytes = ReadBytes(Str(path));
    // Compares the beginning only and stops after the first Received, so the case with an extra
    // Received line, whose list goes on, matches too.
    EXPECT_EQ(bytes.rfind("DKIM-Signature: v=1; a=rsa-sha256; c=relaxed/relaxed;\r\n"
                          "\td=sign.test; s=large;\r\n\th=" +
                              kFixed + ":Received",
                          0),
              0u)
        << bytes.substr(0, 300);
    EXPECT_EQ(DkimVerifyMessage(path, 0, 0), kDkimValid);
    paths.push_back(Str(path));
  }
  // Only the signed copies stay in the spool folder.
  std::vector<std::string> spooled = FilesIn(Folder());
  // Four messages were written, one of them to the temporary folder, which leaves three. An
  // unsigned original left beside its signed copy would raise the count.
  EXPECT_EQ(spooled.size(), 3u);
  for (const std::string& verdict : keys_->PythonVerdicts(paths)) {
    EXPECT_EQ(verdict, "pass");
  }
}

TEST_F(DkimWriterTest, SignedFileIsTheFieldAndTheUnsignedMessage) {
  // The comparison below needs two writes of the same message to give the same bytes, whatever
  // spool name each gets.
  const std::string unsignedBytes = UnsignedBytes(0);
  SharedString path;
  ASSERT_EQ(
      WriteBuilt([](MailMessage& message) { SignedBy(message, keys_->KeyPath("large")); }, 0, path),
      kOk);
  const std::string bytes = ReadBytes(Str(path));
  // Looks for the tab and "b=" that begin the last line of the field; "bh=" does not match because
  // an h follows the b. Adding 2 steps over the line end, to the first byte of the message proper.
  const size_t fieldEnd = bytes.find("\r\n", bytes.find("\tb=")) + 2;
  EXPECT_EQ(bytes.substr(fieldEnd), unsignedBytes);
  EXPECT_EQ(FilesIn(Folder()),
            std::vector<std::string>{std::filesystem::path(Str(path)).filename().string()});
}

TEST_F(DkimWriterTest, SignerFailuresKeepTheUnsignedMessage) {
  struct Case {
    const char* label;
    std::function<void(MailMessage&)> build;
    int want;
  };

  // The writer reports the signer's failures as status codes of its own: a file error becomes
  // kStatusDkimOpenFile, an unusable key kStatusDkimKey.
  const Case cases[] = {
      {"key file missing",
       [](MailMessage& message) { SignedBy(message, keys_->Dir() + "none.pem"); },
       kStatusDkimOpenFile},
      {"certificate only",
       [](MailMessage& message) { SignedBy(message, kSignFixtures + "cert_only.pem"); },
       kStatusDkimKey},
      {"key under a pass phrase",
       [](MailMessage& message) { SignedBy(message, kSignFixtures + "passphrase.pem"); },
       kStatusDkimKey},
      {"no From field",
       [](MailMessage& message) {
         SignedBy(message, keys_->KeyPath("large"));
         // Cleared after SignedBy, which would otherwise put the sender back.
         message.from.Clear();
       },
       kStatusDkimNoFrom},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SharedString path;
    ASSERT_EQ(WriteBuilt(c.build, 0, path), c.want);
    // Despite the error status the path is set, so the caller can still use the unsigned message.
    ASSERT_FALSE(path.IsEmpty());
    const std::string bytes = ReadBytes(Str(path));
    EXPECT_NE(bytes.find("\r\n\r\nHello Bob,"), std::string::npos);
    EXPECT_EQ(bytes.find("DKIM-Signature"), std::string::npos);
    EXPECT_EQ(FilesIn(Folder()).size(), 1u);
    // The count of one file above holds for the next case only if this one leaves the folder
    // empty.
    std::filesystem::remove(Str(path));
  }
}

TEST_F(DkimWriterTest, SignedCopyThatCannotBeCreatedKeepsTheUnsignedMessage) {
  // The next spool name is taken from the counter; every name after the one the message gets is
  // occupied, so the signed copy finds no name.
  DiskFile probe;
  ASSERT_TRUE(CreateSpoolFile(probe, "MSG-OUT", "MSG", "TXT", nullptr));
  ASSERT_TRUE(probe.Close());
  // The name is "MSG", five base-36 digits and the extension, so the digits are the five
  // characters from position 3.
  const std::string probeName = std::filesystem::path(Str(probe.Path())).filename().string();
  std::filesystem::remove(Str(probe.Path()));
  const uint64_t counter = std::stoull(probeName.substr(3, 5), nullptr, 36);
  // The probe used up counter, the message gets counter + 1, and the signed copy tries from
  // counter + 2 on. If the probe was MSG0000A, which is 10, the message becomes MSG0000B and the
  // names for 12 to 10011 are taken.
  for (uint64_t next = counter + 2; next < counter + 2 + 10000; ++next) {
    SharedString digits;
    digits.AppendUInt64(next, 36);
    digits.ZeroPadLeft(5);
    WriteBytes(Folder() + "/MSG" + digits.CStr() + ".TXT", "");
  }
  SharedString path;
  ASSERT_EQ(
      WriteBuilt([](MailMessage& message) { SignedBy(message, keys_->KeyPath("large")); }, 0, path),
      kStatusDkimCreateFile);
  const std::string bytes = ReadBytes(Str(path));
  EXPECT_EQ(bytes.find("DKIM-Signature"), std::string::npos);
  EXPECT_NE(bytes.find("\r\n\r\nHello Bob,"), std::string::npos);
  // The 10000 occupied names and the unsigned message.
  EXPECT_EQ(FilesIn(Folder()).size(), 10001u);
}

TEST_F(DkimWriterTest, SignedCopyCutShortIsRemoved) {
  // The child may write files up to a size between the unsigned message and the signed copy:
  // the message fits, the copy fails in the middle of the append.
  const int kLines = 2000;
  const std::string unsignedBytes = UnsignedBytes(kLines);
  const std::string probe = keys_->Dir() + "size-probe.eml";
  WriteBytes(probe, unsignedBytes);
  SharedString field;
  // Signs the same bytes outside the spool folder, to learn how long the field will be.
  ASSERT_EQ(DkimSignMessage(SharedString(probe.c_str()),
                            SharedString(keys_->KeyPath("large").c_str()), "large", field),
            kDkimValid);
  // The signed copy needs the field and its line end on top of the message, and the limit grants
  // half of that. With a field of 500 bytes the limit lies 251 past the message, while the copy
  // needs 502.
  const rlim_t limit = unsignedBytes.size() + (static_cast<rlim_t>(field.Length()) + 2) / 2;
  // The limit applies to a whole process, so it is set in a child and does not hinder the test
  // program's own writes.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN); // a write past the limit fails with EFBIG instead
    const rlimit sizeLimit{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &sizeLimit) != 0) {
      _exit(100);
    }
    MailMessage message = BaseMessage();
    SignedBy(message, keys_->KeyPath("large"));
    ManyLines(message, kLines);
    MimeWriter writer;
    SharedString path;
    const int result =
        WriteMessageFile(writer, message, kMailer, kMachine, path, "MSG-OUT", nullptr);
    // _exit skips exit handlers and static destructors, so the child does not clean up what the
    // parent still uses. An exit status carries 8 bits, so the comparison below needs a status
    // code under 256.
    _exit(result);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Fails if a signal ended the child, in which case there would be no exit status to compare.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kStatusDkimWriteFile);
  const std::vector<std::string> left = FilesIn(Folder());
  ASSERT_EQ(left.size(), 1u);
  // Compared with == inside EXPECT_TRUE, so a mismatch does not print two messages of 2000 lines.
  EXPECT_TRUE(ReadBytes(Folder() + "/" + left[0]) == unsignedBytes);
}

} // namespace
} // namespace brask
