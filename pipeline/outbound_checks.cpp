// The checks of the outbound pipeline, the virus-scan gating, the scan and the statistic record.
#include "pipeline/outbound_checks.h"

#include "classifiers/virus_scan.h"
#include "config/config_key_ids.h"
#include "foundation/charset.h"
#include "foundation/file_failure.h"
#include "foundation/message_text.h"
#include "foundation/path_helpers.h"
#include "foundation/text_replace.h"
#include "foundation/text_slice.h"
#include "foundation/thread_base.h"
#include "gateway/gateway_server.h"
#include "mailformat/envelope_match.h"
#include "mailformat/html_to_text.h"
#include "pipeline/check_gate.h"
#include "pipeline/content_checks.h"
#include "pipeline/inbound_decision.h"
#include "pipeline/inbound_results.h"
#include "pipeline/listed_strings.h"
#include "pipeline/outbound_selection.h"
#include "pipeline/outbound_worker.h"
#include "pipeline/pattern_lists.h"
#include "pipeline/scan_failure.h"

namespace brask {

namespace {

#include "pipeline/inbound_check_rows.inc"
#include "pipeline/inbound_smime_rows.inc"
#include "pipeline/outbound_check_rows.inc"

// The four exclusion lists of one check and the tag they leave (null: none).
struct ExclusionLists {
  // These are config key ids, not the lists themselves; Excluded looks them up at each check. The
  // tables below fill the fields by position, so swapping a from key and a to key would compile
  // and match senders against the recipient list.
  uint32_t ipKey;
  uint32_t hostKey;
  uint32_t fromKey;
  uint32_t toKey;
  // Also selects the lookup: with a tag Excluded calls IsCheckExcluded, with null it calls
  // IsMessageListed and the exclusion text stays as it is.
  const char* tag;
};

constexpr ExclusionLists kSubjectLists{
    keyid::OutboundExclBlockSubjIP, keyid::OutboundExclBlockSubjHost,
    keyid::OutboundExclBlockSubjFromAddress, keyid::OutboundExclBlockSubjToAddress, "subj"};
constexpr ExclusionLists kTextLists{
    keyid::OutboundExclBlockTextIP, keyid::OutboundExclBlockTextHost,
    keyid::OutboundExclBlockTextFromAddress, keyid::OutboundExclBlockTextToAddress, "text"};
constexpr ExclusionLists kHtmlLists{
    keyid::OutboundExclBlockHTMLIP, keyid::OutboundExclBlockHTMLHost,
    keyid::OutboundExclBlockHTMLFromAddress, keyid::OutboundExclBlockHTMLToAddress, "html"};
constexpr ExclusionLists kAttachmentLists{
    keyid::OutboundExclBlockAttIP, keyid::OutboundExclBlockAttHost,
    keyid::OutboundExclBlockAttFromAddress, keyid::OutboundExclBlockAttToAddress, "att"};
// The null tag means that a message excluded from the exploit check shows nothing of it in the
// exclusion text.
constexpr ExclusionLists kExploitLists{
    keyid::OutboundExclBlockExplIP, keyid::OutboundExclBlockExplHost,
    keyid::OutboundExclBlockExplFromAddress, keyid::OutboundExclBlockExplToAddress, nullptr};
constexpr ExclusionLists kDsnLists{keyid::OutboundExclBlockDSNIP, keyid::OutboundExclBlockDSNHost,
                                   keyid::OutboundExclBlockDSNFromAddress,
                                   keyid::OutboundExclBlockDSNToAddress, "dsn"};
constexpr ExclusionLists kVirusLists{
    keyid::OutboundExclVirusScanIP, keyid::OutboundExclVirusScanHost,
    keyid::OutboundExclVirusScanFromAddress, keyid::OutboundExclVirusScanToAddress, "virus"};

// The action keys of the reasons, in reason order (S/MIME's comes from its policy rule).
constexpr uint32_t kActionKeys[kOutboundSmime] = {
    keyid::OutboundBlockToAdrNDRTyp, keyid::OutboundBlockSubjNDRTyp, keyid::OutboundBlockTextNDRTyp,
    keyid::OutboundBlockHTMLNDRTyp,  keyid::OutboundBlockAttNDRTyp,  keyid::OutboundBlockDSNNDRTyp,
    keyid::OutboundBlockExplNDRTyp};

// The statistic tags of the reasons, in the order the record lists them.
struct StatisticTag {
  // Used as an index into checks.hits.
  int32_t reason;
  const char* tag;
};

// Each tag ends in a space because the tags are simply strung together. S/MIME has no row, so a
// hit of that kind adds no tag to the record.
constexpr StatisticTag kStatisticTags[] = {
    {kOutboundSubject, "subj "},   {kOutboundText, "text "}, {kOutboundHtml, "html "},
    {kOutboundAttachment, "att "}, {kOutboundDsn, "dsn "},   {kOutboundExploit, "expl "},
    {kOutboundAddress, "addr "}};

// Any value other than 0 counts as switched on, negative ones included.
bool On(const ConfigStore& config, uint32_t key) {
  return config.GetIntById(key) != 0;
}

const WideStringArray& WideList(const ConfigStore& config, uint32_t key) {
  return config.GetValueById(key).WideTextList();
}

// True when the message is excluded from the check by its four lists; a tagged list leaves its
// tag in the exclusion text.
bool Excluded(const OutboundCheckContext& context, const ExclusionLists& lists) {
  // The message is compared with networks, hosts, senders and recipients in one call, so all four
  // lists are fetched first.
  const ConfigStore& config = context.config;
  const IpNetworkArray& networks = config.GetValueById(lists.ipKey).NetworkList();
  const StringArray& hosts = config.GetTextListById(lists.hostKey);
  const StringArray& senders = config.GetTextListById(lists.fromKey);
  const StringArray& recipients = config.GetTextListById(lists.toKey);
  if (lists.tag == nullptr) {
    return IsMessageListed(networks, hosts, senders, recipients, context.entry);
  }
  // Because a match writes a tag, callers put Excluded last in their conditions. The tag then
  // appears only if the check would otherwise have run.
  return IsCheckExcluded(context.entry, networks, hosts, senders, recipients, lists.tag,
                         context.state.checks.exclusionTags);
}

// True when a globally excluded message skips the check by its "InboundGlobalExcl..." switch.
bool SkippedByGlobalExclusion(const OutboundCheckContext& context, uint32_t switchKey) {
  // Being globally excluded doesn't switch off a check by itself; the check's own switch must be
  // on too. globalExcluded has to be set before the first check, which RunOutboundChecks takes
  // care of.
  return context.state.checks.globalExcluded && On(context.config, switchKey);
}

// Searches without regard to case. The entry found and its excerpt are thrown away, as the global
// exclusion only needs a yes or no.
bool FindListed(const WideStringArray& list, const WideString& text) {
  WideString entry;
  WideString excerpt;
  return FindListedStringIfAny(list, text, false, entry, excerpt);
}

// The global exclusion: the first that matches gives the tag.
const char* GlobalExclusionTag(const OutboundCheckContext& context) {
  const ConfigStore& config = context.config;
  const OutboundCheckResults& checks = context.state.checks;
  const SpoolMessage& entry = context.entry;
  SharedString address;
  SharedString pattern;
  // The sender is tried first, then the recipients. One matching recipient is enough to exclude
  // the message for all of them.
  if (FindMatchingPattern(config.GetTextListById(keyid::OutboundExclBlockFromAddress), entry.sender,
                          address, pattern) ||
      AnyRecipientMatchesPatterns(config.GetTextListById(keyid::OutboundExclBlockToAddress),
                                  entry.recipients, address, pattern)) {
    return "global-addr";
  }
  if (FindListed(WideList(config, keyid::OutboundExclSubject), context.state.message.subject)) {
    return "global-subj";
  }
  const WideStringArray& texts = WideList(config, keyid::OutboundExclText);
  // The joined texts come from PrepareOutboundTexts, which must have run before. Otherwise these
  // searches look through empty strings and find nothing.
  if (FindListed(texts, checks.joinedText) || FindListed(texts, checks.joinedHtmlText)) {
    return "global-text";
  }
  if (FindListed(WideList(config, keyid::OutboundExclHTML), checks.joinedHtml)) {
    return "global-html";
  }
  // Null tells RunOutboundChecks that no global exclusion applies.
  return nullptr;
}

// A string check: the configured list behind the global-exclusion switch and the check's lists,
// on each text in turn; else the per-user rules (behind the switch only) on each text in turn.
bool RunStringCheck(OutboundCheckContext& context, uint32_t listKey, uint32_t caseKey,
                    uint32_t globalKey, const ExclusionLists& lists, const PatternWideRules* user,
                    std::initializer_list<const WideString*> texts, WideString& entryOut,
                    WideString& lineOut) {
  const ConfigStore& config = context.config;
  // This switch ends the whole check, the per-user rules included.
  if (SkippedByGlobalExclusion(context, globalKey)) {
    return false;
  }
  const bool caseSensitive = On(config, caseKey);
  const WideStringArray& list = WideList(config, listKey);
  // The check's exclusion lists only silence the configured list. An excluded message still goes
  // through the per-user rules below.
  if (!list.IsEmpty() && !Excluded(context, lists)) {
    // The search stops at the first text with a match, so entryOut and lineOut describe that one
    // match even if a later text has another.
    for (const WideString* text : texts) {
      if (FindListedStringIfAny(list, *text, caseSensitive, entryOut, lineOut)) {
        return true;
      }
    }
  }
  // The HTML check passes null here, as it has no per-user rules.
  if (user == nullptr || user->texts.IsEmpty()) {
    return false;
  }
  for (const WideString* text : texts) {
    if (MatchUserTextRules(context.entry.recipients, user->patterns, user->texts, caseSensitive,
                           *text, entryOut, lineOut)) {
      return true;
    }
  }
  return false;
}

// Internal means that the domain is one the gateway accepts inbound mail for. The address is
// wrapped in a recipient because IsInboundDomain takes one.
bool IsInternalAddress(const GatewayServer& gateway, const SharedString& address) {
  EnvelopeRecipient tested(address);
  return gateway.IsInboundDomain(tested);
}

// Tests the listed senders, then the rule for internal senders only, then the listed recipients,
// and stops at the first hit. Unlike the string checks it has no exclusion lists of its own; only
// the global exclusion can skip it.
void CheckAddress(OutboundCheckContext& context) {
  const ConfigStore& config = context.config;
  OutboundCheckResults& checks = context.state.checks;
  const SpoolMessage& entry = context.entry;
  if (SkippedByGlobalExclusion(context, keyid::InboundGlobalExclAdr)) {
    return;
  }
  SharedString pattern;
  const StringArray& senders = config.GetTextListById(keyid::OutboundBlockFromAddress);
  // The envelope sender is tried before the state's fromAddress. blockedAddress receives the one
  // that matched, and the report later names it.
  if (!senders.IsEmpty() &&
      (FindMatchingPattern(senders, entry.sender, checks.blockedAddress, pattern) ||
       FindMatchingPatternText(senders, context.state.fromAddress, checks.blockedAddress,
                               pattern))) {
    checks.hits[kOutboundAddress] = true;
    checks.blockedAddressRule = AnsiToWide(pattern);
    return;
  }
  // A blank sender is let through here: it is the null sender of delivery reports and has no
  // domain to test. CheckDsn deals with those messages.
  if (On(config, keyid::OutboundBlockAddressOnlyInternal) && !entry.sender.address.IsBlank() &&
      !IsInternalAddress(context.gateway, entry.sender.address)) {
    checks.hits[kOutboundAddress] = true;
    checks.blockedAddress = entry.sender.address;
    // No list pattern was involved, so a localized text takes the place of the rule.
    checks.blockedAddressRule = GetLocalizedWideText(kRowRuleOnlyInternal);
    return;
  }
  const StringArray& recipients = config.GetTextListById(keyid::OutboundBlockToAddress);
  if (recipients.IsEmpty() ||
      !AnyRecipientMatchesPatterns(recipients, entry.recipients, checks.blockedAddress, pattern)) {
    return;
  }
  // Separate outputs, so that the second search doesn't overwrite the blockedAddress and pattern
  // found by the first.
  SharedString lastAddress;
  SharedString lastPattern;
  // With three recipients of which one is listed, the search above succeeds and this one fails.
  // Only the listed recipient is then to be discarded, and the message goes on to the other two.
  // If all three are listed, or the switch for a single address is on, the whole message counts as
  // hit.
  if (!entry.recipients.IsEmpty() && !On(config, keyid::OutboundBlockAddressActionOnOneAddress) &&
      !AllRecipientsMatchPatterns(recipients, entry.recipients, lastAddress, lastPattern)) {
    // This is deliberately not a hit: no reason is chosen for it and it doesn't hold back the
    // virus scan. Deliver removes the listed recipients at the end.
    checks.perRecipientDiscard = true;
    return;
  }
  checks.hits[kOutboundAddress] = true;
  checks.blockedAddressRule = AnsiToWide(pattern);
}

void CheckAttachment(OutboundCheckContext& context) {
  const ConfigStore& config = context.config;
  OutboundCheckResults& checks = context.state.checks;
  if (SkippedByGlobalExclusion(context, keyid::InboundGlobalExclAtt)) {
    return;
  }
  const WideStringArray& list = WideList(config, keyid::OutboundBlockAtt);
  const bool invert = On(config, keyid::OutboundBlockAttInvert);
  const bool inArchive = On(config, keyid::OutboundBlockAttInZip);
  bool found = false;
  // With the invert switch on, the search runs even for an empty list. With it off, an empty list
  // has nothing to block and the search is skipped.
  if ((!list.IsEmpty() || invert) && !Excluded(context, kAttachmentLists)) {
    found = FindBlockedAttachment(context.state.message, list, checks.attachmentName, invert,
                                  inArchive);
  }
  const PatternWideRules& user = context.gateway.outboundAttUser;
  // The per-user rules are a second chance for a hit. They also apply to a message that the
  // attachment exclusion lists took out of the search above, and they ignore the invert switch.
  if (!found && !user.texts.IsEmpty()) {
    found = MatchUserAttachmentRules(context.entry.recipients, context.state.message, user.patterns,
                                     user.texts, checks.attachmentName, inArchive);
  }
  checks.hits[kOutboundAttachment] = found;
}

// Records at most one finding: an attachment exploit comes first, then a partial message, then an
// external body.
void CheckExploit(OutboundCheckContext& context) {
  const ConfigStore& config = context.config;
  OutboundCheckResults& checks = context.state.checks;
  const MailMessage& message = context.state.message;
  const bool all = On(config, keyid::OutboundBlockAttAdvAll);
  // The switch for all tests overrides the single ones, so each test below is on if either is set.
  const auto on = [&](uint32_t key) { return all || On(config, key); };
  const bool clsid = on(keyid::OutboundBlockAttCLSID);
  const bool dotAtEnd = on(keyid::OutboundBlockAttExtDot);
  const bool doubleExtension = on(keyid::OutboundBlockAttDblExt);
  const bool passwordArchive = on(keyid::OutboundBlockAttZipPP);
  // Refines the password test and is not covered by the switch for all tests. With that switch on
  // and OutboundBlockAttZipPPInZip at 0, password-protected archives are looked for, but not
  // inside other archives.
  const bool passwordInArchive = passwordArchive && On(config, keyid::OutboundBlockAttZipPPInZip);
  const bool executable = on(keyid::OutboundBlockAttExe);
  const bool executableInArchive = on(keyid::OutboundBlockAttExeZip);
  const bool partial = on(keyid::OutboundBlockAttMsgPart);
  const bool externalBody = on(keyid::OutboundBlockAttMsgExtBody);
  // The switches are tested first, so the exclusion lists are not searched when no exploit test is
  // on.
  if (!(clsid || dotAtEnd || doubleExtension || passwordArchive || executable ||
        executableInArchive || partial || externalBody) ||
      SkippedByGlobalExclusion(context, keyid::InboundGlobalExclExpl) ||
      Excluded(context, kExploitLists)) {
    return;
  }
  if (FindAttachmentExploit(message, clsid, dotAtEnd, doubleExtension, passwordArchive, executable,
                            executableInArchive, passwordInArchive, checks.exploitKind,
                            checks.exploitName)) {
    checks.hits[kOutboundExploit] = true;
  } else if (partial && (message.flags & kMessageIsPartial) != 0) {
    // The flag belongs to the message as a whole and not to an attachment, so the kind is set here
    // instead of by FindAttachmentExploit.
    checks.exploitKind = kExploitMessagePartial;
    checks.hits[kOutboundExploit] = true;
  } else if (externalBody && (message.flags & kMessageIsExternalBody) != 0) {
    checks.exploitKind = kExploitExternalBody;
    checks.hits[kOutboundExploit] = true;
  }
}

// A message counts as a delivery report if it was recognized as a status report or has a blank
// envelope sender. Either sign is enough.
void CheckDsn(OutboundCheckContext& context) {
  const ConfigStore& config = context.config;
  const SpoolMessage& entry = context.entry;
  if (!On(config, keyid::OutboundBlockDSN) ||
      !(context.state.statusReport || entry.sender.address.IsBlank()) ||
      SkippedByGlobalExclusion(context, keyid::InboundGlobalExclDSN) ||
      Excluded(context, kDsnLists)) {
    return;
  }
  // Being a delivery report is not yet a hit; the recipients decide, by the list in
  // OutboundBlockDSNToAddress.
  context.state.checks.hits[kOutboundDsn] = DsnCheckAppliesToRecipients(
      config.GetTextListById(keyid::OutboundBlockDSNToAddress), entry.recipients);
}

// Applies only to mail whose envelope sender is the configured QxeRoomSender address, compared
// without regard to case. For such mail the envelope says nothing about the origin, so fromAddress
// is tested instead.
void CheckOutsideSender(OutboundCheckContext& context) {
  const ConfigStore& config = context.config;
  OutboundCheckResults& checks = context.state.checks;
  const SharedString& fixed = config.GetTextById(keyid::QxeRoomSender);
  const SharedString& from = context.state.fromAddress;
  if (!On(config, keyid::QxeRoom) || fixed.IsBlank() ||
      !TextSlice(context.entry.sender.address).EqualsNoCaseExact(TextSlice(fixed)) ||
      from.IsBlank()) {
    return;
  }
  // The address is kept because the report to the postmaster quotes it.
  if (!IsInternalAddress(context.gateway, from)) {
    checks.outsideSender = true;
    checks.outsideFromAddress = from;
  }
}

} // namespace

// Can be called repeatedly: the path is blanked, so a second call deletes nothing. Whatever reads
// the output file, such as BuildVirusReportLines in CarryOutVirus, has to run before this. A
// failed deletion is ignored.
void ForgetScannerOutput(OutboundCheckResults& checks) {
  if (!checks.scannerOutputFile.IsBlank()) {
    static_cast<void>(DeleteFileAt(checks.scannerOutputFile));
  }
  checks.scannerOutputFile = SharedString();
}

// Has to run before RunOutboundChecks, which searches the joined texts. They are only built when a
// list or rule needs them, so a new check that reads one of them must add its list to the matching
// condition here, or it would search an empty string.
void PrepareOutboundTexts(OutboundCheckContext& context) {
  const ConfigStore& config = context.config;
  OutboundCheckResults& checks = context.state.checks;
  const MailMessage& message = context.state.message;
  // The per-user text rules search the same two texts.
  if (!WideList(config, keyid::OutboundBlockText).IsEmpty() ||
      !WideList(config, keyid::OutboundExclText).IsEmpty() ||
      !context.gateway.outboundTextUser.texts.IsEmpty()) {
    checks.joinedText = JoinWideWords(message.textLines);
    if (!HtmlToJoinedText(message.htmlLines, checks.joinedHtmlText) && context.state.verbose) {
      context.worker.LogLine(GetLocalizedText(kRowHtmlToTextTooLong));
    }
  }
  // The raw HTML is searched by the block list and the global exclusion only. There are no
  // per-user rules to ask for here.
  if (!WideList(config, keyid::OutboundBlockHTML).IsEmpty() ||
      !WideList(config, keyid::OutboundExclHTML).IsEmpty()) {
    checks.joinedHtml = JoinWideWords(message.htmlLines);
  }
}

// Runs the checks one after the other without stopping at a hit. ChooseOutboundReason can then
// weigh the hits against each other, and the statistic record can list them together.
void RunOutboundChecks(OutboundCheckContext& context) {
  const ConfigStore& config = context.config;
  OutboundMessageState& state = context.state;
  OutboundCheckResults& checks = state.checks;
  // Stops before kOutboundSmime because kActionKeys has no entry for it; reading on would go past
  // the end of the table.
  for (int32_t reason = 0; reason < kOutboundSmime; ++reason) {
    checks.actions[static_cast<size_t>(reason)] = config.GetIntById(kActionKeys[reason]);
  }
  // Must come before the checks, since they read globalExcluded to see whether their switch
  // applies.
  if (const char* tag = GlobalExclusionTag(context)) {
    checks.globalExcluded = true;
    AppendExclusionTag(tag, checks.exclusionTags);
  }
  // 1. to 3. Listed strings in the subject, the text and the HTML.
  checks.hits[kOutboundSubject] = RunStringCheck(
      context, keyid::OutboundBlockSubject, keyid::OutboundBlockSubjectCaseSensitive,
      keyid::InboundGlobalExclSubj, kSubjectLists, &context.gateway.outboundSubjectUser,
      {&state.message.subject}, checks.subjectEntry, checks.subjectLine);
  checks.hits[kOutboundText] = RunStringCheck(
      context, keyid::OutboundBlockText, keyid::OutboundBlockTextCaseSensitive,
      keyid::InboundGlobalExclText, kTextLists, &context.gateway.outboundTextUser,
      {&checks.joinedText, &checks.joinedHtmlText}, checks.textEntry, checks.textLine);
  // Searches the joined HTML source, whereas the text check above takes the text extracted from
  // it.
  checks.hits[kOutboundHtml] =
      RunStringCheck(context, keyid::OutboundBlockHTML, keyid::OutboundBlockHTMLCaseSensitive,
                     keyid::InboundGlobalExclHTML, kHtmlLists, nullptr, {&checks.joinedHtml},
                     checks.htmlEntry, checks.htmlLine);
  // 4. Sender and recipient addresses.
  CheckAddress(context);
  // 5. to 8. The limits: size, attachment count, hop count, nesting depth.
  const int32_t sizeLimit = config.GetIntById(keyid::OutboundSizeLimit);
  // A size limit of 0 or less means no limit, and a message of exactly the limit still passes:
  // with 1000, a size of 1000 is accepted and 1001 is over. The outbound comparison is made here
  // and handed in; the helper returns it together with the other three flags.
  const InboundLimitFlags limits = ComputeInboundLimits(
      config, state.message, sizeLimit > 0 && sizeLimit < state.message.fileSize);
  checks.sizeOver = limits.size;
  checks.attachmentCountOver = limits.attachmentCount;
  checks.hopCountOver = limits.hopCount;
  checks.tooDeep = limits.depth;
  // 9. to 12. Attachments, exploits, delivery reports, the fixed outside sender.
  CheckAttachment(context);
  CheckExploit(context);
  CheckDsn(context);
  CheckOutsideSender(context);
}

// Starts from the planned scan, and each step can only switch it off. It belongs after
// RunOutboundChecks, because it also logs the exclusion tags collected there, and before
// ScanOutboundMessage, which reads the result.
void GateOutboundVirusScan(OutboundCheckContext& context) {
  OutboundMessageState& state = context.state;
  OutboundCheckResults& checks = state.checks;
  checks.virusScan = state.virusScanPlanned;
  if (checks.virusScan && Excluded(context, kVirusLists)) {
    checks.virusScan = false;
  }
  // The scan is skipped only if the bit is set in both values: the message must be marked as
  // already scanned, and honourMask must allow that mark to count.
  if ((state.preProcessing & state.honourMask & kPreProcessedVirusScan) != 0) {
    checks.virusScan = false;
  }
  // A status report is spared the scan only if it has no parts worth scanning. One with a
  // scannable part is scanned like other mail.
  if (checks.virusScan && state.statusReport && On(context.config, keyid::VirusScannerExcludeDSN) &&
      !HasScannableParts(state.message.parts)) {
    checks.virusScan = false;
    AppendExclusionTag("vsdsn", checks.exclusionTags);
  }
  if (state.verbose && !checks.exclusionTags.IsBlank()) {
    context.worker.LogLine(GetLocalizedText(kRowExclusionTags) + checks.exclusionTags);
  }
}

// Covers more than the reasons in hits: the limits, the outside sender, S/MIME violations, feed
// messages and known bad recipients count as well. The per-recipient discard doesn't, as such a
// message is still delivered.
bool AnyOutboundCheckHit(const OutboundMessageState& state) {
  const OutboundCheckResults& checks = state.checks;
  for (const bool hit : checks.hits) {
    if (hit) {
      return true;
    }
  }
  const OutboundFeedKinds& feeds = state.learning.kinds;
  return checks.sizeOver || checks.attachmentCountOver || checks.hopCountOver || checks.tooDeep ||
         checks.outsideSender || checks.smimeViolations != 0 || state.learning.knownBadRecipient ||
         feeds.Any();
}

// False means that the scan failed or ran out of room, and the message must not be delivered. True
// also covers a scan that was not due or was held back, so it doesn't prove that one took place.
// The caller has to act on false at once: scanRan is set by then, and a further call returns true.
bool ScanOutboundMessage(OutboundCheckContext& context, bool force) {
  const ConfigStore& config = context.config;
  OutboundCheckResults& checks = context.state.checks;
  // Without force, a message with a hit is not scanned unless VirusScannerScanAlways is on. If it
  // is to be delivered after all, Deliver makes up for this by calling with force.
  if (!checks.virusScan || checks.scanRan ||
      (!force && AnyOutboundCheckHit(context.state) &&
       !On(config, keyid::VirusScannerScanAlways))) {
    return true;
  }
  checks.scanRan = true;
  int32_t scanned = 0;
  int32_t failed = 0;
  // Must exist before the scan starts, so that a shortage of room during the scan is noticed.
  const RoomShortageWatch scanWatch;
  const int32_t found = ScanMessageForViruses(
      context.gateway, context.state.message, static_cast<int32_t>(context.worker.ThreadNumber()),
      On(config, keyid::ScanOutboundMessages), On(config, keyid::ScanOutboundMessagesOnAccess),
      checks.infectedItem, checks.scannerOutputFile, scanned, failed);
  // Tested before the result is used, so that a lack of room isn't passed to HandleFailedVirusScan
  // as a failed scan.
  if (ScanLackedRoom(scanWatch, found, checks.infectedItem)) {
    // Not scanned whole for want of room: neither clean nor a failed scan.
    ForgetScannerOutput(checks);
    checks.infectedItem.Clear();
    checks.scanFailed = true;
    // Lets the caller tell this case from a scan that failed for another reason; both set
    // scanFailed and return false.
    context.state.resourceStatus = kScanStatusNoRoom;
    return false;
  }
  // Failures only matter if nothing was found. With one finding and two failed parts the message
  // is treated as infected; with no finding and one failed part the scan counts as failed.
  if (found == 0) {
    checks.scanFailed = failed != 0;
    if (checks.scanFailed) {
      // Never taken as clean: the message stays, to be scanned again later or kept for the
      // administrator, and nothing is sent.
      static_cast<void>(HandleFailedVirusScan(context.gateway, context.worker, context.entry,
                                              ScanDirection::kOutbound));
    }
    return !checks.scanFailed;
  }
  // Counted and recorded once in this pass, not again at a run after a failed hand-off.
  const bool record = (context.state.stepsDone & kOutboundVirusRecorded) == 0;
  // Set before the call below, which uses the value read beforehand. RecordVirusFinding is called
  // on a later run too, since its return value supplies the action.
  context.state.stepsDone |= kOutboundVirusRecorded;
  checks.virusAction = RecordVirusFinding(context.gateway, config, context.worker, context.entry,
                                          ScanDirection::kOutbound, checks.infectedItem,
                                          checks.scannerOutputFile, record);
  // If the configured action is to deliver, virusFound stays false and the message goes on like
  // any other. infectedItem keeps its value, so the statistic record still names the finding.
  checks.virusFound = checks.virusAction != kVirusActionDeliver;
  return true;
}

// The scanner's output file must still exist at this point, because GetFirstVirusName is given its
// path. ForgetScannerOutput blanks that path.
void WriteOutboundStatistic(OutboundCheckContext& context) {
  OutboundMessageState& state = context.state;
  OutboundCheckResults& checks = state.checks;
  // Starts from empty, so writing the record again doesn't repeat the tags.
  checks.reasonTags = SharedString();
  // The order is that of the table, not of the reasons: hits for the address and the subject give
  // "subj addr ", with the address last.
  for (const StatisticTag& tag : kStatisticTags) {
    if (checks.hits[static_cast<size_t>(tag.reason)]) {
      checks.reasonTags += tag.tag;
    }
  }
  if (state.learning.knownBadRecipient) {
    checks.reasonTags += "badreci ";
  }
  // The result is ignored, so a record that can't be written has no influence on what happens to
  // the message.
  static_cast<void>(context.gateway.WriteMessageStatistic(
      true, context.entry, state.message, state.historyPath, state.priority, checks.infectedItem,
      GetFirstVirusName(context.config, checks.scannerOutputFile), checks.reasonTags, 0, 0,
      checks.exclusionTags, SharedString(), SharedString()));
}

} // namespace brask
