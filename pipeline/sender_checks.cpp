// The inbound sender and address checks. See sender_checks.h.
#include "pipeline/sender_checks.h"

#include "config/config_key_ids.h"
#include "config/config_store.h"
#include "foundation/message_text.h"
#include "net/host_list_match.h"
#include "pipeline/address_checks.h"
#include "pipeline/check_gate.h"
#include "pipeline/pattern_lists.h"
#include "senderchecks/address_black_list.h"
#include "senderchecks/reputation_services.h"
#include "senderchecks/spf_check.h"

namespace brask {
namespace {

#include "pipeline/sender_check_rows.inc"

// Tests where an inbound message comes from and to whom it goes, and notes each hit in the shared
// InboundMessageState. A check reads its switch or lists from the configuration, asks the common
// gate, and only then runs its own test, so lookups such as country and SPF are spared for
// excluded messages. FindTransmittingHost builds the kind of external host list that the host and
// country checks read from the state, which must be filled before they run. Reasons are only set
// here, never cleared, so one message can collect several.
bool IsOn(const ConfigStore& config, uint32_t key) {
  return config.GetIntById(key) != 0;
}

bool HasEntries(const ConfigStore& config, uint32_t key) {
  return !config.GetTextListById(key).IsEmpty();
}

// The reason number is the index into reasons, so only a kReason constant within the array's size
// may be passed.
void SetReason(InboundMessageState& state, int32_t reason) {
  state.reasons[static_cast<size_t>(reason)] = 1;
}

// Hands the gate the state's own gate data and exclusionTags, which the checks of one message
// therefore share.
bool Passes(const ConfigStore& config, CheckStep step, const SpoolMessage& entry,
            InboundMessageState& state) {
  return PassesCheckGate(config, step, state.gate, entry, state.exclusionTags);
}

// The host tests of the internal side take the address text as name: the names of Received
// fields are written by whoever sent the message and were never checked against the address.
bool IsOwnSideHost(const GatewayServer& gateway, const HostAddresses& host) {
  // Only the host's first address is tested, and one match among the three tests is enough.
  const IpAddress address = host.FirstAddress();
  const SharedString text = address.ToText();
  return gateway.IsInternalAddress(address) || gateway.IsExchangeHost(address, text) ||
         gateway.IsListedInternalHost(address, text);
}

// One country lookup with its log line; true for a blocked country (its text in textOut).
bool LookupCountryOf(GatewayServer& gateway, const ThreadBase& thread, bool logLines,
                     const IpAddress& address, SharedString& textOut) {
  SharedString text;
  const bool blocked = IsIpFromBlockedCountry(gateway, address, text);
  if (logLines && !text.IsBlank()) {
    thread.LogLine(GetLocalizedText(kRowCountryLogLine) + text);
  }
  // textOut is written for a blocked country only, while the log line above appears for any
  // country with a text. On false the caller's textOut keeps its old value.
  if (blocked) {
    textOut = text;
  }
  return blocked;
}

} // namespace

// With an outside peer P and Received hosts P, A, an internal one and B, P is the transmitting
// host and the list becomes P, A, B. With an internal peer and Received hosts internal, A, B, the
// transmitting host is A and the list A, B.
bool FindTransmittingHost(const GatewayServer& gateway, const HostAddresses& peer,
                          const HostAddressesArray& receivedHosts, HostAddresses& transmittingOut,
                          HostAddressesArray& externalOut) {
  bool found = false;
  if (!gateway.IsInternalAddress(peer.FirstAddress())) {
    transmittingOut = peer;
    // The list is appended to and not cleared first, so the caller has to pass an empty one.
    externalOut.Append(peer);
    found = true;
  }
  for (uint32_t i = 1; i <= receivedHosts.Count(); ++i) {
    const HostAddresses& host = *receivedHosts.At(i);
    if (gateway.IsInternalAddress(host.FirstAddress())) {
      continue;
    }
    // A host chosen here runs on to the Append below, so the transmitting host is also the first
    // entry of the list.
    if (!found) {
      transmittingOut = host;
      // At i == 1 a transmitting host can only have come from the peer, so this drops the Received
      // entry that repeats the peer. The same host in a later field is appended again.
      found = true;
    } else if (i == 1 && host.Equals(transmittingOut)) {
      continue;
    }
    externalOut.Append(host);
  }
  if (!found) {
    transmittingOut = peer;
  }
  return found;
}

bool IsFromOwnDomain(const GatewayServer& gateway, const SpoolMessage& entry,
                     const SharedString& fromAddress) {
  // A blank envelope sender, as bounces have, does not end the test; the From address decides
  // alone then.
  if (!entry.sender.address.IsBlank()) {
    EnvelopeRecipient sender(entry.sender);
    if (gateway.IsInboundDomainForAnyOf(sender, entry.recipients)) {
      return true;
    }
  }
  if (fromAddress.IsBlank()) {
    return false;
  }
  EnvelopeRecipient from(fromAddress);
  return gateway.IsInboundDomainForAnyOf(from, entry.recipients);
}

bool IsBackscatter(GatewayServer& gateway, const SpoolMessage& entry, const MailMessage& message,
                   uint32_t threadNumber) {
  BounceTrace trace;
  if (!FindBounceTrace(message, trace)) {
    return false;
  }
  // All hosts are tested for the own side before the first SPF evaluation, so one own host
  // anywhere in the path settles the answer without any SPF work.
  for (uint32_t i = 1; i <= trace.hosts.Count(); ++i) {
    if (IsOwnSideHost(gateway, *trace.hosts.At(i))) {
      return false;
    }
  }
  if (!trace.hosts.IsEmpty() && !entry.recipients.IsEmpty()) {
    EnvelopeRecipient first(*entry.recipients.At(1));
    const SharedString domain = first.Domain();
    for (uint32_t i = 1; i <= trace.hosts.Count(); ++i) {
      // Only a pass clears the bounce; any other SPF result moves on to the next host.
      if (gateway.EvaluatePhishingSpf(*trace.hosts.At(i), domain, threadNumber) == kSpfPass) {
        return false;
      }
    }
  }
  // Without hosts both loops are skipped, and whether a trace was found decides alone.
  return trace.traced;
}

bool CheckHostsCountry(GatewayServer& gateway, const ThreadBase& thread, bool allHosts,
                       const HostAddressesArray& hosts, const MailMessage& message,
                       SharedString& textOut) {
  const ConfigStore& config = GatewayServer::Config();
  const bool logLines = gateway.verbose != 0 && IsOn(config, keyid::VerboseCTY);
  const IpNetworkArray& excluded = config.GetValueById(keyid::InboundExclBlockCTYIP).NetworkList();
  // An empty list gives 0 rounds even without allHosts, and the test of the header field below
  // still runs.
  const uint32_t count = allHosts ? hosts.Count() : std::min<uint32_t>(hosts.Count(), 1);
  for (uint32_t i = 1; i <= count; ++i) {
    const IpAddress address = hosts.At(i)->FirstAddress();
    // The exclusion is tested first, so an excluded address is neither looked up nor logged.
    if (!IsAddressInNetworks(excluded, address) &&
        LookupCountryOf(gateway, thread, logLines, address, textOut)) {
      return true;
    }
  }
  if (!IsOn(config, keyid::InboundBlockCTYHotMail)) {
    return false;
  }
  const uint32_t field = message.FindHeader(TextSlice::FromCString(kOriginatingIpField));
  IpAddress address;
  // The order of these tests matters: field 0 means that the header is absent and must not be used
  // as a position, and address holds a value for the exclusion test only after the parse
  // succeeded.
  if (field == 0 || !ParseOriginatingIp(message.headerFields.At(field)->value, address) ||
      IsAddressInNetworks(excluded, address)) {
    return false;
  }
  return LookupCountryOf(gateway, thread, logLines, address, textOut);
}

void RunIpHostCheck(GatewayServer& /*gateway*/, const ThreadBase& /*thread*/,
                    const SpoolMessage& entry, InboundMessageState& state) {
  const ConfigStore& config = GatewayServer::Config();
  const IpNetworkArray& networks = config.GetValueById(keyid::InboundBlockIPHIP).NetworkList();
  const StringArray& hosts = config.GetTextListById(keyid::InboundBlockIPHHost);
  // The lists serve as the switch: with both empty the gate is not even asked.
  if ((networks.IsEmpty() && hosts.IsEmpty()) ||
      !Passes(config, CheckStep::kIpHost, entry, state)) {
    return;
  }
  if (FindBlockedHeaderIp(networks, hosts, IsOn(config, keyid::InboundBlockIPHHeader),
                          state.externalHosts, state.blockedHostText)) {
    SetReason(state, kReasonIpHost);
  }
}

void RunAddressCheck(GatewayServer& gateway, const ThreadBase& /*thread*/,
                     const SpoolMessage& entry, InboundMessageState& state) {
  const ConfigStore& config = GatewayServer::Config();
  // The gate comes before any list is looked at, because the black list in step 2 applies even
  // when both configured lists are empty.
  if (!Passes(config, CheckStep::kAddress, entry, state)) {
    return;
  }
  // 1. Blocked senders: the envelope sender, then the From address.
  const StringArray& senders = config.GetTextListById(keyid::InboundBlockFromAddress);
  // The envelope sender is tried first, so when both addresses match, it is the one reported with
  // its entry.
  if (!senders.IsEmpty() &&
      (FindMatchingPattern(senders, entry.sender, state.blockedAddress,
                           state.blockedAddressEntry) ||
       FindMatchingPatternText(senders, state.fromAddress, state.blockedAddress,
                               state.blockedAddressEntry))) {
    SetReason(state, kReasonAddress);
    return;
  }
  // 2. The inbound address black list, for the envelope sender and then the From address.
  const SharedString* const addresses[] = {&entry.sender.address, &state.fromAddress};
  for (const SharedString* address : addresses) {
    if (IsSenderAddressBlackListed(gateway, entry.recipients, *address)) {
      state.blockedAddress = *address;
      // The black list test returns no matching entry, so a localized text fills the field
      // instead.
      state.blockedAddressEntry = GetLocalizedText(kRowBlackListEntry);
      SetReason(state, kReasonAddress);
      return;
    }
  }
  // 3. Blocked recipients: the whole message, or only those recipients.
  const StringArray& recipients = config.GetTextListById(keyid::InboundBlockToAddress);
  // The finding is held in locals at first, so that a message that only loses some recipients does
  // not get a blocked address in its state.
  SharedString address;
  SharedString entryText;
  if (recipients.IsEmpty() ||
      !AnyRecipientMatchesPatterns(recipients, entry.recipients, address, entryText)) {
    return;
  }
  // The second test writes to these two, which are not read again; the address reported stays the
  // one found by the first test.
  SharedString lastAddress;
  SharedString lastEntry;
  // With two of three recipients listed, the switch on blocks the whole message. With it off only
  // discardBlockedRecipients is set and no reason is given; all three listed blocks in both cases.
  if (IsOn(config, keyid::InboundBlockAddressActionOnOneAddress) ||
      AllRecipientsMatchPatterns(recipients, entry.recipients, lastAddress, lastEntry)) {
    state.blockedAddress = address;
    state.blockedAddressEntry = entryText;
    SetReason(state, kReasonAddress);
  } else {
    state.discardBlockedRecipients = true;
  }
}

void RunFromUsCheck(GatewayServer& gateway, const ThreadBase& /*thread*/, const SpoolMessage& entry,
                    InboundMessageState& state) {
  const ConfigStore& config = GatewayServer::Config();
  const bool authenticated = (entry.flags & SpoolMessage::SenderAuthenticated) != 0 &&
                             IsOn(config, keyid::InboundExclAuth);
  // An authenticated sender is spared the block only when InboundExclAuth is on too. The
  // own-domain test stands last, so it runs only when the cheaper conditions hold.
  if (IsOn(config, keyid::InboundBlockFromUs) && !authenticated &&
      Passes(config, CheckStep::kFromUs, entry, state) &&
      IsFromOwnDomain(gateway, entry, state.fromAddress)) {
    SetReason(state, kReasonFromUs);
  }
  // The scorer's input has its own gate call with an empty tag and does not depend on
  // InboundBlockFromUs. When the gate refuses, heuristicFromUs keeps the value it had.
  if (IsOn(config, keyid::InboundBlockHeur) &&
      PassesCheckGateWithTag(config, CheckStep::kFromUs, state.gate, entry, "",
                             state.exclusionTags)) {
    state.heuristicFromUs = IsFromOwnDomain(gateway, entry, state.fromAddress) ? 1 : 0;
  }
}

void RunBccCheck(GatewayServer& /*gateway*/, const ThreadBase& /*thread*/,
                 const SpoolMessage& entry, InboundMessageState& state) {
  const ConfigStore& config = GatewayServer::Config();
  // An entry flagged RecipientsTranslated gets no reason here, whatever its header names.
  if (IsOn(config, keyid::InboundBlockNoTo) &&
      (entry.flags & SpoolMessage::RecipientsTranslated) == 0 &&
      Passes(config, CheckStep::kBcc, entry, state) &&
      HasBccRecipient(entry.recipients, state.message)) {
    SetReason(state, kReasonBcc);
  }
  // Asked separately from the block, so the scorer gets its input even when InboundBlockNoTo is
  // off.
  if (IsOn(config, keyid::InboundBlockHeur) &&
      PassesCheckGateWithTag(config, CheckStep::kBcc, state.gate, entry, ReasonTag(kReasonBcc),
                             state.exclusionTags)) {
    state.heuristicBcc = HasBccRecipient(entry.recipients, state.message) ? 1 : 0;
  }
}

void RunFakedFromCheck(GatewayServer& /*gateway*/, const ThreadBase& /*thread*/,
                       const SpoolMessage& entry, InboundMessageState& state) {
  const ConfigStore& config = GatewayServer::Config();
  const bool block = IsOn(config, keyid::InboundBlockNoFrom);
  const bool heuristic = IsOn(config, keyid::InboundBlockHeur);
  // One gate call serves both the block and the scorer here, unlike in the from-us and BCC checks.
  if ((!block && !heuristic) || !Passes(config, CheckStep::kFakedFrom, entry, state)) {
    return;
  }
  int32_t kind = 0;
  const bool faked = CheckFakedFrom(entry.sender, entry.recipients, state.message, kind);
  // With the block off and the heuristic on, a faked From leaves only heuristicFakedFrom at 1;
  // neither the kind nor the reason is set.
  if (faked && block) {
    state.fakedFromKind = kind;
    SetReason(state, kReasonFakedFrom);
  }
  if (heuristic) {
    state.heuristicFakedFrom = faked ? 1 : 0;
  }
}

void RunAutoBlockedIpCheck(GatewayServer& gateway, const ThreadBase& /*thread*/,
                           const SpoolMessage& entry, InboundMessageState& state) {
  const ConfigStore& config = GatewayServer::Config();
  // The address tested is that of entry.peer and not one from externalHosts, so Received fields
  // have no influence.
  if (IsOn(config, keyid::InboundBlockABIP) &&
      Passes(config, CheckStep::kAutoBlockedIp, entry, state) &&
      gateway.IsAutoBlockedIp(entry.peer.FirstAddress())) {
    SetReason(state, kReasonAutoBlockedIp);
  }
}

void RunStatusReportCheck(GatewayServer& /*gateway*/, const ThreadBase& /*thread*/,
                          const SpoolMessage& entry, InboundMessageState& state) {
  const ConfigStore& config = GatewayServer::Config();
  if (IsOn(config, keyid::InboundBlockDSN) &&
      Passes(config, CheckStep::kStatusReport, entry, state) &&
      IsBlockedStatusReport(config.GetTextListById(keyid::InboundBlockDSNToAddress),
                            entry.recipients)) {
    SetReason(state, kReasonStatusReport);
  }
}

void RunBackscatterCheck(GatewayServer& gateway, const ThreadBase& thread,
                         const SpoolMessage& entry, InboundMessageState& state) {
  const ConfigStore& config = GatewayServer::Config();
  // The bounce test stands last because it may evaluate SPF for each host of the path; the thread
  // number is passed on for that.
  if (IsOn(config, keyid::InboundBlockBCKS) &&
      Passes(config, CheckStep::kBackscatter, entry, state) &&
      IsBackscatter(gateway, entry, state.message, thread.ThreadNumber())) {
    SetReason(state, kReasonBackscatter);
  }
}

void RunCountryCheck(GatewayServer& gateway, const ThreadBase& thread, const SpoolMessage& entry,
                     InboundMessageState& state) {
  const ConfigStore& config = GatewayServer::Config();
  // An empty country list turns off the whole check, including the lookup of the originating
  // address that InboundBlockCTYHotMail asks for.
  if (HasEntries(config, keyid::InboundBlockCTYCountry) &&
      Passes(config, CheckStep::kCountry, entry, state) &&
      CheckHostsCountry(gateway, thread, IsOn(config, keyid::InboundBlockCTYIPHeader),
                        state.externalHosts, state.message, state.countryText)) {
    SetReason(state, kReasonCountry);
  }
}

} // namespace brask
