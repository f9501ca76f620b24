// Signed and encrypted messages from the writer, checked with the openssl command-line program
// as the other side: every signature verifies against the test CA (smime and cms), every
// enveloped entity decrypts with the recipient's key, the content they give back is the entity
// the writer protected, byte for byte, and the digest is the SHA-256 that the multipart/signed
// header announces. The PKI comes from tests/fixtures/mailformat/smime/make_test_pki.sh, made
// afresh in a temporary folder. Golden files hold every line except the base64 blocks, which
// change with the time of signing and the random content key.
#include "foundation/status_codes.h"
#include "mailformat/mime_writer.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "golden_ref.h"
#include "tests/config/test_home.h"
#include "tests/foundation/run_command.h"
#include "wide_lines.h"
#include "writer_fixture.h"

namespace brask {
namespace {

bool IsBase64Char(char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
         ch == '+' || ch == '/' || ch == '=';
}

// The text with each block of base64 lines (a line of 60 or more base64 characters and the
// lines that follow it) replaced by one line "[base64]".
std::string MaskBase64(const std::string& text) {
  std::string out;
  bool inBlock = false;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(start, end - start);
    std::string bare = line;
    while (!bare.empty() && (bare.back() == '\n' || bare.back() == '\r')) {
      bare.pop_back();
    }
    bool base64 = bare.size() >= 4;
    for (char ch : bare) {
      base64 = base64 && IsBase64Char(ch);
    }
    base64 = base64 && (inBlock || bare.size() >= 60);
    if (base64 && !inBlock) {
      out += "[base64]\r\n";
    } else if (!base64) {
      out += line;
    }
    inBlock = base64;
    start = end;
  }
  return out;
}

// The PKI of every test in this file, made once.
class SmimePki {
public:
  static const std::string& Folder() {
    static const std::string folder = Make();
    return folder;
  }

  static std::string Path(const std::string& name) { return Folder() + "/" + name; }

private:
  static std::string Make() {
    char pattern[] = "/tmp/brask-smime-pki-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      return {};
    }
    int status = -1;
    const std::string out =
        RunCommand("bash " + std::string(BRASK_FIXTURES) + "/mailformat/smime/make_test_pki.sh " +
                       pattern + " 2>&1",
                   &status);
    EXPECT_EQ(status, 0) << out;

    // The folder goes when the test program ends.
    static const struct Remover {
      std::string path;

      ~Remover() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
      }
    } remover{pattern};

    return pattern;
  }
};

// What the other side does with a layer.
enum class Step {
  Verify,      // openssl smime -verify and cms -verify against the CA
  DecryptBob,  // openssl smime -decrypt with Bob's key
  DecryptJane, // with Jane's key
};

const char* StepName(Step step) {
  switch (step) {
  case Step::Verify:
    return "verified";
  case Step::DecryptBob:
    return "decrypted by Bob";
  case Step::DecryptJane:
    return "decrypted by Jane";
  }
  return "";
}

class MimeWriterSmime : public WriterMessageTest {
protected:
  void SetUp() override {
    ASSERT_FALSE(SmimePki::Folder().empty());
    WriterMessageTest::SetUp();
    std::filesystem::create_directory(home_.Path("work"));
    tempFolder_ = Str(context_->GetTempFolder());
  }

  // Runs the step on the file; the content it gives back goes to outPath. For a verification
  // cms must give back the same bytes, and the signature's digest must be SHA-256 only.
  void RunStep(Step step, const std::string& inPath, const std::string& outPath) {
    std::string command;
    int status = -1;
    if (step == Step::Verify) {
      const std::string ca = " -CAfile " + SmimePki::Path("ca.pem");
      const std::string cmsOut = outPath + ".cms";
      std::string out = RunCommand("openssl smime -verify -binary" + ca + " -in " + inPath +
                                       " -out " + outPath + " 2>&1",
                                   &status);
      ASSERT_EQ(status, 0) << out;
      // cms in binary mode keeps the CR of the line end before the boundary of a
      // multipart/signed message; the canonical reading is the one mail readers do.
      out = RunCommand("openssl cms -verify" + ca + " -in " + inPath + " -out " + cmsOut + " 2>&1",
                       &status);
      ASSERT_EQ(status, 0) << out;
      EXPECT_EQ(TestHome::ReadFileBytes(cmsOut), TestHome::ReadFileBytes(outPath));
      const std::string parsed = RunCommand("openssl smime -pk7out -in " + inPath +
                                                " | openssl asn1parse | grep -E ':sha[0-9]+'",
                                            &status);
      // The digest algorithm lines (certificates add sha256WithRSAEncryption lines).
      EXPECT_NE(parsed.find(":sha256\n"), std::string::npos) << parsed;
      EXPECT_EQ(parsed.find(":sha1\n"), std::string::npos) << parsed;
      return;
    }
    const std::string who = step == Step::DecryptBob ? "bob" : "jane";
    const std::string out = RunCommand(
        "openssl smime -decrypt -binary -recip " + SmimePki::Path(who + ".pem") + " -inkey " +
            SmimePki::Path(who + ".key") + " -in " + inPath + " -out " + outPath + " 2>&1",
        &status);
    ASSERT_EQ(status, 0) << out;
  }

