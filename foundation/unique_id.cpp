// Unique identifiers and list texts.
#include "foundation/unique_id.h"

#include "foundation/date_time.h"
#include "foundation/log.h"
#include "foundation/message_text.h"
#include "foundation/platform/process_info.h"
#include "foundation/ptr_array.h"

#include <cstdlib>

namespace brask {
namespace {

// Builds texts that must not repeat or that pack a list into one line. MakeUniqueId joins clock,
// process and random values around a host name, and ends the process when the random source fails.
// The two list writers differ in their separators: the counters get a comma after each value, the
// joined names a colon only between two names.
const MessageRow kNoRandomSource = {{
    "Fatal: the system offers no random source for unique identifiers",
    "Schwerer Fehler: das System bietet keine Zufallsquelle f\xfcr eindeutige Kennungen",
    "Erreur fatale : le syst\xe8me n'offre aucune source al\xe9"
    "atoire pour les identifiants uniques",
    "Errore fatale: il sistema non offre alcuna sorgente casuale per gli identificatori univoci",
    "Error fatal: el sistema no ofrece ninguna fuente aleatoria para los identificadores "
    "\xfanicos",
}};

} // namespace

SharedString MakeUniqueId(const SharedString& host) {
  uint64_t random = 0;
  if (!FillSecureRandom(&random, sizeof random)) {
    // Without a random source an identifier could repeat and a challenge could be guessed.
    LogLineWithTime(GetLocalizedText(kNoRandomSource));
    // The function returns only a text and has no way to report failure, so it stops here instead
    // of handing out an identifier without its random part.
    std::abort();
  }
  SharedString id;
  id.Reserve(64 + host.Length());
  id.AppendChar('<');
  id.AppendDecimalUnsigned(StampSecondsNow());
  id.AppendChar('.');
  id.AppendDecimalUnsigned(TickCount());
  id.AppendChar('.');
  id.AppendDecimalUnsigned(CurrentProcessId());
  id.AppendChar('.');
  id.AppendDecimalUnsigned(CurrentThreadId());
  id.AppendChar('.');
  id.AppendUInt64(random, 10);
  id.AppendChar('@');
  id.AppendString(host);
  id.AppendChar('>');
  return id;
}

SharedString MonitoringCountersText(const MonitoringCounterRecord& counters) {
  SharedString text;
  // A 32-bit value has at most 10 digits, plus the comma: 35 * 11 = 385 characters hold the
  // longest record.
  text.Reserve(kMonitoringCounterCount * 11);
  for (const uint32_t value : counters) {
    text.AppendDecimalUnsigned(value);
    text.AppendChar(',');
  }
  return text;
}

bool StringArray::JoinWithColons(const IntArray& preferences, SharedString& textOut,
                                 int32_t& firstOut) const {
  textOut.Clear();
  bool any = false;
  for (uint32_t position = 1;; ++position) {
    SharedString name;
    if (!GetAt(position, name)) {
      break;
    }
    // Tests for an earlier entry, not for earlier text, so an empty name keeps its place: "a", "",
    // "b" gives "a::b".
    if (any) {
      textOut.AppendChar(':');
    }
    textOut.AppendString(name);
    any = true;
  }
  if (any) {
    // The caller passes one number per name; with none there is nothing to store.
    static_cast<void>(preferences.GetAt(1, firstOut));
  }
  return any;
}

} // namespace brask
