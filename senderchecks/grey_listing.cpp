// Grey-listing: start-up, the built-in exclusions and the decision per triplet.
#include "senderchecks/grey_listing.h"

#include "config/app_context.h"
#include "config/config_key_ids.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/hex_text.h"
#include "foundation/log.h"
#include "foundation/message_text.h"
#include "foundation/process_state.h"
#include "foundation/thread_base.h"
#include "gateway/gateway_server.h"
#include "net/host_list_match.h"

namespace brask {

namespace {

#include "senderchecks/grey_list_rows.inc"

// Networks of large senders that retry from other hosts (each a single address or a /24). The
// entry "205.206.231" has three parts only: it parses to no address and matches no client.
constexpr const char* kDefaultExcludedNetworks[] = {
    "12.5.136.141",     "12.5.136.142",     "12.107.209.244",   "12.107.209.250",
    "63.82.37.110",     "64.7.153.18",      "64.12.137.0/24",   "64.12.138.0/24",
    "64.124.204.39",    "64.125.132.254",   "66.100.210.82",    "66.135.209.0/24",
    "66.135.197.0/24",  "66.162.216.166",   "66.206.22.82",     "66.206.22.83",
    "66.206.22.84",     "66.206.22.85",     "66.218.66.0/24",   "66.218.67.0/24",
    "66.218.69.0/24",   "66.27.51.218",     "152.163.225.0/24", "194.245.101.88",
    "195.235.39.19",    "195.238.2.105",    "195.238.2.124",    "195.238.3.12",
    "195.238.3.13",     "204.107.120.10",   "205.188.139.136",  "205.188.139.137",
    "205.188.144.207",  "205.188.144.208",  "205.188.156.66",   "205.188.157.0/24",
    "205.188.159.7",    "205.206.231",      "205.211.164.50",   "207.115.63.0/24",
    "207.171.168.0/24", "207.171.180.0/24", "207.171.187.0/24", "207.171.188.0/24",
    "207.171.190.0/24", "211.29.132.0/24",  "213.136.52.31",    "217.158.50.178",
    "63.169.44.143",    "63.169.44.144",    "209.132.176.174"};

// Senders that never retry themselves and must not wait: bounces and the postmaster.
constexpr const char* kDefaultExcludedSenders[] = {"postmaster@*", "double-bounce@*"};

// The built-in host-name suffixes would exempt whole provider domains; no such exemption is
// built in, so the list starts empty (the setting "InboundGreyListExclHost" names hosts).

void LogGrey(uint32_t threadNumber, const SharedString& text) {
  LogLineWithTime(ThreadNumberText(threadNumber) + text);
}

// "YY-MM-DD HH:MM:SS" of a stamp (local time).
SharedString StampText(StampSeconds stamp) {
  CalendarDate date;
  TimeOfDay time;
  // The result is dropped, so a stamp that cannot be split gets no special text here.
  static_cast<void>(SplitStampSeconds(date, time, stamp));
  SharedString text = FormatCalendarDate(date, 1);
  text.AppendChar(' ');
  text.AppendString(FormatTimeOfDay(time, 2));
  return text;
}

} // namespace

bool InitGreyListing(GatewayServer& gateway) {
  const ConfigStore& config = GatewayServer::Config();
  if (config.GetIntById(keyid::InboundGreyList) == 0) {
    return false;
  }
  // Both maxima are set before either file is read, and also when the compliant-address cache is
  // switched off.
  gateway.greyTripletTable.SetMaxSlots(config.GetIntByName(keyname::InboundGreyListMaxSlots));
  gateway.compliantIpCache.SetMaxSlots(
      config.GetIntByName(keyname::InboundGreyListCacheCompliantIPMaxSlots));
  const SharedString& folder = GetAppContext()->ProgramFolder();
  bool loaded = gateway.greyTripletTable.Load(folder + "Grey-B.dat");
  if (loaded && config.GetIntById(keyid::InboundGreyListCacheCompliantIP) != 0) {
    loaded = gateway.compliantIpCache.Load(folder + "Grey-CIP.dat");
  }
  // This step does not depend on the loads above: the exclusions are filled even when loaded is
  // false, and they do not change the result.
  if (config.GetIntByName(keyname::InboundGreyListDefExclude) != 0) {
    gateway.greyExclNetworks.Clear();
    for (const char* entry : kDefaultExcludedNetworks) {
      AddGreyExclNetwork(gateway, SharedString(entry));
    }
    // The suffix list is only emptied. The networks and sender patterns are refilled, so a
    // repeated call leaves no duplicates.
    gateway.greyExclHostSuffixes.Clear();
    gateway.greyExclSenders.Clear();
    for (const char* pattern : kDefaultExcludedSenders) {
      gateway.greyExclSenders.Append(SharedString(pattern));
    }
  }
  return loaded;
}

void AddGreyExclNetwork(GatewayServer& gateway, const SharedString& text) {
  IpNetwork network;
  static_cast<void>(ParseIpPrefix(network, TextSlice(text))); // unparsed: matches nothing
  gateway.greyExclNetworks.Append(network);
}

SharedString GreyClientText(const IpAddress& client, bool clearLastOctet) {
  if (clearLastOctet && client.family == kIpFamilyIpv4) {
    return IpAddress::FromIpv4(client.ipv4 & 0xFFFFFF00u).ToText();
  }
  return client.ToText();
}

bool IsGreyListDefaultExcluded(GatewayServer& gateway, const IpAddress& peer,
                               const SharedString& peerName, const SharedString& sender) {
  {
    // The lock covers the network scan only. The inner block releases it before the name and
    // sender patterns are tried.
    LockGuard guard(gateway.greyExclNetworks);
    if (IsAddressInNetworks(gateway.greyExclNetworks, peer)) {
      return true;
    }
  }
  // An unknown peer name skips the suffix test, but the sender patterns are still tried.
  return (!peerName.IsEmpty() && MatchesAnyPattern(gateway.greyExclHostSuffixes, peerName)) ||
         MatchesAnyPattern(gateway.greyExclSenders, sender);
}

// Works in two stages: a client address in compliantIpCache is accepted at once, otherwise the
// triplet's counter and age in greyTripletTable decide. A pass feeds the cache again, so later
// recipients from that client can take the short way.
bool CheckGreyList(GatewayServer& gateway, const SharedString& sender,
                   const SharedString& recipient, const IpAddress& client, uint32_t threadNumber,
                   SharedString& resultText, SharedString& tripletIdOut) {
  const ConfigStore& config = GatewayServer::Config();
  const bool verbose = config.GetIntById(keyid::VerboseGrey) != 0;
  // One setting serves twice, as the longest age of a compliant address and as the age at which a
  // triplet expires. The cast turns a negative setting into a very large limit.
  const auto maxTime = static_cast<uint32_t>(config.GetIntById(keyid::InboundGreyListMaxTime));
  // Read once, so that the lookup here and the recording at the end follow the same setting within
  // one call.
  const bool cacheCompliant = config.GetIntById(keyid::InboundGreyListCacheCompliantIP) != 0;

  // 1-2. A client address that passed a triplet lately needs none.
  const SharedString clientText = client.ToText();
  uint32_t counter = 0;
  // The counter filled in here plays no part in the decision; being found within maxTime is
  // enough.
  if (cacheCompliant && gateway.compliantIpCache.LookupText(clientText, counter, maxTime)) {
    if (verbose) {
      LogGrey(threadNumber, GetLocalizedText(kRowGreyNoTripletNeeded));
    }
    return true;
  }

  // 3. The triplet's key and id.
  SharedString triplet = sender;
  // The order of the parts and the lower-casing define the key. Changing either would make the
  // entries already saved in "Grey-B.dat" unfindable, and known triplets would be refused as new.
  triplet.AppendString(recipient);
  triplet.AppendString(
      GreyClientText(client, config.GetIntById(keyid::InboundGreyListIPClearLastOctet) != 0));
  triplet.MakeLower();
  const DigestKey key = DigestOfText(triplet);
  const SharedString tripletId = DigestBytesToHex(key.data());
  // Set before the lock is taken, so the caller has the id for each outcome below, including the
  // stop of the server.
  tripletIdOut = tripletId;
  const StampSeconds now = StampSecondsNow();

  {
    // 4-6. One decision per triplet at a time.
    DigestTable& table = gateway.greyTripletTable;
    // Held from the lookup to the matching Add or Set. Without it two simultaneous first attempts
    // could both find no entry and both be handled as new.
    LockGuard guard(table);
    if (!IsRunning()) {
      return false;
    }
    StampSeconds seen = 0;
    if (!table.GetEntry(key.data(), counter, seen)) {
      if (verbose) {
        LogGrey(threadNumber,
                ReplaceTag(GetLocalizedText(kRowGreyTripletNew), "<TRIPLET>", tripletId));
      }
      table.Add(key, 1, now);
      resultText = kGreyResultNew;
      return false;
    }
    const uint32_t age = now - seen; // unsigned: a time ahead of now gives a large age
    if (verbose) {
      SharedString line = GetLocalizedText(kRowGreyTripletLastSeen);
      line = ReplaceTag(line, "<DATE>", StampText(seen));
      line = ReplaceTag(line, "<COUNT>", SharedString::FromUnsigned(counter));
      line = ReplaceTag(line, "<SECONDS>", SharedString::FromUnsigned(age));
      LogGrey(threadNumber, ReplaceTag(line, "<TRIPLET>", tripletId));
    }
    // Example with minimum 300, middle 3600 and maximum 86400 seconds: after a first attempt at 0,
    // a retry at 120 is early, one at 400 passes and one at 5000 is late. At 90000 it is expired,
    // because that test comes before the late one.
    const auto minTime = static_cast<uint32_t>(config.GetIntById(keyid::InboundGreyListMinTime));
    const auto midTime = static_cast<uint32_t>(config.GetIntById(keyid::InboundGreyListMidTime));
    const MessageRow* refusal = nullptr;
    // Only a triplet that has not passed yet can be early; once the counter is 2, a message a few
    // seconds later is accepted. Were the time restarted here, a client retrying faster than the
    // minimum would never get through.
    if (counter <= 1 && age < minTime) {
      refusal = &kRowGreyTripletEarly; // the first attempt's time stays
      resultText = kGreyResultEarly;
    } else if (age >= maxTime) {
      // Expiry applies to passed triplets too. Set puts the counter back to 1 and the time to now,
      // so the client must wait out the minimum again.
      table.Set(key.data(), 1, now);
      refusal = &kRowGreyTripletExpired;
      resultText = kGreyResultExpired;
    } else if (counter == 1 && age >= midTime) {
      // Late concerns only a triplet still waiting for its first pass. This attempt then counts as
      // a new first one.
      table.Set(key.data(), 1, now);
      refusal = &kRowGreyTripletLate;
      resultText = kGreyResultLate;
    }
    if (refusal != nullptr) {
      if (verbose) {
        LogGrey(threadNumber, GetLocalizedText(*refusal));
      }
      return false;
    }
    // Raises the counter and moves the time to now. From then on only the maximum applies,
    // measured from the latest pass, so a triplet in regular use does not expire.
    table.Add(key, 1, now);
    if (verbose) {
      LogGrey(threadNumber, GetLocalizedText(kRowGreyTripletOk));
    }
  }
  // The cache takes only its own lock.
  if (cacheCompliant) {
    gateway.compliantIpCache.TouchText(clientText, 1, true);
  }
  return true;
}

} // namespace brask
