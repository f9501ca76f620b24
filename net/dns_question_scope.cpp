// The question budget and the kept answers of one task's DNS lookups. See dns_question_scope.h.
#include "net/dns_question_scope.h"

#include "foundation/status_codes.h"

namespace brask {
namespace {

thread_local DnsQuestionScope* currentScope = nullptr;

} // namespace

DnsQuestionScope::DnsQuestionScope(uint32_t maxQuestions)
    : maxQuestions_(maxQuestions), previous_(currentScope) {
  // The initializer list has already saved the old currentScope in previous_, so replacing it here
  // lets scopes nest.
  currentScope = this;
}

DnsQuestionScope::~DnsQuestionScope() {
  currentScope = previous_;
}

DnsQuestionScope* DnsQuestionScope::Current() {
  return currentScope;
}

bool DnsQuestionScope::Spend() {
  // With a budget of 2 the third call finds asked_ at 2 and is refused, and asked_ stays at 2.
  if (asked_ >= maxQuestions_) {
    refused_ = true;
    return false;
  }
  ++asked_;
  return true;
}

bool DnsQuestionScope::Recall(const std::string& key, int& statusOut, DnsAnswerList& recordsOut,
                              int32_t& aaOut, int32_t& adOut) const {
  const auto found = outcomes_.find(key);
  if (found == outcomes_.end()) {
    return false;
  }
  statusOut = found->second.status;
  for (const DnsRecord& record : found->second.records) {
    recordsOut.Append(record);
  }
  aaOut = found->second.aa;
  adOut = found->second.ad;
  return true;
}

void DnsQuestionScope::Keep(const std::string& key, int status, const DnsAnswerList& records,
                            uint32_t first, int32_t aa, int32_t ad) {
  // Positions start at 1: with 5 records and first 3, positions 3 to 5 give a count of 3. The
  // comparison keeps the unsigned subtraction from wrapping when first lies past the end.
  const uint32_t count =
      status == kOk && records.Count() >= first ? records.Count() - first + 1 : 0;
  // keptRecords_ never exceeds the limit, so this subtraction cannot wrap. A count of 0, as for a
  // failure, passes even at the limit.
  if (count > kDnsScopeKeptRecords - keptRecords_) {
    return;
  }
  Outcome outcome;
  outcome.status = status;
  for (uint32_t i = first; i < first + count; ++i) {
    outcome.records.push_back(*records.At(i));
  }
  outcome.aa = aa;
  outcome.ad = ad;
  keptRecords_ += count;
  outcomes_[key] = std::move(outcome);
}

} // namespace brask
