// SmtpClientSession: construction, the EHLO keyword queries, reading replies (RFC 5321 section
// 4.2.1 multi-line replies), single-line commands, QUIT, RSET, closing and the failure transcript.
#include "delivery/smtp_client_session.h"

#include "foundation/date_time.h"
#include "foundation/message_text.h"
#include "foundation/status_codes.h"
#include "net/line_transfer.h"

namespace brask {

namespace {

#include "delivery/smtp_client_rows.inc"

// The linger of a closed client connection.
constexpr uint32_t kCloseLingerMs = 60000;

bool IsDigit(char ch) {
  return ch >= '0' && ch <= '9';
}

bool HasReplyCode(const SharedString& line) {
  return line.Length() >= 3 && IsDigit(line.At(0)) && IsDigit(line.At(1)) && IsDigit(line.At(2));
}

// The most digits of the subject and of the detail of an enhanced status code (RFC 3463
// section 2).
constexpr int32_t kMostCodeDigits = 3;

// The digits from position at, at most kMostCodeDigits of them; 0 when there are none or more.
int32_t CodeDigits(const SharedString& line, int32_t at) {
  int32_t n = 0;
  while (at + n < line.Length() && IsDigit(line.At(at + n))) {
    ++n;
  }
  return n <= kMostCodeDigits ? n : 0;
}

// The length of the enhanced status code that begins at position at: class "." subject "."
// detail, followed by a blank or the end of the line (RFC 3463 section 2); 0 when there is none.
int32_t EnhancedCodeLength(const SharedString& line, int32_t at) {
  if (at + 1 >= line.Length() || line.At(at + 1) != '.') {
    return 0;
  }
  const int32_t subject = CodeDigits(line, at + 2);
  const int32_t secondDot = at + 2 + subject;
  if (subject == 0 || secondDot >= line.Length() || line.At(secondDot) != '.') {
    return 0;
  }
  const int32_t detail = CodeDigits(line, secondDot + 1);
  const int32_t end = secondDot + 1 + detail;
  if (detail == 0 || (end < line.Length() && line.At(end) != ' ')) {
    return 0;
  }
  return end - at;
}

} // namespace

SharedString ConnectionEstablishedText() {
  return GetLocalizedText(kRowConnectionEstablished);
}

SmtpClientSession::SmtpClientSession() = default;

SmtpClientSession::~SmtpClientSession() {
  keywords_.Clear();
  socket_.Reset();
}

void SmtpClientSession::SetTimeouts(uint32_t commandMs, uint32_t dataInitiationMs,
                                    uint32_t dataBlockMs, uint32_t finalReplyMs) {
  commandTimeoutMs_ = commandMs;
  dataInitiationTimeoutMs_ = dataInitiationMs;
  dataBlockTimeoutMs_ = dataBlockMs;
  finalReplyTimeoutMs_ = finalReplyMs;
}

uint32_t SmtpClientSession::FindKeyword(const char* name) const {
  const TextSlice wanted = TextSlice::FromCString(name);
  const uint32_t count = keywords_.Count();
  for (uint32_t i = 1; i <= count; ++i) {
    const SharedString* keyword = keywords_.At(i);
    if (keyword->Length() >= wanted.length && TextSlice(*keyword).StartsWithNoCase(wanted)) {
      return i;
    }
  }
  return 0;
}

bool SmtpClientSession::GetSizeLimit(uint32_t& limitOut) const {
  const uint32_t position = FindKeyword("SIZE");
  if (position == 0) {
    return false;
  }
  const SharedString* keyword = keywords_.At(position);
  const SharedString rest = SharedString::FromBytes(keyword->Data() + 4, keyword->Length() - 4);
  int64_t value = 0;
  rest.ToInt64(value); // leading white space skipped; only blanks give 0
  limitOut = value < 0 || value > UINT32_MAX ? 0 : static_cast<uint32_t>(value);
  return true;
}

bool SmtpClientSession::TakeEnhancedCode(const SharedString& replyLine,
                                         SharedString& codeOut) const {
  // RFC 2034 section 4: the class of the enhanced code is the first digit of the reply code. A
  // server that writes a code of that form without announcing ENHANCEDSTATUSCODES still names
  // the reason of its refusal: its code is the one reported, not a guess from the reply code.
  constexpr int32_t kCodeStart = 4;
  if (!HasReplyCode(replyLine) || replyLine.Length() <= kCodeStart ||
      (replyLine.At(3) != ' ' && replyLine.At(3) != '-') ||
      replyLine.At(kCodeStart) != replyLine.At(0)) {
    return false;
  }
  const int32_t length = EnhancedCodeLength(replyLine, kCodeStart);
  if (length == 0) {
    return false;
  }
  codeOut = SharedString::FromBytes(replyLine.Data() + kCodeStart, length);
  return true;
}

int SmtpClientSession::ReadReply(StringArray& linesOut, uint32_t timeoutMs,
                                 const ConnectionFlags* flags) {
  linesOut.Clear();
  const uint32_t start = CurrentTicks().Now();
  for (;;) {
    uint32_t spent = CurrentTicks().Now() - start;
    SharedString line;
    const int read = socket_.ReadLine(line, spent >= timeoutMs ? 0 : timeoutMs - spent,
                                      kMaxReplyLineLength, flags);
    if (read == kStatusLineTooLong) {
      return kStatusSessionTimeout; // a reply past its limits counts as one that never completes
    }
    if (read != 0) {
      return read;
    }
    spent = CurrentTicks().Now() - start;
    if (spent >= timeoutMs) {
      return kStatusSessionTimeout;
    }
    if (!HasReplyCode(line)) {
      continue; // noise or a banner line without a code
    }
    if (linesOut.Count() >= kMaxReplyLines) {
      return kStatusSessionTimeout;
    }
    const bool last = line.Length() < 4 || line.At(3) != '-';
    linesOut.Append(line);
    if (last) {
      return 0;
    }
  }
}

int SmtpClientSession::ReadAndParseReply(StringArray& linesOut, SharedString& enhancedOut,
                                         uint32_t timeoutMs, const SmtpClientOptions* options,
                                         const ConnectionFlags* flags) {
  const int read = ReadReply(linesOut, timeoutMs, flags);
  if (read != 0) {
    return read;
  }
  return ParseSmtpReply(kReplyGreeting, *linesOut.Last(), enhancedOut, options);
}

int SmtpClientSession::SendAndReadLine(const SharedString& command, SharedString& replyOut,
                                       uint32_t timeoutMs, const ConnectionFlags* flags) {
  replyOut.Clear();
  const int sent = SendCommandLine(socket_, command, timeoutMs, flags);
  if (sent != 0) {
    return sent;
  }
  return socket_.ReadLine(replyOut, timeoutMs, kMaxReplyLineLength, flags);
}

int SmtpClientSession::SimpleCommand(const char* command, const SmtpClientOptions* options,
                                     const ConnectionFlags* flags) {
  const int sent = SendCommandLine(socket_, command, commandTimeoutMs_, flags);
  if (sent != 0) {
    return sent;
  }
  StringArray lines;
  const int read = ReadReply(lines, commandTimeoutMs_, flags);
  if (read != 0) {
    return read;
  }
  SharedString enhanced;
  return ParseSmtpReply(kReplyGeneral, *lines.Last(), enhanced, options);
}

int SmtpClientSession::Quit(const SmtpClientOptions* options, const ConnectionFlags* flags) {
  return SimpleCommand("QUIT", options, flags);
}

int SmtpClientSession::Reset(const SmtpClientOptions* options, const ConnectionFlags* flags) {
  const int result = SimpleCommand("RSET", options, flags);
  // A refused RSET must not return the message to its sender: the next attempt decides.
  return result == kStatusPermanentProblem ? kStatusTemporaryProblem : result;
}

int SmtpClientSession::Close(const ConnectionFlags* flags) {
  keywords_.Clear();
  static_cast<void>(socket_.Close(kCloseLingerMs, flags));
  return 0;
}

int SmtpClientSession::QuitAndClose(const SmtpClientOptions* options,
                                    const ConnectionFlags* flags) {
  const int quit = Quit(options, flags);
  // Closed after a good QUIT and after a failed one alike.
  Close(flags);
  return quit;
}

void SmtpClientSession::AddTranscriptLine(StringArray& transcript, const SharedString& line) {
  SharedString copy = line;
  copy.ReplaceChar('\r', ' ');
  copy.ReplaceChar('\n', ' ');
  copy.TrimRightBlanks();
  transcript.Append(copy);
}

void SmtpClientSession::AddTranscriptPair(StringArray& transcript, const SharedString& command,
                                          const SharedString& replyLine) {
  AddTranscriptLine(transcript, command);
  AddTranscriptLine(transcript, replyLine);
}

void SmtpClientSession::AddTranscriptReply(StringArray& transcript, const StringArray& replyLines) {
  const uint32_t count = replyLines.Count();
  for (uint32_t i = 1; i <= count; ++i) {
    AddTranscriptLine(transcript, *replyLines.At(i));
  }
}

void SmtpClientSession::AddTranscriptExchange(StringArray& transcript, const SharedString& command,
                                              const StringArray& replyLines) {
  AddTranscriptLine(transcript, command);
  AddTranscriptReply(transcript, replyLines);
}

} // namespace brask
