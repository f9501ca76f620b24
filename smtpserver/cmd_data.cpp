// DATA (RFC 5321 section 4.1.1.4), BDAT (RFC 3030) and XBDATA (the compressed transfer between
// two gateways): the envelope checks before the content, the receive, and the end-of-data reply
// after the gateway took the message (or refused it).
#include "foundation/date_time.h"
#include "foundation/file_stamp.h"
#include "foundation/message_text.h"
#include "foundation/path_helpers.h"
#include "foundation/platform/disk_space.h"
#include "foundation/status_codes.h"
#include "mailformat/spool_file.h"
#include "smtpserver/esmtp_parameters.h"
#include "smtpserver/esmtp_verbs_private.h"
#include "smtpserver/message_receive.h"

namespace brask {
namespace {

#include "smtpserver/esmtp_session_rows.inc"

// The honeypot closes the session at the 2nd DATA without a valid envelope.
constexpr uint32_t kHoneypotDataThreshold = 2;

bool HasValidEnvelope(const EsmtpSession& session) {
  const EsmtpSessionState& state = session.State();
  return state.senderAccepted && state.message.recipients.Count() != 0;
}

// "554 5.5.0" after permanent refusals only, "454 4.5.0" after a temporary one.
int SendNoValidRecipients(EsmtpSession& session) {
  if (session.State().noTemporaryRefusal) {
    return session.SendReply(554, "5.5.0", "no valid recipients given");
  }
  return session.SendReply(454, "4.5.0", "no valid recipients given");
}

ReceivedTrace TraceOf(EsmtpSession& session) {
  const EsmtpSessionState& state = session.State();
  ReceivedTrace trace;
  trace.versionText = session.VersionText();
  trace.ownHostName = session.OwnHostName();
  trace.peerText = ReceivedPeerText(session.Connection());
  trace.tlsActive = state.tlsActive;
  trace.shortTlsText = state.tlsShortText;
  for (const uint64_t bit : {kServerNoReceived, kServerReceivedFor}) {
    if (session.HasOption(bit)) {
      trace.options |= bit;
    }
  }
  return trace;
}

// The most message bytes the server stores: its announced SIZE, or without one the largest size
// the 32-bit size fields can carry.
uint64_t DataLimit(const EsmtpSession& session) {
  return session.AnnouncedSize() != 0 ? session.AnnouncedSize() : kLargestMessageSize;
}

// The answer to a message that passed the size limit: it was read to its end and not stored.
int RefuseOversized(EsmtpSession& session) {
  session.LogError(kStatusDataOverLimit);
  session.ResetTransaction();
  return session.SendReply(552, "5.3.4", "message exceeds message size limit");
}

// What RefuseStructure gives for a message whose structure is acceptable (no send code is < 0).
constexpr int kStructureAcceptable = -1;

// The end of the data of a message whose structure the processing could not take: a header block
// over its bound (552), parts nested as deep as the parser goes (554), or a header line that
// cannot be relayed as it stands (554): the sender learns it now instead of the message being
// accepted and dropped (or changed) later. The message's file is deleted.
// kStructureAcceptable when the structure is acceptable, else the refusal's send code.
int RefuseStructure(EsmtpSession& session, MessageStructureCheck& check) {
  check.Finish();
  switch (check.Result()) {
  case MessageStructureCheck::Verdict::kAcceptable:
    return kStructureAcceptable;
  case MessageStructureCheck::Verdict::kHeaderTooLarge:
    session.LogError(kStatusHeaderOverLimit);
    session.ResetTransaction();
    return session.SendReply(552, "5.3.4", "message header exceeds the header size limit");
  case MessageStructureCheck::Verdict::kTooDeep:
    session.LogError(kStatusMimeTooDeep);
    session.ResetTransaction();
    return session.SendReply(554, "5.6.0", "MIME parts nested too deeply");
  case MessageStructureCheck::Verdict::kLineTooLong:
    session.LogError(kStatusMessageLineTooLong);
    session.ResetTransaction();
    // RFC 5322 section 2.1.1 and RFC 5321 section 4.5.3.1.6 count octets, not characters.
    return session.SendReply(554, "5.6.0", "message line longer than 998 octets");
  }
  return kStructureAcceptable;
}

// A failed receive ends the session; its error line is logged first. A client that kept the
// receive waiting too long, or sent too slowly, hears why (CloseForTimeout).
int EndAfterFailure(EsmtpSession& session, int status) {
  if (EsmtpSession::IsClientTimeout(status)) {
    return session.CloseForTimeout(status, status, true);
  }
  session.LogError(status);
  return status;
}

// The message file could not be created, opened again or written (a full disk above all).
bool IsStorageFailure(int status) {
  return status == kStatusSpoolCreateFile || status == kStatusOpenBdatFile ||
         status == kStatusWriteReceivedData || status == kStatusWriteFile;
}

// Logs how much room the disk of the inbound spool folder has left.
void LogSpoolSpaceLeft(EsmtpSession& session) {
  const SharedString folder = SpoolFolderPath(SharedString("MSG-IN"));
  uint64_t freeBytes = 0;
  uint64_t totalBytes = 0;
  if (GetDiskSpace(folder, freeBytes, totalBytes) == 0) {
    return;
  }
  session.Connection().WriteLog(ReplaceTwoTags(GetLocalizedText(kRowSpoolSpaceLeft), "<FREE>",
                                               DiskSpaceText(freeBytes).CStr(), "<FOLDER>",
                                               folder.CStr()),
                                session.ConnectionFlags());
}

// The message could not be stored, but its data was read to the end: the session goes on. The
// client hears the temporary "452 4.3.1" (RFC 5321 section 4.2.2, insufficient system storage;
// RFC 3463, mail system full) and may send it again later; nothing of it stays in the spool
// (the receivers deleted the file) and the transaction is reset. The log names the file, the
// system's reason and the room left.
int RefuseUnstored(EsmtpSession& session, int status) {
  session.LogError(status);
  LogSpoolSpaceLeft(session);
  session.ResetTransaction();
  return session.SendReply(452, "4.3.1", "mail system failed to handle the data");
}

} // namespace

int RefuseAfterBdat(EsmtpSession& session) {
  return session.SendReply(503, "5.5.1", "BDAT chunks in progress: end them with BDAT LAST");
}

int FinishReceivedMessage(EsmtpSession& session, uint32_t rate) {
  EsmtpSessionState& state = session.State();
  SpoolMessage& message = state.message;
  const uint64_t fileSize = FileSizeOfPath(message.messagePath);
  const uint64_t* flags = session.ConnectionFlags();
  if (LogsProtocolLines(flags)) {
    const uint64_t kilobytes = fileSize / 1024 == 0 ? 1 : fileSize / 1024;
    SharedString sizeText;
    sizeText.AppendUInt64(kilobytes, 10);
    SharedString line = ReplaceTag(GetLocalizedText(kRowReceivedSizeLogLine), "<SIZE>", sizeText);
    line = ReplaceTag(line, "<RATE>", SharedString::FromUnsigned(rate));
    session.Connection().WriteLog(line, flags);
  }
  message.queueTime = StampSecondsNow();
  SharedString id;
  session.Callbacks().NewTransactionId(id);
  message.messageId = id.IsEmpty() ? FileBaseName(message.messagePath) : id;
  const SharedString messageId = message.messageId;
  const auto size =
      static_cast<uint32_t>(fileSize > kLargestMessageSize ? kLargestMessageSize : fileSize);
  const int result = session.Callbacks().OnMessageReceived(message, size);
  int sent = 0;
  if (result == kOk) {
    ++state.acceptedMessages;
    message.Reset(false); // the files belong to the queue now
    SharedString text("message accepted (");
    text += messageId;
    text += ')';
    sent = session.SendReply(250, "2.6.0", text);
  } else if (result == kStatusSizeLimit) {
    message.Reset(true);
    sent = session.SendReply(552, "5.3.4", "message exceeds message size limit");
  } else {
    session.LogError(result);
    LogSpoolSpaceLeft(session);
    message.Reset(true);
    sent = session.SendReply(452, "4.3.1", "mail system failed to handle the data");
  }
  // A failed send is logged by the sender; the next command is read all the same.
  static_cast<void>(sent);
  return 0;
}

int HandleData(EsmtpSession& session, const SharedString& /*argument*/) {
  EsmtpSessionState& state = session.State();
  if (!state.partialBdatPath.IsEmpty()) {
    return RefuseAfterBdat(session);
  }
  if (!HasValidEnvelope(session)) {
    if (state.noTemporaryRefusal) {
      ++state.dataWithoutRecipientsCount;
      if (session.HoneypotReached(state.dataWithoutRecipientsCount, kHoneypotDataThreshold)) {
        session.EndSession();
        return session.SendTransactionFailed();
      }
    }
    return SendNoValidRecipients(session);
  }
  if (const int sent = session.SendReplyLine(354, "start mail input"); sent != 0) {
    return sent;
  }
  const uint32_t bandwidth = session.Callbacks().GetBandwidthLimit(state.message);
  uint32_t rate = 0;
  MessageStructureCheck structure;
  // Open until the reply that ends the message has gone.
  DataTransfer transfer(session);
  transfer.Begin(bandwidth);
  ClientReadGuard guard(session, ClientReadKind::kData, kReceiveReadTimeoutMs, &transfer);
  const int status =
      ReceiveDataToSpool(session.Connection(), state.message, TraceOf(session), bandwidth,
                         DataLimit(session), rate, &structure, guard.Function());
  guard.End();
  if (status == kStatusDataOverLimit) {
    return RefuseOversized(session);
  }
  if (IsStorageFailure(status)) {
    return RefuseUnstored(session, status);
  }
  if (status != 0) {
    return EndAfterFailure(session, status);
  }
  if (const int refused = RefuseStructure(session, structure); refused != kStructureAcceptable) {
    return refused;
  }
  const int finished = FinishReceivedMessage(session, rate);
  session.ResetTransaction();
  return finished;
}

int HandleBdat(EsmtpSession& session, const SharedString& argument) {
  EsmtpSessionState& state = session.State();
  uint32_t size = 0;
  bool last = false;
  const BdatArgument parsed = ParseBdatArgument(argument, size, last);
  if (parsed == BdatArgument::kBadSize) {
    // The chunk's end is unknown, so nothing after this line can be read as a command.
    session.EndSession();
    return session.SendReply(501, "5.5.4", "invalid BDAT chunk size");
  }
  const uint32_t bandwidth = session.Callbacks().GetBandwidthLimit(state.message);
  // The chunks of one message are one transfer, from the first to the reply after the last (or
  // the transaction's end by RSET or a failure: DropPartialBdat).
  DataTransfer& transfer = session.ChunkTransfer();
  transfer.Begin(bandwidth);
  if (parsed == BdatArgument::kBadKeyword) {
    // The chunk is read and dropped, so that its bytes are not taken for commands, and the
    // transaction fails (RFC 3030 section 2): a later chunk cannot finish a message that lacks
    // this one.
    ClientReadGuard guard(session, ClientReadKind::kData, kReceiveReadTimeoutMs, &transfer);
    const int status = DropBdatChunk(session.Connection(), size, bandwidth, guard.Function());
    guard.End();
    if (status != 0) {
      return EndAfterFailure(session, status);
    }
    session.ResetTransaction();
    return session.SendReply(501, "5.5.4", "invalid BDAT parameter: only LAST may follow the size");
  }
  uint32_t rate = 0;
  if (state.partialBdatPath.IsBlank()) {
    state.partialBdatStructure = std::make_unique<MessageStructureCheck>(); // a new message
  }
  ClientReadGuard guard(session, ClientReadKind::kData, kReceiveReadTimeoutMs, &transfer);
  const int status = ReceiveBdatChunk(session.Connection(), state.message, state.partialBdatPath,
                                      state.partialBdatBytes, size, last, TraceOf(session),
                                      bandwidth, DataLimit(session), rate,
                                      state.partialBdatStructure.get(), guard.Function());
  guard.End();
  transfer.AddBytes(size);
  if (status == kStatusDataOverLimit) {
    return RefuseOversized(session);
  }
  if (IsStorageFailure(status)) {
    // RFC 3030 section 2: after a failed chunk the transaction has failed; chunks the client
    // pipelined behind it are read and refused as chunks without a transaction.
    return RefuseUnstored(session, status);
  }
  if (status != 0) {
    return EndAfterFailure(session, status);
  }
  if (!HasValidEnvelope(session)) {
    session.DropPartialBdat();
    return SendNoValidRecipients(session);
  }
  if (!last) {
    return session.SendReply(250, "2.0.0", "message part ok");
  }
  state.message.messagePath = state.partialBdatPath; // deleted with the message when refused
  state.partialBdatPath.Clear();
  state.partialBdatBytes = 0;
  const std::unique_ptr<MessageStructureCheck> structure = std::move(state.partialBdatStructure);
  if (structure != nullptr) {
    if (const int refused = RefuseStructure(session, *structure); refused != kStructureAcceptable) {
      return refused;
    }
  }
  const int finished = FinishReceivedMessage(session, rate);
  session.ResetTransaction();
  return finished;
}

int HandleXbdata(EsmtpSession& session, const SharedString& argument) {
  EsmtpSessionState& state = session.State();
  if (!state.partialBdatPath.IsEmpty()) {
    return RefuseAfterBdat(session);
  }
  if (!HasValidEnvelope(session)) {
    session.EndSession();
    return 0;
  }
  NameValueList parameters;
  ParseEsmtpParameterList(argument, parameters);
  const uint32_t size = GetSizeParameter(parameters);
  if (size == 0) {
    return session.SendReply(577, "5.7.7", "message integrity failure");
  }
  SharedString type;
  static_cast<void>(parameters.GetValue(TextSlice::FromCString("TYPE"), type));
  const bool dotStuffed = TextSlice(type).EqualsNoCaseExact(TextSlice::FromCString("RFCZ"));
  if (!dotStuffed && !TextSlice(type).EqualsNoCaseExact(TextSlice::FromCString("RFCZR"))) {
    return session.SendReply(590, "5.5.0", "XBDATA option not supported");
  }
  if (const int sent = session.SendReplyLine(354, "ready to receive binary data"); sent != 0) {
    return sent;
  }
  uint32_t rate = 0;
  MessageStructureCheck structure;
  DataTransfer transfer(session); // open until the reply that ends the message has gone
  transfer.Begin(0);
  ClientReadGuard guard(session, ClientReadKind::kData, kReceiveReadTimeoutMs, &transfer);
  const int status =
      ReceiveXbdataToSpool(session.Connection(), state.message, size, dotStuffed, TraceOf(session),
                           DataLimit(session), rate, &structure, guard.Function());
  guard.End();
  if (status == kStatusExpandData) {
    session.LogError(status);
    return session.SendReply(577, "5.7.7", "message integrity failure");
  }
  if (status == kStatusDataOverLimit) {
    return RefuseOversized(session);
  }
  if (status != 0) {
    return EndAfterFailure(session, status);
  }
  if (const int refused = RefuseStructure(session, structure); refused != kStructureAcceptable) {
    return refused;
  }
  SharedString priorityText;
  if (parameters.GetValue(TextSlice::FromCString("PRIO"), priorityText)) {
    int32_t priority = 0;
    priorityText.ToInt(priority);
    if (priority >= 1 && priority <= 5) {
      state.message.priority = priority;
    }
  }
  const int finished = FinishReceivedMessage(session, rate);
  session.ResetTransaction();
  return finished;
}

} // namespace brask
