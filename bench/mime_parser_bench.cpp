// bench-libs: mailformat
// ParseMessageFile over a corpus of 20 MB (64 different messages: plain text, HTML with a text
// alternative, base64 attachments, quoted-printable parts) against a plain line-by-line read of
// the same files in the same iteration. The counter "vs_plain_read" is the parsing time divided by
// the plain reading time; "python_email_s" is the time python3's email package takes to parse the
// corpus and decode every part once (measured once, printed beside for comparison).
// BM_ParseZipMessages parses a second corpus of 64 messages, each with a zip attachment of
// several text entries and a nested zip (written by python3's zipfile), without the archive
// options, with the listing (nested archives unpacked) and with every entry unpacked; its counter
// "vs_unlisted" is each time divided by the time of the same corpus parsed without the options.
#include "config/app_context.h"
#include "foundation/base64.h"
#include "mailformat/mail_message.h"
#include "mailformat/mime_parser.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "mail_corpus.h"

namespace brask {
namespace {

constexpr int kMessages = 64;
constexpr size_t kTotalBytes = 20u << 20;
constexpr size_t kMessageBytes = kTotalBytes / kMessages;

const char* const kWords[] = {"Gr\xfc\xdf"
                              "e",
                              "mail",
                              "gateway",
                              "delivery",
                              "Stra\xdf"
                              "e",
                              "relay",
                              "queue",
                              "spool",
                              "K\xf6ln",
                              "header"};

std::string TextLines(std::mt19937& random, size_t size) {
  std::string text;
  size_t column = 0;
  while (text.size() < size) {
    const std::string word = kWords[random() % 10];
    if (column + word.size() > 72) {
      text += "\r\n";
      column = 0;
    }
    text += word + ' ';
    column += word.size() + 1;
  }
  return text + "\r\n";
}

std::string QuotedPrintable(std::mt19937& random, size_t size) {
  std::string text;
  size_t column = 0;
  while (text.size() < size) {
    const unsigned char ch = static_cast<unsigned char>(kWords[random() % 10][random() % 4]);
    char piece[4];
    const int n = ch >= 0x80 || ch == '=' ? std::snprintf(piece, sizeof piece, "=%02X", ch)
                                          : std::snprintf(piece, sizeof piece, "%c", ch);
    if (column + static_cast<size_t>(n) > 75) {
      text += "=\r\n";
      column = 0;
    }
    text.append(piece, static_cast<size_t>(n));
    column += static_cast<size_t>(n);
  }
  return text + "\r\n";
}

std::string Base64(std::mt19937& random, size_t size) {
  std::string bytes(size * 3 / 4, '\0');
  for (char& ch : bytes) {
    ch = static_cast<char>(random());
  }
  SharedString encoded;
  (void)Base64Encode(bytes.data(), static_cast<int32_t>(bytes.size()), encoded);
  std::string text;
  for (int32_t at = 0; at < encoded.Length(); at += 76) {
    text.append(encoded.Data() + at, static_cast<size_t>(std::min(76, encoded.Length() - at)));
    text += "\r\n";
  }
  return text;
}

// One message of about kMessageBytes; the shape rotates with the index.
std::string Message(std::mt19937& random, int index) {
  std::string m = "Received: from relay.example.org (relay [192.0.2.7]) by gw\r\n"
                  "From: Anna <anna@example.org>\r\nTo: bob@example.net, carl@example.net\r\n"
                  "Subject: =?iso-8859-1?q?Gr=FC=DFe?= " +
                  std::to_string(index) +
                  "\r\nDate: Tue, 3 Mar 2009 10:15:00 -0500\r\nMIME-Version: 1.0\r\n";
  const size_t size = kMessageBytes;
  switch (index % 4) {
  case 0: // plain text
    return m + "Content-Type: text/plain; charset=iso-8859-1\r\n\r\n" + TextLines(random, size);
  case 1: // HTML with a text alternative
    return m +
           "Content-Type: multipart/alternative; boundary=alt\r\n\r\n--alt\r\n"
           "Content-Type: text/plain; charset=iso-8859-1\r\n\r\n" +
           TextLines(random, size / 3) +
           "--alt\r\nContent-Type: text/html; charset=iso-8859-1\r\n"
           "Content-Transfer-Encoding: quoted-printable\r\n\r\n<html><body><p>" +
           QuotedPrintable(random, size * 2 / 3) + "</p></body></html>\r\n--alt--\r\n";
  case 2: // text and a base64 attachment
    return m +
           "Content-Type: multipart/mixed; boundary=mix\r\n\r\n--mix\r\n"
           "Content-Type: text/plain\r\n\r\n" +
           TextLines(random, size / 8) +
           "--mix\r\nContent-Type: application/pdf; name=plan.pdf\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\n" +
           Base64(random, size * 7 / 8) + "--mix--\r\n";
  default: // quoted-printable text and a quoted-printable attachment
    return m +
           "Content-Type: multipart/mixed; boundary=mix\r\n\r\n--mix\r\n"
           "Content-Type: text/plain; charset=iso-8859-1\r\n"
           "Content-Transfer-Encoding: quoted-printable\r\n\r\n" +
           QuotedPrintable(random, size / 2) +
           "--mix\r\nContent-Type: text/plain; name=notes.txt\r\n"
           "Content-Disposition: attachment\r\nContent-Transfer-Encoding: "
           "quoted-printable\r\n\r\n" +
           QuotedPrintable(random, size / 2) + "--mix--\r\n";
  }
}

// The bytes of a file; aborts when it cannot be read.
std::string FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::abort();
  }
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes zip0.zip .. zip63.zip into folder with python3's zipfile: about 160 KB of text each in
// eight entries (different texts per archive), and a nested zip of two entries.
void WriteZips(const std::filesystem::path& folder) {
  const std::string script = (folder / "zips.py").string();
  std::ofstream(script) << "import io, random, sys, zipfile\n"
                           "words = ['mail', 'gateway', 'relay', 'queue', 'spool', 'header']\n"
                           "for i in range(64):\n"
                           "    r = random.Random(i)\n"
                           "    text = lambda n: ' '.join(r.choice(words) for _ in range(n))\n"
                           "    inner = io.BytesIO()\n"
                           "    with zipfile.ZipFile(inner, 'w', zipfile.ZIP_DEFLATED) as z:\n"
                           "        z.writestr('a.txt', text(2000))\n"
                           "        z.writestr('b.exe', text(2000))\n"
                           "    with zipfile.ZipFile(sys.argv[1] + f'/zip{i}.zip', 'w',\n"
                           "                         zipfile.ZIP_DEFLATED) as z:\n"
                           "        for j in range(8):\n"
                           "            z.writestr(f'doc{j}.txt', text(3000))\n"
                           "        z.writestr('inner.zip', inner.getvalue())\n";
  // The working folder may be one that an earlier benchmark removed.
  std::filesystem::current_path(folder);
  const std::string command = "python3 " + script + " " + folder.string();
  if (std::system(command.c_str()) != 0) { // NOLINT(cert-env33-c): a fixed benchmark command
    std::abort();
  }
}

// A message with a short text and the zip as a base64 attachment.
std::string ZipMessage(const std::string& zip, int index) {
  SharedString encoded;
  (void)Base64Encode(zip.data(), static_cast<int32_t>(zip.size()), encoded);
  std::string m = "From: Anna <anna@example.org>\r\nTo: bob@example.net\r\nSubject: files " +
                  std::to_string(index) +
                  "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=mix\r\n"
                  "\r\n--mix\r\nContent-Type: text/plain\r\n\r\nThe files.\r\n--mix\r\n"
                  "Content-Type: application/zip; name=files.zip\r\n"
                  "Content-Transfer-Encoding: base64\r\n\r\n";
  for (int32_t at = 0; at < encoded.Length(); at += 76) {
    m.append(encoded.Data() + at, static_cast<size_t>(std::min(76, encoded.Length() - at)));
    m += "\r\n";
  }
  return m + "--mix--\r\n";
}

struct Corpus {
  std::filesystem::path folder;
  std::vector<std::string> paths;

