// Control files of spool messages: the numbered-line text beside each message file that holds
// the rest of its SpoolMessage, written in the current layout (line 13 holds "1") and read in
// that layout or the older one.
//
// Current layout, one field a line, every line ended by CR LF:
//   1 control path, 2 message path, 3 queue time, 4 flags, 5 message id, 6 TLS cipher,
//   7 the received message it was handed on from (SpoolMessage::handOffSource), 8 the message
//   file's size (SpoolMessage::messageSize; empty when not known, as in files written before
//   sizes were recorded, which readers of those versions ignore), 13 "1",
//   16 origin note, 21 sender, 22 priority, 23 sender DSN flags, 24 ENVID, 26 peer name,
//   27 peer address, 28 SLS result, 29 HELO name, 31 expiry, 32 next try, 34 attempts,
//   35 last status, 36 last enhanced status, 46-55 the first ten reply lines, 56 on ten lines per
//   recipient (address, DSN flags, ORCPT, state, relay host); other lines empty. The state is
//   empty for a recipient still to be delivered to, "1" for one that has the message and is owed
//   only the relayed success notice (EnvelopeRecipient::successNoticeOwed), with the host that
//   took the message for it on the next line. Readers before the state ignore both lines.
// Older layout (read only): 1 control path, 2 message path, 3 sender, 4 priority, 5 queue time,
//   6 expiry, 7 next try, 9 last status, 10 peer (or the origin note), 11 attempts, 12 flags,
//   14 on one recipient address a line.
#include "foundation/crash_point.h"
#include "foundation/disk_file.h"
#include "foundation/durable_file_writer.h"
#include "foundation/file_failure.h"
#include "foundation/file_stamp.h"
#include "foundation/ip_address.h"
#include "foundation/path_helpers.h"
#include "foundation/platform/file_handle.h"
#include "foundation/platform/folder_ops.h"
#include "foundation/text_slice.h"
#include "mailformat/spool_folders.h"
#include "mailformat/spool_message.h"

#include <cstring>
#include <string>

namespace brask {
namespace {

constexpr int32_t kLayoutLine = 13;
constexpr uint32_t kReplyLines = 10;
constexpr uint32_t kFirstReplyLine = 46;
constexpr uint32_t kFirstRecipientLine = 56;
// The first line of the retry state (the expiry; up to the last reply line).
constexpr uint32_t kExpiryLine = 31;
// What a disk writes whole or not at all.
constexpr int32_t kSectorBytes = 512;
constexpr uint32_t kRecipientBlockLines = 10;
// The state line of a recipient that has the message and is owed its relayed success notice.
constexpr int32_t kRecipientNoticeOwed = 1;
// A control file larger than this is not ours: 64 MB hold well over half a million recipients.
constexpr uint64_t kMaxControlFileBytes = 64ull * 1024 * 1024;

// Builds the text of a control file line by line.
class ControlText {
public:
  ControlText() { text_.Reserve(2048); }

  // One text field as one line: CR, LF and NUL become blanks, so the field cannot shift the lines
  // after it.
  void Field(const SharedString& value) {
    for (int32_t i = 0; i < value.Length(); ++i) {
      const char c = value.At(i);
      text_.AppendChar(c == '\r' || c == '\n' || c == '\0' ? ' ' : c);
    }
    End();
  }

  // A field in which every control byte becomes a blank (an ORCPT: no such byte may reach the
  // file, see EnvelopeRecipient::OrcptHasControlBytes).
  void FieldWithoutControls(const SharedString& value) {
    if (value.Length() == 0) {
      End();
      return;
    }
    SharedString clean = value;
    clean.ReplaceControlChars(' ');
    Field(clean);
  }

  void Unsigned(uint32_t value) {
    text_.AppendUnsigned(value, 10);
    End();
  }

  void Unsigned64(uint64_t value) {
    text_.AppendUInt64(value, 10);
    End();
  }

  void Signed(int32_t value) {
    text_.AppendInt(value, 10);
    End();
  }

  void Empty(int count = 1) {
    for (int i = 0; i < count; ++i) {
      End();
    }
  }

  const SharedString& Text() const { return text_; }

private:
  void End() {
    text_.AppendChar('\r');
    text_.AppendChar('\n');
  }

  SharedString text_;
};

// The lines of a control file, numbered from 1 as in the layouts.
class ControlLines {
public:
  explicit ControlLines(const StringArray& lines) : lines_(lines) {}

