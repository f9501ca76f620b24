// bench-libs: classifiers
// Bayes scoring by Robinson's method with word gathering, on a synthetic corpus of wanted mail and
// spam written by bench/bayes_corpus.py (fixed seed, 512 messages, median about 10 KB). The word
// tables (maximum 100,000 words) learn one half of the corpus; the other half (256 messages) is
// rated. The reference, bogofilter in bulk mode with a word list of its own trained on the same
// half (bench/bogofilter_reference.sh installs and runs it), rates the same files in the same run.
//
// BM_BayesParseAndScore: per iteration every test file parsed and scored. Counters:
// "cpu_s_per_msg", "bogofilter_cpu_s_per_msg" (0 when it cannot run) and "vs_bogofilter".
// BM_BayesScoreOnly: the scoring step alone on the parsed messages, threads 1 and 8 scoring at
// once on the shared tables (each table lookup takes that table's lock). Counter
// "cpu_ms_per_10kb": CPU time per 10 KB of message file.
#include "classifiers/bayes_word_table.h"
#include "config/app_context.h"
#include "mailformat/mail_message.h"
#include "mailformat/mime_parser.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "mail_corpus.h"

namespace brask {
namespace {

constexpr int kMessages = 512;
constexpr int64_t kBudget = 10240;
constexpr int32_t kRobinson = 1;

double CpuSeconds() {
  return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

struct ParsedMessage {
  MailMessage message;
};

bool Parse(const std::string& path, MailMessage& out) {
  MimeParser parser(true);
  int32_t counter = 0;
  const uint64_t options = 0;
  return ParseMessageFile(parser, SharedString(path.c_str()), out, &counter, false, &options) == 0;
}

int32_t Rate(BayesWordTables& tables, const MailMessage& message) {
  BayesWordTable messageWords;
  return tables.Score(message.subject, message.textLines, message.htmlLines, messageWords,
                      kRobinson, kBudget, true);
}

struct Corpus {
  std::filesystem::path folder;
  std::vector<std::string> testPaths;
  std::vector<std::unique_ptr<ParsedMessage>> tests;
  BayesWordTables tables;
  double testBytes = 0;
  double bogofilterSeconds = 0;

  Corpus() {
    char pattern[] = "/tmp/brask-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      std::abort();
    }
    folder = pattern;
    std::filesystem::create_directory(folder / "tmp");
    std::filesystem::create_directory(folder / "mail");
    setenv("BRASK_HOME", folder.c_str(), 1); // NOLINT(concurrency-mt-unsafe): one thread
    unsetenv("TEMP");                        // NOLINT(concurrency-mt-unsafe)
    CreateAppContext()->AddTempFolderCandidate(SharedString((folder / "tmp/").c_str()));
    const std::string generate = "python3 " BRASK_BENCH_DIR "/bayes_corpus.py " +
                                 (folder / "mail").string() + " " + std::to_string(kMessages);
    if (std::system(generate.c_str()) != 0) { // NOLINT(cert-env33-c): a fixed benchmark command
      std::abort();
    }
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "mail")) {
      paths.push_back(entry.path().string());
    }
    std::sort(paths.begin(), paths.end());
    tables.SetMaxWords(100000);
    std::ofstream trainList(folder / "train.txt");
    std::ofstream testList(folder / "test.txt");
    for (size_t i = 0; i < paths.size(); ++i) {
      auto parsed = std::make_unique<ParsedMessage>();
      if (!Parse(paths[i], parsed->message)) {
        std::abort();
      }
      if (i % 4 < 2) { // half of the wanted mail and half of the spam learn
        BayesWordTable messageWords;
        tables.Score(parsed->message.subject, parsed->message.textLines, parsed->message.htmlLines,
                     messageWords, kRobinson, kBudget, true);
        const bool spam = paths[i].find("/spam-") != std::string::npos;
        (spam ? tables.BadWords() : tables.GoodWords()).MergeFrom(messageWords);
        trainList << paths[i] << "\n";
      } else {
        testBytes += static_cast<double>(std::filesystem::file_size(paths[i]));
        testPaths.push_back(paths[i]);
        tests.push_back(std::move(parsed));
        testList << paths[i] << "\n";
      }
    }
    trainList.close();
    testList.close();
    bogofilterSeconds = BogofilterSeconds();
  }

  ~Corpus() {
    DeleteAppContext();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  // CPU seconds per message of the reference over the test files; 0 when it cannot run.
  double BogofilterSeconds() const {
    const std::string command = "bash " BRASK_BENCH_DIR "/bogofilter_reference.sh " +
                                (folder / "train.txt").string() + " " +
                                (folder / "test.txt").string();
    return bench::CommandSeconds(command);
  }
};

Corpus& SharedCorpus() {
  static Corpus corpus;
  return corpus;
}

void BM_BayesParseAndScore(benchmark::State& state) {
  Corpus& corpus = SharedCorpus();
  double cpu = 0;
  for (auto _ : state) {
    const double start = CpuSeconds();
    for (const std::string& path : corpus.testPaths) {
      MailMessage message;
      if (!Parse(path, message)) {
        state.SkipWithError("a message did not parse");
        return;
      }
      benchmark::DoNotOptimize(Rate(corpus.tables, message));
    }
    cpu += CpuSeconds() - start;
  }
  const double ours = cpu / static_cast<double>(state.iterations() * corpus.testPaths.size());
  state.counters["cpu_s_per_msg"] = ours;
  state.counters["bogofilter_cpu_s_per_msg"] = corpus.bogofilterSeconds;
  state.counters["vs_bogofilter"] =
      corpus.bogofilterSeconds > 0 ? ours / corpus.bogofilterSeconds : 0;
}

// The CPU time of the calling thread alone.
double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BM_BayesScoreOnly(benchmark::State& state) {
  Corpus& corpus = SharedCorpus();
  double cpu = 0;
  for (auto _ : state) {
    const double start = ThreadCpuSeconds();
    for (const auto& parsed : corpus.tests) {
      benchmark::DoNotOptimize(Rate(corpus.tables, parsed->message));
    }
    cpu += ThreadCpuSeconds() - start;
  }
  const double tenKbUnits = corpus.testBytes / 10240.0;
  state.counters["cpu_ms_per_10kb"] =
      benchmark::Counter(1000.0 * cpu / (static_cast<double>(state.iterations()) * tenKbUnits),
                         benchmark::Counter::kAvgThreads);
}

BENCHMARK(BM_BayesParseAndScore)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_BayesScoreOnly)->Unit(benchmark::kMillisecond)->MinTime(2)->Threads(1)->Threads(8);

} // namespace
} // namespace brask
