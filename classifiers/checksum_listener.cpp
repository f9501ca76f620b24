// The checksum-service listener threads, their start with the worker threads and the writing of
// the collected sender addresses to "CCX-A.dat".
#include "classifiers/checksum_listener.h"

#include "config/app_context.h"
#include "config/config_key_ids.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "config/config_value.h"
#include "foundation/date_time.h"
#include "foundation/disk_file.h"
#include "foundation/hex_text.h"
#include "foundation/log.h"
#include "foundation/message_text.h"
#include "foundation/status_codes.h"
#include "gateway/gateway_counters.h"
#include "gateway/gateway_server.h"
#include "net/host_list_match.h"
#include "net/ipv6_class.h"
#include "net/listen.h"
#include "net/platform/socket_handle.h"
#include "net/socket.h"
#include "senderchecks/digest_table.h"

#include <utility>

namespace brask {

namespace {

#include "classifiers/checksum_listener_rows.inc"

// LogStart compares the listener's port with this one to decide whether the start line must name
// the address and port.
constexpr int32_t kDnsPort = 53;
// The counter rows of the listeners: requests, digest hits, address hits.
constexpr int32_t kCountChecksumRequests = kCountChecksumListener1;
// The three rows follow one another from kCountChecksumListener1, so they must stay adjacent and
// in this order in the counter table.
constexpr int32_t kCountChecksumDigestHits = kCountChecksumListener1 + 1;
constexpr int32_t kCountChecksumAddressHits = kCountChecksumListener1 + 2;

// Appends text and spaces up to width characters (a longer text stays whole).
void AppendPaddedRight(SharedString& line, const SharedString& text, int32_t width) {
  line += text;
  // Counting starts at the text's own length: a 12-character address gets 3 spaces at width 15,
  // one of 15 or more gets none.
  for (int32_t n = text.Length(); n < width; ++n) {
    line.AppendChar(' ');
  }
}

// Appends spaces and the number, width characters together (a longer number stays whole).
void AppendPaddedLeft(SharedString& line, uint32_t value, int32_t width) {
  // The digits are built apart because their length decides how many spaces go in front: 42 at
  // width 6 gets four.
  SharedString digits;
  digits.AppendDecimalUnsigned(value);
  for (int32_t n = digits.Length(); n < width; ++n) {
    line.AppendChar(' ');
  }
  line += digits;
}

// The level column of a count against the Low, Mid and High values, in this order.
const char* LevelColumn(uint32_t count, const ChecksumLevels& levels, bool updated) {
  // Widened so that a count above 2147483647 stays positive when compared with the signed level
  // values.
  const int64_t value = count;
  // The first level reached wins, so the columns tell counts apart only when the values fall from
  // values[0] to values[2]: with 100, 50 and 10, a count of 60 passes over the first test and
  // gives "mid ".
  if (value >= levels.values[0]) {
    return "hi  ";
  }
  if (value >= levels.values[1]) {
    return "mid ";
  }
  if (value >= levels.values[2]) {
    return "low ";
  }
  return updated ? "upd " : "    ";
}

// The mode comes from the datagram and indexes the array, so its range is tested first and any
// other mode is no hit. With levels 100, 50 and 10, a count of 60 hits at modes 1 and 2 but not at
// mode 0.
bool IsHit(uint32_t count, const ChecksumLevels& levels, int32_t mode) {
  return mode >= 0 && mode <= 2 && int64_t{count} >= levels.values[mode];
}

// The argument order sets the array index, and IsHit uses the request's mode as that index;
// swapping two names would change which requests hit.
ChecksumLevels ReadLevels(const ConfigStore& config, const char* low, const char* mid,
                          const char* high) {
  ChecksumLevels levels;
  levels.values[0] = config.GetIntByName(low);
  levels.values[1] = config.GetIntByName(mid);
  levels.values[2] = config.GetIntByName(high);
  return levels;
}

} // namespace

// Works from its arguments alone. The levels passed must be the ones the hits were decided with,
// or the level columns and the Y/N marks would contradict each other.
SharedString ChecksumRequestLine(const IpAddress& source, const ChecksumRequest& request,
                                 const ChecksumVerdict& verdict, const ChecksumLevels& digestLevels,
                                 const ChecksumLevels& addressLevels) {
  SharedString line;
  // A full line with IPv4 addresses and one-digit mode and versions takes 110 characters, and the
  // longest plain IPv6 source adds 24, so one reservation normally suffices.
  line.Reserve(160);
  // 1.
  if (verdict.digestHit) {
    line += "CCS: ";
  } else {
    line += request.ReportsAddress() || verdict.addressHit ? "CCX: " : "CCS: ";
  }
  // 2. and 3.
  AppendPaddedRight(line, source.ToText(), 15);
  line.AppendChar(' ');
  const bool reportOnly = !request.IsTest() && request.Mode() == kChecksumModeReportOnly;
  if (verdict.denied) {
    line += "dny ";
  } else {
    line += request.IsTest() ? "tst " : (reportOnly ? "rep " : "qry ");
  }
  // 4.
  if (request.IsTest()) {
    // Count neither looks up nor adds anything for a test, so the count columns would have nothing
    // to show.
    line.AppendDecimalInt(request.protocolVersion);
    line.AppendChar(' ');
    return line;
  }
  // 5. and 6.
  line += verdict.ignored ? "ign "
                          : LevelColumn(verdict.digestCount, digestLevels, request.HasDigest());
  // "ign " replaces only the level. Count still looks up the keys of an ignored address, so the
  // counts and hit marks further on can be set beside it.
  line += verdict.addressIgnored
              ? "ign "
              : LevelColumn(verdict.addressCount, addressLevels, request.ReportsAddress());
  // 7.
  AppendPaddedLeft(line, verdict.digestCount, 6);
  line.AppendChar(' ');
  AppendPaddedLeft(line, verdict.addressCount, 6);
  line.AppendChar(' ');
  // 8.
  line.AppendChar(verdict.digestHit ? 'Y' : 'N');
  // The middle mark repeats the request's report bit while the outer two are verdicts: "NYN" is a
  // request that reported an address and hit nothing.
  line.AppendChar(request.ReportsAddress() ? 'Y' : 'N');
  line.AppendChar(verdict.addressHit ? 'Y' : 'N');
  line.AppendChar(' ');
  // 9.
  AppendPaddedRight(line, IpAddress::FromIpv4(request.record.senderIpv4).ToText(), 15);
  line.AppendChar(' ');
  AppendPaddedLeft(line, request.record.recipientCount, 4);
  line.AppendChar(' ');
  line.AppendDecimalInt(request.Mode());
  line.AppendChar(' ');
  line.AppendDecimalInt(request.recordVersion);
  line.AppendChar(' ');
  line.AppendDecimalInt(request.protocolVersion);
  line.AppendChar(' ');
  // 10.
  line += DigestBytesToHex(request.record.digest.data());
  return line;
}

// Only stores the values; the socket is opened in Run, on the listener's own thread.
ChecksumServiceListener::ChecksumServiceListener(GatewayServer* owner, const SharedString& address,
                                                 int32_t port)
    : GatewayThread(owner), address_(address), port_(port) {
}

ChecksumServiceListener::~ChecksumServiceListener() = default;

// Runs once per thread, so a changed setting takes effect only with a new listener. The network
// lists are appended to, and a second call would double their entries.
void ChecksumServiceListener::ReadSettings() {
  const ConfigStore& config = GatewayServer::Config();
  settings_.verbose = config.GetIntById(keyid::VerboseCCS) != 0;
  settings_.exchange = config.GetIntByName(keyname::InboundCCX) != 0;
  settings_.writeFile = config.GetIntByName(keyname::InboundCCXWriteFile) != 0;
  const int32_t ttl = config.GetIntByName(keyname::InboundCCSListTTL);
  // A negative lifetime becomes 0, meaning no limit; cast directly, -1 would turn into 4294967295.
  settings_.ttl = ttl > 0 ? static_cast<uint32_t>(ttl) : 0;
  settings_.digestLevels =
      ReadLevels(config, keyname::InboundCCSBlockHashValueLow, keyname::InboundCCSBlockHashValueMid,
                 keyname::InboundCCSBlockHashValueHigh);
  settings_.addressLevels =
      ReadLevels(config, keyname::InboundCCXBlockHashValueLow, keyname::InboundCCXBlockHashValueMid,
                 keyname::InboundCCXBlockHashValueHigh);
  settings_.ignored.AppendAll(config.GetValueByName(keyname::InboundCCSIgnoreIP).NetworkList());
  settings_.addressIgnored.AppendAll(
      config.GetValueByName(keyname::InboundCCXIgnoreIP).NetworkList());
  settings_.denied.AppendAll(config.GetValueByName(keyname::InboundCCSDeniedIP).NetworkList());
}

// The short text serves the any-address on the DNS port; any other pair is filled into the tags.
// The port shown is the one asked for, so 0 stays 0 here while BoundPort gives the system's
// choice.
void ChecksumServiceListener::LogStart(const IpAddress& address) {
  const bool ipv6 = address.family == kIpFamilyIpv6;
  if (IsAnyAddress(address) && port_ == kDnsPort) {
    LogLine(GetLocalizedText(ipv6 ? kRowCcsListenerStartedIpv6 : kRowCcsListenerStarted));
    return;
  }
  SharedString line =
      GetLocalizedText(ipv6 ? kRowCcsListenerStartedIpv6On : kRowCcsListenerStartedOn);
  line = ReplaceTag(line, "<ADDRESS>", address.ToText());
  LogLine(ReplaceTag(line, "<PORT>", SharedString::FromInt(port_)));
}

uint32_t ChecksumServiceListener::Run() {
  // 1.
  ReadSettings();
  Socket socket;
  socket.SetConnectionNumber(ThreadNumber());
  IpAddress address;
  ParseListenAddress(address_, address);
  // A thread already told to stop does not bind at all. kStatusStopping then passes by the failure
  // lines, the receive loop and the stopped line.
  const int bound = KeepRunning() ? ListenWithRetry(socket, address, port_, true) : kStatusStopping;
  if (bound == 0) {
    IpAddress local;
    int localPort = 0;
    // Read back from the socket because port 0 lets the system choose; if the query fails,
    // BoundPort stays 0.
    if (LocalSocketAddress(socket.Handle(), local, localPort) == 0) {
      boundPort_.store(localPort);
    }
    // 2.
    if (settings_.verbose) {
      LogStart(address);
    }
  } else if (bound != kStatusStopping) {
    LogLine(GetLocalizedText(kRowCcsListenerNotStarted));
    LogLine(ErrorText(bound));
  }
  // 3.
  SignalReady();
  // Ready has been signalled by now whether or not the bind worked, so a failed bind is not left
  // unannounced; it skips the loop and goes straight to the cleanup.
  if (bound == 0) {
    WaitForStart();
    // 4. to 11.
    ByteBuffer buffer;
    // One buffer serves every datagram. Handle finishes with it before the next receive, and an
    // echo answer is written into it.
    buffer.Allocate(static_cast<int32_t>(kChecksumRequestSize));
    while (KeepRunning()) {
      uint32_t count = 0;
      IpAddress sender;
      int senderPort = 0;
      const int received = socket.ReceiveDatagram(buffer, count, sender, senderPort);
      // Tested again because the stop may come while the receive is waiting; a datagram that
      // arrives with it is dropped unanswered.
      if (!KeepRunning() || received == kStatusStopping) {
        break;
      }
      if (received == kStatusPeerClosed) {
        continue; // an empty datagram
      }
      // A failed receive, such as a datagram longer than the buffer, is logged and costs only that
      // datagram; the listener goes on.
      if (received != 0) {
        LogLine(ErrorText(received));
        continue;
      }
      Handle(socket, buffer.Data(), count, sender, senderPort);
    }
  }
  if (bound != kStatusStopping && settings_.verbose) {
    LogLine(GetLocalizedText(kRowCcsListenerStopped));
  }
  static_cast<void>(socket.CloseRaw());
  return 1;
}

void ChecksumServiceListener::Handle(Socket& socket, uint8_t* datagram, uint32_t count,
                                     const IpAddress& sender, int senderPort) {
  // An IPv4 peer of an IPv6 socket appears under a mapped address. Unmapped, it can match the IPv4
  // networks of the denied list and is logged in its IPv4 form; answers still go to sender, the
  // form the socket delivered.
  const IpAddress source = UnmapIpv4Peer(sender);
  // 5.
  ChecksumRequest request;
  // Returns before the counters and the request line, so an undecodable datagram does not appear
  // in the request statistics.
  if (!DecodeChecksumRequest(datagram, count, request)) {
    LogLine(ReplaceTag(GetLocalizedText(kRowCcsInvalidAccess), "<IPADDRESS>", source.ToText()));
    return;
  }
  // 6.
  const IpAddress recordAddress = IpAddress::FromIpv4(request.record.senderIpv4);
  ChecksumVerdict verdict;
  // Denial looks at who sent the datagram, while both ignore lists look at the address carried
  // inside the record.
  verdict.denied = IsAddressInNetworks(settings_.denied, source);
  verdict.ignored = IsAddressInNetworks(settings_.ignored, recordAddress);
  verdict.addressIgnored = IsAddressInNetworks(settings_.addressIgnored, recordAddress);
  // 7.
  if (!verdict.denied) {
    // Must come before the hit tests, which read the counts filled in here; for a denied requester
    // they stay 0.
    Count(request, verdict);
  }
  // 8. A denied requester, a report-only request and a test at mode 3 never hit.
  if (!verdict.denied) {
    // The counts date from before this request: at level 10, a request of 3 recipients that finds
    // 9 does not hit, but the next one finds 12 and does. A test's counts stay 0, so it hits only
    // at a level of 0 or below.
    verdict.digestHit = IsHit(verdict.digestCount, settings_.digestLevels, request.Mode());
    verdict.addressHit = IsHit(verdict.addressCount, settings_.addressLevels, request.Mode());
  }
  // A test is never taken as report-only, whatever its mode, so it gets an answer. So does a
  // denied requester that asks, with both hits false.
  const bool reportOnly = !request.IsTest() && request.Mode() == kChecksumModeReportOnly;
  if (!reportOnly) {
    Answer(socket, datagram, count, request, verdict, sender, senderPort);
  }
  // 9.
  GatewayServer& server = *gateway;
  // Counts each decoded request, including denied, test and report-only ones.
  server.CountEvent(kCountChecksumRequests);
  if (verdict.digestHit) {
    server.CountEvent(kCountChecksumDigestHits);
  }
  if (verdict.addressHit) {
    server.CountEvent(kCountChecksumAddressHits);
  }
  // 10.
  if (settings_.verbose) {
    LogLine(ChecksumRequestLine(source, request, verdict, settings_.digestLevels,
                                settings_.addressLevels));
    if (++linesLogged_ % kChecksumStatEvery == 0) {
      SharedString stat("Stat: ");
      stat.AppendDecimalInt(server.checksumServiceList.UsedSlots());
      stat += " / ";
      stat.AppendDecimalInt(server.checksumServiceList.AllocatedSlots());
      LogLine(stat);
    }
  }
}

void ChecksumServiceListener::Count(const ChecksumRequest& request, ChecksumVerdict& verdict) {
  GatewayServer& server = *gateway;
  DigestTable& list = server.checksumServiceList;
  const IpAddress recordAddress = IpAddress::FromIpv4(request.record.senderIpv4);
  // Addresses and message digests share one list, so an address is keyed by the digest of its
  // text.
  const DigestKey addressKey = DigestOfText(recordAddress.ToText());
  // The counts before this request; entries unused for longer than the lifetime count 0.
  if (!request.IsTest() && request.Mode() != kChecksumModeReportOnly) {
    // A separate variable, so that a failed lookup leaves the verdict's count at 0.
    uint32_t counter = 0;
    if (list.Lookup(request.record.digest.data(), counter, settings_.ttl)) {
      verdict.digestCount = counter;
    }
    if (settings_.exchange && list.Lookup(addressKey, counter, settings_.ttl)) {
      verdict.addressCount = counter;
    }
  }
  const uint32_t recipients = request.record.recipientCount;
  // A request without recipients is a pure query: its lookups are done and there is nothing to
  // add.
  if (recipients == 0 || request.IsTest()) {
    return;
  }
  const StampSeconds now = StampSecondsNow();
  if (request.ReportsAddress() && settings_.exchange && !verdict.addressIgnored) {
    // A result of 0 is taken as a key not counted before, so repeated reports raise the count
    // without queueing the address again.
    const bool isNew = list.Add(addressKey, recipients, now) == 0;
    if (isNew && settings_.writeFile) {
      server.QueueCcxAddress(recordAddress);
    }
  }
  // Each ignore list blocks only its own key: an address ignored for digests can still be counted
  // as an address, and the other way round.
  if (!verdict.ignored && request.HasDigest()) {
    static_cast<void>(list.Add(request.record.digest.data(), recipients, now));
  }
}

void ChecksumServiceListener::Answer(Socket& socket, uint8_t* datagram, uint32_t count,
                                     const ChecksumRequest& request, const ChecksumVerdict& verdict,
                                     const IpAddress& sender, int senderPort) {
  // The answer carries no counts: this flag says that something hit, and the address hit is passed
  // beside it to tell the two kinds apart.
  const bool recursionAvailable = verdict.digestHit || verdict.addressHit;
  int sent = 0;
  // The echo is marked in the receive buffer itself, so the request's original bytes are gone
  // afterwards; later steps must use the decoded request.
  if (request.protocolVersion <= 1) {
    // The request itself comes back, as a response (version 0) or not (version 1).
    MarkChecksumEcho(datagram, request.protocolVersion == 0, recursionAvailable,
                     verdict.addressHit);
    sent = socket.SendDatagram(datagram, count, sender, senderPort, kChecksumEchoSendMs);
  } else {
    ByteBuffer answer;
    int32_t length = 0;
    const int built = BuildChecksumDnsAnswer(datagram, count, recursionAvailable,
                                             verdict.addressHit, answer, length);
    // The requester gets no answer in this case, but Handle still counts and logs the request.
    if (built != 0) {
      LogLine(ErrorText(built));
      return;
    }
    // The datagram starts at the third byte of the answer buffer, and length counts from there.
    sent = socket.SendDatagram(answer.Data() + 2, static_cast<uint32_t>(length), sender, senderPort,
                               kChecksumDnsSendMs);
  }
  if (sent != 0) {
    LogLine(ErrorText(sent));
  }
}

void GatewayServer::QueueCcxAddress(const IpAddress& address) {
  // Bounded like the list whose new keys it collects: a flood of invented addresses cannot
  // grow it without limit while the file waits to be written.
  if (checksumExchangeList.Count() < static_cast<uint32_t>(checksumServiceList.MaxSlots())) {
    // Once the limit is reached a new address is dropped without a log line, although Count has
    // already added its recipients to the list.
    checksumExchangeList.Append(address);
  }
}

bool GatewayServer::WriteCcxAddressFile() {
  // 1. and 2.
  if (checksumExchangeList.IsEmpty()) {
    return true;
  }
  // Taking the whole queue at once lets the listeners go on queueing while the slow file work runs
  // on a private array.
  IpAddressArray pending(std::move(checksumExchangeList));
  // 3. and 4. Lines that did not reach the disk go back to the front of the list, before the
  // addresses queued meanwhile, for the next save.
  DiskFile file(GetAppContext()->ProgramFolder() + "CCX-A.dat");
  file.SetCreatePermissions(kDataFilePermissions);
  int created = 0;
  uint32_t written = 0;
  if (file.OpenForAppend(created)) {
    // written counts from 0 and At from 1, so written + 1 is the next address. The loop ends at
    // the first failed line, leaving written at the number of lines accepted.
    while (written < pending.Count() &&
           file.WriteLineText(pending.At(written + 1)->ToText().CStr())) {
      ++written;
    }
    if (!file.Sync()) {
      // All the addresses then return to the queue, so a line that did reach the disk may be
      // written twice rather than lost.
      written = 0; // nothing is known to be on the disk
    }
    static_cast<void>(file.Close()); // what the sync confirmed is on the disk
  }
  // A file that could not be opened leaves written at 0, and as pending is not empty the whole of
  // it is put back.
  if (written == pending.Count()) {
    return true;
  }
  // Held over the whole loop, so that no listener can append or see the list between two
  // insertions.
  LockGuard guard(checksumExchangeList);
  for (uint32_t position = written + 1; position <= pending.Count(); ++position) {
    // With 5 pending and 2 written, positions 3, 4 and 5 go to 1, 2 and 3, keeping their order
    // ahead of newer addresses.
    checksumExchangeList.InsertAt(position - written, *pending.At(position));
  }
  return false;
}

// Returns how many listeners were started. The second is tried only after the first has started,
// on the same address but a fixed port.
uint32_t GatewayServer::StartChecksumServiceListeners() {
  const ConfigStore& config = Config();
  if (config.GetIntByName(keyname::InboundCCS) == 0) {
    return 0;
  }
  const SharedString address = config.GetTextByName(keyname::InboundCCSIPAddress);
  auto* first =
      new ChecksumServiceListener(this, address, config.GetIntByName(keyname::InboundCCSPort));
  if (first->Start(true) == 0) {
    // No thread took over the object, so it is freed here; a started listener is left alone by
    // this function.
    delete first;
    return 0;
  }
  auto* second = new ChecksumServiceListener(this, address, kChecksumSecondListenerPort);
  if (second->Start(true) == 0) {
    delete second;
    return 1;
  }
  return 2;
}

} // namespace brask
