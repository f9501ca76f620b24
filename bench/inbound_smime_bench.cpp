// bench-libs: pipeline OpenSSL::Crypto
// The inbound S/MIME step on 1,000 different signed-then-encrypted messages (a detached
// signature made by an EC signer (written as the openssl program's smime command writes it), then
// AES-256 enveloped for an RSA-2048 recipient; bodies of
// about 2 KB from their own seeds), with a decryption rule that removes the encryption and a
// signature rule that verifies: each message is decrypted, its inner signature verified against
// the trusted CA and removed. The reference, in the same iteration on the same files, is the
// library's CMS_decrypt followed by CMS_verify of the decrypted entity, called directly. The
// received messages are parsed before the timing, as the pipeline parses them before the step;
// the signer certificate store is off (it writes files durably, which the reference does not).
// The counter "vs_cms" is the step's time divided by the reference's (the target is at most
// 1.5); "vs_cms_cpu" is the same ratio of the thread's CPU time (user and system), which a
// loaded machine blurs less.
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/path_helpers.h"
#include "mailformat/mime_parser.h"
#include "mailformat/smime_paths.h"
#include "pipeline/inbound_smime.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_context.h"
#include "tests/mailformat/envelope_fixtures.h"

namespace brask {
namespace {

constexpr int kMessages = 1000;

X509* ReadCertificate(const std::string& path) {
  BIO* in = BIO_new_file(path.c_str(), "r");
  X509* cert = in == nullptr ? nullptr : PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
  BIO_free(in);
  return cert;
}

EVP_PKEY* ReadKey(const std::string& path) {
  BIO* in = BIO_new_file(path.c_str(), "r");
  EVP_PKEY* key = in == nullptr ? nullptr : PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr);
  BIO_free(in);
  return key;
}

std::string MemText(BIO* bio) {
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(n));
}

// The inner entity of message i: a text part of about 2 KB.
std::string InnerEntity(int i) {
  std::ostringstream text;
  text << "Content-Type: text/plain; charset=us-ascii\r\n\r\n";
  static const char* words[] = {"ledger", "invoice", "meeting", "quarter", "report", "figures",
                                "budget", "travel",  "review",  "draft",   "notes",  "summary"};
  int line = 0;
  while (text.tellp() < 2048) {
    for (int w = 0; w < 9; ++w) {
      text << words[(i * 7 + line * 5 + w * 3) % 12] << ' ';
    }
    text << i << "\r\n";
    ++line;
  }
  return text.str();
}

struct Corpus {
  std::filesystem::path home;
  std::string pki;
  std::vector<std::string> files;
  X509* ca = nullptr;
  X509* bobCert = nullptr;
  EVP_PKEY* bobKey = nullptr;
  std::string error;

  Corpus() {
    home = bench::CreateBenchContext();
    pki = (home / "pki/").string();
    const std::string script =
        std::string(BRASK_BENCH_DIR) + "/../tests/fixtures/pipeline/inbound_smime_pki.sh";
    const std::string command = "/bin/bash '" + script + "' '" + pki + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) { // NOLINT(cert-env33-c): a fixed command
      error = "the key script failed";
      return;
    }
    std::filesystem::create_directories(home / "CERT/PRIV");
    std::filesystem::create_directories(home / "CERT/PUB");
    std::filesystem::create_directories(home / "CERT/CRL");
    std::filesystem::copy_file(pki + "ca.pem", home / "CERT/ca.pem");
    std::filesystem::copy_file(pki + "bob.pem", home / "CERT/PRIV/bob.pem");
    ca = ReadCertificate(pki + "ca.pem");
    bobCert = ReadCertificate(pki + "bobcert.pem");
    bobKey = ReadKey(pki + "bobcert.key");
    X509* alice = ReadCertificate(pki + "alice.pem");
    EVP_PKEY* aliceKey = ReadKey(pki + "alice.key");
    if (ca == nullptr || bobCert == nullptr || bobKey == nullptr || alice == nullptr ||
        aliceKey == nullptr) {
      error = "keys not readable";
      return;
    }
    STACK_OF(X509)* recipients = sk_X509_new_null();
    sk_X509_push(recipients, bobCert);
    std::filesystem::create_directories(home / "mail");
    for (int i = 0; i < kMessages; ++i) {
      const std::string inner = InnerEntity(i);
      BIO* data = BIO_new_mem_buf(inner.data(), static_cast<int>(inner.size()));
      PKCS7* signedData = PKCS7_sign(alice, aliceKey, nullptr, data, PKCS7_DETACHED | PKCS7_BINARY);
      BIO* signedOut = BIO_new(BIO_s_mem());
      BIO_reset(data);
      SMIME_write_PKCS7(signedOut, signedData, data, PKCS7_DETACHED | PKCS7_BINARY);
      const std::string signedEntity = MemText(signedOut);
      BIO* plain = BIO_new_mem_buf(signedEntity.data(), static_cast<int>(signedEntity.size()));
      PKCS7* enveloped = PKCS7_encrypt(recipients, plain, EVP_aes_256_cbc(), PKCS7_BINARY);
      BIO* out = BIO_new(BIO_s_mem());
      SMIME_write_PKCS7(out, enveloped, nullptr, 0);
      const std::string path = (home / "mail" / ("m" + std::to_string(i) + ".eml")).string();
      std::ofstream(path, std::ios::binary)
          << "From: alice@sender.example\r\nTo: bob@corp.example\r\nSubject: Report " << i << "\r\n"
          << MemText(out);
      files.push_back(path);
      for (BIO* bio : {data, signedOut, plain, out}) {
        BIO_free(bio);
      }
      PKCS7_free(signedData);
      PKCS7_free(enveloped);
    }
    sk_X509_free(recipients);
    X509_free(alice);
    EVP_PKEY_free(aliceKey);
  }

  ~Corpus() {
    X509_free(ca);
    X509_free(bobCert);
    EVP_PKEY_free(bobKey);
    DeleteAppContext();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
  }
};

