// The SMTP listeners and session threads. One InboundSmtpListener thread per listen entry accepts
// connections, gives each a slot of the gateway's connection table at once (or refuses it with
// "421" when there is none) and starts one InboundSmtpSession thread per admitted connection. The
// session applies the connection-level blocks, resolves the peer's name, decides whether the peer
// is the internal mail server and runs the ESMTP engine with an InboundSessionCallbacks object.
// Both threads delete themselves when their Run returns.
#pragma once

#include "foundation/message_text.h"
#include "foundation/shared_string.h"
#include "gateway/gateway_thread.h"
#include "net/socket.h"
#include "smtpserver/connection_slots.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace brask {

class GatewayServer;

// Waits for one connection on the listener (one-second slices that re-check the run flag) and
// wraps it in a new Socket holding the peer's host entry and a copy of the listener's local host
// entry. Returns 0 with connectionOut set; 1 when the program is stopping; 2 when no socket
// came; else the socket error number. connectionFlags is the listener's flag word (logging).
[[nodiscard]] int AcceptSmtpConnection(Socket& listener, std::unique_ptr<Socket>& connectionOut,
                                       uint64_t connectionFlags);

class InboundSmtpListener : public GatewayThread {
public:
  // address: empty, an IPv4 or an IPv6 address text; hostName: the name the listener greets with.
  InboundSmtpListener(GatewayServer* gateway, const SharedString& address, int32_t port,
                      const SharedString& hostName);
  ~InboundSmtpListener() override;

  // Listens (signalling ready once it listens or has failed), waits for the start, then accepts
  // until the thread is stopped. Returns 1.
  uint32_t Run() override;

  // For tests: the port the listener is bound to (the one asked for, or the one the system gave
  // for port 0); 0 before it listens.
  int32_t BoundPort() const { return boundPort_.load(); }

private:
  // Handles one accepted connection: its slot (or the refusal), the overload bit, the session
  // start.
  void Serve(std::unique_ptr<Socket> connection, bool watermark);
  // The side of a peer by its address alone: exempt (the exclusion list), the internal server
  // (its address texts and the addresses of its names), or outside.
  ConnectionSlots::Side SideOf(const IpAddress& address) const;
  // Resolves the internal server's names once ("ExchHost" and its aliases).
  void LearnInternalAddresses();
  // Logs the refusal, answers "421 4.7.0" with the reason and closes the connection.
  void Refuse(Socket& connection, ConnectionSlots::Refusal refusal);
  // While the disk is full: answers "421 4.3.1" and closes the connection (RFC 3463: mail system
  // full), so that the client tries again later instead of waiting for a greeting.
  void RefuseForFullDisk(Socket& connection);
  // The three lines of a refused connection (with verbose logging), the reply line sent within a
  // second, and the close.
  void SendRefusal(Socket& connection, const MessageRow& dropRow, const SharedString& reply);

  SharedString address_;
  int32_t port_;
  SharedString hostName_;
  uint64_t connectionFlags_ = 0;
  uint64_t options_ = 0;
  IpAddressArray internalAddresses_; // of the internal server's names, resolved at the start
  std::atomic<int32_t> boundPort_{0};
};

class InboundSmtpSession : public GatewayThread {
public:
  // Takes over the connection and its slot (given back when the session ends; null: none).
  InboundSmtpSession(GatewayServer* gateway, std::unique_ptr<Socket> connection,
                     ConnectionSlots::SlotPtr slot, uint64_t options, uint64_t connectionFlags);
  ~InboundSmtpSession() override;

  // The session from the connection checks to the end of the dialogue; the connection is closed
  // when it returns. Returns 1.
  uint32_t Run() override;

private:
  // The connection-level blocks before the peer's name is known, then after: true when the
  // connection is dropped (its record and lines written).
  bool IsBlockedByAddress(const IpAddress& address);
  bool IsBlockedByName(const IpAddress& address);
  // The spam-statistic record and the three lines of a dropped connection.
  void DropConnection(int reason, const MessageRow& dropRow);
  void RunDialogue();

  uint64_t connectionFlags_;
  uint64_t options_;
  std::unique_ptr<Socket> connection_;
  ConnectionSlots::SlotPtr slot_;
};

} // namespace brask
