// Outbound S/MIME through the real server braskgate: mail from the internal mail server's address
// (127.0.0.1) to the Internet is signed, encrypted or signed and then encrypted by the gateway
// and delivered to the smart host (smtp-sink); what arrives there is checked by the openssl
// program (smime -verify, -decrypt) and by gpgsm with a key store of its own. A message that
// breaks the outbound S/MIME policy (encryption demanded, no certificate) with action 2 comes
// back to its sender as a report with status 5.7.7. Certificates are made at test time
// (tests/fixtures/gateway/outbound_smime/outbound_smime_pki.sh); everything runs on loopback.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/foundation/cannot_run.h"
#include "tests/foundation/run_command.h"
#include "tests/integration/gate_fixture.h"

namespace brask {
namespace {

namespace fs = std::filesystem;

// The message as the internal server sends it (swaks adds the final line end).
std::string OutboundText(const std::string& name, const std::string& to) {
  return "From: Bob <bob@internal.test>\r\nTo: <" + to + ">\r\nSubject: Quarterly figures " + name +
         "\r\nMessage-ID: <" + name +
         "@internal.test>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\n"
         "\r\nThe figures for " +
         name + " are attached below.\r\n\r\nRevenue 1200\r\nCosts 800\r\nkind regards";
}

// The boundary parameter of the first Content-Type field of an entity, blank without one.
std::string Boundary(const std::string& entity) {
  const size_t at = entity.find("boundary=");
  if (at == std::string::npos) {
    return "";
  }
  size_t begin = at + 9;
  const bool quoted = entity[begin] == '"';
  begin += quoted ? 1 : 0;
  const size_t end = entity.find_first_of(quoted ? "\"" : "; \r\n", begin);
  return entity.substr(begin, end - begin);
}

// The two parts of a multipart/signed entity: the signed content as it was signed (CR LF line
// ends, without the line end before the next boundary) and the signature's base64 body.
bool SignedPieces(const std::string& entity, std::string& contentOut, std::string& signatureOut) {
  const std::string text = WithCrLf(entity);
  const std::string boundary = Boundary(text);
  if (boundary.empty()) {
    return false;
  }
  const std::string delimiter = "\r\n--" + boundary;
  const size_t first = text.find("--" + boundary + "\r\n");
  const size_t second = text.find(delimiter, first);
  const size_t third = second == std::string::npos ? second : text.find(delimiter, second + 1);
  if (first == std::string::npos || third == std::string::npos) {
    return false;
  }
  const size_t contentBegin = first + boundary.size() + 4;
  contentOut = text.substr(contentBegin, second - contentBegin);
  const size_t signatureHead = second + delimiter.size() + 2;
  const size_t signatureBody = text.find("\r\n\r\n", signatureHead);
  if (signatureBody == std::string::npos || signatureBody > third) {
    return false;
  }
  signatureOut = text.substr(signatureBody + 4, third - signatureBody - 4);
  return true;
}

// The body of an entity: what follows its first empty line.
std::string BodyOf(const std::string& entity) {
  const std::string text = WithCrLf(entity);
  const size_t at = text.find("\r\n\r\n");
  return at == std::string::npos ? "" : text.substr(at + 4);
}

class OutboundSmimeDeliveryTest : public GateTest {
protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/brask-smime-delivery-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    pki_ = pattern;
    int status = -1;
    const std::string output =
        RunCommand("bash " + std::string(BRASK_FIXTURES) +
                       "/gateway/outbound_smime/outbound_smime_pki.sh " + pki_.string() + " 2>&1",
                   &status);
    ASSERT_EQ(status, 0) << output;
  }

  static void TearDownTestSuite() {
    std::error_code ignored;
    fs::remove_all(pki_, ignored);
  }

  void SetUp() override {
    GateTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) {
      return;
    }
    if (access("/usr/bin/gpgsm", X_OK) != 0) {
      BRASK_CANNOT_RUN(kNeedsTool) << "gpgsm is not installed (scripts/deps.sh test)";
    }
    // The certificate folder: the CA file and the two certificates in the public folder.
    for (const char* folder : {"smime/CERT/PUB", "smime/CERT/PRIV", "smime/CERT/CRL"}) {
      fs::create_directories(dir_ / folder);
    }
    fs::copy_file(pki_ / "ca.pem", dir_ / "smime/CERT/ca.pem");
    fs::copy_file(pki_ / "alice_sign.pem", dir_ / "smime/CERT/PUB/alice_sign.pem");
    fs::copy_file(pki_ / "bobcert.pem", dir_ / "smime/CERT/PUB/bobcert.pem");
  }

