// The built-in entries of the configuration pages' merge buttons ("Add Common", "Add Unsafe"):
// one committed table, row by row (page template base name, merge button id, entries in order).
// The Options sheet's runner fills them into the pages it builds; each page's merge button
// appends the entries its list does not hold yet.
//
// Also the block-list zones the first-run wizard's moderate spam blocking adds to "SLS" (a blank
// slot is skipped).
//
// No entry exempts anything or names an outside service by default: the common sender entries of
// the global exclusion page, the sender domains of the DKIM and SPF exclusion pages, the DNS
// white-list zones of the SLS/RBL exclusion page and the wizard's zones are empty; a site adds
// its own.
//
// Any thread (the table is constant).
#pragma once

#include "foundation/ptr_array.h"

#include <cstdint>
#include <span>

namespace brask {

// The "Add Common" button of the global exclusion page "IniExclAdr".
inline constexpr int32_t kCtlExclAdrAddCommon = 451;

struct BuiltinList {
  const char* page; // template base name ("IniAtt")
  int32_t buttonId; // the merge button the entries belong to
  std::span<const char* const> entries;
};

// Every row of the table.
std::span<const BuiltinList> BuiltinLists();
// The entries of the page's button that are not blank (a slot of spaces only is skipped); empty
// when the table has no such row.
StringArray BuiltinListEntries(const char* page, int32_t buttonId);
// The wizard's block-list zones that are not blank, in order.
StringArray WizardBlockListZones();

} // namespace brask
