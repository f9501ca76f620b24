// Start and stop of the network layer, once per pass of the run routine: the socket layer, the TLS
// library and the IPv6 probe; and the process-wide network flag word.
//
// NetworkStartup and NetworkShutdown run in the run-routine thread while no other thread uses the
// network; the readers below may be called from any thread.
#pragma once

#include <cstdint>

namespace brask {

// Bits of the network flag word.
constexpr uint32_t kNetIpv6Sockets = 0x1;    // IPv6 sockets can be created (start-up probe)
constexpr uint32_t kNetIpv6LinkLocal = 0x2;  // the machine has a link- or site-local address
constexpr uint32_t kNetIpv6Native = 0x4;     // the machine has another (native) IPv6 address
constexpr uint32_t kNetIpv6Embedded = 0x8;   // the machine has an IPv4-embedded address
constexpr uint32_t kNetIpv6Tunnelled = 0x10; // the machine has a 6to4 or Teredo address

// Starts the socket layer (its result becomes NetworkStartupError), initialises the TLS library
// (OpenSSL 3 locks by itself and needs no lock table), makes the default client TLS contexts
// (net/tls_context.h: no CA file, default cipher list, force method 0) and probes for IPv6: bit
// 0x1 is set when an IPv6 socket can be opened and cleared otherwise. Failures are not reported
// here.
void NetworkStartup();

// When the TLS library was started: frees the TLS contexts (both TLS statuses become 0) and
// marks the library stopped (the library frees itself at process exit). Then clears bit 0x1,
// clears the connect resolver (net/host_resolve.h) and marks the socket layer stopped. The bits
// 0x2 to 0x10 stay. Safe without a previous start.
void NetworkShutdown();

// 0 when the socket layer was started, else the error its start returned. Listeners and clients
// test it before they open a socket. Stays 0 after a shutdown that followed a good start.
int NetworkStartupError();

// True between NetworkStartup and NetworkShutdown.
bool IsTlsLibraryStarted();

// The network flag word; adding and clearing bits (start-up and the survey of the machine's
// addresses only).
uint32_t NetworkFlags();
void AddNetworkFlags(uint32_t bits);
void ClearNetworkFlags(uint32_t bits);

} // namespace brask
