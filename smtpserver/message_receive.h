// Message reception of the SMTP server: the content of DATA (RFC 5321 section 4.1.1.4, dot-
// terminated), of BDAT chunks (RFC 3030) and of XBDATA (one zlib stream, RFC 1950, of a counted
// size, between two gateways) written into a new temporary message file "MSG?????.TMP" in the
// spool folder "MSG-IN", behind the Received trace field the server adds (RFC 5321 section 4.4).
//
// Every receiver reads with a 180-second wait per read and a 3600-second session limit (and asks
// the caller's guard, when given, whether to go on: Socket's ReceiveGuard), stores at
// most dataLimit bytes of message content and then reads the rest to its end without storing
// (kStatusDataOverLimit), so that a client can neither fill the disk nor have message text taken
// for commands. The finished file is synced before the receiver returns: the message is on disk
// before anyone acknowledges it. On any failure the partly written file is deleted.
//
// The functions run on the session thread; the file names are unique across threads.
#pragma once

#include "foundation/disk_file.h"
#include "foundation/shared_string.h"
#include "mailformat/message_structure.h"
#include "mailformat/spool_message.h"
#include "net/socket.h"

#include <cstdint>

namespace brask {

// The per-read wait and the whole-transfer limit of every receiver.
constexpr uint32_t kReceiveReadTimeoutMs = 180000;
constexpr uint32_t kReceiveSessionTimeoutMs = 3600000;
// Bytes read at once where the length is known.
constexpr uint32_t kReceiveBlockSize = 65536;
// The ceiling of a message when no size limit is announced: the largest size the 32-bit size
// fields of the control file and of OnMessageReceived can carry.
constexpr uint64_t kLargestMessageSize = 4294967295U;

// What the Received trace field of a session holds besides the message's recipients.
struct ReceivedTrace {
  SharedString versionText;  // "with ..."
  SharedString ownHostName;  // "by ..."
  SharedString peerText;     // "from ...": "<name> ([<address>])", blank for no peer entry
  bool tlsActive = false;    // adds "over TLS secured channel <shortTlsText>"
  SharedString shortTlsText; // "(<version>:<cipher>:<bits>)"
  uint64_t options = 0;      // the session's option word (switches 40 and 45)
};

// The peer text of the Received field for a connection's peer: the first entry's name, " ([",
// its first address and "])"; empty when the connection has no peer entry.
SharedString ReceivedPeerText(const Socket& connection);

// Writes the Received field and CR LF at the file's position, the date and time from the clock
// in its local zone. With option bit 40 nothing is written. With bit 45 the field has a "for"
// clause: the first recipient alone, or the first five joined by "," (folded with CR LF and a TAB
// when the text since the last fold passes 76 characters after a comma). 0, or 33 when the write
// failed.
[[nodiscard]] int WriteSessionReceivedHeader(DiskFile& file, const SpoolMessage& message,
                                             const ReceivedTrace& trace);
// The Received field that WriteSessionReceivedHeader writes (without its CR LF), whatever bit 40.
SharedString SessionReceivedHeader(const SpoolMessage& message, const ReceivedTrace& trace);

// Reads a BDAT chunk of size bytes and stores nothing (the chunk of a refused command), with the
// waits of the receivers, throttled to rate bytes per second (0 none). 0, or the code of the
// failed read (9, 195, 1, 11, 8 or a socket error number).
[[nodiscard]] int DropBdatChunk(Socket& connection, uint32_t size, uint32_t rate,
                                const ReceiveGuard& guard = {});

// Every receiver below feeds check (when not null) with the bytes it stores in the message file,
// the Received field first, so that the caller can judge the message's structure at the end of
// the data (MessageStructureCheck); finishing the check is the caller's.

// DATA: creates the message file (31 when it cannot be created), sets message.messagePath, writes
// the Received field and receives the dot-terminated data into it (only CR LF "." CR LF ends it;
// leading dots removed; nothing after the end mark is read), at rate bytes per second (0 no
// limit). rateOut is the transfer rate (TransferRate). 0; kStatusDataOverLimit past dataLimit;
// 31 or 33 the file could not be created or written (the data is read to its end all the same,
// so the session can go on); the receive's codes (9, 195, 1, 11, 8, a socket error). On failure
// the file is deleted and messagePath cleared.
[[nodiscard]] int ReceiveDataToSpool(Socket& connection, SpoolMessage& message,
                                     const ReceivedTrace& trace, uint32_t rate, uint64_t dataLimit,
                                     uint32_t& rateOut, MessageStructureCheck* check = nullptr,
                                     const ReceiveGuard& guard = {});

// One BDAT chunk of size bytes. Without a chunk file yet (chunkPath blank) the message file is
// created (31), its path stored in chunkPath and the Received field written; otherwise the chunk
// file is opened at its end (32). chunkBytes counts the message bytes of the chunks so far and
// grows by this chunk; the chunk may add at most dataLimit - chunkBytes. 0; kStatusDataOverLimit;
// 31, 32 or 21 the file could not be created, opened again or written (the chunk is read to its
// end all the same); the receive's codes. On failure the chunk file is deleted and chunkPath
// cleared. last only marks the chunk that ends the message (the file is synced).
[[nodiscard]] int ReceiveBdatChunk(Socket& connection, SpoolMessage& message,
                                   SharedString& chunkPath, uint64_t& chunkBytes, uint32_t size,
                                   bool last, const ReceivedTrace& trace, uint32_t rate,
                                   uint64_t dataLimit, uint32_t& rateOut,
                                   MessageStructureCheck* check = nullptr,
                                   const ReceiveGuard& guard = {});

// XBDATA: receives size bytes of one zlib stream and inflates them: straight into the message
// file after the Received field (dotStuffed false, "RFCZR"), or into a temporary file that is then
// copied line by line into the message file, dots that begin a line removed, up to a line "."
// (dotStuffed true, "RFCZ"). At most dataLimit inflated bytes are taken. 0; 62 the stream could
// not be inflated (the whole payload is read in any case); kStatusDataOverLimit; 31 a file could
// not be created; 33 a write failed; the receive's codes. On failure the files are deleted and
// messagePath cleared.
[[nodiscard]] int ReceiveXbdataToSpool(Socket& connection, SpoolMessage& message, uint32_t size,
                                       bool dotStuffed, const ReceivedTrace& trace,
                                       uint64_t dataLimit, uint32_t& rateOut,
                                       MessageStructureCheck* check = nullptr,
                                       const ReceiveGuard& guard = {});

} // namespace brask
