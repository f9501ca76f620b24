// SMTP client message transfer: the envelope (MAIL FROM and RCPT TO with SIZE per RFC 1870, BODY
// per RFC 6152, DSN parameters per RFC 3461 and PRIORITY, pipelined per RFC 2920), then the
// message by the gateways' compressed XBDATA, by BDAT (RFC 3030) or by DATA (RFC 5321 section
// 4.1.1.4).
#include "config/app_context.h"
#include "delivery/smtp_client_private.h"
#include "delivery/smtp_client_session.h"
#include "foundation/date_time.h"
#include "foundation/disk_file.h"
#include "foundation/gateway_utils.h"
#include "foundation/path_helpers.h"
#include "foundation/status_codes.h"
#include "foundation/thread_base.h"
#include "mailformat/envelope.h"
#include "mailformat/zlib_stream.h"
#include "net/file_transfer.h"
#include "net/line_transfer.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace brask {

namespace {

// Pipelining is used only for envelopes of fewer recipients.
constexpr uint32_t kMaxPipelinedRecipients = 99;
// The priority that adds no PRIORITY parameter.
constexpr int32_t kNormalPriority = 3;

// The time a reply to a message sent whole may still take once a stop was requested: only that
// reply tells whether the peer took the message, and a message taken but not known to be taken
// would be sent again at the next start. A server that checks each message before it answers
// (a virus scan) can take tens of seconds, so the read goes on for the reply's own time-out, up
// to what the stop of the server waits for its threads (kStopGraceMostMs).
uint32_t FinalReplyStopGraceMs(uint32_t finalReplyTimeoutMs) {
  return std::min(finalReplyTimeoutMs, kStopGraceMostMs);
}

// The size of the file at path and, with checkEightBit, whether a byte of it has the high bit set
// (RFC 6152 section 3: such content travels only as 8BITMIME). One pass over the file, ending at
// the first such byte. False when the file cannot be opened as a regular file.
bool MessageFileFacts(const SharedString& path, bool checkEightBit, uint64_t& sizeOut,
                      bool& eightBitOut) {
  eightBitOut = false;
  sizeOut = 0;
  DiskFile file(path);
  if (!file.OpenRegularForReading()) {
    return false;
  }
  const uint64_t size = file.Size();
  constexpr int32_t kBlock = 65536;
  std::vector<unsigned char> block(checkEightBit ? kBlock : 0);
  for (int32_t got = checkEightBit ? file.ReadRaw(block.data(), kBlock) : 0;
       got > 0 && !eightBitOut; got = file.ReadRaw(block.data(), kBlock)) {
    // Eight bytes at a time: one mask test per word instead of one per byte.
    const auto count = static_cast<size_t>(got);
    size_t at = 0;
    for (; at + 8 <= count && !eightBitOut; at += 8) {
      uint64_t word = 0;
      std::memcpy(&word, block.data() + at, 8);
      eightBitOut = (word & 0x8080808080808080ULL) != 0;
    }
    for (; at < count && !eightBitOut; ++at) {
      eightBitOut = block[at] >= 0x80;
    }
  }
  static_cast<void>(file.Close());
  sizeOut = size;
  return true;
}

// Lets the reads of the reply to a message sent whole go on through a stop request for up to
// graceMs (Socket::SetStopGrace), from construction to destruction.
class FinalReplyGrace {
public:
  FinalReplyGrace(Socket& socket, uint32_t graceMs) : socket_(socket) {
    socket_.SetStopGrace(graceMs);
  }

  ~FinalReplyGrace() { socket_.SetStopGrace(0); }

  FinalReplyGrace(const FinalReplyGrace&) = delete;
  FinalReplyGrace& operator=(const FinalReplyGrace&) = delete;

private:
  Socket& socket_;
};

// Sizes on the wire are 32-bit decimal numbers: a bigger message cannot be announced (SIZE) or
// counted (BDAT, XBDATA) and is refused before any command.
bool FitsWireSize(uint64_t size) {
  return size <= UINT32_MAX;
}

void AppendParameter(SharedString& line, const char* name, const SharedString& value) {
  line += ' ';
  line += name;
  line += '=';
  line += value;
}

// The NOTIFY value of a recipient (RFC 3461 section 4.1), empty for none.
SharedString NotifyValue(const EnvelopeRecipient& recipient, bool nullSender) {
  if (nullSender || (recipient.dsnFlags & EnvelopeRecipient::NotifyNever) != 0) {
    return "NEVER";
  }
  SharedString value;

  constexpr struct {
    uint32_t bit;
    const char* text;
  } kNotify[] = {{EnvelopeRecipient::NotifyFailure, "FAILURE"},
                 {EnvelopeRecipient::NotifySuccess, "SUCCESS"},
                 {EnvelopeRecipient::NotifyDelay, "DELAY"}};

  for (const auto& row : kNotify) {
    if ((recipient.dsnFlags & row.bit) != 0) {
      if (!value.IsEmpty()) {
        value += ',';
      }
      value += row.text;
    }
  }
  return value;
}

// Removes a temporary file on every way out.
class TempFileGuard {
public:
  explicit TempFileGuard(DiskFile& file) : file_(file) {}

