// Address translation: alias expansion and the rename maps.
#include "delivery/alias_table.h"

#include "foundation/mail_address.h"
#include "foundation/text_slice.h"

namespace brask {
namespace {

// The target paired with the first source equal to key (FindStringNoCase). False when the
// sources hold no such entry.
bool LookUpMap(const StringArray& sources, const StringArray& targets, const SharedString& key,
               SharedString& targetOut) {
  const uint32_t position = sources.FindStringNoCase(key);
  // Positions count from 1, so 0 means not found. A failed search leaves targetOut alone, which
  // TranslateOne relies on.
  return position != 0 && targets.GetAt(position, targetOut);
}

// Appends recipient to list unless the list holds its address already. True when appended.
bool AppendIfAbsent(RecipientArray& list, const EnvelopeRecipient& recipient) {
  // Held across the search and the append, so that no other holder of the list's lock can add the
  // same address in between.
  LockGuard guard(list);
  if (list.IndexOfAddress(recipient.address) != 0) {
    return false;
  }
  list.Append(recipient);
  return true;
}

} // namespace

AliasTable::AliasTable() {
  Create();
  for (StringArray* list :
       {&aliasSources_, &aliasTargets_, &domainSources_, &domainTargets_, &userSources_,
        &userTargets_, &domainAddressSources_, &domainAddressTargets_}) {
    list->Create();
  }
  aliasKeepFlags_.Create();
}

AliasTable::~AliasTable() = default;

void AliasTable::Clear() {
  // The lookups do not take this lock, only those of the single lists, so one running meanwhile
  // can find some lists emptied and others not.
  LockGuard guard(*this);
  aliasSources_.Clear();
  aliasTargets_.Clear();
  aliasKeepFlags_.Clear();
  domainSources_.Clear();
  domainTargets_.Clear();
  userSources_.Clear();
  userTargets_.Clear();
  domainAddressSources_.Clear();
  domainAddressTargets_.Clear();
}

bool AliasTable::AddAliasEntry(const SharedString& source, const SharedString& target,
                               int32_t keep) {
  LockGuard guard(*this);
  SharedString normalSource;
  SharedString normalTarget;
  // Both addresses are checked before the first append: source, target and keep flag of an entry
  // share one position in three lists, and a partial append would shift every later pair.
  if (!NormalizeMailAddress(source, normalSource) || !NormalizeMailAddress(target, normalTarget)) {
    return false;
  }
  aliasSources_.Append(normalSource);
  aliasTargets_.Append(normalTarget);
  aliasKeepFlags_.Append(keep == 1 ? 1 : 0);
  return true;
}

bool AliasTable::IsAliasSource(const SharedString& address) const {
  SharedString trimmed = address;
  trimmed.TrimRight();
  return aliasSources_.ContainsStringNoCase(trimmed);
}

bool AliasTable::SetMap(StringArray& mapSources, StringArray& mapTargets,
                        const StringArray& sources, const StringArray& targets) {
  LockGuard guard(*this);
  // Entry i of the sources belongs to entry i of the targets, so lists of different length are
  // refused before either is replaced.
  if (sources.Count() != targets.Count()) {
    return false;
  }
  mapSources.Assign(sources);
  mapTargets.Assign(targets);
  return true;
}

bool AliasTable::SetDomainMap(const StringArray& sources, const StringArray& targets) {
  return SetMap(domainSources_, domainTargets_, sources, targets);
}

bool AliasTable::SetUserMap(const StringArray& sources, const StringArray& targets) {
  return SetMap(userSources_, userTargets_, sources, targets);
}

bool AliasTable::SetDomainAddressMap(const StringArray& sources, const StringArray& targets) {
  return SetMap(domainAddressSources_, domainAddressTargets_, sources, targets);
}

bool AliasTable::MapsEmpty() const {
  // Looking at the sources is enough, as SetMap accepts only pairs of equal length.
  return domainSources_.IsEmpty() && userSources_.IsEmpty() && domainAddressSources_.IsEmpty();
}

// Walks the whole alias list instead of stopping at the first match, since several entries with
// the same source expand one address into several recipients.
bool AliasTable::MatchAliasEntries(const EnvelopeRecipient& recipient, RecipientArray& out,
                                   int32_t& keepOut) const {
  keepOut = 0;
  bool matched = false;
  SharedString source;
  for (uint32_t i = 1; aliasSources_.GetAt(i, source); ++i) {
    if (!TextSlice(source).EqualsNoCaseExact(recipient.address)) {
      continue;
    }
    SharedString target;
    int32_t keep = 0;
    if (!aliasTargets_.GetAt(i, target) || !aliasKeepFlags_.GetAt(i, keep)) {
      break; // the table was cleared meanwhile
    }
    EnvelopeRecipient replacement(recipient);
    replacement.SetAddress(target);
    // An ORCPT already present stays. With a to b and b to c, the first pass gives b "rfc822;a",
    // and the second copies that to c, so the sender's original address survives the chain.
    if ((replacement.dsnFlags & EnvelopeRecipient::HasOrcpt) == 0) {
      // RFC 3461 section 4.2: the address the recipient had before the rewrite.
      replacement.dsnText = ConcatCStrString("rfc822;", recipient.address);
      // dsnText now holds the ORCPT, so HasEnvid is cleared as HasOrcpt is set; the other flags
      // stay as copied.
      replacement.dsnFlags =
          (replacement.dsnFlags & ~EnvelopeRecipient::HasEnvid) | EnvelopeRecipient::HasOrcpt;
    }
    (void)AppendIfAbsent(out, replacement);
    if (keepOut == 0 && keep == 1) {
      keepOut = 1;
    }
    matched = true;
  }
  return matched;
}

bool AliasTable::ExpandOnce(const RecipientArray& work, RecipientArray& next) const {
  bool changed = false;
  EnvelopeRecipient recipient;
  for (uint32_t position = 1; work.GetAt(position, recipient); ++position) {
    RecipientArray targets;
    int32_t keep = 0;
    if (MatchAliasEntries(recipient, targets, keep)) {
      EnvelopeRecipient target;
      for (uint32_t t = 1; targets.GetAt(t, target); ++t) {
        // Only a target new to next counts as a change; that is what lets ExpandRecipients stop
        // once a pass brings nothing new.
        if (AppendIfAbsent(next, target)) {
          changed = true;
        }
      }
      // The kept source goes in behind its targets. With a to b and keep, the first pass gives b,
      // a; in the second, b is carried over first, a finds its target there already, and the pass
      // reports no change. With the source in front, b would be added anew in each pass up to the
      // limit.
      if (keep == 1) {
        (void)AppendIfAbsent(next, recipient);
      }
    } else {
      (void)AppendIfAbsent(next, recipient);
    }
  }
  return changed;
}

bool AliasTable::ExpandRecipients(const RecipientArray& in, RecipientArray& out) const {
  // Two lists take turns as a pass's work and next list.
  RecipientArray lists[2];
  if (!ExpandOnce(in, lists[0])) {
    return false;
  }
  int last = 0;
  // The first pass ran above, so this makes at most nine more. Entries a to b and b to a never
  // settle: starting from a, odd passes give b and even ones a, and the tenth ends the loop with
  // a.
  for (int pass = 2; pass <= kMaxExpansionPasses; ++pass) {
    const int next = 1 - last;
    // This list still holds the result of two passes ago, which would otherwise mix with the new
    // one and suppress targets as duplicates.
    lists[next].Clear();
    const bool changed = ExpandOnce(lists[last], lists[next]);
    last = next;
    if (!changed) {
      break;
    }
  }
  out.Assign(lists[last]);
  return true;
}

// GatewayServer::TranslateRecipient calls this without the user map first and, when there is a
// user map and the resulting domain is inbound, once more with it on that result. On false, out is
// untouched.
bool AliasTable::TranslateOne(const EnvelopeRecipient& recipient, EnvelopeRecipient& out,
                              bool useUserMap) const {
  if (MapsEmpty()) {
    return false;
  }
  // Domain() splits the address inside the object, so this is done on a copy and the const
  // recipient stays as it is.
  EnvelopeRecipient split(recipient);
  (void)split.Domain();
  if (split.isSplit == 0) {
    return false; // no parts to rename: rebuilding from a partial reading would mangle it
  }
  SharedString newDomain = split.domain;
  SharedString newLocalPart = split.localPart;
  const bool domainRenamed = LookUpMap(domainSources_, domainTargets_, split.domain, newDomain);
  const bool localRenamed =
      useUserMap && LookUpMap(userSources_, userTargets_, split.localPart, newLocalPart);
  if (domainRenamed || localRenamed) {
    out = recipient;
    out.SetAddress(JoinMailAddress(newLocalPart, newDomain));
    return true;
  }
  SharedString fixedAddress;
  // Reached only when neither rename matched, so an entry in the domain map takes precedence over
  // a fixed address for the same domain.
  if (LookUpMap(domainAddressSources_, domainAddressTargets_, split.domain, fixedAddress)) {
    out = recipient;
    out.SetAddress(fixedAddress);
    return true;
  }
  return false;
}

// The result false has two forms: with empty maps nothing was appended, otherwise out has received
// every recipient unchanged. Recipients that become equal through renaming are all kept, unlike in
// ExpandOnce.
bool AliasTable::TranslateList(const RecipientArray& in, RecipientArray& out,
                               bool useUserMap) const {
  if (MapsEmpty()) {
    return false;
  }
  bool changed = false;
  EnvelopeRecipient recipient;
  EnvelopeRecipient translated;
  for (uint32_t position = 1; in.GetAt(position, recipient); ++position) {
    if (TranslateOne(recipient, translated, useUserMap)) {
      out.Append(translated);
      changed = true;
    } else {
      out.Append(recipient);
    }
  }
  return changed;
}

} // namespace brask
