// DnsQuestionScope: the DNS questions of one task in the calling thread (one SPF check, say),
// bounded and each asked once. While a scope is in place, DnsQuery sends at most its number of
// questions to the servers (a repeat over TCP after a truncated UDP answer counts as one more);
// the next one is refused with kStatusDnsTooManyLookups without being sent, and the scope
// remembers that. The outcome of every question the scope let through is kept until the scope
// ends, so that a task that asks the same question twice (a record that names one mechanism ten
// times) gets the second answer without a round trip; answers the process-wide answer cache
// gives (net/dns_answer_cache.h) are no questions.
//
// A scope belongs to the thread that made it and must end in that thread, before any scope made
// earlier in it (scopes nest: the newest one counts). The kept answers are bounded (at most
// kDnsScopeKeptRecords records in all; later answers are asked for again), so a scope's memory
// stays small whatever the servers answer.
#pragma once

#include "foundation/shared_string.h"
#include "net/dns_message.h"
#include "net/host_addresses.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace brask {

// The records a scope keeps in all.
constexpr uint32_t kDnsScopeKeptRecords = 2000;

class DnsQuestionScope {
public:
  // Puts the scope in place for the calling thread with a budget of maxQuestions questions.
  explicit DnsQuestionScope(uint32_t maxQuestions);
  DnsQuestionScope(const DnsQuestionScope&) = delete;
  DnsQuestionScope& operator=(const DnsQuestionScope&) = delete;
  // Puts the scope that was in place before back.
  ~DnsQuestionScope();

  // The scope in place for the calling thread; null when there is none.
  static DnsQuestionScope* Current();

  // The budget the scope was made with.
  uint32_t MaxQuestions() const { return maxQuestions_; }

  // The questions sent so far.
  uint32_t Asked() const { return asked_; }

  // True once a question was refused because the budget was spent.
  bool Refused() const { return refused_; }

  // For DnsQuery: true (counted) when one more question may be sent; false, marking the scope
  // refused, when the budget is spent.
  [[nodiscard]] bool Spend();
  // For DnsQuery: true with the kept outcome of the question (status, the records appended to
  // recordsOut, the AA and AD bits) when the scope holds one.
  bool Recall(const std::string& key, int& statusOut, DnsAnswerList& recordsOut, int32_t& aaOut,
              int32_t& adOut) const;
  // For DnsQuery: keeps the outcome of a question that was sent: the status, and for status 0
  // the records from position first on. Nothing once the scope holds kDnsScopeKeptRecords.
  void Keep(const std::string& key, int status, const DnsAnswerList& records, uint32_t first,
            int32_t aa, int32_t ad);

private:
  struct Outcome {
    int status = 0;
    std::vector<DnsRecord> records;
    int32_t aa = 0;
    int32_t ad = 0;
  };

  uint32_t maxQuestions_;
  uint32_t asked_ = 0;
  bool refused_ = false;
  uint32_t keptRecords_ = 0;
  std::unordered_map<std::string, Outcome> outcomes_;
  DnsQuestionScope* previous_;
};

} // namespace brask
