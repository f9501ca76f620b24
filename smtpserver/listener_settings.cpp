// Listen entries, the listener's option word and connection flags, and the confirmed peer name.
#include "smtpserver/listener_settings.h"

#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/text_slice.h"
#include "net/dns_router.h"
#include "net/host_addresses.h"
#include "smtpserver/esmtp_session.h"

#include <array>

namespace brask {

namespace {

// The same five that ListenEntryText writes and SplitListenEntry reads back by position; a new
// field needs a change in this number and in both functions.
constexpr int32_t kListenEntryFields = 5;
constexpr uint64_t kServerNtlm = uint64_t{1} << 14;

// RFC 1035 section 2.3.4 and RFC 1123 section 2.1.
constexpr int32_t kLongestHostName = 253;
constexpr int32_t kLongestLabel = 63;

// One row ties an option bit to the configuration key that decides it. BuildServerOptions walks
// the rows, so a switch that follows a single key needs only a new row.
struct SwitchKey {
  uint64_t bit;
  const char* key;
};

// The engine switches that follow one key each.
constexpr std::array<SwitchKey, 25> kSwitchKeys{{
    {kServerEsmtp, keyname::InboundESMTP},
    {kServerDsn, keyname::InboundESMTPDSN},
    {kServerPipelining, keyname::InboundESMTPPIPELINING},
    {kServerXbdata, keyname::InboundESMTPXBDATA},
    {kServerChunking, keyname::InboundESMTPCHUNKING},
    {kServerSize, keyname::InboundESMTPSIZE},
    {kServerRepairRecipient, keyname::InboundESMTPRepairInvalidRecipient},
    {kServerNtlm, keyname::InboundESMTPNTLM},
    {kServerCramMd5, keyname::InboundSMTPAuthCRAMMD5},
    {kServerAuthOldLogin, keyname::InboundSMTPAuthNETSCAPE},
    {kServerAuthPlain, keyname::InboundSMTPAuthPLAIN},
    {kServerAuthLogin, keyname::InboundSMTPAuthLOGIN},
    {kServerStartTls, keyname::InboundESMTPTLS},
    {kServer8BitMime, keyname::InboundESMTP8BITMIME},
    {kServerPriority, keyname::InboundESMTPPRIORITY},
    {kServerHoneyPot, keyname::InboundESMTPHoneyPot},
    {kServerGreetDelay, keyname::InboundSMTPGreetDelay},
    {kServerEnforceFqdn, keyname::InboundESMTPEnforceFQDN},
    {kServerBlankInvalidReturnPath, keyname::InboundESMTPConvInvalidReturnPathToBlank},
    {kServerNoReceived, keyname::SuppRecvLn},
    {kServerNoReceivedInternal, keyname::SuppRecvLnIntCon},
    {kServerReceivedFor, keyname::SuppRecvLnFor},
    {kServerHideSlsInfo, keyname::InboundESMTPHideSLSInfo},
    {kServerSignal, keyname::InboundSMTPSignal},
    {kServerMrtg, keyname::MRTG},
}};

bool IsOn(const ConfigStore& config, const char* key) {
  return config.GetIntByName(key) != 0;
}

// Clears as well as sets, so a bit that came in with "InboundSMTPFlags" does not survive when its
// own key is off.
uint64_t WithSwitch(uint64_t options, uint64_t bit, bool on) {
  return on ? (options | bit) : (options & ~bit);
}

// Plain ASCII ranges keep the answer independent of the locale, and bytes above 127 are refused.
bool IsLdhChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

} // namespace

int IsUsableListenAddress(const SharedString& address, bool ipv6Allowed) {
  IpAddress parsed;
  if (!IpAddress::Parse(parsed, TextSlice(address))) {
    return 0; // also 255.255.255.255 and the all-ones IPv6 address, which never parse
  }
  if (parsed.family == kIpFamilyIpv4) {
    return 1;
  }
  // The conditional binds more weakly than &&, so 1 needs both the IPv6 family and ipv6Allowed.
  return parsed.family == kIpFamilyIpv6 && ipv6Allowed ? 1 : 0;
}

// For example "::1", port 25, star set, host name mx and a blank NAT address give "::1":25:*:mx::
// with the quotes around the address only. The host name is written unquoted, so it must hold no
// ':' or the fields behind it shift when the entry is split.
SharedString ListenEntryText(const SharedString& address, int32_t port, bool star,
                             const SharedString& hostName, const SharedString& natAddress) {
  SharedString text;
  if (!address.IsBlank()) {
    text += '"';
    text += address;
    text += '"';
  }
  text += ':';
  text.AppendDecimalInt(port);
  text += ':';
  if (star) {
    text += '*';
  }
  // The separators are written even around empty fields, which keeps the host name in position 4
  // and the NAT address in position 5.
  text += ':';
  text += hostName;
  text += ':';
  if (!natAddress.IsBlank()) {
    text += '"';
    text += natAddress;
    text += '"';
  }
  text += ':';
  return text;
}

int AddListenEntries(const SharedString& address, int32_t port, bool star,
                     const SharedString& hostName, const StringArray& natList, bool ipv6Allowed,
                     StringArray& listOut) {
  if (port == 0) {
    return 0;
  }
  // Array positions start at 1, and the empty list is tested first so that At(1) is asked only
  // when an element exists.
  const SharedString nat = natList.IsEmpty() ? SharedString() : *natList.At(1);
  // A blank address can append two entries, yet the result is still 1: it tells that something was
  // added, not how many.
  if (address.IsBlank()) {
    listOut.Append(ListenEntryText("0.0.0.0", port, star, hostName, nat));
    if (ipv6Allowed) {
      listOut.Append(ListenEntryText("0:0:0:0:0:0:0:0", port, star, hostName, nat));
    }
    return 1;
  }
  IpAddress parsed;
  // Parsing only validates here; the entry keeps the text as configured. ipv6Allowed is not
  // consulted for an explicit address, which is the test IsUsableListenAddress makes.
  if (!IpAddress::Parse(parsed, TextSlice(address))) {
    return 0;
  }
  listOut.Append(ListenEntryText(address, port, star, hostName, nat));
  return 1;
}

bool SplitListenEntry(const SharedString& entry, ListenEntry& entryOut) {
  if (entry.IsBlank()) {
    return false;
  }
  StringArray fields;
  if (!TextSlice(entry).SplitFields(':', kListenEntryFields, fields)) {
    return false;
  }
  // Both failure returns come before this point, so entryOut keeps its old content on false. Field
  // 3, the star, has no member in ListenEntry and is not passed on.
  entryOut.address = *fields.At(1);
  entryOut.address.Trim();
  int32_t port = 0;
  fields.At(2)->ToInt(port);
  entryOut.port = port;
  entryOut.hostName = *fields.At(4);
  entryOut.hostName.Trim();
  entryOut.natAddress = *fields.At(5);
  entryOut.natAddress.Trim();
  return true;
}

uint64_t BuildServerOptions(const ConfigStore& config) {
  // The cast to 32 bits comes before the widening. A negative setting such as -1 thus fills only
  // the low half (0xFFFFFFFF); widened directly it would be sign-extended and switch on all the
  // high bits too.
  uint64_t options = static_cast<uint32_t>(config.GetIntByName(keyname::InboundSMTPFlags));
  for (const SwitchKey& entry : kSwitchKeys) {
    options = WithSwitch(options, entry.bit, IsOn(config, entry.key));
  }
  options = WithSwitch(options, kServerNagios, IsOn(config, keyname::NAGIOS));
  // AUTH is available when any way of checking credentials is on, the check at the internal
  // mail server included.
  const bool ntlm = IsOn(config, keyname::InboundSMTPAuthNTLM);
  options = WithSwitch(options, kServerAuth,
                       IsOn(config, keyname::InboundSMTPAuth) || ntlm ||
                           IsOn(config, keyname::InboundSMTPAuthApp) ||
                           IsOn(config, keyname::InboundSMTPAuthProxy));
  // Follows the NTLM key inverted and is separate from kServerCramMd5, which the table sets from
  // its own key.
  options = WithSwitch(options, kServerCramMd5Allowed, !ntlm);
  // Switch 37: the auto-white-list commands of peer gateways.
  options = WithSwitch(options, kServerAwl,
                       IsOn(config, keyname::InboundAWL) &&
                           IsOn(config, keyname::OutboundAddressWhiteList));
  options &= ~kServerOverload;
  return options;
}

uint64_t BuildConnectionFlags(const ConfigStore& config) {
  if (!IsOn(config, keyname::VerboseTransfer)) {
    return 0;
  }
  return IsOn(config, keyname::VerboseTLS) ? (kOptionVerbose | kConnectionVerboseTls)
                                           : kOptionVerbose;
}

bool IsLdhHostName(const SharedString& name) {
  int32_t length = name.Length();
  // Only one dot is dropped: "a." is checked as "a", while "a.." still ends in an empty label and
  // "." becomes length 0, and both fail.
  if (length > 0 && name.At(length - 1) == '.') {
    --length;
  }
  if (length == 0 || length > kLongestHostName) {
    return false;
  }
  int32_t labelStart = 0;
  // The loop runs one step past the last character so that the end of the name closes the last
  // label just as a dot does; the i < length test keeps that step from reading a character.
  for (int32_t i = 0; i <= length; ++i) {
    if (i < length && name.At(i) != '.') {
      // i - labelStart is the number of characters already in the label, so the 64th character, at
      // offset 63, is the first one refused.
      if (!IsLdhChar(name.At(i)) || i - labelStart >= kLongestLabel) {
        return false;
      }
      continue;
    }
    // The label [labelStart, i) ends here.
    if (i == labelStart || name.At(labelStart) == '-' || name.At(i - 1) == '-') {
      return false;
    }
    labelStart = i + 1;
  }
  return true;
}

bool ResolveConfirmedPeerName(DnsRouter& router, const IpAddress& address, SharedString& nameOut) {
  HostAddresses reverse;
  reverse.SetAddress(address);
  // The syntax check stands before the second lookup, so a malformed name from the reverse record
  // is neither queried nor returned.
  if (router.ResolveHost(reverse, 0, nullptr) != 0 || !IsLdhHostName(reverse.name)) {
    return false;
  }
  HostAddresses forward = HostAddresses::FromName(reverse.name);
  // A failed forward lookup counts as unconfirmed; the caller cannot tell it from a name that
  // resolves to other addresses.
  if (router.ResolveHost(forward, 1, nullptr) != 0) {
    return false;
  }
  // One match is enough, so a host with several addresses is confirmed from whichever of them it
  // connects. Positions run from 1 to Count() inclusive.
  for (uint32_t position = 1; position <= forward.addresses.Count(); ++position) {
    if (forward.addresses.At(position)->Equals(address)) {
      nameOut = reverse.name;
      return true;
    }
  }
  return false;
}

} // namespace brask