  // The gateway with the S/MIME rules by recipient: signed@ is signed, encrypted@ encrypted,
  // both@ signed and then encrypted; refused@ falls under a policy that demands encryption
  // (bit 1) with action 2 and has no certificate.
  void StartWithRules() {
    WriteConfig("SMIMEPath=" + Path("smime") +
                "\r\nSMIMECACert=ca.pem\r\n"
                "OutboundSMIMESign=*:signed@example.net:alice_sign.pem\r\n"
                "OutboundSMIMESign=*:both@example.net:alice_sign.pem\r\n"
                "OutboundSMIMESign=*:refused@example.net:alice_sign.pem\r\n"
                "OutboundSMIMECrypt=*:encrypted@example.net:bobcert.pem\r\n"
                "OutboundSMIMECrypt=*:both@example.net:bobcert.pem\r\n"
                "OutboundSMIMEPolicy=*:refused@example.net::0:2:1\r\n");
    ASSERT_TRUE(StartSinks());
    ASSERT_NO_FATAL_FAILURE(StartGate());
  }

  void Send(const std::string& name, const std::string& to) {
    Put(name, OutboundText(name, to));
    const std::string transcript = Swaks("bob@internal.test", to, "127.0.0.1", Path(name));
    EXPECT_NE(transcript.find("<-  250 2.6.0 message accepted"), std::string::npos) << transcript;
  }

  // openssl smime with the arguments on the file; its exit status, output in outputOut.
  int OpensslSmime(const std::string& arguments, const std::string& file,
                   std::string& outputOut) const {
    int status = -1;
    outputOut = RunCommand("openssl smime " + arguments + " -in " + file + " 2>&1", &status);
    return status;
  }

  // gpgsm's status words for a signed entity: a multipart/signed one's signature verified over
  // its content, or the signed-data of an application/pkcs7-mime one with the content inside.
  std::string GpgsmVerify(const std::string& entity, const std::string& name) const {
    std::string content;
    std::string signature;
    const bool detached = SignedPieces(entity, content, signature);
    if (!detached) {
      signature = BodyOf(entity);
    }
    Put(name + ".content", content);
    Put(name + ".p7s.b64", signature);
    int status = -1;
    const std::string decoded = RunCommand("openssl base64 -d -in " + Path(name + ".p7s.b64") +
                                               " -out " + Path(name + ".p7s") + " 2>&1",
                                           &status);
    if (status != 0) {
      return decoded;
    }
    return RunCommand("bash " + std::string(BRASK_FIXTURES) + "/pipeline/gpgsm_check.sh verify " +
                      (pki_ / "ca.pem").string() + " " + Path(name + ".p7s") +
                      (detached ? " " + Path(name + ".content") : std::string()));
  }

  // gpgsm's status words for the enveloped body of the entity, decrypted into name.gpgsm.
  std::string GpgsmDecrypt(const std::string& entity, const std::string& name) const {
    Put(name + ".p7m.b64", BodyOf(entity));
    return RunCommand("bash " + std::string(BRASK_FIXTURES) + "/pipeline/gpgsm_check.sh decrypt " +
                      (pki_ / "ca.pem").string() + " " + (pki_ / "bobcert.pem").string() + " " +
                      (pki_ / "bobcert.key").string() + " " + Path(name + ".p7m.b64") + " " +
                      Path(name + ".gpgsm"));
  }

  static fs::path pki_;
};

fs::path OutboundSmimeDeliveryTest::pki_;

// The message that arrived at the smart host with this name in its Message-ID; the text below
// the sink's own records and Received field.
std::string Delivered(const std::vector<SinkMessage>& messages, const std::string& name) {
  for (const SinkMessage& message : messages) {
    if (message.text.find("Message-ID: <" + name + "@") != std::string::npos) {
      return message.Below(1);
    }
  }
  return "";
}

