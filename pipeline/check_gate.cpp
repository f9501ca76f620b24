// The reason tags and the common gate of the inbound checks.
#include "pipeline/check_gate.h"

#include "mailformat/envelope_match.h"

#include <array>
#include <string>

namespace brask {

namespace {

// Indexed by ReasonCode, so the order must follow that enum. Codes 14 and 15 share the tag
// "heuristic", so a tag cannot always be turned back into its code.
constexpr std::array<const char*, kReasonCount> kReasonTags = {
    "none", "e-mail",  "ip",      "dsn",        "subj",        "text",  "html",      "att",
    "expl", "ccs",     "phi",     "sls",        "cty",         "bayes", "heuristic", "heuristic",
    "hdr",  "bcc",     "from-us", "faked-from", "mx",          "spf",   "dkim",      "surbl",
    "img",  "charset", "auto-ip", "senderbase", "backscatter", "smime", "udm",       "abs"};

// Which lists a check has.
enum class ListSet : uint8_t { kAll, kNone, kToAndFrom, kSmimePolicy };

// The rows must stand in the order of CheckStep: GetCheckGate uses the step as an index and does
// not compare it with the step stored in the row.
struct StepRow {
  CheckStep step;
  int32_t reason;
  // Becomes part of the setting names, so changing it makes the gate read other settings. It is
  // not the tag: the image check has "EMP" here and "img" as its tag.
  const char* shortName;
  StatusReportRule statusReports;
  ListSet lists;
  bool tagged;
};

using SR = StatusReportRule;

// The checks in their order, with their short names and status-report rules.
constexpr std::array<StepRow, kCheckStepCount> kStepRows = {{
    {CheckStep::kSubject, kReasonSubject, "Subj", SR::kChecked, ListSet::kAll, true},
    {CheckStep::kText, kReasonText, "Text", SR::kChecked, ListSet::kAll, true},
    {CheckStep::kHtml, kReasonHtml, "HTML", SR::kChecked, ListSet::kAll, true},
    {CheckStep::kAttachment, kReasonAttachment, "Att", SR::kChecked, ListSet::kAll, true},
    {CheckStep::kExploit, kReasonExploit, "Expl", SR::kChecked, ListSet::kAll, false},
    {CheckStep::kHeaderRule, kReasonHeaderRule, "Hdr", SR::kChecked, ListSet::kAll, true},
    {CheckStep::kIpHost, kReasonIpHost, "IPH", SR::kChecked, ListSet::kAll, true},
    {CheckStep::kAddress, kReasonAddress, "Adr", SR::kChecked, ListSet::kNone, true},
    {CheckStep::kFromUs, kReasonFromUs, "FromUs", SR::kSkipped, ListSet::kAll, true},
    {CheckStep::kBcc, kReasonBcc, "NoTo", SR::kSkipped, ListSet::kAll, true},
    {CheckStep::kFakedFrom, kReasonFakedFrom, "NoFrom", SR::kSkipped, ListSet::kAll, true},
    {CheckStep::kImageSpam, kReasonImageSpam, "EMP", SR::kSkipped, ListSet::kAll, true},
    {CheckStep::kCharset, kReasonCharset, "CharSet", SR::kSkipped, ListSet::kAll, true},
    {CheckStep::kAutoBlockedIp, kReasonAutoBlockedIp, "ABIP", SR::kChecked, ListSet::kAll, true},
    {CheckStep::kStatusReport, kReasonStatusReport, "DSN", SR::kOnlyStatusReports, ListSet::kAll,
     true},
    {CheckStep::kBackscatter, kReasonBackscatter, "BCKS", SR::kOnlyStatusReports, ListSet::kAll,
     true},
    {CheckStep::kSpf, kReasonSpf, "SPF", SR::kSkipped, ListSet::kToAndFrom, true},
    {CheckStep::kDkim, kReasonDkim, "DKIM", SR::kSkipped, ListSet::kAll, true},
    {CheckStep::kHeuristic, kReasonHeuristic, "Heur", SR::kSkipped, ListSet::kAll, true},
    {CheckStep::kSurbl, kReasonSurbl, "SURBL", SR::kSkipped, ListSet::kAll, true},
    {CheckStep::kCountry, kReasonCountry, "CTY", SR::kSkipped, ListSet::kAll, true},
    {CheckStep::kSenderBase, kReasonSenderBase, "SEBA", SR::kSkipped, ListSet::kAll, true},
    {CheckStep::kUserMethod, kReasonUserMethod, "UDM", SR::kChecked, ListSet::kAll, true},
    {CheckStep::kAbsolute, kReasonAbsolute, "Abs", SR::kChecked, ListSet::kAll, true},
    {CheckStep::kSmimePolicy, kReasonSmime, "SMIME", SR::kChecked, ListSet::kSmimePolicy, true},
    {CheckStep::kChecksum, kReasonChecksum, "CCS", SR::kSkipped, ListSet::kAll, true},
}};

// The key names of every check, built once from the short names.
struct GateTable {
  // Owns the characters that the pointers in entries refer to, so a copied table would still point
  // into the original. Table keeps a single instance and hands out references only.
  std::array<std::array<std::string, 6>, kCheckStepCount> names;
  std::array<CheckGateEntry, kCheckStepCount> entries{};

