// The SMTP listener threads and the session thread of each accepted connection.
#include "smtpserver/inbound_listener.h"

#include "config/config_key_ids.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "config/config_value.h"
#include "foundation/log.h"
#include "foundation/process_state.h"
#include "foundation/status_codes.h"
#include "foundation/text_replace.h"
#include "gateway/gateway_counters.h"
#include "gateway/gateway_server.h"
#include "net/host_list_match.h"
#include "net/line_transfer.h"
#include "net/listen.h"
#include "senderchecks/block_lists.h"
#include "smtpserver/esmtp_session.h"
#include "smtpserver/inbound_session_callbacks.h"
#include "smtpserver/listener_settings.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace brask {

namespace {

#include "smtpserver/listener_rows.inc"

constexpr int kSmtpPort = 25;
constexpr int kNoSocketCame = 2;
// The refusal of a connection without a slot: one line into an empty send buffer.
constexpr uint32_t kRefusalSendTimeoutMs = 1000;

bool InNetworks(uint32_t key, const IpAddress& address) {
  return IsAddressInNetworks(GatewayServer::Config().GetValueById(key).NetworkList(), address);
}

bool MatchesHosts(uint32_t key, const SharedString& name) {
  return MatchesAnyPattern(GatewayServer::Config().GetTextListById(key), name);
}

bool IsOn(uint32_t key) {
  return GatewayServer::Config().GetIntById(key) != 0;
}

} // namespace

int AcceptSmtpConnection(Socket& listener, std::unique_ptr<Socket>& connectionOut,
                         uint64_t /*connectionFlags*/) {
  SocketHandle handle = kNoSocketHandle;
  HostEntry peer;
  const int code = AcceptOnListener(listener, handle, peer);
  if (code != 0) {
    return code;
  }
  if (handle == kNoSocketHandle) {
    return kNoSocketCame;
  }
  auto connection = std::make_unique<Socket>();
  connection->AdoptHandle(handle, listener.IsIpv6() ? 1 : 0);
  connection->Peer() = peer;
  connection->Local() = listener.Local();
  connectionOut = std::move(connection);
  return 0;
}

// ---- Listener ----

InboundSmtpListener::InboundSmtpListener(GatewayServer* owner, const SharedString& address,
                                         int32_t port, const SharedString& hostName)
    : GatewayThread(owner), address_(address), port_(port), hostName_(hostName) {
}

InboundSmtpListener::~InboundSmtpListener() = default;

