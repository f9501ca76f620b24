// The gateway's own checksum-service listeners (classifiers/checksum_listener.cpp, compiled into
// gateway_core): a UDP thread that answers the checksum requests of other gateways, counts the
// reported recipients per message digest and per reported sender address in the gateway's
// checksum-service list ("CCS-B.dat"), and queues newly reported addresses for "CCX-A.dat".
//
// Every datagram comes from outside: a request is decoded only when its label is whole and of
// the record's length (classifiers/checksum_record.h); anything else is logged as an invalid
// access and gets no answer. Two listeners may run at once: they share the list (its own lock),
// the address queue (its own lock) and the gateway's counters; each has its own socket.
#pragma once

#include "classifiers/checksum_record.h"
#include "foundation/ip_address.h"
#include "foundation/shared_string.h"
#include "gateway/gateway_thread.h"

#include <atomic>
#include <cstdint>

namespace brask {

class GatewayServer;
class Socket;

// The port of the second listener, beside "InboundCCSPort".
constexpr int32_t kChecksumSecondListenerPort = 12178;
// The largest request read; a longer datagram is a receive error.
constexpr uint32_t kChecksumRequestSize = 512;
// The time an answer may take to go out: protocol versions 0 and 1, and the higher ones.
constexpr uint32_t kChecksumEchoSendMs = 4000;
constexpr uint32_t kChecksumDnsSendMs = 10000;
// Every this many request lines a "Stat: " line shows the list's used and allocated slots.
constexpr uint32_t kChecksumStatEvery = 100000;

// The levels of one key family by mode: [0] Low (mode 0), [1] Mid (mode 1), [2] High (mode 2).
struct ChecksumLevels {
  int32_t values[3] = {0, 0, 0};
};

// What the listener found for one request.
struct ChecksumVerdict {
  bool denied = false;         // the requester is in "InboundCCSDeniedIP"
  bool ignored = false;        // the record's address is in "InboundCCSIgnoreIP"
  bool addressIgnored = false; // the record's address is in "InboundCCXIgnoreIP"
  uint32_t digestCount = 0;    // before this request was added
  uint32_t addressCount = 0;
  bool digestHit = false;
  bool addressHit = false;
};

// The request log line (without the thread number): the prefix ("CCS: " on a digest hit, else
// "CCX: " with the address-report bit or an address hit, else "CCS: "), the source address
// padded to 15 characters, the kind ("dny ", "tst ", "rep ", "qry "); for a test only the
// protocol version follows; else the digest and the address columns by level against the Low,
// Mid and High values, both counts padded to 6, the three Y/N marks, the record's address padded
// to 15, the recipient count padded to 4, the mode, the record and protocol versions and the
// digest in lower-case hexadecimal. Padding never cuts. Thread-safe.
SharedString ChecksumRequestLine(const IpAddress& source, const ChecksumRequest& request,
                                 const ChecksumVerdict& verdict, const ChecksumLevels& digestLevels,
                                 const ChecksumLevels& addressLevels);

class ChecksumServiceListener : public GatewayThread {
public:
  // address: empty (the IPv4 any-address), an IPv4 or an IPv6 address text (an IPv6 listener
  // also serves IPv4 peers through their mapped addresses).
  ChecksumServiceListener(GatewayServer* gateway, const SharedString& address, int32_t port);
  ~ChecksumServiceListener() override;

  // Binds (signalling ready once bound or failed), waits for the start, then answers requests
  // until the thread is stopped. Returns 1.
  uint32_t Run() override;

  // For tests: the port bound (the one asked for, or the system's choice for port 0); 0 before.
  int32_t BoundPort() const { return boundPort_.load(); }

private:
  // The settings, read once when the thread starts.
  struct Settings {
    bool verbose = false;
    bool exchange = false;  // "InboundCCX"
    bool writeFile = false; // "InboundCCXWriteFile"
    uint32_t ttl = 0;       // 0: no limit
    ChecksumLevels digestLevels;
    ChecksumLevels addressLevels;
    IpNetworkArray ignored;
    IpNetworkArray addressIgnored;
    IpNetworkArray denied;
  };

  void ReadSettings();
  void LogStart(const IpAddress& address);
  // Steps of one received datagram: decode, count, answer, statistics, log line.
  void Handle(Socket& socket, uint8_t* datagram, uint32_t count, const IpAddress& sender,
              int senderPort);
  // Looks up and adds the counts of a decoded request (nothing for a denied requester).
  void Count(const ChecksumRequest& request, ChecksumVerdict& verdict);
  // Sends the answer of the request's protocol version; logs a failure.
  void Answer(Socket& socket, uint8_t* datagram, uint32_t count, const ChecksumRequest& request,
              const ChecksumVerdict& verdict, const IpAddress& sender, int senderPort);

  SharedString address_;
  int32_t port_;
  Settings settings_;
  uint32_t linesLogged_ = 0;
  std::atomic<int32_t> boundPort_{0};
};

} // namespace brask
