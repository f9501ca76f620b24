// Sending files over a connected Socket: in plain or RC4-enciphered 64 KB blocks, or as SMTP
// message data with CR LF line ends, dot-stuffing and the final "." line; the bytes-per-second
// throttle that the file senders and receivers share; and the session deadline of a file transfer.
//
// Each function runs in its caller's thread on a Socket that only that thread uses.
#pragma once

#include "foundation/shared_string.h"
#include "net/socket.h"

#include <cstdint>

namespace brask {

class DiskFile;

// Bytes read from a file for one send.
constexpr int32_t kFileSendBlockSize = 65536;

// The whole time a file of the size may take to send: 300000 ms plus 1000 ms for every whole 100
// bytes (at most the largest 32-bit time-out).
uint32_t FileSessionDeadlineMs(uint64_t fileSize);

// Keeps a transfer to rate bytes per second: when bytesSoFar moved in elapsedMs exceed the rate,
// pauses (through the tick source, in slices of at most one second, at most 10 seconds in all,
// ending early when the run flag is cleared) until the time they should have taken. Pauses of
// 10 ms or less are skipped; a rate of 0 never pauses.
void ThrottleTransfer(uint32_t rate, uint32_t elapsedMs, uint64_t bytesSoFar);

// Sends the rest of the open file in 65536-byte blocks, enciphered with RC4 keyed from key when
// encipher is set (one key stream over all blocks), throttled to rate bytes per second (0 none).
// Each send gets the smaller of timeoutMs and the rest of the file's session deadline.
// A stop request is honoured before a block, never after the last one (the peer may have taken the
// whole file). 0 at the end of the file; 22 when the file ended before the size it had at the
// start (a failed read, or cut short meanwhile); 1 stopping; else the code of SendAll (10 time-out
// ...).
[[nodiscard]] int SendFileInBlocks(Socket& socket, DiskFile& file, bool encipher,
                                   const SharedString& key, uint32_t timeoutMs, uint32_t rate);

// The size of the whole open file with every line end made CR LF (see SendFileWithCrLf): false
// when it cannot be positioned. The file stands at its start again afterwards.
[[nodiscard]] bool MeasureCrLfSize(DiskFile& file, uint64_t& sizeOut);
// Sends the rest of the open file with every bare CR and bare LF made CR LF (RFC 5321 section
// 2.3.8; no dot-stuffing: a counted BDAT chunk, RFC 3030), throttled to rate bytes per second.
// Each send gets the smaller of timeoutMs and the rest of the file's session deadline; a stop
// request is honoured before a block, never after the last one. 0; 22 when the file ended before
// the size it had at the start; 1 stopping; else the code of SendAll.
[[nodiscard]] int SendFileWithCrLf(Socket& socket, DiskFile& file, uint32_t timeoutMs,
                                   uint32_t rate);

// Sends the message file at path as SMTP message data: every line end as CR LF (a bare CR or LF
// becomes CR LF, RFC 5321 section 2.3.8), dots that begin a line doubled, CR LF added when the
// data do not end with one (an empty file is an empty line), then the line ".". The file is
// opened only when the name is a regular file (DiskFile::OpenRegularForReading) and closed again.
// 0; 22 when the file cannot be opened (with options bit 34 the "." line alone is sent instead and
// its code returned) or ends before the size it had when opened (a failed read, or cut short
// meanwhile: the "." line is not sent, and the caller must close the connection, since the peer
// takes everything until then as message text); 1 stopping; 195 the session deadline of the file
// passed; else the code of SendAll.
[[nodiscard]] int SendFileAsMessageData(Socket& socket, const SharedString& path,
                                        uint32_t timeoutMs, uint32_t rate, const uint64_t* options);

} // namespace brask
