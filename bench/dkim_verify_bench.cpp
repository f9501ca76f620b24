// bench-libs: mailformat opendkim OpenSSL::Crypto
// DKIM verification against libopendkim on the same messages: 64 different messages of about
// 10 KB, each signed rsa-sha256 with a 2048-bit key, relaxed/relaxed. DkimVerifyMessage reads
// the stored message file and fetches the key from dnsmasq on loopback through the DNS router;
// libopendkim reads the same file and takes the key from its key file (the file query method).
// Both report CPU time per message; the ratio of the two is the figure to watch.
#include "foundation/process_state.h"
#include "mailformat/dkim_result.h"
#include "mailformat/dkim_verify.h"
#include "net/dns_resolver.h"
#include "net/dns_router.h"
#include "net/network_startup.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The library's header is C and spells bool as _Bool.
#define _Bool bool
extern "C" {
#include <opendkim/dkim.h>
}
#undef _Bool

#include "tests/net/dnsmasq_command.h"

// POSIX leaves it to the program to declare this variable. posix_spawn takes it below to give
// dnsmasq the environment of the benchmark.
extern char** environ;

namespace brask {
namespace {

constexpr int kInputs = 64;
// Domain and selector form the name bench._domainkey.bench.test. The signatures, the key file and
// the TXT record all take it from here, and a difference between them would leave a verifier
// without a key.
constexpr const char* kDomain = "bench.test";
constexpr const char* kSelector = "bench";

// A loopback port free for UDP and TCP a moment ago.
int FreePort() {
  const int udp = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The port in the address is still 0, so the kernel picks a free one, and getsockname reads back
  // which.
  bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(udp, reinterpret_cast<sockaddr*>(&address), &size);
  // The socket must be closed before dnsmasq starts, or dnsmasq could not bind the port.
  close(udp);
  return ntohs(address.sin_port);
}

// Tells whether something accepts connections on the loopback port. TCP is used because a UDP
// connect succeeds without any listener.
bool TcpUp(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return up;
}

std::string Base64(const unsigned char* bytes, int n) {
  // EVP_EncodeBlock writes 4 characters for every 3 bytes begun, then a NUL, which needs the extra
  // byte. For 294 bytes that is 4 * 98 + 1 = 393, and the resize to the returned 392 drops the
  // NUL.
  std::string out(static_cast<size_t>(4 * ((n + 2) / 3) + 1), '\0');
  out.resize(
      static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, n)));
  return out;
}

// A message of about 10 KB; i varies the header fields and the body text.
std::string MakeMessage(int i) {
  std::ostringstream m;
  m << "Received: from relay" << i
    << ".example.org by mx.bench.test; Sat, 12 Dec 2026 10:" << (10 + i % 50) << ":00 +0000\r\n"
    << "From: Sender " << i << " <sender" << i << "@bench.test>\r\n"
    << "To: recipient" << (i * 7 % 31) << "@example.org\r\n"
    << "Subject: Report   number " << i << "\r\n\tcontinued\r\n"
    << "Date: Sat, 12 Dec 2026 10:" << (10 + i % 50) << ":00 +0000\r\n"
    << "Message-ID: <bench." << i << "@bench.test>\r\n\r\n";
  // The tabs and double spaces give the relaxed body canonicalization runs of white space to
  // reduce.
  static const char* words[] = {"alpha", "beta\t", "gamma  ", "delta", "epsilon", "zeta",
                                "eta",   "theta",  "iota",    "kappa", "lambda",  "mu"};
  int line = 0;
  while (m.tellp() < 10 * 1024) {
    for (int w = 0; w < 11; ++w) {
      m << words[(i + line * 5 + w * 3) % 12] << ' ';
    }
    // Every ninth line, from the first on, ends in extra spaces and is followed by an empty line,
    // so trailing white space has to be stripped too.
    m << (line % 9 == 0 ? "   \r\n\r\n" : "\r\n");
    ++line;
  }
  return m.str();
}

// Owns all that both benchmarks share: the signed files, the key file, the dnsmasq process, the
// router and the library handle. The constructor stops at the first failure and leaves its reason
// in error, which users must check before anything else. Since it returns normally even then, the
// destructor still runs and has to cope with a half-built object.
struct BenchSetup {
  std::string dir;
  std::vector<std::string> paths;
  std::string keyFile;
  pid_t dnsmasq = -1;
  DnsRouter router;
  DKIM_LIB* library = nullptr;
  std::string error;