  ~TempFileGuard() {
    static_cast<void>(file_.Close());
    if (!file_.Path().IsEmpty()) {
      static_cast<void>(DeleteFileAt(file_.Path()));
    }
  }

  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;

private:
  DiskFile& file_;
};

} // namespace

struct SmtpClientSession::EnvelopeStep {
  SharedString command;
  int32_t context = kReplyRcptTo;
  int result = 0;
  SharedString enhanced;
  StringArray replyLines;
  bool replied = false; // the whole reply was read
};

struct SmtpClientSession::GroupedData {
  bool sent = false; // DATA went with the group
  bool read = false; // the reply was read: result is its classification
  int result = 0;    // the classification, or the failure of the read; 0 when not reached
  SharedString reply;
  SharedString enhanced;
};

int SmtpClientSession::SendEnvelope(const EnvelopeRecipient& sender,
                                    const RecipientArray& recipients, uint64_t messageSize,
                                    int32_t priority, SharedString& enhancedOut,
                                    StringArray& transcript, RecipientArray& permanentOut,
                                    RecipientArray& temporaryOut, const SmtpClientOptions* options,
                                    const ConnectionFlags* flags, int* resetOut) {
  return SendEnvelopeGroup(sender, recipients, messageSize, false, priority, enhancedOut,
                           transcript, permanentOut, temporaryOut, options, flags, resetOut,
                           nullptr);
}

