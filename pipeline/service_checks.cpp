// The service-backed inbound checks. See service_checks.h.
#include "pipeline/service_checks.h"

#include "classifiers/checksum_service.h"
#include "classifiers/heuristic_scorer.h"
#include "config/config_key_ids.h"
#include "config/config_store.h"
#include "foundation/date_time.h"
#include "foundation/digest.h"
#include "foundation/hex_text.h"
#include "foundation/message_text.h"
#include "foundation/platform/process_info.h"
#include "mailformat/dkim_verify.h"
#include "mailformat/html_to_text.h"
#include "mailformat/url_finder.h"
#include "net/url_helpers.h"
#include "pipeline/check_gate.h"
#include "pipeline/rule_lists.h"
#include "pipeline/service_check_rules.h"
#include "senderchecks/reputation_services.h"
#include "senderchecks/uri_list_check.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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
  // Without an early exit the compiler scans many bytes per step; URLs are short.
  unsigned found = 0;
  for (int32_t i = 0; i < text.length; ++i) {
    found |= static_cast<unsigned>(text.pointer[i] == '+') |
             static_cast<unsigned>(text.pointer[i] == '%');
  }
  return found != 0;
}

// The names asked in one message, each once: an open-addressing table of pointers to their
// characters (which stay where they are), 512 places on the stack, doubled on the heap when it is
// half full, so a message with many names stays linear. A message of up to 255 names needs no
// heap table: a large allocation per message would also make the allocator sort its free lists
// of small blocks, slowing the small allocations of the lines that follow. A name's place comes
// from its cache key (an MD4 digest) mixed with a seed drawn once per process, so names made to
// share places in a table of a known size do not line up here.
class AskedNames {
public:
  struct Entry {
    const char* text; // null: a free place
    uint32_t length;
    uint32_t hash;
  };

  // True when the name is new; the set then points at text, whose characters must stay where
  // they are while the set lives.
  bool Insert(const char* text, uint32_t length, const DigestKey& key) {
    if ((count_ + 1) * 2 > mask_ + 1) {
      Grow();
    }
    const uint32_t hash = Place(key);
    for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
      Entry& entry = table_[i];
      if (entry.text == nullptr) {
        entry = Entry{text, length, hash};
        ++count_;
        return true;
      }
      if (entry.hash == hash && entry.length == length &&
          std::memcmp(entry.text, text, length) == 0) {
        return false;
      }
    }
  }

private:
  static uint32_t Place(const DigestKey& key) {
    static const uint64_t seed = [] {
      uint64_t value = 0x2545F4914F6CDD1DULL; // kept when the system offers no random source
      static_cast<void>(FillSecureRandom(&value, sizeof value));
      return value;
    }();
    uint64_t low = 0;
    uint64_t high = 0;
    std::memcpy(&low, key.data(), sizeof low);
    std::memcpy(&high, key.data() + sizeof low, sizeof high);
    const uint64_t mixed = (low ^ seed) * 0x9E3779B97F4A7C15ULL + (high ^ (seed >> 1));
    return static_cast<uint32_t>((mixed ^ (mixed >> 29)) * 0xBF58476D1CE4E5B9ULL >> 32);
  }

  void Grow() {
    std::vector<Entry> larger((mask_ + 1) * 2, Entry{nullptr, 0, 0});
    const size_t mask = larger.size() - 1;
    for (size_t i = 0; i <= mask_; ++i) {
      if (table_[i].text != nullptr) {
        size_t at = table_[i].hash & mask;
        while (larger[at].text != nullptr) {
          at = (at + 1) & mask;
        }
        larger[at] = table_[i];
      }
    }
    heap_ = std::move(larger);
    table_ = heap_.data();
    mask_ = mask;
  }

  std::array<Entry, 512> inline_{};
  std::vector<Entry> heap_;
  Entry* table_ = inline_.data();
  size_t mask_ = inline_.size() - 1;
  size_t count_ = 0;
};

// The URI-list test of one message, URL by URL in their order: a URL is read where it is
// (decoded into a buffer of its own only when decoding changes it) and its "name (URL)" line,
// the name lower-cased, is written into the buffer of a waiting place. Up to kGroup lines wait
// for their group: the names' cache keys are made four at a time (Md4DigestFour), then each name
// joins the "asked once" set, which points into its line, and only the new ones go on. A line
// whose name was asked before stays in its place, whose buffer the next URL uses again, so only
// a new name costs an allocation. The new names' cache entries are read in one step; their lines
// join the checked list one by one as their names are asked, so a listed name ends the test with
// the same list as a test name by name.
class SurblUrlChecker {
public:
  SurblUrlChecker(GatewayServer& gateway, StringArray& checkedOut)
      : gateway_(gateway), checked_(checkedOut),
        cache_(ReadSurblCacheSettings(GatewayServer::Config())) {}

