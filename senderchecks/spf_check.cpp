// The SPF evaluation proper: the domain's record, its terms one by one, the lookups of each
// mechanism, "include" and "redirect=" as nested evaluations under one counter and one deadline.
// See spf_check.h.
#include "senderchecks/spf_check.h"

#include "foundation/date_time.h"
#include "foundation/message_text.h"
#include "foundation/status_codes.h"
#include "net/dns_question_scope.h"
#include "net/dns_resolver.h"
#include "net/dns_router.h"
#include "senderchecks/spf_private.h"

namespace brask {
namespace {

// The mechanisms and modifiers this evaluator knows.
enum class Form { All, A, Mx, Ptr, Ip4, Ip6, Exists, Include, Redirect, Exp };

struct FormEntry {
  const char* prefix;
  Form form;
};

// Tested in this order, each a prefix test ignoring ASCII case; the first that fits decides, so
// "allow" is "all" and "mxfoo" asks for the exchangers of "foo".
constexpr FormEntry kForms[] = {
    {"all", Form::All},
    {"a:", Form::A},
    {"a", Form::A},
    {"mx:", Form::Mx},
    {"mx", Form::Mx},
    {"ptr:", Form::Ptr},
    {"ptr", Form::Ptr},
    {"ip4:", Form::Ip4},
    {"ip6:", Form::Ip6},
    {"exists:", Form::Exists},
    {"include:", Form::Include},
    {"redirect=", Form::Redirect},
    {"exp", Form::Exp},
};

constexpr uint32_t kIpv4Width = 32;
constexpr uint32_t kIpv6Width = 128;
// Larger prefix texts are all "too large"; reading stops growing here.
constexpr uint32_t kPrefixReadCap = 1000;

enum class Outcome { NoMatch, Match, Deadline, LookupLimit };

// One term cut into its parts.
struct Term {
  char qualifier = '+';
  bool explicitQualifier = false;
  TextSlice body;                // without the qualifier, cut before the first "/"
  uint32_t prefix4 = kIpv4Width; // the prefix length for IPv4 comparisons
  uint32_t prefix6 = kIpv6Width; // the same number for the IPv6 comparisons of "ip6"
  // The IPv6 prefix length of "a" and "mx": the number after "//" (RFC 7208 section 5.6,
  // dual-cidr-length), the full width without one, so that "a/24" never widens an IPv6 match.
  uint32_t dualPrefix6 = kIpv6Width;
};

// What one term-list evaluation works with.
struct Evaluation {
  DnsRouter& router;
  const HostAddresses& host;
  IpAddress client;
  SharedString domain;
  SpfEvaluationCounter* counter;
  uint32_t thread;
  const SpfOptions* options;
  uint32_t startTick;

  bool Tracing() const { return SpfTracing(options); }

  // What the address lookups of "a", "mx" and "ptr" ask: only the family of the client's address
  // (RFC 7208 section 5), a few CNAME links, at most 10 address lookups for the exchangers of an
  // "mx".
  DnsAddressLimits AddressLimits() const {
    DnsAddressLimits limits;
    limits.type = client.family == kIpFamilyIpv6 ? kDnsTypeAaaa : kDnsTypeA;
    limits.maxLinks = kSpfCnameLinkLimit;
    limits.maxAddressLookups = kSpfMxAddressLimit;
    return limits;
  }

  // True, with the trace line, once the check's DNS questions are used up (the question scope
  // of SpfCheck refused one): the lookups after that answer nothing.
  bool QuestionsSpent() const {
    const DnsQuestionScope* scope = DnsQuestionScope::Current();
    if (scope == nullptr || !scope->Refused()) {
      return false;
    }
    if (Tracing()) {
      Trace(SpfText::QuestionLimit, "<QUESTIONS>",
            SharedString::FromUnsigned(scope->MaxQuestions()));
    }
    return true;
  }

  // Counts a term that asks DNS (RFC 7208 section 4.6.4); false, with the trace line, for the one
  // past the limit.
  bool SpendDnsTerm() const {
    if (++counter->dnsTerms <= kSpfDnsTermLimit) {
      return true;
    }
    TraceLookupLimit();
    return false;
  }

  // Counts the lookup of a term when it found no such name or no record; false, with the trace
  // line, for the one past the limit.
  bool CountLookup(bool isVoid) const {
    if (!isVoid || ++counter->voidLookups <= kSpfVoidLookupLimit) {
      return true;
    }
    TraceLookupLimit();
    return false;
  }

