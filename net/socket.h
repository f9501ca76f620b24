// Socket: the one connection object of the server. Every TCP connection (SMTP both ways, HTTP,
// DNS over TCP, the scanner and checksum clients), every UDP exchange and the raw ICMP socket are
// a Socket. It holds the operating-system handle (always in non-blocking mode), the host data of
// the connection, the SOCKS proxy settings of outbound connections, the settings that the TLS
// handshake hands to the certificate checks, and the TLS session of an encrypted connection.
//
// Results: every operation returns a status code (foundation/status_codes.h): 0 for success, the
// layer's own codes (1 stopping, 4 connect wait failed, 6 connect timed out, 7 wait timed out,
// 8 TLS read failed, 9 read timed out, 10 send timed out, 11 peer closed, 118 short read), or a
// socket error number unchanged (10035 would block, 10054 reset, 10061 refused ...).
//
// Waits: every wait is a series of poll slices of at most 10 seconds; the run flag
// (foundation/process_state.h) is read before each slice, and a wait that finds it cleared
// returns 1. Time-outs are unsigned milliseconds measured with the tick source
// (foundation/date_time.h).
//
// Options: operations that log take the caller's 64-bit options word by pointer (null reads as
// 0); bit 0 logs every protocol line, bit 2 leaves out the connection-number prefix.
//
// A Socket is used by one thread at a time and has no lock.
#pragma once

#include "foundation/ip_address.h"
#include "foundation/shared_string.h"
#include "net/host_entry.h"
#include "net/platform/socket_handle.h"
#include "net/tls_peer_check.h"

#include <cstdint>
#include <functional>
#include <memory>

struct ssl_st;

namespace brask {

class DiskFile;
class StringArray;
struct NetEndpoint;

// Bits of the options word that this layer reads.
constexpr uint64_t kOptionVerbose = 0x1;        // log protocol lines ("> ", "< ")
constexpr uint64_t kOptionNoNumberPrefix = 0x4; // log lines without the connection number
constexpr uint64_t kOptionSocks4 = 0x20;        // connect through a SOCKS4 proxy
constexpr uint64_t kOptionSocks5 = 0x40;        // connect through a SOCKS5 proxy
// A message file that cannot be opened is sent as the bare end-of-data line "." (the peer then
// refuses the empty message) instead of failing the transfer.
constexpr uint64_t kOptionDotForMissingFile = uint64_t{1} << 34;

// True when the options word (null reads as 0) asks for protocol lines to be logged.
inline bool LogsProtocolLines(const uint64_t* options) {
  return options != nullptr && (*options & kOptionVerbose) != 0;
}

// Whether a protocol line carries a credential. A secret line is logged as "********"; lines
// that begin with "PASS " or "Authorization:" are masked after that word whatever the caller
// says.
enum class LineSecrecy { kPlain, kSecret };

// What a long receive (a line, message data, a counted receive, the server TLS handshake) asks
// while it runs, so that its caller can end it early: about once a second while it waits for the
// peer (waitedMs: how long this wait for input has lasted so far) and after every read that
// brought bytes (waitedMs 0), for message data and counted blocks only while the receive still
// owes bytes (data whose end has come, or a whole block, is never cut); receivedBytes counts what
// the receive has taken so far. 0 lets it go on; any other value ends the receive with that code.
// An empty guard is never asked, and the receive keeps only its own time-outs.
using ReceiveGuard = std::function<int(uint32_t waitedMs, uint64_t receivedBytes)>;
// How often a guarded receive asks its guard while it waits for the peer.
constexpr uint32_t kReceiveGuardSliceMs = 1000;

// Bytes a connection reads ahead of its line and message-data readers (one receive call serves
// many short lines). Bytes read ahead belong to the next reader of the same Socket.
constexpr uint32_t kReadAheadSize = 65536;

// The certificate-check options of a new Socket.
constexpr uint32_t kDefaultCertCheckOptions = 0x370;
// The SOCKS port of a new Socket.
constexpr uint32_t kDefaultSocksPort = 1080;

class Socket {
public:
  // Init.
  Socket();
  // Reset.
  ~Socket();
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // Empty host data and texts, no handle, connection number 0, TCP, IPv4, no TLS session, TLS
  // attempt counter 0, SOCKS port 1080, certificate-check options 0x370. Only for an object
  // without handle and session (the constructor, or after Reset).
  void Init();
  // Close with a linger of 60 seconds, frees a TLS session still attached, clears the texts and
  // the host data.
  void Reset();

