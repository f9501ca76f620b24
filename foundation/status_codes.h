// The program's own status codes. Every operation that can fail returns an int: 0 is success,
// 1..233 are the codes below, and socket failures are the Winsock numbers 10004..11004 (made from
// errno by one table in the network layer). ErrorText (message texts) is the only code-to-text
// path.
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
constexpr int kStatusWriteReceivedData = 33; // SMTP message data could not be stored
constexpr int kStatusSpoolCreateFile = 31;   // a new spool file could not be created
constexpr int kStatusSpoolWriteFile = 33;    // a copy into a new spool file failed
constexpr int kStatusOpenFile = 22;
// Code 32 ("Unable to open file"): a file to receive into or to send from could not be opened.
constexpr int kStatusOpenBdatFile = 32; // the file of a chunked message could not be opened again
constexpr int kStatusOpenMessageToSend = 32; // the SMTP client cannot open the message to send
constexpr int kStatusWalkBinHexWrite = 25;   // the message parser could not write a part copy
constexpr int kStatusWalkCreateFile = 29;    // the message parser could not make a part file
constexpr int kStatusOpenMessage = 48;       // the message file to parse cannot be opened
constexpr int kStatusParse = 40;
constexpr int kStatusCreateThread = 41;
constexpr int kStatusCreateThread2 = 42;
constexpr int kStatusNoSendTo = 46;
constexpr int kStatusNoToAddress = 185;
constexpr int kStatusInvalidTo = 186;
constexpr int kStatusInvalidCc = 187;
constexpr int kStatusNoSendTo2 = 188;

// MIME writer
constexpr int kStatusWriterCreateFile = 26; // the message file or a temporary file
constexpr int kStatusWriterOpenFile = 27;   // a part file to put into the message
constexpr int kStatusWriterWriteFile = 28;
constexpr int kStatusWriterCompress = 31; // the temporary file of a compression, or zlib
constexpr int kStatusCreateSmime = 55;

// Message handling and SMTP policy
constexpr int kStatusPermanentProblem = 60;
constexpr int kStatusTemporaryProblem = 61;
constexpr int kStatusExpandData = 62;
// Decompressed data would pass the size limit the caller set (deflate transfer encodings, the
// compressed transfer between two gateways).
constexpr int kStatusInflateLimit = 220;
constexpr int kStatusRescheduled = 65;
constexpr int kStatusRelayDenied = 66;
constexpr int kStatusAccessDenied = 67;
constexpr int kStatusSizeLimit = 68;
constexpr int kStatusGreylisting = 79;
constexpr int kStatusTooManyRecipients = 84;

// Answers of the SMTP server's policy (the callback interface of the ESMTP engine), beside the
// ones above that other layers share.
constexpr int kStatusMessageNotStored = 63;
constexpr int kStatusSenderDomainNotFound = 69;
constexpr int kStatusSpamAccessDenied = 71;
constexpr int kStatusStartTlsFirst = 72;
constexpr int kStatusSenderIpNoPtr = 73;
constexpr int kStatusHeloResolveFailed = 74;
constexpr int kStatusHeloNotFound = 75;
constexpr int kStatusSenderDomainRetries = 76;
constexpr int kStatusUserUnknown = 77;
constexpr int kStatusBlankSender = 78;
constexpr int kStatusIpAccessDenied = 80;
constexpr int kStatusAddressAccessDenied = 81;
constexpr int kStatusSpfAccessDenied = 82;
constexpr int kStatusCountryAccessDenied = 83;
constexpr int kStatusAutoIpAccessDenied = 85;
constexpr int kStatusSenderCallbackFailed = 87;
constexpr int kStatusSelfSendingSpam = 88;
constexpr int kStatusSignalHostRefused = 155;
constexpr int kStatusSignalNotImplemented = 156;
constexpr int kStatusSignalInvalid = 157;
constexpr int kStatusAwlHostRefused = 178;
constexpr int kStatusAwlNotListed = 179;
// The SMTP server does not know the command (reply 590, or an unrecognized-command answer to BDAT).
constexpr int kStatusUnknownCommand = 177;