int SmtpClientSession::SendEnvelopeGroup(
    const EnvelopeRecipient& sender, const RecipientArray& recipients, uint64_t messageSize,
    bool eightBitBody, int32_t priority, SharedString& enhancedOut, StringArray& transcript,
    RecipientArray& permanentOut, RecipientArray& temporaryOut, const SmtpClientOptions* options,
    const ConnectionFlags* flags, int* resetOut, GroupedData* data) {
  permanentOut.Clear();
  temporaryOut.Clear();
  const uint32_t count = recipients.Count();
  const bool pipelining = HasOption(options, kClientPipelining) && FindKeyword("PIPELINING") != 0 &&
                          count <= kMaxPipelinedRecipients;
  const bool dsn = HasOption(options, kClientDsn) && FindKeyword("DSN") != 0;
  uint32_t sizeLimit = 0;
  const bool size = HasOption(options, kClientSize) && GetSizeLimit(sizeLimit);
  const bool usePriority = HasOption(options, kClientPriority) && FindKeyword("PRIORITY") != 0;
  const bool overLimit = size && sizeLimit != 0 && sizeLimit < messageSize;
  const bool tlsMissing = HasOption(options, kClientEsmtp) && HasOption(options, kClientTls) &&
                          HasOption(options, kClientTlsRequired) && tlsActive_ == 0;
  const bool refusedBeforeCommands = !FitsWireSize(messageSize) || overLimit || tlsMissing;

  // The RSET asked for goes alone and first, as Reset sends it, unless it can lead the pipelined
  // group (RFC 2920 section 3.1 allows RSET anywhere in a group). Its failure ends the call
  // before any other command and is no failure of this envelope.
  const bool resetInGroup = resetOut != nullptr && pipelining && !refusedBeforeCommands;
  if (resetOut != nullptr && !resetInGroup) {
    *resetOut = Reset(options, flags);
    if (*resetOut != 0) {
      return *resetOut;
    }
  }
  if (!FitsWireSize(messageSize)) {
    enhancedOut = "5.3.4"; // RFC 3463: message too big for system
    return kStatusPermanentProblem;
  }
  const auto wireSize = static_cast<uint32_t>(messageSize);
  if (overLimit) {
    SharedString line = "SIZE ";
    line.AppendDecimalUnsigned(sizeLimit);
    AddTranscriptLine(transcript, line);
    enhancedOut = "5.3.4"; // RFC 3463: message too big for system
    return kStatusPermanentProblem;
  }
  if (tlsMissing) {
    enhancedOut = "5.7.4"; // RFC 3463: security features not supported
    return kStatusPermanentProblem;
  }

  bool anyNever = false;
  for (uint32_t i = 1; i <= count; ++i) {
    anyNever = anyNever || (recipients.At(i)->dsnFlags & EnvelopeRecipient::NotifyNever) != 0;
  }
  // Without DSN a NOTIFY=NEVER can only be honoured by a null sender (RFC 3461 section 5.2.7).
  const bool nullSender = sender.address.IsBlank() ||
                          ((!dsn || !HasOption(options, kClientPassNotifyNever)) && anyNever);

  // The steps in the order sent: [RSET], MAIL FROM, one RCPT TO per recipient, [DATA].
  const size_t mailStep = resetInGroup ? 1 : 0;
  const bool dataInGroup = data != nullptr && pipelining && count != 0;
  const size_t envelopeSteps = mailStep + count + 1;
  std::vector<EnvelopeStep> steps(envelopeSteps + (dataInGroup ? 1 : 0));
  if (dataInGroup) {
    steps.back().command = "DATA";
    steps.back().context = kReplyData;
  }
  if (resetInGroup) {
    steps[0].command = "RSET";
    steps[0].context = kReplyGeneral;
  }
  SharedString& mailFrom = steps[mailStep].command;
  steps[mailStep].context = kReplyMailFrom;
  mailFrom = "MAIL FROM:<";
  if (!nullSender) {
    mailFrom += sender.address;
  }
  mailFrom += '>';
  if (size) {
    AppendParameter(mailFrom, "SIZE", SharedString::FromUnsigned(wireSize));
  }
  // RFC 6152 section 3: 8-bit content goes to a server that offers 8BITMIME with BODY=8BITMIME.
  if (eightBitBody && FindKeyword("8BITMIME") != 0) {
    AppendParameter(mailFrom, "BODY", "8BITMIME");
  }
  if (dsn) {
    AppendParameter(mailFrom, "RET",
                    (sender.dsnFlags & EnvelopeRecipient::RetFull) != 0 ? "FULL" : "HDRS");
    if ((sender.dsnFlags & EnvelopeRecipient::HasEnvid) != 0 && !sender.dsnText.IsBlank()) {
      AppendParameter(mailFrom, "ENVID", sender.dsnText);
    }
  }
  for (uint32_t i = 1; i <= count; ++i) {
    const EnvelopeRecipient& recipient = *recipients.At(i);
    SharedString& line = steps[mailStep + i].command;
    line = "RCPT TO:<" + recipient.address + ">";
    if (dsn) {
      const SharedString notify = NotifyValue(recipient, nullSender);
      if (!notify.IsEmpty()) {
        AppendParameter(line, "NOTIFY", notify);
      }
      const SharedString orcpt = recipient.OrcptAsXtext();
      if (!orcpt.IsBlank()) {
        AppendParameter(line, "ORCPT", orcpt);
      }
    }
    if (usePriority && priority != kNormalPriority) {
      AppendParameter(line, "PRIORITY", SharedString::FromInt(priority));
    }
  }

  if (pipelining) {
    StringArray lines;
    for (const EnvelopeStep& step : steps) {
      lines.Append(step.command);
    }
    const int sent = socket_.SendLines(lines, commandTimeoutMs_, flags);
    if (data != nullptr) {
      data->sent = dataInGroup;
    }
    if (sent != 0) {
      if (resetInGroup) {
        *resetOut = sent;
      }
      return sent;
    }
  }
  const bool collect = HasOption(options, kClientCollectRefusals);
  SharedString lastPermanent;
  SharedString lastTemporary;
  size_t reached = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    EnvelopeStep& step = steps[i];
    reached = i + 1;
    if (!pipelining) {
      step.result = SendCommandLine(socket_, step.command, commandTimeoutMs_, flags);
      if (step.result != 0) {
        break;
      }
    }
    step.result = ReadReply(
        step.replyLines, i < envelopeSteps ? commandTimeoutMs_ : dataInitiationTimeoutMs_, flags);
    if (step.result != 0) {
      break;
    }
    step.replied = true;
    step.result = ParseSmtpReply(step.context, *step.replyLines.Last(), step.enhanced, options);
    if (step.result == 0) {
      continue;
    }
    const bool refusal =
        step.result == kStatusPermanentProblem || step.result == kStatusTemporaryProblem;
    if (step.context == kReplyRcptTo && collect && refusal) {
      (step.result == kStatusPermanentProblem ? lastPermanent : lastTemporary) = step.enhanced;
      continue;
    }
    // With pipelining the server answers every command sent: its replies are read on.
    if (!pipelining) {
      break;
    }
  }

  if (dataInGroup && reached == steps.size()) {
    const EnvelopeStep& step = steps.back();
    data->read = step.replied;
    data->result = step.result;
    data->enhanced = step.enhanced;
    if (!step.replyLines.IsEmpty()) {
      data->reply = *step.replyLines.Last();
    }
  }
  reached = std::min(reached, envelopeSteps);
  if (resetInGroup) {
    // A refused RSET is temporary, as with Reset: the next attempt decides.
    const int reset = steps[0].result;
    *resetOut = reset == kStatusPermanentProblem ? kStatusTemporaryProblem : reset;
    if (*resetOut != 0) {
      return *resetOut;
    }
  }
  for (size_t i = mailStep; i < reached; ++i) {
    const EnvelopeStep& step = steps[i];
    if (step.result == 0) {
      continue;
    }
    enhancedOut = step.enhanced;
    AddTranscriptExchange(transcript, step.command, step.replyLines);
    const bool refusal =
        step.result == kStatusPermanentProblem || step.result == kStatusTemporaryProblem;
    if (step.context != kReplyRcptTo || !collect || !refusal) {
      permanentOut.Clear();
      temporaryOut.Clear();
      return step.result;
    }
    (step.result == kStatusPermanentProblem ? permanentOut : temporaryOut)
        .Append(*recipients.At(static_cast<uint32_t>(i - mailStep)));
  }
  if (!permanentOut.IsEmpty()) {
    enhancedOut = lastPermanent;
  } else if (!temporaryOut.IsEmpty()) {
    enhancedOut = lastTemporary;
  }
  if (count != 0 && permanentOut.Count() == count) {
    permanentOut.Clear();
    return kStatusPermanentProblem;
  }
  if (count != 0 && temporaryOut.Count() == count) {
    temporaryOut.Clear();
    return kStatusTemporaryProblem;
  }
  return 0;
}