  GateTable() {
    for (int32_t i = 0; i < kCheckStepCount; ++i) {
      const StepRow& row = kStepRows[static_cast<size_t>(i)];
      const std::string x = row.shortName;
      // A reference, since the pointers taken below must lead into the member array and not into a
      // local copy.
      std::array<std::string, 6>& n = names[static_cast<size_t>(i)];
      n[0] = "InboundGlobalExcl" + x;
      n[1] = "InboundAddressWhiteListExcl" + x;
      // Names left unset here stay empty and become null pointers below. The SPF row, for example,
      // ends with to and from keys and null host and IP keys.
      switch (row.lists) {
      case ListSet::kAll:
        n[2] = "InboundExclBlock" + x + "ToAddress";
        n[3] = "InboundExclBlock" + x + "FromAddress";
        n[4] = "InboundExclBlock" + x + "Host";
        n[5] = "InboundExclBlock" + x + "IP";
        break;
      case ListSet::kToAndFrom:
        n[2] = "InboundExclBlock" + x + "ToAddress";
        n[3] = "InboundExclBlock" + x + "FromAddress";
        break;
      case ListSet::kSmimePolicy:
        // The list names of this check do not follow the common pattern, while its two switch
        // names do: "InboundGlobalExclSMIME" stands beside "InboundExclSMIMEPolicyHost".
        n[2] = "InboundExclSMIMEPolicyToAddress";
        n[3] = "InboundExclSMIMEPolicyFromAddress";
        n[4] = "InboundExclSMIMEPolicyHost";
        n[5] = "InboundExclSMIMEPolicyIP";
        break;
      case ListSet::kNone:
        break;
      }
      // Called only after all names of the row are assigned, because a later assignment could move
      // the characters and leave the pointer dangling.
      auto name = [&n](size_t k) { return n[k].empty() ? nullptr : n[k].c_str(); };
      // Filled by position, so the order must match CheckGateEntry. The last six values share one
      // type, and the compiler would not notice two of them swapped.
      entries[static_cast<size_t>(i)] = CheckGateEntry{
          row.step, row.reason, row.shortName, row.statusReports, row.tagged, name(0),
          name(1),  name(2),    name(3),       name(4),           name(5)};
    }
  }
};

const GateTable& Table() {
  // A local static is built once, at the first call, even when several threads arrive together;
  // later calls only read it.
  static const GateTable table;
  return table;
}

const StringArray& TextListOrEmpty(const ConfigStore& config, const char* key) {
  // The empty list is static because a reference is returned; a local one would be gone when the
  // caller reads it. Callers can thus pass a null key for a list the check does not have.
  static const StringArray empty;
  return key == nullptr ? empty : config.GetTextListByName(key);
}

const IpNetworkArray& NetworksOrEmpty(const ConfigStore& config, const char* key) {
  static const IpNetworkArray empty;
  return key == nullptr ? empty : config.GetValueByName(key).NetworkList();
}

bool PassesStatusReportRule(StatusReportRule rule, const CheckGateFlags& flags) {
  switch (rule) {
  case StatusReportRule::kChecked:
    return true;
  case StatusReportRule::kSkipped:
    return !flags.statusReport;
  case StatusReportRule::kOnlyStatusReports:
    // A null sender is enough here, but it does not count for kSkipped: a message with a null
    // sender that is not marked as a status report passes both rules.
    return flags.statusReport || flags.nullSender;
  }
  return true;
}

} // namespace

const char* ReasonTag(int32_t code) {
  // Outside the range the result is an empty text rather than null, so callers can use it as a
  // string without a test.
  return code >= 0 && code < kReasonCount ? kReasonTags[static_cast<size_t>(code)] : "";
}

const CheckGateEntry& GetCheckGate(CheckStep step) {
  // The index is not checked, so step must be one of the declared enumerators.
  return Table().entries[static_cast<size_t>(step)];
}

void AppendExclusionTag(const char* tag, SharedString& tagsInOut) {
  if (tag != nullptr) {
    tagsInOut += tag;
  }
  // The empty test must come first, as it protects the index of the last character. Starting from
  // "", the tags "ip" and "att" give "ip " and then "ip att ".
  if (!tagsInOut.IsEmpty() && tagsInOut.At(tagsInOut.Length() - 1) != ' ') {
    tagsInOut += ' ';
  }
}

bool IsCheckExcluded(const SpoolMessage& entry, const IpNetworkArray& networks,
                     const StringArray& hostPatterns, const StringArray& fromPatterns,
                     const StringArray& toPatterns, const char* tag, SharedString& tagsInOut) {
  if (!IsMessageListed(networks, hostPatterns, fromPatterns, toPatterns, entry)) {
    return false;
  }
  AppendExclusionTag(tag, tagsInOut);
  return true;
}

bool PassesExemptionSteps(const ConfigStore& config, CheckStep step, const CheckGateFlags& flags) {
  const CheckGateEntry& gate = GetCheckGate(step);
  // This exemption has no setting per check, so it switches off every check that asks the gate.
  if (flags.makerDomainExempt) {
    return false;
  }
  // The flag alone is not enough: a globally excluded message is still checked when the setting of
  // this check is 0. The white list below works the same way with its own key.
  if (flags.globalExcluded && config.GetIntByName(gate.globalKey) != 0) {
    return false;
  }
  return !(flags.whiteListed && config.GetIntByName(gate.whiteListKey) != 0);
}

// The lists come last because a match there writes the tag. A message already turned away by an
// exemption or the status-report rule leaves the text unchanged.
bool PassesCheckGateWithTag(const ConfigStore& config, CheckStep step, const CheckGateFlags& flags,
                            const SpoolMessage& entry, const char* tag, SharedString& tagsInOut) {
  const CheckGateEntry& gate = GetCheckGate(step);
  if (!PassesExemptionSteps(config, step, flags) ||
      !PassesStatusReportRule(gate.statusReports, flags)) {
    return false;
  }
  // The to key stands for all four: every row that has lists has this one, so a new set of lists
  // without it would be ignored here.
  if (gate.excludeToKey == nullptr) {
    return true; // no exclusion lists
  }
  const IpNetworkArray& networks = NetworksOrEmpty(config, gate.excludeIpKey);
  const StringArray& hosts = TextListOrEmpty(config, gate.excludeHostKey);
  const StringArray& senders = TextListOrEmpty(config, gate.excludeFromKey);
  const StringArray& recipients = TextListOrEmpty(config, gate.excludeToKey);
  // Goes around IsCheckExcluded on purpose: even with a null tag that function could add a blank
  // to a text that does not end with one.
  if (!gate.tagged) {
    return !IsMessageListed(networks, hosts, senders, recipients, entry);
  }
  return !IsCheckExcluded(entry, networks, hosts, senders, recipients, tag, tagsInOut);
}

bool PassesCheckGate(const ConfigStore& config, CheckStep step, const CheckGateFlags& flags,
                     const SpoolMessage& entry, SharedString& tagsInOut) {
  // The tag comes from the reason of the step, so the image check, with reason 24, leaves "img"
  // when its lists match.
  return PassesCheckGateWithTag(config, step, flags, entry, ReasonTag(GetCheckGate(step).reason),
                                tagsInOut);
}

} // namespace brask