  std::string tempFolder_;
};

// The bytes between the first boundary line of a multipart/signed message and the CR LF before
// the second: what the signature covers (RFC 1847 section 2.1).
std::string SignedSlice(const std::string& message) {
  const size_t at = message.find("boundary=\"");
  if (at == std::string::npos) {
    return {};
  }
  const std::string boundary =
      "--" + message.substr(at + 10, message.find('"', at + 10) - (at + 10));
  const size_t first = message.find("\r\n" + boundary + "\r\n");
  if (first == std::string::npos) {
    return {};
  }
  const size_t start = first + boundary.size() + 4;
  const size_t second = message.find("\r\n" + boundary, start);
  return second == std::string::npos ? std::string() : message.substr(start, second - start);
}

TEST_F(MimeWriterSmime, ProtectedMessagesOpenOnTheOtherSide) {
  const std::string pdf = "%PDF-1.4\n" + std::string(3000, '\x9c') + "\n%%EOF\n";
  const std::string storedContent = TestHome::ReadFileBytes(SmimePki::Path("stored_content.txt"));
  const std::string storedOpaque = TestHome::ReadFileBytes(SmimePki::Path("stored_opaque.p7m"));
  const std::string storedEncrypted =
      TestHome::ReadFileBytes(SmimePki::Path("stored_encrypted.p7m"));
  const std::string storedDetached = TestHome::ReadFileBytes(SmimePki::Path("stored_detached.eml"));
  const std::string signer = SmimePki::Path("signer.pem");
  const std::string recipient = SmimePki::Path("bob.pem");
  const std::string textEntity = "Content-Type: text/plain; charset=\"us-ascii\"\r\n"
                                 "Content-Transfer-Encoding: 7bit\r\n\r\n"
                                 "Hello Bob,\r\n\r\nthe figures are attached.\r\n";

  struct Case {
    std::string label;
    std::string ref;
    std::function<void(MailMessage&)> build;
    std::vector<Step> steps;
    std::string wantContent; // what the last step gives back ("" when checked otherwise)
    std::string wantReadBack;
    std::string wantFirstLayer = {}; // what the first step gives back, when known here
  };

  const std::string headerLines =
      "From: Jane Doe|jane@example.org\nTo: |bob@example.com\nSubject: Quarterly report\n";
  const Case cases[] = {
      {"a plain message signed: multipart/signed",
       "smime_detached",
       [&](MailMessage& m) { m.signerPemPath = signer.c_str(); },
       {Step::Verify},
       textEntity,
       headerLines + "multipart/signed;protocol=application/x-pkcs7-signature;micalg=sha-256\n"
                     "  text/plain|-|*\n  application/x-pkcs7-signature|smime.p7s|*\n"},
      {"a message with an attachment signed: its boundaries nest",
       "smime_detached_mixed",
       [&](MailMessage& m) {
         m.signerPemPath = signer.c_str();
         m.parts.Append(Part(kPartAttachment, u"figures.pdf", pdf));
       },
       {Step::Verify},
       "",
       headerLines +
           "multipart/signed;protocol=application/x-pkcs7-signature;micalg=sha-256\n"
           "  multipart/mixed\n    text/plain|-|*\n    application/acrobat|figures.pdf|*\n"
           "  application/x-pkcs7-signature|smime.p7s|*\n"},
      {"a plain message encrypted",
       "smime_encrypted",
       [&](MailMessage& m) { m.recipientCertPath = recipient.c_str(); },
       {Step::DecryptBob},
       textEntity,
       headerLines + "application/x-pkcs7-mime|smime.p7m|*\n"},
      {"signed and encrypted: enveloped-data around signed-data",
       "smime_both",
       [&](MailMessage& m) {
         m.signerPemPath = signer.c_str();
         m.recipientCertPath = recipient.c_str();
       },
       {Step::DecryptBob, Step::Verify},
       textEntity,
       headerLines + "application/x-pkcs7-mime|smime.p7m|*\n"},
      {"arrived opaque-signed and signed again: signed-data around signed-data",
       "smime_opaque",
       [&](MailMessage& m) {
         m.signerPemPath = signer.c_str();
         m.flags = kMessageSmimeSigned | kMessageSmimeOpaque;
         m.parts.Append(Part(kPartSmime, u"smime.p7m", storedOpaque));
       },
       {Step::Verify, Step::Verify},
       storedContent,
       headerLines + "application/x-pkcs7-mime|smime.p7m|*\n"},
      {"arrived detached-signed and signed again from its stored entity",
       "smime_resigned",
       [&](MailMessage& m) {
         m.signerPemPath = signer.c_str();
         m.flags = kMessageSmimeSigned;
         m.parts.Append(Part(kPartSmime, u"smime.p7s", "not the entity"));
         m.parts.Append(Part(kPartSmimeEntity, u"smime.eml", storedDetached));
       },
       {Step::Verify, Step::Verify},
       storedContent,
       headerLines + "application/x-pkcs7-mime|smime.p7m|*\n",
       storedDetached},
      {"arrived signed without a stored part: signed-data around the body",
       "smime_opaque_body",
       [&](MailMessage& m) {
         m.signerPemPath = signer.c_str();
         m.flags = kMessageSmimeSigned | kMessageSmimeOpaque;
       },
       {Step::Verify},
       textEntity,
       headerLines + "application/x-pkcs7-mime|smime.p7m|*\n"},
      {"arrived encrypted and signed: signed-data around enveloped-data",
       "smime_signed_envelope",
       [&](MailMessage& m) {
         m.signerPemPath = signer.c_str();
         m.flags = kMessageSmimeEncrypted;
         m.parts.Append(Part(kPartSmime, u"smime.p7m", storedEncrypted));
       },
       {Step::Verify, Step::DecryptJane},
       storedContent,
       headerLines + "application/x-pkcs7-mime|smime.p7m|*\n"},
  };

  std::vector<std::string> paths;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SharedString path;
    ASSERT_EQ(WriteBuilt(c.build, 0, path), kOk);
    EXPECT_TRUE(FilesIn(tempFolder_).empty());
    const std::string written = TestHome::ReadFileBytes(Str(path));
    paths.push_back(Str(path));

    // Layer by layer, as far as the other side unwraps it.
    std::string golden = MaskBase64(written);
    std::string layerPath = Str(path);
    std::string layer = written;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const std::string next = home_.Path("work/" + c.ref + "." + std::to_string(i + 1));
      RunStep(c.steps[i], layerPath, next);
      const std::string content = TestHome::ReadFileBytes(next);
      if (c.steps[i] == Step::Verify && layer.find("multipart/signed") < layer.find("\r\n\r\n")) {
        // The signed bytes are exactly the entity in the message.
        EXPECT_EQ(content, SignedSlice(layer));
      }
      if (i == 0 && !c.wantFirstLayer.empty()) {
        EXPECT_EQ(content, c.wantFirstLayer);
      }
      golden += std::string("==== ") + StepName(c.steps[i]) + " ====\r\n" + MaskBase64(content);
      layerPath = next;
      layer = content;
    }
    if (!c.wantContent.empty()) {
      EXPECT_EQ(layer, c.wantContent);
    }
    ExpectMatchesRef(std::string(BRASK_FIXTURES) + "/mailformat/writer/" + c.ref + ".ref", golden);
  }
  // The stored signed entity was the inner content and is gone with the step's other files.
  EXPECT_FALSE(std::filesystem::exists(home_.Path("parts/smime.eml")));
  EXPECT_TRUE(std::filesystem::exists(home_.Path("parts/smime.p7s")));

  const std::vector<std::string> readBack = ReadBack(paths, true);
  ASSERT_EQ(readBack.size(), std::size(cases));
  for (size_t i = 0; i < readBack.size(); ++i) {
    SCOPED_TRACE(cases[i].label);
    EXPECT_EQ(readBack[i], cases[i].wantReadBack);
  }
}