  // Opens a socket: transport kind 2 TCP (datagram flag 0), 3 UDP (datagram flag 1), 4 raw ICMP
  // or ICMPv6 (datagram flag 1), any other kind TCP with the datagram flag unchanged; IPv6 when
  // ipv6 is non-zero (also carrying IPv4 as IPv4-mapped addresses). The handle is non-blocking.
  // 0 or the socket error number (the object then holds no handle).
  [[nodiscard]] int Create(int transportKind, int ipv6);
  // Takes over a connected TCP handle in non-blocking mode (an accepted connection): IPv6 flag
  // ipv6, datagram flag 0. A handle held before is closed first.
  void AdoptHandle(SocketHandle handle, int ipv6);
  // Closes the handle without TLS shutdown or linger; the object holds no handle afterwards.
  // 0 also without a handle, else the socket error number.
  [[nodiscard]] int CloseRaw();
  // Binds to the IPv4 value (kIpv4Unset: any address) or the IPv6 bytes in stored order (all ones:
  // any address) and port. 0 or the socket error number.
  [[nodiscard]] int BindIpv4(uint32_t address, int port);
  [[nodiscard]] int BindIpv6(const Ipv6Bytes& address, int port);
  // listen with the system's largest backlog. 0 or the socket error number.
  [[nodiscard]] int Listen();

  // Connects to the IPv4 value or IPv6 bytes (stored order) and port without blocking, waiting
  // up to timeoutMs in slices that re-read the run flag. 0 connected; 1 stopping; 6 not connected
  // within the time-out; the socket error number of a failed attempt (10061 refused, 10065 host
  // unreachable ...). A datagram socket returns at once: 0, or the would-block code. The options
  // are those of the connection (the proxy bits are read by the outbound connection code).
  [[nodiscard]] int ConnectWithTimeout(uint32_t address, int port, uint32_t timeoutMs,
                                       const uint64_t* options);
  [[nodiscard]] int ConnectWithTimeout(const Ipv6Bytes& address, int port, uint32_t timeoutMs,
                                       const uint64_t* options);

  // Ends the TLS session (close_notify), shuts the connection down, sets lingering to lingerMs /
  // 1000 seconds (TCP only; 0 resets the connection) and closes the handle. The object holds no
  // handle and no session afterwards, whatever failed. 0 (also without a handle), or the socket
  // error number of the linger setting or of the close.
  [[nodiscard]] int Close(uint32_t lingerMs, const uint64_t* options);
  // Like Close, but without lingering: the close returns at once and the system sends what is
  // still queued (a last reply, then the end of the connection) on its own, so that a peer that
  // takes no data holds no thread and no descriptor of the program. A TCP peer that stops taking
  // that data (keeps its receive window closed, also while its system answers the window probes,
  // or acknowledges nothing) loses the connection to a reset 30 seconds after the system first
  // found it so (LimitUnacknowledgedTime), so that it holds no memory of the system longer. 0
  // (also without a handle), or the socket error number of the time limit's setting or of the
  // close.
  [[nodiscard]] int CloseWithoutLinger(const uint64_t* options);

  // Lets the waits for input go on through a stop request for up to graceMs after they first see
  // it, instead of ending at once with 1 (graceMs 0, the default): for the reply to a message sent
  // whole, which alone tells whether the peer took it. While it is set, a wait looks at the run
  // flag at least once a second, so that the grace counts from the stop. The caller sets it back
  // to 0 when that reply is read. One thread, as every use of the socket.
  void SetStopGrace(uint32_t graceMs);

