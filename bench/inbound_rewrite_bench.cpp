// bench-libs: gateway_core
// The rewrite of a delivered inbound message and its copy with header edits into "MSG-OUT"
// (two raised reasons with marking actions: a new subject, the status fields), against a plain
// copy of the same received file into "MSG-OUT" in the same iteration. 64 different messages of
// about 50 KB rotate, 10,000 iterations. The counter "speed_vs_copy" is the plain copy's time
// divided by the rewrite's: the rewrite's speed as a share of the copy's (the target is at
// least 0.5).
#include "mailformat/mime_parser.h"
#include "mailformat/spool_folders.h"
#include "pipeline/inbound_rewrite.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_gateway.h"

namespace {

using namespace brask;

// Indexes run from 0 to 63, which keeps the last octet of "192.0.2." + n in Message within range.
constexpr int kMessages = 64;
// Lower bound for the whole message, header included. Body lines are 74 bytes with their CRLF and
// the size is checked before each one, so a message ends between 51,200 and 51,273 bytes.
constexpr size_t kBodyBytes = 50 * 1024;

// A plain-text message of about 50 KB with its own subject and body text.
std::string Message(int index) {
  const std::string n = std::to_string(index);
  std::string text = "Received: from mx" + n + ".sender.example (mx" + n +
                     ".sender.example [192.0.2." + n +
                     "])\r\n\tby gate.corp.example; Sun, 13 Dec 2026 10:00:00 +0000\r\n"
                     "From: Sender " +
                     n + " <sender" + n + "@sender.example>\r\nTo: bob@corp.example\r\n" +
                     "Subject: Quarterly report " + n +
                     "\r\nDate: Sun, 13 Dec 2026 10:00:00 +0000\r\nMessage-ID: <m" + n +
                     "@sender.example>\r\nMIME-Version: 1.0\r\n"
                     "Content-Type: text/plain; charset=us-ascii\r\n\r\n";
  // Unsigned arithmetic wraps at 32 bits. The multiplier is odd, so each index gets its own seed,
  // and the added 1 keeps index 0 from starting at zero. The text depends on the index alone and
  // is the same in every run.
  uint32_t seed = static_cast<uint32_t>(index) * 2654435761U + 1;
  std::string line;
  while (text.size() < kBodyBytes) {
    line.clear();
    for (int i = 0; i < 72; ++i) {
      seed = seed * 1103515245U + 12345U;
      // Takes the upper half of the state, because the low bits of such a generator repeat after
      // short periods. Index 0 starts with seed 1, which steps to 1103527590; shifted by 16 that
      // is 16838, and modulo 27 it is 17, the letter 'r'. Only 26 gives a space.
      const uint32_t pick = (seed >> 16) % 27;
      line += pick == 26 ? ' ' : static_cast<char>('a' + pick);
    }
    text += line + "\r\n";
  }
  return text;
}

void BM_InboundRewriteCopy(benchmark::State& state) {
  BenchGateway bench;
  std::string error;
  if (!bench.Create("/tmp/brask-rewrite-XXXXXX", "ExchInboundDomain=corp.example\r\n", error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  GatewayServer& gateway = bench.Get();
  gateway.ApplyConfiguration();
  if (!CreateSpoolFolders()) {
    state.SkipWithError("spool folders");
    return;
  }
  // Both vectors share one index: parsed[i] is read from the file that entries[i] names.
  std::vector<SpoolMessage> entries(kMessages);
  std::vector<MailMessage> parsed(kMessages);
  for (int i = 0; i < kMessages; ++i) {
    const std::string path =
        (bench.Folder() / ("MSG-IN/MSGB" + std::to_string(i) + ".TXT")).string();
    std::ofstream(path, std::ios::binary) << Message(i);
    SpoolMessage& entry = entries[static_cast<size_t>(i)];
    entry.messagePath = path.c_str();
    entry.sender = EnvelopeRecipient(SharedString("sender@sender.example"));
    entry.recipients.Append(EnvelopeRecipient(SharedString("bob@corp.example")));
    IpAddress peer;
    if (!IpAddress::Parse(peer, TextSlice::FromCString("192.0.2.1"))) {
      state.SkipWithError("address");
      return;
    }
    entry.peer.SetAddress(peer);
    MimeParser parser(true);
    int32_t nesting = 0;
    const uint64_t options = 0;
    if (ParseMessageFile(parser, entry.messagePath, parsed[static_cast<size_t>(i)], &nesting, true,
                         &options) != 0) {
      state.SkipWithError("parse");
      return;
    }
  }
  double ours = 0;
  double reference = 0;
  int index = 0;
  // 10,000 iterations over 64 messages make 156 full rounds and 16 more, so messages 0 to 15 run
  // once more than the rest.
  for (auto _ : state) {
    const size_t at = static_cast<size_t>(index % kMessages);
    ++index;
    SpoolMessage& entry = entries[at];
    // Constructed before the clock is read, so the worker's construction counts for neither side.
    InboundWorker worker(&gateway, entry);
    const auto start = std::chrono::steady_clock::now();
    {
      // A fresh state each time, so no reason or output path carries over. The inner block ends
      // its life before the middle clock reading, which charges its construction and destruction
      // to the rewrite.
      InboundMessageState message;
      message.message = parsed[at];
      message.deliver = true;
      message.decision.spam = true;
      // No check runs here, so the reasons are raised by hand; each action sits at the same index
      // as its reason.
      message.reasons[kReasonSubject] = 1;
      message.decision.actions[kReasonSubject] = 7;
      message.reasons[kReasonBlockList] = 1;
      message.decision.actions[kReasonBlockList] = 5;
      InboundCheckContext context{gateway, GatewayServer::Config(), worker, entry, message};
      RewriteInboundMessage(context);
      if (WriteInboundOutput(context) != 0 || message.outputFile.IsEmpty()) {
        state.SkipWithError("rewrite");
        return;
      }
      // Deleted inside the timed span, as the copy is below, so both sides pay for one removal and
      // "MSG-OUT" does not grow with the iterations.
      std::remove(message.outputFile.CStr());
    }
    // One reading closes the rewrite's span and opens the copy's, leaving no gap between them.
    const auto middle = std::chrono::steady_clock::now();
    SharedString copy;
    if (CopyFileToSpoolBeforeControlFile(entry.messagePath, copy, kSpoolDirectionOutgoing) != 0) {
      state.SkipWithError("copy");
      return;
    }
    std::remove(copy.CStr());
    const auto end = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double>(middle - start).count();
    reference += std::chrono::duration<double>(end - middle).count();
  }
  // With 100 us for the copy and 160 us for the rewrite this gives 0.625. The test avoids a
  // division by zero.
  state.counters["speed_vs_copy"] = ours > 0 ? reference / ours : 0;
  state.counters["copy_us"] = reference * 1e6 / static_cast<double>(state.iterations());
  state.counters["rewrite_us"] = ours * 1e6 / static_cast<double>(state.iterations());
}

BENCHMARK(BM_InboundRewriteCopy)->Iterations(10000)->Unit(benchmark::kMicrosecond);

} // namespace