TEST_F(MimeWriterSmime, UnreadableMaterial) {
  const std::string missing = home_.Path("parts/missing.pem");

  struct Case {
    std::string label;
    std::string signerPem;
    std::string recipientPem;
    int want; // kOk: written exactly as without S/MIME
  };

  const Case cases[] = {
      {"a signer file without a key writes the message unsigned", SmimePki::Path("cert_only.pem"),
       "", kOk},
      {"a key under a pass phrase is not asked for: unsigned", SmimePki::Path("locked.pem"), "",
       kOk},
      {"a missing signer file: unsigned", missing, "", kOk},
      {"a key that belongs to another certificate makes no signature", "mismatch", "",
       kStatusCreateSmime},
      {"a missing recipient file: not written in clear", "", missing, kStatusCreateSmime},
      {"a recipient file without a certificate", "", SmimePki::Path("bob.key"), kStatusCreateSmime},
      {"signing does not make up for a missing recipient", SmimePki::Path("signer.pem"), missing,
       kStatusCreateSmime},
  };
  home_.Write("parts/mismatch.pem", TestHome::ReadFileBytes(SmimePki::Path("jane.pem")) +
                                        TestHome::ReadFileBytes(SmimePki::Path("bob.key")));

  MimeWriter writer;
  SharedString plainPath;
  MailMessage plain = BaseMessage();
  ASSERT_EQ(WriteMessageFile(writer, plain, kMailer, kMachine, plainPath, "work", nullptr), kOk);
  const std::string plainBytes = TestHome::ReadFileBytes(Str(plainPath));

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MailMessage message = BaseMessage();
    message.signerPemPath =
        c.signerPem == "mismatch" ? home_.Path("parts/mismatch.pem").c_str() : c.signerPem.c_str();
    message.recipientCertPath = c.recipientPem.c_str();
    SharedString path("stale");
    ASSERT_EQ(WriteMessageFile(writer, message, kMailer, kMachine, path, "MSG-OUT", nullptr),
              c.want);
    if (c.want == kOk) {
      EXPECT_EQ(TestHome::ReadFileBytes(Str(path)), plainBytes);
      std::filesystem::remove(Str(path));
    } else {
      EXPECT_TRUE(path.IsEmpty());
    }
    EXPECT_TRUE(FilesIn(home_.Path("MSG-OUT")).empty());
    EXPECT_TRUE(FilesIn(tempFolder_).empty());
  }
}

