// The gateway's SPF evaluator: for one sender domain and one client address, what the domain's
// Sender Policy Framework record (RFC 4408; records tagged "spf2.0/pra" of RFC 4406 count too)
// says about the address. The domain's TXT strings come through a DnsRouter; the record's terms
// are evaluated in order ("all", "a", "mx", "ptr", "ip4", "ip6", "exists", "include",
// "redirect=", "exp") and the first matching term decides. This evaluator's own rules where it
// departs from the RFC: the forms are prefix tests in a fixed order, the prefix length after the
// first "/" serves IPv4 and "ip6" alike ("a" and "mx" take their IPv6 length after "//", as RFC
// 7208 section 5.6 writes it), "exp" and an empty term list give kSpfUnknownMechanism, only the
// macros %{i}, %{ir} and %{o} exist (inside "exists"). "a", "mx" and the confirmation of "ptr"
// ask for the addresses of the client's family only (A records for an IPv4 client, AAAA records
// for an IPv6 one; never ANY), "exists" for A records.
//
// Records are written by outsiders, so every evaluation is bounded: at most 20 term-list
// evaluations over the whole include/redirect tree (the top-level record counts 2); RFC 7208
// section 4.6.4 beside that, at most 10 terms that ask DNS ("a", "mx", "ptr", "exists",
// "include", "redirect=") and at most 2 of their lookups that find no such name or no record
// ("void lookups"), the next one being a permanent error (kSpfPermError), so that no
// record makes a receiving gateway send a third party more than a handful of questions per
// message; at most 10 address lookups for the exchangers of one "mx" and 3 CNAME links per
// address lookup; at most kSpfQuestionLimit DNS questions over one SpfCheck, each question asked
// once (a repeated lookup is answered from the check's own answers), past which the result is
// kSpfPermError; a total deadline of 20 seconds over all DNS lookups of one SpfCheck; a
// macro-expanded name of at most 253 characters (RFC 1035 section 2.3.4), and every record read
// once from left to right.
//
// With the SpfTrace option every step writes one time-stamped log line.
//
// Every function keeps its state in the call; any number of threads may evaluate at once (the
// router's lookups lock inside).
#pragma once

#include "foundation/ip_address.h"
#include "foundation/message_text.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "foundation/text_slice.h"
#include "net/host_addresses.h"

#include <cstdint>
#include <span>

