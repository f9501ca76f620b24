// DigestList: membership lists over a DigestTable with a text journal, the journal import at
// start-up and the pack that rewrites the journal.
#include "senderchecks/digest_list.h"

#include "foundation/disk_file.h"
#include "foundation/durable_file_writer.h"
#include "foundation/file_stamp.h"
#include "foundation/log.h"
#include "foundation/message_text.h"
#include "foundation/path_helpers.h"
#include "foundation/process_state.h"
#include "foundation/ptr_array.h"
#include "senderchecks/bad_recipient_journal.h"

namespace brask {
namespace {

#include "senderchecks/digest_rows.inc"

// The fields a reader takes from a journal line, lower-cased.
struct JournalLine {
  SharedString address;
  SharedString seconds;
  SharedString user;
};

// Trailing blanks removed, ASCII lower-cased, split at ':' into address, seconds and user; a
// third ':' ends the split (what follows is for people).
JournalLine ParseJournalLine(SharedString line) {
  line.TrimRightBlanks();
  line.MakeLower();
  JournalLine fields;
  SharedString* targets[] = {&fields.address, &fields.seconds, &fields.user};
  for (SharedString* target : targets) {
    SharedString before;
    if (line.SplitAtChar(':', before)) {
      *target = before;
    } else {
      *target = line;
      break;
    }
  }
  return fields;
}

// One journal line without its CR LF: address, seconds, user and the local date and time.
SharedString FormatJournalLine(const SharedString& address, StampSeconds time,
                               const SharedString& user) {
  SharedString line = address;
  line += ':';
  line.AppendDecimalUnsigned(time);
  line += ':';
  line += user;
  line += ':';
  line += FormatJournalTime(time);
  return line;
}

bool WriteJournalLine(DiskFile& file, const SharedString& line) {
  return file.WriteLine(line.Data(), line.Length());
}

// The key text of a journal line, false when the line is to be skipped.
bool JournalKeyText(const JournalLine& fields, bool userBased, SharedString& textOut) {
  if (fields.address.IsBlank()) {
    return false;
  }
  if (!userBased) {
    textOut = fields.address;
    return true;
  }
  if (fields.user.IsBlank()) {
    return false;
  }
  textOut = fields.user + fields.address;
  return true;
}

void LogCount(const MessageRow& row, int64_t count) {
  SharedString number;
  number.AppendUInt64(static_cast<uint64_t>(count), 10);
  LogLineWithTime(ReplaceTag(GetLocalizedText(row), "<COUNT>", number));
}

bool Excluded(const ListExclusionTest& test, const SharedString& text) {
  return test && test(text);
}

} // namespace

DigestList::DigestList() : lastAddition_(StampSecondsNow()) {
  Create();
}

DigestList::~DigestList() {
  LockGuard guard(*this);
  CloseJournal();
}

void DigestList::CloseJournal() {
  // A close that loses lines is not reported: the entries are in the table all the same.
  static_cast<void>(journal_.Close());
  journalOpen_ = false;
}

void DigestList::Configure(int32_t maxSlots, bool recentQueries, int32_t recentLifetimeSeconds,
                           const SharedString& nameB, const SharedString& nameA,
                           const SharedString& nameT, const SharedString& nameO) {
  LockGuard guard(*this);
  recentQueries_ = recentQueries;
  recentLifetime_ = recentLifetimeSeconds;
  main_.SetMaxSlots(maxSlots);
  SharedString folder = ProgramFolder();
  pathB_ = folder + nameB;
  pathA_ = folder + nameA;
  pathT_ = folder + nameT;
  pathO_ = folder + nameO;
  main_.SetFileName(pathB_);
}

bool DigestList::Load(bool importJournal, bool userBased, bool verbose) {
  LockGuard guard(*this);
  CloseJournal();
  if (!importJournal || !IsFileNewerThan(pathA_, pathB_)) {
    static_cast<void>(main_.Load(pathB_)); // a missing table starts the list empty
    return true;
  }
  if (verbose) {
    LogLineWithTime(ReplaceTag(GetLocalizedText(kRowImportList), "<FILE>", pathA_));
  }
  DiskFile file(pathA_);
  if (!file.Open(kFileModeRead)) {
    return false;
  }
  main_.Reserve(file.CountLines());
  StampSeconds now = StampSecondsNow();
  SharedString line;
  SharedString keyText;
  int64_t count = 0;
  while (file.ReadLine(line)) {
    ++count;
    if (verbose && count % kImportProgressLines == 0) {
      LogCount(kRowImportListRecord, count);
    }
    JournalLine fields = ParseJournalLine(line);
    if (!JournalKeyText(fields, userBased, keyText)) {
      continue;
    }
    int32_t seconds = 0;
    fields.seconds.ToInt(seconds);
    StampSeconds time = fields.seconds.IsBlank() ? now : static_cast<StampSeconds>(seconds);
    main_.Add(DigestOfText(keyText), 1, time);
  }
  static_cast<void>(file.Close()); // read-only: nothing to lose
  return true;
}

bool DigestList::KeyOf(const SharedString& text, DigestKey& keyOut) {
  SharedString lower = text;
  lower.MakeLower();
  if (lower.IsBlank()) {
    return false;
  }
  keyOut = DigestOfText(lower);
  return true;
}

bool DigestList::ContainsText(const SharedString& text) {
  DigestKey key;
  if (!KeyOf(text, key)) {
    return false;
  }
  if (main_.Count(key.data()) != 0) {
    return true;
  }
  if (recentQueries_.load()) {
    recent_.Touch(key.data(), 1, true);
  }
  return false;
}

bool DigestList::Contains(const SharedString& address) {
  return ContainsText(address);
}

bool DigestList::ContainsForUser(const SharedString& user, const SharedString& address) {
  if (user.IsBlank()) {
    return false;
  }
  return ContainsText(user + address);
}

bool DigestList::RemoveText(const SharedString& text) {
  DigestKey key;
  if (!KeyOf(text, key)) {
    return false;
  }
  recent_.Remove(key.data());
  return main_.Remove(key.data());
}

bool DigestList::Remove(const SharedString& address) {
  return RemoveText(address);
}

bool DigestList::RemoveForUser(const SharedString& user, const SharedString& address) {
  if (user.IsBlank()) {
    return false;
  }
  return RemoveText(user + address);
}

bool DigestList::AddAddresses(const SharedString& user, const StringArray& addresses, bool journal,
                              uint32_t refreshSeconds, bool userPrefix, bool skipRecent) {
  LockGuard guard(*this);
  StampSeconds now = StampSecondsNow();
  if (journal && !journalOpen_.load()) {
    journal_.SetPath(pathA_);
    journal_.SetCreatePermissions(kDataFilePermissions);
    int created = 0;
    journalOpen_ = journal_.OpenForAppend(created);
  }
  lastAddition_ = now;
  bool prefixed = userPrefix && !user.IsEmpty();
  uint32_t recentLifetime = static_cast<uint32_t>(recentLifetime_.load());
  bool added = false;
  SharedString address;
  for (uint32_t i = 1; addresses.GetAt(i, address); ++i) {
    SharedString keyText = prefixed ? user + address : address;
    keyText.MakeLower();
    DigestKey key = DigestOfText(keyText);
    uint32_t ignored = 0;
    if (skipRecent && recentQueries_.load() && recent_.Lookup(key, ignored, recentLifetime)) {
      continue;
    }
    StampSeconds previous = main_.Add(key, 1, now);
    added = true;
    bool due = previous == 0 || static_cast<uint32_t>(now - previous) > refreshSeconds;
    if (due && journalOpen_.load()) {
      // A lost journal line is not reported: the entry is in the table all the same.
      static_cast<void>(
          WriteJournalLine(journal_, FormatJournalLine(address, now, userPrefix ? user : "")));
    }
  }
  return added;
}

void DigestList::CloseIdleJournal() {
  if (!journalOpen_.load()) {
    return;
  }
  int64_t idle = static_cast<int64_t>(StampSecondsNow()) - lastAddition_.load();
  if (idle <= kJournalIdleSeconds) {
    return;
  }
  LockGuard guard(*this);
  CloseJournal();
}

bool DigestList::Save() {
  LockGuard guard(*this);
  CloseJournal();
  return main_.Save();
}

bool DigestList::Pack(bool userBased, const ListExclusionTest& userExcluded,
                      const ListExclusionTest& addressExcluded, bool verbose) {
  LockGuard guard(*this);
  CloseJournal();
  if (verbose) {
    LogLineWithTime(ReplaceTag(GetLocalizedText(kRowPackingList), "<FILE>", pathA_));
  }
  recent_.Expire(static_cast<uint32_t>(recentLifetime_.load()));
  DiskFile source(pathA_);
  if (!source.Open(kFileModeRead)) {
    return false;
  }
  DiskFile target(pathT_);
  target.SetCreatePermissions(KeptPermissions(pathA_, kDataFilePermissions)); // it becomes A
  if (!target.Open(kFileModeCreateExclusive)) {
    static_cast<void>(source.Close());
    return false;
  }
  target.EnableWriteBuffer();
  // Lines are counted here, not in the table, so that queries meanwhile see the old counters;
  // the table takes the counts in one step once the new journal is in place.
  DigestCounts counts;
  SharedString line;
  SharedString keyText;
  int64_t read = 0;
  int64_t written = 0;
  bool complete = true;
  while (complete && source.ReadLine(line)) {
    ++read;
    if (verbose && read % kPackProgressLines == 0) {
      LogCount(kRowPackingListRecord, read);
    }
    JournalLine fields = ParseJournalLine(line);
    if (Excluded(addressExcluded, fields.address) ||
        (userBased && Excluded(userExcluded, fields.user)) ||
        !JournalKeyText(fields, userBased, keyText)) {
      continue;
    }
    DigestKey key = DigestOfText(keyText);
    uint32_t counter = 0;
    StampSeconds time = 0;
    if (!main_.GetEntry(key.data(), counter, time)) {
      continue; // expired or removed
    }
    if (counts[key]++ != 0) {
      continue; // a repeat of an earlier line
    }
    complete = WriteJournalLine(target, FormatJournalLine(fields.address, time, fields.user));
    ++written;
  }
  static_cast<void>(source.Close()); // read-only: nothing to lose
  complete = target.Close() && complete;
  if (!complete) {
    static_cast<void>(DeleteFileAt(pathT_));
    return false;
  }
  static_cast<void>(DeleteFileAt(pathO_)); // there may be none
  if (!MoveFileOrCopy(pathA_, pathO_, false)) {
    return false;
  }
  if (!MoveFileOrCopy(pathT_, pathA_, false)) {
    // Put the journal back rather than leave the list without one.
    static_cast<void>(MoveFileOrCopy(pathO_, pathA_, false));
    return false;
  }
  main_.ReplaceCounters(counts);
  if (verbose) {
    SharedString from;
    SharedString to;
    from.AppendUInt64(static_cast<uint64_t>(read), 10);
    to.AppendUInt64(static_cast<uint64_t>(written), 10);
    LogLineWithTime(ReplaceTwoTags(GetLocalizedText(kRowPackedList), "<OLDRECNO>", from.CStr(),
                                   "<NEWRECNO>", to.CStr()));
  }
  return true;
}

} // namespace brask
