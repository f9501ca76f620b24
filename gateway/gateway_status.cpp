// The readers of the counter block: the status dump ("CONST-A.dat", "CONHO-A.dat" and the log),
// the console status line, the MRTG counter record and the NAGIOS status line; and the counter
// resets, the idle test and the file flushing of the housekeeping thread.
//
// The counters are atomics written by many threads; the readers here take them without the
// gateway lock and accept a value that is one event behind.
#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/console_screen.h"
#include "foundation/log.h"
#include "foundation/message_text.h"
#include "foundation/path_helpers.h"
#include "foundation/process_constants.h"
#include "gateway/gateway_counters.h"
#include "gateway/gateway_server.h"

#include <array>

namespace brask {

namespace {

#include "gateway/gateway_rows.inc"

// Labels are right-aligned with their ": " to this width.
constexpr int32_t kDumpLabelWidth = 39;

// The padding goes in front, so the values of all lines start in the same column. A label text of
// 10 characters becomes 12 with its ": " and gets 27 blanks. A label already at the width or
// beyond is kept whole, and its value then moves to the right.
SharedString DumpLabel(const MessageRow& row) {
  SharedString label = GetLocalizedText(row) + ": ";
  if (label.Length() < kDumpLabelWidth) {
    label = SharedString::FromRepeatedChar(' ', kDumpLabelWidth - label.Length()) + label;
  }
  return label;
}

SharedString Number(uint32_t value) {
  return SharedString::FromUnsigned(value);
}

SharedString Pair(uint32_t first, uint32_t second) {
  return Number(first) + " / " + Number(second);
}

// Date in style 1 (YY-MM-DD), a blank, time in style 1 (HH:MM).
SharedString DumpDateTime(const CalendarDate& date, const TimeOfDay& time) {
  return FormatCalendarDate(date, 1) + " " + FormatTimeOfDay(time, 1);
}

// Relaxed order makes each single read whole but says nothing about two counters read one after
// the other, so figures in one report need not match exactly.
uint32_t Load(const std::atomic<uint32_t>& counter) {
  return counter.load(std::memory_order_relaxed);
}

// The number cut or padded with blanks to width (the status row's fixed fields).
SharedString Field(uint32_t value, int32_t width) {
  SharedString text = Number(value);
  // The trailing blanks matter because the status row is overwritten in place: without them, a 7
  // written over 1000 would read 7000.
  text.LeftJustify(width);
  return text;
}

// Console labels need the OEM character set. The dump and the log use the text from
// GetLocalizedText unconverted, so this helper serves the status row only.
SharedString OemLabel(const MessageRow& row) {
  SharedString text = GetLocalizedText(row) + ": ";
  text.AnsiToOem();
  return text;
}

} // namespace

// Books an event in two parallel blocks: the interval block, which ClearDailyCounters zeroes, and
// the MRTG block, which that reset leaves alone. A row outside 0 to kCountRows - 1 is ignored,
// which keeps the index inside its block. Sums are 32-bit and wrap to 0 past 4294967295, which the
// byte rows reach first.
void GatewayServer::CountEvent(int32_t row, uint32_t amount) {
  if (row < 0 || row >= kCountRows) {
    return;
  }
  counters[kIntervalCounterFirst + row].fetch_add(amount, std::memory_order_relaxed);
  counters[kMrtgCounterFirst + row].fetch_add(amount, std::memory_order_relaxed);
}

// Collects all lines in memory, saves the two files, then writes the same lines to the log. The
// log part runs even if saving failed; the return value speaks for the files only.
bool GatewayServer::WriteStatusDump() {
  const ConfigStore& config = Config();
  const std::atomic<uint32_t>* interval = IntervalCounters();
  StringArray lines;
  // The order of these calls is the order of the lines in the file and in the log. Several lines
  // below are conditional, so a line is identified by its label and not by its position.
  auto add = [&lines](const MessageRow& row, const SharedString& value) {
    lines.Append(DumpLabel(row) + value);
  };
  add(kRowDumpVersion, versionText);
  // Two start times on one line: that of the process first, then the one held in this object.
  add(kRowDumpStarted, DumpDateTime(ProcessStartDate(), ProcessStartTime()) + " / " +
                           DumpDateTime(startDate, startTime));
  add(kRowDumpSentInternal, Number(Load(interval[kCountSentInternal])));
  add(kRowDumpSentInternet, Number(Load(interval[kCountSentInternet])));
  add(kRowDumpReceivedInternal, Number(Load(interval[kCountReceivedInternal])));
  add(kRowDumpReceivedInternet, Number(Load(interval[kCountReceivedInternet])));
  add(kRowDumpBlocked, Number(Load(interval[kCountBlocked])));
  add(kRowDumpSpam, Number(Load(interval[kCountSpam])));
  add(kRowDumpVirus, Pair(Load(interval[kCountVirusInbound]), Load(interval[kCountVirusOutbound])));
  add(kRowDumpKbSentInternal, Number(BytesToKb(Load(interval[kCountBytesSentInternal]))));
  add(kRowDumpKbSentInternet, Number(BytesToKb(Load(interval[kCountBytesSentInternet]))));
  add(kRowDumpKbReceivedInternal, Number(BytesToKb(Load(interval[kCountBytesReceivedInternal]))));
  add(kRowDumpKbReceivedInternet, Number(BytesToKb(Load(interval[kCountBytesReceivedInternet]))));
  add(kRowDumpInternalQueued, Number(internalQueues.CountMessages()));
  add(kRowDumpInternetQueued, Number(internetQueues.CountMessages()));
  // From here the running and connection figures come from the counters array directly. They are
  // current levels, not sums over the interval, and ClearDailyCounters does not touch them.
  add(kRowDumpInternalConverting, Number(Load(counters[kRunningInboundCounter])));
  add(kRowDumpInternalOverflow, Number(inboundWaiting.Count()));
  add(kRowDumpInternetConverting, Number(Load(counters[kRunningOutboundCounter])));
  add(kRowDumpInternetOverflow, Number(outboundWaiting.Count()));
  add(kRowDumpConnectionsInternal, Number(Load(counters[kConnectionsInternalCounter])));
  add(kRowDumpConnectionsInternet, Number(Load(counters[kConnectionsInternetCounter])));
  add(kRowDumpIncomingInternal, Number(Load(counters[kIncomingInternalCounter])));
  add(kRowDumpIncomingInternet, Number(Load(counters[kIncomingInternetCounter])));
  const uint32_t unscannedIn = Load(scanFailedMessages[0]);
  const uint32_t unscannedOut = Load(scanFailedMessages[1]);
  // Shown once either direction has a failure; a dump without this line means both were zero.
  if (unscannedIn != 0 || unscannedOut != 0) {
    add(kRowDumpScanFailed, Pair(unscannedIn, unscannedOut));
  }
  if (config.GetIntByName(keyname::MsgLoop) != 0) {
    // Preset to zero because GetMessageLoopStatistics leaves its arguments untouched when it finds
    // the setting off.
    uint32_t pairs = 0;
    uint32_t messages = 0;
    GetMessageLoopStatistics(pairs, messages);
    add(kRowDumpLoopTable, Pair(pairs, messages));
  }
  if (config.GetIntByName(keyname::InboundBayes) != 0 ||
      config.GetIntByName(keyname::InboundBayesLearn) != 0) {
    uint32_t goodMessages = 0;
    uint32_t goodWords = 0;
    uint32_t badMessages = 0;
    uint32_t badWords = 0;
    // The call returns messages and words per class, good first, while the two lines below pair
    // good with bad. Keep the argument order in mind when changing either side.
    bayesTables.GetStatistics(goodMessages, goodWords, badMessages, badWords);
    add(kRowDumpBayesMessages, Pair(goodMessages, badMessages));
    add(kRowDumpBayesWords, Pair(goodWords, badWords));
  }
  if (config.GetIntByName(keyname::OutboundAddressWhiteList) != 0) {
    add(kRowDumpWhiteList, Number(static_cast<uint32_t>(autoWhiteList.MainTable().UsedSlots())));
  }
  const auto spfSlots = static_cast<uint32_t>(spfCache.UsedSlots());
  const auto slsSlots = static_cast<uint32_t>(slsCache.UsedSlots());
  // No setting is asked here; the line appears as soon as one of the two caches holds an entry.
  if (spfSlots != 0 || slsSlots != 0) {
    add(kRowDumpCaches, Pair(spfSlots, slsSlots));
  }
  // Three figures on one line: used triplet slots, messages blocked in the interval, and used
  // slots of the compliant address cache.
  if (config.GetIntByName(keyname::InboundGreyList) != 0) {
    add(kRowDumpGreylist, Number(static_cast<uint32_t>(greyTripletTable.UsedSlots())) + " / " +
                              Number(Load(interval[kCountGreyBlocked])) + " / " +
                              Number(static_cast<uint32_t>(compliantIpCache.UsedSlots())));
  }
  add(kRowDumpThreads, Number(static_cast<uint32_t>(threads.Count())));

  StringArray hostLines;
  StringArray hosts;
  IntArray times;
  internetQueues.ListQueueHosts(hosts, times);
  // hosts and times are parallel lists, counted from 1. Testing both counts keeps the loop within
  // the shorter one.
  for (uint32_t position = 1; position <= hosts.Count() && position <= times.Count(); ++position) {
    const DateTime since =
        DateTime::FromStampSeconds(static_cast<StampSeconds>(*times.At(position)));
    hostLines.Append(DumpLabel(kRowDumpConnectedHost) + DumpDateTime(since.date, since.time) + " " +
                     *hosts.At(position));
  }

  AppContext* context = GetAppContext();
  // The && stops at the first failure: if CONST-A.dat cannot be saved, CONHO-A.dat is not
  // attempted.
  const bool saved = lines.SaveLines(context->ResolveProgramPath("CONST-A.dat"), true) &&
                     hostLines.SaveLines(context->ResolveProgramPath("CONHO-A.dat"), true);

  // One block in the log: no other thread's line comes between.
  LockGuard guard(serverLog);
  LogLineWithTime("");
  for (uint32_t position = 1; position <= lines.Count(); ++position) {
    LogLineWithTime(*lines.At(position));
  }
  LogLineWithTime("");
  // Without connected hosts the block and its closing blank line are left out of the log.
  if (!hostLines.IsEmpty()) {
    for (uint32_t position = 1; position <= hostLines.Count(); ++position) {
      LogLineWithTime(*hostLines.At(position));
    }
    LogLineWithTime("");
  }
  return saved;
}

// Without a console screen nothing is drawn, and lastStatusDraw stays as it was.
void GatewayServer::DrawStatusLine() {
  ConsoleScreen* screen = GetConsoleScreen();
  if (screen != nullptr) {
    DrawStatusLineOn(*screen);
  }
}

// Draws the clock in the top row and the seven fields in the bottom row, at most once for the same
// second, so it can be called as often as the caller likes. The test is for equality, so a clock
// that is set back does not stop the drawing.
void GatewayServer::DrawStatusLineOn(ConsoleScreen& screen) {
  DateTime now;
  GetLocalDateTime(now.date, now.time);
  const StampSeconds stamp = now.ToStampSeconds();
  if (stamp == lastStatusDraw) {
    return;
  }
  lastStatusDraw = stamp;

  // All figures are gathered before the screen is locked, so other writers to the screen do not
  // wait while the queues are counted.
  const std::atomic<uint32_t>* interval = IntervalCounters();
  const uint32_t sent = Load(interval[kCountSentInternet]) + Load(interval[kCountSentInternal]);
  const uint32_t received =
      Load(interval[kCountReceivedInternet]) + Load(interval[kCountReceivedInternal]);
  const uint32_t internetQueued = internetQueues.CountMessages();
  // Mind the names: outboundWaiting and the running outbound counter belong to the Internet side
  // (S-I), inboundWaiting and the running inbound counter to the internal side (E-I). The MRTG
  // record and the monitor reply use the same pairing. Each figure is waiting plus running
  // messages.
  const uint32_t internetWaiting =
      outboundWaiting.Count() + Load(counters[kRunningOutboundCounter]);
  const uint32_t internalQueued = internalQueues.CountMessages();
  const uint32_t internalWaiting = inboundWaiting.Count() + Load(counters[kRunningInboundCounter]);
  const uint32_t connections =
      Load(counters[kConnectionsInternetCounter]) + Load(counters[kConnectionsInternalCounter]) +
      Load(counters[kIncomingInternetCounter]) + Load(counters[kIncomingInternalCounter]);

  LockGuard guard(screen);
  const int16_t width = screen.Width();
  const auto last = static_cast<int16_t>(screen.Height() - 1);
  screen.UseBlackOnCyan();
  // With a width of 80 the date takes columns 62 to 69, column 70 stays free, and the time starts
  // at 71.
  screen.WriteAt(0, static_cast<int16_t>(width - 18), FormatCalendarDate(now.date, 1));
  screen.WriteAt(0, static_cast<int16_t>(width - 9), FormatTimeOfDay(now.time, 2));

  // Label and value together must end before the next field's column. S-O starts at 27 with 5
  // characters of label and 4 of value, so it ends at 35 and leaves 36 free before S-I at 37.
  // Fields are written from left to right, so a localized label that is too long loses its tail to
  // the next field.
  struct StatusField {
    int16_t column;
    SharedString label;
    uint32_t value;
    int32_t width;
  };

  const std::array<StatusField, 7> fields = {{
      {1, OemLabel(kRowStatusSent), sent, 6},
      {14, OemLabel(kRowStatusReceived), received, 6},
      {27, "S-O: ", internetQueued, 4},
      {37, "S-I: ", internetWaiting, 4},
      {47, "E-O: ", internalQueued, 4},
      {57, "E-I: ", internalWaiting, 4},
      {67, OemLabel(kRowStatusConnections), connections, 6},
  }};
  for (const StatusField& field : fields) {
    screen.WriteAt(last, field.column, field.label + Field(field.value, field.width));
  }
  // Done while the lock is still held, so the next holder does not write in the status colours.
  screen.UseWhiteOnBlue();
}

// The slot numbers are the record's layout, so a value must not move to another slot. Slots 9 to
// 14 are not written here, and 23 and 24 only when deliveries were counted; they keep what the
// caller had in them. The result is always 1.
uint32_t GatewayServer::GetMrtgCounters(MonitoringCounterRecord& record) const {
  const std::atomic<uint32_t>* mrtg = &counters[kMrtgCounterFirst];
  // Seconds since the start of the process.
  record[0] = StampSecondsNow() - DateTime{ProcessStartDate(), ProcessStartTime()}.ToStampSeconds();
  record[1] = outboundWaiting.Count() + Load(counters[kRunningOutboundCounter]);
  record[2] = internetQueues.CountMessages();
  record[3] = Load(mrtg[kCountReceivedInternet]);
  record[4] = Load(mrtg[kCountSentInternet]);
  record[5] = Load(mrtg[kCountBytesReceivedInternet]);
  record[6] = Load(mrtg[kCountBytesSentInternet]);
  record[7] = Load(counters[kIncomingInternetCounter]);
  record[8] = Load(counters[kConnectionsInternetCounter]);
  record[15] = inboundWaiting.Count() + Load(counters[kRunningInboundCounter]);
  record[16] = internalQueues.CountMessages();
  record[17] = Load(mrtg[kCountBytesReceivedInternal]);
  record[18] = Load(mrtg[kCountBytesSentInternal]);
  record[19] = Load(mrtg[kCountReceivedInternal]);
  record[20] = Load(mrtg[kCountSentInternal]);
  record[21] = Load(counters[kIncomingInternalCounter]);
  record[22] = Load(counters[kConnectionsInternalCounter]);
  const uint64_t counted = deliveryAgeCounters[kDeliveriesCounted].load();
  // Guards the division. The two shares are per mille, rounded down: 3 late deliveries of 200 give
  // 3 * 1000 / 200 = 15.
  if (counted != 0) {
    record[23] =
        static_cast<uint32_t>(deliveryAgeCounters[kDeliveriesLate].load() * 1000ull / counted);
    record[24] =
        static_cast<uint32_t>(deliveryAgeCounters[kDeliveriesVeryLate].load() * 1000ull / counted);
  }
  record[25] = Load(mrtg[kCountBlocked]);
  record[26] = Load(mrtg[kCountSpam]);
  record[27] = Load(mrtg[kCountGreyBlocked]);
  record[28] = Load(mrtg[kCountChecksumListener1]);
  record[29] = Load(mrtg[kCountVirusInbound]);
  record[30] = Load(mrtg[kCountVirusOutbound]);
  // The second and third listener are reached by adding 1 and 2, so their rows must directly
  // follow kCountChecksumListener1. In the record they are apart: slots 28, 31 and 32.
  record[31] = Load(mrtg[kCountChecksumListener1 + 1]);
  record[32] = Load(mrtg[kCountChecksumListener1 + 2]);
  record[33] = Load(mrtg[kCountAwlListener1]);
  record[34] = Load(mrtg[kCountAwlListener1 + 1]);
  return 1;
}

// The reply is the state word, then one error text for each value that reached the limit of that
// state, then the info text with all six values. The result is always 1; the state is carried by
// the text alone.
uint32_t GatewayServer::BuildMonitorStatusReply(SharedString& textOut) const {
  const ConfigStore& config = Config();
  // Read once into a local, so the test for zero and the subtraction below see the same number.
  // Two reads could let the count drop to 0 in between and wrap to 4294967295.
  const uint32_t incoming = Load(counters[kIncomingInternetCounter]);

  // The limits are 64-bit signed so that the comparison with the unsigned value stays numeric. A
  // 32-bit limit of -1 would be converted to 4294967295. As it is, a limit of 0 or below is
  // reached by every value, including 0.
  struct Watched {
    const char* name;
    uint32_t value;
    int64_t warning;
    int64_t critical;
  };

  auto limit = [&config](const char* key) {
    return static_cast<int64_t>(config.GetIntByName(key));
  };
  // The info template below picks these entries by index, so a changed order must be followed
  // there.
  const std::array<Watched, 6> values = {{
      {"S-I", outboundWaiting.Count() + Load(counters[kRunningOutboundCounter]),
       limit(keyname::NAGIOSLimitWarnInboundSMTP), limit(keyname::NAGIOSLimitCritInboundSMTP)},
      {"S-O", internetQueues.CountMessages(), limit(keyname::NAGIOSLimitWarnOutboundSMTP),
       limit(keyname::NAGIOSLimitCritOutboundSMTP)},
      {"E-I", inboundWaiting.Count() + Load(counters[kRunningInboundCounter]),
       limit(keyname::NAGIOSLimitWarnInboundExch), limit(keyname::NAGIOSLimitCritInboundExch)},
      {"E-O", internalQueues.CountMessages(), limit(keyname::NAGIOSLimitWarnOutboundExch),
       limit(keyname::NAGIOSLimitCritOutboundExch)},
      // The monitoring connection itself is not counted.
      {"C-I", incoming != 0 ? incoming - 1 : 0, limit(keyname::NAGIOSLimitWarnInboundCon),
       limit(keyname::NAGIOSLimitCritInboundCon)},
      {"C-O", Load(counters[kConnectionsInternetCounter]),
       limit(keyname::NAGIOSLimitWarnOutboundCon), limit(keyname::NAGIOSLimitCritOutboundCon)},
  }};

  bool critical = false;
  bool warning = false;
  for (const Watched& watched : values) {
    // Reaching a limit is enough; a value equal to it already counts. One value decides the state
    // for the whole reply.
    critical = critical || watched.value >= watched.critical;
    warning = warning || watched.value >= watched.warning;
  }
  textOut = critical ? "CRITICAL" : (warning ? "WARNING" : "OK");
  if (critical || warning) {
    const SharedString& errorTemplate = config.GetTextByName(keyname::NAGIOSTemplError);
    for (const Watched& watched : values) {
      // In the critical state only values at their critical limit are listed. With S-I at 50
      // (limits 20 and 40) and S-O at 30 (limits 20 and 60) the reply is CRITICAL and the error
      // text names S-I only.
      const int64_t reached = critical ? watched.critical : watched.warning;
      if (watched.value < reached) {
        continue;
      }
      SharedString text = ReplaceTag(errorTemplate, "<INFO>", watched.name);
      text = ReplaceTag(text, "<VALUE>", Number(watched.value));
      text = ReplaceTag(text, "<LIMIT>", SharedString::FromInt(static_cast<int32_t>(reached)));
      textOut += text;
    }
  }
  SharedString info = config.GetTextByName(keyname::NAGIOSTemplInfo);
  info = ReplaceTag(info, "<OUTBOUNDSMTP>", Number(values[1].value));
  info = ReplaceTag(info, "<INBOUNDSMTP>", Number(values[0].value));
  info = ReplaceTag(info, "<OUTBOUNDEXCH>", Number(values[3].value));
  info = ReplaceTag(info, "<INBOUNDEXCH>", Number(values[2].value));
  info = ReplaceTag(info, "<INBOUNDCON>", Number(values[4].value));
  info = ReplaceTag(info, "<OUTBOUNDCON>", Number(values[5].value));
  textOut += info;
  return 1;
}

// Counts the table entries and the sum of their time lists: two entries with 3 and 1 times give 2
// and 4. With the setting off both arguments stay unchanged, so callers must preset them.
void GatewayServer::GetMessageLoopStatistics(uint32_t& entriesOut, uint32_t& messagesOut) {
  if (Config().GetIntByName(keyname::MsgLoop) == 0) {
    return;
  }
  // The count and the walk through the entries need one unchanged table, unlike the single atomics
  // read elsewhere.
  LockGuard guard(loopCheckTable);
  entriesOut = loopCheckTable.Count();
  messagesOut = 0;
  for (uint32_t position = 1; position <= loopCheckTable.Count(); ++position) {
    messagesOut += loopCheckTable.At(position)->times.Count();
  }
}

// Idle means no message converting or waiting for it and no connection open in either direction.
// Messages in internetQueues and internalQueues are not considered, so a gateway with queued mail
// can be idle. The parts are read one by one without a common lock; the answer holds for that
// moment only.
uint32_t GatewayServer::IsIdle() const {
  const bool idle = Load(counters[kRunningInboundCounter]) == 0 && inboundWaiting.IsEmpty() &&
                    Load(counters[kRunningOutboundCounter]) == 0 && outboundWaiting.IsEmpty() &&
                    Load(counters[kConnectionsInternalCounter]) == 0 &&
                    Load(counters[kConnectionsInternetCounter]) == 0 &&
                    Load(counters[kIncomingInternalCounter]) == 0 &&
                    Load(counters[kIncomingInternetCounter]) == 0;
  return idle ? 1 : 0;
}

// CountEvent does not take this lock, so an event arriving during the loop may be kept in a row
// already cleared and lost in one still to come.
void GatewayServer::ClearDailyCounters() {
  LockGuard guard(*this);
  for (int32_t row = 0; row < kCountRows; ++row) {
    counters[kIntervalCounterFirst + row].store(0);
  }
}

// The counted total is cleared together with the late ones, so the shares start afresh; until the
// next counted delivery GetMrtgCounters leaves slots 23 and 24 unwritten.
void GatewayServer::ClearOutboundRateCounters() {
  for (std::atomic<uint32_t>& counter : deliveryAgeCounters) {
    counter.store(0);
  }
}

// Takes no lock of its own; any locking is up to the objects called.
void GatewayServer::FlushFiles() {
  serverLog.Housekeep();
  messageStatistic.IdleClose();
  sendStatistic.IdleClose();
  spamStatistic.IdleClose();
  virusStatistic.IdleClose();
  addressBlackList.CloseIdleJournal();
  autoWhiteList.CloseIdleJournal();
}

} // namespace brask