  // Waits up to timeoutMs for the handle: kind 1 writable, 2 readable, 3 urgent data. 0 ready,
  // 7 time-out, 1 stopping (see SetStopGrace), the socket error number of a failed wait; any
  // other kind returns the thread's last socket error at once. It watches the handle only: a reader
  // waits for input with WaitReadable, which also sees bytes read ahead or held by a TLS session.
  [[nodiscard]] int WaitSocket(int kind, uint32_t timeoutMs);
  // 9 at once for a time-out of 0; 0 at once when bytes are read ahead or the TLS session holds
  // decrypted bytes; else WaitSocket(2) with 7 reported as 9.
  [[nodiscard]] int WaitReadable(uint32_t timeoutMs);
  // 10 at once for a time-out of 0; else WaitSocket(1) with 7 reported as 10.
  [[nodiscard]] int WaitWritable(uint32_t timeoutMs);

  // Sends the whole buffer (through the TLS session when there is one) within timeoutMs. 0 sent
  // (also for a null buffer or length 0), 10 time-out, 1 stopping, 11 the TLS peer closed, 8 the
  // TLS session failed, else the socket error number (10054 reset ...). A time-out of 0 waits for
  // no peer: what the system's send buffer cannot take at once makes it grow once (a last line
  // behind replies the peer has not read yet), and what it still cannot take is not sent (10).
  [[nodiscard]] int SendAll(const void* data, uint32_t length, uint32_t timeoutMs);

  // One receive of at most size bytes (bytes read ahead first); countOut holds the count. 0 data
  // received (or size 0, which reads nothing); 11 the peer
  // closed; 10035 nothing there yet (also a TLS session that needs more bytes); 8 the TLS session
  // failed; 10040 a datagram longer than size; else the socket error number.
  [[nodiscard]] int ReceiveOnce(void* buffer, uint32_t size, uint32_t& countOut);
  // Receives until size bytes are in (stream) or the first data arrived (datagram), within
  // timeoutMs. countOut holds every byte received, also when the result is not 0. 0, 9 time-out,
  // 1 stopping, or a code of ReceiveOnce (11 when the peer closed early). A datagram socket that
  // has waited once returns the code of its next receive (0 or 10035).
  [[nodiscard]] int ReceiveWithTimeout(void* buffer, uint32_t size, uint32_t& countOut,
                                       uint32_t timeoutMs);
  // The bytes that have arrived on the connection and that no reader has taken yet: those read
  // ahead, those the TLS session holds decrypted, and those the system holds for the handle
  // (still encrypted on a TLS connection).
  uint64_t UnreadInput() const;
  // ReceiveWithTimeout of exactly size bytes within 60 seconds: its code, else 118 when fewer
  // bytes arrived, else 0.
  [[nodiscard]] int ReceiveExact(void* buffer, uint32_t size, const uint64_t* options);

  // ---- Lines and blocks ----
  //
  // Stream sockets read through a read-ahead buffer: a reader takes only the bytes of its line,
  // block or message data, and what the peer pipelined behind them stays for the next reader.
  // ReceiveOnce, ReceiveWithTimeout and every reader below serve buffered bytes first.

  // Reads one line ending in CR LF into lineOut, without the CR LF and without any byte 0; a lone
  // LF (or CR) stays inside the line. 0 a line was read; 9 no complete line within timeoutMs;
  // 1 stopping; 11 the peer closed; 8 the TLS session failed; the socket error number; and
  // kStatusLineTooLong when the line has more than maxLength characters: the rest of that line
  // is then read and dropped (up to its CR LF, within the same time-out) so that the next read
  // starts on the following line. lineOut is empty on every failure. With options bit 0 the
  // line is logged ("< "), masked as LineSecrecy says. A guard (when set) may end the read with
  // its own code (see ReceiveGuard; receivedBytes counts the line's bytes).
  [[nodiscard]] int ReadLine(SharedString& lineOut, uint32_t timeoutMs, uint32_t maxLength,
                             const uint64_t* options, LineSecrecy secrecy = LineSecrecy::kPlain,
                             const ReceiveGuard& guard = {});

  // True when the last line ReadLine returned had a byte 0 left out of it: a command whose text
  // must not change (an address) is refused rather than taken without its byte 0.
  bool LastLineHadNul() const { return lastLineHadNul_; }

