// Reassembly and removal decisions and the text preparation of the inbound pipeline.
#include "pipeline/inbound_content.h"

#include "classifiers/script_tag.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/charset.h"
#include "foundation/log.h"
#include "foundation/message_text.h"
#include "foundation/text_replace.h"
#include "foundation/thread_base.h"
#include "mailformat/html_to_text.h"
#include "pipeline/inbound_rule_exclusions.h"
#include "pipeline/message_tests.h"
#include "pipeline/processing_switches.h"

namespace brask {

namespace {

#include "pipeline/inbound_smime_rows.inc"

// Positions run from 1 to Count(), so an empty array skips the loop and gives false. Callers
// therefore see a missing text body and one made of blank lines as the same thing.
bool HasNonBlankLine(const WideStringArray& lines) {
  for (uint32_t position = 1; position <= lines.Count(); ++position) {
    if (!lines.At(position)->IsBlank()) {
      return true;
    }
  }
  return false;
}

// Any of the image-spam checks is on.
bool ImageSpamCheckOn(const ConfigStore& config) {
  using namespace keyname;
  // One switch that is on settles the answer. PrepareInboundTexts then builds the joined HTML, the
  // joined text and the HTML-as-text, even when no text or HTML rule needs them.
  for (const char* key : {InboundBlockEMP, InboundBlockMBP, InboundBlockAPD, InboundBlockRRZ,
                          InboundBlockGRE, InboundBlockMLP}) {
    if (SwitchOn(config, key)) {
      return true;
    }
  }
  return false;
}

// Used for both the plain HTML removal and the script removal, so an entry on one of these lists
// keeps its HTML in either case.
bool HtmlRemovalExcluded(const ConfigStore& config, const SpoolMessage& entry) {
  using namespace keyname;
  return IsExcludedByKeys(config, entry, InboundExclBlockRemoveHTMLIP,
                          InboundExclBlockRemoveHTMLHost, InboundExclBlockRemoveHTMLFromAddress,
                          InboundExclBlockRemoveHTMLToAddress);
}

// The HTML lines made text; the warning when the conversion was cut off.
void ConvertHtml(const MailMessage& message, bool verbose, uint32_t threadNumber,
                 WideStringArray& linesOut) {
  // HtmlToText must stay the left operand: with verbose tested first, quiet runs would skip the
  // conversion and leave linesOut unfilled. Its result only decides whether the warning is logged.
  if (!HtmlToText(message.htmlLines, linesOut) && verbose) {
    LogLineWithTime(ThreadNumberText(threadNumber) + GetLocalizedText(kRowHtmlToTextTooLong));
  }
}

} // namespace

// The result goes to cleanedOut even when nothing was dropped, so the return value, not the text,
// tells whether the subject changed. An empty subject returns before cleanedOut is touched.
bool CleanOwaSubject(const WideString& subject, WideString& cleanedOut) {
  const int32_t n = subject.Length();
  if (n == 0) {
    return false;
  }
  WideString cleaned;
  cleaned.Reserve(n);
  bool dropped = false;
  for (int32_t i = 0; i < n; ++i) {
    const char16_t ch = subject.At(i);
    // The lookahead reads the original subject, not the cleaned one, and is NUL at the last
    // character, so a final '.' is kept. For example "a..b/./c" becomes "a.b//c": the first dot
    // goes because a dot follows, the second stays before 'b', the third goes before '/'.
    const char16_t next = i + 1 < n ? subject.At(i + 1) : u'\0';
    if (ch == u'\\' || ch == u'&' || ch == u'%' || (ch == u'.' && (next == u'/' || next == u'.'))) {
      dropped = true;
      continue;
    }
    cleaned.AppendChar(ch);
  }
  cleanedOut = cleaned;
  return dropped;
}

bool MakeHtmlTheTextBody(MailMessage& message, bool verbose, uint32_t threadNumber,
                         WideStringArray& textLinesOut) {
  if (message.htmlLines.IsEmpty() || HasNonBlankLine(message.textLines)) {
    return false;
  }
  // The converted lines must still be in textLinesOut after the replacement: ChooseCharset reads
  // them next, and PrepareInboundTexts joins them later without converting again.
  ConvertHtml(message, verbose, threadNumber, textLinesOut);
  message.ReplaceTextLines(textLinesOut);
  // HTML character references let a pure us-ascii source stand for characters outside us-ascii, so
  // that label cannot simply be carried over to the converted text.
  message.textCharset =
      message.htmlCharset == kCharsetUsAscii ? ChooseCharset(textLinesOut) : message.htmlCharset;
  return true;
}

bool IsInboundReassemblyAllowed(uint32_t messageFlags, bool assembleSmime, bool assembleDkim) {
  if (!IsReassemblyAllowed(messageFlags, assembleSmime)) {
    return false;
  }
  // Rewriting a signed message can invalidate its signature. Either signature bit alone is enough
  // to forbid it.
  return assembleDkim || (messageFlags & (kMessageDkimSigned | kMessageDomainKeySigned)) == 0;
}

void DecideInboundRemovals(const ConfigStore& config, const SpoolMessage& entry,
                           InboundMessageState& state) {
  using namespace keyname;
  const MailMessage& message = state.message;
  const uint32_t flags = message.flags;
  // Decided first because the calendar, HTML, TNEF and subject steps below all read it.
  state.reassemblyAllowed = IsInboundReassemblyAllowed(
      flags, SwitchOn(config, InboundAssembleSMIME), SwitchOn(config, InboundAssembleDKIM));
  // Calendar parts.
  state.calendarRemoved =
      SwitchOn(config, InboundRemoveCal) && state.reassemblyAllowed &&
      (flags & kMessageMeetingRequest) != 0 &&
      !IsExcludedByKeys(config, entry, InboundExclBlockRemoveCalIP, InboundExclBlockRemoveCalHost,
                        InboundExclBlockRemoveCalFromAddress, InboundExclBlockRemoveCalToAddress);
  // This has to sit between the calendar decision and the others. With InboundRemoveCal and
  // InboundAssemblevCalendar both off, a calendar part clears reassemblyAllowed here, so HTML,
  // TNEF, script and subject changes are all held back too. A calendar part that is being removed
  // does not block them.
  if (!state.calendarRemoved && state.reassemblyAllowed &&
      !SwitchOn(config, InboundAssemblevCalendar) && HasCalendarPart(message)) {
    state.reassemblyAllowed = false;
  }
  // HTML.
  state.htmlRemoved = state.removeHtml && state.reassemblyAllowed &&
                      (flags & kMessageHasHtml) != 0 && !HtmlRemovalExcluded(config, entry);
  // TNEF.
  state.tnefRemoved =
      SwitchOn(config, InboundRemoveTNEF) && state.reassemblyAllowed &&
      (flags & kMessageHasTnef) != 0 &&
      !IsExcludedByKeys(config, entry, InboundExclBlockRemoveTNEFIP, InboundExclBlockRemoveTNEFHost,
                        InboundExclBlockRemoveTNEFFromAddress, InboundExclBlockRemoveTNEFToAddress);
  // Delivery reports in the older format, whatever the reassembly.
  state.dsnConversion = config.GetIntByName(DSNFormat) == 2 && (flags & kMessageIsReport) != 0;
  // The subject for web mail clients.
  if (SwitchOn(config, InboundRemoveOWASubj) && state.reassemblyAllowed &&
      !IsExcludedByKeys(config, entry, InboundExclBlockRemoveOWASubjIP,
                        InboundExclBlockRemoveOWASubjHost, InboundExclBlockRemoveOWASubjFromAddress,
                        InboundExclBlockRemoveOWASubjToAddress)) {
    state.owaCleaned = CleanOwaSubject(message.subject, state.owaSubject);
  }
}

// Reads htmlRemoved and reassemblyAllowed, so DecideInboundRemovals has to run on the state first.
// The four steps depend on their order, as each uses what the one before left in the state.
void PrepareInboundTexts(const ConfigStore& config, const SpoolMessage& entry, bool userTextRules,
                         uint32_t threadNumber, InboundMessageState& state) {
  using namespace keyname;
  MailMessage& message = state.message;
  const bool surbl = SwitchOn(config, InboundBlockSURBL);
  const bool heuristics = SwitchOn(config, InboundBlockHeur);
  const bool imageSpam = ImageSpamCheckOn(config);
  const bool removeScript = SwitchOn(config, InboundRemoveHTMLScript);
  // 1. The HTML source as one text, and its links.
  if (HasEntries(config, InboundExclHTML) || HasEntries(config, InboundBlockHTML) || removeScript ||
      surbl || imageSpam || heuristics) {
    // The script switch is among the conditions because ContainsScriptTag in step 2 searches this
    // joined text.
    state.joinedHtml = JoinWideWords(message.htmlLines);
    if (surbl || heuristics) {
      // The URI-list and heuristic checks read these links; they need not extract them again.
      static_cast<void>(
          ExtractHtmlLinks(WideSlice(state.joinedHtml), state.htmlLinks, state.htmlLinkTexts));
      // Set even when no link was found, so that an empty link list can be told from one that was
      // not collected.
      state.htmlLinksCollected = true;
    }
  }
  // 2. Scripts: the HTML goes with them.
  if (removeScript && !state.htmlRemoved && state.reassemblyAllowed &&
      (message.flags & kMessageHasHtml) != 0 && !HtmlRemovalExcluded(config, entry) &&
      ContainsScriptTag(state.joinedHtml)) {
    // Stays unset when the HTML was already being removed for another reason. Setting htmlRemoved
    // as well lets step 3 rescue the content as text.
    state.scriptRemoved = true;
    state.htmlRemoved = true;
  }
  // 3. A message left without text gets the HTML made text.
  bool converted = false;
  // Comes after step 2, which may have just set htmlRemoved, and before step 4, which must join
  // the new text lines. The switches are tested first because MakeHtmlTheTextBody changes the
  // message.
  if ((state.htmlRemoved || SwitchOn(config, InboundBlockCCS) ||
       SwitchOn(config, InboundAssembleAll)) &&
      MakeHtmlTheTextBody(message, state.verbose, threadNumber, state.htmlTextLines)) {
    converted = true;
    // Removed HTML that became the message's text counts as decoded, not dropped.
    state.htmlDecoded = state.htmlRemoved;
  }
  // 4. The joined text and the joined HTML-as-text.
  if (HasEntries(config, InboundExclText) || HasEntries(config, InboundBlockText) ||
      userTextRules || surbl || imageSpam || heuristics) {
    state.joinedText = JoinWideWords(message.textLines);
    // After a conversion in step 3 the lines are already in htmlTextLines. Converting again would
    // repeat the work and possibly the warning.
    if (!converted) {
      ConvertHtml(message, state.verbose, threadNumber, state.htmlTextLines);
    }
    state.joinedHtmlText = JoinWideWords(state.htmlTextLines);
  }
}

} // namespace brask