  uint32_t Count() const { return lines_.Count(); }

  // Line n, the empty text beyond the end.
  SharedString Text(uint32_t n) const {
    const SharedString* line = lines_.At(n);
    return line == nullptr ? SharedString() : *line;
  }

  // Line n read as a number: leading white space, an optional sign and digits; 0 otherwise.
  int32_t Int(uint32_t n) const {
    int32_t value = 0;
    Text(n).ToInt(value);
    return value;
  }

  uint32_t Unsigned(uint32_t n) const { return static_cast<uint32_t>(Int(n)); }

private:
  const StringArray& lines_;
};

bool LoadControlLines(const SharedString& path, StringArray& linesOut) {
  DiskFile file(path);
  if (!file.OpenRegularForReading()) {
    return false;
  }
  if (file.Size() > kMaxControlFileBytes) {
    (void)file.Close();
    return false;
  }
  SharedString line;
  while (file.ReadLine(line)) {
    linesOut.Append(line);
  }
  (void)file.Close();
  return true;
}

// The peer as it stands in the file: its name, then the address parsed from text; an address that
// does not parse (the all-ones text of a peer without one) gives one empty address, and a blank
// name then becomes that address's text.
void SetPeer(HostAddresses& peer, const SharedString& name, const SharedString& addressText) {
  IpAddress address;
  (void)IpAddress::Parse(address, TextSlice(addressText));
  peer.name = name;
  peer.SetAddress(address);
}

void ReadPriority(int32_t& priority, int32_t value) {
  if (value >= 1 && value <= 5) {
    priority = value;
  }
}

// The recorded size of the message file (line 8): a decimal number, bound to the message path
// just read; an empty line (a file written before sizes were recorded) or anything but digits
// leaves the size unknown, so that nothing is held against the message file.
void ReadMessageSize(SpoolMessage& message, const SharedString& line) {
  message.messageSize = -1;
  message.messageSizePath.Clear();
  const TextSlice text(line);
  if (text.length == 0 || text.length > 19) {
    return;
  }
  for (int32_t i = 0; i < text.length; ++i) {
    if (text.pointer[i] < '0' || text.pointer[i] > '9') {
      return;
    }
  }
  int64_t size = 0;
  line.ToInt64(size);
  message.messageSize = size;
  message.messageSizePath = message.messagePath;
}

SharedString RelocateIfSet(const SharedString& path, int direction) {
  return path.IsBlank() ? path : RelocateToSpoolFolder(path, direction);
}

// The offset just past the line end (CR LF) of line `line` (from 1) of text; -1 when text has
// fewer lines.
int32_t EndOfLine(const SharedString& text, int32_t line) {
  int32_t offset = 0;
  for (int32_t n = 1; n <= line; ++n) {
    const void* found =
        std::memchr(text.Data() + offset, '\n', static_cast<size_t>(text.Length() - offset));
    if (found == nullptr) {
      return -1;
    }
    offset = static_cast<int32_t>(static_cast<const char*>(found) - text.Data()) + 1;
  }
  return offset;
}

// Writes n bytes at position and syncs them (the data, not the metadata: the file keeps its
// size), then reaches the crash point step. True when all of it succeeded.
bool WriteInPlaceAt(DiskFile& file, uint64_t position, const char* bytes, int32_t n,
                    const char* step) {
  if (!file.SeekTo(position) || (n > 0 && file.Write(bytes, n) != n) || !file.SyncData()) {
    return false;
  }
  CrashPoint(step);
  return true;
}

// Rewrites the control file at path with text in the blocks it has, for a file system without
// room for the temporary file of a durable write. Only a file at least as long as text whose
// first two lines (its own path and its message file's) are text's is rewritten; it keeps its
// size, the bytes after text becoming blank lines, which readers skip. Three synced steps, each
// reaching a crash point: "blank" (line 2 blanked: a file read now names no message file and is
// set aside as unreadable at the next start, never read half old and half new), "rewrite" (the
// lines after line 2 and the padding), "restore" (lines 1 and 2 again). Returns true when the
// file holds text.
bool RewriteControlFileInPlace(const SharedString& path, const SharedString& text) {
  const int32_t n = text.Length();
  const int32_t firstEnd = EndOfLine(text, 1);
  const int32_t headEnd = EndOfLine(text, 2);
  if (firstEnd < 0 || headEnd < 0 || !IsRegularFile(path)) {
    return false;
  }
  DiskFile file(path);
  if (!file.Open(kFileModeUpdate)) {
    return false;
  }
  const uint64_t size = file.Size();
  SharedString head;
  if (size < static_cast<uint64_t>(n) || size > kMaxControlFileBytes ||
      file.ReadText(head, headEnd) != headEnd ||
      std::memcmp(head.Data(), text.Data(), static_cast<size_t>(headEnd)) != 0) {
    (void)file.Close();
    return false;
  }
  const SharedString blanks = SharedString::FromRepeatedChar(' ', headEnd - 2 - firstEnd);
  // Blank lines: a space first when the count of bytes to fill is odd, then CR LF pairs.
  const auto padding = static_cast<int32_t>(size - static_cast<uint64_t>(n));
  SharedString rest = SharedString::FromBytes(text.Data() + headEnd, n - headEnd);
  rest.Reserve(n - headEnd + padding);
  if (padding % 2 != 0) {
    rest.AppendChar(' ');
  }
  for (int32_t i = 0; i < padding / 2; ++i) {
    rest.AppendChar('\r');
    rest.AppendChar('\n');
  }
  const bool written =
      WriteInPlaceAt(file, static_cast<uint64_t>(firstEnd), blanks.Data(), blanks.Length(),
                     "blank") &&
      WriteInPlaceAt(file, static_cast<uint64_t>(headEnd), rest.Data(), rest.Length(), "rewrite") &&
      WriteInPlaceAt(file, 0, text.Data(), headEnd, "restore");
  return file.Close() && written;
}

// The text of message's control file (layout 1) into textOut; controlPath set beside the
// message file and the message file's size recorded when it was not yet (see WriteControlFile).
// False, nothing built, when there is no message file path or no control path beside it.
bool BuildControlText(SpoolMessage& message, int direction, SharedString& textOut) {
  if (message.messagePath.IsBlank()) {
    return false;
  }
  message.controlPath = ControlPathFor(message.messagePath, direction);
  if (message.controlPath.IsEmpty()) {
    return false;
  }

  if (message.messageSize < 0 || !message.messageSizePath.Equals(message.messagePath)) {
    // The first control file of this message file: the file is complete, its size goes in.
    if (IsRegularFile(message.messagePath)) {
      message.SetMessageSize(FileSizeOfPath(message.messagePath));
    } else {
      message.messageSize = -1;
      message.messageSizePath.Clear();
    }
  }

  ControlText out;
  out.Field(message.controlPath);
  out.Field(message.messagePath);
  out.Unsigned(message.queueTime);
  out.Unsigned(message.flags);
  out.Field(message.messageId);
  out.Field(message.tlsCipher);
  out.Field(message.handOffSource);
  if (message.messageSize >= 0) {
    out.Unsigned64(static_cast<uint64_t>(message.messageSize));
  } else {
    out.Empty();
  }
  out.Empty(4); // 9-12
  out.Unsigned(1);
  out.Empty(2); // 14-15
  out.Field(message.originNote);
  out.Empty(4); // 17-20
  out.Field(message.sender.address);
  out.Unsigned(static_cast<uint32_t>(message.priority));
  out.Unsigned(message.sender.dsnFlags);
  out.Field((message.sender.dsnFlags & EnvelopeRecipient::HasEnvid) != 0 ? message.sender.dsnText
                                                                         : SharedString());
  out.Empty();
  out.Field(message.peer.name);
  out.Field(message.peer.FirstAddress().ToText());
  out.Field(message.slsResult);
  out.Field(message.heloName);
  out.Empty();
  out.Unsigned(message.expiry);
  out.Unsigned(message.nextTry);
  out.Empty();
  out.Unsigned(message.attempts);
  out.Signed(message.lastStatus);
  out.Field(message.lastError);
  out.Empty(9); // 37-45
  for (uint32_t i = 1; i <= kReplyLines; ++i) {
    const SharedString* reply = message.lastReplies.At(i);
    out.Field(reply == nullptr ? SharedString() : *reply);
  }
  {
    LockGuard guard(message.recipients);
    for (uint32_t i = 1; i <= message.recipients.Count(); ++i) {
      const EnvelopeRecipient& recipient = *message.recipients.At(i);
      if (recipient.address.IsBlank()) {
        continue;
      }
      out.Field(recipient.address);
      out.Unsigned(recipient.dsnFlags);
      out.FieldWithoutControls((recipient.dsnFlags & EnvelopeRecipient::HasOrcpt) != 0
                                   ? recipient.dsnText
                                   : SharedString());
      if (recipient.successNoticeOwed) {
        out.Signed(kRecipientNoticeOwed);
        out.Field(recipient.relayedTo);
      } else {
        out.Empty(2);
      }
      out.Empty(5);
    }
  }
  textOut = out.Text();
  return true;
}

// Writes what differs between text (the file's new content) and old (what the file at fd holds,
// as long) into the file, in place and unsynced, when nothing differs outside the retry state
// [first, end) and the bytes that differ lie within one sector: kWritten (also when nothing
// differs), kWholeFile otherwise, kFailed when the write failed.
RetryStateWrite WriteChangedRetryState(int fd, const SharedString& text, const std::string& old,
                                       int32_t first, int32_t end) {
  const char* now = text.Data();
  const char* was = old.data();
  const int32_t n = text.Length();
  if (std::memcmp(now, was, static_cast<size_t>(first)) != 0 ||
      std::memcmp(now + end, was + end, static_cast<size_t>(n - end)) != 0) {
    return RetryStateWrite::kWholeFile;
  }
  int32_t from = first;
  int32_t to = end;
  while (from < to && now[from] == was[from]) {
    ++from;
  }
  while (to > from && now[to - 1] == was[to - 1]) {
    --to;
  }
  if (from == to) {
    return RetryStateWrite::kWritten;
  }
  // One sector is written whole or not at all, also when the power fails; bytes that span two
  // could be left half old, half new (a next try far off), so such a change replaces the file.
  if (from / kSectorBytes != (to - 1) / kSectorBytes) {
    return RetryStateWrite::kWholeFile;
  }
  const bool written = SeekFileHandle(fd, from, 0) == from &&
                       WriteFileHandle(fd, now + from, static_cast<size_t>(to - from)) == to - from;
  return written ? RetryStateWrite::kWritten : RetryStateWrite::kFailed;
}

} // namespace

bool SpoolMessage::WriteControlFile(int direction, bool syncFolder, bool replace) {
  SharedString text;
  if (!BuildControlText(*this, direction, text)) {
    return false;
  }
  if (replace) {
    if (WriteFileDurably(controlPath, text.Data(), text.Length(), 0600, syncFolder)) {
      return true;
    }
    // Without room for a temporary file the old text would stay on disk until there is room
    // again: recipients already served would be delivered to again after a kill. A text no
    // longer than the file's (fewer recipients) fits into the blocks the file has.
    return LastFileFailureMetFullDisk() && RewriteControlFileInPlace(controlPath, text);
  }
  return WriteNewFileDurably(controlPath, text.Data(), text.Length(), 0600, syncFolder);
}

bool SpoolMessage::AddControlFileTo(DurableWriteBatch& batch, int direction) {
  SharedString text;
  return BuildControlText(*this, direction, text) &&
         batch.Add(controlPath, text.Data(), text.Length());
}

RetryStateWrite SpoolMessage::WriteRetryStateInPlace(int direction) {
  SharedString text;
  if (!BuildControlText(*this, direction, text)) {
    return RetryStateWrite::kFailed;
  }
  // The retry state: from the start of the expiry line to the end of the last reply line.
  const int32_t first = EndOfLine(text, static_cast<int32_t>(kExpiryLine) - 1);
  const int32_t end = EndOfLine(text, static_cast<int32_t>(kFirstRecipientLine) - 1);
  if (first < 0 || end < 0 || !IsRegularFile(controlPath)) {
    return RetryStateWrite::kFailed;
  }
  // A plain descriptor: the write is not synced (a file opened for update through DiskFile syncs
  // every write).
  const int fd =
      OpenFileHandle(controlPath.CStr(), FileAccess::kReadWrite, FileCreation::kOpenExisting, 0600);
  if (fd < 0) {
    return RetryStateWrite::kFailed;
  }
  const int32_t n = text.Length();
  uint64_t size = 0;
  std::string old(static_cast<size_t>(n), '\0');
  RetryStateWrite result = RetryStateWrite::kFailed;
  if (FileHandleSize(fd, size) && size != static_cast<uint64_t>(n)) {
    result = RetryStateWrite::kWholeFile;
  } else if (size == static_cast<uint64_t>(n) && ReadFileHandle(fd, old.data(), old.size()) == n) {
    result = WriteChangedRetryState(fd, text, old, first, end);
  }
  return CloseFileHandle(fd) ? result : RetryStateWrite::kFailed;
}

bool SpoolMessage::ReadControlFile(int direction) {
  if (controlPath.IsBlank()) {
    return false;
  }
  controlPath = RelocateToSpoolFolder(controlPath, direction);
  StringArray lines;
  if (!LoadControlLines(controlPath, lines) || lines.Count() < static_cast<uint32_t>(kLayoutLine)) {
    return false;
  }
  const ControlLines in(lines);
  if (in.Int(kLayoutLine) == 1) {
    if (in.Count() < kFirstReplyLine + kReplyLines - 1) {
      return false;
    }
    controlPath = RelocateIfSet(in.Text(1), direction);
    messagePath = RelocateIfSet(in.Text(2), direction);
    queueTime = in.Unsigned(3);
    flags = in.Unsigned(4);
    messageId = in.Text(5);
    tlsCipher = in.Text(6);
    handOffSource = in.Text(7);
    ReadMessageSize(*this, in.Text(8));
    originNote = in.Text(16);
    sender = EnvelopeRecipient(in.Text(21));
    sender.dsnFlags = in.Unsigned(23);
    if ((sender.dsnFlags & EnvelopeRecipient::HasEnvid) != 0) {
      sender.dsnText = in.Text(24);
      sender.dsnFlags &= ~EnvelopeRecipient::HasOrcpt;
    }
    ReadPriority(priority, in.Int(22));
    SetPeer(peer, in.Text(26), in.Text(27));
    slsResult = in.Text(28);
    heloName = in.Text(29);
    expiry = in.Unsigned(31);
    nextTry = in.Unsigned(32);
    attempts = in.Unsigned(34);
    lastStatus = in.Int(35);
    lastError = in.Text(36);
    lastReplies.Clear();
    for (uint32_t n = kFirstReplyLine; n < kFirstReplyLine + kReplyLines; ++n) {
      if (!in.Text(n).IsBlank()) {
        lastReplies.Append(in.Text(n));
      }
    }
    LockGuard guard(recipients);
    recipients.Clear();
    for (uint32_t n = kFirstRecipientLine; n + 2 <= in.Count(); n += kRecipientBlockLines) {
      EnvelopeRecipient recipient(in.Text(n));
      recipient.dsnFlags = in.Unsigned(n + 1);
      if ((recipient.dsnFlags & EnvelopeRecipient::HasOrcpt) != 0) {
        recipient.dsnText = in.Text(n + 2);
        recipient.dsnFlags &= ~EnvelopeRecipient::HasEnvid;
      }
      if (in.Int(n + 3) == kRecipientNoticeOwed) {
        recipient.successNoticeOwed = true;
        recipient.relayedTo = in.Text(n + 4);
      }
      if (!recipient.address.IsBlank() && recipients.IndexOfAddress(recipient.address) == 0) {
        recipients.Append(recipient);
      }
    }
  } else {
    controlPath = RelocateIfSet(in.Text(1), direction);
    messagePath = RelocateIfSet(in.Text(2), direction);
    ReadMessageSize(*this, SharedString()); // the old layout has no size
    sender.SetAddress(in.Text(3));
    lastStatus = in.Int(9);
    queueTime = in.Unsigned(5);
    expiry = in.Unsigned(6);
    nextTry = in.Unsigned(7);
    attempts = in.Unsigned(11);
    flags = in.Unsigned(12);
    ReadPriority(priority, in.Int(4));
    const SharedString peerLine = in.Text(10);
    if (!peerLine.IsBlank()) {
      if ((flags & OriginNoteInPeerLine) != 0) {
        originNote = peerLine;
      } else {
        // Columns 1-15 the address padded with blanks, column 16 a separator, the name after.
        SharedString address = SharedString::FromBytes(
            peerLine.Data(), peerLine.Length() < 15 ? peerLine.Length() : 15);
        address.TrimRightBlanks();
        const SharedString name =
            peerLine.Length() > 16
                ? SharedString::FromBytes(peerLine.Data() + 16, peerLine.Length() - 16)
                : SharedString();
        SetPeer(peer, name, address);
      }
    }
    LockGuard guard(recipients);
    recipients.Clear();
    for (uint32_t n = kLayoutLine + 1; n <= in.Count(); ++n) {
      const SharedString address = in.Text(n);
      if (!address.IsBlank() && recipients.IndexOfAddress(address) == 0) {
        recipients.Append(EnvelopeRecipient(address));
      }
    }
  }
  return !messagePath.IsBlank() && FileExists(messagePath);
}

} // namespace brask