  // Sends every line followed by CR LF in one SendAll, logging each (options bit 0, masked).
  // The codes of SendAll.
  [[nodiscard]] int SendLines(const StringArray& lines, uint32_t timeoutMs,
                              const uint64_t* options);
  // Collects what the peer sends until it closes (at most maxLength bytes) into textOut
  // (replaced). 0 when the peer closed, and also when the text holds anything but spaces
  // whatever else ended the collection; else 9 (nothing within timeoutMs), 195 (data still
  // arriving when timeoutMs passed), 1 stopping, or the receive's error. kStatusDataOverLimit
  // when more than maxLength bytes arrived (textOut holds the first maxLength).
  [[nodiscard]] int ReadUntilClosed(SharedString& textOut, uint32_t timeoutMs, uint32_t maxLength);
  // Reads and drops what the peer has sent so far (also the read-ahead). Returns the code of the
  // read that ended it (10035 nothing more pending, 11 the peer closed, an error), 0 when the run
  // flag is cleared, 195 after an hour of continuous input.
  [[nodiscard]] int DrainInput(const uint64_t* options);
  // Drops the bytes read ahead and returns their count. A TLS handshake calls it before it
  // starts: nothing received before the handshake may pass for protected data (RFC 3207
  // section 4.2).
  uint32_t DiscardBufferedInput();

  // Sends the rest of an open file in 65536-byte blocks within timeoutMs per block and the
  // session deadline of its size (FileSessionDeadlineMs). 0, 1 stopping, or the code of SendAll.
  [[nodiscard]] int SendFile(DiskFile& file, uint32_t timeoutMs);
  // Opens the file at path for reading and sends it with SendFile; 22 when it cannot be opened.
  [[nodiscard]] int SendFileByPath(const SharedString& path, uint32_t timeoutMs);

  // Receives SMTP message data (RFC 5321 section 4.1.1.4) into the open file up to the line
  // that holds only "." and removes the transparency dots (section 4.5.2). The data ends only at
  // CR LF "." CR LF, or "." CR LF at the very start; a dot is removed only at the start of a
  // line after CR LF. Bytes after the end stay for the next reader. Each wait for input lasts at
  // most readTimeoutMs and all of it sessionTimeoutMs; rate (bytes per second, 0 none) throttles
  // the transfer. The file takes at most dataLimit bytes; the rest is read to its end without
  // storing and kStatusDataOverLimit is returned. A file write that fails also reads on to the end
  // and then gives 33. Results: 0; 9 a wait ran out; 195 the session time ran out; 1 stopping; 11,
  // 8 or a socket error number for a broken connection. The file's write buffer is used and
  // written out in any case; closing (or deleting) the file is the caller's.
  // Called with the bytes a receive stores, in order, as they are stored.
  using StoredBytesObserver = std::function<void(const uint8_t* bytes, uint32_t size)>;

  // observer (when set) sees every byte stored; a guard (when set) may end the receive with its
  // own code (ReceiveGuard).
  [[nodiscard]] int ReceiveMessageData(DiskFile& file, uint32_t readTimeoutMs,
                                       uint32_t sessionTimeoutMs, uint32_t rate, uint64_t dataLimit,
                                       const StoredBytesObserver& observer = {},
                                       const ReceiveGuard& guard = {});
  // Receives exactly count bytes into the open file in reads of at most blockSize bytes (BDAT
  // chunks, HTTP bodies). The file takes at most dataLimit bytes; the rest of the count is read
  // without storing and kStatusDataOverLimit is returned; a failed write reads on to the count as
  // well and then gives 21. Results: 0; 9 a read ran out; 195 the session time ran out (also after
  // a good read); 1 stopping; 11, 8 or a socket error number. The write buffer is written out in
  // any case. observer (when set) sees every byte stored; guard as ReceiveCountedBlocks.
  [[nodiscard]] int ReceiveToFile(DiskFile& file, uint64_t count, uint32_t blockSize,
                                  uint32_t readTimeoutMs, uint32_t sessionTimeoutMs, uint32_t rate,
                                  uint64_t dataLimit, const StoredBytesObserver& observer = {},
                                  const ReceiveGuard& guard = {});

  // Called with each block of a counted receive; last is set for the block that completes the
  // count. Returns 0 to go on, or a code: the handler is not called again, the rest of the count
  // is read and dropped, and the receive returns that code.
  using ReceivedBlockHandler = std::function<int(uint8_t* block, uint32_t size, bool last)>;

