// The auto-white-list peer listener: binding, the receive loop and the handling of one datagram.
#include "gateway/awl_peer_listener.h"

#include "config/config_key_ids.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "config/config_value.h"
#include "foundation/message_text.h"
#include "foundation/process_state.h"
#include "foundation/status_codes.h"
#include "gateway/auto_white_list.h"
#include "gateway/gateway_counters.h"
#include "gateway/gateway_server.h"
#include "net/host_list_match.h"
#include "net/ipv6_class.h"
#include "net/listen.h"
#include "net/platform/socket_handle.h"
#include "net/socket.h"
#include "senderchecks/awl_datagram.h"

#include <cstring>

namespace brask {

namespace {

#include "gateway/awl_rows.inc"

// The short log line: the word and the peer's address padded to this width.
constexpr int32_t kShortLineWidth = 26;

// Sends the answer to the peer from the listener's own socket (its port is the one the peer
// sent to, so a connected client socket accepts it).
int SendAnswer(Socket& socket, const uint8_t* answer, uint32_t length, const IpAddress& to,
               int port) {
  // The socket's status goes back unchanged: 0 means sent, and HandleDatagram logs anything else
  // and carries on, so one unreachable peer does not end the listener.
  return socket.SendDatagram(answer, length, to, port, kAwlExchangeMs);
}

} // namespace

// Nothing is bound here. Run opens the socket on the listener's own thread, and boundPort_ stays 0
// until then.
AwlPeerListener::AwlPeerListener(GatewayServer* owner, const SharedString& address, int32_t port)
    : GatewayThread(owner), address_(address), port_(port) {
}

AwlPeerListener::~AwlPeerListener() = default;

// Run calls this once, before the first bind, so a changed setting takes effect only in a newly
// started listener. Each list is cleared before it is filled, so a second call would replace the
// entries rather than double them.
void AwlPeerListener::ReadSettings() {
  const ConfigStore& config = GatewayServer::Config();
  allowed_.Clear();
  allowed_.AppendAll(config.GetValueById(keyid::InboundAWLAllowIP).NetworkList());
  excludedUsers_.Clear();
  excludedUsers_.AppendAll(config.GetTextListById(keyid::OutboundAddressWhiteListExclFromAddress));
  excludedAddresses_.Clear();
  excludedAddresses_.AppendAll(
      config.GetTextListById(keyid::OutboundAddressWhiteListExclToAddress));
  verbose_ = config.GetIntById(keyid::VerboseAWL) != 0;
  shortLines_ = config.GetIntByName(keyname::InboundGWL) != 0;
  alwaysNegative_ = config.GetIntByName(keyname::InboundGWLAnswerIsAlwaysNeg) != 0;
}

uint32_t AwlPeerListener::Run() {
  // 1.
  ReadSettings();
  Socket socket;
  socket.SetConnectionNumber(ThreadNumber());
  // Remembers that the starter has been released, so that binding again neither signals nor waits
  // for the start a second time.
  bool signalled = false;
  // 2.
  while (KeepRunning()) {
    // 2.1
    IpAddress address;
    ParseListenAddress(address_, address);
    const int bound = ListenWithRetry(socket, address, port_, true);
    if (bound != 0) {
      // A stop during the bind retries is an ordinary end and is not logged as a failure.
      if (bound != kStatusStopping) {
        LogLine(GetLocalizedText(kRowAwlListenerNotStarted));
        LogLine(ErrorText(bound));
      }
      break;
    }
    IpAddress local;
    int localPort = 0;
    // With port 0 the system picks the port, so the real number has to be read back from the
    // socket. port_ keeps the configured value for the next bind.
    if (LocalSocketAddress(socket.Handle(), local, localPort) == 0) {
      boundPort_.store(localPort);
    }
    const bool ipv6 = address.family == kIpFamilyIpv6;
    // 2.2
    if (verbose_) {
      SharedString line;
      if (!IsAnyAddress(address)) {
        line = ReplaceTag(GetLocalizedText(kRowAwlListenerStartedOn), "<ADDRESS>",
                          socket.Local().ToText(false));
      } else {
        line = GetLocalizedText(port_ == static_cast<int32_t>(kAwlDefaultPort)
                                    ? kRowAwlListenerStarted
                                    : kRowAwlListenerStartedPort);
      }
      // The blank belongs to the replacement, so an IPv4 line is left without a gap.
      line = ReplaceTag(line, "<IP6>", ipv6 ? "IPv6 " : "");
      LogLine(ReplaceTag(line, "<PORT>", SharedString::FromInt(port_)));
    }
    // 2.3
    if (!signalled) {
      // Ready must come before the wait, because the starter is held until it arrives. Datagrams
      // that come in meanwhile queue on the bound socket.
      SignalReady();
      signalled = true;
      WaitForStart();
    }
    // 2.4
    ByteBuffer buffer;
    // One buffer serves all datagrams, so what HandleDatagram takes from it is valid only until
    // the next receive.
    buffer.Allocate(static_cast<int32_t>(kAwlDatagramSize));
    while (KeepRunning()) {
      uint32_t count = 0;
      IpAddress from;
      int fromPort = 0;
      const int received = socket.ReceiveDatagram(buffer, count, from, fromPort);
      if (received == kStatusStopping) {
        break;
      }
      if (received == kStatusPeerClosed) {
        continue; // an empty datagram is ignored
      }
      if (received != 0) {
        LogLine(ErrorText(received));
        continue;
      }
      HandleDatagram(buffer.Data(), count, from, fromPort, socket);
    }
    // 2.5
    static_cast<void>(socket.CloseRaw());
    if (!KeepRunning()) {
      break;
    }
  }
  // Reached unsignalled when binding failed or the thread was stopped first. The starter waiting
  // in Start(true) must still be released, so a failed bind shows in the log and not in the result
  // of StartAwlPeerListener.
  if (!signalled) {
    SignalReady();
  }
  // 3.
  if (verbose_) {
    LogLine(GetLocalizedText(kRowAwlListenerStopped));
  }
  // Needed for the exit after a failed bind, which skips the close inside the loop.
  static_cast<void>(socket.CloseRaw());
  return 1;
}

void AwlPeerListener::HandleDatagram(const uint8_t* bytes, uint32_t count, const IpAddress& from,
                                     int fromPort, Socket& socket) {
  // 1.
  if (count == 0) {
    return;
  }
  const IpAddress peer = UnmapIpv4Peer(from);
  const SharedString peerText = peer.ToText();
  // 2.
  AwlHeader header;
  TextSlice text;
  if (!ParseAwlRequest(bytes, count, header, text)) {
    LogLine(ReplaceTag(GetLocalizedText(kRowAwlInvalidAccess), "<IPADDRESS>", peerText));
    return;
  }
  // 3.
  gateway->CountEvent(kCountAwlListener1);
  // 4. and 5.
  const SharedString whole = SharedString::FromBytes(text.pointer, text.length);
  // A refused peer's datagram has already been counted, but it gets no answer and never reaches
  // the list.
  if (!IsAddressInNetworks(allowed_, peer)) {
    LogLine(ReplaceTag(ReplaceTag(GetLocalizedText(kRowAwlAccessDenied), "<DATA>", whole),
                       "<IPADDRESS>", peerText));
    return;
  }
  // 6.
  SharedString user;
  SharedString address;
  SplitAwlPeerText(text, user, address);
  // 7.
  const auto number = static_cast<uint32_t>(ThreadNumber());
  switch (header.kind) {
  case kAwlQuery: {
    const bool found = QueryAutoWhiteList(*gateway, user, address, false, number) != 0;
    // Turns a positive answer into a negative one, except for the test address. With
    // alwaysNegative_ on, a listed ordinary address gives forced = true and a negative answer, the
    // listed test address stays positive, and an unlisted address is plainly negative.
    const bool forced = found && alwaysNegative_ &&
                        !TextSlice(address).EqualsNoCase(TextSlice::FromCString(kAwlTestAddress));
    uint8_t answer[kAwlHeaderSize];
    const uint32_t length = BuildAwlAnswer(header.identifier, found && !forced, answer);
    // The short word tells all three outcomes apart; the long row follows the lookup's result, not
    // the answer sent.
    if (verbose_) {
      LogRequest(!found ? " AWL: neg " : (forced ? " AWL: fos " : " AWL: pos "),
                 found ? kRowAwlPeerPositive : kRowAwlPeerNegative, address, peerText);
    }
    const int sent = SendAnswer(socket, answer, length, from, fromPort);
    if (sent != 0) {
      LogLine(ErrorText(sent));
    }
    break;
  }
  case kAwlUpdate: {
    bool made = false;
    // The exclusion lists hold back additions only; queries and deletions do not consult them. An
    // excluded update is still counted and is logged as ignored.
    if (!MatchesAnyPattern(excludedUsers_, user) &&
        !MatchesAnyPattern(excludedAddresses_, address)) {
      StringArray one;
      one.Append(address);
      // The update is marked automatic, so a correspondent recently asked for and not found may be
      // skipped; a result of 0 is then logged as ignored too.
      made = UpdateAutoWhiteList(*gateway, user, one, false, true, number) != 0;
    }
    gateway->CountEvent(kCountAwlListener1 + 1);
    if (verbose_) {
      LogRequest(made ? " AWL: upd " : " AWL: ign ",
                 made ? kRowAwlListenerUpdate : kRowAwlListenerIgnored, address, peerText);
    }
    break;
  }
  // Whatever is neither a query nor an update ends up here, so a new kind accepted by
  // ParseAwlRequest needs its own case or it would delete entries.
  default: // kAwlDelete
    // The result is dropped, so the deletion is logged even when the list did not hold the entry.
    static_cast<void>(DeleteFromAutoWhiteList(*gateway, user, address, number));
    if (verbose_) {
      LogRequest(" AWL: del ", kRowAwlListenerDelete, address, peerText);
    }
    break;
  }
}

void AwlPeerListener::LogRequest(const char* word, const MessageRow& row, const SharedString& data,
                                 const SharedString& peer) const {
  if (shortLines_) {
    SharedString line = word;
    line += peer;
    // Padded, never cut: an IPv6 address may be longer than the column.
    if (line.Length() < kShortLineWidth) {
      line.LeftJustify(kShortLineWidth);
    }
    LogLine(line + data);
    return;
  }
  LogLine(ReplaceTag(ReplaceTag(GetLocalizedText(row), "<DATA>", data), "<IPADDRESS>", peer));
}

bool StartAwlPeerListener(GatewayServer& gateway) {
  const ConfigStore& config = GatewayServer::Config();
  // All three switches must be on. Otherwise no thread is made, and the caller sees success.
  if (config.GetIntByName(keyname::InboundAWL) == 0 ||
      config.GetIntByName(keyname::InboundAWLUDP) == 0 ||
      config.GetIntById(keyid::OutboundAddressWhiteList) == 0) {
    return true;
  }
  auto* listener =
      new AwlPeerListener(&gateway, config.GetTextByName(keyname::InboundAWLUDPIPAddress),
                          config.GetIntByName(keyname::InboundAWLUDPPort));
  // Once started, the thread owns the object and deletes it when Run returns, so the pointer must
  // not be used after success. After a failed start Run never executes, which leaves the deletion
  // to this function.
  if (listener->Start(true) == 0) {
    delete listener;
    return false;
  }
  return true;
}

} // namespace brask
