// Disclaimer, certificate and key selection of the outbound pipeline.
#include "pipeline/outbound_selection.h"

#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/charset.h"
#include "foundation/log.h"
#include "foundation/message_text.h"
#include "foundation/platform/folder_ops.h"
#include "foundation/text_slice.h"
#include "foundation/thread_base.h"
#include "mailformat/envelope_match.h"
#include "mailformat/smime_paths.h"
#include "pipeline/processing_switches.h"
#include "pipeline/rule_selection.h"
#include "pipeline/signer_cert_store.h"

namespace brask {

namespace {

#include "pipeline/outbound_selection_rows.inc"

constexpr const char* kDisclaimerPrefix = "Discl: ";

// The number of the worker thread goes first, then the prefix, so lines of messages handled at the
// same time can be told apart.
void LogSelectionLine(uint32_t threadNumber, const char* prefix, const SharedString& text) {
  LogLineWithTime(ThreadNumberText(threadNumber) + prefix + text);
}

SharedString RuleText(const MessageRow& row, uint32_t rule) {
  return ReplaceTag(GetLocalizedText(row), "<POS>", SharedString::FromUnsigned(rule));
}

// ---- Disclaimer ---------------------------------------------------------------------------------

bool IsAsciiNoCase(char16_t ch, char lower) {
  // lower must be given in lower case. Only the letters a to z get a second form, for example 'b'
  // also matches 'B'; '<', '/' and '>' must match exactly.
  return ch == static_cast<char16_t>(lower) ||
         (lower >= 'a' && lower <= 'z' && ch == static_cast<char16_t>(lower - 'a' + 'A'));
}

// True when the seven characters at p spell tag ("</body>" or "</html>"), ASCII case ignored.
bool HasTagAt(const char16_t* p, const char* tag) {
  // Seven characters must be readable at p; CutClosingTags checks this before it calls.
  for (int i = 0; i < 7; ++i) {
    if (!IsAsciiNoCase(p[i], tag[i])) {
      return false;
    }
  }
  return true;
}

// The line without any "</body>" and "</html>"; one pass, so the characters around a removed tag
// are never joined into a new one and searched again. True when something was removed.
bool CutClosingTags(const WideString& line, WideString& cutOut) {
  const int32_t n = line.Length();
  const char16_t* chars = line.Data();
  cutOut.Reserve(n);
  bool cut = false;
  int32_t i = 0;
  while (i < n) {
    // The length test comes first and keeps HasTagAt inside the line. In "Hi</BODY>" the length is
    // 9, so at i = 2 exactly seven characters are left; the tag is skipped, i becomes 9 and "Hi"
    // remains.
    if (n - i >= 7 && (HasTagAt(chars + i, "</body>") || HasTagAt(chars + i, "</html>"))) {
      i += 7;
      cut = true;
      continue;
    }
    cutOut.AppendChar(chars[i]);
    ++i;
  }
  return cut;
}

// A copy of the rule's lines (the row is read under its own lock); empty when there is no row.
WideStringArray RuleLines(const WideTextRowArray& rows, uint32_t rule) {
  const WideStringArray* row = rows.At(rule);
  return row == nullptr ? WideStringArray() : WideStringArray(*row);
}

// A blank line is put between body and disclaimer, also when the body is empty. It is left out
// when the disclaimer starts with a blank line or the body already ends with one.
void AppendTextDisclaimer(MailMessage& message, const WideStringArray& lines) {
  if (!lines.IsEmpty() && !lines.First()->IsBlank()) {
    const WideString* last = message.textLines.Last();
    if (last == nullptr || !last->IsBlank()) {
      message.textLines.Append(WideString());
    }
  }
  message.textLines.AppendAll(lines);
  // A body marked US-ASCII may get disclaimer characters that US-ASCII cannot carry, so the
  // charset is chosen anew from the disclaimer lines. Any other charset is kept.
  if (message.textCharset == kCharsetUsAscii) {
    message.textCharset = ChooseCharset(lines);
  }
}

// The disclaimer has to stand inside the document, so the old closing tags are cut wherever they
// occur and a new pair is written after it. This also happens when the rule has no HTML lines.
void AppendHtmlDisclaimer(MailMessage& message, const WideStringArray& lines) {
  WideStringArray& html = message.htmlLines;
  // Positions count from 1, so Count() is the last line. Last() gives null once the array is
  // empty, which ends the loop for a body of blank lines only.
  while (html.Last() != nullptr && html.Last()->IsBlank()) {
    html.RemoveAt(html.Count());
  }
  for (uint32_t position = 1; position <= html.Count(); ++position) {
    const WideString line = *html.At(position);
    WideString cut;
    // A line shorter than seven characters cannot hold a tag. A line that held nothing but tags
    // stays as an empty line, so the count and the positions of the loop do not shift.
    if (line.Length() >= 7 && !line.IsBlank() && CutClosingTags(line, cut)) {
      (void)html.SetAt(position, cut);
    }
  }
  html.AppendAll(lines);
  html.Append(WideString(u"</body>"));
  html.Append(WideString(u"</html>"));
}

// ---- Certificate and key files ------------------------------------------------------------------

// name itself when such a file exists, else folder + name when that exists.
bool FindNamedFile(const SharedString& name, const SharedString& folder, SharedString& pathOut) {
  // The name as written wins over the folder, so a rule may give a full path. Folder and name are
  // joined without a separator; the folder text must bring its own. pathOut is left alone when
  // neither file exists.
  if (IsRegularFile(name)) {
    pathOut = name;
    return true;
  }
  const SharedString inFolder = folder + name;
  if (IsRegularFile(inFolder)) {
    pathOut = inFolder;
    return true;
  }
  return false;
}

// A certificate name taken from a message header: a plain file name of the folder, a wildcard
// name or the VOID marker.
bool IsAcceptableHeaderName(const SharedString& name) {
  // A name starting with '*' passes whatever follows, because it only starts the search by address
  // and never becomes part of a path.
  if (name.At(0) == '*' ||
      TextSlice(name).EqualsNoCaseExact(TextSlice::FromCString(kVoidCertificateName))) {
    return true;
  }
  return IsSafeFileNamePart(name) && !name.Equals(".") && !name.Equals("..");
}

// The value of the first field called headerName whose value is not blank; empty when none.
SharedString ControlHeaderValue(const MailMessage& message, const SharedString& headerName) {
  // With no header name configured the result is empty, and SelectSmimeCertificate goes on to the
  // rule lists.
  if (headerName.IsBlank()) {
    return {};
  }
  const HeaderFieldArray& fields = message.headerFields;
  for (uint32_t position = 1; position <= fields.Count(); ++position) {
    HeaderField field;
    if (fields.GetAt(position, field) && field.HasName(headerName) && !field.value.IsBlank()) {
      return field.value;
    }
  }
  return {};
}

// Looks up the certificate file that belongs to an address and writes the log lines of the whole
// selection. The purpose decides both the log prefix and whose address is used.
class CertificateSearch {
public:
  CertificateSearch(SmimeCertPurpose purpose, const SharedString& certFolder,
                    const OutboundSelectionSettings& settings, uint32_t threadNumber)
      : purpose_(purpose), folder_(certFolder), settings_(settings), threadNumber_(threadNumber),
        prefix_(purpose == SmimeCertPurpose::Signing ? "Cert-Sign: " : "Cert-Crypt: ") {}

