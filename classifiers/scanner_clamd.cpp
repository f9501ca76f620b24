// The ClamAV daemon client: connect, "SCAN <path>", the reply up to the daemon's close.
#include "classifiers/scanner_clamd.h"

#include "config/config_key_ids.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/message_text.h"
#include "foundation/process_state.h"
#include "foundation/ptr_array.h"
#include "foundation/status_codes.h"
#include "net/address_order.h"
#include "net/connect.h"
#include "net/host_addresses.h"
#include "net/network_startup.h"
#include "net/socket.h"

#include <atomic>

namespace brask {
namespace {

#include "classifiers/virus_scan_rows.inc"

// Each wait is an atomic of its own, so any thread may read or set it without a lock. The five are
// not changed as one unit: a reader that runs during SetClamAvTimeouts can get some old and some
// new values.
std::atomic<uint32_t> gConnectMs{ClamAvTimeouts().connectMs};
std::atomic<uint32_t> gWritableMs{ClamAvTimeouts().writableMs};
std::atomic<uint32_t> gSendMs{ClamAvTimeouts().sendMs};
std::atomic<uint32_t> gReadMs{ClamAvTimeouts().readMs};
std::atomic<uint32_t> gLingerMs{ClamAvTimeouts().lingerMs};

// The reply with trailing white space removed, when it ends in a blank and the word.
bool EndsWithVerdict(const SharedString& reply, const char* word, SharedString& headOut) {
  SharedString text = reply;
  text.TrimRight();
  const int32_t n = TextSlice::FromCString(word).length;
  // The length test comes first because the two tests after it index backwards from the end. For
  // "x FOUND" n is 5 and the length 7, so the word starts at 2 and the blank is at 1. A reply of
  // just "FOUND" has no room for the blank and fails.
  if (text.Length() < n + 1 ||
      !TextSlice(text.Data() + text.Length() - n, n).EqualsExact(TextSlice::FromCString(word)) ||
      text.At(text.Length() - n - 1) != ' ') {
    return false;
  }
  // Drops the word and the one blank before it; further blanks stay in headOut.
  text.DropRight(n + 1);
  headOut = text;
  return true;
}

SharedString HostText(const NetEndpoint& endpoint) {
  return endpoint.ToText(true);
}

} // namespace

void SetClamAvTimeouts(const ClamAvTimeouts& timeouts) {
  gConnectMs.store(timeouts.connectMs);
  gWritableMs.store(timeouts.writableMs);
  gSendMs.store(timeouts.sendMs);
  gReadMs.store(timeouts.readMs);
  gLingerMs.store(timeouts.lingerMs);
}

ClamAvTimeouts CurrentClamAvTimeouts() {
  ClamAvTimeouts timeouts;
  timeouts.connectMs = gConnectMs.load();
  timeouts.writableMs = gWritableMs.load();
  timeouts.sendMs = gSendMs.load();
  timeouts.readMs = gReadMs.load();
  timeouts.lingerMs = gLingerMs.load();
  return timeouts;
}

NetEndpoint ClamAvEndpoint(const ConfigStore& config) {
  SharedString host = config.GetTextById(keyid::VirusScannerClamAVHost);
  host.Trim();
  return {HostAddresses::FromName(host), config.GetIntById(keyid::VirusScannerClamAVPort), 2,
          kEndpointPlain};
}

uint64_t ClamAvOptions(bool debug) {
  return kOptionPreferIpv4 | (debug ? kOptionVerbose : 0);
}

int ConnectClamAv(Socket& socket, const NetEndpoint& endpoint, const uint64_t* options) {
  // A failed network start-up is returned under its own code, before the socket is touched.
  const int startup = NetworkStartupError();
  if (startup != kOk) {
    return startup;
  }
  const ClamAvTimeouts timeouts = CurrentClamAvTimeouts();
  const int result = ConnectViaProxy(socket, endpoint, timeouts.connectMs, options);
  // No connection within the time-out, and a connect that the system refused at once (a closed
  // port, an unreachable host: a socket error number), are both "connection not possible", told
  // by a code of its own so that the log names the daemon.
  if (result == kStatusConnectFailed || result >= kWsaInterrupted) {
    return kStatusClamAvConnectFailed;
  }
  if (result != kOk) {
    return result;
  }
  // Tested before the wait, because a wait that does not end in kOk is reported as
  // kStatusClamAvConnectFailed and a stop seen here would lose its own code.
  if (!IsRunning()) {
    return kStatusStopping;
  }
  return socket.WaitWritable(timeouts.writableMs) == kOk ? kOk : kStatusClamAvConnectFailed;
}

int SendClamAvCommand(Socket& socket, const SharedString& command, const SharedString& argument,
                      SharedString& replyOut, const uint64_t* options) {
  const ClamAvTimeouts timeouts = CurrentClamAvTimeouts();
  SharedString line = command;
  // A command without an argument goes out as the bare word, with no trailing blank.
  if (!argument.IsBlank()) {
    line.AppendChar(' ');
    line.AppendString(argument);
  }
  StringArray lines;
  lines.Append(line);
  int result = socket.SendLines(lines, timeouts.sendMs, options);
  if (result != kOk) {
    return result;
  }
  SharedString reply;
  // The daemon's close marks the end of the reply, so a connection serves one command.
  // kClamAvReplyLimit bounds what is collected meanwhile.
  result = socket.ReadUntilClosed(reply, timeouts.readMs, kClamAvReplyLimit);
  if (result != kOk) {
    return result;
  }
  if (reply.IsBlank()) {
    return kStatusPeerClosed; // closed without a word
  }
  // LF has to go before CR, as it stands last: "OK\r\n" loses the LF here and the CR below. At
  // most one of each is removed, so "OK\n\n" keeps an LF.
  if (reply.Length() > 0 && reply.At(reply.Length() - 1) == '\n') {
    reply.DropLast();
  }
  if (reply.Length() > 0 && reply.At(reply.Length() - 1) == '\r') {
    reply.DropLast();
  }
  socket.LogReceived(reply, options);
  replyOut = reply;
  return kOk;
}

// Runs ConnectClamAv, then SendClamAvCommand if that succeeded, and closes the socket on both
// paths. The first failure decides the code returned. The log lines of opening and closing frame
// the exchange even when the connection never came about.
int RunClamAvCommand(Socket& socket, const NetEndpoint& endpoint, const SharedString& command,
                     const SharedString& argument, SharedString& replyOut, uint64_t options) {
  const bool logging = (options & kOptionVerbose) != 0;
  if (logging) {
    socket.WriteLog(ReplaceTag(GetLocalizedText(kRowClamAvOpened), "<HOST>", HostText(endpoint)),
                    &options);
  }
  int result = ConnectClamAv(socket, endpoint, &options);
  SharedString reply;
  if (result == kOk) {
    result = SendClamAvCommand(socket, command, argument, reply, &options);
  }
  // The result of the close is dropped on purpose: a reply that has already arrived stays valid,
  // and an earlier failure keeps its code.
  static_cast<void>(socket.Close(CurrentClamAvTimeouts().lingerMs, &options));
  // The reply is held in a local until here, so a failed exchange leaves the caller's replyOut as
  // it was.
  if (result == kOk) {
    replyOut = reply;
  }
  if (logging) {
    if (result != kOk) {
      socket.WriteLog(ErrorText(result), &options);
    }
    socket.WriteLog(ReplaceTag(GetLocalizedText(kRowClamAvClosed), "<HOST>", HostText(endpoint)),
                    &options);
  }
  return result;
}

int ClamAvScanFile(Socket& socket, const NetEndpoint& endpoint, const SharedString& path,
                   SharedString& replyOut, uint64_t options) {
  return RunClamAvCommand(socket, endpoint, SharedString("SCAN"), path, replyOut, options);
}

// Works on the text before " FOUND". For "C:\spool\a.eml: Eicar FOUND" the head is
// "C:\spool\a.eml: Eicar", its last colon is at 14, and the 6 characters from 15 on, less the
// leading blank, give "Eicar". nameOut is left alone when the result is false.
bool ParseClamAvReply(const SharedString& reply, SharedString& nameOut) {
  SharedString head;
  if (!EndsWithVerdict(reply, "FOUND", head)) {
    return false;
  }
  head.TrimRight();
  int32_t colon = -1;
  // Runs to the end without a break, so that the last colon wins over those inside the path.
  for (int32_t i = 0; i < head.Length(); ++i) {
    if (head.At(i) == ':') {
      colon = i;
    }
  }
  if (colon >= 0) {
    head.Keep(colon + 1, head.Length() - colon - 1);
  }
  head.TrimLeft();
  nameOut = head;
  return true;
}

// False does not mean a virus: a reply ending in "ERROR" fails both this test and
// ParseClamAvReply, so a caller has to ask both.
bool ClamAvReplyIsClean(const SharedString& reply) {
  SharedString head;
  return EndsWithVerdict(reply, "OK", head);
}

} // namespace brask