  BenchSetup() {
    char pattern[] = "/tmp/brask-dkim-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      error = "mkdtemp";
      return;
    }
    dir = pattern;
    EVP_PKEY* key = EVP_RSA_gen(2048);
    BIO* pem = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(pem, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* pemData = nullptr;
    const long pemLength = BIO_get_mem_data(pem, &pemData);
    // The pointer leads into the BIO's own memory, so the text is copied before BIO_free.
    std::string privateKey(pemData, static_cast<size_t>(pemLength));
    BIO_free(pem);
    // With a null pointer i2d_PUBKEY allocates the buffer itself, hence the OPENSSL_free after
    // encoding.
    unsigned char* der = nullptr;
    const int derLength = i2d_PUBKEY(key, &der);
    const std::string publicKey = Base64(der, derLength);
    OPENSSL_free(der);
    EVP_PKEY_free(key);
    const std::string record = "v=DKIM1; k=rsa; p=" + publicKey;
    const std::string name = std::string(kSelector) + "._domainkey." + kDomain;

    keyFile = dir + "/keys";
    // The temporary stream closes at the end of the statement, so the key is on disk before the
    // library looks it up.
    std::ofstream(keyFile) << name << " " << record << "\n";

    library = dkim_init(nullptr, nullptr);
    dkim_query_t method = DKIM_QUERY_FILE;
    dkim_options(library, DKIM_OP_SETOPT, DKIM_OPTS_QUERYMETHOD, &method, sizeof method);
    dkim_options(library, DKIM_OP_SETOPT, DKIM_OPTS_QUERYINFO, keyFile.data(), keyFile.size());

    for (int i = 0; i < kInputs; ++i) {
      std::string message = MakeMessage(i);
      DKIM_STAT status = DKIM_STAT_OK;
      // The length of -1 signs the whole body.
      DKIM* signer = dkim_sign(library, reinterpret_cast<const unsigned char*>("bench"), nullptr,
                               reinterpret_cast<dkim_sigkey_t>(privateKey.data()),
                               reinterpret_cast<const unsigned char*>(kSelector),
                               reinterpret_cast<const unsigned char*>(kDomain), DKIM_CANON_RELAXED,
                               DKIM_CANON_RELAXED, DKIM_SIGN_RSASHA256, -1, &status);
      unsigned char header[4096];
      // The calls depend on this order: the message, a null chunk to mark its end, dkim_eom to
      // compute the signature, and only then the header. The 16 is the length of "DKIM-Signature:
      // ", which is written in front later and counts towards the width of the first line.
      if (signer == nullptr ||
          dkim_chunk(signer, reinterpret_cast<u_char*>(message.data()), message.size()) !=
              DKIM_STAT_OK ||
          dkim_chunk(signer, nullptr, 0) != DKIM_STAT_OK ||
          dkim_eom(signer, nullptr) != DKIM_STAT_OK ||
          dkim_getsighdr(signer, header, sizeof header, 16) != DKIM_STAT_OK) {
        error = "signing failed";
        return;
      }
      dkim_free(signer);
      std::string text = reinterpret_cast<char*>(header);
      std::string folded;
      // Puts a CR before each LF of the header value, as the message's own lines end in CR LF.
      for (char ch : text) {
        if (ch == '\n') {
          folded += '\r';
        }
        folded += ch;
      }
      paths.push_back(dir + "/m" + std::to_string(i) + ".eml");
      // The message must follow byte for byte as it was signed, hence the binary mode.
      std::ofstream(paths.back(), std::ios::binary) << "DKIM-Signature: " << folded << "\r\n"
                                                    << message;
    }

    const int port = FreePort();
    // One string of a TXT record holds at most 255 bytes, so the record is split. With a
    // 392-character key it has 18 + 392 = 410 bytes, giving strings of 200 and 210, which a
    // verifier joins again.
    std::vector<std::string> argv = DnsmasqCommand(
        port, {"--txt-record=" + name + "," + record.substr(0, 200) + "," + record.substr(200)});
    std::vector<char*> args;
    for (std::string& arg : argv) {
      // The pointers lead into the strings of argv, which must stay unchanged until the spawn. The
      // list has to end with a null pointer.
      args.push_back(arg.data());
    }
    args.push_back(nullptr);
    if (posix_spawn(&dnsmasq, args[0], nullptr, nullptr, args.data(), environ) != 0) {
      error = "dnsmasq did not start";
      return;
    }
    // A successful spawn does not mean that dnsmasq listens yet. This waits up to 250 * 20 ms = 5
    // seconds for it.
    for (int i = 0; i < 250 && !TcpUp(port); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    SetRunning(true);
    NetworkStartup();
    // The server text below holds only an address, so the port is set separately and beforehand.
    SetDnsServerPort(port);
    router.SetUseUdp(true);
    SharedString serversText;
    if (router.ConfigureDnsServers("127.0.0.1", serversText) != kDnsServersConfigured) {
      error = "no DNS server";
      return;
    }
    // Comes last, so verification only ever gets a router whose servers are configured.
    SetDkimDnsRouter(&router);
  }

  ~BenchSetup() {
    // The router is a member and is destroyed after this body, so the pointer to it is withdrawn
    // first.
    SetDkimDnsRouter(nullptr);
    // The pid stays -1 when setup ended before the spawn, and kill with -1 would signal every
    // process it may reach.
    if (dnsmasq > 0) {
      kill(dnsmasq, SIGTERM);
      waitpid(dnsmasq, nullptr, 0);
    }
    if (library != nullptr) {
      dkim_close(library);
    }
    for (const std::string& path : paths) {
      std::remove(path.c_str());
    }
    std::remove(keyFile.c_str());
    // rmdir removes only an empty folder, so the files have to go first.
    rmdir(dir.c_str());
  }
};

// The first benchmark to run builds the setup outside its timed loop. The second one reuses it,
// and it is torn down at exit.
BenchSetup& Setup() {
  static BenchSetup setup;
  return setup;
}

void BM_DkimVerifyMessage(benchmark::State& state) {
  BenchSetup& setup = Setup();
  if (!setup.error.empty()) {
    state.SkipWithError(setup.error.c_str());
    return;
  }
  std::vector<SharedString> paths;
  for (const std::string& path : setup.paths) {
    paths.emplace_back(path.c_str());
  }
  size_t i = 0;
  for (auto _ : state) {
    const int result = DkimVerifyMessage(paths[i++ % paths.size()], 0, 0);
    // Any other result ends the run with an error, so a quick failure is not reported as a fast
    // verification.
    if (result != kDkimValid) {
      state.SkipWithError(("verification result " + std::to_string(result)).c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_LibopendkimVerify(benchmark::State& state) {
  BenchSetup& setup = Setup();
  if (!setup.error.empty()) {
    state.SkipWithError(setup.error.c_str());
    return;
  }
  // Leaves ample room for a message of about 10 KB with its signature. A file above 64 KB would be
  // cut off and fail to verify.
  std::vector<unsigned char> buffer(64 * 1024);
  size_t i = 0;
  for (auto _ : state) {
    // The message is read from its file, as DkimVerifyMessage reads it.
    FILE* file = std::fopen(setup.paths[i++ % setup.paths.size()].c_str(), "rb");
    // A file that cannot be opened gives n = 0, and the empty message then fails below for want of
    // a signature.
    const size_t n = file == nullptr ? 0 : std::fread(buffer.data(), 1, buffer.size(), file);
    if (file != nullptr) {
      std::fclose(file);
    }
    DKIM_STAT status = DKIM_STAT_OK;
    DKIM* verifier = dkim_verify(setup.library, reinterpret_cast<const unsigned char*>("bench"),
                                 nullptr, &status);
    // A handle serves one message only, so creating and freeing it belongs to the measured cost.
    // The signature is checked in dkim_eom, after the null chunk has ended the message.
    if (verifier == nullptr || dkim_chunk(verifier, buffer.data(), n) != DKIM_STAT_OK ||
        dkim_chunk(verifier, nullptr, 0) != DKIM_STAT_OK ||
        dkim_eom(verifier, nullptr) != DKIM_STAT_OK) {
      state.SkipWithError("libopendkim did not verify");
      if (verifier != nullptr) {
        dkim_free(verifier);
      }
      break;
    }
    dkim_free(verifier);
  }
  state.SetItemsProcessed(state.iterations());
}

// CPU time is the library's default measure, so the work dnsmasq does in its own process and the
// wait for its answer are not counted.
BENCHMARK(BM_DkimVerifyMessage);
BENCHMARK(BM_LibopendkimVerify);

} // namespace
} // namespace brask