  void Log(const SharedString& text) const {
    if (settings_.verboseSmimeCert) {
      LogSelectionLine(threadNumber_, prefix_, text);
    }
  }

  void Log(const MessageRow& row, const SharedString& value = SharedString()) const {
    Log(GetLocalizedText(row) + value);
  }

  // The "*" search: the address's own file, then its stored file.
  bool FindByAddress(const SpoolMessage& entry, SharedString& pathOut) const {
    Log(kRowCertWildcardSearch);
    SharedString address;
    // Signing needs the certificate of the sender, encryption that of a recipient. Only the first
    // recipient is looked at; without one the address stays empty and goes to the check below as
    // such.
    if (purpose_ == SmimeCertPurpose::Signing) {
      address = entry.sender.address;
    } else {
      EnvelopeRecipient first;
      if (entry.recipients.GetAt(1, first)) {
        address = first.address;
      }
    }
    // The address becomes part of a file name, so it is checked before any path is built from it.
    if (!IsStorableCertificateAddress(address)) {
      Log(kRowCertAddressUnusable, address);
      return false;
    }
    if (TryFile(folder_ + address + ".pem", pathOut)) {
      return true;
    }
    return settings_.smimeUseDbCert && TryFile(folder_ + "db-" + address + ".pem", pathOut);
  }

private:
  bool TryFile(const SharedString& path, SharedString& pathOut) const {
    // Logged before the test, so the verbose log also shows the paths where no file was found.
    Log(kRowCertSearchFile, path);
    if (!IsRegularFile(path)) {
      return false;
    }
    pathOut = path;
    return true;
  }

