// Enhanced status code texts: the program-status mapping, the lookup in "smtpdsn.txt" and the
// built-in table (RFC 3463 section 3 and its registry, with the gateway's own 5.9.x codes).
#include "delivery/status_texts.h"

#include "config/app_context.h"
#include "delivery/dsn_message.h"
#include "foundation/charset.h"
#include "foundation/file_stamp.h"
#include "foundation/gateway_utils.h"
#include "foundation/message_text.h"
#include "foundation/status_codes.h"

#include <iterator>

namespace brask {

namespace {

// One program status and the enhanced status code reported for it. The code's first digit tells a
// temporary failure (4) from a permanent one (5), so changing it changes what the report says
// about further attempts.
struct ErrorStatus {
  int32_t code;
  const char* status;
};

// Searched from the front, and the first match wins, so a second row for the same program status
// would have no effect. Only four rows are permanent: kStatusPermanentProblem,
// kStatusDnsMailHostName, kStatusDnsNxDomain and kStatusMxLocalhost. Several statuses may share
// one code, so the program status cannot be worked out again from it.
constexpr ErrorStatus kErrorStatuses[] = {
    {kStatusHostNotResolved, "4.4.3"},       {kStatusConnectError, "4.4.1"},
    {kStatusConnectFailed, "4.4.1"},         {kStatusTimeout, "4.4.2"},
    {kStatusClientNotResponding, "4.4.1"},   {kStatusReadTimeout, "4.4.2"},
    {kStatusSendTimeout, "4.4.2"},           {kStatusPeerClosed, "4.3.2"},
    {kStatusMailHostConnectFailed, "4.4.1"}, {kStatusOverQuota, "4.3.1"},
    {kStatusPermanentProblem, "5.3.2"},      {kStatusTemporaryProblem, "4.5.7"},
    {kStatusRescheduled, "4.4.5"},           {kStatusDnsNoResponse, "4.4.3"},
    {kStatusDnsMailHostName, "5.4.4"},       {kStatusDnsServerFailure, "4.4.3"},
    {kStatusDnsNxDomain, "5.1.2"},           {kStatusDnsNameError, "4.4.3"},
    {kStatusMxLocalhost, "5.3.5"},           {kStatusDnsNoHost, "4.4.3"},
    {kWsaConnectionAborted, "4.3.2"},        {kWsaConnectionReset, "4.3.2"},
};

// Entries in lookup order: code line, title line, description lines (at most 76 characters).
constexpr const char* kBuiltinStatusLines[] = {
    "5.0.0",
    "Other undefined Status",
    "Undefined Status",
    "2.0.1",
    "Message delivered",
    "The message was successfully delivered to the final recipient.",
    "2.0.2",
    "Message relayed",
    "Unfortunately, the remote mail system does not support confirmation of",
    "actual delivery. Unless the final delivery fails, this will be the only",
    "delivery status notification sent.",
    "5.1.0",
    "Other address status",
    "Something about the address given for this recipient caused the failure,",
    "but no more specific address status applies.",
    "Check the address and send the message again.",
    "5.1.1",
    "Bad destination mailbox address",
    "The mailbox named in the address does not exist at the destination system.",
    "This means the address portion to the left of the @ sign is invalid.",
    "5.1.2",
    "Bad destination domain address",
    "The destination system named in the address does not exist or cannot",
    "accept mail.",
    "This means the address portion to the right of the @ is invalid.",
    "5.1.3",
    "Bad destination mailbox address syntax",
    "The destination address does not follow the address syntax,",
    "so it cannot be routed or delivered.",
    "Check the spelling of the address.",
    "5.1.4",
    "Destination mailbox address ambiguous",
    "The address names more than one mailbox at the destination system,",
    "so the message could not be delivered to a single recipient.",
    "Use a more specific address for the recipient.",
    "5.1.5",
    "Destination address valid",
    "The destination address is valid; this status is used for reports",
    "on successful delivery.",
    "5.1.6",
    "Destination mailbox has moved",
    "The mailbox existed at this address but no longer does,",
    "and no forwarding address is known.",
    "Ask the recipient for the new address.",
    "5.1.7",
    "Bad sender's mailbox address syntax",
    "The sender's address does not follow the address syntax,",
    "so replies and notifications cannot be routed to it.",
    "5.1.8",
    "Bad sender's system address",
    "The system named in the sender's address does not exist or cannot",
    "accept mail.",
    "This means the address portion to the right of the @ is invalid.",
    "5.2.0",
    "Other or undefined mailbox status",
    "The mailbox exists, but something about it caused the failure",
    "and no more specific mailbox status applies.",
    "5.2.1",
    "Mailbox exists but is disabled",
    "The mailbox exists but does not accept messages at this time,",
    "either for a while or for good.",
    "Try again later or reach the recipient another way.",
    "5.2.2",
    "Mailbox full",
    "The mailbox has reached its storage limit and cannot take the message.",
    "The recipient has to make room before new mail can be delivered.",
    "5.2.3",
    "Message length exceeds administrative limit",
    "The message is larger than the destination mailbox accepts",
    "by the rules of its administrator.",
    "Send a smaller message or split the content into several messages.",
    "5.2.4",
    "Mailing list expansion problem",
    "The address is a mailing list that could not be expanded",
    "into its member addresses.",
    "5.3.0",
    "Other or undefined mail system status",
    "The destination system normally accepts mail, but something about it",
    "caused the failure and no more specific status applies.",
    "5.3.1",
    "Mail system full",
    "The destination mail system has run out of storage space",
    "and cannot take the message.",
    "The problem may be temporary.",
    "5.3.2",
    "System not accepting network messages",
    "The destination system is not accepting messages from the network",
    "at this time, for example because it is being shut down.",
    "The problem may be temporary.",
    "5.3.3",
    "System not capable of selected features",
    "The message asks for features that the destination system",
    "does not support.",
    "5.3.4",
    "Message size exceeded",
    "The message size exceeds the limit and therefore the message",
    "was not delivered to the recipient.",
    "5.3.5",
    "System incorrectly configured",
    "The destination system is configured in a way that prevents",
    "it from accepting this message.",
    "5.4.0",
    "Other or undefined network or routing status",
    "Something went wrong in the network or in routing the message,",
    "and no more specific status applies.",
    "5.4.1",
    "No answer from host",
    "The destination host could not be reached: the connection was refused",
    "or no answer came back.",
    "The host may be down or unreachable from here.",
    "5.4.2",
    "Bad connection",
    "A connection to the destination host was made but could not be kept up",
    "long enough to deliver the message.",
    "The problem may be temporary.",
    "5.4.3",
    "Name server failure",
    "The name server could not be asked or did not give an answer",
    "needed to route the message.",
    "The problem may be temporary.",
    "5.4.4",
    "Unable to route",
    "No route to the destination system could be found,",
    "for example because the domain has no mail exchanger.",
    "Check the domain part of the address.",
    "5.4.5",
    "Mail system congestion",
    "The mail system is congested and cannot take the message now.",
    "It may succeed later.",
    "5.4.6",
    "Routing loop detected",
    "The message was passed between systems in a loop,",
    "or was forwarded too many times.",
    "5.4.7",
    "Delivery time expired",
    "The message could not be delivered within the time",
    "allowed for it, and the mail system gave up.",
    "The recipient's system may be down or unreachable.",
    "5.5.0",
    "Other or undefined protocol status",
    "Something went wrong in the mail protocol exchange,",
    "and no more specific status applies.",
    "5.5.1",
    "Invalid command",
    "A command of the mail protocol was not recognised",
    "or is not allowed in this state.",
    "5.5.2",
    "Syntax error",
    "A command of the mail protocol could not be understood",
    "because of its syntax.",
    "5.5.3",
    "Too many recipients",
    "The message has more recipients than the system accepts in one transfer.",
    "The remaining recipients may be sent in a further transfer.",
    "5.5.4",
    "Invalid command arguments",
    "A command of the mail protocol had arguments that are not valid,",
    "for example an unknown or malformed parameter.",
    "This usually points to a problem of the sending software.",
    "5.5.5",
    "Wrong protocol version",
    "The two systems use versions of the mail protocol",
    "that do not work together.",
    "5.6.0",
    "Other or undefined media error",
    "Something about the content of the message caused the failure,",
    "and no more specific status applies.",
    "5.6.1",
    "Media not supported",
    "The message contains a kind of content that the destination",
    "system or the path to it does not support.",
    "5.6.2",
    "Conversion required and prohibited",
    "The content would have to be converted for delivery,",
    "but the message does not allow that conversion.",
    "5.6.3",
    "Conversion required but not supported",
    "The content would have to be converted for delivery,",
    "but no system on the path can do that conversion.",
    "5.6.4",
    "Conversion with loss performed",
    "The message was delivered, but its content had to be converted",
    "in a way that lost part of it.",
    "5.6.5",
    "Conversion Failed",
    "A conversion of the content was attempted and failed.",
    "5.7.0",
    "Other or undefined security status",
    "The message was refused for a security reason,",
    "and no more specific status applies.",
    "5.7.1",
    "Delivery not authorized",
    "The sender is not allowed to send to this recipient,",
    "for example because of a relay rule or a filter of the destination.",
    "Ask the administrator of the destination system for details.",
    "5.7.2",
    "Mailing list expansion prohibited",
    "The sender is not allowed to send to this mailing list.",
    "5.7.3",
    "Security conversion required but not possible",
    "The message would have to be converted to another security format",
    "for delivery, and that conversion is not possible.",
    "5.7.4",
    "Security features not supported",
    "The message uses security features that the destination",
    "system does not support.",
    "5.7.5",
    "Cryptographic failure",
    "A cryptographic operation on the message failed,",
    "for example a signature could not be verified or the message decrypted.",
    "The message was not delivered.",
    "5.7.6",
    "Cryptographic algorithm not supported",
    "The message uses a cryptographic algorithm",
    "that the destination system does not support.",
    "5.7.7",
    "Message integrity failure",
    "The message was changed or damaged on its way,",
    "as its integrity check shows.",
    "5.7.10",
    "Encryption needed",
    "The destination requires the message to be sent over an",
    "encrypted connection, and the connection was not encrypted.",
    "5.7.13",
    "User account disabled",
    "The account of the sender or of the recipient is disabled.",
    "5.7.14",
    "Trust relationship required",
    "The destination requires a trust relationship with the sending system,",
    "and there is none.",
    "5.9.1",
    "Virus infection",
    "One of the attachment(s) in the message is possibly infected by a virus.",
    "For security reasons the message was not delivered to the recipient.",
    "5.9.2",
    "Virus infection",
    "One of the attachment(s) in the message is possibly infected by a virus.",
    "5.9.3",
    "MAPS warning",
    "The message was received by a host that is currently on the",
    "MAPS list. Most likely the message is spam mail.",
    "More information on MAPS ( Mail Abuse Protection System )",
    "http://www.example.com/maps/",
    "5.9.4",
    "Spam SLS/RBL",
    "The message was received from a host that is on a spam list.",
    "5.9.5",
    "Blocked attachment",
    "One of the attachment(s) in the message is blocked.",
    "For security reasons the message was not or not completely delivered to",
    "the recipient.",
    "5.9.6",
    "Blocked subject",
    "The subject of the message is blocked.",
    "For security reasons the message was not delivered to the recipient.",
    "5.9.7",
    "Blocked message",
    "One of the words in the message is blocked.",
    "For security reasons the message was not delivered to the recipient.",
    "5.9.8",
    "Spam",
    "The message seems to be spam and was not delivered to the recipient.",
};

// Decides both where an entry starts and where the one before it ends. A description line that
// passed this test would cut its entry short, so no line of running text may consist of a status
// code alone.
bool IsCodeLine(const SharedString& line) {
  return IsEnhancedStatusCode(line);
}

} // namespace

// Looks up the program status in kErrorStatuses. statusOut is written only on a match; when false
// is returned it still holds what the caller put there.
bool StatusCodeForError(int32_t code, SharedString& statusOut) {
  for (const ErrorStatus& entry : kErrorStatuses) {
    if (entry.code == code) {
      statusOut = entry.status;
      return true;
    }
  }
  return false;
}

// Makes sure that statusInOut holds a usable code afterwards, whatever is returned. True means a
// specific code was given or found; false means that only a generic one could be filled in, which
// DescribeStatus takes as the sign to use the program's own error text.
bool ResolveStatusCode(int32_t code, SharedString& statusInOut, uint64_t options) {
  // The order matters: a well-formed status that the caller already has is kept and the table is
  // not asked. Only a missing or malformed one is replaced by the code for the program status.
  if (IsEnhancedStatusCode(statusInOut) || StatusCodeForError(code, statusInOut)) {
    return true;
  }
  // The option picks the class only. A program status without a row gives "4.0.0" when
  // kDsnRepeatedProblem is set and "5.0.0" otherwise, and both lead to the same text entry if they
  // are looked up later.
  statusInOut = (options & kDsnRepeatedProblem) != 0 ? "4.0.0" : "5.0.0";
  return false;
}

// Compares two codes without their first digit, so that one entry serves both the temporary and
// the permanent form: "4.4.1" finds the text listed under "5.4.1". Only the lengths are checked
// here; the callers must pass strings already known to be status codes.
bool SameStatusDetail(const TextSlice& line, const TextSlice& status) {
  // Keeps a short code from matching the beginning of a longer one, such as "5.7.1" and "5.7.10".
  if (line.length != status.length) {
    return false;
  }
  // In a code such as "4.4.2" the digits after the dots stand at positions 2 and 4. Position 0,
  // the class, is left out on purpose.
  if (line.length == 5) {
    return line.pointer[2] == status.pointer[2] && line.pointer[4] == status.pointer[4];
  }
  // The form with two digits at the end, such as "5.7.13": '7' at position 2, then '1' and '3' at
  // positions 4 and 5.
  if (line.length == 6) {
    return line.pointer[2] == status.pointer[2] && line.pointer[4] == status.pointer[4] &&
           line.pointer[5] == status.pointer[5];
  }
  // Any other length finds no text, even when both codes are equal.
  return false;
}

// Searches entries made of a code line, a title line and any number of description lines. The
// first entry with the same detail wins, whatever its class, so of "4.4.1" and "5.4.1" in one list
// only the earlier is used. On a match titleOut is replaced but descriptionOut is added to, so a
// caller that wants this text alone passes an empty array. On false both are unchanged.
bool FindStatusText(const StringArray& lines, const SharedString& status, WideString& titleOut,
                    WideStringArray& descriptionOut) {
  const uint32_t count = lines.Count();
  // Positions count from 1. The last line is not tried as a code, since no title could follow it.
  for (uint32_t position = 1; position < count; ++position) {
    SharedString line;
    if (!lines.GetAt(position, line) || !IsCodeLine(line) || !SameStatusDetail(line, status)) {
      continue;
    }
    SharedString title;
    if (!lines.GetAt(position + 1, title)) {
      return false;
    }
    // Lines are read as UTF-8, so a text file with other characters than ASCII must be saved that
    // way. The built-in lines are plain ASCII and come out unchanged.
    titleOut = Utf8ToWide(title);
    // Starts behind the title and includes the last line, hence <= here. An entry whose title is
    // directly followed by the next code line gets no description, which is still a match.
    for (uint32_t next = position + 2; next <= count; ++next) {
      SharedString description;
      if (!lines.GetAt(next, description) || IsCodeLine(description)) {
        break;
      }
      descriptionOut.Append(Utf8ToWide(description));
    }
    return true;
  }
  return false;
}

// Adds the table behind what lines already holds and clears nothing. The result is true in every
// case.
bool AppendBuiltinStatusTexts(StringArray& lines) {
  for (const char* line : kBuiltinStatusLines) {
    lines.Append(SharedString(line));
  }
  return true;
}

// Looks in the text file first and in the built-in table second, code by code: an entry in the
// file replaces the built-in title and description together, and codes the file does not list keep
// the built-in text. False means that the status is malformed or that neither has an entry.
bool DsnStatusText(const SharedString& status, WideString& titleOut,
                   WideStringArray& descriptionOut) {
  if (!IsEnhancedStatusCode(status)) {
    return false;
  }
  StringArray lines;
  // Without an application context there is no program folder to look in, so the built-in table
  // alone answers.
  if (AppContextExists()) {
    const SharedString path = GetAppContext()->ProgramFolder() + kStatusTextFileName;
    // The file is loaded anew at each call, so an edited text is used from the next lookup on. A
    // file that is missing, cannot be loaded or lacks the code is no error; the search goes on
    // with the table.
    if (FileExists(path) && lines.LoadLines(path) &&
        FindStatusText(lines, status, titleOut, descriptionOut)) {
      return true;
    }
  }
  // The table goes behind whatever the file left in lines, and the whole array is then searched.
  AppendBuiltinStatusTexts(lines);
  return FindStatusText(lines, status, titleOut, descriptionOut);
}

// Settles the status code first and then finds words for it, because the lookup needs the code
// that ResolveStatusCode fills in. For example, kStatusTimeout without a usable status becomes
// "4.4.2", which finds the built-in entry "5.4.2" and gives the overview "Bad connection", unless
// the text file has its own entry.
void DescribeStatus(int32_t code, SharedString& statusInOut, WideString& overviewOut,
                    WideStringArray& descriptionOut, uint64_t options) {
  // Here statusInOut already holds the generic code, but its text would say less than the
  // program's own error text. descriptionOut is left as it was.
  if (!ResolveStatusCode(code, statusInOut, options)) {
    overviewOut = AnsiToWide(ErrorTextForReport(code));
    return;
  }
  // A well-formed code may still have no entry, for example one with an unlisted last number. The
  // code is then reported as it is, with a fixed overview and no description lines.
  if (!DsnStatusText(statusInOut, overviewOut, descriptionOut)) {
    overviewOut = WideString(kNoStatusDescription);
  }
}

// For callers that need one line only. statusInOut is still filled in or replaced just as in
// DescribeStatus; only the description lines are dropped.
void StatusOverview(int32_t code, SharedString& statusInOut, WideString& overviewOut,
                    uint64_t options) {
  WideStringArray ignored;
  DescribeStatus(code, statusInOut, overviewOut, ignored, options);
}

} // namespace brask
