// The ClamAV daemon client: one TCP connection per file, the command "SCAN <path>" with CR LF,
// the reply read until the daemon closes the connection, and the verdict taken from the reply's
// end. The daemon reads the file itself, so it must be able to open the server's spool files
// under the path sent.
//
// Every wait is a sliced wait of the network layer (net/sliced_wait.h) that ends within one slice
// when the run flag is cleared. The functions use the caller's Socket; they may run in many
// threads at once, each with its own Socket.
#pragma once

#include "foundation/shared_string.h"
#include "net/net_endpoint.h"

#include <cstdint>

namespace brask {

class ConfigStore;
class Socket;

// The waits of one exchange, in milliseconds.
struct ClamAvTimeouts {
  uint32_t connectMs = 300000;
  uint32_t writableMs = 300000;
  uint32_t sendMs = 20000;
  uint32_t readMs = 20000; // the whole reply, up to the daemon's close
  uint32_t lingerMs = 60000;
};

// The waits every exchange uses from now on (the defaults above until set). Tests shorten them so
// that a daemon that never answers need not hold a test for 20 seconds. Any thread.
void SetClamAvTimeouts(const ClamAvTimeouts& timeouts);
ClamAvTimeouts CurrentClamAvTimeouts();

// The longest reply kept; a daemon that sends more has failed the exchange.
constexpr uint32_t kClamAvReplyLimit = 65536;

// The daemon's endpoint from "VirusScannerClamAVHost" and "VirusScannerClamAVPort": TCP, option
// word 0, the host without addresses (the connection resolves it).
NetEndpoint ClamAvEndpoint(const ConfigStore& config);
// The connection option word: the IPv4-first address order, and the dialogue logged when debug
// is set.
uint64_t ClamAvOptions(bool debug);

// Connects the socket to the endpoint (directly or through the socket's proxy) and waits until it
// is writable. 0 connected; the start-up error of the network layer; 233 when no connection was
// possible (none within the time-out, or refused or unreachable: any socket error of the connect)
// or it did not become writable; 1 stopping; else the code of the connection (3 host not
// resolved, a proxy's refusal).
[[nodiscard]] int ConnectClamAv(Socket& socket, const NetEndpoint& endpoint,
                                const uint64_t* options);
// Sends the command word, a blank and the argument (the blank and argument only when the argument
// is not blank) with CR LF, then reads until the daemon closes. 0 with replyOut set to the reply
// without one trailing LF and then one trailing CR; else the send code, the read code (9 nothing
// within the time-out, 1 stopping), 11 for a close without any reply, or kStatusDataOverLimit.
// With options bit 0 the command line and the reply are logged.
[[nodiscard]] int SendClamAvCommand(Socket& socket, const SharedString& command,
                                    const SharedString& argument, SharedString& replyOut,
                                    const uint64_t* options);
// One complete exchange: connect, command and reply, then close with the linger time whatever
// happened. With options bit 0 the "opened" and "closed" lines are logged, and the error text of a
// failure between them. 0 with replyOut set, else the failure's code (replyOut untouched).
[[nodiscard]] int RunClamAvCommand(Socket& socket, const NetEndpoint& endpoint,
                                   const SharedString& command, const SharedString& argument,
                                   SharedString& replyOut, uint64_t options);
// RunClamAvCommand with "SCAN" and the file's full path.
[[nodiscard]] int ClamAvScanFile(Socket& socket, const NetEndpoint& endpoint,
                                 const SharedString& path, SharedString& replyOut,
                                 uint64_t options);

// True when the reply reports a virus: it ends (trailing white space left aside) in a blank and
// "FOUND". The name is the text before that, trimmed, after its last ':' (so the colon of a drive
// letter in the path does not count) with leading white space removed; without any ':' the whole
// trimmed text. A reply that holds "FOUND" anywhere else (a folder of that name) reports nothing.
bool ParseClamAvReply(const SharedString& reply, SharedString& nameOut);
// True when the reply reports a clean file: it ends (trailing white space left aside) in a blank
// and "OK". Any reply that is neither clean nor a virus ("... ERROR", a size limit) is a failed
// exchange.
bool ClamAvReplyIsClean(const SharedString& reply);

} // namespace brask
