// The top-level header block into the message record, the classification of the top-level
// content type, and the fields carried into a rewritten message. See mime_parser.h and
// mail_message.h.
#include "foundation/charset.h"
#include "foundation/mail_address.h"
#include "foundation/process_state.h"
#include "foundation/text_slice.h"
#include "mailformat/encoded_words.h"
#include "mailformat/mail_message.h"
#include "mailformat/mime_parser.h"
#include "mailformat/name_value_list.h"
#include "mailformat/received_host.h"
#include "mailformat/rfc822_date.h"

namespace brask {
namespace {

// The fields ParseHeaderFields interprets, in the order they are tested.
enum class HeaderKind {
  Date,
  Subject,
  From,
  To,
  Cc,
  Sender,
  ReplyTo,
  ReturnPath,
  ReceiptRequest,
  MessageId,
  Mailer,
  Priority,
  Importance,
  Precedence,
  MimeTrack,
  DkimSignature,
  DomainKeySignature,
  Received,
  None,
};

// Several header names may share one kind, as the return path and receipt request rows do, so the
// table has more rows than there are kinds.
struct HeaderName {
  const char* name;
  HeaderKind kind;
};

// Date, Subject and From come first: kParseSubjectDateFromOnly stops after them.
constexpr int kSubjectDateFromRows = 3;
// KindOf cuts this table by row count, so a new name belongs below the first three rows; placed
// among them, it would push one of those out of the restricted parse.
constexpr HeaderName kHeaderNames[] = {
    {"Date", HeaderKind::Date},
    {"Subject", HeaderKind::Subject},
    {"From", HeaderKind::From},
    {"To", HeaderKind::To},
    {"Cc", HeaderKind::Cc},
    {"Sender", HeaderKind::Sender},
    {"Reply-To", HeaderKind::ReplyTo},
    {"Return-Path", HeaderKind::ReturnPath},
    {"X-Return-Path", HeaderKind::ReturnPath},
    {"Return-Receipt-To", HeaderKind::ReceiptRequest},
    {"X-Confirm-Reading-To", HeaderKind::ReceiptRequest},
    {"Disposition-Notification-To", HeaderKind::ReceiptRequest},
    {"Message-ID", HeaderKind::MessageId},
    {"X-Mailer", HeaderKind::Mailer},
    {"X-Priority", HeaderKind::Priority},
    {"Importance", HeaderKind::Importance},
    {"Precedence", HeaderKind::Precedence},
    {"X-MIMETrack", HeaderKind::MimeTrack},
    {"DKIM-Signature", HeaderKind::DkimSignature},
    {"DomainKey-Signature", HeaderKind::DomainKeySignature},
    {"Received", HeaderKind::Received},
};

// Scans the table from the top and takes the first row whose name matches. With
// subjectDateFromOnly the scan ends after three rows, so a "To" field comes back as None and the
// caller skips it.
HeaderKind KindOf(const HeaderField& field, bool subjectDateFromOnly) {
  const int rows = subjectDateFromOnly
                       ? kSubjectDateFromRows
                       : static_cast<int>(sizeof kHeaderNames / sizeof *kHeaderNames);
  for (int i = 0; i < rows; ++i) {
    if (field.HasName(TextSlice::FromCString(kHeaderNames[i].name))) {
      return kHeaderNames[i].kind;
    }
  }
  return HeaderKind::None;
}

// Drops the backslash of each quoted-pair ("\\x" -> "x"): inside quoted strings and comments a
// backslash only makes the next character literal (RFC 5322 section 3.2.4); a lone backslash at
// the end stays.
SharedString WithoutQuotedPairs(const SharedString& name) {
  const TextSlice text(name);
  // Without a backslash there is nothing to drop, and the name goes back as it is.
  if (FindByte(text.pointer, text.length, '\\') < 0) {
    return name;
  }
  SharedString result;
  result.Reserve(text.length);
  for (int32_t i = 0; i < text.length; ++i) {
    // Stepping onto the next character before the append keeps that character whatever it is, so
    // two backslashes in a row give one. The length test keeps a final backslash from reading past
    // the end.
    if (text.pointer[i] == '\\' && i + 1 < text.length) {
      ++i;
    }
    result.AppendChar(text.pointer[i]);
  }
  return result;
}

// Appends the valid addresses of an address-list value, display names unescaped and decoded
// (RFC 2047).
void AppendAddresses(const SharedString& value, MailAddressList& list) {
  StringArray addresses;
  StringArray names;
  TextSlice cursor(value);
  (void)cursor.ParseAddressList(addresses, names);
  // The result of the list parse is ignored: whatever addresses it collected are used. Both arrays
  // count from 1 and are paired by index.
  const uint32_t count = addresses.Count();
  for (uint32_t i = 1; i <= count; ++i) {
    const SharedString& address = *addresses.At(i);
    // Skipping does not disturb the pairing, because i still moves on: if address 2 of 3 is
    // invalid, address 3 still gets name 3.
    if (!IsValidMailAddress(address)) {
      continue;
    }
    auto entry = std::make_unique<MailAddress>();
    entry->address = address;
    entry->charset = kCharsetUtf8;
    // There may be fewer names than addresses; an address beyond the last name is stored without a
    // display name.
    if (i <= names.Count()) {
      // Backslashes are dropped before the RFC 2047 decoding, so a backslash that comes out of an
      // encoded word is text and stays.
      entry->displayName = DecodeHeaderText(WithoutQuotedPairs(*names.At(i)), entry->charset);
    }
    list.AppendOwned(std::move(entry));
  }
}

// Works on a copy, since Unquote changes the string it is called on and the header field must keep
// its value.
SharedString Unquoted(const SharedString& value) {
  SharedString text = value;
  text.Unquote(true);
  return text;
}

// True when the value equals word ignoring case; trailing spaces do not count.
bool ValueIs(const SharedString& value, const char* word) {
  return TextSlice(value).EqualsNoCase(TextSlice::FromCString(word));
}

} // namespace

// Control characters are removed, not replaced by a space: "a", tab, "b" becomes "ab". Units from
// 32 up stay, 127 included.
WideString StripControlChars(const WideString& text) {
  WideString result;
  result.Reserve(text.Length());
  const int32_t n = text.Length();
  for (int32_t i = 0; i < n; ++i) {
    if (text.At(i) >= 32) {
      result.AppendChar(text.At(i));
    }
  }
  return result;
}

// Fields are applied in file order, so repeats matter: address fields add to their list, while for
// Subject, Message-ID and X-Mailer the last one wins. The parser itself is not changed; all
// results go into message.
void MimeParser::ParseHeaderFields(MailMessage& message, uint64_t options) const {
  const bool subjectDateFromOnly = (options & kParseSubjectDateFromOnly) != 0;
  const uint32_t count = message.headerFields.Count();
  for (uint32_t i = 1; i <= count; ++i) {
    // The first test comes at field 256, so a shorter header block is interpreted without one.
    // After a stop the record holds only the fields read so far.
    if (i % kStopCheckInterval == 0 && !IsRunning()) {
      return; // the process is stopping: the message is read again at the next start
    }
    const HeaderField& field = *message.headerFields.At(i);
    const SharedString& value = field.value;
    switch (KindOf(field, subjectDateFromOnly)) {
    case HeaderKind::Date: {
      DateTime parsed;
      // A date that does not parse leaves an earlier valid one and its flag in place.
      if (ParseRfc822Date(value, parsed)) {
        message.date = parsed.date;
        message.time = parsed.time;
        message.flags |= kMessageHasDate;
      }
      break;
    }
    case HeaderKind::Subject:
      // Stripping comes after decoding, so that control characters carried inside encoded words
      // are removed too.
      message.subject = StripControlChars(DecodeHeaderText(value, message.headerCharset));
      break;
    case HeaderKind::From:
      AppendAddresses(value, message.from);
      break;
    case HeaderKind::To:
      AppendAddresses(value, message.to);
      break;
    case HeaderKind::Cc:
      AppendAddresses(value, message.cc);
      break;
    case HeaderKind::Sender:
      AppendAddresses(value, message.sender);
      break;
    case HeaderKind::ReplyTo:
      AppendAddresses(value, message.replyTo);
      break;
    case HeaderKind::ReturnPath:
      AppendAddresses(value, message.returnPath);
      break;
    case HeaderKind::ReceiptRequest:
      // The presence of the field is enough; its address is not looked at.
      message.receiptRequested = 1;
      break;
    case HeaderKind::MessageId:
      message.messageId = Unquoted(value);
      break;
    case HeaderKind::Mailer:
      message.mailer = Unquoted(value);
      break;
    case HeaderKind::Priority: {
      // The start value 0 lies outside 1 to 5, so a value that yields no number changes nothing,
      // and neither does "9".
      int32_t priority = 0;
      value.ToInt(priority);
      if (priority >= 1 && priority <= 5) {
        message.priority = priority;
      }
      break;
    }
    case HeaderKind::Importance:
      // Importance counts only while the priority is still normal: after "X-Priority: 1" a "low"
      // is ignored. In the other order X-Priority overwrites what Importance set.
      if (message.priority == kNormalPriority) {
        if (ValueIs(value, "high")) {
          message.priority = 1;
        } else if (ValueIs(value, "low")) {
          message.priority = 5;
        } else if (ValueIs(value, "normal")) {
          message.priority = kNormalPriority;
        }
      }
      break;
    case HeaderKind::Precedence:
      if (ValueIs(value, "bulk")) {
        message.flags |= kMessageBulk;
        // Replaces any priority set by an earlier field; a valid X-Priority further down can still
        // change it.
        message.priority = 5;
      }
      break;
    case HeaderKind::MimeTrack:
      message.flags |= kMessageHasMimeTrack;
      break;
    case HeaderKind::DkimSignature:
      message.flags |= kMessageDkimSigned;
      break;
    case HeaderKind::DomainKeySignature:
      message.flags |= kMessageDomainKeySigned;
      break;
    case HeaderKind::Received:
      // Counted with or without a host, so receivedCount can exceed the number of entries in
      // receivedHosts.
      ++message.receivedCount;
      if ((options & kParseReceivedHosts) != 0) {
        HostAddresses host;
        // The scan runs only when the stricter-named parse finds no host, and a field adds at most
        // one entry.
        if (ParseReceivedFromHost(value, host) || ScanReceivedFromHost(value, host)) {
          message.receivedHosts.Append(host);
        }
      }
      break;
    case HeaderKind::None:
      break;
    }
  }
}

void MimeParser::GetContentType(const HeaderFieldArray& fields, NameValueList& pairsOut) const {
  fields.GetParameters(TextSlice("Content-Type", 12), pairsOut);
  if (pairsOut.IsEmpty()) {
    // RFC 2046 section 5.1.5: inside multipart/digest the default is message/rfc822.
    NameValuePair type;
    // The default is added as a bare name, the form in which callers look up a media type. It
    // depends on the innermost open multipart, so the boundary stack must still be that of the
    // part in question.
    type.name = CurrentMultipartType() == kMultipartDigest ? "message/rfc822" : "text/plain";
    pairsOut.Append(type);
  }
}

// The media type is looked up as a name in the same list as its parameters. The families are
// tested in turn and the first that matches ends the method; bits are only added to message.flags,
// none is cleared.
void MimeParser::ClassifyContentType(const HeaderFieldArray& fields, MailMessage& message) const {
  NameValueList pairs;
  GetContentType(fields, pairs);
  const auto has = [&](const char* name) {
    // IndexOf counts from 1, and 0 means absent.
    return pairs.IndexOf(TextSlice::FromCString(name)) != 0;
  };
  const auto parameterIs = [&](const char* name, const char* want) {
    SharedString value;
    return pairs.GetValue(TextSlice::FromCString(name), value) &&
           TextSlice(value).EqualsNoCaseExact(TextSlice::FromCString(want));
  };
  // Other message types, such as message/rfc822, set no bit but still end the classification here.
  if (pairs.FindNamePrefix(TextSlice("message/", 8)) != 0) {
    if (has("message/external-body")) {
      message.flags |= kMessageIsExternalBody;
    } else if (has("message/partial")) {
      message.flags |= kMessageIsPartial;
    }
    return;
  }
  if (pairs.FindNamePrefix(TextSlice("multipart/", 10)) != 0) {
    if (has("multipart/report")) {
      message.flags |= kMessageIsReport;
    } else if (has("multipart/signed")) {
      // The protocol parameter decides between PGP and S/MIME; with another protocol, or none, no
      // signed bit is set.
      if (parameterIs("protocol", "application/pgp-signature")) {
        message.flags |= kMessagePgpSigned;
      } else if (parameterIs("protocol", "application/pkcs7-signature") ||
                 parameterIs("protocol", "application/x-pkcs7-signature")) {
        message.flags |= kMessageSmimeSigned;
      }
    } else if (has("multipart/encrypted")) {
      if (parameterIs("protocol", "application/pgp-encrypted")) {
        message.flags |= kMessagePgpEncrypted;
      }
    }
    return;
  }
  if (has("application/x-pkcs7-mime") || has("application/pkcs7-mime")) {
    if (parameterIs("smime-type", "signed-data")) {
      // Here the signed content sits inside the PKCS #7 data, unlike multipart/signed, where it is
      // a readable part of its own; the second bit records that.
      message.flags |= kMessageSmimeSigned | kMessageSmimeOpaque;
    } else if (parameterIs("smime-type", "signed-receipt")) {
      message.flags |= kMessageSmimeSigned | kMessageSignedReceipt;
    } else {
      message.flags |= kMessageSmimeEncrypted; // enveloped-data, another or no smime-type
    }
    return;
  }
  if (has("application/pgp-signature")) {
    message.flags |= kMessagePgpSigned;
  }
}

} // namespace brask
