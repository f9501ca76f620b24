// The service-backed inbound checks. See service_checks.h.
#include "pipeline/service_checks.h"

#include "classifiers/checksum_service.h"
#include "classifiers/heuristic_scorer.h"
#include "config/config_key_ids.h"
#include "config/config_store.h"
#include "foundation/date_time.h"
#include "foundation/hex_text.h"
#include "foundation/message_text.h"
#include "mailformat/dkim_verify.h"
#include "mailformat/html_to_text.h"
#include "mailformat/url_finder.h"
#include "net/url_helpers.h"
#include "pipeline/check_gate.h"
#include "pipeline/rule_lists.h"
#include "pipeline/service_check_rules.h"
#include "senderchecks/reputation_services.h"
#include "senderchecks/uri_list_check.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <unordered_set>

namespace brask {
namespace {

#include "pipeline/service_check_rows.inc"

bool IsOn(const ConfigStore& config, uint32_t key) {
  return config.GetIntById(key) != 0;
}

void SetReason(InboundMessageState& state, int32_t reason) {
  state.reasons[static_cast<size_t>(reason)] = 1;
}

bool Passes(const ConfigStore& config, CheckStep step, const SpoolMessage& entry,
            InboundMessageState& state) {
  return PassesCheckGate(config, step, state.gate, entry, state.exclusionTags);
}

// A decoded URL that the URI lists may be asked about: "http://" or "https://", case ignored.
bool IsWebUrl(const TextSlice& text) {
  return text.StartsWithNoCase(TextSlice("http://", 7)) ||
         text.StartsWithNoCase(TextSlice("https://", 8));
}

// True when UrlDecode would change the text (it holds a "+" or a "%").
bool NeedsUrlDecoding(const TextSlice& text) {
  for (int32_t i = 0; i < text.length; ++i) {
    if (text.pointer[i] == '+' || text.pointer[i] == '%') {
      return true;
    }
  }
  return false;
}

// A name asked in this message: its characters (first in the checker's buffer, then in its
// checked line) and a hash taken from its cache key (an MD4 digest, so any 8 of its bytes make a
// well spread hash).
struct AskedName {
  // Moved into the checked line once the name is known to be new; the characters stay the same,
  // so the set's order does not change.
  mutable std::string_view text;
  size_t hash;
};

struct AskedNameHash {
  size_t operator()(const AskedName& name) const { return name.hash; }
};

struct AskedNameEqual {
  bool operator()(const AskedName& a, const AskedName& b) const { return a.text == b.text; }
};

// The URI-list test of one message, URL by URL: a URL is read where it is (decoded into a buffer
// of its own only when decoding changes it), and only a name not asked before costs a copy: its
// "name (URL)" line, whose first characters the "asked once" set points into. The name's cache
// key is made once, for the set's hash and for the cache.
class SurblUrlChecker {
public:
  SurblUrlChecker(GatewayServer& gateway, StringArray& checkedOut)
      : gateway_(gateway), checked_(checkedOut),
        cache_(ReadSurblCacheSettings(GatewayServer::Config())) {}

