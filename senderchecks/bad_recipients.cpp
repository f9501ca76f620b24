// The bad-recipient list of the gateway: start-up import of the journal, the checked-sender
// test, the known-bad test, counting refusals with their journal lines, and removal with the
// journal's rewrite.
#include "senderchecks/bad_recipients.h"

#include "config/app_context.h"
#include "config/config_key_ids.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/disk_file.h"
#include "foundation/durable_file_writer.h"
#include "foundation/file_stamp.h"
#include "foundation/log.h"
#include "foundation/message_text.h"
#include "foundation/path_helpers.h"
#include "foundation/text_slice.h"
#include "foundation/thread_base.h"
#include "gateway/gateway_server.h"
#include "net/host_list_match.h"
#include "senderchecks/bad_recipient_journal.h"

namespace brask {

namespace {

#include "senderchecks/bad_recipient_rows.inc"
#include "senderchecks/digest_rows.inc"

// Progress lines every so many journal lines (with "Verbose").
constexpr int64_t kImportProgressLines = 1000;
constexpr int64_t kRewriteProgressLines = 10000;

SharedString ProgramFile(const char* name) {
  return GetAppContext()->ProgramFolder() + name;
}

uint32_t Threshold(const ConfigStore& config) {
  return static_cast<uint32_t>(config.GetIntById(keyid::OutboundBadReciThresh));
}

uint32_t Lifetime(const ConfigStore& config) {
  return static_cast<uint32_t>(config.GetIntById(keyid::OutboundBadReciTTL));
}

bool HasNonBlankEntry(const StringArray& entries) {
  SharedString entry;
  for (uint32_t position = 1; entries.GetAt(position, entry); ++position) {
    if (!entry.IsBlank()) {
      return true;
    }
  }
  return false;
}

// The limits of a known-bad recipient, read once per call.
struct KnownBadLimits {
  uint32_t lifetime;
  uint32_t threshold;