  // How a counted receive treats its session time-out: kSessionCode reports a read that ran out
  // after the session time as 195 (and ends with 195 once it has passed, even after a good read);
  // kReadCode leaves the read's own code 9.
  enum class SessionRule { kSessionCode, kReadCode };

  // The loop behind the counted receives: reads count bytes in blocks of at most blockSize
  // (65536 for 0), each read within the smaller of readTimeoutMs and the rest of
  // sessionTimeoutMs, throttled by rate (0 none), and hands every block to the handler. 0 when
  // the count is in and the handler took every block; the handler's first code; else the code of
  // the failed read (9, 195 under kSessionCode, 1, 11, 8 or a socket error number). With a guard
  // (ReceiveGuard) a block is filled from whatever arrives, readTimeoutMs bounds each wait for
  // the next bytes instead of the whole block, and the guard's code ends the receive.
  [[nodiscard]] int ReceiveCountedBlocks(uint64_t count, uint32_t blockSize, uint32_t readTimeoutMs,
                                         uint32_t sessionTimeoutMs, uint32_t rate, SessionRule rule,
                                         const ReceivedBlockHandler& handler,
                                         const ReceiveGuard& guard = {});

  // ---- HTTP connections (socket_http.cpp) ----

  // One TCP connection to the endpoint within 300 seconds, with the TLS handshake when the
  // endpoint's option word asks for it, and writable. 0; the start-up error of the socket layer;
  // 18 the connection failed (time-out) or did not become writable; 1 stopping; the client TLS
  // status (160) when TLS is asked for but not ready; the codes of ConnectViaProxy and
  // StartTlsHandshake.
  [[nodiscard]] int OpenHttpConnection(const NetEndpoint& endpoint, const uint64_t* options);
  // Connects for one HTTP request: to the proxy when its port is not 0, else to the target; for
  // a TLS target behind a proxy through a CONNECT tunnel (202 when the proxy refuses it) with the
  // handshake inside. The codes of OpenHttpConnection and SendConnectRequest.
  [[nodiscard]] int ConnectHttp(const NetEndpoint& target, const NetEndpoint& proxy,
                                const uint64_t* options);

  // One datagram to the address and port; sentOut 0 on error. 0 or the socket error number.
  [[nodiscard]] int SendToIpv4(const void* data, uint32_t length, uint32_t& sentOut,
                               uint32_t address, int port);
  [[nodiscard]] int SendToIpv6(const void* data, uint32_t length, uint32_t& sentOut,
                               const Ipv6Bytes& address, int port);
  // One datagram with its sender's address and port (stored only when the sender's address is of
  // the family asked for). 0, 11 for an empty datagram, 10040 for one longer than size, else the
  // socket error number; countOut 0 on failure.
  [[nodiscard]] int ReceiveFromIpv4(void* buffer, uint32_t size, uint32_t& countOut,
                                    uint32_t& addressOut, int& portOut);
  [[nodiscard]] int ReceiveFromIpv6(void* buffer, uint32_t size, uint32_t& countOut,
                                    Ipv6Bytes& addressOut, int& portOut);
  // Sends one datagram to the IPv4 address and port once the socket is writable (within
  // timeoutMs). Without a handle a UDP socket is made for this one send and closed again
  // afterwards, whatever the result. 0, 10 for a time-out (a time-out of 0 gives 10 at once),
  // 1 stopping, else the socket error number.
  [[nodiscard]] int SendDatagram(const void* data, uint32_t length, uint32_t address, int port,
                                 uint32_t timeoutMs);
  // The same to an address of either family (an IPv6 socket reaches an IPv4 peer only through
  // its IPv4-mapped address).
  [[nodiscard]] int SendDatagram(const void* data, uint32_t length, const IpAddress& address,
                                 int port, uint32_t timeoutMs);

