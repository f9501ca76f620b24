// The content checks with their switches and gates, the per-user rules, the header rules and the
// charset test. The attachment, exploit and image-spam tests are in attachment_checks.cpp.
#include "pipeline/content_checks.h"

#include "config/config_keys.h"
#include "foundation/charset.h"
#include "foundation/process_state.h"
#include "foundation/text_slice.h"
#include "mailformat/mime_parser.h"
#include "pipeline/check_gate.h"
#include "pipeline/listed_strings.h"
#include "pipeline/pattern_lists.h"
#include "pipeline/processing_switches.h"
#include "pipeline/rule_lists.h"

namespace brask {

namespace {

const WideStringArray& WideListOf(const ConfigStore& config, const char* key) {
  return config.GetValueByName(key).WideTextList();
}

// Sets a reason flag.
void Raise(InboundMessageState& state, int32_t reason) {
  // Reason numbers index the flag array directly. The flag is only ever set to 1 here and never
  // cleared, so raising a reason twice changes nothing.
  state.reasons[static_cast<size_t>(reason)] = 1;
}

// A listed-string check of the subject or the texts: the configured list (behind the whole gate)
// on each text in turn, else the per-user rules (behind the exemption steps only) on each text in
// turn. True on a hit, with the entry and the excerpt.
struct StringCheck {
  CheckStep step;
  const char* listKey;
  const char* caseKey;
  // Goes with userTexts: RunStringCheck tests only userTexts for null and then dereferences both,
  // so set both or leave both null.
  const StringArray* userPatterns; // null: no per-user stage
  const WideStringArray* userTexts;
};

bool RunStringCheck(const ConfigStore& config, const StringCheck& check,
                    std::initializer_list<const WideString*> texts, const SpoolMessage& entry,
                    InboundMessageState& state, WideString& entryOut, WideString& lineOut) {
  // One case switch serves both stages, so the per-user rules follow the setting of the configured
  // list.
  const bool caseSensitive = SwitchOn(config, check.caseKey);
  const WideStringArray& list = WideListOf(config, check.listKey);
  // The list is tested first, so an empty one skips the gate and adds no exclusion tags for this
  // step.
  if (!list.IsEmpty() &&
      PassesCheckGate(config, check.step, state.gate, entry, state.exclusionTags)) {
    // The order of the texts decides which hit is reported: the whole list is tried on the first
    // text before the second is looked at.
    for (const WideString* text : texts) {
      if (FindListedStringIfAny(list, *text, caseSensitive, entryOut, lineOut)) {
        return true;
      }
    }
  }
  // Reached after a miss and also after a failed gate, so a per-user rule can still hit a message
  // that the whole gate let off. The null test has to come before IsEmpty.
  if (check.userTexts == nullptr || check.userTexts->IsEmpty() ||
      !PassesExemptionSteps(config, check.step, state.gate)) {
    return false;
  }
  // Texts are the outer loop and recipients the inner one: a hit for the second recipient in the
  // first text wins over a hit for the first recipient in the second text.
  for (const WideString* text : texts) {
    if (MatchUserTextRules(entry.recipients, *check.userPatterns, *check.userTexts, caseSensitive,
                           *text, entryOut, lineOut)) {
      return true;
    }
  }
  return false;
}

} // namespace

void CheckSubject(const ConfigStore& config, const ContentRuleLists& rules,
                  const SpoolMessage& entry, InboundMessageState& state) {
  using namespace keyname;
  const StringCheck check{CheckStep::kSubject, InboundBlockSubject,
                          InboundBlockSubjectCaseSensitive, &rules.subjectAddressPatterns,
                          &rules.subjectTexts};
  // InboundReasonValues later reads the entry and the line as the item and data of this reason, so
  // they must belong to the same hit.
  if (RunStringCheck(config, check, {&state.message.subject}, entry, state, state.subjectEntry,
                     state.subjectLine)) {
    Raise(state, kReasonSubject);
  }
}

void CheckText(const ConfigStore& config, const ContentRuleLists& rules, const SpoolMessage& entry,
               InboundMessageState& state) {
  using namespace keyname;
  const StringCheck check{CheckStep::kText, InboundBlockText, InboundBlockTextCaseSensitive,
                          &rules.textAddressPatterns, &rules.textTexts};
  if (RunStringCheck(config, check, {&state.joinedText, &state.joinedHtmlText}, entry, state,
                     state.textEntry, state.textLine)) {
    Raise(state, kReasonText);
  }
}

void CheckHtml(const ConfigStore& config, const ContentRuleLists& /*rules*/,
               const SpoolMessage& entry, InboundMessageState& state) {
  using namespace keyname;
  // The two null pointers end RunStringCheck after the configured list.
  const StringCheck check{CheckStep::kHtml, InboundBlockHTML, InboundBlockHTMLCaseSensitive,
                          nullptr, nullptr};
  if (RunStringCheck(config, check, {&state.joinedHtml}, entry, state, state.htmlEntry,
                     state.htmlLine)) {
    Raise(state, kReasonHtml);
  }
}

void CheckAttachment(const ConfigStore& config, const ContentRuleLists& rules,
                     const SpoolMessage& entry, InboundMessageState& state) {
  using namespace keyname;
  const WideStringArray& list = WideListOf(config, InboundBlockAtt);
  const bool invert = SwitchOn(config, InboundBlockAttInvert);
  const bool inArchive = SwitchOn(config, InboundBlockAttInZip);
  bool found = false;
  if ((!list.IsEmpty() || invert) &&
      PassesCheckGate(config, CheckStep::kAttachment, state.gate, entry, state.exclusionTags)) {
    found = FindBlockedAttachment(state.message, list, state.attachmentName, invert, inArchive);
  }
  // The configured list wins: once it has found a name, the per-user rules are not asked, so they
  // cannot replace attachmentName. They get the same archive switch but only the exemption steps
  // of the gate.
  if (!found && !rules.attachmentPatterns.IsEmpty() &&
      PassesExemptionSteps(config, CheckStep::kAttachment, state.gate)) {
    found =
        MatchUserAttachmentRules(entry.recipients, state.message, rules.attachmentAddressPatterns,
                                 rules.attachmentPatterns, state.attachmentName, inArchive);
  }
  if (found) {
    Raise(state, kReasonAttachment);
  }
}

// Reports at most one exploit. A part finding ends the check, and the two message structure tests
// run only when the part tests gave none or were held back by the gate.
void CheckExploit(const ConfigStore& config, const ContentRuleLists& /*rules*/,
                  const SpoolMessage& entry, InboundMessageState& state) {
  using namespace keyname;
  const bool all = SwitchOn(config, InboundBlockAttAdvAll);
  // With the "all" switch on, each test read through this helper is on whatever its own switch
  // says, including partial and externalBody.
  const auto on = [&](const char* key) { return all || SwitchOn(config, key); };
  const bool clsid = on(InboundBlockAttCLSID);
  const bool dotAtEnd = on(InboundBlockAttExtDot);
  const bool doubleExtension = on(InboundBlockAttDblExt);
  const bool passwordArchive = on(InboundBlockAttZipPP);
  // Read without the helper, so the "all" switch does not turn it on. It also needs
  // passwordArchive, which is why anyPartTest can leave it out.
  const bool passwordInArchive = passwordArchive && SwitchOn(config, InboundBlockAttZipPPInZip);
  const bool executable = on(InboundBlockAttExe);
  const bool executableInArchive = on(InboundBlockAttExeZip);
  const bool partial = on(InboundBlockAttMsgPart);
  const bool externalBody = on(InboundBlockAttMsgExtBody);
  const bool anyPartTest =
      clsid || dotAtEnd || doubleExtension || passwordArchive || executable || executableInArchive;
  // With no test switched on, the gate is not asked at all.
  if (!anyPartTest && !partial && !externalBody) {
    return;
  }
  // The exploit lists leave no tag; PassesCheckGate tests them untagged for this step.
  SharedString noTags;
  // Stage 1: the part tests, behind the whole gate.
  if (anyPartTest && PassesCheckGate(config, CheckStep::kExploit, state.gate, entry, noTags) &&
      FindAttachmentExploit(state.message, clsid, dotAtEnd, doubleExtension, passwordArchive,
                            executable, executableInArchive, passwordInArchive, state.exploitKind,
                            state.exploitName)) {
    Raise(state, kReasonExploit);
    // Without this return, a message flag could overwrite the kind and name of the part just
    // found.
    return;
  }
  // Stages 2 and 3: the message structure, behind the gate without the maker's-domain exemption.
  const bool isPartial = partial && (state.message.flags & kMessageIsPartial) != 0;
  const bool isExternalBody = externalBody && (state.message.flags & kMessageIsExternalBody) != 0;
  if (!isPartial && !isExternalBody) {
    return;
  }
  // A copy, because state.gate is shared with the other checks and must keep its exemption for
  // them.
  CheckGateFlags flags = state.gate;
  flags.makerDomainExempt = false;
  // The gate is asked again because its answer in stage 1 may have rested on the exemption cleared
  // above.
  if (!PassesCheckGate(config, CheckStep::kExploit, flags, entry, noTags)) {
    return;
  }
  // When both flags hold, partial wins: kind 4 is stored and kind 5 is not reported.
  state.exploitKind = isPartial ? kExploitMessagePartial : kExploitExternalBody;
  // The finding concerns the message as a whole, so no part name goes with it into the report
  // values.
  state.exploitName = WideString();
  Raise(state, kReasonExploit);
}

void CheckHeaderRules(const ConfigStore& config, const ContentRuleLists& rules,
                      const SpoolMessage& entry, InboundMessageState& state) {
  // Without header rules the gate is not asked, so this step adds no exclusion tags.
  if (rules.headerNames.IsEmpty() ||
      !PassesCheckGate(config, CheckStep::kHeaderRule, state.gate, entry, state.exclusionTags)) {
    return;
  }
  if (MatchHeaderRules(rules.headerNames, rules.headerPatterns, state.message, state.headerRule,
                       state.headerLine)) {
    Raise(state, kReasonHeaderRule);
  }
}

void CheckCharset(const ConfigStore& config, const ContentRuleLists& /*rules*/,
                  const SpoolMessage& entry, InboundMessageState& state) {
  const StringArray& charsets = config.GetTextListByName(keyname::InboundBlockCharSet);
  if (charsets.IsEmpty() ||
      !PassesCheckGate(config, CheckStep::kCharset, state.gate, entry, state.exclusionTags)) {
    return;
  }
  if (FindBlockedCharset(charsets, state.message, state.charsetText)) {
    Raise(state, kReasonCharset);
  }
}

bool MatchUserTextRules(const RecipientArray& recipients, const StringArray& addressPatterns,
                        const WideStringArray& texts, bool caseSensitive, const WideString& text,
                        WideString& entryOut, WideString& lineOut) {
  EnvelopeRecipient recipient;
  // Positions start at 1, and GetAt returning false past the last recipient ends the loop.
  for (uint32_t position = 1; recipients.GetAt(position, recipient); ++position) {
    // Declared inside the loop so that each recipient starts with an empty list. Otherwise the
    // second recipient would also be tested against the texts gathered for the first.
    WideStringArray gathered;
    if (CollectUserValues(recipient, addressPatterns, texts, gathered) && !text.IsEmpty() &&
        FindListedString(gathered, text, caseSensitive, entryOut, lineOut)) {
      return true;
    }
  }
  return false;
}

bool MatchHeaderRules(const StringArray& names, const StringArray& patterns,
                      const MailMessage& message, WideString& ruleOut, WideString& lineOut) {
  SharedString name;
  SharedString pattern;
  // Name and pattern pair up by position, and the shorter list ends the loop: with three names and
  // two patterns, only rules 1 and 2 are tried.
  for (uint32_t rule = 1; names.GetAt(rule, name) && patterns.GetAt(rule, pattern); ++rule) {
    // A blank pattern skips only its own rule; later rules keep their positions.
    if (pattern.IsBlank()) {
      continue;
    }
    for (uint32_t position = 1; position <= message.headerFields.Count(); ++position) {
      // The position restarts at 1 for each rule, so a message with fewer fields than the interval
      // never reaches this stop test. A false returned here means the search was broken off, not
      // that no rule matches.
      if (position % kStopCheckInterval == 0 && !IsRunning()) {
        return false; // stopping: the message stays for the next start
      }
      const HeaderField& field = *message.headerFields.At(position);
      // The name is compared first, so only values of matching fields are searched. Find gives an
      // offset, and 0, a match at the very start of the value, counts as a hit.
      if (field.HasName(name) &&
          TextSlice(field.value).Find(pattern, kTextIgnoreCase | kTextWord | kTextWildcards) >= 0) {
        ruleOut = TextSlice(name + ":" + pattern).AnsiToWide();
        // Uses the field's name as the message has it, while ruleOut above keeps the spelling of
        // the rule.
        lineOut = TextSlice(field.name + ":" + field.value).AnsiToWide();
        return true;
      }
    }
  }
  return false;
}

bool FindBlockedCharset(const StringArray& charsets, const MailMessage& message,
                        SharedString& textOut) {
  SharedString entry;
  // The order of the configured list decides: the first entry equal to any of the three charsets
  // is reported, even if a later one would match too.
  for (uint32_t position = 1; charsets.GetAt(position, entry); ++position) {
    const int32_t id = TextSlice(entry).CharsetId();
    // ISO-8859-1 is also what every unknown name reads as: such an entry never blocks.
    if (id == kCharsetIso8859_1) {
      continue;
    }
    if (id == message.headerCharset || id == message.textCharset || id == message.htmlCharset) {
      // Names all three charsets, not just the one that matched, after the entry as it is written
      // in the configuration.
      textOut = entry + " (subj=" + CharsetName(message.headerCharset) +
                ",text=" + CharsetName(message.textCharset) +
                ",html=" + CharsetName(message.htmlCharset) + ")";
      return true;
    }
  }
  return false;
}

} // namespace brask
