// bench-libs: pipeline
// The content checks of one message (200 subject, text and HTML entries, 50 attachment patterns,
// every exploit and image-spam test on) over 1,000 messages parsed beforehand, against GNU
// "grep -F -i -c -f" with the same 200 strings over the same bodies (each message's text and HTML
// source in a file of its own), in the same iteration. The 1,000 messages are all different:
// bodies of about 4 KB from their own seeds, an HTML alternative, two attachments. The listed
// strings are absent, so both searches read everything. The counter "vs_grep" is the checks'
// time divided by grep's (the target is at most 5).
#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/text_replace.h"
#include "mailformat/html_to_text.h"
#include "mailformat/mime_parser.h"
#include "pipeline/content_checks.h"

#include <benchmark/benchmark.h>
#include <stdio.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_context.h"
#include "bench/mail_corpus.h"

namespace {

using namespace brask;

constexpr int kMessages = 1000;
constexpr size_t kBodyBytes = 4096;
constexpr int kStrings = 200;
constexpr int kAttachmentPatterns = 50;

WideString Widen(const std::string& text) {
  return TextSlice(text.data(), static_cast<int32_t>(text.size())).Latin1ToWide();
}

// The HTML alternative of a body.
std::string Html(const std::string& body) {
  std::string html = "<html><body><p>";
  for (char ch : body) {
    html += ch == '\n' ? std::string("<br>\n") : std::string(1, ch);
  }
  return html + "</p></body></html>\r\n";
}

std::string Message(int index, const std::string& body) {
  const std::string html = Html(body);
  const std::string n = std::to_string(index);
  return "From: sender" + n + "@sender.example\r\nTo: bob@corp.example\r\nSubject: Report " + n +
         " about the quarterly numbers\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=mix\r\n\r\n"
         "--mix\r\nContent-Type: multipart/alternative; boundary=alt\r\n\r\n"
         "--alt\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n" +
         body + "\r\n--alt\r\nContent-Type: text/html; charset=us-ascii\r\n\r\n" + html +
         "--alt--\r\n"
         "--mix\r\nContent-Type: application/octet-stream; name=report" +
         n + ".pdf\r\nContent-Disposition: attachment; filename=report" + n +
         ".pdf\r\n\r\n%PDF-1.4\r\n"
         "--mix\r\nContent-Type: text/plain; name=notes" +
         n + ".txt\r\nContent-Disposition: attachment; filename=notes" + n +
         ".txt\r\n\r\nnotes\r\n--mix--\r\n";
}

struct Corpus {
  std::filesystem::path folder;
  std::vector<std::string> bodyFiles;
  std::vector<std::unique_ptr<MimeParser>> parsers;
  std::vector<std::unique_ptr<InboundMessageState>> states;
  std::string stringsFile;

  Corpus(const Corpus&) = delete;
  Corpus& operator=(const Corpus&) = delete;

  Corpus() {
    folder = bench::CreateBenchContext();
    const uint64_t options = kParseListArchives | kParseExtractArchives;
    for (int i = 0; i < kMessages; ++i) {
      const std::string body = bench::MailBody(kBodyBytes, static_cast<uint32_t>(9000 + i));
      const std::string path = (folder / ("m" + std::to_string(i) + ".eml")).string();
      std::ofstream(path, std::ios::binary) << Message(i, body);
      auto state = std::make_unique<InboundMessageState>();
      parsers.push_back(std::make_unique<MimeParser>(true));
      int32_t counter = 0;
      if (ParseMessageFile(*parsers.back(), SharedString(path.c_str()), state->message, &counter,
                           false, &options) != 0) {
        std::abort();
      }
      state->joinedText = JoinWideWords(state->message.textLines);
      state->joinedHtml = JoinWideWords(state->message.htmlLines);
      WideStringArray htmlText;
      (void)HtmlToText(state->message.htmlLines, htmlText);
      state->joinedHtmlText = JoinWideWords(htmlText);
      states.push_back(std::move(state));
      // The same bodies for grep: the text and the HTML source.
      const std::string bodyFile = (folder / ("b" + std::to_string(i) + ".txt")).string();
      std::ofstream(bodyFile, std::ios::binary) << body << "\n" << Html(body);
      bodyFiles.push_back(bodyFile);
    }
    DeleteAppContext();
  }

