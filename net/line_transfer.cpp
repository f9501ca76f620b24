// Command lines, header-style line lists, the honeypot reply and credential masking in logs.
#include "net/line_transfer.h"

#include "config/config_store.h"
#include "foundation/date_time.h"
#include "foundation/message_text.h"
#include "foundation/process_state.h"
#include "foundation/ptr_array.h"
#include "foundation/status_codes.h"
#include "foundation/text_slice.h"
#include "net/sliced_wait.h"
#include "net/transfer_private.h"

namespace brask {
namespace {

// Each length constant must match its text without the terminating zero, since both the comparison
// and the "is there anything after it" test use it.
constexpr char kPassCommand[] = "PASS ";
constexpr int32_t kPassCommandLength = 5;
constexpr char kAuthorizationField[] = "Authorization:";
constexpr int32_t kAuthorizationFieldLength = 14;
// The honeypot sends one byte a second.
constexpr uint32_t kTarpitIntervalMs = 1000;
constexpr uint32_t kTarpitSliceMs = 100;

} // namespace

SharedString LoggedLineText(const SharedString& line, LineSecrecy secrecy) {
  if (secrecy == LineSecrecy::kSecret) {
    return kMaskedSecretText;
  }
  const TextSlice slice(line);
  // A line of just the keyword has nothing to hide and is returned as it is. A masked line shows
  // the keyword in the constant's spelling, so "pass abc" is logged with "PASS ".
  if (line.Length() > kPassCommandLength &&
      slice.StartsWithNoCase(TextSlice(kPassCommand, kPassCommandLength))) {
    SharedString masked(kPassCommand);
    masked.AppendCString(kMaskedSecretText);
    return masked;
  }
  if (line.Length() > kAuthorizationFieldLength &&
      slice.StartsWithNoCase(TextSlice(kAuthorizationField, kAuthorizationFieldLength))) {
    SharedString masked(kAuthorizationField);
    masked.AppendChar(' ');
    masked.AppendCString(kMaskedSecretText);
    return masked;
  }
  return line;
}

// The line is taken by value because CR LF is appended to it. It is logged before that and before
// the send, so a line whose send fails is in the log too.
int SendCommandLine(Socket& socket, SharedString line, uint32_t timeoutMs, const uint64_t* options,
                    LineSecrecy secrecy) {
  if (LogsProtocolLines(options)) {
    socket.LogSent(LoggedLineText(line, secrecy), options);
  }
  line.Append("\r\n", 2);
  return socket.SendAll(line.Data(), static_cast<uint32_t>(line.Length()), timeoutMs);
}

int ReadLinesUntilEmpty(Socket& socket, StringArray& linesOut, uint32_t timeoutMs,
                        uint32_t maxLength, const uint64_t* options, int32_t maxLines) {
  const uint32_t start = TicksNow();
  int32_t count = 0;
  SharedString line;
  while (true) {
    // Every read gets only what is left of the total: with 5000 ms allowed and 2000 ms used, the
    // next line has 3000 ms.
    const int code = socket.ReadLine(line, RemainingMs(start, timeoutMs), maxLength, options);
    if (code != 0) {
      return code;
    }
    if (line.IsEmpty()) {
      return 0;
    }
    // The empty line was handled above and does not count, so exactly maxLines lines are still
    // accepted. The line beyond the limit is not appended, but those before it stay in linesOut.
    if (++count > maxLines) {
      return kStatusDataOverLimit;
    }
    linesOut.Append(line);
    if (RemainingMs(start, timeoutMs) == 0) {
      return kStatusSessionTimeout;
    }
  }
}

// Once the reply is out, this returns only with a non-zero code: that of the failed send, usually
// because the peer has gone, or kStatusStopping.
int TarpitReply(Socket& socket, const SharedString& reply, const uint64_t* options) {
  const int sent =
      socket.SendAll(reply.Data(), static_cast<uint32_t>(reply.Length()), kCommandLineTimeoutMs);
  if (sent != 0) {
    return sent;
  }
  const uint32_t start = TicksNow();
  int result = 0;
  while (true) {
    result = socket.SendAll("!", 1, kCommandLineTimeoutMs);
    if (result != 0) {
      break;
    }
    // A stop request ends the hold at once: a peer that keeps reading would otherwise be fed
    // without pause once the pauses below return early.
    if (!IsRunning()) {
      result = kStatusStopping;
      break;
    }
    PauseWhileRunning(kTarpitIntervalMs, kTarpitSliceMs);
  }
  SharedString text("HoneyPot-Seconds: ");
  // Whole seconds, rounded down: 2999 ms is logged as 2 seconds.
  text.AppendString(DurationText(TicksElapsed(start, TicksNow()) / 1000));
  socket.WriteLog(text, options);
  return result;
}

} // namespace brask