int SmtpClientSession::SendMessageData(const SharedString& messagePath, SharedString& enhancedOut,
                                       StringArray& transcript, uint32_t& bandwidth,
                                       const SmtpClientOptions* options,
                                       const ConnectionFlags* flags) {
  const SharedString command = "DATA";
  SharedString goAhead;
  int result = SendAndReadLine(command, goAhead, dataInitiationTimeoutMs_, flags);
  if (result == 0) {
    result = ParseSmtpReply(kReplyData, goAhead, enhancedOut, options);
  }
  if (result != 0) {
    AddTranscriptPair(transcript, command, goAhead);
    return result;
  }
  return SendDataAfterGoAhead(messagePath, command, goAhead, enhancedOut, transcript, bandwidth,
                              options, flags);
}

int SmtpClientSession::SendDataAfterGoAhead(const SharedString& messagePath,
                                            const SharedString& command,
                                            const SharedString& goAhead, SharedString& enhancedOut,
                                            StringArray& transcript, uint32_t& bandwidth,
                                            const SmtpClientOptions* options,
                                            const ConnectionFlags* flags) {
  const uint32_t limit = bandwidth;
  bandwidth = 0;
  const uint32_t start = CurrentTicks().Now();
  int result = SendFileAsMessageData(socket_, messagePath, dataBlockTimeoutMs_, limit, flags);
  if (result != 0) {
    AddTranscriptPair(transcript, command, goAhead);
    // After the 354 the server takes every line as message text until the end of data: no
    // command (not even QUIT) can end this transaction, only the end of the connection, which
    // also tells the server that the message never ended (RFC 5321 section 4.1.1.4).
    Close(flags);
    return result;
  }
  bandwidth = TransferRateOfPath(messagePath, start);
  StringArray lines;
  {
    const FinalReplyGrace grace(socket_, FinalReplyStopGraceMs(finalReplyTimeoutMs_));
    result = ReadReply(lines, finalReplyTimeoutMs_, flags);
  }
  if (result == 0) {
    result = ParseSmtpReply(kReplyData, *lines.Last(), enhancedOut, options);
  }
  if (result != 0) {
    AddTranscriptPair(transcript, command, goAhead);
    AddTranscriptReply(transcript, lines);
  }
  return result;
}

