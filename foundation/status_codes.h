// The program's own status codes. Every operation that can fail returns an int: 0 is success,
// 1..216 are the codes below, and socket failures are the Winsock numbers 10004..11004 (made from
// errno by one table in the network layer). ErrorText (message texts) is the only code-to-text path.
#pragma once

namespace brask {

constexpr int kOk = 0;

// Stop, connections and sessions
constexpr int kStatusStopping = 1;
constexpr int kStatusHostNotResolved = 3;
constexpr int kStatusConnectError = 4;
constexpr int kStatusConnectFailed = 6;
constexpr int kStatusTimeout = 7;
constexpr int kStatusClientNotResponding = 8;
constexpr int kStatusReadTimeout = 9;
constexpr int kStatusSendTimeout = 10;
constexpr int kStatusPeerClosed = 11;
constexpr int kStatusDialUpFailed = 12;
constexpr int kStatusPop3ConnectFailed = 13;
constexpr int kStatusMailHostConnectFailed = 14;
constexpr int kStatusFtpConnectFailed = 15;
constexpr int kStatusImapConnectFailed = 16;
constexpr int kStatusOverQuota = 17;
constexpr int kStatusHttpConnectFailed = 18;

// Files, parsing, threads and message conversion
constexpr int kStatusCreateFile = 20;
constexpr int kStatusWriteFile = 21;
constexpr int kStatusOpenFile = 22;
constexpr int kStatusParse = 40;
constexpr int kStatusCreateThread = 41;
constexpr int kStatusCreateThread2 = 42;
constexpr int kStatusNoSendTo = 46;
constexpr int kStatusNoToAddress = 185;
constexpr int kStatusInvalidTo = 186;
constexpr int kStatusInvalidCc = 187;
constexpr int kStatusNoSendTo2 = 188;

// Message handling and SMTP policy
constexpr int kStatusPermanentProblem = 60;
constexpr int kStatusTemporaryProblem = 61;
constexpr int kStatusExpandData = 62;
constexpr int kStatusRescheduled = 65;
constexpr int kStatusRelayDenied = 66;
constexpr int kStatusAccessDenied = 67;
constexpr int kStatusSizeLimit = 68;
constexpr int kStatusGreylisting = 79;
constexpr int kStatusTooManyRecipients = 84;

// DNS
constexpr int kStatusInvalidNameServer = 90;
constexpr int kStatusInvalidDomain = 91;
constexpr int kStatusDnsConnect = 92;
constexpr int kStatusDnsNoResponse = 93;
constexpr int kStatusNoMx = 94;
constexpr int kStatusDnsNxDomain = 105;

// SOCKS
constexpr int kStatusSocks5NoResponse = 118; // also the short-read code of the transport layer
constexpr int kStatusShortRead = 118;

// Authentication
constexpr int kStatusNoAuthInEhlo = 136;
constexpr int kStatusAuthFailed = 137;

// TLS (160..167 read "TLS/SSL Problem: ...")
constexpr int kStatusTlsNotInitialised = 160;
constexpr int kStatusTlsConnect = 161;
constexpr int kStatusTlsCipher = 162;
constexpr int kStatusTlsNoCertificate = 163;
constexpr int kStatusTlsNoCommonName = 164;
constexpr int kStatusTlsCertificateFile = 165;
constexpr int kStatusTlsKeyFile = 166;
constexpr int kStatusTlsKeyMismatch = 167;

// Sessions, IPv6, HTTP and DKIM
constexpr int kStatusSessionTimeout = 195;
constexpr int kStatusNoIpv6 = 196;
constexpr int kStatusIpv6Prohibited = 197;
constexpr int kStatusProtocolNotSupported = 200;
constexpr int kStatusTooManyRedirects = 201;
constexpr int kStatusHttpPermanent = 202;
constexpr int kStatusDkimError = 210;
constexpr int kStatusDkimKey = 211;
constexpr int kStatusDkimSign = 212;
constexpr int kStatusDkimNoFrom = 213;

// Winsock numbers used by name outside the network layer
constexpr int kWsaConnectionReset = 10054;
constexpr int kWsaTimedOut = 10060;
constexpr int kWsaConnectionRefused = 10061;

} // namespace brask