TEST_F(MimeWriterSmime, TemporaryFolderRefusesFiles) {
  const std::string storedDetached = TestHome::ReadFileBytes(SmimePki::Path("stored_detached.eml"));

  struct Case {
    std::string label;
    std::function<void(MailMessage&)> build;
  };

  const Case cases[] = {
      {"the inner entity", [](MailMessage&) {}},
      {"the DER file of the stored entity's signature",
       [&](MailMessage& m) {
         m.flags = kMessageSmimeSigned;
         m.parts.Append(MimePartInfo::FromNameAndPath(
             W(u"smime.eml"), SharedString(home_.Path("parts/smime.eml").c_str())));
         m.parts.Last()->kind = kPartSmimeEntity;
         home_.Write("parts/smime.eml", storedDetached);
       }},
  };
  std::filesystem::remove_all(tempFolder_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SharedString path("stale");
    EXPECT_EQ(WriteBuilt(
                  [&](MailMessage& m) {
                    m.signerPemPath = SmimePki::Path("signer.pem").c_str();
                    c.build(m);
                  },
                  0, path),
              kStatusWriterCreateFile);
    EXPECT_TRUE(path.IsEmpty());
    EXPECT_TRUE(FilesIn(home_.Path("MSG-OUT")).empty());
  }
}

// Pipeline workers protect messages at the same time: each gets its own temporary files and
// its own structures, every signature verifies and every envelope opens.
class MimeWriterSmimeConcurrency : public MimeWriterSmime {};

TEST_F(MimeWriterSmimeConcurrency, ProtectingInSeveralThreads) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 3;
  const SharedString signer = SmimePki::Path("signer.pem").c_str();
  const SharedString recipient = SmimePki::Path("bob.pem").c_str();
  std::vector<std::vector<std::string>> written(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        SharedString path;
        const bool encrypt = (t + i) % 2 == 1;
        const int status = WriteBuilt(
            [&](MailMessage& m) {
              m.signerPemPath = signer;
              if (encrypt) {
                m.recipientCertPath = recipient;
              }
            },
            0, path);
        if (status == kOk) {
          written[static_cast<size_t>(t)].push_back(Str(path));
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_TRUE(FilesIn(tempFolder_).empty());
  int checked = 0;
  for (const std::vector<std::string>& list : written) {
    EXPECT_EQ(list.size(), static_cast<size_t>(kPerThread));
    for (const std::string& path : list) {
      SCOPED_TRACE(path);
      const std::string layer = home_.Path("work/layer" + std::to_string(++checked));
      if (TestHome::ReadFileBytes(path).find("enveloped-data") != std::string::npos) {
        RunStep(Step::DecryptBob, path, layer);
        RunStep(Step::Verify, layer, layer + ".content");
      } else {
        RunStep(Step::Verify, path, layer + ".content");
      }
      EXPECT_NE(TestHome::ReadFileBytes(layer + ".content").find("the figures are attached."),
                std::string::npos);
    }
  }
}

} // namespace
} // namespace brask