  explicit KnownBadLimits(const ConfigStore& config)
      : lifetime(Lifetime(config)), threshold(Threshold(config)) {}
};

// The recipient (its key: the digest of the lower-cased address) is at the threshold within the
// lifetime.
bool IsKnownBad(GatewayServer& gateway, const KnownBadLimits& limits, const DigestKey& key) {
  uint32_t points = 0;
  return gateway.badRecipientTable.Lookup(key.data(), points, limits.lifetime) &&
         points >= limits.threshold;
}

SharedString Lowered(const SharedString& text) {
  SharedString lowered = text;
  lowered.MakeLower();
  return lowered;
}

SharedString CountText(int64_t count) {
  SharedString text;
  text.AppendUInt64(static_cast<uint64_t>(count), 10);
  return text;
}

void LogNumbered(uint32_t threadNumber, const SharedString& line) {
  LogLineWithTime(ThreadNumberText(threadNumber) + line);
}

// Appends the lines to the journal in one write; a failure is not reported (the table counted).
void AppendJournalLines(GatewayServer& gateway, const SharedString& lines) {
  LockGuard guard(gateway.badRecipientJournalLock);
  DiskFile journal(ProgramFile("BARE-A.dat"));
  journal.SetCreatePermissions(kDataFilePermissions);
  int created = 0;
  if (!journal.OpenForAppend(created)) {
    return;
  }
  static_cast<void>(journal.Write(lines.Data(), lines.Length()));
  static_cast<void>(journal.Close());
}

// Imports the journal into the table; false when it cannot be opened.
bool ImportJournal(GatewayServer& gateway, const ConfigStore& config, const SharedString& pathA) {
  const bool verbose = gateway.verbose != 0;
  if (verbose) {
    LogLineWithTime(ReplaceTag(GetLocalizedText(kRowImportBadRecipientList), "<FILE>", pathA));
  }
  DiskFile journal(pathA);
  if (!journal.Open(kFileModeRead)) {
    return false;
  }
  DigestTable& table = gateway.badRecipientTable;
  table.Reserve(journal.CountLines());
  const uint32_t threshold = Threshold(config);
  const StampSeconds now = StampSecondsNow();
  SharedString line;
  BadRecipientEntry entry;
  int64_t count = 0;
  while (journal.ReadLine(line)) {
    ++count;
    if (verbose && count % kImportProgressLines == 0) {
      LogLineWithTime(ReplaceTag(GetLocalizedText(kRowImportBadRecipientListRecord), "<COUNT>",
                                 CountText(count)));
    }
    if (ParseBadRecipientLine(line, now, entry)) {
      table.Add(DigestOfText(entry.recipient), threshold, entry.time);
    }
  }
  static_cast<void>(journal.Close()); // read-only: nothing to lose
  return true;
}

// Writes the journal's lines without those holding the lowered address to "BARE-T.dat" and puts
// it in the journal's place. The journal stays as it was when it cannot be read, "BARE-T.dat"
// cannot be written completely, or "BARE-A.dat" cannot become "BARE-O.dat".
void RewriteJournal(GatewayServer& gateway, const SharedString& lowered, uint32_t threadNumber,
                    StringArray& removedLinesOut) {
  const bool verbose = gateway.verbose != 0;
  const SharedString pathA = ProgramFile("BARE-A.dat");
  const SharedString pathT = ProgramFile("BARE-T.dat");
  const SharedString pathO = ProgramFile("BARE-O.dat");
  LockGuard guard(gateway.badRecipientJournalLock);
  if (verbose) {
    LogNumbered(threadNumber, ReplaceTag(GetLocalizedText(kRowPackingList), "<FILE>", pathA));
  }
  DiskFile source(pathA);
  if (!source.Open(kFileModeRead)) {
    return;
  }
  DiskFile target(pathT);
  target.SetCreatePermissions(KeptPermissions(pathA, kDataFilePermissions)); // it becomes A
  if (!target.Open(kFileModeCreateExclusive)) {
    static_cast<void>(source.Close());
    return;
  }
  target.EnableWriteBuffer();
  const TextSlice address(lowered);
  SharedString line;
  int64_t read = 0;
  int64_t kept = 0;
  bool complete = true;
  while (complete && source.ReadLine(line)) {
    ++read;
    if (verbose && read % kRewriteProgressLines == 0) {
      LogNumbered(threadNumber,
                  ReplaceTag(GetLocalizedText(kRowPackingListRecord), "<COUNT>", CountText(read)));
    }
    if (line.ContainsNoCase(address)) {
      removedLinesOut.Append(line);
      continue;
    }
    complete = target.WriteLine(line.Data(), line.Length());
    ++kept;
  }
  static_cast<void>(source.Close()); // read-only: nothing to lose
  // The new journal is on disk before the old one leaves its name.
  complete = target.Sync() && complete;
  complete = target.Close() && complete;
  if (!complete) {
    static_cast<void>(DeleteFileAt(pathT));
    return;
  }
  static_cast<void>(DeleteFileAt(pathO)); // there may be none
  if (!MoveFileOrCopy(pathA, pathO, false)) {
    return; // "BARE-T.dat" stays beside the untouched journal
  }
  if (!MoveFileOrCopy(pathT, pathA, false)) {
    // Never leave the list without its journal.
    static_cast<void>(MoveFileOrCopy(pathO, pathA, false));
    return;
  }
  if (verbose) {
    LogNumbered(threadNumber,
                ReplaceTwoTags(GetLocalizedText(kRowPackedList), "<OLDRECNO>",
                               CountText(read).CStr(), "<NEWRECNO>", CountText(kept).CStr()));
  }
}

} // namespace

bool LoadBadRecipientList(GatewayServer& gateway) {
  const ConfigStore& config = GatewayServer::Config();
  if (!HasNonBlankEntry(config.GetTextListById(keyid::OutboundBadReciFromAddress))) {
    return false;
  }
  DigestTable& table = gateway.badRecipientTable;
  table.SetMaxSlots(config.GetIntByName(keyname::OutboundBadReciMaxSlots));
  const SharedString pathA = ProgramFile("BARE-A.dat");
  const SharedString pathB = ProgramFile("BARE-B.dat");
  if (config.GetIntById(keyid::OutboundBadReciWriteLog) != 0 && IsFileNewerThan(pathA, pathB)) {
    table.SetFileName(pathB);
    return ImportJournal(gateway, config, pathA);
  }
  return table.Load(pathB);
}

bool IsBadRecipientCheckedSender(const SharedString& sender) {
  const StringArray& entries =
      GatewayServer::Config().GetTextListById(keyid::OutboundBadReciFromAddress);
  return !entries.IsEmpty() && !sender.IsBlank() && MatchesAnyPattern(entries, sender);
}

bool HasKnownBadRecipient(GatewayServer& gateway, const SharedString& sender,
                          const RecipientArray& recipients) {
  if (!IsBadRecipientCheckedSender(sender)) {
    return false;
  }
  const KnownBadLimits limits(GatewayServer::Config());
  // The list belongs to the caller's message; its recipients are read in place.
  for (uint32_t position = 1; position <= recipients.Count(); ++position) {
    const EnvelopeRecipient* recipient = recipients.At(position);
    if (recipient != nullptr &&
        IsKnownBad(gateway, limits, DigestOfLowerText(recipient->address))) {
      return true;
    }
  }
  return false;
}

bool RecordBadRecipients(GatewayServer& gateway, const SharedString& sender,
                         const RecipientArray& recipients, bool permanent, bool byHand) {
  if (!byHand && !IsBadRecipientCheckedSender(sender)) {
    return false;
  }
  const ConfigStore& config = GatewayServer::Config();
  const KnownBadLimits limits(config);
  const uint32_t points = permanent ? limits.threshold : 1;
  const StampSeconds now = StampSecondsNow();
  SharedString lines;
  EnvelopeRecipient recipient;
  for (uint32_t position = 1; recipients.GetAt(position, recipient); ++position) {
    const DigestKey key = DigestOfLowerText(recipient.address);
    gateway.badRecipientTable.Touch(key.data(), points, false);
    // Every temporary refusal from the threshold on writes another line.
    if (permanent || IsKnownBad(gateway, limits, key)) {
      lines += FormatBadRecipientLine(sender, recipient.address, permanent, byHand, now);
      lines += "\r\n";
    }
  }
  if (lines.IsEmpty()) {
    return false;
  }
  if (config.GetIntById(keyid::OutboundBadReciWriteLog) != 0) {
    AppendJournalLines(gateway, lines);
  }
  return true;
}

bool RemoveBadRecipient(GatewayServer& gateway, const SharedString& address, uint32_t threadNumber,
                        StringArray& removedLinesOut) {
  const SharedString lowered = Lowered(address);
  if (!gateway.badRecipientTable.RemoveText(lowered)) {
    return false;
  }
  if (GatewayServer::Config().GetIntById(keyid::OutboundBadReciWriteLog) != 0 &&
      !lowered.IsBlank()) {
    RewriteJournal(gateway, lowered, threadNumber, removedLinesOut);
  }
  return true;
}

} // namespace brask