  void TraceLookupLimit() const {
    if (Tracing()) {
      Trace(SpfText::LookupLimit, "<TERMS>", SharedString::FromUnsigned(kSpfDnsTermLimit), "<VOID>",
            SharedString::FromUnsigned(kSpfVoidLookupLimit));
    }
  }

  void Trace(SpfText text, const char* tag1 = nullptr, const SharedString& value1 = {},
             const char* tag2 = nullptr, const SharedString& value2 = {}) const {
    SpfTraceText(text, thread, options, tag1, value1, tag2, value2);
  }
};

// A lookup that found no such name, or the name without a record of the kind asked for (RFC 7208
// section 4.6.4 calls these void lookups).
bool IsVoidLookup(int status) {
  switch (status) {
  case kStatusNoMx:
  case kStatusDnsMailHostName:
  case kStatusDnsNoRecords:
  case kStatusDnsNxDomain:
  case kStatusDnsNameError:
  case kStatusDnsNoHost:
    return true;
  default:
    return false;
  }
}

bool IsQualifier(char ch) {
  return ch == '+' || ch == '-' || ch == '?' || ch == '~';
}

// The decimal number after a "/": leading white space, an optional sign, digits up to the first
// other character; 0 without digits. A negative or overlong number gives a value above every
// family's width, which the comparisons read as the full width.
uint32_t ReadPrefixLength(TextSlice text) {
  while (!text.IsEmpty() && IsWhiteSpaceChar(text.First())) {
    text.Advance();
  }
  bool negative = false;
  if (!text.IsEmpty() && (text.First() == '+' || text.First() == '-')) {
    negative = text.First() == '-';
    text.Advance();
  }
  uint32_t value = 0;
  while (!text.IsEmpty() && IsDigitChar(text.First())) {
    if (value < kPrefixReadCap) {
      value = value * 10 + static_cast<uint32_t>(text.First() - '0');
    }
    text.Advance();
  }
  return negative && value != 0 ? kPrefixReadCap : value;
}

// 0 and values above the width mean the full width.
uint32_t EffectivePrefix(uint32_t value, uint32_t width) {
  return value == 0 || value > width ? width : value;
}

// The position of the first "//" in text; -1 without one.
int32_t FindDoubleSlash(const TextSlice& text) {
  for (int32_t i = 0; i + 1 < text.length; ++i) {
    if (text.pointer[i] == '/' && text.pointer[i + 1] == '/') {
      return i;
    }
  }
  return -1;
}

Term ParseTerm(const SharedString& text) {
  Term term;
  term.body = TextSlice(text);
  if (!term.body.IsEmpty() && IsQualifier(term.body.First())) {
    term.qualifier = term.body.First();
    term.explicitQualifier = true;
    term.body.Advance();
  }
  const int32_t slash = FindByte(term.body.pointer, term.body.length, '/');
  if (slash >= 0) {
    const TextSlice lengths(term.body.pointer + slash, term.body.length - slash);
    const uint32_t length = ReadPrefixLength(TextSlice(lengths.pointer + 1, lengths.length - 1));
    term.prefix4 = EffectivePrefix(length, kIpv4Width);
    term.prefix6 = EffectivePrefix(length, kIpv6Width);
    const int32_t dual = FindDoubleSlash(lengths);
    if (dual >= 0) {
      term.dualPrefix6 = EffectivePrefix(
          ReadPrefixLength(TextSlice(lengths.pointer + dual + 2, lengths.length - dual - 2)),
          kIpv6Width);
    }
    term.body.length = slash;
  }
  return term;
}

bool FindForm(const TextSlice& body, Form& formOut, TextSlice& argumentOut) {
  for (const FormEntry& entry : kForms) {
    if (SpfStripPrefix(body, TextSlice::FromCString(entry.prefix), argumentOut)) {
      formOut = entry.form;
      return true;
    }
  }
  return false;
}

bool IsBlankSlice(const TextSlice& text) {
  for (int32_t i = 0; i < text.length; ++i) {
    if (text.pointer[i] != ' ') {
      return false;
    }
  }
  return true;
}

// The argument as a name; a blank argument names the current domain.
SharedString NameOrDomain(const TextSlice& argument, const SharedString& domain) {
  return IsBlankSlice(argument) ? domain : SharedString::FromSlice(argument);
}

// True (with the trace line) once the lookups of this SpfCheck have used up their time.
bool PastDeadline(const Evaluation& e) {
  if (TicksElapsed(e.startTick, TicksNow()) < kSpfDeadlineMs) {
    return false;
  }
  if (e.Tracing()) {
    e.Trace(SpfText::TimeLimit, "<SECONDS>", SharedString::FromUnsigned(kSpfDeadlineMs / 1000));
  }
  return true;
}

// Compares each address of the client's family (in answer order) with the client: IPv4 under
// the term's prefix length, IPv6 under its "//" length.
bool MatchesAddresses(const Evaluation& e, const IpAddressArray& addresses, const Term& term) {
  for (uint32_t position = 1; position <= addresses.Count(); ++position) {
    IpAddress address;
    if (!addresses.GetAt(position, address) || address.family != e.client.family) {
      continue;
    }
    if (e.Tracing()) {
      e.Trace(SpfText::ResultIs, "<VALUE>", address.ToText());
    }
    if (address.family == kIpFamilyIpv4 &&
        Ipv4InNetwork(address.ipv4, term.prefix4, e.client.ipv4)) {
      return true;
    }
    if (address.family == kIpFamilyIpv6 &&
        Ipv6InNetwork(address.ipv6, term.dualPrefix6, e.client.ipv6)) {
      return true;
    }
  }
  return false;
}

// "a": the name's addresses of the client's family (A or AAAA records, nothing else asked).
Outcome MatchA(const Evaluation& e, const SharedString& name, const Term& term) {
  if (PastDeadline(e)) {
    return Outcome::Deadline;
  }
  const DnsAddressLimits limits = e.AddressLimits();
  e.Trace(limits.type == kDnsTypeAaaa ? SpfText::GetAaaaRecord : SpfText::GetARecord, "<NAME>",
          name);
  HostAddresses target = HostAddresses::FromName(name);
  uint32_t namesAsked = 0;
  const int status = e.router.ResolveHostOfType(target, limits, namesAsked);
  if (e.QuestionsSpent()) {
    return Outcome::LookupLimit;
  }
  if (!e.CountLookup(IsVoidLookup(status) || (status == 0 && target.addresses.IsEmpty()))) {
    return Outcome::LookupLimit;
  }
  if (status != 0) {
    if (e.Tracing()) {
      e.Trace(SpfText::DnsError, "<ERROR>", ErrorText(status));
    }
    return Outcome::NoMatch;
  }
  return MatchesAddresses(e, target.addresses, term) ? Outcome::Match : Outcome::NoMatch;
}

// "mx": the addresses of the client's family of the domain's exchangers (the domain itself
// without MX records).
Outcome MatchMx(const Evaluation& e, const SharedString& domain, const Term& term) {
  if (PastDeadline(e)) {
    return Outcome::Deadline;
  }
  e.Trace(SpfText::GetMxRecord, "<NAME>", domain);
  // RFC 7208 section 4.6.4: at most 10 address lookups for the exchangers of one "mx".
  IpAddressArray addresses;
  const int status = e.router.ResolveExchangerAddresses(domain, e.AddressLimits(), addresses);
  if (e.QuestionsSpent()) {
    return Outcome::LookupLimit;
  }
  if (status == kStatusDnsTooManyLookups) {
    e.TraceLookupLimit();
    return Outcome::LookupLimit;
  }
  if (!e.CountLookup(IsVoidLookup(status) || (status == 0 && addresses.IsEmpty()))) {
    return Outcome::LookupLimit;
  }
  if (status != 0) {
    if (e.Tracing()) {
      e.Trace(SpfText::DnsError, "<ERROR>", ErrorText(status));
    }
    return Outcome::NoMatch;
  }
  return MatchesAddresses(e, addresses, term) ? Outcome::Match : Outcome::NoMatch;
}

// A PTR name matches the target when it equals it or ends with "." and the target; a target
// with "*", "?" or "#" is a wildcard pattern over the whole name. ASCII case ignored.
bool PtrNameMatches(const SharedString& name, const SharedString& target) {
  const TextSlice nameText(name);
  const TextSlice targetText(target);
  if (FindByte(target.Data(), target.Length(), '*') >= 0 ||
      FindByte(target.Data(), target.Length(), '?') >= 0 ||
      FindByte(target.Data(), target.Length(), '#') >= 0) {
    return nameText.MatchWildcardNoCase(targetText);
  }
  if (nameText.EqualsNoCaseExact(targetText)) {
    return true;
  }
  return !targetText.IsEmpty() && nameText.length > targetText.length &&
         nameText.EndsWithNoCase(targetText) &&
         nameText.pointer[nameText.length - targetText.length - 1] == '.';
}

// "ptr" (RFC 4408 section 5.5): the client's PTR name counts only when its own addresses include
// the client, so that whoever controls a reverse zone cannot claim any domain by naming it.
Outcome MatchPtr(const Evaluation& e, const SharedString& target) {
  if (PastDeadline(e)) {
    return Outcome::Deadline;
  }
  if (e.Tracing()) {
    e.Trace(SpfText::GetPtrRecord, "<ADDRESS>", e.client.ToText());
  }
  HostAddresses reverse;
  reverse.addresses.Append(e.client);
  int status = e.router.ResolveHost(reverse, 0, nullptr);
  if (e.QuestionsSpent()) {
    return Outcome::LookupLimit;
  }
  if (!e.CountLookup(IsVoidLookup(status))) {
    return Outcome::LookupLimit;
  }
  if (status != 0) {
    if (e.Tracing()) {
      e.Trace(SpfText::DnsError, "<ERROR>", ErrorText(status));
    }
    return Outcome::NoMatch;
  }
  if (PastDeadline(e)) {
    return Outcome::Deadline;
  }
  HostAddresses forward = HostAddresses::FromName(reverse.name);
  uint32_t namesAsked = 0;
  status = e.router.ResolveHostOfType(forward, e.AddressLimits(), namesAsked);
  if (e.QuestionsSpent()) {
    return Outcome::LookupLimit;
  }
  if (status != 0 || forward.addresses.IndexOf(e.client) == 0) {
    return Outcome::NoMatch;
  }
  e.Trace(SpfText::ResultIs, "<VALUE>", reverse.name);
  e.Trace(SpfText::CompareHostname, "<NAME>", reverse.name, "<TARGET>", target);
  return PtrNameMatches(reverse.name, target) ? Outcome::Match : Outcome::NoMatch;
}

Outcome MatchIp4(const Evaluation& e, const TextSlice& argument, uint32_t prefix4) {
  IpNetwork network;
  const bool parsed = IpAddress::Parse(network.address, argument);
  network.prefix = prefix4;
  if (e.Tracing()) {
    e.Trace(SpfText::CompareIp, "<ADDRESS>", e.client.ToText(), "<NETWORK>",
            network.FormatWithPrefix());
  }
  return parsed && network.address.family == kIpFamilyIpv4 &&
                 Ipv4InNetwork(network.address.ipv4, prefix4, e.client.ipv4)
             ? Outcome::Match
             : Outcome::NoMatch;
}

// An argument that does not parse compares as the all-ones address.
Outcome MatchIp6(const Evaluation& e, const TextSlice& argument, uint32_t prefix6) {
  Ipv6Bytes bytes = IpAddress::AllOnes();
  if (!argument.ParseIpv6(bytes)) {
    bytes = IpAddress::AllOnes();
  }
  IpNetwork network;
  network.address = IpAddress::FromIpv6NetworkOrder(bytes);
  network.prefix = prefix6;
  if (e.Tracing()) {
    e.Trace(SpfText::CompareIp, "<ADDRESS>", e.client.ToText(), "<NETWORK>",
            network.FormatWithPrefix());
  }
  return e.client.family == kIpFamilyIpv6 &&
                 Ipv6InNetwork(network.address.ipv6, prefix6, e.client.ipv6)
             ? Outcome::Match
             : Outcome::NoMatch;
}

// "exists": matches when the expanded name has an address, whatever it is (RFC 4408 section
// 5.7 asks for A records only). A failed lookup or an overlong name is a silent non-match.
Outcome MatchExists(const Evaluation& e, const TextSlice& argument) {
  SharedString name;
  if (!SpfExpandMacros(argument, e.client, e.domain, name)) {
    return Outcome::NoMatch;
  }
  if (PastDeadline(e)) {
    return Outcome::Deadline;
  }
  e.Trace(SpfText::GetARecord, "<NAME>", name);
  HostAddresses target = HostAddresses::FromName(name);
  // RFC 7208 section 5.7: A records, whatever the client's family.
  DnsAddressLimits limits = e.AddressLimits();
  limits.type = kDnsTypeA;
  uint32_t namesAsked = 0;
  const int status = e.router.ResolveHostOfType(target, limits, namesAsked);
  if (e.QuestionsSpent()) {
    return Outcome::LookupLimit;
  }
  if (!e.CountLookup(IsVoidLookup(status) || (status == 0 && target.addresses.IsEmpty()))) {
    return Outcome::LookupLimit;
  }
  if (status != 0) {
    return Outcome::NoMatch;
  }
  for (uint32_t position = 1; position <= target.addresses.Count(); ++position) {
    IpAddress address;
    if (target.addresses.GetAt(position, address) && address.family == kIpFamilyIpv4) {
      if (e.Tracing()) {
        e.Trace(SpfText::ResultIs, "<VALUE>", address.ToText());
      }
    }
  }
  return Outcome::Match;
}

enum class Fetch { Terms, NoRecord, Deadline, LookupLimit };

// The terms of the first SPF record of domain, its records traced.
Fetch FetchTerms(const Evaluation& e, const SharedString& domain, StringArray& termsOut) {
  if (PastDeadline(e)) {
    return Fetch::Deadline;
  }
  StringArray texts;
  StringArray records;
  const int status = e.router.QueryTxt(domain, texts);
  if (e.QuestionsSpent()) {
    return Fetch::LookupLimit;
  }
  if (!e.CountLookup(IsVoidLookup(status) || (status == 0 && texts.IsEmpty()))) {
    return Fetch::LookupLimit;
  }
  if (status != 0 || !SpfSelectRecords(texts, records)) {
    return Fetch::NoRecord;
  }
  SpfLogRecords(records, e.thread, e.options);
  return SpfRecordTerms(records, termsOut) ? Fetch::Terms : Fetch::NoRecord;
}

// "include:": a pass of the target is a match; none or an unknown result end the evaluation
// with 7, a permanent error of the lookup limits with 10; neutral, fail and softfail let it go
// on. Sets resultOut when the evaluation ends here.
Outcome MatchInclude(const Evaluation& e, const SharedString& target, SpfResult& resultOut) {
  StringArray terms;
  const Fetch fetched = FetchTerms(e, target, terms);
  if (fetched == Fetch::Deadline) {
    return Outcome::Deadline;
  }
  if (fetched == Fetch::LookupLimit) {
    return Outcome::LookupLimit;
  }
  if (fetched == Fetch::NoRecord) {
    e.Trace(SpfText::IncludeNoRecord, "<DOMAIN>", target);
    return Outcome::NoMatch;
  }
  const SpfResult nested = SpfEvaluateTerms(e.router, terms, target, e.host, e.counter, e.thread,
                                            e.options, e.startTick);
  switch (nested) {
  case kSpfPass:
    return Outcome::Match;
  case kSpfNone:
  case kSpfUnknownMechanism:
    resultOut = kSpfUnknownMechanism;
    return Outcome::NoMatch;
  case kSpfError:
    return Outcome::Deadline;
  case kSpfPermError:
    return Outcome::LookupLimit;
  default:
    return Outcome::NoMatch;
  }
}

// "redirect=": the target's result replaces this record's; a target without record gives none.
SpfResult Redirect(const Evaluation& e, const SharedString& target) {
  StringArray terms;
  const Fetch fetched = FetchTerms(e, target, terms);
  if (fetched == Fetch::Deadline) {
    return kSpfError;
  }
  if (fetched == Fetch::LookupLimit) {
    return kSpfPermError;
  }
  if (fetched == Fetch::NoRecord) {
    e.Trace(SpfText::RedirectNoRecord, "<DOMAIN>", target);
    return kSpfNone;
  }
  return SpfEvaluateTerms(e.router, terms, target, e.host, e.counter, e.thread, e.options,
                          e.startTick);
}

} // namespace

SpfResult SpfEvaluateTerms(DnsRouter& router, const StringArray& terms, const SharedString& domain,
                           const HostAddresses& host, SpfEvaluationCounter* counter,
                           uint32_t threadNumber, const SpfOptions* options, uint32_t startTick) {
  if (++counter->evaluations > kSpfEvaluationLimit) {
    return kSpfUnknownMechanism;
  }
  const Evaluation e{router,  host,     host.FirstAddress(), domain, counter, threadNumber,
                     options, startTick};
  for (uint32_t position = 1; position <= terms.Count(); ++position) {
    SharedString text;
    if (!terms.GetAt(position, text)) {
      break;
    }
    e.Trace(SpfText::MechanismIs, "<TERM>", text);
    const Term term = ParseTerm(text);
    Form form = Form::All;
    TextSlice argument;
    if (!FindForm(term.body, form, argument)) {
      continue;
    }
    // RFC 7208 section 4.6.4: the terms that ask DNS are counted before they ask.
    const bool asksDns = form == Form::A || form == Form::Mx || form == Form::Ptr ||
                         form == Form::Exists || form == Form::Include || form == Form::Redirect;
    if (asksDns && !e.SpendDnsTerm()) {
      return kSpfPermError;
    }
    Outcome outcome = Outcome::NoMatch;
    SpfResult ended = 0;
    switch (form) {
    case Form::All:
      if (options != nullptr && (*options & SpfUselessAsFail) != 0 && position == 1 &&
          term.explicitQualifier && term.qualifier == '+') {
        e.Trace(SpfText::MatchUselessFail);
        return kSpfFail;
      }
      outcome = Outcome::Match;
      break;
    case Form::A:
      outcome = MatchA(e, NameOrDomain(argument, domain), term);
      break;
    case Form::Mx:
      outcome = MatchMx(e, NameOrDomain(argument, domain), term);
      break;
    case Form::Ptr:
      outcome = MatchPtr(e, NameOrDomain(argument, domain));
      break;
    case Form::Ip4:
      if (e.client.family != kIpFamilyIpv4) {
        continue;
      }
      outcome = MatchIp4(e, argument, term.prefix4);
      break;
    case Form::Ip6:
      outcome = MatchIp6(e, argument, term.prefix6);
      break;
    case Form::Exists:
      outcome = MatchExists(e, argument);
      break;
    case Form::Include:
      outcome = MatchInclude(e, SharedString::FromSlice(argument), ended);
      break;
    case Form::Redirect:
      return Redirect(e, SharedString::FromSlice(argument));
    case Form::Exp:
      e.Trace(SpfText::MechanismNotSupported);
      return kSpfUnknownMechanism;
    }
    if (outcome == Outcome::Deadline) {
      return kSpfError;
    }
    if (outcome == Outcome::LookupLimit) {
      return kSpfPermError;
    }
    if (ended != 0) {
      return ended;
    }
    if (outcome == Outcome::Match) {
      SpfLogMatch(term.qualifier, threadNumber, options);
      return SpfQualifierResult(term.qualifier);
    }
  }
  return kSpfUnknownMechanism;
}

SpfResult SpfCheck(DnsRouter& router, const SharedString& domain, const HostAddresses& host,
                   const SharedString& defaultRecord, uint32_t threadNumber,
                   const SpfOptions* options) {
  if (router.ServerCount() == 0) {
    return kSpfError;
  }
  SpfEvaluationCounter counter;
  // Every DNS question of this check counts against one budget, and a question asked twice is
  // answered the second time without a round trip.
  const DnsQuestionScope questions(kSpfQuestionLimit);
  const uint32_t startTick = TicksNow();
  SpfTraceText(SpfText::AnalyzingDomain, threadNumber, options, "<DOMAIN>", domain);
  StringArray texts;
  StringArray records;
  StringArray terms;
  bool hasRecord = false;
  if (router.QueryTxt(domain, texts) == 0 && SpfSelectRecords(texts, records)) {
    hasRecord = true;
    SpfLogRecords(records, threadNumber, options);
    if (SpfRecordTerms(records, terms)) {
      return SpfEvaluateTerms(router, terms, domain, host, &counter, threadNumber, options,
                              startTick);
    }
  }
  if (options != nullptr && (*options & SpfUseDefaultRecord) != 0 && !defaultRecord.IsBlank()) {
    SpfTraceText(SpfText::UsingDefaultRecord, threadNumber, options, "<DOMAIN>", domain);
    StringArray defaults;
    defaults.Append(defaultRecord);
    records.Clear();
    if (!SpfSelectRecords(defaults, records)) {
      return kSpfNone;
    }
    SpfLogRecords(records, threadNumber, options);
    if (!SpfRecordTerms(records, terms)) {
      return kSpfNone;
    }
    return SpfEvaluateTerms(router, terms, domain, host, &counter, threadNumber, options,
                            startTick);
  }
  if (!hasRecord) {
    SpfTraceText(SpfText::NoTxtRecord, threadNumber, options, "<DOMAIN>", domain);
  }
  return kSpfNone;
}

} // namespace brask