// The reference: CMS_decrypt of the file, then CMS_verify of the decrypted multipart/signed
// entity with its detached content. True when both succeed.
bool ReferenceDecryptVerify(const std::string& path, X509* bobCert, EVP_PKEY* bobKey,
                            X509_STORE* store) {
  BIO* in = BIO_new_file(path.c_str(), "r");
  CMS_ContentInfo* enveloped = SMIME_read_CMS(in, nullptr);
  BIO* decrypted = BIO_new(BIO_s_mem());
  bool ok = enveloped != nullptr &&
            CMS_decrypt(enveloped, bobKey, bobCert, nullptr, decrypted, CMS_BINARY) == 1;
  if (ok) {
    BIO* content = nullptr;
    CMS_ContentInfo* signedData = SMIME_read_CMS(decrypted, &content);
    ok = signedData != nullptr &&
         CMS_verify(signedData, nullptr, store, content, nullptr, CMS_BINARY) == 1;
    CMS_ContentInfo_free(signedData);
    BIO_free(content);
  }
  CMS_ContentInfo_free(enveloped);
  BIO_free(decrypted);
  BIO_free(in);
  return ok;
}

// The CPU time of the calling thread (user and system) in seconds.
double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BM_InboundSmimeStep(benchmark::State& state) {
  Corpus corpus;
  if (!corpus.error.empty()) {
    state.SkipWithError(corpus.error.c_str());
    return;
  }
  ConfigStore config(SharedString("brask.ini"));
  RegisterConfigKeysOn(config);
  InboundSmimeSettings settings = InboundSmimeSettings::FromConfig(config);
  settings.writeDbCert = false;
  settings.verbose = false; // the reference writes no log lines either
  settings.verboseSmime = false;
  const SmimePaths paths = SmimePaths::Build(SharedString(corpus.home.c_str()),
                                             SharedString("ca.pem"), SharedString(""));
  StringArray patterns;
  patterns.Append(SharedString("*"));
  StringArray names;
  names.Append(SharedString("bob.pem"));
  IntArray verify;
  verify.Append(1);
  IntArray remove;
  remove.Append(2);
  const IntArray none;
  const StringArray noNames;
  const SmimeRuleTable sign{patterns, patterns, noNames, verify, none};
  const SmimeRuleTable crypt{patterns, patterns, names, remove, none};
  const SmimeRuleTable policy{noNames, noNames, noNames, none, none};
  X509_STORE* store = X509_STORE_new();
  X509_STORE_add_cert(store, corpus.ca);
  using Clock = std::chrono::steady_clock;
  double ours = 0;
  double reference = 0;
  double oursCpu = 0;
  double referenceCpu = 0;
  for (auto _ : state) {
    // Parse every message first, as the pipeline has done before the step.
    std::vector<std::unique_ptr<InboundMessageState>> states;
    std::vector<std::unique_ptr<MimeParser>> parsers;
    std::vector<SpoolMessage> entries;
    entries.reserve(corpus.files.size());
    const uint64_t options = 0;
    for (const std::string& file : corpus.files) {
      entries.push_back(
          Entry("192.0.2.7", "mx.sender.example", "alice@sender.example", {"bob@corp.example"}));
      entries.back().messagePath = SharedString(file.c_str());
      states.push_back(std::make_unique<InboundMessageState>());
      parsers.push_back(std::make_unique<MimeParser>(true));
      int32_t nesting = 0;
      if (ParseMessageFile(*parsers.back(), entries.back().messagePath, states.back()->message,
                           &nesting, false, &options) != 0) {
        state.SkipWithError("a message did not parse");
        return;
      }
      states.back()->fromAddress = SharedString("alice@sender.example");
    }
    const double c0 = ThreadCpuSeconds();
    const Clock::time_point t0 = Clock::now();
    int replaced = 0;
    for (size_t i = 0; i < states.size(); ++i) {
      const InboundSmimeInput input{config, entries[i], sign, crypt, policy, paths, settings, 1};
      RunInboundSmimeStep(input, options, *states[i]);
      replaced += states[i]->smimeContentReplaced &&
                          IsSignatureTrustedStatus(states[i]->smimeSignatureStatus)
                      ? 1
                      : 0;
    }
    const Clock::time_point t1 = Clock::now();
    const double c1 = ThreadCpuSeconds();
    int verified = 0;
    for (const std::string& file : corpus.files) {
      verified += ReferenceDecryptVerify(file, corpus.bobCert, corpus.bobKey, store) ? 1 : 0;
    }
    const Clock::time_point t2 = Clock::now();
    const double c2 = ThreadCpuSeconds();
    for (const auto& message : states) {
      DeleteListedFiles(message->deleteList);
    }
    if (replaced != kMessages || verified != kMessages) {
      state.SkipWithError("a message was not decrypted, verified and unwrapped");
      break;
    }
    const double seconds = std::chrono::duration<double>(t1 - t0).count();
    ours += seconds;
    reference += std::chrono::duration<double>(t2 - t1).count();
    oursCpu += c1 - c0;
    referenceCpu += c2 - c1;
    state.SetIterationTime(seconds);
  }
  X509_STORE_free(store);
  state.counters["vs_cms"] = reference > 0 ? ours / reference : 0;
  state.counters["vs_cms_cpu"] = referenceCpu > 0 ? oursCpu / referenceCpu : 0;
  state.counters["cms_ms"] = reference * 1000 / static_cast<double>(state.iterations());
}

BENCHMARK(BM_InboundSmimeStep)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace brask
