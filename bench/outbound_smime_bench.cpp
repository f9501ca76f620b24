// bench-libs: gateway_core OpenSSL::Crypto
// The signing and encryption choice of the outbound checks for 1,000 different messages (each
// from its own sender to its own recipient): one signing certificate (P-256, with its key) and one
// encryption certificate (RSA-2048), both issued by the trusted test CA, both naming a CRL
// distribution point whose CRL lies in the gateway's CRL cache folder; a policy rule that demands
// signing, encryption, valid, unexpired and unrevoked certificates. Per message the step selects
// both certificates, checks each against the CA file with the CRL, and tests the signing key.
// The reference, in the same iteration, is the library's X509_verify_cert of the same two
// certificates per message (read before the timing) against a store holding the CA and the CRL,
// with CRL checking on. The messages are parsed before the timing, as the pipeline parses them
// before its checks. The counter "vs_x509_verify" is the step's time divided by the reference's
// (the target is at most 2).
#include "config/app_context.h"
#include "mailformat/mime_parser.h"
#include "mailformat/revocation_check.h"
#include "pipeline/outbound_smime.h"
#include "pipeline/outbound_worker.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_gateway.h"

namespace brask {
namespace {

namespace fs = std::filesystem;

constexpr int kMessages = 1000;

X509* ReadCertificate(const std::string& path) {
  BIO* in = BIO_new_file(path.c_str(), "r");
  X509* cert = in == nullptr ? nullptr : PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
  BIO_free(in);
  return cert;
}

X509_CRL* ReadCrl(const std::string& path) {
  BIO* in = BIO_new_file(path.c_str(), "r");
  X509_CRL* crl = in == nullptr ? nullptr : PEM_read_bio_X509_CRL(in, nullptr, nullptr, nullptr);
  BIO_free(in);
  return crl;
}

std::string Sender(int i) {
  return "user" + std::to_string(i) + "@dept" + std::to_string(i % 23) + ".corp.example";
}

std::string Recipient(int i) {
  return "partner" + std::to_string(i * 7 + 3) + "@firm" + std::to_string(i % 41) + ".example";
}

// Message i as the internal server hands it over: a short text of its own.
std::string MessageText(int i) {
  const std::string n = std::to_string(i);
  return "From: User " + n + " <" + Sender(i) + ">\r\nTo: <" + Recipient(i) +
         ">\r\nSubject: Order " + n + "\r\nMessage-ID: <order" + n +
         "@corp.example>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n"
         "Please find order " +
         n + " confirmed for delivery in week " + std::to_string(i % 52 + 1) + ".\r\n";
}

struct Setup {
  fs::path pki;
  BenchGateway bench;
  std::vector<SpoolMessage> entries;
  X509* signer = nullptr;
  X509* recipient = nullptr;
  X509_STORE* store = nullptr;
  std::string error;

  Setup() {
    char pattern[] = "/tmp/brask-smime-pki-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      error = "mkdtemp";
      return;
    }
    pki = pattern;
    const std::string script = std::string(BRASK_BENCH_DIR) +
                               "/../tests/fixtures/gateway/outbound_smime/outbound_smime_pki.sh";
    const std::string command = "/bin/bash '" + script + "' '" + pki.string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) { // NOLINT(cert-env33-c): a fixed command
      error = "the key script failed";
      return;
    }
    // The certificate folder: the CA file, both certificates in the public folder, the CRL in
    // the cache folder under the name of the distribution point.
    const fs::path smime = pki / "smime";
    fs::create_directories(smime / "CERT/PUB");
    fs::create_directories(smime / "CERT/PRIV");
    fs::create_directories(smime / "CERT/CRL");
    fs::copy_file(pki / "ca.pem", smime / "CERT/ca.pem");
    fs::copy_file(pki / "crl_sign.pem", smime / "CERT/PUB/crl_sign.pem");
    fs::copy_file(pki / "crl_recipient.pem", smime / "CERT/PUB/crl_recipient.pem");
    StringArray urls;
    urls.Append(SharedString("http://127.0.0.1:9/outbound.crl"));
    fs::copy_file(pki / "revoked.crl",
                  smime / "CERT/CRL" / (std::string(CrlCacheName(urls).CStr()) + ".crl"));
    const std::string ini = "SMIMEPath=" + smime.string() +
                            "\nSMIMECACert=ca.pem\n"
                            "OutboundSMIMESign=*:*:crl_sign.pem\n"
                            "OutboundSMIMECrypt=*:*:crl_recipient.pem\n"
                            "OutboundSMIMEPolicy=*:*::0:2:55\n"; // 0x37: all but the address
    if (!bench.Create("/tmp/brask-smime-bench-XXXXXX", ini, error)) {
      return;
    }
    fs::create_directories(bench.Folder() / "tmp");
    GetAppContext()->AddTempFolderCandidate(SharedString((bench.Folder() / "tmp/").c_str()));
    bench.Get().ApplyConfiguration();
    fs::create_directories(bench.Folder() / "mail");
    for (int i = 0; i < kMessages; ++i) {
      const fs::path file = bench.Folder() / "mail" / ("o" + std::to_string(i) + ".eml");
      std::ofstream(file, std::ios::binary) << MessageText(i);
      SpoolMessage entry;
      entry.messageId = ("o" + std::to_string(i)).c_str();
      entry.messagePath = SharedString(file.c_str());
      entry.sender = EnvelopeRecipient(SharedString(Sender(i).c_str()));
      entry.recipients.Append(EnvelopeRecipient(SharedString(Recipient(i).c_str())));
      entries.push_back(std::move(entry));
    }
    signer = ReadCertificate((pki / "crl_signer.pem").string());
    recipient = ReadCertificate((pki / "crl_recipient.pem").string());
    X509* ca = ReadCertificate((pki / "ca.pem").string());
    X509_CRL* crl = ReadCrl((pki / "revoked_crl.pem").string());
    store = X509_STORE_new();
    if (signer == nullptr || recipient == nullptr || ca == nullptr || crl == nullptr ||
        store == nullptr || X509_STORE_add_cert(store, ca) != 1 ||
        X509_STORE_add_crl(store, crl) != 1 ||
        X509_STORE_set_flags(store, X509_V_FLAG_CRL_CHECK) != 1) {
      error = "the reference store could not be made";
    }
    X509_free(ca);
    X509_CRL_free(crl);
  }