int SmtpClientSession::SendMessageBdat(const SharedString& messagePath, SharedString& enhancedOut,
                                       StringArray& transcript, uint32_t& bandwidth,
                                       const SmtpClientOptions* options,
                                       const ConnectionFlags* flags) {
  const uint32_t limit = bandwidth;
  bandwidth = 0;
  DiskFile file(messagePath);
  if (!file.OpenRegularForReading()) {
    return kStatusOpenMessageToSend;
  }
  // The chunk carries the message with CR LF line ends only (RFC 5321 section 2.3.8), as DATA
  // does: the next hop may pass it on as DATA lines.
  uint64_t wireSize = 0;
  if (!MeasureCrLfSize(file, wireSize)) {
    static_cast<void>(file.Close());
    return kStatusOpenMessageToSend;
  }
  if (!FitsWireSize(wireSize)) {
    static_cast<void>(file.Close());
    enhancedOut = "5.3.4";
    return kStatusPermanentProblem;
  }
  SharedString command = "BDAT ";
  command.AppendDecimalUnsigned(static_cast<uint32_t>(wireSize));
  command += " LAST"; // RFC 3030 section 2: the whole message as one last chunk
  const uint32_t start = CurrentTicks().Now();
  int result = SendCommandLine(socket_, command, dataInitiationTimeoutMs_, flags);
  if (result == 0) {
    result = SendFileWithCrLf(socket_, file, dataBlockTimeoutMs_, limit);
  }
  if (result != 0) {
    static_cast<void>(file.Close());
    AddTranscriptLine(transcript, command);
    // The server counts the chunk's bytes: only the end of the connection ends a chunk cut short.
    Close(flags);
    return result;
  }
  bandwidth = TransferRate(file, start);
  static_cast<void>(file.Close());
  SharedString reply;
  {
    const FinalReplyGrace grace(socket_, FinalReplyStopGraceMs(finalReplyTimeoutMs_));
    result = socket_.ReadLine(reply, finalReplyTimeoutMs_, kMaxReplyLineLength, flags);
  }
  if (result != 0) {
    AddTranscriptLine(transcript, command);
    return result == kStatusLineTooLong ? kStatusSessionTimeout : result;
  }
  result = ParseSmtpReply(kReplyData, reply, enhancedOut, options);
  // Servers that announce CHUNKING but do not know BDAT: DATA follows on the same transaction.
  if (result == kStatusPermanentProblem &&
      (reply.Equals("500 5.3.3 Unrecognized command") ||
       reply.Equals("500 Syntax error, command unrecognized") ||
       reply.Equals("500 5.5.1 Unrecognized command"))) {
    result = kStatusUnknownCommand;
  }
  if (result != 0) {
    AddTranscriptPair(transcript, command, reply);
  }
  return result;
}

int SmtpClientSession::SendMessageXbdata(const SharedString& messagePath, SharedString& enhancedOut,
                                         StringArray& transcript, int32_t priority,
                                         uint32_t& rateOut, const SmtpClientOptions* options,
                                         const ConnectionFlags* flags) {
  rateOut = 0;
  DiskFile message(messagePath);
  if (!message.OpenRegularForReading()) {
    return kStatusOpenMessageToSend;
  }
  DiskFile compressed;
  AppContext* context = GetAppContext();
  if (context == nullptr || !context->CreateTempFile(compressed)) {
    static_cast<void>(message.Close());
    return kStatusWriterCompress;
  }
  TempFileGuard guard(compressed);
  ZlibStream zlib;
  const bool deflated = zlib.DeflateFile(message, compressed, -1);
  static_cast<void>(message.Close());
  if (!deflated || !compressed.FlushWriteBuffer() || !compressed.SeekTo(0)) {
    return kStatusWriterCompress;
  }
  const uint64_t compressedSize = compressed.Size();
  if (!FitsWireSize(compressedSize)) {
    enhancedOut = "5.3.4";
    return kStatusPermanentProblem;
  }
  SharedString command = "XBDATA";
  AppendParameter(command, "SIZE",
                  SharedString::FromUnsigned(static_cast<uint32_t>(compressedSize)));
  AppendParameter(command, "TYPE", "RFCZR");
  if (priority != kNormalPriority) {
    AppendParameter(command, "PRIO", SharedString::FromInt(priority));
  }
  SharedString goAhead;
  int result = SendAndReadLine(command, goAhead, commandTimeoutMs_, flags);
  if (result == 0) {
    result = ParseSmtpReply(kReplyData, goAhead, enhancedOut, options);
  }
  const uint32_t start = CurrentTicks().Now();
  if (result == 0) {
    result = SendFileInBlocks(socket_, compressed, false, SharedString(), dataBlockTimeoutMs_, 0);
    if (result != 0) {
      // The server counts the compressed bytes after its 354: as with BDAT, only the end of the
      // connection ends a transfer cut short.
      Close(flags);
    }
  }
  if (result != 0) {
    AddTranscriptPair(transcript, command, goAhead);
    return result;
  }
  rateOut = TransferRate(compressed, start);
  SharedString reply;
  {
    const FinalReplyGrace grace(socket_, FinalReplyStopGraceMs(finalReplyTimeoutMs_));
    result = socket_.ReadLine(reply, finalReplyTimeoutMs_, kMaxReplyLineLength, flags);
  }
  if (result == kStatusLineTooLong) {
    result = kStatusSessionTimeout;
  }
  if (result == 0) {
    result = ParseSmtpReply(kReplyData, reply, enhancedOut, options);
  }
  if (result != 0) {
    AddTranscriptPair(transcript, command, goAhead);
    AddTranscriptLine(transcript, reply);
  }
  return result;
}

