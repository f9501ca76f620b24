// AliasTable: the recipient rewrite rules of the gateway. The alias entries of the alias data
// file replace one address by, or expand it into, several (repeatedly, with the replaced address
// kept as the new recipient's ORCPT); the three rename maps of the configuration replace a
// domain, a local part, or every address of a domain by one fixed address.
//
// No wildcards: alias sources are compared with a whole address (same length, ASCII case
// ignored); map sources are found with StringArray::FindStringNoCase, the first equal source
// winning.
//
// Filled once on the start-up thread (Clear, AddAliasEntry per live record in file order, then
// the three maps) and only read afterwards. Every list is shared with its own lock, and each
// lookup reads one item at a time under that lock, so the lookups may run in any thread.
#pragma once

#include "foundation/lock.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "mailformat/envelope.h"

#include <cstdint>

namespace brask {

class AliasTable : public Lock {
public:
  // The most expansion passes of ExpandRecipients; this ends alias loops.
  static constexpr int kMaxExpansionPasses = 10;

  // Empty, every list with its own lock.
  AliasTable();
  ~AliasTable() override;

  AliasTable(const AliasTable&) = delete;
  AliasTable& operator=(const AliasTable&) = delete;

  // Empties the alias entries and all six map lists.
  void Clear();
  // Under the table lock: normalises both addresses (NormalizeMailAddress); when either is not a
  // valid address nothing is added (false); otherwise appends source, target and keep (1 keeps
  // the source recipient beside the target; values other than 0 and 1 are stored as 0).
  bool AddAliasEntry(const SharedString& source, const SharedString& target, int32_t keep);
  // Under the table lock: when the two lists have different counts nothing changes (false);
  // otherwise the pair is replaced by copies of the two lists (true).
  bool SetDomainMap(const StringArray& sources, const StringArray& targets);
  bool SetUserMap(const StringArray& sources, const StringArray& targets);
  bool SetDomainAddressMap(const StringArray& sources, const StringArray& targets);

  // Number of alias entries.
  uint32_t AliasCount() const { return aliasSources_.Count(); }

  // True when an alias entry's source equals the address (ASCII case ignored, trailing blanks of
  // the address not counting).
  bool IsAliasSource(const SharedString& address) const;

  // True when none of the three maps holds an entry.
  bool MapsEmpty() const;

  // True when the user map holds an entry.
  bool HasUserMap() const { return !userSources_.IsEmpty(); }

  // For every alias entry whose source equals the recipient's address: a copy of the recipient
  // with the entry's target as address, given the ORCPT "rfc822;" + the recipient's address when
  // it has none yet, is appended to out unless out holds that address. keepOut becomes 1 when a
  // matching entry keeps its source. True when any entry matched.
  bool MatchAliasEntries(const EnvelopeRecipient& recipient, RecipientArray& out,
                         int32_t& keepOut) const;
  // One expansion pass from work into next: a matched recipient is replaced by its targets (those
  // not in next yet), and kept as well when an entry says so; an unmatched one is carried over.
  // Duplicates (ignoring case) are dropped. True when any target was added.
  bool ExpandOnce(const RecipientArray& work, RecipientArray& next) const;
  // Up to kMaxExpansionPasses passes, stopping after the first that adds nothing. False (out
  // untouched) when the first pass adds nothing; otherwise out holds the last pass's list.
  bool ExpandRecipients(const RecipientArray& in, RecipientArray& out) const;
  // The rename maps on one recipient: the domain map renames the domain, the user map (only with
  // useUserMap) the local part; when neither matched, the domain-to-address map replaces the whole
  // address. True with out a copy of the recipient (ORCPT and flags kept) under the new address;
  // false when nothing applies, all maps are empty, or the address cannot be split.
  bool TranslateOne(const EnvelopeRecipient& recipient, EnvelopeRecipient& out,
                    bool useUserMap) const;
  // False (out untouched) when all maps are empty. Otherwise TranslateOne on every recipient of
  // in, in order, appending the translation or the recipient itself to out; true when any
  // recipient was translated.
  bool TranslateList(const RecipientArray& in, RecipientArray& out, bool useUserMap) const;

private:
  // Replaces a map pair under the table lock; see SetDomainMap.
  bool SetMap(StringArray& mapSources, StringArray& mapTargets, const StringArray& sources,
              const StringArray& targets);

  StringArray aliasSources_;
  StringArray aliasTargets_;
  IntArray aliasKeepFlags_;
  StringArray domainSources_;
  StringArray domainTargets_;
  StringArray userSources_;
  StringArray userTargets_;
  StringArray domainAddressSources_;
  StringArray domainAddressTargets_;
};

} // namespace brask
