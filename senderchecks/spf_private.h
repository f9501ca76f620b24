// Shared inside the SPF evaluator: the trace texts by name, so that the evaluation writes them
// without knowing the rows.
#pragma once

#include "foundation/shared_string.h"
#include "senderchecks/spf_check.h"

#include <cstdint>

namespace brask {

enum class SpfText {
  AnalyzingDomain,       // <DOMAIN>
  NoTxtRecord,           // <DOMAIN>
  UsingDefaultRecord,    // <DOMAIN>
  MechanismIs,           // <TERM>
  MechanismNotSupported, //
  MatchUselessFail,      //
  GetARecord,            // <NAME>
  GetMxRecord,           // <NAME>
  GetPtrRecord,          // <ADDRESS>
  DnsError,              // <ERROR>
  ResultIs,              // <VALUE>
  CompareHostname,       // <NAME>, <TARGET>
  CompareIp,             // <ADDRESS>, <NETWORK>
  IncludeNoRecord,       // <DOMAIN>
  RedirectNoRecord,      // <DOMAIN>
  TimeLimit,             // <SECONDS>
  LookupLimit,           // <TERMS>, <VOID>
  GetAaaaRecord,         // <NAME>
  QuestionLimit,         // <QUESTIONS>
};

// Writes the text (SpfTraceLine) with tag1 replaced by value1 and tag2 by value2 when given;
// nothing, and nothing built, without SpfTrace.
void SpfTraceText(SpfText text, uint32_t threadNumber, const SpfOptions* options,
                  const char* tag1 = nullptr, const SharedString& value1 = {},
                  const char* tag2 = nullptr, const SharedString& value2 = {});

} // namespace brask