  ~Corpus() {
    states.clear();
    parsers.clear();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

void BM_ContentChecks(benchmark::State& state) {
  Corpus corpus;
  ConfigStore config(SharedString("brask.ini"));
  RegisterConfigKeysOn(config);
  // Absent strings: words of another vocabulary with a suffix no body holds.
  const std::vector<std::string> words = bench::Vocabulary(kStrings, 97);
  WideStringArray strings;
  std::string stringsText;
  for (const std::string& word : words) {
    strings.Append(Widen(word + "zq"));
    stringsText += word + "zq\n";
  }
  corpus.stringsFile = (corpus.folder / "strings.txt").string();
  std::ofstream(corpus.stringsFile) << stringsText;
  WideStringArray attachmentPatterns;
  for (int i = 0; i < kAttachmentPatterns; ++i) {
    attachmentPatterns.Append(Widen(i % 2 == 0 ? "*.x" + std::to_string(i) : ".e" + words[i]));
  }
  using namespace keyname;
  bool ok = config.SetWideStringListByName(InboundBlockSubject, strings) &&
            config.SetWideStringListByName(InboundBlockText, strings) &&
            config.SetWideStringListByName(InboundBlockHTML, strings) &&
            config.SetWideStringListByName(InboundBlockAtt, attachmentPatterns);
  for (const char* key : {InboundBlockSubjectCaseSensitive, InboundBlockTextCaseSensitive,
                          InboundBlockHTMLCaseSensitive}) {
    ok = ok && config.SetBoolByName(key, 0); // grep -i ignores case too
  }
  for (const char* key : {InboundBlockAttAdvAll, InboundBlockEMP, InboundBlockMBP, InboundBlockAPD,
                          InboundBlockRRZ, InboundBlockGRE, InboundBlockMLP}) {
    ok = ok && config.SetBoolByName(key, 1);
  }
  if (!ok) {
    state.SkipWithError("settings");
    return;
  }
  const StringArray noPatterns;
  const WideStringArray noTexts;
  const ContentRuleLists rules{noPatterns, noTexts, noPatterns, noTexts,
                               noPatterns, noTexts, noPatterns, noPatterns};
  const SpoolMessage entry;
  std::string grep = "grep -F -i -c -f '" + corpus.stringsFile + "'";
  for (const std::string& file : corpus.bodyFiles) {
    grep += " '" + file + "'";
  }
  grep += " > /dev/null; echo $?";
  using Clock = std::chrono::steady_clock;
  double ours = 0;
  double reference = 0;
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    int32_t found = 0;
    for (const auto& message : corpus.states) {
      message->reasons.fill(0);
      for (auto* check : {CheckSubject, CheckText, CheckHtml, CheckAttachment, CheckExploit,
                          CheckHeaderRules, CheckImageSpam, CheckCharset}) {
        check(config, rules, entry, *message);
      }
      for (int32_t reason : message->reasons) {
        found += reason;
      }
    }
    const Clock::time_point t1 = Clock::now();
    FILE* pipe = popen(grep.c_str(), "r"); // NOLINT(cert-env33-c): a fixed command
    int status = -1;
    if (pipe == nullptr || std::fscanf(pipe, "%d", &status) != 1) {
      status = -1;
    }
    if (pipe != nullptr) {
      (void)pclose(pipe);
    }
    const Clock::time_point t2 = Clock::now();
    // grep exits 1 when no line matched: every string is absent, as for the checks.
    if (found != 0 || status != 1) {
      state.SkipWithError("a string was found, or grep did not run");
      break;
    }
    const double seconds = std::chrono::duration<double>(t1 - t0).count();
    ours += seconds;
    reference += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(seconds);
  }
  state.counters["vs_grep"] = reference > 0 ? ours / reference : 0;
  state.counters["grep_ms"] = reference * 1000 / static_cast<double>(state.iterations());
}

BENCHMARK(BM_ContentChecks)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

} // namespace
