// The UDP listener that serves the auto white list to peer gateways: it receives query, update and
// delete datagrams (senderchecks/awl_datagram.h) on one address and port, lets only peers within
// "InboundAWLAllowIP" use it, answers queries from the local list and applies updates and
// deletions to it. One thread per server pass; it deletes itself when Run returns.
#pragma once

#include "foundation/ip_address.h"
#include "foundation/message_text.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "gateway/gateway_thread.h"

#include <atomic>
#include <cstdint>

namespace brask {

class Socket;

class AwlPeerListener : public GatewayThread {
public:
  // address: empty, an IPv4 or an IPv6 address text (ParseListenAddress).
  AwlPeerListener(GatewayServer* gateway, const SharedString& address, int32_t port);
  ~AwlPeerListener() override;

  // Binds (signalling ready once bound or failed), waits for the start, then serves datagrams in
  // two-second receive slices until the thread is stopped; binds again when the receive loop
  // ends while the thread is to run on. Returns 1.
  uint32_t Run() override;

  // Handles one datagram of count bytes (in a kAwlDatagramSize buffer) from the peer's address and
  // port; an answer goes out on socket. Called by Run; the settings are those read by Run.
  void HandleDatagram(const uint8_t* bytes, uint32_t count, const IpAddress& from, int fromPort,
                      Socket& socket);

  // For tests: the port the listener is bound to (the one asked for, or the one the system gave
  // for port 0); 0 before it is bound.
  int32_t BoundPort() const { return boundPort_.load(); }

private:
  void ReadSettings();
  // The log line of one handled request, long or short ("InboundGWL").
  void LogRequest(const char* word, const MessageRow& row, const SharedString& data,
                  const SharedString& peer) const;

  SharedString address_;
  int32_t port_;
  std::atomic<int32_t> boundPort_{0};
  IpNetworkArray allowed_;
  StringArray excludedUsers_;
  StringArray excludedAddresses_;
  bool verbose_ = false;
  bool shortLines_ = false;
  bool alwaysNegative_ = false;
};

// Starts the listener on "InboundAWLUDPIPAddress" and "InboundAWLUDPPort" when "InboundAWL",
// "InboundAWLUDP" and "OutboundAddressWhiteList" are on, waiting until it is bound. False only
// when the thread could not be started; true when it is not wanted.
bool StartAwlPeerListener(GatewayServer& gateway);

} // namespace brask