  SmimeCertPurpose purpose_;
  // Folder and settings are held by reference and must outlive the object; SelectSmimeCertificate
  // keeps it as a local for the length of one call.
  const SharedString& folder_;
  const OutboundSelectionSettings& settings_;
  uint32_t threadNumber_;
  const char* prefix_;
};

// ---- Subject tags -------------------------------------------------------------------------------

// The tags as wide texts without leading white space; empty ones left out.
WideStringArray WideTags(const StringArray& tags) {
  WideStringArray wide;
  for (uint32_t position = 1; position <= tags.Count(); ++position) {
    SharedString tag;
    if (!tags.GetAt(position, tag)) {
      break;
    }
    // RemoveSubjectTags compares with a trimmed subject, so a tag with leading white space could
    // not match at its start. An empty tag has to go, since it could match without shortening the
    // subject and the cutting loop would not end.
    WideString text = AnsiToWide(tag);
    text.TrimLeftWhiteSpace();
    if (!text.IsEmpty()) {
      wide.Append(text);
    }
  }
  return wide;
}

} // namespace

OutboundSelectionSettings OutboundSelectionSettings::FromConfig(const ConfigStore& config) {
  using namespace keyname;
  OutboundSelectionSettings settings;
  settings.verboseDisclaimer = SwitchOn(config, VerboseDisclaimer);
  settings.disclaimerSuppressOnReply = SwitchOn(config, OutboundDisclaimerSuppOnReply);
  settings.verboseSmimeCert = SwitchOn(config, VerboseSMIMECert);
  settings.smimeUseDbCert = SwitchOn(config, OutboundSMIMESignUseDBCert);
  settings.markSubjectRight = SwitchOn(config, InboundMarkSubjRight);
  return settings;
}

// Returns true once a rule matched and the message was not passed over as a reply, even if the
// rule's rows hold no lines. The text body is always extended, the HTML body only when the message
// has one and noHtml is not set.
bool AppendDisclaimer(MailMessage& message, const SpoolMessage& entry,
                      const StringArray& senderPatterns, const StringArray& recipientPatterns,
                      const WideTextRowArray& textDisclaimers,
                      const WideTextRowArray& htmlDisclaimers, bool noHtml,
                      const OutboundSelectionSettings& settings, uint32_t threadNumber) {
  if (senderPatterns.IsEmpty() || entry.sender.address.IsBlank()) {
    return false;
  }
  // Rule numbers count from 1 and 0 means no match. The same number picks the entry in the
  // parallel lists: rule 2 takes the second text row and the second HTML row.
  const uint32_t rule = SelectRuleForMessage(entry.sender.address, entry.recipients, senderPatterns,
                                             recipientPatterns);
  if (rule == 0) {
    if (settings.verboseDisclaimer) {
      LogSelectionLine(threadNumber, kDisclaimerPrefix, GetLocalizedText(kRowSelectNoMatch));
    }
    return false;
  }
  WideSlice subject(message.subject);
  if (settings.disclaimerSuppressOnReply && subject.SkipShortPrefix()) {
    return false; // a reply or a forward ("RE:", "AW:", "Fwd:")
  }
  AppendTextDisclaimer(message, RuleLines(textDisclaimers, rule));
  const bool html = (message.flags & kMessageHasHtml) != 0 && !noHtml;
  if (html) {
    AppendHtmlDisclaimer(message, RuleLines(htmlDisclaimers, rule));
  }
  if (settings.verboseDisclaimer) {
    LogSelectionLine(threadNumber, kDisclaimerPrefix,
                     RuleText(html ? kRowDisclaimerAddedBoth : kRowDisclaimerAddedText, rule));
  }
  return true;
}

// A name from the control header replaces the rule lists altogether: if it is refused or its file
// is missing, the selection ends without trying a rule. pathOut is written only when the result is
// true.
bool SelectSmimeCertificate(SmimeCertPurpose purpose, const SpoolMessage& entry,
                            const MailMessage& message, const StringArray& senderPatterns,
                            const StringArray& recipientPatterns, const StringArray& certFiles,
                            const SharedString& controlHeaderName, const SharedString& certFolder,
                            const OutboundSelectionSettings& settings, uint32_t threadNumber,
                            SharedString& pathOut) {
  if (entry.sender.address.IsBlank()) {
    return false;
  }
  const CertificateSearch search(purpose, certFolder, settings, threadNumber);
  SharedString name = ControlHeaderValue(message, controlHeaderName);
  const bool fromHeader = !name.IsEmpty();
  if (fromHeader && !IsAcceptableHeaderName(name)) {
    search.Log(kRowCertHeaderNameRefused, name);
    return false;
  }
  if (!fromHeader) {
    const uint32_t rule = SelectRuleForMessage(entry.sender.address, entry.recipients,
                                               senderPatterns, recipientPatterns);
    if (rule == 0) {
      search.Log(kRowSelectNoMatch);
      return false;
    }
    search.Log(RuleText(kRowCertFoundMatch, rule));
    (void)certFiles.GetAt(rule, name);
  }
  // Also reached when certFiles is shorter than the pattern lists: GetAt then finds no entry for
  // the rule and the message gets no certificate.
  if (name.IsBlank()) {
    return false;
  }
  if (TextSlice(name).EqualsNoCaseExact(TextSlice::FromCString(kVoidCertificateName))) {
    search.Log(kRowCertFoundVoid);
    return false;
  }
  SharedString path;
  if (name.At(0) == '*') {
    if (!search.FindByAddress(entry, path)) {
      return false;
    }
  } else if (fromHeader) {
    // A name from the header is looked for in the certificate folder only, while a name from the
    // rules may also be a path of its own.
    path = certFolder + name;
    if (!IsRegularFile(path)) {
      return false;
    }
  } else if (!FindNamedFile(name, certFolder, path)) {
    return false;
  }
  search.Log(kRowCertFoundFile, path);
  pathOut = path;
  return true;
}

// parameterOut is set as soon as a rule matches, even if the key file is then not found and the
// result is false. Callers should go by the result.
bool SelectDkimKey(const SpoolMessage& entry, const StringArray& senderPatterns,
                   const StringArray& recipientPatterns, const StringArray& keyFiles,
                   const StringArray& signingParameters, const SharedString& keyFolder,
                   SharedString& pathOut, SharedString& parameterOut) {
  if (entry.sender.address.IsBlank()) {
    return false;
  }
  const uint32_t rule = SelectRuleForMessage(entry.sender.address, entry.recipients, senderPatterns,
                                             recipientPatterns);
  if (rule == 0) {
    return false;
  }
  // Read into a local first, so a rule without a parameter entry gives an empty parameterOut and
  // not the caller's earlier value.
  SharedString parameter;
  (void)signingParameters.GetAt(rule, parameter);
  parameterOut = parameter;
  SharedString name;
  (void)keyFiles.GetAt(rule, name);
  return !name.IsBlank() && FindNamedFile(name, keyFolder, pathOut);
}

bool RemoveSubjectTags(const StringArray& tags, WideString& subject, bool markRight) {
  if (tags.IsEmpty()) {
    return false;
  }
  // The subject is trimmed in place, so it can change even when no tag is cut and the result is
  // false.
  subject.Trim();
  const WideStringArray wideTags = WideTags(tags);
  // The remaining subject is the slice [begin, end) of the trimmed text; cuts only move its ends,
  // and the text is copied once at the end.
  WideSlice rest(subject);
  bool cutAny = false;
  // After each cut the search starts again with the first tag, so stacked tags go in any order.
  // With the tags "[A]" and "[B]", "[B] [A] Hi" becomes "[A] Hi" and then "Hi". Every cut shortens
  // the slice, which ends the loop.
  for (bool cut = true; cut;) {
    cut = false;
    for (uint32_t position = 1; position <= wideTags.Count() && !cut; ++position) {
      const WideSlice tag(*wideTags.At(position));
      if (markRight && rest.EndsWithNoCase(tag)) {
        rest.length -= tag.length;
        // The space in front of the tag goes too: "Offer [A]" has 9 characters, 6 without the tag
        // and 5 without the space.
        while (rest.length > 0 && IsWideSpaceChar(rest.pointer[rest.length - 1])) {
          --rest.length;
        }
        cut = true;
      } else if (!markRight && rest.StartsWithNoCase(tag) && rest.length >= tag.length) {
        rest.Advance(tag.length);
        rest.SkipWhiteSpace();
        cut = true;
      }
    }
    cutAny = cutAny || cut;
  }
  if (cutAny) {
    // The slice points into the subject's own text, so a new string is built from it before the
    // subject is replaced.
    subject = WideString::FromSlice(rest);
  }
  return cutAny;
}

bool DsnCheckAppliesToRecipients(const StringArray& addressPatterns,
                                 const RecipientArray& recipients) {
  // With only blank patterns the check applies to every message; otherwise one matching recipient
  // is enough.
  return addressPatterns.AllBlank() || AnyRecipientMatches(addressPatterns, recipients);
}

} // namespace brask
