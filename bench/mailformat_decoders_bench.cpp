// bench-libs: mailformat
// Decoding base64 and quoted-printable parts of 10 MB in all (64 different parts per pass),
// against a plain read of the same part files line by line in the same iteration. The counter
// "vs_plain_read" is the decoding time divided by the plain reading time.
#include "foundation/base64.h"
#include "mailformat/mime_parser.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace brask {
namespace {

// The total divides evenly, so each part is built to 163840 bytes before its delimiter line.
constexpr int kParts = 64;
constexpr size_t kTotalBytes = 10u << 20;

// Encoded part bodies, each followed by its delimiter line.
std::string Base64Part(std::mt19937& random, size_t size) {
  // Base64 turns 3 bytes into 4 characters, so a size of 163840 needs 122880 random bytes; the
  // line ends come on top of that.
  std::string bytes(size * 3 / 4, '\0');
  for (char& ch : bytes) {
    ch = static_cast<char>(random());
  }
  SharedString encoded;
  (void)Base64Encode(bytes.data(), static_cast<int32_t>(bytes.size()), encoded);
  std::string part;
  // Lines carry 76 characters, the longest MIME allows for base64; the min keeps the last, shorter
  // line inside the encoded text.
  for (int32_t at = 0; at < encoded.Length(); at += 76) {
    part.append(encoded.Data() + at, static_cast<size_t>(std::min(76, encoded.Length() - at)));
    part += "\r\n";
  }
  return part + "--frontier--\r\n";
}

std::string QuotedPrintablePart(std::mt19937& random, size_t size) {
  static const char* const kWords[] = {"Gr=FC=DFe", "mail",  "gateway", "=3D",    "Stra=DFe",
                                       "relay",     "queue", "spool",   "K=F6ln", "header"};
  std::string part;
  size_t column = 0;
  while (part.size() < size) {
    const std::string word = kWords[random() % 10];
    // Words are added whole, so an escape such as =FC is never split across lines. Stopping at 75
    // columns, trailing space included, leaves room for the "=" of a soft break within the limit
    // of 76.
    if (column + word.size() + 1 > 75) {
      // About one break in three is a real line end; the others are soft breaks that decoding has
      // to join.
      part += random() % 3 == 0 ? "\r\n" : "=\r\n";
      column = 0;
    }
    part += word;
    part += ' ';
    column += word.size() + 1;
  }
  return part + "\r\n--frontier--\r\n";
}

// Owns a temporary folder with the encoded parts for as long as a benchmark runs; Pass also writes
// its output there.
struct PartFiles {
  std::filesystem::path folder;
  std::vector<std::string> paths;

  // A copy's destructor would remove the folder while the other object still uses it.
  PartFiles(const PartFiles&) = delete;
  PartFiles& operator=(const PartFiles&) = delete;

  explicit PartFiles(bool base64) {
    // mkdtemp replaces the X's in place, so this must be a writable array.
    char pattern[] = "/tmp/brask-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      std::abort();
    }
    folder = pattern;
    // One generator with a fixed seed runs through all parts: they differ from each other but are
    // the same in every run.
    std::mt19937 random(base64 ? 11 : 13);
    for (int i = 0; i < kParts; ++i) {
      const size_t size = kTotalBytes / kParts;
      const std::string path = (folder / ("part" + std::to_string(i))).string();
      std::ofstream(path, std::ios::binary)
          << (base64 ? Base64Part(random, size) : QuotedPrintablePart(random, size));
      paths.push_back(path);
    }
  }

  ~PartFiles() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

using Clock = std::chrono::steady_clock;

// One pass over every part file: decode (or, with decode false, copy the lines unchanged to the
// output). Returns the seconds taken.
double Pass(const PartFiles& files, bool decode, bool base64) {
  const auto start = Clock::now();
  for (const std::string& path : files.paths) {
    MimeParser parser;
    parser.MessageFile().SetPath(SharedString(path.c_str()));
    DiskFile output(SharedString((files.folder / "out").string().c_str()));
    if (!parser.MessageFile().Open(kFileModeRead) || !output.Open(kFileModeCreate)) {
      std::abort();
    }
    output.EnableWriteBuffer();
    // The files hold a bare body without headers, so the parser is told the boundary by hand;
    // "--frontier--" then ends the part.
    parser.PushMultipart(SharedString("frontier"), kMultipartOther);
    if (!decode) {
      SharedString line;
      bool delimiter = false;
      while (parser.ReadPartLine(line, delimiter)) {
        benchmark::DoNotOptimize(output.Write(line.Data(), line.Length()));
      }
    } else if (base64) {
      bool ascii = true;
      parser.DecodeBase64Part(output, ascii);
    } else {
      parser.DecodeQuotedPrintablePart(output, false);
    }
    // Closing falls inside the timed span, so writes still buffered count for both kinds of pass.
    benchmark::DoNotOptimize(output.Close());
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void DecodeAgainstPlainRead(benchmark::State& state, bool base64) {
  const PartFiles files(base64);
  double plain = 0;
  double decoding = 0;
  for (auto _ : state) {
    // The plain pass is summed separately and stays out of the iteration time.
    plain += Pass(files, false, base64);
    const double seconds = Pass(files, true, base64);
    decoding += seconds;
    state.SetIterationTime(seconds);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotalBytes));
  // A ratio of sums: plain passes of 20 and 20 ms with decoding passes of 30 and 50 ms give 2.
  state.counters["vs_plain_read"] = decoding / plain;
}

void BM_Base64Parts(benchmark::State& state) {
  DecodeAgainstPlainRead(state, true);
}

void BM_QuotedPrintableParts(benchmark::State& state) {
  DecodeAgainstPlainRead(state, false);
}

// Manual time makes the library use the decoding seconds from SetIterationTime instead of the
// whole loop body.
BENCHMARK(BM_Base64Parts)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_QuotedPrintableParts)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace
} // namespace brask
