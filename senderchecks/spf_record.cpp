// SPF record texts: picking the record among a domain's TXT strings, cutting it into terms, the
// macros of "exists", the trace writers and the "Received-SPF:" comment. See spf_check.h.
#include "foundation/log.h"
#include "foundation/message_text.h"
#include "foundation/path_helpers.h"
#include "foundation/thread_base.h"
#include "senderchecks/spf_check.h"
#include "senderchecks/spf_private.h"

#include <cstring>
#include <initializer_list>
#include <iterator>

namespace brask {
namespace {

#include "senderchecks/spf_rows.inc"

constexpr char kVersionTag[] = "v=spf1";
constexpr char kPraTag[] = "spf2.0/pra";
// The body starts after the tag and one separating character.
constexpr int32_t kVersionBodyStart = 7;
// Counted from 0: the ten characters of kPraTag fill 0 to 9 and the separator is 10. Both starts
// are written out by hand, so a changed tag needs its start changed too.
constexpr int32_t kPraBodyStart = 11;

// True when the whole body is "+all" or "?all": such a record says nothing and is tried last.
bool IsPermissiveBody(const SharedString& body) {
  // The comparison takes the whole trimmed body, so "mx ?all" is not permissive and keeps its
  // place in the order.
  const TextSlice text(body);
  return text.EqualsNoCaseExact(TextSlice::FromCString("+all")) ||
         text.EqualsNoCaseExact(TextSlice::FromCString("?all"));
}

// Appends the n characters to out; false, with out cut at limit, when they do not fit.
bool AppendLimited(SharedString& out, const char* chars, int32_t n, int32_t limit) {
  // The room left is compared instead of a sum, so the test cannot overflow while out stays within
  // limit. With limit 253 and 250 characters in out, n = 4 exceeds the room of 3: three characters
  // are copied and the result is false.
  if (n > limit - out.Length()) {
    out.Append(chars, limit - out.Length());
    return false;
  }
  out.Append(chars, n);
  return true;
}

// text with every occurrence of tag replaced by value, left to right in one pass; false when the
// result would pass limit.
bool ReplaceAll(const SharedString& text, const TextSlice& tag, const SharedString& value,
                int32_t limit, SharedString& out) {
  out.Clear();
  int32_t start = 0;
  int32_t i = 0;
  const int32_t n = text.Length();
  while (i + tag.length <= n) {
    if (TextSlice(text.Data() + i, tag.length).EqualsExact(tag)) {
      if (!AppendLimited(out, text.Data() + start, i - start, limit) ||
          !AppendLimited(out, value.Data(), value.Length(), limit)) {
        return false;
      }
      i += tag.length;
      start = i;
    } else {
      ++i;
    }
  }
  return AppendLimited(out, text.Data() + start, n - start, limit);
}

// The reverse-lookup form of an IPv6 client: its 32 nibbles, last first, joined by dots.
SharedString ReversedAddressText(const IpAddress& client) {
  if (client.family == kIpFamilyIpv6) {
    return Ipv6ReverseName(client.ipv6);
  }
  if (client.family == kIpFamilyIpv4) {
    return client.ReverseName();
  }
  // A client of neither family gives an empty text, so "%{ir}" is then replaced by nothing.
  return {};
}

// One piece of a joined text: a literal or a string, viewed without a copy.
struct Piece {
  // A Piece only points at the characters, so the string or literal behind it must outlive the
  // Concat call; temporaries written in the braced list do, since they last until the full
  // expression ends.
  const char* chars;
  int32_t length;

  Piece(const char* text) // NOLINT(google-explicit-constructor): literals join as they stand
      : chars(text), length(static_cast<int32_t>(std::strlen(text))) {}