uint32_t InboundSmtpListener::Run() {
  const ConfigStore& config = GatewayServer::Config();
  // 1. The limit is the outside peers'; the internal server's connections count in a room of
  // their own without a limit, as they never counted towards it.
  const int32_t limit = config.GetIntByName(keyname::InboundSMTPMaxConnections);
  const uint32_t maxConnections = limit > 0 ? static_cast<uint32_t>(limit) : 0;
  gateway->smtpConnectionSlots.SetLimits(maxConnections, 0);
  // Under stress idle outside peers get a shorter wait (0: never).
  const int32_t stressWait = config.GetIntById(keyid::InboundSMTPStressTimeout);
  gateway->smtpConnectionSlots.SetStressWait(
      stressWait > 0
          ? static_cast<uint32_t>(std::min<int64_t>(int64_t{stressWait} * 1000, UINT32_MAX))
          : 0);
  // Under stress message data must come at least this fast (0: any rate).
  const int32_t minDataRate = config.GetIntById(keyid::InboundSMTPStressMinDataRate);
  gateway->smtpConnectionSlots.SetMinDataRate(minDataRate > 0 ? static_cast<uint32_t>(minDataRate)
                                                              : 0);
  const bool watermark = config.GetIntByName(keyname::InboundSMTPAutoDisableOnThreadWatermark) != 0;
  // 2.
  Socket listener;
  listener.SetConnectionNumber(ThreadNumber());
  IpAddress address;
  ParseListenAddress(address_, address);
  // IPv6 alone on an IPv6 address: the IPv4 any-address has a listener of its own, and IPv4
  // peers keep their IPv4 addresses for the address lists.
  const int listened =
      KeepRunning() ? ListenWithRetry(listener, address, port_, false, true) : kStatusStopping;
  if (listened == 0) {
    // 3. Every accepted connection carries a copy of this entry and greets with its name.
    static_cast<void>(listener.SetLocalHostFrom(gateway->localHost, address));
    if (listener.Local().Entries().IsEmpty()) {
      HostAddresses own;
      own.name = hostName_;
      own.SetAddress(address);
      listener.Local().SetSingle(own);
    }
    listener.SetLocalHostName(hostName_);
    IpAddress bound;
    int boundPort = 0;
    if (LocalSocketAddress(listener.Handle(), bound, boundPort) == 0) {
      boundPort_.store(boundPort);
    }
    // 4.
    if (gateway->verbose != 0) {
      const char* proto = address.family == kIpFamilyIpv6 ? "IPv6" : "IPv4";
      SharedString line;
      if (IsAnyAddress(address)) {
        line = GetLocalizedText(port_ == kSmtpPort ? kRowListenerStartedAny
                                                   : kRowListenerStartedAnyPort);
      } else {
        line = ReplaceTag(GetLocalizedText(kRowListenerStartedOn), "<ADDRESS>",
                          listener.Local().ToText(false));
      }
      line = ReplaceTag(line, "<PROTO>", proto);
      LogLine(ReplaceTag(line, "<PORT>", SharedString::FromInt(port_)));
    }
  } else if (listened != kStatusStopping) {
    LogLine(GetLocalizedText(kRowListenerNotStarted));
    LogLine(ErrorText(listened));
  }
  // 5.
  SignalReady();
  if (listened == 0) {
    WaitForStart();
    // 6.
    connectionFlags_ = BuildConnectionFlags(config);
    options_ = BuildServerOptions(config);
    LearnInternalAddresses();
    // 7. A full disk does not stop the accepts: a connection left in the listen queue would see
    // no greeting until the client gives up, while a refusal tells it to come back later.
    while (KeepRunning()) {
      std::unique_ptr<Socket> connection;
      const int accepted = AcceptSmtpConnection(listener, connection, connectionFlags_);
      if (!KeepRunning() || accepted == kStatusStopping) {
        break;
      }
      if (accepted != 0) {
        LogLine(ErrorText(accepted));
        continue;
      }
      if (gateway->diskFull.load() != 0) {
        RefuseForFullDisk(*connection);
        continue;
      }
      Serve(std::move(connection), watermark);
    }
  }
  // 8.
  if (gateway->verbose != 0) {
    LogLine(GetLocalizedText(kRowListenerStopped));
  }
  static_cast<void>(listener.CloseRaw());
  return 1;
}

ConnectionSlots::Side InboundSmtpListener::SideOf(const IpAddress& address) const {
  if (InNetworks(keyid::InboundSMTPAutoDisableOnThreadWatermarkExcludeIP, address)) {
    return ConnectionSlots::Side::kExempt;
  }
  // Only the address is known here: the internal server's name is compared after the PTR lookup.
  const SharedString noName;
  if (gateway->IsExchangeHost(address, noName) || gateway->IsListedInternalHost(address, noName) ||
      internalAddresses_.IndexOf(address) != 0) {
    return ConnectionSlots::Side::kInternal;
  }
  return ConnectionSlots::Side::kOutside;
}

void InboundSmtpListener::LearnInternalAddresses() {
  DeliveryTargetArray targets;
  static_cast<void>(gateway->GetExchangeHosts(targets)); // none found: the address tests remain
  for (uint32_t i = 1; i <= targets.Count(); ++i) {
    const IpAddressArray& addresses = targets.At(i)->host.addresses;
    for (uint32_t j = 1; j <= addresses.Count(); ++j) {
      if (internalAddresses_.IndexOf(*addresses.At(j)) == 0) {
        internalAddresses_.Append(*addresses.At(j));
      }
    }
  }
}

