// bench-libs: gateway_core
// Outbound throughput with the outbound checks on, against the same worker with them off, in
// one run: each iteration processes one received message through OutboundWorker with typical
// check lists (blocked subject, text and HTML strings, sender and recipient patterns, attachment
// names, every exploit test, the delivery-report check, the size and attachment-count limits, the
// global exclusions; no virus scanner) and the next message with every check off, from "MSG-IN"
// to the delivery queue. 64 different messages of about 20 KB (text, HTML and a small
// attachment) rotate. Writing the received message and its control file and removing the queued
// output are not timed; the two runs alternate at going first. The
// counter "checks_on_vs_off" is the time without the checks divided by the time with them: the
// throughput with the checks as a share of the throughput without (the target is at least 0.8).
// The worker writes its files durably, so the wall-clock times hold the disk's flushes; the
// counter "cpu_on_vs_off" is the same ratio of the worker thread's processor time, which shows
// the checks' own cost apart from the disk.
#include "config/app_context.h"
#include "foundation/charset.h"
#include "mailformat/spool_folders.h"
#include "pipeline/outbound_worker.h"

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_gateway.h"

namespace {

using namespace brask;

constexpr int kMessages = 64;
constexpr size_t kTextBytes = 12 * 1024;

std::string Words(uint32_t seed, size_t bytes) {
  std::string text;
  std::string line;
  while (text.size() < bytes) {
    line.clear();
    for (int i = 0; i < 72; ++i) {
      seed = seed * 1103515245U + 12345U;
      const uint32_t pick = (seed >> 16) % 27;
      line += pick == 26 ? ' ' : static_cast<char>('a' + pick);
    }
    text += line + "\r\n";
  }
  return text;
}

// A message of about 20 KB: text, the same text as HTML, and a small attachment.
std::string Message(int index) {
  const std::string n = std::to_string(index);
  const std::string words = Words(static_cast<uint32_t>(index) * 2654435761U + 1, kTextBytes / 2);
  return "Received: from client" + n + ".corp.example ([10.0.0." + n +
         "])\r\n\tby mail.corp.example; Sun, 13 Dec 2026 10:00:00 +0000\r\n"
         "From: Sender " +
         n + " <sender" + n + "@corp.example>\r\nTo: partner" + n +
         "@partner.example\r\nSubject: Quarterly report " + n +
         "\r\nDate: Sun, 13 Dec 2026 10:00:00 +0000\r\nMessage-ID: <o" + n +
         "@corp.example>\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"m1\"\r\n\r\n"
         "--m1\r\nContent-Type: multipart/alternative; boundary=\"a1\"\r\n\r\n"
         "--a1\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n" +
         words + "--a1\r\nContent-Type: text/html; charset=us-ascii\r\n\r\n<html><body><p>" +
         words + "</p></body></html>\r\n--a1--\r\n" +
         "--m1\r\nContent-Type: application/pdf; name=\"report" + n +
         ".pdf\"\r\nContent-Disposition: attachment; filename=\"report" + n +
         ".pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
         "JVBERi0xLjQKJcfsj6IKNSAwIG9iago8PC9MZW5ndGggNiAwIFI+PgpzdHJlYW0K\r\n--m1--\r\n";
}

double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Setting {
  const char* key;
  const char* on; // list entries separated by '|'
};

// Typical outbound check settings.
const Setting kChecks[] = {
    {"OutboundBlockSubject", "confidential|internal only|password|do not forward|salary|"
                             "secret|restricted|private and confidential|not for release|draft"},
    {"OutboundBlockText", "strictly confidential|internal use only|not for distribution|"
                          "password:|credit card number|account number|social security|"
                          "trade secret|under embargo|company restricted|iban:|pin code"},
    {"OutboundBlockHTML", "<script|javascript:|onload=|<iframe|<object"},
    {"OutboundBlockFromAddress", "noreply@corp.example|*@test.corp.example|robot@corp.example"},
    {"OutboundBlockToAddress", "*@competitor.example|*@rival.example|leaks@*|*@pastebin.example"},
    {"OutboundBlockAtt", "*.exe|*.scr|*.com|*.bat|*.cmd|*.pif|*.vbs|*.js|*.jar|*.msi|*.ps1"},
    {"OutboundExclSubject", "newsletter|out of office"},
    {"OutboundExclText", "unsubscribe here"},
    {"OutboundBlockAttAdvAll", "1"},
    {"OutboundBlockDSN", "1"},
    {"OutboundSizeLimit", "10485760"},
    {"SMTPMaxAttCount", "50"},
};

bool Apply(ConfigStore& config, bool on) {
  bool ok = true;
  for (const Setting& setting : kChecks) {
    const std::string value = on ? setting.on : "";
    switch (config.GetValueByName(setting.key).Type()) {
    case ConfigValueType::WideTextList: {
      WideStringArray list;
      for (size_t start = 0; on && start <= value.size();) {
        const size_t end = std::min(value.find('|', start), value.size());
        list.Append(AnsiToWide(SharedString(value.substr(start, end - start).c_str())));
        start = end + 1;
      }
      ok = ok && config.SetWideStringListByName(setting.key, list);
      break;
    }
    case ConfigValueType::TextList: {
      StringArray list;
      for (size_t start = 0; on && start <= value.size();) {
        const size_t end = std::min(value.find('|', start), value.size());
        list.Append(SharedString(value.substr(start, end - start).c_str()));
        start = end + 1;
      }
      ok = ok && config.SetStringListByName(setting.key, list);
      break;
    }
    case ConfigValueType::YesNo:
      ok = ok && config.SetBoolByName(setting.key, on ? 1 : 0);
      break;
    default:
      ok = ok && config.SetIntByName(setting.key, on ? std::stoi(value) : 0);
      break;
    }
  }
  return ok;
}

void BM_OutboundChecks(benchmark::State& state) {
  BenchGateway bench;
  std::string error;
  if (!bench.Create("/tmp/brask-outbound-XXXXXX", "ExchInboundDomain=corp.example\r\n", error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  GatewayServer& gateway = bench.Get();
  gateway.ApplyConfiguration();
  if (!CreateSpoolFolders()) {
    state.SkipWithError("spool folders");
    return;
  }
  ConfigStore& config = *GetAppContext()->GetConfig();
  std::vector<std::string> texts;
  for (int i = 0; i < kMessages; ++i) {
    texts.push_back(Message(i));
  }
  IpAddress peer;
  if (!IpAddress::Parse(peer, TextSlice::FromCString("10.0.0.25"))) {
    state.SkipWithError("address");
    return;
  }
  const std::filesystem::path out = bench.Folder() / "MSG-OUT";
  double on = 0;
  double off = 0;
  double cpuOn = 0;
  double cpuOff = 0;
  int index = 0;
  for (auto _ : state) {
    // The two runs take turns at going first, so neither always follows the other's files.
    const bool onFirst = index % 4 == 0;
    for (const bool checks : {onFirst, !onFirst}) {
      state.PauseTiming();
      if (!Apply(config, checks)) {
        state.SkipWithError("settings");
        return;
      }
      const int at = index % kMessages;
      const std::string name = "MSGO" + std::to_string(index++);
      const std::string path = (bench.Folder() / "MSG-IN" / (name + ".TXT")).string();
      std::ofstream(path, std::ios::binary) << texts[static_cast<size_t>(at)];
      SpoolMessage entry;
      entry.messageId = name.c_str();
      entry.messagePath = path.c_str();
      entry.sender = EnvelopeRecipient(
          SharedString(("sender" + std::to_string(at) + "@corp.example").c_str()));
      entry.recipients.Append(EnvelopeRecipient(
          SharedString(("partner" + std::to_string(at) + "@partner.example").c_str())));
      entry.peer.name = "mail.corp.example";
      entry.peer.SetAddress(peer);
      if (!entry.WriteControlFile(kSpoolDirectionReceived)) {
        state.SkipWithError("control file");
        return;
      }
      OutboundWorker worker(&gateway, entry);
      state.ResumeTiming();
      const double cpuStart = ThreadSeconds();
      const auto start = std::chrono::steady_clock::now();
      static_cast<void>(worker.ProcessOutboundMessage());
      const auto end = std::chrono::steady_clock::now();
      (checks ? cpuOn : cpuOff) += ThreadSeconds() - cpuStart;
      (checks ? on : off) += std::chrono::duration<double>(end - start).count();
      // The queued output is removed after each message, so that both runs start alike: the
      // removals' journal entries would otherwise land in the next run's flushes.
      state.PauseTiming();
      std::error_code ignored;
      for (const auto& file : std::filesystem::directory_iterator(out, ignored)) {
        std::filesystem::remove(file.path(), ignored);
      }
      state.ResumeTiming();
    }
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["checks_on_vs_off"] = on > 0 ? off / on : 0;
  state.counters["cpu_on_vs_off"] = cpuOn > 0 ? cpuOff / cpuOn : 0;
  state.counters["on_us"] = on * 1e6 / iterations;
  state.counters["off_us"] = off * 1e6 / iterations;
  state.counters["cpu_on_us"] = cpuOn * 1e6 / iterations;
  state.counters["cpu_off_us"] = cpuOff * 1e6 / iterations;
}

BENCHMARK(BM_OutboundChecks)->Iterations(2000)->Unit(benchmark::kMicrosecond);

} // namespace