TEST_F(OutboundSmimeDeliveryTest, SignedEncryptedAndBothArriveVerifiableByOpensslAndGpgsm) {
  ASSERT_NO_FATAL_FAILURE(StartWithRules());

  struct Case {
    const char* name;
    const char* to;
    bool encrypted;
    bool signedInside; // a signature (inside the encryption, when encrypted)
  };

  const Case cases[] = {
      {"signed", "signed@example.net", false, true},
      {"encrypted", "encrypted@example.net", true, false},
      {"both", "both@example.net", true, true},
  };
  for (const Case& c : cases) {
    Send(c.name, c.to);
  }
  const std::vector<SinkMessage> atSmart = smart_.WaitFor(std::size(cases));
  ASSERT_EQ(atSmart.size(), std::size(cases)) << ReadFile("KQ.LOG");
  const std::string ca = (pki_ / "ca.pem").string();
  const std::string text = "The figures for ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string delivered = Delivered(atSmart, c.name);
    ASSERT_FALSE(delivered.empty());
    const std::string file = Path(std::string(c.name) + ".eml");
    Put(std::string(c.name) + ".eml", delivered);
    // The body never travels in clear when encrypted.
    EXPECT_EQ(delivered.find(text + c.name) == std::string::npos, c.encrypted) << delivered;
    std::string signedFile = file;
    std::string inner = delivered;
    std::string output;
    if (c.encrypted) {
      EXPECT_NE(delivered.find("pkcs7-mime; smime-type=enveloped-data"), std::string::npos)
          << delivered;
      const std::string decrypted = Path(std::string(c.name) + ".openssl");
      ASSERT_EQ(OpensslSmime("-decrypt -recip " + (pki_ / "bobcert.pem").string() + " -inkey " +
                                 (pki_ / "bobcert.key").string() + " -out " + decrypted,
                             file, output),
                0)
          << output << delivered;
      inner = ReadAll(decrypted);
      const std::string words = GpgsmDecrypt(delivered, c.name);
      EXPECT_NE(words.find("DECRYPTION_OKAY\n"), std::string::npos) << words;
      // gpgsm and openssl decrypt to the same entity.
      EXPECT_EQ(WithCrLf(ReadAll(Path(std::string(c.name) + ".gpgsm"))), WithCrLf(inner));
      signedFile = decrypted;
    }
    // Signed alone: multipart/signed; signed inside the encryption: signed-data.
    EXPECT_EQ(inner.find("multipart/signed") != std::string::npos, c.signedInside && !c.encrypted)
        << inner;
    EXPECT_EQ(inner.find("smime-type=signed-data") != std::string::npos,
              c.signedInside && c.encrypted)
        << inner;
    if (c.signedInside) {
      const std::string content = Path(std::string(c.name) + ".content-openssl");
      ASSERT_EQ(OpensslSmime("-verify -CAfile " + ca + " -out " + content, signedFile, output), 0)
          << output << inner;
      EXPECT_NE(output.find("Verification successful"), std::string::npos) << output;
      EXPECT_NE(ReadAll(content).find(text + c.name), std::string::npos);
      const std::string words = GpgsmVerify(inner, c.name);
      EXPECT_NE(words.find("GOODSIG\n"), std::string::npos) << words;
      EXPECT_NE(words.find("TRUST_FULLY\n"), std::string::npos) << words;
    } else {
      EXPECT_NE(inner.find(text + c.name), std::string::npos) << inner;
    }
  }
  EXPECT_TRUE(inside_.Files().empty());
}

TEST_F(OutboundSmimeDeliveryTest, PolicyViolationWithActionTwoComesBackAsReport) {
  ASSERT_NO_FATAL_FAILURE(StartWithRules());
  Send("refused", "refused@example.net");
  // The report goes to the sender, in the internal domain: to the internal server.
  const std::vector<SinkMessage> reports = inside_.WaitFor(1);
  ASSERT_EQ(reports.size(), 1U) << ReadFile("KQ.LOG");
  const SinkMessage& report = reports[0];
  EXPECT_NE(report.rcptArgs.empty() ? std::string::npos : report.rcptArgs[0].find("bob@internal"),
            std::string::npos)
      << report.text;
  EXPECT_NE(report.text.find("5.7.7"), std::string::npos) << report.text;
  EXPECT_NE(report.text.find("refused@example.net"), std::string::npos) << report.text;
  EXPECT_TRUE(smart_.Files().empty()) << ReadFile("KQ.LOG");
}

} // namespace
} // namespace brask