  // Looks at one URL as found; true when its name is listed (the outputs are then set).
  bool Check(const TextSlice& found, SharedString& domainOut, SharedString& urlOut,
             SharedString& zoneOut) {
    TextSlice url = found;
    if (NeedsUrlDecoding(found)) {
      decoded_ = UrlDecode(found);
      url = TextSlice(decoded_);
    }
    if (!IsWebUrl(url)) {
      return false;
    }
    int32_t isAddress = 0;
    const TextSlice name = UrlCheckHostSlice(url, addressText_, isAddress);
    if (isAddress == 0 && name.length <= 5) {
      return false;
    }
    lower_.assign(name.pointer, static_cast<size_t>(name.length));
    for (char& c : lower_) {
      c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    }
    const DigestKey key = DigestOfBytes(lower_.data(), lower_.size());
    size_t hash = 0;
    std::memcpy(&hash, key.data(), sizeof hash);
    const auto [asked, isNew] = asked_.insert(AskedName{std::string_view(lower_), hash});
    if (!isNew) {
      return false;
    }
    SharedString line;
    line.Reserve(name.length + url.length + 3);
    line.AppendSlice(TextSlice(lower_.data(), name.length));
    line.AppendCString(" (");
    line.AppendSlice(url);
    line.AppendChar(')');
    // The line's text stays where it is while the array holds it, so the set may point into it.
    asked->text = std::string_view(line.Data(), lower_.size());
    checked_.AppendOwned(std::make_unique<SharedString>(std::move(line)));
    SharedString zones;
    const TextSlice lowerName(lower_.data(), name.length);
    if (CheckSurblNameWithKey(gateway_, lowerName, isAddress != 0, key, cache_, zones)) {
      domainOut = SharedString::FromSlice(lowerName);
      urlOut = SharedString::FromSlice(url);
      zoneOut = zones;
      return true;
    }
    return false;
  }

private:
  GatewayServer& gateway_;
  StringArray& checked_;
  SurblCacheSettings cache_;
  SharedString decoded_;     // the decoded URL when decoding changed it
  SharedString addressText_; // the canonical text of a numeric host
  std::string lower_;        // the name lower-cased
  // The names asked; the set's nodes come from a block on the stack (from the heap only when a
  // message has very many names), so a new name costs no allocation of its own.
  std::array<std::byte, 16384> setArena_;
  std::pmr::monotonic_buffer_resource setMemory_{setArena_.data(), setArena_.size()};
  std::pmr::unordered_set<AskedName, AskedNameHash, AskedNameEqual> asked_{&setMemory_};
};

bool IsChecksumCheckOn(const GatewayServer& gateway, const ConfigStore& config) {
  return IsOn(config, keyid::InboundBlockCCS) &&
         gateway.serviceStates[kServiceChecksumAvailable].load() != 0;
}

} // namespace

void VerifyInboundDkim(GatewayServer& gateway, const ThreadBase& thread, const SpoolMessage& entry,
                       InboundMessageState& state) {
  // The status of an unsigned message may stay 101, so a flag of its own keeps this to one run.
  if (state.dkimVerified || state.dkimStatus != kDkimNotChecked) {
    return;
  }
  state.dkimVerified = true;
  if (!entry.sender.address.IsBlank()) {
    EnvelopeRecipient sender(entry.sender);
    if (gateway.IsInboundDomain(sender)) {
      return;
    }
  }
  const ConfigStore& config = GatewayServer::Config();
  if ((state.message.flags & kMessageDkimSigned) != 0) {
    const uint8_t flags = IsOn(config, keyid::VerboseDKIM) ? kDkimFlagVerbose : 0;
    state.dkimStatus = DkimVerifyMessage(entry.messagePath, thread.ThreadNumber(), flags);
  }
  const int kind = DkimResultClass(state.dkimStatus);
  if (kind != kDkimClassPass && kind != kDkimClassFail && kind != kDkimClassTemporary &&
      IsOn(config, keyid::InboundVerifyDKIMADSP) && !state.fromAddress.IsBlank() &&
      DkimCheckAdsp(state.fromAddress) == kDkimAdspAll) {
    state.dkimStatus = kDkimAdspSignatureMissing;
  }
}

void RunInboundDkimStep(GatewayServer& gateway, const ThreadBase& thread, const SpoolMessage& entry,
                        InboundMessageState& state) {
  const ConfigStore& config = GatewayServer::Config();
  if (!IsOn(config, keyid::InboundVerifyDKIM) ||
      IsMessageInRuleLists(entry, config.GetValueById(keyid::InboundExclVerifyDKIMIP).NetworkList(),
                           config.GetTextListById(keyid::InboundExclVerifyDKIMHost),
                           config.GetTextListById(keyid::InboundExclVerifyDKIMFromAddress),
                           config.GetTextListById(keyid::InboundExclVerifyDKIMToAddress))) {
    return;
  }
  VerifyInboundDkim(gateway, thread, entry, state);
}

void CollectHtmlLinks(InboundMessageState& state) {
  if (state.htmlLinksCollected) {
    return;
  }
  state.htmlLinksCollected = true;
  if (!state.joinedHtml.IsEmpty()) {
    WideStringArray texts;
    static_cast<void>(ExtractHtmlLinks(state.joinedHtml, state.htmlLinks, texts));
  }
}

bool CheckSurblUrls(GatewayServer& gateway, const WideString& plainText, const StringArray& urls,
                    SharedString& domainOut, SharedString& urlOut, SharedString& zoneOut,
                    StringArray& checkedOut) {
  SurblUrlChecker checker(gateway, checkedOut);
  for (uint32_t i = 1; i <= urls.Count(); ++i) {
    if (checker.Check(TextSlice(*urls.At(i)), domainOut, urlOut, zoneOut)) {
      return true;
    }
  }
  if (!IsOn(GatewayServer::Config(), keyid::InboundBlockSURBLNoteText) || plainText.IsEmpty()) {
    return false;
  }
  // The URLs FindUrlsInHtml would add, each made in one reused buffer.
  SharedString url;
  WideSlice rest(plainText);
  WideSlice run;
  bool www = false;
  while (NextUrlRun(rest, run, www)) {
    AssignUrlRun(run, www, url);
    if (checker.Check(TextSlice(url), domainOut, urlOut, zoneOut)) {
      return true;
    }
  }
  return false;
}

bool ApplySenderBaseRules(GatewayServer& gateway, const HostAddresses& host,
                          SharedString& hostTextOut, SharedString& messageOut,
                          SharedString& answerOut, SharedString& ruleTextOut) {
  // A host without an address has nothing to ask about.
  if (host.addresses.Count() == 0) {
    return false;
  }
  const ConfigStore& config = GatewayServer::Config();
  const IpAddress address = host.FirstAddress();
  if (address.IsLocalOrPrivate() ||
      config.GetValueById(keyid::InboundExclBlockSEBAIP).NetworkList().Contains(address) ||
      IsSenderBaseCached(gateway, address)) {
    return false;
  }
  answerOut.Clear();
  StringArray answers;
  if (!gateway.QuerySenderBase(address, answers)) {
    return false;
  }
  SenderBaseFacts facts;
  for (uint32_t i = 1; i <= answers.Count(); ++i) {
    answerOut += *answers.At(i);
    ReadSenderBaseFields(*answers.At(i), facts);
  }
  if (JudgeSenderBaseRules(facts, ReadSenderBaseRuleSettings(config),
                           CurrentClock().Now().utcSeconds, messageOut, ruleTextOut) == 0) {
    CacheSenderBaseResult(gateway, address);
    return false;
  }
  hostTextOut = host.name + " [" + address.ToText() + "]";
  return true;
}

bool CheckHostsSenderBase(GatewayServer& gateway, const ThreadBase& thread, bool allHosts,
                          const HostAddressesArray& hosts, SharedString& hostTextOut,
                          SharedString& messageOut, SharedString& answerOut,
                          SharedString& ruleTextOut) {
  const bool logLines = gateway.verbose != 0 && IsOn(GatewayServer::Config(), keyid::VerboseSEBA);
  const uint32_t count = allHosts ? hosts.Count() : (hosts.Count() != 0 ? 1 : 0);
  for (uint32_t i = 1; i <= count; ++i) {
    const bool hit = ApplySenderBaseRules(gateway, *hosts.At(i), hostTextOut, messageOut, answerOut,
                                          ruleTextOut);
    if (logLines && !answerOut.IsBlank()) {
      thread.LogLine(GetLocalizedText(kRowSenderBaseAnswerLine) + answerOut);
    }
    if (hit) {
      if (logLines && !ruleTextOut.IsBlank()) {
        thread.LogLine(GetLocalizedText(kRowSenderBaseRuleLine) + ruleTextOut);
      }
      return true;
    }
  }
  return false;
}

bool QueryChecksumServiceForMessage(GatewayServer& gateway, const ThreadBase& thread,
                                    const SpoolMessage& entry, const MailMessage& message,
                                    const HostAddresses& transmittingHost, int32_t reportFlag,
                                    SharedString& digestOut) {
  if (entry.recipients.Count() == 0) {
    return false;
  }
  const WideString text = BuildChecksumDigestText(message.textLines, entry.recipients);
  if (text.Length() <= kChecksumDigestMinimum) {
    return false;
  }
  const IpAddress sender = transmittingHost.FirstAddress();
  if (gateway.IsInternalAddress(sender)) {
    return false;
  }
  std::array<uint8_t, 16> digest{};
  ChecksumDigestOf(text, digest);
  const uint32_t count = entry.recipients.Count();
  int32_t answer = 0;
  const int status =
      gateway.QueryChecksumService(sender, static_cast<uint16_t>(count > 0xFFFF ? 0xFFFF : count),
                                   digest.data(), false, reportFlag != 0, answer);
  digestOut = DigestBytesToHex(digest.data());
  if (status == 0 && IsOn(GatewayServer::Config(), keyid::VerboseCCS)) {
    SharedString line = GetLocalizedText(answer != 0 ? kRowChecksumPositive : kRowChecksumNegative);
    line.Replace("<DATA>", digestOut.CStr());
    thread.LogLine(line);
  }
  return status == 0 && answer != 0;
}

void RunSpfCheck(GatewayServer& gateway, const ThreadBase& thread, const SpoolMessage& entry,
                 InboundMessageState& state) {
  const ConfigStore& config = GatewayServer::Config();
  if (!IsOn(config, keyid::InboundBlockSPF) || !Passes(config, CheckStep::kSpf, entry, state)) {
    return;
  }
  EnvelopeRecipient sender(entry.sender);
  const HostAddressesArray hosts(state.externalHosts);
  state.spfResult =
      gateway.CheckSenderSpf(hosts, sender, entry.heloName, thread.ThreadNumber(), state.spfComment,
                             state.spfIdentity, state.spfAddressText);
  if (SpfResultBlocks(state.spfResult, IsOn(config, keyid::InboundBlockSPFSoftFail),
                      IsOn(config, keyid::InboundBlockSPFNeutral))) {
    SetReason(state, kReasonSpf);
  }
}

void RunDkimCheck(GatewayServer& gateway, const ThreadBase& thread, const SpoolMessage& entry,
                  InboundMessageState& state) {
  const ConfigStore& config = GatewayServer::Config();
  if (!IsOn(config, keyid::InboundBlockDKIM) || !Passes(config, CheckStep::kDkim, entry, state)) {
    return;
  }
  VerifyInboundDkim(gateway, thread, entry, state);
  if (state.dkimStatus != kDkimNotChecked && DkimResultClass(state.dkimStatus) == kDkimClassFail) {
    SetReason(state, kReasonDkim);
  }
}

void RunHeuristicCheck(GatewayServer& /*gateway*/, const ThreadBase& /*thread*/,
                       const SpoolMessage& entry, InboundMessageState& state) {
  const ConfigStore& config = GatewayServer::Config();
  if (!IsOn(config, keyid::InboundBlockHeur) ||
      !Passes(config, CheckStep::kHeuristic, entry, state)) {
    return;
  }
  CollectHtmlLinks(state);
  const uint32_t points = ComputeHeuristicScore(
      state.message, state.joinedText, state.joinedHtml, state.heuristicFakedFrom != 0,
      state.heuristicFromUs != 0, state.heuristicBcc != 0, state.spfResult,
      (entry.flags & SpoolMessage::SpaceAfterRcptToColon) != 0, entry.heloName, entry.peer,
      state.htmlLinks, state.heuristicReasons);
  state.heuristicPoints = static_cast<int32_t>(points > 0x7FFFFFFFu ? 0x7FFFFFFFu : points);
  const int32_t reason = HeuristicReasonFor(points, config.GetIntById(keyid::InboundBlockHeurValue),
                                            config.GetIntById(keyid::InboundBlockHeurValue2));
  if (reason != kReasonNone) {
    SetReason(state, reason);
  }
}

void RunSurblCheck(GatewayServer& gateway, const ThreadBase& /*thread*/, const SpoolMessage& entry,
                   InboundMessageState& state) {
  const ConfigStore& config = GatewayServer::Config();
  if (!IsOn(config, keyid::InboundBlockSURBL) || !Passes(config, CheckStep::kSurbl, entry, state)) {
    return;
  }
  CollectHtmlLinks(state);
  if (CheckSurblUrls(gateway, state.joinedText, state.htmlLinks, state.surblDomain, state.surblUrl,
                     state.surblZone, state.surblChecked)) {
    SetReason(state, kReasonSurbl);
  }
}

void RunSenderBaseCheck(GatewayServer& gateway, const ThreadBase& thread, const SpoolMessage& entry,
                        InboundMessageState& state) {
  const ConfigStore& config = GatewayServer::Config();
  if (IsOn(config, keyid::InboundBlockSEBA) &&
      Passes(config, CheckStep::kSenderBase, entry, state) &&
      CheckHostsSenderBase(gateway, thread, IsOn(config, keyid::InboundBlockSEBAIPHeader),
                           state.externalHosts, state.senderBaseHost, state.senderBaseMessage,
                           state.senderBaseAnswer, state.senderBaseRule)) {
    SetReason(state, kReasonSenderBase);
  }
}

void RunAbsoluteCheck(GatewayServer& /*gateway*/, const ThreadBase& /*thread*/,
                      const SpoolMessage& entry, InboundMessageState& state) {
  const ConfigStore& config = GatewayServer::Config();
  if (IsOn(config, keyid::InboundBlockAbs) && !entry.sender.address.IsBlank() &&
      Passes(config, CheckStep::kAbsolute, entry, state)) {
    SetReason(state, kReasonAbsolute);
  }
}

void RunChecksumCheck(GatewayServer& gateway, const ThreadBase& thread, const SpoolMessage& entry,
                      InboundMessageState& state) {
  const ConfigStore& config = GatewayServer::Config();
  if (!IsChecksumCheckOn(gateway, config)) {
    return;
  }
  state.checksumReport =
      IsOn(config, keyid::InboundReportCCX) ? ChecksumReportFlag(state.reasons) : 0;
  if (Passes(config, CheckStep::kChecksum, entry, state) &&
      QueryChecksumServiceForMessage(gateway, thread, entry, state.message, state.transmittingHost,
                                     state.checksumReport, state.checksumDigest)) {
    SetReason(state, kReasonChecksum);
  }
}

} // namespace brask
