// The reason codes of the inbound checks and the common gate in front of each check.
//
// Every check of the second check phase decides one reason flag of the message; the gate decides
// whether the check runs for a message at all: the maker's-domain exemption, the global
// exclusion, the white list, the status-report rule of the check and finally the check's own
// four exclusion lists, which leave the check's tag in the message's exclusion tags text.
//
// The key names of a check are built from its short name ("InboundGlobalExcl" + X,
// "InboundAddressWhiteListExcl" + X, "InboundExclBlock" + X + "ToAddress" ...) once, at the first
// use; the table is constant afterwards, so every function may be called from any thread. The
// configuration lists are read through the store's own lock.
#pragma once

#include "config/config_store.h"
#include "foundation/ip_address.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "mailformat/spool_message.h"

#include <cstdint>

namespace brask {

// A reason is an index from 0 to 31 into the reason flags of a message.
enum ReasonCode : int32_t {
  kReasonNone = 0,
  kReasonAddress = 1,
  kReasonIpHost = 2,
  kReasonStatusReport = 3,
  kReasonSubject = 4,
  kReasonText = 5,
  kReasonHtml = 6,
  kReasonAttachment = 7,
  kReasonExploit = 8,
  kReasonChecksum = 9,
  kReasonPhishing = 10,
  kReasonBlockList = 11,
  kReasonCountry = 12,
  kReasonBayes = 13,
  kReasonHeuristic = 14,
  kReasonHeuristic2 = 15,
  kReasonHeaderRule = 16,
  kReasonBcc = 17,
  kReasonFromUs = 18,
  kReasonFakedFrom = 19,
  kReasonMx = 20,
  kReasonSpf = 21,
  kReasonDkim = 22,
  kReasonSurbl = 23,
  kReasonImageSpam = 24,
  kReasonCharset = 25,
  kReasonAutoBlockedIp = 26,
  kReasonSenderBase = 27,
  kReasonBackscatter = 28,
  kReasonSmime = 29,
  kReasonUserMethod = 30,
  kReasonAbsolute = 31,
};

inline constexpr int32_t kReasonCount = 32;

// The fixed tag of a reason ("none", "e-mail", "ip" ... "abs"); "" outside 0 to 31.
const char* ReasonTag(int32_t code);

// The gated checks, in the order in which the second check phase runs them.
enum class CheckStep : int32_t {
  kSubject,
  kText,
  kHtml,
  kAttachment,
  kExploit,
  kHeaderRule,
  kIpHost,
  kAddress,
  kFromUs,
  kBcc,
  kFakedFrom,
  kImageSpam,
  kCharset,
  kAutoBlockedIp,
  kStatusReport,
  kBackscatter,
  kSpf,
  kDkim,
  kHeuristic,
  kSurbl,
  kCountry,
  kSenderBase,
  kUserMethod,
  kAbsolute,
  kSmimePolicy,
  kChecksum,
};
inline constexpr int32_t kCheckStepCount = 26;

// How a check treats status reports.
enum class StatusReportRule : uint8_t {
  kChecked,           // status reports are checked like other messages
  kSkipped,           // status reports are not checked
  kOnlyStatusReports, // only status reports and messages with a null envelope sender are checked
};

// What the first check phase found out about a message, as far as the gate reads it.
struct CheckGateFlags {
  bool makerDomainExempt = false; // the sender is in the maker's own domain, exemption on
  bool globalExcluded = false;    // the message is under the global exclusion
  bool whiteListed = false;       // the sender is white-listed
  bool statusReport = false;      // the message is a delivery status report
  bool nullSender = false;        // the envelope sender is empty
};

// One check's place in the gate: its reason, short name, status-report rule and key names
// (null where the check has none: the address check has no exclusion lists, SPF only the to and
// from lists). tagged is false for the exploit check, whose lists leave no tag.
struct CheckGateEntry {
  CheckStep step;
  int32_t reason;
  const char* shortName;
  StatusReportRule statusReports;
  bool tagged;
  const char* globalKey;
  const char* whiteListKey;
  const char* excludeToKey;
  const char* excludeFromKey;
  const char* excludeHostKey;
  const char* excludeIpKey;
};

// The gate entry of a step.
const CheckGateEntry& GetCheckGate(CheckStep step);

// Appends tag (nothing for a null tag) to an exclusion tags text and then one blank, unless the
// text is then empty or already ends with a blank.
void AppendExclusionTag(const char* tag, SharedString& tagsInOut);

// True when IsMessageListed finds the entry's peer address in networks, its peer host name in
// hostPatterns, its envelope sender in fromPatterns or any recipient in toPatterns. When true,
// appends tag (nothing for a null or empty tag) to tagsInOut and then one blank, unless the text
// is then empty or already ends with a blank.
bool IsCheckExcluded(const SpoolMessage& entry, const IpNetworkArray& networks,
                     const StringArray& hostPatterns, const StringArray& fromPatterns,
                     const StringArray& toPatterns, const char* tag, SharedString& tagsInOut);

// Steps 2 to 4 of the gate: the maker's-domain exemption, the global exclusion with the check's
// global key, the white list with its white-list key. The per-user stages of the content checks
// use only these.
bool PassesExemptionSteps(const ConfigStore& config, CheckStep step, const CheckGateFlags& flags);

// The whole gate after the check's own switch (which the caller tests, since each check has its
// own): the exemption steps, the status-report rule, then the four exclusion lists with the
// check's tag (the exploit check's lists are tested without a tag). Returns true when the check
// runs. The tag is appended only when everything before the lists passed and the lists matched.
bool PassesCheckGate(const ConfigStore& config, CheckStep step, const CheckGateFlags& flags,
                     const SpoolMessage& entry, SharedString& tagsInOut);

// PassesCheckGate with another tag for the lists: the heuristic run of the from-us check passes
// an empty tag, the second run of the BCC check "bcc" again.
bool PassesCheckGateWithTag(const ConfigStore& config, CheckStep step, const CheckGateFlags& flags,
                            const SpoolMessage& entry, const char* tag, SharedString& tagsInOut);

} // namespace brask
