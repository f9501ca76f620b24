// The texts of the inbound reasons: the lines a reason adds to a non-delivery or encapsulation
// report, its " Why: " log lines and the enhanced status code (RFC 3463) the report carries, and
// the " What: " log line of each action code. Every text is a row of the five-language tables
// in the configured language.
//
// Pure functions of their arguments and the configuration; any thread.
#pragma once

#include "config/config_store.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

// The values between a reason's fixed texts, as its check recorded them. Per reason:
//   1  item the address, data the matching list entry    2  item the host
//   4, 5, 6  item the matching entry, data the line        7  item the attachment name
//   8  item the attachment name, kind the exploit kind    10 item the reason text
//   11 item the listed item, data the service, connectingListed whether the connecting address
//      was listed                                          12 item the country text
//   13 value the Bayes value                               14, 15 value the heuristic points
//   16 item the rule, data the header line                 19, 24 kind the finding's kind
//   21 item the sender address SPF tested, data the connecting address text
//   23 item the URL, data the SURBL zone                   25 item the charset text
//   26 item the first address of the connecting host
//   27 item the host, data the SenderBase reason           29 kind the violation bits
// The others have no values.
struct ReasonTextValues {
  WideString item{};
  WideString data{};
  int32_t kind = 0;
  int32_t value = 0;
  bool connectingListed = false;
};

// Appends the report lines of the reason (none for 3, 20, 28, 30, 31, a code outside 1 to 31, or
// a kind without a text) to linesOut.
void AppendReasonReportLines(const ConfigStore& config, int32_t reason,
                             const ReasonTextValues& values, WideStringArray& linesOut);

// Appends the " Why: " log lines of the reason (none for 20 or a code outside 1 to 31): one line,
// or for 29 with verboseSmime one line per violation bit in bit order.
void AppendReasonWhyLines(int32_t reason, const ReasonTextValues& values, bool verboseSmime,
                          WideStringArray& linesOut);

// The enhanced status code of the reason's report ("5.7.1" ...); "" for 0, 20 or a code outside
// 0 to 31.
const char* ReasonStatusCode(int32_t reason);

// The " What: " log line of an action code 0 to 8; forwardAddress completes 1 and 6, sender 4
// (when senderMayGetReport, else the line that the sender may get no report). Empty for any
// other code.
WideString ActionWhatLine(int32_t action, const SharedString& forwardAddress,
                          const SharedString& sender, bool senderMayGetReport);

} // namespace brask
