// Line operations on a connected Socket beside its own ReadLine and SendLines: sending one
// command line, reading header-style lines up to an empty line, the honeypot reply, and the
// masking of credentials in logged protocol lines.
//
// Each function runs in its caller's thread on a Socket that only that thread uses.
#pragma once

#include "foundation/shared_string.h"
#include "net/socket.h"

#include <cstdint>

namespace brask {

class StringArray;

// The text under which a protocol line is logged: "********" for a secret line; "PASS " and
// "********" for a line of at least 6 characters that begins with "PASS " (any letter case);
// the field name and "********" for a line that begins with "Authorization:" followed by a
// value; otherwise the line itself.
SharedString LoggedLineText(const SharedString& line, LineSecrecy secrecy);

// Logs the line (options bit 0, masked), appends CR LF and sends it with SendAll. The codes of
// SendAll.
[[nodiscard]] int SendCommandLine(Socket& socket, SharedString line, uint32_t timeoutMs,
                                  const uint64_t* options,
                                  LineSecrecy secrecy = LineSecrecy::kPlain);

// Reads lines (each at most maxLength characters) until an empty line, appending each non-empty
// one to linesOut, at most maxLines of them; all reads share timeoutMs. 0 at the empty line; 195
// when the time has passed after a line was appended; kStatusDataOverLimit when one more
// non-empty line follows maxLines; else the first error of ReadLine.
[[nodiscard]] int ReadLinesUntilEmpty(Socket& socket, StringArray& linesOut, uint32_t timeoutMs,
                                      uint32_t maxLength, const uint64_t* options,
                                      int32_t maxLines = INT32_MAX);

// The honeypot answer: sends the reply, then one "!" a second for as long as the peer takes them,
// and logs "HoneyPot-Seconds: " with the time it was held (whatever options bit 0 says). Returns
// the code of the send that failed (the reply's own, or the first failed "!"), 1 when the run
// flag was cleared.
[[nodiscard]] int TarpitReply(Socket& socket, const SharedString& reply, const uint64_t* options);

} // namespace brask
