// The rows of the four daily statistics files (message, send, spam and virus statistic) and the
// table of hosts that delivery sessions send to without BDAT for a while.
#include "config/config_key_ids.h"
#include "config/config_store.h"
#include "foundation/charset.h"
#include "foundation/date_time.h"
#include "foundation/message_text.h"
#include "foundation/path_helpers.h"
#include "gateway/gateway_server.h"

namespace brask {

namespace {

// Refusal codes whose row carries the caller's block-list or grey-listing texts.
constexpr int32_t kRefusalSpamAccessDenied = 71;
constexpr int32_t kRefusalGreyListing = 79;

// The local date and time of a call; every row of the call carries them.
DateTime CallTime() {
  DateTime now;
  GetLocalDateTime(now.date, now.time);
  return now;
}

// Starts a row: the date and time columns.
void BeginRow(DailyCsvFile& file, const DateTime& when) {
  file.ClearRow();
  file.AddDateField(when);
  file.AddTimeField(when);
}

// Writes count rows, each begun with the date and time and filled by fillRow (position from 1).
// 1 when all were written; 0 at the first row that could not be, dropping the rest.
template <typename FillRow>
int32_t WriteRows(DailyCsvFile& file, const DateTime& now, uint32_t count, FillRow fillRow) {
  for (uint32_t position = 1; position <= count; ++position) {
    BeginRow(file, now);
    fillRow(position);
    if (file.WriteRow(now) == 0) {
      return 0;
    }
  }
  return 1;
}

SharedString DirectionText(bool outbound) {
  return SharedString(outbound ? "O" : "I");
}

// The feature words of a message, each followed by a blank, the last blank removed.
SharedString FormatWords(const SpoolMessage& message, const MailMessage& record) {
  struct Word {
    uint32_t flags; // any of these flags of the message record
    const char* text;
  };

  static constexpr Word kWords[] = {
      {kMessageHasHtml, "HTML "},
      {kMessageHasTnef, "TNEF "},
      {kMessageIsReport, "DSN "},
      {kMessageSmimeEncrypted | kMessagePgpEncrypted, "ENCRYPT "},
      {kMessageSmimeSigned | kMessageSmimeOpaque | kMessageSignedReceipt | kMessagePgpSigned,
       "SIGN "},
      {kMessageDkimSigned, "DKMI "}, // spelt so: readers of the files look for this word
      {kMessageDomainKeySigned, "DOMAINKEY "},
      {kMessageSmimeInTnef, "SMIME "},
  };
  SharedString words;
  for (const Word& word : kWords) {
    if ((record.flags & word.flags) != 0) {
      words += word.text;
    }
  }
  if ((message.flags & SpoolMessage::ReceivedOverTls) != 0) {
    words += "TLS ";
  }
  if (message.peer.FirstAddress().family == kIpFamilyIpv6) {
    words += "IPV6 ";
  }
  words.TrimRightBlanks();
  return words;
}

// The extensions of the attachments (kinds 0, 3, 5 and 7), joined by one blank.
SharedString AttachmentTypes(const MailMessage& record) {
  WideString joined;
  for (uint32_t position = 1; position <= record.parts.Count(); ++position) {
    const MimePartInfo& part = *record.parts.At(position);
    if (part.kind != kPartAttachment && part.kind != kPartFromTnef &&
        part.kind != kPartHtmlInline && part.kind != kPartFromEmbedded) {
      continue;
    }
    const WideString& name = part.displayName;
    int32_t dot = name.Length() - 1;
    while (dot >= 0 && name.At(dot) != u'.') {
      --dot;
    }
    if (dot < 0) {
      continue;
    }
    WideString extension = name;
    extension.Keep(dot + 1, name.Length() - dot - 1);
    extension.Trim();
    if (extension.IsEmpty()) {
      continue;
    }
    if (!joined.IsEmpty()) {
      joined += u" ";
    }
    joined += extension;
  }
  return WideToAnsi(joined);
}

// The address text of the peer's first address; empty when the peer has none.
SharedString PeerAddressText(const HostAddresses& peer) {
  return peer.addresses.IsEmpty() ? SharedString() : peer.FirstAddress().ToText();
}

} // namespace

int32_t GatewayServer::WriteMessageStatistic(
    bool outbound, const SpoolMessage& message, const MailMessage& record,
    const SharedString& historyPath, int32_t sendPriority, const WideString& infected,
    const WideString& virusName, const SharedString& spamReasons, uint32_t bayesValue,
    uint32_t heuristicScore, const SharedString& exceptionText, const SharedString& slsService,
    const SharedString& slsDetail) {
  if (Config().GetIntById(keyid::WriteStatisticFile) == 0) {
    return 1;
  }
  DailyCsvFile& file = messageStatistic;
  LockGuard guard(file);
  const DateTime now = CallTime();

  // The columns that are the same in every row of the message.
  SharedString fromAddress;
  SharedString fromName;
  if (!record.from.IsEmpty()) {
    fromAddress = record.from.At(1)->address;
    fromName = WideToAnsi(record.from.At(1)->displayName);
  }
  const DateTime messageDate{record.date, record.time};
  const SharedString historyName =
      historyPath.IsEmpty() ? SharedString() : FileNameOfPath(historyPath);
  const SharedString format = FormatWords(message, record);
  const SharedString attachmentTypes = AttachmentTypes(record);

  return WriteRows(file, now, message.recipients.Count(), [&](uint32_t position) {
    file.AddField(DirectionText(outbound));
    file.AddField(message.sender.address);
    file.AddField(fromAddress);
    file.AddField(fromName);
    file.AddField(message.recipients.At(position)->address);
    file.AddDateField(messageDate);
    file.AddTimeField(messageDate);
    file.AddField(WideToAnsi(record.subject));
    file.AddField(record.messageId);
    file.AddNumberField(static_cast<uint32_t>(record.priority));
    file.AddNumberField(static_cast<uint32_t>(sendPriority));
    file.AddField(SharedString(record.receiptRequested != 0 ? "Y" : " "));
    file.AddNumberField(static_cast<uint32_t>(record.fileSize));
    file.AddNumberField(record.parts.Count());
    file.AddField(historyName);
    file.AddField(WideToAnsi(infected));
    file.AddField(WideToAnsi(virusName));
    file.AddField(spamReasons);
    file.AddField(format);
    file.AddNumberField(bayesValue);
    file.AddField(exceptionText);
    file.AddField(PeerAddressText(message.peer));
    file.AddField(message.peer.name);
    file.AddNumberField(heuristicScore);
    file.AddField(attachmentTypes);
    file.AddField(slsService);
    file.AddField(slsDetail);
    file.AddField(message.messageId);
  });
}

int32_t GatewayServer::WriteSendStatistic(bool outbound, const SpoolMessage& message,
                                          const RecipientArray& recipients,
                                          const SharedString& replyText, int32_t resultCode) {
  if (Config().GetIntById(keyid::WriteSendStatisticFile) == 0) {
    return 1;
  }
  DailyCsvFile& file = sendStatistic;
  LockGuard guard(file);
  const DateTime now = CallTime();
  // The apostrophe keeps spreadsheet programs from reading the reply as a number or formula.
  const SharedString reply = replyText.IsBlank() ? SharedString() : "'" + replyText;
  const SharedString error = resultCode != 0 ? ErrorTextForReport(resultCode) : SharedString();

  return WriteRows(file, now, recipients.Count(), [&](uint32_t position) {
    file.AddField(DirectionText(outbound));
    file.AddField(message.sender.address);
    file.AddField(recipients.At(position)->address);
    file.AddField(message.messageId);
    file.AddField(reply);
    file.AddField(error);
  });
}

int32_t GatewayServer::WriteSpamStatistic(const SharedString& addressText,
                                          const SharedString& hostText, const SharedString& sender,
                                          const SharedString& recipient, int32_t refusalCode,
                                          const SharedString& blockListText,
                                          const SharedString& greyListText1,
                                          const SharedString& greyListText2,
                                          const SharedString& fqdnText) {
  if (Config().GetIntById(keyid::WriteSpamStatisticFile) == 0) {
    return 1;
  }
  DailyCsvFile& file = spamStatistic;
  LockGuard guard(file);
  const DateTime now = CallTime();
  const bool greyListed = refusalCode == kRefusalGreyListing;

  BeginRow(file, now);
  file.AddField(addressText);
  file.AddField(hostText);
  file.AddField(sender);
  file.RowFields().Append(SharedString::FromInt(refusalCode)); // signed, without quotes
  file.AddField(ErrorTextForReport(refusalCode));
  file.AddField(refusalCode == kRefusalSpamAccessDenied ? blockListText : SharedString());
  file.AddField(recipient);
  file.AddField(greyListed ? greyListText1 : SharedString());
  file.AddField(greyListed ? greyListText2 : SharedString());
  file.AddField(fqdnText);
  return file.WriteRow(now) != 0 ? 1 : 0;
}

int32_t GatewayServer::WriteVirusStatistic(bool outbound, const SharedString& senderText,
                                           const RecipientArray& recipients,
                                           const WideString& fileText,
                                           const WideString& virusName) {
  if (Config().GetIntById(keyid::WriteVirusStatisticFile) == 0) {
    return 1;
  }
  DailyCsvFile& file = virusStatistic;
  LockGuard guard(file);
  const DateTime now = CallTime();
  const SharedString fileColumn = WideToAnsi(fileText);
  const SharedString virusColumn = WideToAnsi(virusName);

  return WriteRows(file, now, recipients.Count(), [&](uint32_t position) {
    file.AddField(DirectionText(outbound));
    file.AddField(senderText);
    file.AddField(recipients.At(position)->address);
    file.AddField(fileColumn);
    file.AddField(virusColumn);
  });
}

bool GatewayServer::AddBdatAutoDisableHost(const SharedString& host) {
  return bdatDisableCache.Touch(DigestOfText(host).data(), 1, true);
}

} // namespace brask