  // ---- One-shot exchanges (connect.cpp) ----
  // ConnectViaProxy (net/connect.h), SendAll of the request, one ReceiveWithTimeout into reply
  // (a UDP answer is one datagram; a TCP reply fills the buffer or ends with the peer's close,
  // 11, or the time-out, 9), then always Close with the time-out as linger. replyCountOut holds
  // the bytes received. Returns the first error, else 0.
  [[nodiscard]] int QueryOnce(const NetEndpoint& endpoint, uint32_t timeoutMs, const void* request,
                              uint32_t requestLength, void* reply, uint32_t replySize,
                              uint32_t& replyCountOut, const uint64_t* options);
  // ConnectViaProxy, SendAll of the data, then always Close with the time-out as linger. Returns
  // the first error, else 0.
  [[nodiscard]] int SendOnce(const NetEndpoint& endpoint, uint32_t timeoutMs, const void* data,
                             uint32_t length, const uint64_t* options);

  // ---- ICMP echo (icmp_echo.cpp) ----
  // Opens an ICMP socket (transport kind 4) toward the target through ConnectViaProxy: the host is
  // resolved when it has no address and the socket is made for the first usable one. 0 or the
  // code of ConnectViaProxy.
  [[nodiscard]] int OpenIcmp(const HostAddresses& target, uint32_t timeoutMs);
  // OpenIcmp, then count echo requests (sequence 1 to count, one random identifier) to the first
  // IPv4 (IPv6) address of the target, each waiting up to timeoutMs for its reply; every accepted
  // reply (echo reply or time-exceeded, icmp_echo.h) appends its EchoReplyText to repliesOut. A
  // time-out goes on with the next request; a send or receive error ends the pings. 0 when a
  // reply was recorded, else the last code (7 time-out, OpenIcmp's code, a socket error number).
  // PingIpv6 sets the unicast hop limit to 128 first and records every reply with 32 bytes and
  // 128 hops.
  [[nodiscard]] int PingIpv4(const HostAddresses& target, uint32_t count, uint32_t timeoutMs,
                             StringArray& repliesOut);
  [[nodiscard]] int PingIpv6(const HostAddresses& target, uint32_t count, uint32_t timeoutMs,
                             StringArray& repliesOut);

  // ---- Listening (listen.cpp) ----
  // Accepts one connection on this listener (either family; an IPv4 peer of an IPv6 listener
  // arrives IPv4-mapped). With wait, first waits in one-second slices until one is pending.
  // handleOut is the new non-blocking handle; peer becomes one entry named with the peer's
  // address text. 0, 1 stopping, else the socket error number (10035 nothing pending).
  [[nodiscard]] int AcceptIpv4(SocketHandle& handleOut, HostEntry& peer, bool wait);
  [[nodiscard]] int AcceptIpv6(SocketHandle& handleOut, HostEntry& peer, bool wait);
  // Zero-fills the buffer, then waits in two-second slices for one IPv4 datagram and receives it
  // into the whole buffer with its sender. 0; 11 an empty datagram; 10040 one longer than the
  // buffer; 1 when the run flag is cleared; else the socket error number.
  [[nodiscard]] int ReceiveDatagram(ByteBuffer& buffer, uint32_t& countOut, uint32_t& addressOut,
                                    int& portOut);
  // The same with the sender's address of either family (an IPv4 peer of a dual-stack IPv6
  // socket arrives IPv4-mapped).
  [[nodiscard]] int ReceiveDatagram(ByteBuffer& buffer, uint32_t& countOut, IpAddress& senderOut,
                                    int& portOut);
  // The local HostEntry for a listen address: the machine's names for either any-address, else
  // one entry holding the address and named by its reverse lookup (its text when that fails).
  // Returns 0.
  int SetLocalHostFromAddress(const IpAddress& address);
  // The local HostEntry becomes LocalHostNames (net/listen.h). Returns 0.
  int SetLocalHostNames();
  // For either any-address a copy of hosts; otherwise the first host of hosts holding the
  // address as its only entry (unchanged when none holds it). Returns 0.
  int SetLocalHostFrom(const HostEntry& hosts, const IpAddress& address);
  // Renames the first local entry (nothing without entries).
  void SetLocalHostName(const SharedString& name);

