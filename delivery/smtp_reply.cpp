// The classification of SMTP replies into the gateway's result codes and enhanced status codes
// (RFC 3463): the fixed codes of a few reply codes, the defaults of each command context, and
// the remote rejection texts that the client knows by heart.
#include "delivery/smtp_client_private.h"
#include "delivery/smtp_client_session.h"
#include "foundation/gateway_utils.h"
#include "foundation/status_codes.h"

namespace brask {

namespace {

struct CodeRow {
  int32_t replyCode;
  const char* enhanced;
};

// ReplyCodeToEnhancedCode.
constexpr CodeRow kReplyCodeRows[] = {
    {421, "4.3.2"}, {451, "4.3.0"}, {452, "4.3.1"}, {500, "5.5.1"},
    {501, "5.5.2"}, {503, "5.5.0"}, {590, "5.5.4"},
};

// The fixed rows of each context (used before ReplyCodeToEnhancedCode), terminated by code 0.
constexpr CodeRow kGreetingRows[] = {{421, "4.3.2"}, {452, "4.3.2"}, {0, nullptr}};
constexpr CodeRow kMailFromRows[] = {
    {505, "5.7.4"}, {530, "5.7.0"}, {550, "5.1.8"}, {552, "5.3.4"}, {0, nullptr}};
constexpr CodeRow kRcptToRows[] = {{450, "4.2.2"}, {505, "5.7.4"}, {521, "5.3.3"}, {525, "5.7.13"},
                                   {530, "5.7.0"}, {550, "5.1.1"}, {551, "5.1.1"}, {552, "5.2.2"},
                                   {553, "5.1.1"}, {554, "5.2.1"}, {0, nullptr}};
constexpr CodeRow kDataRows[] = {{550, "5.7.1"}, {552, "5.2.2"}, {554, "5.2.1"}, {0, nullptr}};
constexpr CodeRow kNoRows[] = {{0, nullptr}};

struct ContextRow {
  const CodeRow* fixed;
  const char* temporary; // default below 500
  const char* permanent; // default from 500
};

// Indexed by the context (1 to 6).
constexpr ContextRow kContextRows[] = {
    {kNoRows, "4.5.0", "5.5.0"},       {kNoRows, "4.5.0", "5.5.0"},
    {kGreetingRows, "4.4.0", "5.4.0"}, {kNoRows, "4.7.1", "5.7.1"},
    {kMailFromRows, "4.1.7", "5.1.7"}, {kRcptToRows, "4.1.3", "5.1.3"},
    {kDataRows, "4.5.0", "5.5.0"},
};

// Remote rejection texts, compared as real rejections word them.
enum class TextUse {
  kDialUpList,   // contained (case significant): a dial-up block list was cited
  kChainletter,  // 551 to RCPT TO (prefix, case ignored): the sender is refused as a hoax
  kUnknownUser,  // 554 after the data (prefix, case ignored): the mailbox does not exist
  kOverQuota,    // 554 after the data (prefix, case ignored): the mailbox is full
  kBareLineFeed, // 451 after the data (prefix, case ignored): the message had bare LFs
};

struct RejectionText {
  TextUse use;
  const char* text;
};

constexpr RejectionText kRejectionTexts[] = {
    {TextUse::kDialUpList, "maps dul"},
    {TextUse::kDialUpList, "MAPS DUL"},
    {TextUse::kDialUpList, "use your ISPs mail server"},
    {TextUse::kDialUpList, "rbl.maps.vix.com"},
    {TextUse::kDialUpList, "www.mail-abuse.org"},
    {TextUse::kDialUpList, "http://www.mail-abuse.org/dul/enduser.htm"},
    {TextUse::kDialUpList, "rbl-plus.mail-abuse.org"},
    {TextUse::kDialUpList, "dialups.mail-abuse.org"},
    {TextUse::kChainletter, "551 The chainletter is a hoax."},
    {TextUse::kUnknownUser, "554 delivery error: dd This user doesn't have a yahoo"},
    {TextUse::kOverQuota, "554 delivery error: dd User is over the quota."},
    {TextUse::kBareLineFeed, "451 See http://pobox.com/~djb/docs/smtplf.html"},
};

// Whether the line matches a text of the use: contained for the dial-up texts, else a prefix.
bool MatchesText(const SharedString& line, TextUse use) {
  for (const RejectionText& row : kRejectionTexts) {
    if (row.use != use) {
      continue;
    }
    const TextSlice text = TextSlice::FromCString(row.text);
    const bool match =
        use == TextUse::kDialUpList ? line.Contains(text) : TextSlice(line).StartsWithNoCase(text);
    if (match) {
      return true;
    }
  }
  return false;
}

const char* FindCodeRow(const CodeRow* rows, int32_t replyCode) {
  for (const CodeRow* row = rows; row->replyCode != 0; ++row) {
    if (row->replyCode == replyCode) {
      return row->enhanced;
    }
  }
  return nullptr;
}

} // namespace

bool ReplyCodeToEnhancedCode(int32_t replyCode, SharedString& textOut) {
  for (const CodeRow& row : kReplyCodeRows) {
    if (row.replyCode == replyCode) {
      textOut = row.enhanced;
      return true;
    }
  }
  return false;
}

int SmtpClientSession::ParseSmtpReply(int32_t context, const SharedString& replyLine,
                                      SharedString& enhancedOut,
                                      const SmtpClientOptions* options) const {
  // Every 1xx, 2xx and 3xx reply is a success (an empty line too: nothing refused).
  if (replyLine.IsEmpty() || replyLine.At(0) < '4') {
    return 0;
  }
  const bool carried = TakeEnhancedCode(replyLine, enhancedOut);
  int32_t code = 0;
  SharedString::FromBytes(replyLine.Data(), replyLine.Length() < 3 ? replyLine.Length() : 3)
      .ToInt(code);
  const ContextRow& row = kContextRows[context >= 1 && context <= 6 ? context : 0];
  if (!carried) {
    const char* fixed = FindCodeRow(row.fixed, code);
    if (fixed != nullptr) {
      enhancedOut = fixed;
    } else if (!ReplyCodeToEnhancedCode(code, enhancedOut)) {
      enhancedOut = code < 500 ? row.temporary : row.permanent;
    }
  } else if (context == kReplyRcptTo &&
             ((code == 553 &&
               TextSlice(enhancedOut).EqualsNoCaseExact(TextSlice::FromCString("5.3.0"))) ||
              (code == 550 &&
               TextSlice(enhancedOut).EqualsNoCaseExact(TextSlice::FromCString("5.0.0"))))) {
    enhancedOut = "5.1.1"; // servers that give a general code for an unknown mailbox
  }
  if (HasOption(options, kClientDialUpTemporary) && code >= 500 &&
      MatchesText(replyLine, TextUse::kDialUpList)) {
    // A dial-up block list refuses the sending address, not the message: try again later.
    enhancedOut = "4.3.0";
    code = 400;
  }
  switch (context) {
  case kReplyMailFrom:
    if (code >= 500 && HasOption(options, kClientMailFromTemporary)) {
      enhancedOut = "4.3.0";
      return kStatusTemporaryProblem;
    }
    break;
  case kReplyRcptTo:
    if (code >= 500 && HasOption(options, kClientRcptToTemporary)) {
      enhancedOut = "4.3.0";
      return kStatusTemporaryProblem;
    }
    if (code == 551) {
      if (MatchesText(replyLine, TextUse::kChainletter)) {
        enhancedOut = "5.7.0";
      }
      return kStatusPermanentProblem;
    }
    break;
  case kReplyData:
    if (code == 554) {
      if (MatchesText(replyLine, TextUse::kUnknownUser)) {
        enhancedOut = "5.1.1";
      } else if (MatchesText(replyLine, TextUse::kOverQuota)) {
        enhancedOut = "5.2.2";
      }
      return kStatusPermanentProblem;
    }
    if (code == 451) {
      if (MatchesText(replyLine, TextUse::kBareLineFeed)) {
        // RFC 5321 section 2.3.8: a message with bare line feeds fails the same way every time.
        enhancedOut = "5.6.3";
        return kStatusPermanentProblem;
      }
      return kStatusTemporaryProblem;
    }
    break;
  default:
    break;
  }
  if (code == 590) {
    return kStatusUnknownCommand;
  }
  return code < 500 ? kStatusTemporaryProblem : kStatusPermanentProblem;
}

} // namespace brask