  ~Setup() {
    X509_free(signer);
    X509_free(recipient);
    X509_STORE_free(store);
    std::error_code ignored;
    if (!pki.empty()) {
      fs::remove_all(pki, ignored);
    }
  }
};

bool ReferenceVerify(X509* cert, X509_STORE* store) {
  X509_STORE_CTX* context = X509_STORE_CTX_new();
  const bool ok = context != nullptr && X509_STORE_CTX_init(context, store, cert, nullptr) == 1 &&
                  X509_verify_cert(context) == 1;
  X509_STORE_CTX_free(context);
  return ok;
}

void BM_OutboundSmimeChoice(benchmark::State& state) {
  Setup setup;
  if (!setup.error.empty()) {
    state.SkipWithError(setup.error.c_str());
    return;
  }
  GatewayServer& gateway = setup.bench.Get();
  const ConfigStore& config = GatewayServer::Config();
  using Clock = std::chrono::steady_clock;
  double ours = 0;
  double reference = 0;
  for (auto _ : state) {
    std::vector<std::unique_ptr<OutboundMessageState>> states;
    std::vector<std::unique_ptr<MimeParser>> parsers;
    for (const SpoolMessage& entry : setup.entries) {
      states.push_back(std::make_unique<OutboundMessageState>());
      parsers.push_back(std::make_unique<MimeParser>(true));
      OutboundMessageState& message = *states.back();
      int32_t nesting = 0;
      if (ParseMessageFile(*parsers.back(), entry.messagePath, message.message, &nesting, false,
                           &message.parseOptions) != 0) {
        state.SkipWithError("a message did not parse");
        return;
      }
      message.fromAddress = entry.sender.address;
      message.assemblyAllowed = true;
      message.learning.personal = true;
    }
    const Clock::time_point t0 = Clock::now();
    for (size_t i = 0; i < states.size(); ++i) {
      ChooseOutboundSmime(gateway, config, setup.entries[i], 1, *states[i]);
    }
    const Clock::time_point t1 = Clock::now();
    int verified = 0;
    for (size_t i = 0; i < states.size(); ++i) {
      verified += ReferenceVerify(setup.signer, setup.store) ? 1 : 0;
      verified += ReferenceVerify(setup.recipient, setup.store) ? 1 : 0;
    }
    const Clock::time_point t2 = Clock::now();
    int chosen = 0;
    for (const auto& message : states) {
      chosen += message->smimeViolations == 0 && !message->signerCertificate.IsEmpty() &&
                        !message->recipientCertificate.IsEmpty()
                    ? 1
                    : 0;
    }
    if (chosen != kMessages || verified != 2 * kMessages) {
      state.SkipWithError("a certificate was not chosen or not verified");
      break;
    }
    const double seconds = std::chrono::duration<double>(t1 - t0).count();
    ours += seconds;
    reference += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(seconds);
  }
  state.counters["vs_x509_verify"] = reference > 0 ? ours / reference : 0;
  state.counters["x509_ms"] = reference * 1000 / static_cast<double>(state.iterations());
}

BENCHMARK(BM_OutboundSmimeChoice)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace brask