  // One log line: the connection-number prefix (unless options bit 2) and the text.
  void WriteLog(const SharedString& text, const uint64_t* options) const;
  // Only when options bit 0 is set: the prefix (unless bit 2), "> " or "< ", the text.
  void LogSent(const SharedString& text, const uint64_t* options) const;
  void LogReceived(const SharedString& text, const uint64_t* options) const;

  // The handle, kNoSocketHandle when there is none.
  SocketHandle Handle() const { return handle_; }

  bool HasHandle() const { return handle_ != kNoSocketHandle; }

  uint32_t ConnectionNumber() const { return connectionNumber_; }

  void SetConnectionNumber(uint32_t number) { connectionNumber_ = number; }

  bool IsDatagram() const { return datagram_ != 0; }

  bool IsIpv6() const { return ipv6_ != 0; }

  // The host connected to (the target or the SOCKS proxy), the peer of an accepted connection,
  // and the local names and addresses of a listener and its connections.
  HostEntry& Remote() { return remote_; }

  const HostEntry& Remote() const { return remote_; }

  HostEntry& Peer() { return peer_; }

  const HostEntry& Peer() const { return peer_; }

  HostEntry& Local() { return local_; }

  const HostEntry& Local() const { return local_; }

  // SOCKS proxy settings (the password in plain text, unscrambled by the caller).
  const SharedString& SocksHost() const { return socksHost_; }

  uint32_t SocksPort() const { return socksPort_; }

  const SharedString& SocksUser() const { return socksUser_; }

  const SharedString& SocksPassword() const { return socksPassword_; }

  // The proxy port stays 1080 unless set here (a proxy on another port; the tests' proxies).
  void SetSocksPort(uint32_t port) { socksPort_ = port; }

  void SetSocksProxy(const SharedString& host, const SharedString& user,
                     const SharedString& password) {
    socksHost_ = host;
    socksUser_ = user;
    socksPassword_ = password;
  }

  // Revocation settings of the TLS certificate checks.
  const SharedString& RevocationFolder() const { return revocationFolder_; }

  const SharedString& RevocationProxy() const { return revocationProxy_; }

  uint32_t VerboseRevocation() const { return verboseRevocation_; }

  void SetRevocation(const SharedString& folder, const SharedString& proxy, uint32_t verbose) {
    revocationFolder_ = folder;
    revocationProxy_ = proxy;
    verboseRevocation_ = verbose;
  }

  uint32_t CertCheckOptions() const { return certCheckOptions_; }

  void SetCertCheckOptions(uint32_t options) { certCheckOptions_ = options; }

  // The TLS session (owned by this object; freed by Close and Reset), null while plain.
  ssl_st* TlsSession() const { return tls_; }

  // Attaches a session that the handshake made for this handle; the object owns it from now on.
  // A session attached before is freed without close_notify (null just drops it). Bytes read
  // ahead in plain text are dropped.
  void AttachTlsSession(ssl_st* session);

  uint32_t TlsAttempts() const { return tlsAttempts_; }

  // What the peer checks of the last client handshake found (net/tls_peer_check.h); "not
  // checked" before a handshake, after one without a hook or without a peer certificate.
  const TlsPeerOutcome& PeerOutcome() const { return peerOutcome_; }

  void SetPeerOutcome(const TlsPeerOutcome& outcome) { peerOutcome_ = outcome; }

  void CountTlsAttempt() { ++tlsAttempts_; }

  // True while fewer than three client handshakes were tried on this object: the SMTP client
  // starts STARTTLS only then (each attempt uses the next client context).
  bool CanRetryTls() const { return tlsAttempts_ < 3; }