// DNS
constexpr int kStatusDnsNoServers = 2; // an empty DNS server list (its text is "Unknown Error")
constexpr int kStatusInvalidNameServer = 90;
constexpr int kStatusInvalidDomain = 91;
constexpr int kStatusDnsConnect = 92;
constexpr int kStatusDnsNoResponse = 93;
constexpr int kStatusNoMx = 94;
constexpr int kStatusDnsMailHostName = 96;    // neither an MX record nor an address of the domain
constexpr int kStatusDnsNoRecords = 97;       // no record, or none of the kind asked for
constexpr int kStatusDnsAnswerNull = 98;      // a TCP answer announced a length of 0
constexpr int kStatusDnsAnswerShort = 99;     // shorter than the query, or cannot be parsed
constexpr int kStatusDnsFormatError = 100;    // RCODE 1, or a TXT record of over 1000 strings
constexpr int kStatusDnsServerFailure = 101;  // RCODE 2
constexpr int kStatusDnsNotImplemented = 102; // RCODE 4
// RCODE 5; a forward lookup that asked nobody; a name other than "localhost"
constexpr int kStatusDnsRefused = 103;
constexpr int kStatusDnsUnknownError = 104; // wrong ID, or an RCODE above 5 without TC
constexpr int kStatusDnsNxDomain = 105;
constexpr int kStatusDnsNameError = 106; // RCODE 3 from one query
constexpr int kStatusMxLocalhost = 107;
// a host name that does not exist; no name of a list resolved
constexpr int kStatusDnsNoHost = 108;
constexpr int kStatusSenderDomainResolve =
    70; // a blank sender domain ("sender domain must resolve")

// SOCKS
constexpr int kStatusSocks4Connect = 110; // also: SOCKS4 user id too long to send
constexpr int kStatusSocks4NoResponse = 111;
constexpr int kStatusSocks4Incomplete = 112;
constexpr int kStatusSocks4Failed = 113;
constexpr int kStatusSocksTargetConnect = 114;
constexpr int kStatusSocks4Identd = 115;
constexpr int kStatusSocks4Unknown = 116;
constexpr int kStatusSocks5Connect = 117;    // also: SOCKS5 user, password or target too long
constexpr int kStatusSocks5NoResponse = 118; // also the short-read code of the transport layer
constexpr int kStatusShortRead = 118;
constexpr int kStatusSocks5GeneralFailure = 119; // reply codes 1..8 give 119..126
constexpr int kStatusSocks5Unknown = 127;
constexpr int kStatusSocks5BadMethod = 128;
constexpr int kStatusSocks5AuthFailed = 129;
constexpr int kStatusSocks5BadAddressType = 130;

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
// DANE (RFC 7672 section 2.2), also "TLS/SSL Problem: ...": the next hop's certificate matches
// none of its usable DNSSEC-authenticated TLSA records; or it has such records and no TLS session
// was made with it. Temporary: the mail waits (enhanced code 4.7.5).
constexpr int kStatusDaneMismatch = 168;
constexpr int kStatusDaneNoTls = 169;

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
constexpr int kStatusDkimOpenFile = 214;   // the signer could not open the key or message
constexpr int kStatusDkimCreateFile = 215; // the signed copy could not be created
constexpr int kStatusDkimWriteFile = 216;  // the signed copy could not be written

// Limits on what a peer sends
constexpr int kStatusLineTooLong = 231;     // a protocol line passed the length its reader allows
constexpr int kStatusDataOverLimit = 232;   // received data passed the size its reader allows
constexpr int kStatusHeaderOverLimit = 241; // a header block passed the size or field count allowed
constexpr int kStatusMimeTooDeep = 242;     // MIME parts nested deeper than the parser follows
constexpr int kStatusAuthCancelled = 243;   // the client answered "*" to an AUTH challenge
constexpr int kStatusAuthMalformed = 244;   // AUTH data that is not Base64 or not of its form
constexpr int kStatusAuthIdentityRefused = 245; // PLAIN asked to act for another identity
constexpr int kStatusDnsTooManyLookups = 246;   // an answer would need more lookups than allowed
constexpr int kStatusMessageLineTooLong = 247;  // a message line passed 998 octets
constexpr int kStatusDataTooSlow = 248;         // message data arrived below the least rate allowed
constexpr int kStatusSlotTakenOver = 249;       // the session's slot went to a new connection

