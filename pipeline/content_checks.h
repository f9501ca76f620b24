// The content checks of the second inbound check phase: listed strings in the subject, the text
// and the HTML (with the per-user subject and text rules), blocked attachment names (with the
// per-user attachment rules), attachment and MIME exploits, header rules, blocked charsets, and
// the image, PDF, RAR, ZIP and e-card spam tests.
//
// Each Check... function applies its switch and the common gate (pipeline/check_gate.h), runs its
// tests on what the parser and the text preparation stored in the message state, and on a
// finding sets its reason flag and detail fields there. The tests below them are pure functions
// of their arguments. Everything here reads sender-made content: names are only ever matched as
// text (never used as paths or patterns), and every search takes time linear in the text. Any
// thread may call these on a state it owns; the configuration is read through the store's lock.
#pragma once

#include "config/config_store.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "mailformat/envelope.h"
#include "mailformat/mail_message.h"
#include "mailformat/spool_message.h"
#include "pipeline/inbound_message_state.h"

#include <cstdint>

namespace brask {

// Exploit kinds of reason 8.
enum : int32_t {
  kExploitDotAtEnd = 1,
  kExploitClsid = 2,
  kExploitDoubleExtension = 3,
  kExploitMessagePartial = 4,
  kExploitExternalBody = 5,
  kExploitPasswordArchive = 6,
  kExploitExecutable = 7,
  kExploitExecutableInArchive = 8,
};

// Image-spam kinds of reason 24.
enum : int32_t {
  kImageSpamEmptyHtmlPicture = 1,
  kImageSpamBackgroundPicture = 2,
  kImageSpamPdf = 3,
  kImageSpamRar = 4,
  kImageSpamZip = 5,
  kImageSpamEcard = 6,
  kImageSpamEmptyPicture = 7,
};

// The rule lists that the gateway builds from the configuration when it is applied, position for
// position: the per-user subject, text and attachment rules (address pattern, UTF-16 text) and
// the header rules (header name, pattern). The caller keeps the lists alive during the checks.
struct ContentRuleLists {
  const StringArray& subjectAddressPatterns;
  const WideStringArray& subjectTexts;
  const StringArray& textAddressPatterns;
  const WideStringArray& textTexts;
  const StringArray& attachmentAddressPatterns;
  const WideStringArray& attachmentPatterns;
  const StringArray& headerNames;
  const StringArray& headerPatterns;
};

// ---- The checks, in the order of the second check phase ----
// Each sets its reason flag (and its detail fields) only on a finding; a flag already set stays.
// Gate failures and the exclusion tags are those of PassesCheckGate.

// Reason 4: "InboundBlockSubject" in the subject, else the recipients' per-user subject rules.
void CheckSubject(const ConfigStore& config, const ContentRuleLists& rules,
                  const SpoolMessage& entry, InboundMessageState& state);
// Reason 5: "InboundBlockText" in the joined text and then the HTML made text, else the per-user
// text rules on the same two texts.
void CheckText(const ConfigStore& config, const ContentRuleLists& rules, const SpoolMessage& entry,
               InboundMessageState& state);
// Reason 6: "InboundBlockHTML" in the HTML source.
void CheckHtml(const ConfigStore& config, const ContentRuleLists& rules, const SpoolMessage& entry,
               InboundMessageState& state);
// Reason 7: "InboundBlockAtt" (or its inversion), else the per-user attachment rules.
void CheckAttachment(const ConfigStore& config, const ContentRuleLists& rules,
                     const SpoolMessage& entry, InboundMessageState& state);
// Reason 8: the part exploits, then message/partial and message/external-body; the exploit
// lists exclude without a tag, and the two message tests ignore the maker's-domain exemption.
void CheckExploit(const ConfigStore& config, const ContentRuleLists& rules,
                  const SpoolMessage& entry, InboundMessageState& state);
// Reason 16: the header rules.
void CheckHeaderRules(const ConfigStore& config, const ContentRuleLists& rules,
                      const SpoolMessage& entry, InboundMessageState& state);
// Reason 24: the six image-spam tests in their order; the first that holds gives the kind.
void CheckImageSpam(const ConfigStore& config, const ContentRuleLists& rules,
                    const SpoolMessage& entry, InboundMessageState& state);
// Reason 25: "InboundBlockCharSet" against the message's three charsets.
void CheckCharset(const ConfigStore& config, const ContentRuleLists& rules,
                  const SpoolMessage& entry, InboundMessageState& state);

// ---- The tests ----

// For each recipient in order: the texts of every per-user rule whose address pattern matches
// the recipient (MatchTextPattern); when there are any and text is not empty, FindListedString
// over them. The first recipient with a hit gives entryOut and lineOut and true.
bool MatchUserTextRules(const RecipientArray& recipients, const StringArray& addressPatterns,
                        const WideStringArray& texts, bool caseSensitive, const WideString& text,
                        WideString& entryOut, WideString& lineOut);

// For each recipient in order: the attachment patterns of its per-user rules; when there are
// any, FindBlockedAttachment with them (no inversion). The first hit gives nameOut and true.
bool MatchUserAttachmentRules(const RecipientArray& recipients, const MailMessage& message,
                              const StringArray& addressPatterns, const WideStringArray& patterns,
                              WideString& nameOut, bool inArchive);

// False for an empty pattern list. Otherwise the first part (TNEF containers, HTML body files and
// whole-message copies passed over; archive entries only with inArchive) whose display name
// matches a pattern (WideSlice::MatchPattern: wildcards, else a suffix, case ignored), or with
// invert the first whose name matches none: its display name into nameOut and true.
bool FindBlockedAttachment(const MailMessage& message, const WideStringArray& patterns,
                           WideString& nameOut, bool invert, bool inArchive);

// The part exploits (kinds 1, 2, 3, 6, 7, 8) of the switched-on tests, part by part; the first
// gives kindOut, nameOut and true. passwordInArchive is accepted and changes nothing: every
// password-protected entry gives kind 6.
bool FindAttachmentExploit(const MailMessage& message, bool clsid, bool dotAtEnd,
                           bool doubleExtension, bool passwordArchive, bool executable,
                           bool executableInArchive, bool passwordInArchive, int32_t& kindOut,
                           WideString& nameOut);

// The rule's extension test of kind 2: the name's extension is "." and a class identifier in
// braces. Names longer than 260 characters never are.
bool HasClsidExtension(const WideString& name);
// The double-extension test of kind 3 (invoice.pdf.exe, not photo.2013.jpg nor archive.tar.tar).
bool HasDoubleExtension(const WideString& name);

// For each rule in order and each header field in order: a field of the rule's name whose value
// holds the rule's (non-blank) pattern (case ignored, whole words, wildcards). ruleOut receives
// name ":" pattern, lineOut field name ":" value, both from the ANSI code page; then true.
bool MatchHeaderRules(const StringArray& names, const StringArray& patterns,
                      const MailMessage& message, WideString& ruleOut, WideString& lineOut);

// The first entry whose charset is the header, text or HTML charset of the message (entries that
// name ISO-8859-1, or no known charset, are passed over): textOut = entry " (subj=" header
// charset ",text=" text charset ",html=" HTML charset ")" and true.
bool FindBlockedCharset(const StringArray& charsets, const MailMessage& message,
                        SharedString& textOut);

// The image-spam tests.
// No attachment, archive entry or uuencoded part, and at least one inline part of the HTML body.
bool HasOnlyHtmlParts(const MailMessage& message);
// Kind 1: blank texts, only HTML parts, and an "<img " tag in the HTML source.
bool IsEmptyHtmlPictureSpam(const MailMessage& message, const WideString& text,
                            const WideString& htmlText, const WideString& htmlSource);
// Kind 2: only HTML parts, no http link, an img tag showing a "cid:" part, and an inline picture
// at least minHeight high and minWidth wide.
bool IsBackgroundPictureSpam(const MailMessage& message, const WideString& htmlSource,
                             uint32_t minHeight, uint32_t minWidth);
// Kind 3: blank text and exactly one attachment, a ".pdf" that the subject names.
bool IsPdfSpam(const MailMessage& message, const WideString& text);
// Kind 4: blank text and exactly one attachment, a RAR archive named ".zip" that the subject
// names.
bool IsRarSpam(const MailMessage& message, const WideString& text);
// Kind 5: blank text and exactly one attachment, a zip archive that the subject names.
bool IsZipSpam(const MailMessage& message, const WideString& text);
// Kind 6: a card word in the subject and a link to a dotted IPv4 address in the text.
bool IsEcardSpam(const MailMessage& message, const WideString& text);
// Kind 7: blank texts and a first attachment that is a picture at least minHeight high and
// minWidth wide.
bool IsEmptyPictureSpam(const MailMessage& message, const WideString& text,
                        const WideString& htmlText, uint32_t minHeight, uint32_t minWidth);

} // namespace brask
