// The three receivers of message content and the Received trace field they begin with.
#include "smtpserver/message_receive.h"

#include "config/app_context.h"
#include "foundation/date_time.h"
#include "foundation/gateway_utils.h"
#include "foundation/path_helpers.h"
#include "foundation/status_codes.h"
#include "mailformat/compressed_receive.h"
#include "mailformat/rfc822_date.h"
#include "mailformat/spool_file.h"
#include "smtpserver/esmtp_session.h"

#include <vector>

namespace brask {
namespace {

constexpr const char* kInboundFolder = "MSG-IN";
// A recipient list of the "for" clause is folded when the text since the last fold passes this.
constexpr int32_t kForClauseFoldWidth = 76;
constexpr uint32_t kForClauseMost = 5;

// The "for" clause text: the one recipient, or the first five joined by "," and folded.
SharedString ForClauseText(const SpoolMessage& message) {
  RecipientArray recipients;
  recipients.Assign(message.recipients);
  const uint32_t count = recipients.Count() < kForClauseMost ? recipients.Count() : kForClauseMost;
  SharedString text;
  int32_t foldStart = 0;
  for (uint32_t i = 1; i <= count; ++i) {
    SharedString address = recipients.At(i)->address;
    address.ReplaceControlChars(' ');
    text += address;
    if (i == count) {
      break;
    }
    text += ',';
    if (text.Length() - foldStart > kForClauseFoldWidth) {
      text += "\r\n\t";
      foldStart = text.Length();
    }
  }
  return text;
}

// Deletes the file (closed first) and clears the path that named it.
void DropFile(DiskFile& file, SharedString& pathOut) {
  static_cast<void>(file.Close()); // the file goes anyway
  if (!file.Path().IsEmpty()) {
    static_cast<void>(DeleteFileAt(file.Path()));
  }
  pathOut.Clear();
}

// Writes out, syncs and closes a finished message file. 0, or the write failure's code. Only the
// content is synced: the file still has its temporary name, and the taker renames it and writes
// its control file durably in the same folder, whose folder sync makes the final name durable.
int SettleFile(DiskFile& file, int writeFailure) {
  const bool flushed = file.FlushWriteBuffer();
  const bool synced = flushed && file.SyncData();
  const bool closed = file.Close();
  return synced && closed ? 0 : writeFailure;
}

// Creates the message file in the inbound spool folder and writes the Received field (fed to the
// check). 0, 31 or 33; the file stays open on success.
int StartMessageFile(DiskFile& file, const SpoolMessage& message, const ReceivedTrace& trace,
                     MessageStructureCheck* check) {
  if (!CreateSpoolFile(file, kInboundFolder, "MSG", "TMP", nullptr)) {
    return kStatusSpoolCreateFile;
  }
  file.EnableWriteBuffer();
  if ((trace.options & kServerNoReceived) != 0) {
    return 0;
  }
  const SharedString field = SessionReceivedHeader(message, trace);
  if (!file.WriteLine(field.Data(), field.Length())) {
    return kStatusSpoolWriteFile;
  }
  if (check != nullptr) {
    check->Feed(field.Data(), static_cast<size_t>(field.Length()));
    check->Feed("\r\n", 2);
  }
  return 0;
}

// Feeds the whole message file to the check. 0, or 22 when the file cannot be opened.
int FeedStoredFile(const SharedString& path, MessageStructureCheck& check) {
  DiskFile stored(path);
  if (!stored.Open(kFileModeRead)) {
    return kStatusOpenFile;
  }
  std::vector<char> block(kReceiveBlockSize);
  for (int32_t n = 0; (n = stored.ReadRaw(block.data(), static_cast<int32_t>(block.size()))) > 0;) {
    check.Feed(block.data(), static_cast<size_t>(n));
  }
  static_cast<void>(stored.Close()); // opened for reading only
  return 0;
}

// The code of a receive that only drained the input (a byte limit of 0, so every byte counts as
// over the limit) because the file could not be made: the receive's own failure when the
// connection broke, else the file's failure.
int DrainedStatus(int received, int fileFailure) {
  return received != 0 && received != kStatusDataOverLimit ? received : fileFailure;
}

// The observer that feeds the stored bytes to the check (none without one).
Socket::StoredBytesObserver Observer(MessageStructureCheck* check) {
  if (check == nullptr) {
    return {};
  }
  return [check](const uint8_t* bytes, uint32_t size) { check->Feed(bytes, size); };
}

} // namespace

SharedString ReceivedPeerText(const Socket& connection) {
  const HostAddressesArray& entries = connection.Peer().Entries();
  if (entries.Count() == 0) {
    return {};
  }
  const HostAddresses& first = *entries.At(1);
  SharedString text = first.name;
  text += " ([";
  text += first.FirstAddress().ToText();
  text += "])";
  return text;
}

SharedString SessionReceivedHeader(const SpoolMessage& message, const ReceivedTrace& trace) {
  const SharedString forText =
      (trace.options & kServerReceivedFor) != 0 ? ForClauseText(message) : SharedString();
  CalendarDate date;
  TimeOfDay time;
  static_cast<void>(GetLocalDateTime(date, time));
  return BuildReceivedHeader(trace.versionText, trace.ownHostName, date, time, trace.peerText,
                             trace.tlsActive, trace.shortTlsText, forText);
}

int WriteSessionReceivedHeader(DiskFile& file, const SpoolMessage& message,
                               const ReceivedTrace& trace) {
  if ((trace.options & kServerNoReceived) != 0) {
    return 0;
  }
  const SharedString field = SessionReceivedHeader(message, trace);
  return file.WriteLine(field.Data(), field.Length()) ? 0 : kStatusSpoolWriteFile;
}

int ReceiveDataToSpool(Socket& connection, SpoolMessage& message, const ReceivedTrace& trace,
                       uint32_t rate, uint64_t dataLimit, uint32_t& rateOut,
                       MessageStructureCheck* check, const ReceiveGuard& guard) {
  rateOut = 0;
  message.messagePath.Clear();
  DiskFile file;
  int status = StartMessageFile(file, message, trace, check);
  if (status != 0) {
    // The client sends its data after the 354 whatever happens here: it is read to its end
    // into the closed file (nothing is stored), so that no line of it is taken for a command.
    DropFile(file, message.messagePath);
    return DrainedStatus(connection.ReceiveMessageData(file, kReceiveReadTimeoutMs,
                                                       kReceiveSessionTimeoutMs, rate, 0, {},
                                                       guard),
                         status);
  }
  message.messagePath = file.Path();
  const uint32_t start = TicksNow();
  status = connection.ReceiveMessageData(file, kReceiveReadTimeoutMs, kReceiveSessionTimeoutMs,
                                         rate, dataLimit, Observer(check), guard);
  rateOut = TransferRate(file, start);
  if (status == 0) {
    status = SettleFile(file, kStatusWriteReceivedData);
  }
  if (status != 0) {
    DropFile(file, message.messagePath);
  }
  return status;
}

int DropBdatChunk(Socket& connection, uint32_t size, uint32_t rate, const ReceiveGuard& guard) {
  return connection.ReceiveCountedBlocks(
      size, kReceiveBlockSize, kReceiveReadTimeoutMs, kReceiveSessionTimeoutMs, rate,
      Socket::SessionRule::kSessionCode,
      [](uint8_t* /*block*/, uint32_t /*size*/, bool /*last*/) { return 0; }, guard);
}

int ReceiveBdatChunk(Socket& connection, SpoolMessage& message, SharedString& chunkPath,
                     uint64_t& chunkBytes, uint32_t size, bool last, const ReceivedTrace& trace,
                     uint32_t rate, uint64_t dataLimit, uint32_t& rateOut,
                     MessageStructureCheck* check, const ReceiveGuard& guard) {
  rateOut = 0;
  DiskFile file;
  int status = 0;
  if (chunkPath.IsBlank()) {
    chunkBytes = 0;
    status = StartMessageFile(file, message, trace, check);
    chunkPath = file.Path();
  } else {
    file.SetPath(chunkPath);
    if (file.Open(kFileModeUpdate)) {
      static_cast<void>(file.SeekToEnd());
      file.EnableWriteBuffer();
    } else {
      status = kStatusOpenBdatFile;
    }
  }
  if (status != 0) {
    // The chunk follows its command at once: it is read and dropped, so that the next command
    // is read where it begins.
    DropFile(file, chunkPath);
    chunkBytes = 0;
    return DrainedStatus(connection.ReceiveToFile(file, size, kReceiveBlockSize,
                                                  kReceiveReadTimeoutMs, kReceiveSessionTimeoutMs,
                                                  rate, 0, {}, guard),
                         status);
  }
  const uint64_t room = dataLimit > chunkBytes ? dataLimit - chunkBytes : 0;
  const uint32_t start = TicksNow();
  status = connection.ReceiveToFile(file, size, kReceiveBlockSize, kReceiveReadTimeoutMs,
                                    kReceiveSessionTimeoutMs, rate, room, Observer(check), guard);
  rateOut = TransferRateOfSize(size, start, TicksNow());
  chunkBytes += size;
  if (status == 0) {
    status = last ? SettleFile(file, kStatusWriteFile)
                  : (file.FlushWriteBuffer() && file.Close() ? 0 : kStatusWriteFile);
  }
  if (status != 0) {
    DropFile(file, chunkPath);
    chunkBytes = 0;
  }
  return status;
}

int ReceiveXbdataToSpool(Socket& connection, SpoolMessage& message, uint32_t size, bool dotStuffed,
                         const ReceivedTrace& trace, uint64_t dataLimit, uint32_t& rateOut,
                         MessageStructureCheck* check, const ReceiveGuard& guard) {
  rateOut = 0;
  message.messagePath.Clear();
  DiskFile file;
  DiskFile inflated;
  SharedString inflatedPath;
  int status = StartMessageFile(file, message, trace, nullptr);
  if (status == 0 && dotStuffed) {
    AppContext* context = GetAppContext();
    if (context == nullptr || !context->CreateTempFile(inflated)) {
      status = kStatusSpoolCreateFile;
    } else {
      inflatedPath = inflated.Path();
      inflated.EnableWriteBuffer();
    }
  }
  if (status == 0) {
    message.messagePath = file.Path();
    DiskFile& target = dotStuffed ? inflated : file;
    const uint32_t start = TicksNow();
    status =
        ReceiveCompressedToFile(connection, target, size, kReceiveBlockSize, kReceiveReadTimeoutMs,
                                kReceiveSessionTimeoutMs, false, {}, dataLimit, nullptr, guard);
    if (status == kStatusInflateLimit) {
      status = kStatusDataOverLimit;
    }
    rateOut = TransferRateOfSize(size, start, TicksNow());
  }
  if (status == 0 && dotStuffed) {
    // The DATA form: CR LF lines, dot-stuffed, ending with the line "." (RFC 5321 section 4.5.2).
    const bool rewound = inflated.FlushWriteBuffer() && inflated.SeekTo(0);
    status = rewound && CopyTextLinesTo(inflated, file, 0) ? 0 : kStatusSpoolWriteFile;
  }
  if (inflated.IsOpen() || !inflatedPath.IsEmpty()) {
    DropFile(inflated, inflatedPath);
  }
  if (status == 0) {
    status = SettleFile(file, kStatusSpoolWriteFile);
  }
  if (status == 0 && check != nullptr) {
    // The text came through the inflater (and the dot removal of RFCZ), not as one stored stream:
    // the check reads the finished file.
    status = FeedStoredFile(message.messagePath, *check);
  }
  if (status != 0) {
    DropFile(file, message.messagePath);
  }
  return status;
}

} // namespace brask
