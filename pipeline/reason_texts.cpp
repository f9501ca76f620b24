// The report lines, " Why: " lines and status codes of the inbound reasons, and the " What: "
// lines of the action codes.
#include "pipeline/reason_texts.h"

#include "config/config_key_ids.h"
#include "config/config_keys.h"
#include "foundation/charset.h"
#include "foundation/message_text.h"
#include "pipeline/check_gate.h"

#include <array>
#include <initializer_list>
#include <utility>

namespace brask {

namespace {

#include "pipeline/reason_text_rows.inc"

// Enhanced status codes (RFC 3463) of the reasons' reports, by code.
constexpr std::array<const char*, kReasonCount> kStatusCodes = {
    "",      "5.7.1", "5.7.1", "5.9.8", "5.9.6", "5.9.7", "5.9.7", "5.9.5",
    "5.9.5", "5.9.8", "5.9.8", "5.9.4", "5.7.1", "5.9.8", "5.9.8", "5.9.8",
    "5.9.7", "5.1.3", "5.7.0", "5.1.7", "",      "5.7.1", "5.7.5", "5.9.8",
    "5.9.8", "5.7.1", "5.7.1", "5.7.1", "5.9.8", "5.7.7", "5.7.0", "5.7.1"};

// Indexed by kind minus 1, so the position in the list is the meaning: a row inserted in the
// middle would shift the text of each later kind. Both the report lines and the " Why: " lines
// read this one table.
constexpr std::array<const MessageRow*, 8> kExploitRows = {
    &kRowExploit1, &kRowExploit2, &kRowExploit3, &kRowExploit4,
    &kRowExploit5, &kRowExploit6, &kRowExploit7, &kRowExploit8};
// Paired with kFakedFromWhyRows: the same values.kind indexes both, so the two must keep the same
// length and order or the report and the log would give different causes.
constexpr std::array<const MessageRow*, 2> kFakedFromReportRows = {&kRowReportFakedFrom1,
                                                                   &kRowReportFakedFrom2};
constexpr std::array<const MessageRow*, 2> kFakedFromWhyRows = {&kRowWhyFakedFrom1,
                                                                &kRowWhyFakedFrom2};
// Paired with kImageSpamWhyRows in the same way, one position per kind from 1 to 7.
constexpr std::array<const MessageRow*, 7> kImageSpamReportRows = {
    &kRowReportImageSpam1, &kRowReportImageSpam2, &kRowReportImageSpam3, &kRowReportImageSpam4,
    &kRowReportImageSpam5, &kRowReportImageSpam6, &kRowReportImageSpam7};
constexpr std::array<const MessageRow*, 7> kImageSpamWhyRows = {
    &kRowWhyImageSpam1, &kRowWhyImageSpam2, &kRowWhyImageSpam3, &kRowWhyImageSpam4,
    &kRowWhyImageSpam5, &kRowWhyImageSpam6, &kRowWhyImageSpam7};
// The S/MIME policy violations in bit order (bit 1, 2, 4 ... 64).
constexpr std::array<const MessageRow*, 7> kViolationRows = {
    &kRowSmimeViolation1,  &kRowSmimeViolation2,  &kRowSmimeViolation4, &kRowSmimeViolation8,
    &kRowSmimeViolation16, &kRowSmimeViolation32, &kRowSmimeViolation64};

// The row of a kind from 1 to N, or null.
template <size_t N>
const MessageRow* RowOfKind(const std::array<const MessageRow*, N>& rows, int32_t kind) {
  // The lower bound is what stops kind 0, the default of ReasonTextValues, which would otherwise
  // pass the size test and index one before the start. With the eight exploit rows, kind 3 gives
  // index 2, while 0 and 9 give null.
  return kind >= 1 && static_cast<size_t>(kind) <= N ? rows[static_cast<size_t>(kind - 1)]
                                                     : nullptr;
}

WideString Text(const MessageRow& row) {
  return GetLocalizedWideText(row);
}

WideString Quoted(const WideString& text) {
  return WideString(u"\"") + text + WideString(u"\"");
}

WideString Decimal(int32_t value) {
  return AnsiToWide(SharedString::FromInt(value));
}

// The row's text with each placeholder replaced by its value in one pass over the text, so a
// value that holds a placeholder stays as it is.
WideString Filled(const MessageRow& row,
                  std::initializer_list<std::pair<const char16_t*, WideString>> values) {
  // The local copy keeps the characters alive for the whole loop, since chars points into it.
  const WideString text = Text(row);
  WideString out;
  const char16_t* chars = text.Data();
  const int32_t length = text.Length();
  int32_t pos = 0;
  while (pos < length) {
    bool replaced = false;
    // Tags are tried in list order and the first full match wins, so if one tag were the beginning
    // of another, the longer one would have to come first.
    for (const auto& [tag, value] : values) {
      int32_t n = 0;
      // Compares in place and stops at the tag's end, the text's end or the first difference. For
      // a text that ends in "<UR", n stops at 3 with 'L' still expected, so it is no match and the
      // characters are copied as they are.
      while (tag[n] != 0 && pos + n < length && chars[pos + n] == tag[n]) {
        ++n;
      }
      // Only reaching the tag's terminator counts as a match. The n > 0 test rules out an empty
      // tag, which would match without moving pos and keep the loop running forever.
      if (tag[n] == 0 && n > 0) {
        out += value;
        // Moves past the tag in the row's text, not past the value: "<URL>" advances pos by 5
        // however long its replacement is.
        pos += n;
        replaced = true;
        break;
      }
    }
    // A tag that has no value in the list is copied like ordinary text and so shows up in the
    // finished line.
    if (!replaced) {
      out += chars[pos];
      ++pos;
    }
  }
  return out;
}

void Add(WideStringArray& lines, const WideString& line) {
  lines.Append(line);
}

// Gives two lines, the matching entry in quotes and then the message line it was found in,
// unquoted. The subject, text and HTML reasons differ only in entryRow.
void AddEntryAndLine(WideStringArray& lines, const MessageRow& entryRow,
                     const ReasonTextValues& values) {
  Add(lines, Text(entryRow) + Quoted(values.item));
  Add(lines, Text(kRowReportLine) + values.data);
}

void AddAttachmentName(WideStringArray& lines, const WideString& name) {
  // A blank name leaves out the whole line rather than printing a label with nothing after it.
  if (!name.IsBlank()) {
    Add(lines, Text(kRowReportBlockedAttachment) + name);
  }
}

WideString Setting(const ConfigStore& config, uint32_t key) {
  return AnsiToWide(config.GetTextById(key));
}

} // namespace

void AppendReasonReportLines(const ConfigStore& config, int32_t reason,
                             const ReasonTextValues& values, WideStringArray& linesOut) {
  WideStringArray& lines = linesOut;
  // Lines are only appended, so what linesOut already holds stays in front of them.
  switch (reason) {
  case kReasonAddress:
    Add(lines, Text(kRowReportBlockedAddress) + values.item);
    break;
  case kReasonIpHost:
    Add(lines, Text(kRowReportSendingHost) + values.item);
    break;
  case kReasonSubject:
    AddEntryAndLine(lines, kRowReportBlockedSubject, values);
    break;
  case kReasonText:
    AddEntryAndLine(lines, kRowReportBlockedString, values);
    break;
  case kReasonHtml:
    AddEntryAndLine(lines, kRowReportBlockedHtmlString, values);
    break;
  case kReasonAttachment:
    AddAttachmentName(lines, values.item);
    break;
  case kReasonExploit:
    AddAttachmentName(lines, values.item);
    // An unknown kind drops this line and leaves just the attachment name, or nothing if that is
    // blank too. The " Why: " line of the same reason is still written in that case.
    if (const MessageRow* row = RowOfKind(kExploitRows, values.kind)) {
      Add(lines, Text(*row));
    }
    break;
  case kReasonChecksum:
    Add(lines, Text(kRowReportChecksum));
    break;
  case kReasonPhishing:
    Add(lines, Text(kRowReportPhishing) + values.item);
    break;
  case kReasonBlockList:
    // Only the label depends on connectingListed; the listed item follows it either way.
    Add(lines, Text(values.connectingListed ? kRowReportSendingHost : kRowReportBlockedAddress) +
                   values.item);
    // Any value other than 0 hides the service line. The setting affects this report alone: the "
    // Why: " line names the service regardless.
    if (config.GetIntByName(keyname::InboundESMTPHideSLSInfo) == 0) {
      Add(lines, Text(kRowReportSlsService) + values.data);
    }
    break;
  case kReasonCountry:
    Add(lines, Text(kRowReportCountry) + values.item);
    break;
  case kReasonBayes:
    Add(lines, Text(kRowReportBayes) + Decimal(values.value));
    break;
  case kReasonHeuristic:
  case kReasonHeuristic2:
    Add(lines, Text(kRowReportHeuristic) + Decimal(values.value));
    break;
  case kReasonHeaderRule:
    Add(lines, Text(kRowReportBlockedHeader) + values.item);
    Add(lines, Text(kRowReportLine) + values.data);
    break;
  case kReasonBcc:
    Add(lines, Text(kRowReportBcc));
    break;
  case kReasonFromUs:
    Add(lines, Text(kRowReportFromUs));
    break;
  case kReasonFakedFrom:
    if (const MessageRow* row = RowOfKind(kFakedFromReportRows, values.kind)) {
      Add(lines, Text(*row));
    }
    break;
  case kReasonSpf:
    Add(lines,
        Filled(kRowReportSpf, {{u"<SMTPADDRESS>", values.item}, {u"<IPADDRESS>", values.data}}));
    // Added whatever the setting holds, so an empty one leaves the label alone on the line.
    Add(lines, Text(kRowReportSpfInfo) + Setting(config, keyid::InboundSPFInfoURL));
    break;
  case kReasonDkim:
    Add(lines, Text(kRowReportDkim));
    break;
  case kReasonSurbl:
    Add(lines,
        Filled(kRowReportSurbl, {{u"<URL>", values.item}, {u"<SURBLSERVICE>", values.data}}));
    break;
  case kReasonImageSpam:
    if (const MessageRow* row = RowOfKind(kImageSpamReportRows, values.kind)) {
      Add(lines, Text(*row));
    }
    break;
  case kReasonCharset:
    Add(lines, Text(kRowReportCharset) + values.item);
    break;
  // Uses the same row as kReasonIpHost, so the two reports read alike; the " Why: " lines have a
  // row each and tell them apart.
  case kReasonAutoBlockedIp:
    Add(lines, Text(kRowReportSendingHost) + values.item);
    break;
  case kReasonSenderBase:
    Add(lines, Text(kRowReportSendingHost) + values.item);
    // The URL comes from the configuration and the reason from the check's values, unlike the
    // SURBL case, where <URL> is the address found in the message.
    Add(lines,
        Filled(kRowReportSenderBase, {{u"<URL>", Setting(config, keyid::InboundBlockSEBAInfoURL)},
                                      {u"<REASON>", values.data}}));
    break;
  case kReasonSmime:
    Add(lines, Text(kRowReportSmime));
    break;
  default:
    break; // 3, 20, 28, 30, 31: no report lines
  }
}

void AppendReasonWhyLines(int32_t reason, const ReasonTextValues& values, bool verboseSmime,
                          WideStringArray& linesOut) {
  WideStringArray& lines = linesOut;
  switch (reason) {
  case kReasonAddress:
    // The list entry is in data and the address in item, so <TMPL> takes data and <DATA> takes
    // item. The report shows the address only.
    Add(lines, Filled(kRowWhyAddress,
                      {{u"<TMPL>", Quoted(values.data)}, {u"<DATA>", Quoted(values.item)}}));
    break;
  case kReasonIpHost:
    Add(lines, Text(kRowWhyIpHost) + values.item);
    break;
  case kReasonStatusReport:
    Add(lines, Text(kRowWhyStatusReport));
    break;
  case kReasonSubject:
  case kReasonText:
  case kReasonHtml: {
    // The last branch stands for kReasonHtml without testing for it, so a further case label on
    // this block would need its own branch here or it would get the HTML text.
    const MessageRow& row = reason == kReasonSubject ? kRowWhySubject
                            : reason == kReasonText  ? kRowWhyText
                                                     : kRowWhyHtml;
    Add(lines, Filled(row, {{u"<DATA>", Quoted(values.item)}, {u"<LINE>", values.data}}));
    break;
  }
  case kReasonAttachment:
    Add(lines, Text(kRowWhyAttachment) + values.item);
    break;
  case kReasonExploit: {
    const MessageRow* row = RowOfKind(kExploitRows, values.kind);
    // A kind without a row still gives a line, ending in " ()", so the log keeps the attachment
    // name.
    Add(lines, Text(kRowWhyExploit) + values.item + WideString(u" (") +
                   (row != nullptr ? Text(*row) : WideString()) + WideString(u")"));
    break;
  }
  case kReasonChecksum:
    Add(lines, Text(kRowWhyChecksum));
    break;
  case kReasonPhishing:
    Add(lines, Text(kRowWhyPhishing) + values.item);
    break;
  case kReasonBlockList:
    Add(lines, Text(kRowWhySls) + values.item + Text(kRowWhySlsAt) + values.data);
    break;
  case kReasonCountry:
    Add(lines, Text(kRowWhyCountry) + values.item);
    break;
  case kReasonBayes:
    Add(lines, Text(kRowWhyBayes) + Decimal(values.value));
    break;
  case kReasonHeuristic:
  case kReasonHeuristic2:
    Add(lines, Text(kRowWhyHeuristic) + Decimal(values.value));
    break;
  case kReasonHeaderRule:
    Add(lines,
        Text(kRowWhyHeader) + Quoted(values.item) + Text(kRowWhyHeaderIn) + Quoted(values.data));
    break;
  case kReasonBcc:
    Add(lines, Text(kRowWhyBcc));
    break;
  case kReasonFromUs:
    Add(lines, Text(kRowWhyFromUs));
    break;
  case kReasonFakedFrom:
    // With a kind outside 1 to 2 no line is added at all, since there is no general text to fall
    // back on.
    if (const MessageRow* row = RowOfKind(kFakedFromWhyRows, values.kind)) {
      Add(lines, Text(*row));
    }
    break;
  case kReasonSpf:
    Add(lines,
        Filled(kRowWhySpf, {{u"<SMTPADDRESS>", values.item}, {u"<IPADDRESS>", values.data}}));
    break;
  case kReasonDkim:
    Add(lines, Text(kRowWhyDkim));
    break;
  case kReasonSurbl:
    Add(lines, Filled(kRowWhySurbl, {{u"<URL>", values.item}, {u"<SURBLSERVICE>", values.data}}));
    break;
  case kReasonImageSpam:
    if (const MessageRow* row = RowOfKind(kImageSpamWhyRows, values.kind)) {
      Add(lines, Text(*row));
    }
    break;
  case kReasonCharset:
    Add(lines, Text(kRowWhyCharset) + values.item);
    break;
  case kReasonAutoBlockedIp:
    Add(lines, Text(kRowWhyAutoBlockedIp) + values.item);
    break;
  case kReasonSenderBase:
    // The SenderBase reason comes first and the host after it in brackets, as in "data [item]".
    Add(lines,
        Text(kRowWhySenderBase) + values.data + WideString(u" [") + values.item + WideString(u"]"));
    break;
  case kReasonBackscatter:
    Add(lines, Text(kRowWhyBackscatter));
    break;
  case kReasonSmime:
    // Without verboseSmime there is a single general line and values.kind is not looked at.
    if (!verboseSmime) {
      Add(lines, Text(kRowWhySmime));
      break;
    }
    // Index bit stands for the value 1 << bit, so the table must stay in bit order. A kind of 5 is
    // 1 + 4 and gives the lines of kRowSmimeViolation1 and kRowSmimeViolation4; a kind of 0 gives
    // none, and bits above 64 are ignored.
    for (size_t bit = 0; bit < kViolationRows.size(); ++bit) {
      if ((values.kind & (1 << bit)) != 0) {
        Add(lines,
            Text(kRowWhySmime) + WideString(u"(") + Text(*kViolationRows[bit]) + WideString(u")"));
      }
    }
    break;
  case kReasonUserMethod:
    Add(lines, Text(kRowWhyUserMethod));
    break;
  case kReasonAbsolute:
    Add(lines, Text(kRowWhyAbsolute));
    break;
  default:
    break; // 0, 20: no line
  }
}

const char* ReasonStatusCode(int32_t reason) {
  // The range test must come before the index. The table is sized by kReasonCount, so raising that
  // without adding a code would compile and return a null pointer for the new reason. The result
  // points to static text and must not be freed.
  return reason >= 0 && reason < kReasonCount ? kStatusCodes[static_cast<size_t>(reason)] : "";
}

WideString ActionWhatLine(int32_t action, const SharedString& forwardAddress,
                          const SharedString& sender, bool senderMayGetReport) {
  switch (action) {
  case 0:
    return Text(kRowWhatDiscard);
  case 1:
    // The address is added unchecked; an empty one leaves the bare label.
    return Text(kRowWhatEncapsulateForward) + AnsiToWide(forwardAddress);
  case 2:
    return Text(kRowWhatEncapsulateRecipient);
  case 3:
    return Text(kRowWhatEncapsulateNoAttachments);
  case 4:
    // The refused line leaves out the sender's address. Among the action codes, only this one
    // reads senderMayGetReport.
    return senderMayGetReport ? Text(kRowWhatReport) + AnsiToWide(sender)
                              : Text(kRowWhatReportRefused);
  case 5:
    return Text(kRowWhatJunkFolder);
  case 6:
    return Text(kRowWhatForward) + AnsiToWide(forwardAddress);
  case 7:
    return Text(kRowWhatMarkSubject);
  case 8:
    return Text(kRowWhatDeliver);
  default:
    return WideString();
  }
}

} // namespace brask