  Piece(const SharedString& text) // NOLINT(google-explicit-constructor): see above
      : chars(text.Data()), length(text.Length()) {}
};

// The pieces joined, in one allocation (the comments are built for every checked message).
SharedString Concat(std::initializer_list<Piece> parts) {
  int32_t total = 0;
  for (const Piece& part : parts) {
    total += part.length;
  }
  SharedString text;
  text.Reserve(total);
  for (const Piece& part : parts) {
    text.Append(part.chars, part.length);
  }
  return text;
}

} // namespace

int SpfRecordBody(const SharedString& text, SharedString& bodyOut) {
  bodyOut.Clear();
  const TextSlice slice(text);
  int kind = 0;
  int32_t start = 0;
  if (slice.StartsWithNoCase(TextSlice::FromCString(kVersionTag))) {
    kind = 1;
    start = kVersionBodyStart;
  } else if (slice.StartsWithNoCase(TextSlice::FromCString(kPraTag))) {
    kind = 2;
    start = kPraBodyStart;
  } else {
    return 0;
  }
  // A bare tag leaves the body empty while the kind is still returned, so callers see a record
  // without terms rather than no record. "v=spf1 mx -all" has 14 characters, and the 7 from index
  // 7 on give "mx -all".
  if (text.Length() > start) {
    bodyOut = SharedString::FromBytes(text.Data() + start, text.Length() - start);
    bodyOut.Trim();
  }
  return kind;
}

bool SpfSelectRecords(const StringArray& texts, StringArray& recordsOut) {
  // Permissive records are collected across both passes and appended at the end. From "v=spf1
  // ?all", "spf2.0/pra a -all", "v=spf1 mx -all", pass 1 holds back the first and takes the third,
  // pass 2 takes the second, and the held one comes last. recordsOut is not cleared, so earlier
  // contents stay in front.
  StringArray heldBack;
  bool found = false;
  for (int pass = 1; pass <= 2; ++pass) {
    for (uint32_t position = 1; position <= texts.Count(); ++position) {
      SharedString text;
      if (!texts.GetAt(position, text)) {
        break;
      }
      SharedString body;
      // pass doubles as the record kind: SpfRecordBody gives 1 or 2 for a record and 0 for other
      // text, which matches neither pass.
      if (SpfRecordBody(text, body) != pass) {
        continue;
      }
      found = true;
      if (IsPermissiveBody(body)) {
        heldBack.Append(text);
      } else {
        recordsOut.Append(text);
      }
    }
  }
  recordsOut.AppendAll(heldBack);
  return found;
}

bool SpfRecordTerms(const StringArray& records, StringArray& termsOut) {
  for (uint32_t position = 1; position <= records.Count(); ++position) {
    SharedString record;
    if (!records.GetAt(position, record)) {
      break;
    }
    SharedString body;
    if (SpfRecordBody(record, body) == 0) {
      continue;
    }
    StringArray pieces;
    SplitTextToList(pieces, body, ' ');
    // Only the first text that is a record counts: when its body has no terms, later records are
    // not tried.
    if (pieces.IsEmpty()) {
      return false;
    }
    termsOut.Clear();
    termsOut.AppendAll(pieces);
    // The added term makes the list end in a neutral match when nothing before it decided. "mx
    // -all" becomes "mx", "-all", "?all".
    termsOut.Append(SharedString("?all"));
    return true;
  }
  return false;
}

bool SpfStripPrefix(const TextSlice& term, const TextSlice& prefix, TextSlice& restOut) {
  if (term.length < prefix.length ||
      !TextSlice(term.pointer, prefix.length).EqualsNoCaseExact(prefix)) {
    return false;
  }
  restOut = TextSlice(term.pointer + prefix.length, term.length - prefix.length);
  return true;
}

SpfResult SpfQualifierResult(char qualifier) {
  switch (qualifier) {
  case '+':
    return kSpfPass;
  case '-':
    return kSpfFail;
  case '?':
    return kSpfNeutral;
  case '~':
    return kSpfSoftfail;
  default:
    return kSpfUnknownMechanism;
  }
}

bool SpfExpandMacros(const TextSlice& name, const IpAddress& client, const SharedString& domain,
                     SharedString& nameOut) {
  nameOut = SharedString::FromSlice(name);
  if (nameOut.Length() > kSpfMaxExpandedName) {
    nameOut.KeepLeft(kSpfMaxExpandedName);
    return false;
  }
  // Without a "%" no macro can match, so the address texts below are not built.
  if (FindByte(name.pointer, name.length, '%') < 0) {
    return true;
  }
  const SharedString steps[3][2] = {
      {"%{i}", client.ToText()}, {"%{ir}", ReversedAddressText(client)}, {"%{o}", domain}};
  for (const auto& step : steps) {
    SharedString replaced;
    if (!ReplaceAll(nameOut, TextSlice(step[0]), step[1], kSpfMaxExpandedName, replaced)) {
      nameOut = replaced;
      return false;
    }
    nameOut = replaced;
  }
  return true;
}

void SpfTraceLine(const SharedString& line, uint32_t threadNumber, const SpfOptions* options) {
  if (!SpfTracing(options)) {
    return;
  }
  if (threadNumber == 0) {
    LogLineWithTime(line);
    return;
  }
  SharedString text = ThreadNumberText(threadNumber);
  text += line;
  LogLineWithTime(text);
}

void SpfLogMatch(char qualifier, uint32_t threadNumber, const SpfOptions* options) {
  if (!SpfTracing(options)) {
    return;
  }
  const MessageRow* row = nullptr;
  switch (qualifier) {
  case '+':
    row = &kRowSpfMatchPass;
    break;
  case '-':
    row = &kRowSpfMatchFail;
    break;
  case '?':
    row = &kRowSpfMatchNeutral;
    break;
  case '~':
    row = &kRowSpfMatchSoftfail;
    break;
  default:
    return;
  }
  SpfTraceLine(GetLocalizedText(*row), threadNumber, options);
}

void SpfLogRecords(const StringArray& records, uint32_t threadNumber, const SpfOptions* options) {
  if (!SpfTracing(options)) {
    return;
  }
  for (uint32_t position = 1; position <= records.Count(); ++position) {
    SharedString record;
    if (records.GetAt(position, record)) {
      SpfTraceLine(ReplaceTag(GetLocalizedText(kRowSpfTxtIs), "<RECORD>", record), threadNumber,
                   options);
    }
  }
}

void SpfTraceText(SpfText text, uint32_t threadNumber, const SpfOptions* options, const char* tag1,
                  const SharedString& value1, const char* tag2, const SharedString& value2) {
  if (!SpfTracing(options)) {
    return;
  }
  // Indexed by the value of SpfText, so the rows must stand in the order of the enumerators. The
  // assertion below compares only the count, and only while QuestionLimit stays the last
  // enumerator; two swapped rows would compile and write the wrong text.
  static const MessageRow* const rows[] = {
      &kRowSpfAnalyzingDomain,
      &kRowSpfNoTxtRecord,
      &kRowSpfUsingDefaultRecord,
      &kRowSpfMechanismIs,
      &kRowSpfMechanismNotSupported,
      &kRowSpfMatchUselessFail,
      &kRowSpfGetARecord,
      &kRowSpfGetMxRecord,
      &kRowSpfGetPtrRecord,
      &kRowSpfDnsError,
      &kRowSpfResultIs,
      &kRowSpfCompareHostname,
      &kRowSpfCompareIp,
      &kRowSpfIncludeNoRecord,
      &kRowSpfRedirectNoRecord,
      &kRowSpfTimeLimit,
      &kRowSpfLookupLimit,
      &kRowSpfGetAaaaRecord,
      &kRowSpfQuestionLimit,
  };
  static_assert(std::size(rows) == static_cast<size_t>(SpfText::QuestionLimit) + 1,
                "one row per trace text");
  SharedString line = GetLocalizedText(*rows[static_cast<int>(text)]);
  if (tag1 != nullptr) {
    line = ReplaceTag(line, tag1, value1);
  }
  if (tag2 != nullptr) {
    line = ReplaceTag(line, tag2, value2);
  }
  SpfTraceLine(line, threadNumber, options);
}

void SpfLogCachedResult(const SharedString& domain, uint32_t threadNumber,
                        const SpfOptions* options) {
  if (!SpfTracing(options)) {
    return;
  }
  // The lines go straight to LogLineWithTime because SpfTraceLine drops the prefix for thread
  // number 0, which is wanted here for 0 too.
  const SharedString number = ThreadNumberText(threadNumber);
  LogLineWithTime(number +
                  ReplaceTag(GetLocalizedText(kRowSpfAnalyzingDomain), "<DOMAIN>", domain));
  LogLineWithTime(number + GetLocalizedText(kRowSpfResultFromCache));
}

std::span<const MessageRow* const> SpfTraceRows() {
  return kSpfTraceRows;
}

SharedString SpfReceivedComment(SpfResult result, const SharedString& identity,
                                const HostAddresses& host) {
  return SpfReceivedCommentFor(result, identity, host.FirstAddress().ToText());
}

SharedString SpfReceivedCommentFor(SpfResult result, const SharedString& identity,
                                   const SharedString& address) {
  switch (result) {
  case kSpfNone:
    return Concat({"none (domain of ", identity, " does not designate permitted sender hosts)"});
  case kSpfNeutral:
    return Concat(
        {"neutral (", address, " is neither permitted nor denied by domain of ", identity, ")"});
  case kSpfPass:
    return Concat({"pass (domain of ", identity, " designates ", address, " as permitted sender)"});
  case kSpfFail:
    return Concat(
        {"fail (domain of ", identity, " does not designate ", address, " as permitted sender)"});
  case kSpfSoftfail:
    return Concat({"softfail (domain of transitioning ", identity, " does not designate ", address,
                   " as permitted sender)"});
  case kSpfError:
    return Concat({"error (error in processing during lookup of ", identity, ": DNS timeout", ")"});
  case kSpfUnknownMechanism:
    return Concat({"unknown-extension (domain of ", identity,
                   " uses mechanism not recognized by this client)"});
  case kSpfPermError:
    // RFC 7208 section 9.1: the result name, then the reason as a comment.
    return Concat({"permerror (domain of ", identity, " needs more DNS lookups than allowed)"});
  default:
    // Codes without a comment text, among them kSpfNotYetEvaluated and kSpfNotEvaluated, give an
    // empty string, so a new result code needs a case of its own here.
    return {};
  }
}

} // namespace brask