// Virus scanner daemon
constexpr int kStatusClamAvConnectFailed = 233; // no connection to clamd, or not writable in time

// Files
constexpr int kStatusNotRegularFile = 240; // a durable write refused a FIFO, device or socket

// Dial-up link
constexpr int kStatusDialUpNoDial = 597;    // a use was counted without dialing
constexpr int kStatusDialUpJoined = 598;    // joined a link that is up, or uses remain
constexpr int kStatusDialUpNoLinks = 599;   // no link layer
constexpr int kStatusDialUpNoEntry = 623;   // the entry is not in the phone book
constexpr int kStatusDialUpCommand = 651;   // the link's up command failed
constexpr int kStatusDialUpNoAddress = 718; // the link did not come up in time

// Socket error numbers (the Winsock numbering, made from errno and resolver codes by
// foundation/platform/socket_error_numbers.h)
constexpr int kWsaInterrupted = 10004;
constexpr int kWsaBadFile = 10009;
constexpr int kWsaAccess = 10013;
constexpr int kWsaFault = 10014;
constexpr int kWsaInvalid = 10022;
constexpr int kWsaTooManyFiles = 10024;
constexpr int kWsaWouldBlock = 10035;
constexpr int kWsaInProgress = 10036;
constexpr int kWsaAlready = 10037;
constexpr int kWsaNotSocket = 10038;
constexpr int kWsaDestAddressRequired = 10039;
constexpr int kWsaMessageSize = 10040;
constexpr int kWsaProtoType = 10041;
constexpr int kWsaNoProtoOption = 10042;
constexpr int kWsaProtoNotSupported = 10043;
constexpr int kWsaSocketTypeNotSupported = 10044;
constexpr int kWsaOpNotSupported = 10045;
constexpr int kWsaPfNotSupported = 10046;
constexpr int kWsaAfNotSupported = 10047;
constexpr int kWsaAddressInUse = 10048;
constexpr int kWsaAddressNotAvailable = 10049;
constexpr int kWsaNetDown = 10050;
constexpr int kWsaNetUnreachable = 10051;
constexpr int kWsaNetReset = 10052;
constexpr int kWsaConnectionAborted = 10053;
constexpr int kWsaConnectionReset = 10054;
constexpr int kWsaNoBuffers = 10055;
constexpr int kWsaIsConnected = 10056;
constexpr int kWsaNotConnected = 10057;
constexpr int kWsaShutdown = 10058;
constexpr int kWsaTooManyRefs = 10059;
constexpr int kWsaTimedOut = 10060;
constexpr int kWsaConnectionRefused = 10061;
constexpr int kWsaLoop = 10062;
constexpr int kWsaNameTooLong = 10063;
constexpr int kWsaHostDown = 10064;
constexpr int kWsaHostUnreachable = 10065;
constexpr int kWsaNotEmpty = 10066;
constexpr int kWsaProcessLimit = 10067;
constexpr int kWsaUsers = 10068;
constexpr int kWsaDiskQuota = 10069;
constexpr int kWsaStale = 10070;
constexpr int kWsaRemote = 10071;
constexpr int kWsaSystemNotReady = 10091;
constexpr int kWsaVersionNotSupported = 10092;
constexpr int kWsaNotInitialised = 10093;
constexpr int kWsaHostNotFound = 11001;
constexpr int kWsaTryAgain = 11002;
constexpr int kWsaNoRecovery = 11003;
constexpr int kWsaNoData = 11004;
// An errno value that the table does not know (its text is "Unknown Error").
constexpr int kWsaUnmappedErrno = 10000;

} // namespace brask
