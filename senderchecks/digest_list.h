// DigestList: a persistent list of addresses (or of user-and-address pairs) for which only
// membership matters, such as the auto white list and the inbound address black list. It answers
// from a DigestTable keyed by the MD4 digest of the ASCII lower-cased text, keeps a readable
// journal of its additions (so the list can be rebuilt, edited outside the server and packed), and
// remembers recently asked texts that were not found in a second, small table.
//
// Journal lines end in CR LF and read "address:seconds:user:YYYY-MM-DD HH:MM:SS": the address as
// added (case kept), the StampSeconds of the addition, the user text of a user-based list (else
// empty) and the same moment in local time for people. Readers use the first three fields.
//
// Files: B (the main table), A (the journal), T (a pack's new journal) and O (the journal before
// the last pack), each in the program folder.
//
// Threads: configuration, loading, additions, packing, idle closing and saving are serialised by
// the list's lock; queries and removals take only the tables' own locks.
#pragma once

#include "foundation/date_time.h"
#include "foundation/disk_file.h"
#include "foundation/lock.h"
#include "foundation/shared_string.h"
#include "senderchecks/digest_table.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace brask {

class StringArray;

// A test of a text against an exclusion list (the gateway binds its pattern lists to it); an
// empty function excludes nothing.
using ListExclusionTest = std::function<bool(const SharedString& text)>;

class DigestList : public Lock {
public:
  // The journal is closed once the last addition is more than this many seconds old.
  static constexpr int64_t kJournalIdleSeconds = 120;
  // Progress lines on import and on pack, every so many journal lines (when verbose).
  static constexpr int64_t kImportProgressLines = 100000;
  static constexpr int64_t kPackProgressLines = 10000;

  // An empty list: no recent-query memory (lifetime 60 s), no file names, journal closed; its
  // lock is created.
  DigestList();
  DigestList(const DigestList&) = delete;
  DigestList& operator=(const DigestList&) = delete;
  // Closes the journal; does not save.
  ~DigestList() override;

  // Stores the recent-query flag and lifetime, the main table's maximum (values of 1000 or less
  // are ignored) and the four file names with the program folder in front; B becomes the main
  // table's file name.
  void Configure(int32_t maxSlots, bool recentQueries, int32_t recentLifetimeSeconds,
                 const SharedString& nameB, const SharedString& nameA, const SharedString& nameT,
                 const SharedString& nameO);

  // Fills the main table at start-up: with importJournal set and the journal A newer than B (or
  // B missing), from A's lines, each adding 1 to its key with the line's time (the import time
  // when the line has none; lines with a blank address, or a blank user in a user-based list,
  // are skipped); otherwise from B. False only when the journal must be imported and cannot be
  // opened.
  [[nodiscard]] bool Load(bool importJournal, bool userBased, bool verbose);

  // True when the lower-cased address (the user text followed by it) is listed with a counter
  // other than 0; false for a blank address (or user text). A miss is remembered in the
  // recent-query table when that is switched on.
  bool Contains(const SharedString& address);
  bool ContainsForUser(const SharedString& user, const SharedString& address);

  // Adds every address (key text: user + address when userPrefix is set and user is not empty,
  // else the address). With skipRecent and the recent-query memory on, an address asked for and
  // not found within the recent-query lifetime is skipped. A journal line is written for a new
  // entry, or for one last added more than refreshSeconds ago, when the journal is open (opened
  // by a call with journal set). True when at least one address was added.
  bool AddAddresses(const SharedString& user, const StringArray& addresses, bool journal,
                    uint32_t refreshSeconds, bool userPrefix, bool skipRecent);

  // Removes the lower-cased address (user + address) from the main and the recent-query tables.
  // True when the main table held it; nothing for a blank address (or user text).
  bool Remove(const SharedString& address);
  bool RemoveForUser(const SharedString& user, const SharedString& address);

  // Rewrites the journal with one line per live entry (lower-cased, in the order of their first
  // line) and drops table entries without a line; lines whose address (or, in a user-based list,
  // user) is excluded or blank are dropped. The new journal goes to T, the old one becomes O and
  // T becomes A. Returns false, with the table and A unchanged, when A cannot be read, T cannot be
  // written completely, or A cannot be moved to O; when T cannot become A, O is moved back.
  [[nodiscard]] bool Pack(bool userBased, const ListExclusionTest& userExcluded,
                          const ListExclusionTest& addressExcluded, bool verbose);

  // Closes the journal when the last addition is more than 120 seconds old.
  void CloseIdleJournal();

  // Closes the journal and saves the main table when it changed (DigestTable::Save).
  [[nodiscard]] bool Save();

  DigestTable& MainTable() { return main_; }

  DigestTable& RecentTable() { return recent_; }

  bool IsJournalOpen() const { return journalOpen_.load(); }

  const SharedString& PathB() const { return pathB_; }

  const SharedString& PathA() const { return pathA_; }

  const SharedString& PathT() const { return pathT_; }

  const SharedString& PathO() const { return pathO_; }

private:
  // The digest of the lower-cased key text; false for a blank text.
  static bool KeyOf(const SharedString& text, DigestKey& keyOut);
  bool ContainsText(const SharedString& text);
  bool RemoveText(const SharedString& text);
  void CloseJournal();

  DigestTable main_;
  DigestTable recent_;
  std::atomic<bool> recentQueries_{false};
  std::atomic<int32_t> recentLifetime_{60};
  SharedString pathB_;
  SharedString pathA_;
  SharedString pathT_;
  SharedString pathO_;
  DiskFile journal_ GUARDED_BY(*this);
  std::atomic<bool> journalOpen_{false};
  std::atomic<StampSeconds> lastAddition_;
};

} // namespace brask