namespace brask {

class DnsRouter;

// The outcome of an evaluation.
using SpfResult = int32_t;
constexpr SpfResult kSpfNone = 1;     // no usable record, or a redirect target without one
constexpr SpfResult kSpfNeutral = 2;  // a matching "?" term (the appended "?all" included)
constexpr SpfResult kSpfPass = 3;     // a matching "+" term
constexpr SpfResult kSpfFail = 4;     // a matching "-" term, or "+all" under SpfUselessAsFail
constexpr SpfResult kSpfSoftfail = 5; // a matching "~" term
// No DNS server on the router, or the lookups passed their total deadline.
constexpr SpfResult kSpfError = 6;
// The evaluation counter passed its limit, an include target gave 1 or 7, an "exp" term, or an
// empty term list.
constexpr SpfResult kSpfUnknownMechanism = 7;
constexpr SpfResult kSpfNotYetEvaluated = 8; // never returned here: a result not computed yet
constexpr SpfResult kSpfNotEvaluated = 9;    // never returned here: no evaluation was made
// A permanent error of the DNS lookup limits (RFC 7208 section 4.6.4: the terms that ask DNS, the
// void lookups, the address lookups of an "mx", the check's DNS question budget), passed on
// unchanged by "include" and "redirect" (section 5.2).
constexpr SpfResult kSpfPermError = 10;

// Option bits, passed by address through the whole evaluation.
using SpfOptions = uint32_t;

enum SpfOptionBits : SpfOptions {
  // A domain without a usable record is evaluated with the caller's default record instead.
  SpfUseDefaultRecord = 1,
  // Every step writes a trace line.
  SpfTrace = 2,
  // Read by the gateway's sender checks (the exclusion tests), not here.
  SpfSkipExclusions = 4,
  // A record whose first term is an explicit "+all" gives kSpfFail.
  SpfUselessAsFail = 8,
};

// What one SpfCheck has spent over the whole tree (not its depth). evaluations starts at 1
// before the first record; each SpfEvaluateTerms adds 1 and gives up above kSpfEvaluationLimit.
// dnsTerms counts the terms that asked DNS, voidLookups those whose lookup found no such name or
// no record (RFC 7208 section 4.6.4); past kSpfDnsTermLimit or kSpfVoidLookupLimit the
// evaluation gives kSpfUnknownMechanism.
struct SpfEvaluationCounter {
  uint32_t evaluations = 1;
  uint32_t dnsTerms = 0;
  uint32_t voidLookups = 0;
};

constexpr uint32_t kSpfEvaluationLimit = 20;
constexpr uint32_t kSpfDnsTermLimit = 10;
constexpr uint32_t kSpfVoidLookupLimit = 2;
// RFC 7208 section 4.6.4: the address lookups for the exchangers of one "mx" (a CNAME target
// asked for again counts as one more).
constexpr uint32_t kSpfMxAddressLimit = 10;
// The CNAME links one address lookup follows (inside an answer and by asking again).
constexpr uint32_t kSpfCnameLinkLimit = 3;
// The DNS questions of one SpfCheck, a repeat over TCP included: the record's TXT and, for each
// of the 10 terms that may ask DNS, the most an "mx" asks (its MX and 10 address lookups).
constexpr uint32_t kSpfQuestionLimit = 1 + kSpfDnsTermLimit * (1 + kSpfMxAddressLimit);

// All DNS lookups of one SpfCheck together end at this many milliseconds after its start, on
// the process tick source (TicksNow); a lookup begun before the deadline finishes first.
constexpr uint32_t kSpfDeadlineMs = 20000;

// A macro-expanded "exists" name longer than this is not looked up (it is no DNS name).
constexpr int32_t kSpfMaxExpandedName = 253;

// The result for domain (its case lowered by the caller) and the first address of host, on the
// router's DNS servers: kSpfError at once when the router has none; kSpfNone when the domain has
// no usable record (and no usable default record is used); otherwise the result of the record's
// terms. defaultRecord is evaluated, at most once, when SpfUseDefaultRecord is set, the domain
// has no usable record and the default is not blank. threadNumber prefixes the trace lines (0:
// no prefix). options may be null (no options). Any thread.
SpfResult SpfCheck(DnsRouter& router, const SharedString& domain, const HostAddresses& host,
                   const SharedString& defaultRecord, uint32_t threadNumber,
                   const SpfOptions* options);

// Evaluates one term list for the current domain: adds 1 to counter->evaluations and gives
// kSpfUnknownMechanism above kSpfEvaluationLimit, or once a term passes the DNS term or void
// lookup limit or the question budget of the calling thread's DnsQuestionScope (SpfCheck puts
// one in place; without one the questions are not counted); kSpfError once the lookups started
// at startTick pass kSpfDeadlineMs; else the
// result of the first matching term, or kSpfUnknownMechanism for an empty list. Calls itself for
// "include" and "redirect=". Any thread.
SpfResult SpfEvaluateTerms(DnsRouter& router, const StringArray& terms, const SharedString& domain,
                           const HostAddresses& host, SpfEvaluationCounter* counter,
                           uint32_t threadNumber, const SpfOptions* options, uint32_t startTick);

// Appends the SPF records among texts to recordsOut in evaluation order: first the "v=spf1"
// records, then the "spf2.0/pra" ones, each in answer order, except that records whose whole
// body is "+all" or "?all" (ASCII case ignored) follow after all others. True when one was
// found.
bool SpfSelectRecords(const StringArray& texts, StringArray& recordsOut);

// 1 when text begins with "v=spf1", 2 when it begins with "spf2.0/pra" (ASCII case ignored),
// else 0 (bodyOut emptied). For 1 the body is the text from its eighth character on, for 2 from
// its twelfth on, trimmed of white space on both sides.
int SpfRecordBody(const SharedString& text, SharedString& bodyOut);

// The terms of the first record of the list with a body: the body split at each blank (an empty
// piece between two blanks stays) followed by "?all", replacing termsOut. False, with termsOut
// untouched, when there is no such record or its body is blank.
bool SpfRecordTerms(const StringArray& records, StringArray& termsOut);

// True when term is at least as long as prefix and begins with it (ASCII case ignored); restOut
// then views the rest of term after the prefix.
bool SpfStripPrefix(const TextSlice& term, const TextSlice& prefix, TextSlice& restOut);

// "+" kSpfPass, "-" kSpfFail, "?" kSpfNeutral, "~" kSpfSoftfail, any other kSpfUnknownMechanism.
SpfResult SpfQualifierResult(char qualifier);

// name with every "%{i}" replaced by the client address (IPv4 dotted, IPv6 as eight groups),
// then every "%{ir}" by its reverse-lookup form (octets or nibbles reversed, dot-separated),
// then every "%{o}" by domain. Exact-case text replacement in one pass each. False when the
// result would be longer than kSpfMaxExpandedName (nameOut then holds a cut-off part).
bool SpfExpandMacros(const TextSlice& name, const IpAddress& client, const SharedString& domain,
                     SharedString& nameOut);

// Trace writers; each writes only with SpfTrace set in *options (null: nothing).
// The match line of the qualifier ("+" PASS, "-" FAIL, "?" NEUTRAL, "~" SOFTFAIL).
void SpfLogMatch(char qualifier, uint32_t threadNumber, const SpfOptions* options);
// One "TXT is:" line per record.
void SpfLogRecords(const StringArray& records, uint32_t threadNumber, const SpfOptions* options);
// The line, time-stamped, after ThreadNumberText of a non-zero thread number.
void SpfTraceLine(const SharedString& line, uint32_t threadNumber, const SpfOptions* options);

// The two trace lines of a result taken from the gateway's SPF cache: "analyzing domain" with the
// domain and "result from cache", each time-stamped after ThreadNumberText of the thread number
// (also of 0). Only with SpfTrace set in *options.
void SpfLogCachedResult(const SharedString& domain, uint32_t threadNumber,
                        const SpfOptions* options);

// Every trace text (for tests and listings).
std::span<const MessageRow* const> SpfTraceRows();

// True when the options ask for the trace lines.
inline bool SpfTracing(const SpfOptions* options) {
  return options != nullptr && (*options & SpfTrace) != 0;
}

// The comment text of the "Received-SPF:" header field for a result (RFC 4408 section 7):
// identity names the domain (the sender address, or the HELO name for the null sender), the
// address is the first address of host as text. Empty for kSpfNotYetEvaluated,
// kSpfNotEvaluated and unknown codes.
SharedString SpfReceivedComment(SpfResult result, const SharedString& identity,
                                const HostAddresses& host);
// The same with the address text given (IpAddress::ToText of the host's first address).
SharedString SpfReceivedCommentFor(SpfResult result, const SharedString& identity,
                                   const SharedString& address);

} // namespace brask