  Corpus(const Corpus&) = delete;
  Corpus& operator=(const Corpus&) = delete;

  // The mixed corpus, or with zips the corpus of zip attachments.
  explicit Corpus(bool zips = false) {
    char pattern[] = "/tmp/brask-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      std::abort();
    }
    folder = pattern;
    std::filesystem::create_directory(folder / "tmp");
    if (zips) {
      WriteZips(folder);
    }
    std::mt19937 random(17);
    for (int i = 0; i < kMessages; ++i) {
      const std::string path = (folder / ("message" + std::to_string(i) + ".eml")).string();
      std::ofstream(path, std::ios::binary)
          << (zips ? ZipMessage(FileBytes(folder / ("zip" + std::to_string(i) + ".zip")), i)
                   : Message(random, i));
      paths.push_back(path);
    }
  }

  ~Corpus() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

using Clock = std::chrono::steady_clock;

double PlainRead(const Corpus& corpus) {
  const auto start = Clock::now();
  for (const std::string& path : corpus.paths) {
    DiskFile file(SharedString(path.c_str()));
    if (!file.Open(kFileModeRead)) {
      std::abort();
    }
    SharedString line;
    while (file.ReadLine(line)) {
      benchmark::DoNotOptimize(line.Data());
    }
    (void)file.Close();
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double ParseAll(const Corpus& corpus, uint64_t options = kParseReceivedHosts) {
  const auto start = Clock::now();
  for (const std::string& path : corpus.paths) {
    MimeParser parser(true);
    MailMessage message;
    int32_t counter = 0;
    if (ParseMessageFile(parser, SharedString(path.c_str()), message, &counter, false, &options) !=
        0) {
      std::abort();
    }
    benchmark::DoNotOptimize(message.textLines.Count());
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds python3's email package takes to parse the corpus and decode every leaf part; 0 when
// python3 cannot be run.
double PythonSeconds(const Corpus& corpus) {
  const std::string script = (corpus.folder / "read.py").string();
  std::ofstream(script) << "import email, sys, time\n"
                           "start = time.perf_counter()\n"
                           "for path in sys.argv[1:]:\n"
                           "    with open(path, 'rb') as f:\n"
                           "        m = email.message_from_binary_file(f)\n"
                           "    for p in m.walk():\n"
                           "        if not p.is_multipart():\n"
                           "            p.get_payload(decode=True)\n"
                           "print(time.perf_counter() - start)\n";
  std::string command = "python3 " + script;
  for (const std::string& path : corpus.paths) {
    command += " " + path;
  }
  return bench::CommandSeconds(command);
}

void BM_ParseMessageFile(benchmark::State& state) {
  const Corpus corpus;
  setenv("BRASK_HOME", corpus.folder.c_str(), 1); // NOLINT(concurrency-mt-unsafe): one thread
  unsetenv("TEMP");                               // NOLINT(concurrency-mt-unsafe)
  AppContext* context = CreateAppContext();
  context->AddTempFolderCandidate(SharedString((corpus.folder / "tmp/").c_str()));
  double plain = 0;
  double parsing = 0;
  for (auto _ : state) {
    plain += PlainRead(corpus);
    const double seconds = ParseAll(corpus);
    parsing += seconds;
    state.SetIterationTime(seconds);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotalBytes));
  state.counters["vs_plain_read"] = parsing / plain;
  state.counters["python_email_s"] = PythonSeconds(corpus);
  state.counters["ours_s"] = parsing / static_cast<double>(state.iterations());
  DeleteAppContext();
}

BENCHMARK(BM_ParseMessageFile)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

// Argument 0: no archive options, 1: listing with nested archives unpacked, 2: every entry
// unpacked.
void BM_ParseZipMessages(benchmark::State& state) {
  const Corpus corpus(true);
  setenv("BRASK_HOME", corpus.folder.c_str(), 1); // NOLINT(concurrency-mt-unsafe): one thread
  unsetenv("TEMP");                               // NOLINT(concurrency-mt-unsafe)
  AppContext* context = CreateAppContext();
  context->AddTempFolderCandidate(SharedString((corpus.folder / "tmp/").c_str()));
  const uint64_t archiveOptions[] = {0, kParseListArchives,
                                     kParseListArchives | kParseExtractArchives};
  const uint64_t options = kParseReceivedHosts | archiveOptions[state.range(0)];
  double unlisted = 0;
  double parsing = 0;
  for (auto _ : state) {
    unlisted += ParseAll(corpus);
    const double seconds = ParseAll(corpus, options);
    parsing += seconds;
    state.SetIterationTime(seconds);
  }
  state.counters["vs_unlisted"] = parsing / unlisted;
  state.counters["ours_s"] = parsing / static_cast<double>(state.iterations());
  DeleteAppContext();
}

BENCHMARK(BM_ParseZipMessages)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2);

} // namespace
} // namespace brask