  // The protocol version of the session: "TLSv1", "TLSv1.1", "TLSv1.2", "TLSv1.3", "SSLv3" ...,
  // "unknown" for another number or without a session.
  SharedString TlsVersionName() const;
  // Without a session false, nothing changed. Otherwise lineOut becomes the localized "<version>,
  // <cipher> with <bits> bit encryption" and "(<version>:<cipher>:<bits>)" is appended to
  // shortText (for the Received trace field); true.
  bool CipherDescription(SharedString& lineOut, SharedString& shortText) const;

private:
  int Ping(const HostAddresses& target, bool ipv6, uint32_t count, uint32_t timeoutMs,
           StringArray& repliesOut);
  int ConnectTo(const IpAddress& address, int port, uint32_t timeoutMs);
  void ClearTextsAndHosts();
  // Frees a TLS session and closes a handle still held, without linger (before a new handle).
  void DropHandle();
  int ReceiveFrom(void* buffer, uint32_t size, uint32_t& countOut, IpAddress& senderOut,
                  int& portOut);
  // Sends once (TLS or plain): 0 with sentOut, or a code as SendAll returns it (10035 to wait).
  int SendSome(const void* data, uint32_t length, uint32_t& sentOut);
  bool TlsHasPending() const;
  // True when a read would find bytes at once: the read-ahead or the TLS session holds some.
  bool HasBufferedInput() const;
  // One receive straight from the handle or the TLS session (ReceiveOnce without the read-ahead).
  int ReceiveDirect(void* buffer, uint32_t size, uint32_t& countOut);
  // One receive into the empty read-ahead: 0 with bytes buffered, or the code of ReceiveDirect.
  int FillReadAhead();
  // Waits for input after a read that would block: yields, then 1 stopping, 9 when nothing is
  // left of timeoutMs, else WaitReadable of it.
  int AwaitInput(uint32_t timeoutMs);
  // AwaitInput in slices of at most a second while a guard is set, asking it after each slice
  // with the time waited and receivedBytes: the guard's code, or that of AwaitInput.
  int AwaitInputGuarded(uint32_t timeoutMs, const ReceiveGuard& guard, uint64_t receivedBytes);
  // Fills the block with exactly size bytes from whatever arrives, each wait for more within
  // readTimeoutMs and the rest of sessionTimeoutMs since sessionStart, asking the guard (set)
  // after every read and wait; totalBefore counts the receive's bytes before this block.
  // countOut holds the bytes taken. 0, the guard's code, or a code of ReceiveWithTimeout.
  int FillBlockGuarded(uint8_t* block, uint32_t size, uint32_t& countOut, uint32_t readTimeoutMs,
                       uint32_t sessionStart, uint32_t sessionTimeoutMs, uint64_t totalBefore,
                       const ReceiveGuard& guard);
  // True when a stop request ends a wait now: the run flag is cleared and no stop grace is set,
  // or the grace has passed since a wait first saw the stop.
  bool StopEndsWait();
  // WaitSocket while a stop grace is set: slices of at most a second and of what is left of the
  // grace once the stop was seen.
  int WaitSocketThroughStop(int kind, uint32_t timeoutMs);

  uint32_t BufferedCount() const { return readEnd_ - readStart_; }

  const uint8_t* BufferedBytes() const { return readAhead_.get() + readStart_; }

  void ConsumeBuffered(uint32_t n) { readStart_ += n; }

  void FreeTlsSession(bool notifyPeer);
  SharedString LogPrefix(const uint64_t* options) const;

  SocketHandle handle_ = kNoSocketHandle;
  uint32_t connectionNumber_ = 0;
  uint32_t datagram_ = 0;
  int32_t ipv6_ = 0;
  HostEntry remote_;
  HostEntry peer_;
  HostEntry local_;
  SharedString socksHost_;
  uint32_t socksPort_ = kDefaultSocksPort;
  SharedString socksUser_;
  SharedString socksPassword_;
  SharedString revocationFolder_;
  SharedString revocationProxy_;
  uint32_t verboseRevocation_ = 0;
  uint32_t certCheckOptions_ = kDefaultCertCheckOptions;
  ssl_st* tls_ = nullptr;
  uint32_t tlsAttempts_ = 0;
  TlsPeerOutcome peerOutcome_;
  std::unique_ptr<uint8_t[]> readAhead_; // kReadAheadSize bytes once a stream read needs it
  uint32_t readStart_ = 0;
  uint32_t readEnd_ = 0;
  uint32_t stopGraceMs_ = 0;  // SetStopGrace
  bool stopSeen_ = false;     // a wait saw the stop while the grace was set
  uint32_t stopSeenTick_ = 0; // when
  bool lastLineHadNul_ = false;
};

// True when code is non-zero and either 1 to 18 or above 9999: the connection is broken (drop
// it) rather than refused by the peer.
bool IsTransportError(int code);

} // namespace brask
