// bench-libs: net ldns
// The DNS codec against libldns on the same bytes: building a query (ldns_pkt_query_new and
// ldns_pkt2wire) and parsing an MX answer with additional A and AAAA records (ldns_wire2pkt),
// rotating over 64 different names and answers.
#include "net/dns_message.h"

#include <benchmark/benchmark.h>
#include <ldns/ldns.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace brask {
namespace {

// Times four loops over one shared, prebuilt input set. DomainName makes the names, MxAnswer
// encodes a DNS response for each, and GetInputs stores both in the form each codec takes. A
// benchmark fetches the set before its timed loop and walks it by index, so both codecs see the
// same inputs in the same order.
constexpr int kInputs = 64;

std::string DomainName(int i) {
  // 10007 is prime, so the products stay distinct for all 64 indexes: 1 gives 7919 and 2 gives
  // 15838 - 10007 = 5831.
  return "mail-domain-" + std::to_string(i * 7919 % 10007) +
         (i % 3 == 0 ? ".example.com" : ".example.org");
}

// A compressed response to "MX <domain>" with 2 to 5 exchangers, each with an A record and,
// for every other one, an AAAA record in the additional section.
std::vector<uint8_t> MxAnswer(int i) {
  std::vector<uint8_t> m;
  auto u16 = [&m](uint32_t v) {
    m.push_back(static_cast<uint8_t>(v >> 8));
    m.push_back(static_cast<uint8_t>(v));
  };
  auto u32 = [&u16](uint32_t v) {
    u16(v >> 16);
    u16(v & 0xFFFF);
  };
  // Writes each label behind its length byte, then the zero root byte. The text must not end in a
  // dot, which would add an empty label and so a second zero.
  auto name = [&m](const std::string& text) {
    size_t start = 0;
    while (start <= text.size()) {
      size_t dot = text.find('.', start);
      if (dot == std::string::npos) {
        dot = text.size();
      }
      m.push_back(static_cast<uint8_t>(dot - start));
      m.insert(m.end(), text.begin() + static_cast<long>(start),
               text.begin() + static_cast<long>(dot));
      start = dot + 1;
    }
    m.push_back(0);
  };
  const int exchangers = 2 + i % 4;
  // Half the exchangers, rounded up: 5 give 3 AAAA records, which go to the first 3 targets.
  const int aaaa = (exchangers + 1) / 2;
  u16(static_cast<uint32_t>(i));
  // Response with recursion desired and available, no error. The four section counts that follow
  // must match the records written below.
  u16(0x8180);
  u16(1);
  u16(static_cast<uint32_t>(exchangers));
  u16(0);
  u16(static_cast<uint32_t>(exchangers + aaaa));
  name(DomainName(i));
  u16(15);
  u16(1);
  std::vector<uint16_t> targets;
  for (int x = 0; x < exchangers; ++x) {
    // Compression pointer to offset 12, the question name right after the fixed header.
    u16(0xC00C);
    u16(15);
    u16(1);
    u32(3600);
    const std::string label = "mx" + std::to_string(x + 1);
    // RDATA length: preference 2, length byte 1, label, pointer 2; "mx1" gives 8.
    u16(static_cast<uint32_t>(2 + 1 + label.size() + 2));
    u16(static_cast<uint32_t>(10 * (x % 2 + 1)));
    // Taken before the label is written, so the address records can point back at this exchanger's
    // name.
    targets.push_back(static_cast<uint16_t>(m.size()));
    m.push_back(static_cast<uint8_t>(label.size()));
    m.insert(m.end(), label.begin(), label.end());
    u16(0xC00C);
  }
  for (int x = 0; x < exchangers; ++x) {
    u16(0xC000u | targets[x]);
    u16(1);
    u16(1);
    u32(3600);
    u16(4);
    // 192.0.2.(x + i); the sum peaks at 4 + 63 = 67, so it stays within the last octet.
    u32(0xC0000200u + static_cast<uint32_t>(x + i));
  }
  for (int x = 0; x < aaaa; ++x) {
    u16(0xC000u | targets[x]);
    u16(28);
    u16(1);
    u32(3600);
    u16(16);
    u32(0x20010DB8);
    u32(0);
    u32(static_cast<uint32_t>(i));
    u32(static_cast<uint32_t>(x + 1));
  }
  return m;
}

// Parallel vectors: the same index selects the same domain in all four.
struct Inputs {
  std::vector<SharedString> names;
  std::vector<std::string> plainNames;
  std::vector<std::vector<uint8_t>> answers;
  std::vector<ByteBuffer> answerBuffers;
};

const Inputs& GetInputs() {
  // Built once on first use and never freed, so the reference stays valid until exit.
  static const Inputs* inputs = [] {
    auto* in = new Inputs;
    for (int i = 0; i < kInputs; ++i) {
      in->plainNames.push_back(DomainName(i));
      in->names.push_back(SharedString(in->plainNames.back().c_str()));
      in->answers.push_back(MxAnswer(i));
      ByteBuffer buffer;
      buffer.Allocate(4096);
      buffer.WriteAt(in->answers.back().data(), static_cast<int32_t>(in->answers.back().size()), 0);
      in->answerBuffers.push_back(std::move(buffer));
    }
    return in;
  }();
  return *inputs;
}

void BM_BuildQuery_Brask(benchmark::State& state) {
  const Inputs& in = GetInputs();
  int i = 0;
  for (auto _ : state) {
    // Allocated per iteration, so the buffer's cost is timed, as is that of the ldns packet and
    // wire image.
    ByteBuffer buffer;
    buffer.Allocate(256);
    int32_t length = 0;
    BuildDnsQuery(in.names[i], kDnsTypeMx, buffer, length, 0);
    benchmark::DoNotOptimize(buffer.Data());
    i = (i + 1) % kInputs;
  }
}

void BM_BuildQuery_Ldns(benchmark::State& state) {
  const Inputs& in = GetInputs();
  int i = 0;
  for (auto _ : state) {
    // The packet takes over this name, and ldns_pkt_free releases it; freeing it separately would
    // be a double free.
    ldns_rdf* owner = ldns_dname_new_frm_str(in.plainNames[i].c_str());
    ldns_pkt* query = ldns_pkt_query_new(owner, LDNS_RR_TYPE_MX, LDNS_RR_CLASS_IN, LDNS_RD);
    ldns_pkt_set_random_id(query);
    uint8_t* wire = nullptr;
    size_t size = 0;
    if (ldns_pkt2wire(&wire, query, &size) != LDNS_STATUS_OK) {
      state.SkipWithError("ldns_pkt2wire failed");
    }
    benchmark::DoNotOptimize(wire);
    std::free(wire);
    ldns_pkt_free(query);
    i = (i + 1) % kInputs;
  }
}

void BM_ParseMxAnswer_Brask(benchmark::State& state) {
  const Inputs& in = GetInputs();
  DnsAnswerList questions;
  DnsAnswerList records;
  int i = 0;
  for (auto _ : state) {
    questions.Clear();
    records.Clear();
    const int status = ParseDnsMessage(
        in.answerBuffers[i], static_cast<int32_t>(in.answers[i].size()), questions, records);
    if (status != 0) {
      state.SkipWithError("parse failed");
    }
    benchmark::DoNotOptimize(records.Count());
    i = (i + 1) % kInputs;
  }
}

void BM_ParseMxAnswer_Ldns(benchmark::State& state) {
  const Inputs& in = GetInputs();
  int i = 0;
  for (auto _ : state) {
    ldns_pkt* packet = nullptr;
    if (ldns_wire2pkt(&packet, in.answers[i].data(), in.answers[i].size()) != LDNS_STATUS_OK) {
      state.SkipWithError("ldns_wire2pkt failed");
    }
    benchmark::DoNotOptimize(packet);
    // The packet is allocated by each parse, so its release is part of the measured time.
    ldns_pkt_free(packet);
    i = (i + 1) % kInputs;
  }
}

BENCHMARK(BM_BuildQuery_Brask);
BENCHMARK(BM_BuildQuery_Ldns);
BENCHMARK(BM_ParseMxAnswer_Brask);
BENCHMARK(BM_ParseMxAnswer_Ldns);

} // namespace
} // namespace brask