  // Takes one URL as found; true when a name is listed (the outputs are then set). A name may
  // wait for its group, so Finish must follow the last URL.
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
    Waiting& waiting = waiting_[static_cast<size_t>(waitingCount_)];
    // "name (URL)", the name lower-cased on the way, written in one go.
    const int32_t lineLength = name.length + url.length + 3;
    waiting.line.Reserve(lineLength);
    char* out = waiting.line.GetBuffer();
    for (int32_t i = 0; i < name.length; ++i) {
      const char c = name.pointer[i];
      out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    }
    out += name.length;
    *out++ = ' ';
    *out++ = '(';
    std::memcpy(out, url.pointer, static_cast<size_t>(url.length));
    out[url.length] = ')';
    waiting.line.SetLength(lineLength);
    waiting.nameLength = name.length;
    waiting.isAddress = isAddress != 0;
    if (++waitingCount_ < kGroup) {
      return false;
    }
    return Finish(domainOut, urlOut, zoneOut);
  }

  // Asks the waiting names in their order; true when one is listed (the outputs are then set).
  bool Finish(SharedString& domainOut, SharedString& urlOut, SharedString& zoneOut) {
    const int32_t waitingCount = waitingCount_;
    waitingCount_ = 0;
    MakeKeys(waitingCount);
    // The new names move to the front in their order, each with its key.
    int32_t count = 0;
    for (int32_t i = 0; i < waitingCount; ++i) {
      const Waiting& waiting = waiting_[static_cast<size_t>(i)];
      if (!asked_.Insert(waiting.line.Data(), static_cast<uint32_t>(waiting.nameLength),
                         keys_[static_cast<size_t>(i)])) {
        continue;
      }
      if (count != i) {
        std::swap(waiting_[static_cast<size_t>(count)], waiting_[static_cast<size_t>(i)]);
        keys_[static_cast<size_t>(count)] = keys_[static_cast<size_t>(i)];
      }
      ++count;
    }
    if (count == 0) {
      return false;
    }
    if (cache_.useCache) {
      gateway_.surblCache.GetEntries(keys_.data(), count, entries_.data());
    }
    // Asking the zones changes the cache, so after that the names look up their own entries.
    bool entriesRead = cache_.useCache;
    for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
      Waiting& waiting = waiting_[i];
      auto owned = std::make_unique<SharedString>(std::move(waiting.line));
      const SharedString& line = *owned;
      checked_.AppendOwned(std::move(owned));
      const TextSlice name(line.Data(), waiting.nameLength);
      SharedString zones;
      bool asked = false;
      if (CheckSurblNameWithKey(gateway_, name, waiting.isAddress, keys_[i],
                                entriesRead ? &entries_[i] : nullptr, cache_, zones, asked)) {
        domainOut = SharedString::FromSlice(name);
        // The URL between "name (" and the closing ")".
        urlOut = SharedString::FromSlice(TextSlice(line.Data() + waiting.nameLength + 2,
                                                   line.Length() - waiting.nameLength - 3));
        zoneOut = zones;
        return true;
      }
      entriesRead = entriesRead && !asked;
    }
    return false;
  }

private:
  static constexpr int32_t kGroup = 16;

  // The cache keys of the first count waiting names: four at a time side by side, a last single
  // one alone.
  void MakeKeys(int32_t count) {
    for (int32_t start = 0; start < count; start += 4) {
      const int32_t lanes = std::min(4, count - start);
      if (lanes == 1) {
        const Waiting& waiting = waiting_[static_cast<size_t>(start)];
        keys_[static_cast<size_t>(start)] =
            DigestOfBytes(waiting.line.Data(), static_cast<size_t>(waiting.nameLength));
        continue;
      }
      const void* data[4];
      size_t lengths[4];
      for (int32_t lane = 0; lane < 4; ++lane) {
        // Lanes past the group's end repeat its last name.
        const Waiting& waiting = waiting_[static_cast<size_t>(start + std::min(lane, lanes - 1))];
        data[lane] = waiting.line.Data();
        lengths[lane] = static_cast<size_t>(waiting.nameLength);
      }
      uint8_t digests[4][kDigestKeySize];
      Md4DigestFour(data, lengths, digests);
      for (int32_t lane = 0; lane < lanes; ++lane) {
        std::memcpy(keys_[static_cast<size_t>(start + lane)].data(), digests[lane], kDigestKeySize);
      }
    }
  }

  // A name waiting for its group.
  struct Waiting {
    SharedString line; // "name (URL)", the name lower-cased
    int32_t nameLength = 0;
    bool isAddress = false;
  };

  GatewayServer& gateway_;
  StringArray& checked_;
  SurblCacheSettings cache_;
  SharedString decoded_;     // the decoded URL when decoding changed it
  SharedString addressText_; // the canonical text of a numeric host
  std::array<Waiting, kGroup> waiting_;
  std::array<DigestKey, kGroup> keys_{};
  std::array<DigestSlot, kGroup> entries_{};
  int32_t waitingCount_ = 0;
  AskedNames asked_;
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
    return checker.Finish(domainOut, urlOut, zoneOut);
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
  return checker.Finish(domainOut, urlOut, zoneOut);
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