void InboundSmtpListener::SendRefusal(Socket& connection, const MessageRow& dropRow,
                                      const SharedString& reply) {
  GatewayServer& server = *gateway;
  if (server.verbose != 0 || (connectionFlags_ & kOptionVerbose) != 0) {
    const SharedString peerText = connection.Peer().ToText(false);
    LogLine(GetLocalizedText(kRowConnectionOpened) + peerText);
    LogLine(GetLocalizedText(dropRow) + peerText);
    LogLine(GetLocalizedText(kRowConnectionClosed) + peerText);
  }
  // RFC 5321 section 3.8: the reason goes out before the close. A new connection's send buffer
  // is empty, so the line leaves at once and the listener never waits for the peer.
  static_cast<void>(SendCommandLine(connection, reply, kRefusalSendTimeoutMs, nullptr));
  static_cast<void>(connection.CloseRaw()); // refused either way
}

void InboundSmtpListener::Refuse(Socket& connection, ConnectionSlots::Refusal refusal) {
  SharedString reply("421 4.7.0 ");
  reply += hostName_;
  switch (refusal) {
  case ConnectionSlots::Refusal::kAddressShareTaken:
    reply += " too many connections from your address, closing transmission channel";
    SendRefusal(connection, kRowConnectionAddressShare, reply);
    return;
  case ConnectionSlots::Refusal::kAddressCooling:
    reply += " your address must wait before it connects again, closing transmission channel";
    SendRefusal(connection, kRowConnectionAddressCooling, reply);
    return;
  case ConnectionSlots::Refusal::kAllTaken:
  case ConnectionSlots::Refusal::kEndingRoomFull:
  case ConnectionSlots::Refusal::kNone:
    break;
  }
  reply += " too many connections, closing transmission channel";
  SendRefusal(connection,
              refusal == ConnectionSlots::Refusal::kEndingRoomFull ? kRowConnectionEndingRoomFull
                                                                   : kRowConnectionOverwork,
              reply);
}

void InboundSmtpListener::RefuseForFullDisk(Socket& connection) {
  connection.SetConnectionNumber(ThreadNumber());
  SharedString reply("421 4.3.1 ");
  reply += hostName_;
  reply += " insufficient system storage, closing transmission channel";
  SendRefusal(connection, kRowConnectionDiskFull, reply);
}

void InboundSmtpListener::Serve(std::unique_ptr<Socket> connection, bool watermark) {
  GatewayServer& server = *gateway;
  connection->SetConnectionNumber(ThreadNumber());
  // 7.3 The connection takes its slot now, before its session thread and before any DNS
  // question: outside peers within the limit and their address's share, the internal server in
  // a room of its own, the exclusion list without a limit.
  const IpAddress peerAddress = connection->Peer().Primary().FirstAddress();
  ConnectionSlots::SlotPtr slot;
  const ConnectionSlots::Refusal refusal =
      server.smtpConnectionSlots.Take(peerAddress, SideOf(peerAddress), slot);
  if (refusal != ConnectionSlots::Refusal::kNone) {
    Refuse(*connection, refusal);
    return;
  }
  // 7.4 Overload: the engine asks whether to refuse the connection's mail.
  uint64_t options = options_;
  const bool queuesFull =
      server.inboundWaiting.Count() >= uint64_t{server.inboundThreadLimit} * 2 ||
      server.outboundWaiting.Count() >= uint64_t{server.outboundThreadLimit} * 2;
  if (server.inboundDisabledBySmartHost.load() != 0 ||
      server.inboundDisabledByExchHost.load() != 0 || (watermark && queuesFull)) {
    options |= kServerOverload;
  }
  // 7.5
  auto* session = new InboundSmtpSession(gateway, std::move(connection), std::move(slot), options,
                                         connectionFlags_);
  if (session->Start(false) == 0) {
    LogLine(GetLocalizedText(kRowConnectionNotHandled));
    delete session; // closes the connection and gives its slot back
  }
}

