// MAIL FROM (with the old SOML FROM and SAML FROM) and RCPT TO (RFC 5321 sections 4.1.1.2 and
// 4.1.1.3): the path, the ESMTP parameters SIZE (RFC 1870), ENVID, RET, ORCPT, NOTIFY (RFC 3461)
// and PRIORITY, address checks and repair, the policy questions and their replies.
#include "config/app_context.h"
#include "foundation/mail_address.h"
#include "foundation/status_codes.h"
#include "smtpserver/esmtp_parameters.h"
#include "smtpserver/esmtp_verbs_private.h"

namespace brask {
namespace {

// The honeypot answers the 5th "relaying denied" with the closing 554.
constexpr uint32_t kHoneypotRelayThreshold = 5;
// The honeypot makes a client wait this long for each "user does not exist" from the 50th on.
constexpr uint32_t kHoneypotUnknownUserThreshold = 50;
constexpr uint32_t kHoneypotUnknownUserPauseSeconds = 30;

// The kinds of configured reply texts (GetReplyText).
constexpr int kReplyTextSls = 2;
constexpr int kReplyTextGreylisting = 3;
constexpr int kReplyTextSpf = 4;

// The information pages quoted by the default refusal texts; configured texts replace them.
constexpr const char* kSpfInfoPage = "https://www.example.com/spf.html";
constexpr const char* kGreylistingInfoPage = "https://www.example.com/greylisting.html";

// A configured reply text of the kind, or the default. The configured text goes out as one reply
// line, so its control characters become blanks.
SharedString ConfiguredText(EsmtpSession& session, int kind, const SharedString& defaultText) {
  SharedString text;
  if (session.Callbacks().GetReplyText(kind, text) != 0 && !text.IsEmpty()) {
    text.ReplaceControlChars(' ');
    return text;
  }
  return defaultText;
}

SharedString PeerAddressText(const EsmtpSession& session) {
  return session.State().peer.FirstAddress().ToText();
}

// "<address>" with the angle brackets.
SharedString Bracketed(const char* before, const SharedString& address, const char* after) {
  SharedString text(before);
  text += '<';
  text += address;
  text += '>';
  text += after;
  return text;
}

// True when the command line's path holds a byte that no address may hold, which is refused
// instead of being removed or converted: a byte 0 anywhere in the line (the line reader leaves
// it out, so its place is not known), a control character, DEL, or a byte of 128 or more (RFC
// 5321 section 4.1.2: printable US-ASCII; SMTPUTF8 is not offered).
bool HasForbiddenAddressBytes(EsmtpSession& session, const SharedString& path) {
  if (session.Connection().LastLineHadNul()) {
    return true;
  }
  for (int32_t i = 0; i < path.Length(); ++i) {
    const auto byte = static_cast<unsigned char>(path.At(i));
    if (byte < 0x20 || byte >= 0x7F) {
      return true;
    }
  }
  return false;
}

// The path with a source route dropped and checked: true with pathOut canonical (or empty for the
// blank path).
bool CheckedPath(SharedString path, SharedString& pathOut) {
  StripSourceRoute(path);
  if (path.IsEmpty()) {
    pathOut.Clear();
    return true;
  }
  return NormalizeMailAddress(path, pathOut);
}

// The session's SLS verdict from the message's flags.
int32_t SlsVerdictOf(const SpoolMessage& message) {
  if ((message.flags & SpoolMessage::SlsBlocked) != 0) {
    return SpoolMessage::kSlsListed;
  }
  if ((message.flags & SpoolMessage::SlsPassed) != 0) {
    return SpoolMessage::kSlsNotListed;
  }
  return SpoolMessage::kSlsNotChecked;
}

// Starts a new transaction and copies what the session knows about the client into it.
void StartTransaction(EsmtpSession& session) {
  EsmtpSessionState& state = session.State();
  state.message.Reset(true);
  state.senderAccepted = false;
  state.noTemporaryRefusal = true;
  SpoolMessage& message = state.message;
  message.peer = state.peer;
  message.heloName = state.heloArgument;
  message.SetSlsVerdict(state.slsVerdict);
  message.slsResult = state.slsText;
  message.spfResult = state.spfResult;
  message.spfExclusionResult = state.spfExclusionResult;
  if (state.tlsActive) {
    message.flags |= SpoolMessage::ReceivedOverTls;
    message.tlsCipher = state.tlsCipherDescription;
  }
  if (state.authenticated) {
    message.flags |= SpoolMessage::SenderAuthenticated;
  }
}

int ReplyToSender(EsmtpSession& session, int result, bool converted, const SharedString& path) {
  EsmtpSessionState& state = session.State();
  switch (result) {
  case kOk:
    return converted ? session.SendReply(250, "2.1.7", "invalid originator address converted to <>")
                     : session.SendReply(250, "2.1.0", Bracketed("originator ", path, " ok"));
  case kStatusAccessDenied:
    return session.SendReply(550, "5.7.1", "access denied");
  case kStatusSenderDomainNotFound:
    return session.SendReply(550, "5.1.8", "sender domain must resolve");
  case kStatusSenderDomainResolve:
    state.noTemporaryRefusal = false;
    return session.SendReply(451, "4.1.8", "sender domain must resolve");
  case kStatusSpamAccessDenied: {
    SharedString text("spam access denied; ip ");
    text += PeerAddressText(session);
    if (!session.HasOption(kServerHideSlsInfo)) {
      text += "; see ";
      text += state.message.slsResult;
    }
    return session.SendReply(550, "5.7.1", ConfiguredText(session, kReplyTextSls, text));
  }
  case kStatusStartTlsFirst:
    return session.SendReply(530, "5.7.0", "must issue a STARTTLS command first");
  case kStatusSenderIpNoPtr: {
    SharedString text("sender IP must have reverse lookup (DNS PTR); ip ");
    text += PeerAddressText(session);
    return session.SendReply(550, "5.1.8", text);
  }
  case kStatusHeloResolveFailed:
    return session.SendReply(550, "5.1.8", "sender HELO/EHLO FQDN must resolve");
  case kStatusHeloNotFound:
    state.noTemporaryRefusal = false;
    return session.SendReply(451, "4.1.8", "sender HELO/EHLO FQDN must resolve");
  case kStatusSenderDomainRetries:
    return session.SendReply(550, "5.1.8", "sender domain must resolve to pass enhanced check");
  case kStatusBlankSender:
    return session.SendReply(530, "5.7.1", "blank sender not allowed");
  case kStatusSpfAccessDenied: {
    SharedString text("SPF access denied; see ");
    text += kSpfInfoPage;
    return session.SendReply(550, "5.7.1", ConfiguredText(session, kReplyTextSpf, text));
  }
  case kStatusCountryAccessDenied: {
    SharedString text("country ip access denied; ip ");
    text += PeerAddressText(session);
    return session.SendReply(550, "5.7.1", text);
  }
  case kStatusAutoIpAccessDenied: {
    SharedString text("auto ip access denied; ip ");
    text += PeerAddressText(session);
    return session.SendReply(550, "5.7.1", text);
  }
  case kStatusSenderCallbackFailed:
    return session.SendReply(550, "5.7.1", "unable to validate sender address using callback");
  default: {
    SharedString text("unknown security problem [");
    text.AppendDecimalInt(result);
    text += ']';
    return session.SendReply(550, "5.7.0", text);
  }
  }
}

// What RCPT TO learnt about the recipient before the check.
struct RecipientNotes {
  bool repaired = false;
  bool rewritten = false;
};

// A refusal text with the translation note when the recipient was rewritten.
SharedString Refusal(const char* text, const RecipientNotes& notes,
                     const EnvelopeRecipient& recipient) {
  SharedString line(text);
  if (notes.rewritten) {
    line += Bracketed(" (recipient was translated to ", recipient.address, ")");
  }
  return line;
}

// A recipient refused for now (4xx): the transaction has a temporary refusal, and the command
// counts against the recipients bound only, not as junk (the client may try the recipient again
// later, RFC 5321 section 4.5.3.1.10).
void DeferRecipient(EsmtpSessionState& state) {
  state.noTemporaryRefusal = false;
  state.recipientDeferred = true;
}

int ReplyToRecipient(EsmtpSession& session, int result, const RecipientNotes& notes,
                     const EnvelopeRecipient& recipient) {
  EsmtpSessionState& state = session.State();
  switch (result) {
  case kOk:
    static_cast<void>(state.message.AddRecipientIfAbsent(recipient)); // present already is fine
    if (notes.repaired) {
      return session.SendReply(
          250, "2.1.3",
          Bracketed("recipient was invalid and has been converted to ", recipient.address, ""));
    }
    if (notes.rewritten) {
      return session.SendReply(250, "2.1.3",
                               Bracketed("recipient was translated to ", recipient.address, ""));
    }
    return session.SendReply(250, "2.1.5", Bracketed("recipient ", recipient.address, " ok"));
  case kStatusRelayDenied:
    ++state.relayDeniedCount;
    if (session.HoneypotReached(state.relayDeniedCount, kHoneypotRelayThreshold)) {
      session.EndSession();
      return session.SendTransactionFailed();
    }
    return session.SendReply(551, "5.7.1", Refusal("relaying denied", notes, recipient));
  case kStatusSizeLimit:
    return session.SendReply(552, "5.3.4",
                             Refusal("message exceeds message size limit", notes, recipient));
  case kStatusUserUnknown:
    ++state.unknownUserCount;
    if (session.HoneypotReached(state.unknownUserCount, kHoneypotUnknownUserThreshold)) {
      if (AppContext* context = GetAppContext(); context != nullptr) {
        context->SleepWhileRunning(kHoneypotUnknownUserPauseSeconds);
      }
    }
    return session.SendReply(551, "5.1.1", Refusal("user does not exist", notes, recipient));
  case kStatusGreylisting: {
    DeferRecipient(state);
    SharedString text("message delayed, see ");
    text += kGreylistingInfoPage;
    text += " ; Please try again later";
    return session.SendReply(451, "4.7.1", ConfiguredText(session, kReplyTextGreylisting, text));
  }
  case kStatusIpAccessDenied:
    return session.SendReply(550, "5.7.1", "ip address access denied");
  case kStatusAddressAccessDenied:
    return session.SendReply(550, "5.7.1",
                             Refusal("e-mail address access denied", notes, recipient));
  case kStatusSpfAccessDenied: {
    SharedString text("SPF access denied; see ");
    text += kSpfInfoPage;
    SharedString configured = ConfiguredText(session, kReplyTextSpf, SharedString());
    if (configured.IsEmpty()) {
      configured = Refusal(text.CStr(), notes, recipient);
    }
    return session.SendReply(550, "5.7.1", configured);
  }
  case kStatusTooManyRecipients:
    DeferRecipient(state);
    return session.SendReply(452, "4.5.3", "Too many recipients");
  case kStatusSelfSendingSpam:
    return session.SendReply(550, "5.7.1",
                             Refusal("self-sending spam access denied", notes, recipient));
  default:
    DeferRecipient(state);
    return session.SendReply(451, "4.7.1", Refusal("relaying denied", notes, recipient));
  }
}

// Steps 3 to 10 of RCPT TO; the reply's send code.
int CheckAndReplyRecipient(EsmtpSession& session, const SharedString& argument) {
  EsmtpSessionState& state = session.State();
  SharedString path;
  NameValueList parameters;
  ParseEsmtpPathAndParameters(argument, path, parameters);
  SharedString orcpt;
  SharedString notify;
  bool hasOrcpt = false;
  bool hasNotify = false;
  if (state.ehloMode) {
    if (session.HasOption(kServerDsn)) {
      hasOrcpt = parameters.GetValue(TextSlice::FromCString("ORCPT"), orcpt);
      hasNotify = parameters.GetValue(TextSlice::FromCString("NOTIFY"), notify);
    }
    SharedString priorityText;
    if (parameters.GetValue(TextSlice::FromCString("PRIORITY"), priorityText)) {
      int32_t priority = 0;
      priorityText.ToInt(priority);
      if (priority >= 1 && priority <= 5) {
        state.message.priority = priority;
      }
    }
  }
  if (HasForbiddenAddressBytes(session, path)) {
    return session.SendReply(501, "5.1.3", "invalid recipient address"); // never repaired
  }
  StripSourceRoute(path);
  RecipientNotes notes;
  SharedString address;
  if (!NormalizeMailAddress(path, address)) {
    notes.repaired = session.HasOption(kServerRepairRecipient) && RepairMailAddress(path, address);
    if (!notes.repaired) {
      return session.SendReply(501, "5.1.3", "invalid recipient address");
    }
  }
  EnvelopeRecipient recipient(address);
  if (hasOrcpt) {
    recipient.SetOrcptFromXtext(orcpt);
    if (recipient.OrcptHasControlBytes()) {
      // A decoded control character would end up in a line of the control file.
      return session.SendReply(501, "5.5.4", "invalid ORCPT parameter");
    }
  }
  if (hasNotify) {
    notify.MakeUpper();
    if (notify.Contains(TextSlice::FromCString("NEVER"))) {
      recipient.SetDsnOption(EnvelopeRecipient::NotifyNever);
    } else {
      static constexpr struct {
        const char* word;
        uint32_t bit;
      } kNotifyWords[] = {{"SUCCESS", EnvelopeRecipient::NotifySuccess},
                          {"FAILURE", EnvelopeRecipient::NotifyFailure},
                          {"DELAY", EnvelopeRecipient::NotifyDelay}};

      for (const auto& word : kNotifyWords) {
        if (notify.Contains(TextSlice::FromCString(word.word))) {
          recipient.SetDsnOption(word.bit);
        }
      }
    }
  }
  SmtpServerCallbacks& callbacks = session.Callbacks();
  notes.rewritten = callbacks.RewriteRecipient(state.message, recipient) != 0;
  const int result = callbacks.CheckRecipient(state.message, recipient, state.declaredSize);
  return ReplyToRecipient(session, result, notes, recipient);
}

} // namespace

int HandleMailFrom(EsmtpSession& session, const SharedString& argument) {
  EsmtpSessionState& state = session.State();
  if (!state.partialBdatPath.IsEmpty()) {
    return RefuseAfterBdat(session); // the chunks stay; RSET ends the transaction
  }
  SmtpServerCallbacks& callbacks = session.Callbacks();
  callbacks.OnMailCommand(argument);
  SharedString path;
  NameValueList parameters;
  ParseEsmtpPathAndParameters(argument, path, parameters);
  uint32_t declaredSize = 0;
  SharedString envid;
  SharedString ret;
  bool hasEnvid = false;
  if (state.ehloMode) {
    declaredSize = GetSizeParameter(parameters);
    if (session.HasOption(kServerDsn)) {
      hasEnvid = parameters.GetValue(TextSlice::FromCString("ENVID"), envid);
      static_cast<void>(parameters.GetValue(TextSlice::FromCString("RET"), ret));
    }
  }
  // RFC 1870 section 6.1: a declared size above the announced limit is refused at once, before
  // any byte of the message is read; the transaction stays as it was.
  if (session.AnnouncedSize() != 0 && declaredSize > session.AnnouncedSize()) {
    return session.SendReply(552, "5.3.4", "message size exceeds fixed maximum message size");
  }
  if (HasForbiddenAddressBytes(session, path)) {
    return session.SendReply(501, "5.1.7", "invalid return path"); // never converted to <>
  }
  SharedString checked;
  bool converted = false;
  if (!CheckedPath(path, checked)) {
    if (!session.HasOption(kServerBlankInvalidReturnPath)) {
      return session.SendReply(501, "5.1.7", "invalid return path"); // the transaction stays
    }
    checked.Clear();
    converted = true;
  }
  StartTransaction(session);
  state.declaredSize = declaredSize;
  EnvelopeRecipient sender(checked);
  if (hasEnvid) {
    sender.SetDsnOption(EnvelopeRecipient::HasEnvid);
    sender.dsnText = envid;
  }
  if (TextSlice(ret).EqualsNoCaseExact(TextSlice::FromCString("HDRS"))) {
    sender.SetDsnOption(EnvelopeRecipient::RetHeaders);
  } else if (TextSlice(ret).EqualsNoCaseExact(TextSlice::FromCString("FULL"))) {
    sender.SetDsnOption(EnvelopeRecipient::RetFull);
  }
  const int result = callbacks.CheckSender(state.message, sender, declaredSize);
  SpoolMessage& message = state.message;
  state.slsVerdict = SlsVerdictOf(message);
  state.slsText = message.slsResult;
  state.spfResult = message.spfResult;
  state.spfExclusionResult = message.spfExclusionResult;
  if (result == kOk) {
    message.sender = sender;
    state.senderAccepted = true;
  }
  return ReplyToSender(session, result, converted, checked);
}

int HandleRcptTo(EsmtpSession& session, const SharedString& argument) {
  EsmtpSessionState& state = session.State();
  state.recipientDeferred = false;
  // RFC 5321 section 4.1.4: RCPT only in a transaction that an accepted MAIL began. A sender that
  // was refused learns nothing about the recipients.
  if (!state.senderAccepted) {
    return session.SendReply(503, "5.5.1", "need MAIL command");
  }
  // RFC 3030 section 2: the envelope is closed once BDAT chunks have begun.
  if (!state.partialBdatPath.IsEmpty()) {
    return RefuseAfterBdat(session); // the chunks stay; RSET ends the transaction
  }
  session.Callbacks().OnRcptCommand(argument);
  SharedString line("RCPT TO:");
  line += argument;
  if (line.Contains(TextSlice::FromCString(": <"))) {
    state.message.flags |= SpoolMessage::SpaceAfterRcptToColon;
  }
  const int sent = CheckAndReplyRecipient(session, argument);
  if (sent != 0) {
    return sent;
  }
  if (session.Callbacks().IsBadMailLimitReached(state.unknownUserCount) != 0) {
    session.EndSession(); // no further reply
  }
  return 0;
}

} // namespace brask