int SmtpClientSession::SendMessage(const SharedString& messagePath, const EnvelopeRecipient& sender,
                                   const RecipientArray& recipients, int32_t priority,
                                   uint32_t& bandwidth, SharedString& enhancedOut,
                                   StringArray& transcript, RecipientArray& permanentOut,
                                   RecipientArray& temporaryOut, const SmtpClientOptions* options,
                                   const ConnectionFlags* flags, int* resetOut) {
  const bool xbdata = HasOption(options, kClientXbdata) && FindKeyword("XBDATA") != 0;
  const bool chunking = HasOption(options, kClientChunking) && FindKeyword("CHUNKING") != 0;
  // DATA joins the pipelined group only where the failure lists hold every refused recipient:
  // then the server, refusing them all, has no recipient, and no message may follow only when
  // the envelope failed as a whole.
  const bool dataInGroup = HasOption(options, kClientPipelineData) &&
                           HasOption(options, kClientCollectRefusals) && !xbdata && !chunking;
  GroupedData data;
  bool eightBit = false;
  uint64_t messageSize = 0;
  if (!MessageFileFacts(messagePath, FindKeyword("8BITMIME") != 0, messageSize, eightBit)) {
    // No transaction is begun for a message that cannot be read: its data could never follow.
    return kStatusOpenMessageToSend;
  }
  int result = SendEnvelopeGroup(sender, recipients, messageSize, eightBit, priority, enhancedOut,
                                 transcript, permanentOut, temporaryOut, options, flags, resetOut,
                                 dataInGroup ? &data : nullptr);
  const bool noMessage =
      result != 0 || permanentOut.Count() + temporaryOut.Count() >= recipients.Count();
  if (data.sent && noMessage) {
    // The server waits for a message that must not go: only the end of the connection ends the
    // transaction without one. Any other reply to DATA was a refusal, as expected.
    if (data.read && data.result == 0) {
      Close(flags);
    }
    return result;
  }
  if (noMessage) {
    return result;
  }
  if (data.sent) {
    const SharedString command = "DATA";
    if (data.result != 0) {
      if (data.read) {
        enhancedOut = data.enhanced;
      }
      AddTranscriptPair(transcript, command, data.reply);
      return data.result;
    }
    return SendDataAfterGoAhead(messagePath, command, data.reply, enhancedOut, transcript,
                                bandwidth, options, flags);
  }
  const uint32_t limit = bandwidth;
  if (xbdata) {
    uint32_t rate = 0;
    result =
        SendMessageXbdata(messagePath, enhancedOut, transcript, priority, rate, options, flags);
    if (result != kStatusPermanentProblem && result != kStatusUnknownCommand) {
      bandwidth = rate;
      return result;
    }
  }
  if (chunking) {
    result = SendMessageBdat(messagePath, enhancedOut, transcript, bandwidth, options, flags);
    if (result != kStatusUnknownCommand) {
      return result;
    }
    bandwidth = limit; // the limit holds for DATA as well
  }
  return SendMessageData(messagePath, enhancedOut, transcript, bandwidth, options, flags);
}

} // namespace brask