// ---- Session ----

InboundSmtpSession::InboundSmtpSession(GatewayServer* owner, std::unique_ptr<Socket> connection,
                                       ConnectionSlots::SlotPtr slot, uint64_t options,
                                       uint64_t connectionFlags)
    : GatewayThread(owner), connectionFlags_(connectionFlags), options_(options),
      connection_(std::move(connection)), slot_(std::move(slot)) {
}

InboundSmtpSession::~InboundSmtpSession() = default;

void InboundSmtpSession::DropConnection(int reason, const MessageRow& dropRow) {
  GatewayServer& server = *gateway;
  const HostAddresses& peer = connection_->Peer().Primary();
  static_cast<void>(server.WriteSpamStatistic(
      peer.FirstAddress().ToText(), peer.name, SharedString(), SharedString(), reason,
      SharedString(), SharedString(), SharedString(), SharedString()));
  if (server.verbose != 0 || (connectionFlags_ & kOptionVerbose) != 0) {
    const SharedString peerText = connection_->Peer().ToText(false);
    LogLine(GetLocalizedText(kRowConnectionOpened) + peerText);
    LogLine(GetLocalizedText(dropRow) + peerText);
    LogLine(GetLocalizedText(kRowConnectionClosed) + peerText);
  }
  static_cast<void>(connection_->CloseRaw()); // no reply is sent
}

bool InboundSmtpSession::IsBlockedByAddress(const IpAddress& address) {
  // 3.1 The IP block list.
  if (IsOn(keyid::InboundBlockIPHConnection) && !InNetworks(keyid::InboundExclIP, address) &&
      !InNetworks(keyid::InboundExclBlockIPHIP, address) &&
      InNetworks(keyid::InboundBlockIPHIP, address)) {
    DropConnection(kStatusIpAccessDenied, kRowConnectionDropped);
    return true;
  }
  // 3.2 The dial-up list.
  if (IsOn(keyid::InboundBlockDRIP) && IsOn(keyid::InboundBlockDRIPConnection) &&
      !InNetworks(keyid::InboundExclBlockDRIPIP, address) &&
      InNetworks(keyid::InboundBlockDRIPIP, address)) {
    DropConnection(kStatusIpAccessDenied, kRowConnectionDropped);
    return true;
  }
  // 3.3 An address that offended too often lately (internal addresses never are).
  if (IsOn(keyid::InboundBlockABIP) && IsOn(keyid::InboundBlockABIPConnection) &&
      !InNetworks(keyid::InboundExclBlockABIPIP, address) && gateway->IsAutoBlockedIp(address)) {
    DropConnection(kStatusAutoIpAccessDenied, kRowConnectionAutoDropped);
    return true;
  }
  // 3.4 A block-list verdict already cached for the address.
  if (IsOn(keyid::InboundBlockSLS) && IsOn(keyid::InboundBlockSLSConnectionDUL) &&
      IsIpCachedAsBlockListed(*gateway, address)) {
    DropConnection(kStatusIpAccessDenied, kRowConnectionDropped);
    return true;
  }
  return false;
}

bool InboundSmtpSession::IsBlockedByName(const IpAddress& address) {
  const SharedString& name = connection_->Peer().Primary().name;
  // 5.1
  if (IsOn(keyid::InboundBlockIPHConnection) && !InNetworks(keyid::InboundExclIP, address) &&
      !InNetworks(keyid::InboundExclBlockIPHIP, address) &&
      !MatchesHosts(keyid::InboundExclHost, name) &&
      !MatchesHosts(keyid::InboundExclBlockIPHHost, name) &&
      MatchesHosts(keyid::InboundBlockIPHHost, name)) {
    DropConnection(kStatusIpAccessDenied, kRowConnectionDropped);
    return true;
  }
  // 5.2
  if (IsOn(keyid::InboundBlockDRIP) && IsOn(keyid::InboundBlockDRIPConnection) &&
      !InNetworks(keyid::InboundExclBlockDRIPIP, address) &&
      !MatchesHosts(keyid::InboundExclBlockDRIPHost, name) &&
      MatchesHosts(keyid::InboundBlockDRIPHost, name)) {
    DropConnection(kStatusIpAccessDenied, kRowConnectionDropped);
    return true;
  }
  return false;
}

void InboundSmtpSession::RunDialogue() {
  GatewayServer& server = *gateway;
  const IpAddress address = connection_->Peer().Primary().FirstAddress();
  // 3.
  if (IsBlockedByAddress(address)) {
    return;
  }
  // 4. A PTR name counts only when it is a host name that resolves back to the address;
  // otherwise the peer keeps its address text as its name. Connections of one address at the
  // same time share one lookup.
  if (IsOn(keyid::ReverseLookup)) {
    SharedString name;
    const bool found =
        slot_ == nullptr
            ? ResolveConfirmedPeerName(server.mainRouter, address, name)
            : server.smtpConnectionSlots.PeerName(
                  *slot_,
                  [&](SharedString& nameOut) {
                    return ResolveConfirmedPeerName(server.mainRouter, address, nameOut);
                  },
                  [this] { return KeepRunning() && brask::IsRunning(); }, name);
    if (found) {
      HostAddresses named = connection_->Peer().Primary();
      named.name = name;
      connection_->Peer().SetSingle(named);
    }
  }
  // 5.
  if (IsBlockedByName(address)) {
    return;
  }
  // 6.
  const bool logged = server.verbose != 0 || (connectionFlags_ & kOptionVerbose) != 0;
  if (logged) {
    LogLine(GetLocalizedText(kRowConnectionOpened) + connection_->Peer().ToText(false));
  }
  // 7.
  const SharedString& name = connection_->Peer().Primary().name;
  const bool fromInternal =
      server.IsExchangeHost(address, name) || server.IsListedInternalHost(address, name);
  const int32_t counter = fromInternal ? kIncomingInternalCounter : kIncomingInternetCounter;
  server.counters[counter].fetch_add(1);
  // 8. With the size check of the session off, no size is announced (the bare SIZE keyword)
  // and none is refused while the message comes: the limits then apply only later.
  InboundSessionCallbacks callbacks(static_cast<int32_t>(ThreadNumber()), gateway,
                                    fromInternal ? 1 : 0, slot_.get());
  const uint32_t announcedSize =
      IsOn(keyid::InboundSizeLimitTransCheck) ? server.largestAdmittedSize : 0;
  static_cast<void>(RunEsmtpServerSession(*connection_, callbacks, server.versionText,
                                          connection_->Local().NameText(), announcedSize, options_,
                                          connectionFlags_)); // failures are logged
  if (logged) {
    LogLine(GetLocalizedText(kRowConnectionClosed) + connection_->Peer().ToText(false));
  }
  server.counters[counter].fetch_sub(1);
}

uint32_t InboundSmtpSession::Run() {
  GatewayServer& server = *gateway;
  // 1.
  connection_->SetConnectionNumber(ThreadNumber());
  // 2. The outbound path is held for the session (policy checks may reach out).
  DialUpUse use;
  int code = server.OpenOutboundLink(use, ThreadNumber(), true);
  if (code == 0) {
    RunDialogue();
    // 9.
    code = server.CloseDialUpAfterKeepOpen(use, ThreadNumber());
  }
  if (code != 0) {
    LogLine(server.dialUp != nullptr ? server.dialUp->ErrorText(code) : SharedString());
  }
  connection_.reset();
  slot_.reset();
  return 1;
}

} // namespace brask
