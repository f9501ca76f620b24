// The first five pages of the Options sheet's Global Exclude group: lists of senders, recipients,
// subject, text and HTML strings, IP addresses and host names whose messages the server excludes
// from its checks. Help anchor "exclude" for all five.
//
// One page shape, ExclusionListsPage, over a table of lists (list box, New, Edit, Delete, key,
// entry dialog, value kind); the bindings are loaded, exchanged and written in the table's order:
//   E-mail ("IniExclAdr"): 193 InboundExclBlockFromAddress (194-196), 192
//       InboundExclBlockToAddress (197-199), 201 OutboundExclBlockFromAddress (202-204), 200
//       OutboundExclBlockToAddress (205-207): text lists, "EditAdr"; "Add &Common" (451) merges
//       the page's common entries into 193 (the built-in list; empty by default, so the button
//       adds nothing and still marks the page modified);
//   Subject ("IniExclSubj"): 330 InboundExclSubject, 334 OutboundExclSubject, "EditSubj";
//   Text ("IniExclText"): 338 InboundExclText, 342 OutboundExclText, "EditText";
//   HTML ("IniExclHTML"): 347 InboundExclHTML, 352 OutboundExclHTML, "EditText"
//       (UTF-16 lists; buttons list + 1 to + 3);
//   IP/Host ("IniExclIPH"): 356 InboundExclIP ("EditIP", addresses and networks; an entry that
//       is no address is refused and the entry dialog opens again), 360 InboundExclHost
//       ("EditHost", a text list).
// New is always enabled; Edit and Delete of a list while it holds an entry. Lines are shown and
// stored in code-point order. GUI thread only.
#pragma once

#include "panel/sheets/config_page.h"
#include "panel/shell/ini_list_binding.h"

#include <array>
#include <cstdint>
#include <span>

namespace brask {

// One list of a page: its controls, key, entry dialog and value kind.
struct ExclusionListField {
  int32_t list;
  int32_t newButton;
  int32_t editButton;
  int32_t deleteButton;
  const char* key;
  const char* editDialog;
  int32_t kind;
};

class ExclusionListsPage : public ConfigPage {
public:
  // Binds the lists of the table (at most four), in its order.
  ExclusionListsPage(const SharedString& templateName, std::span<const ExclusionListField> fields);

  // The buttons (and double clicks) of every list.
  void PrepareControls() override;
  // Edit and Delete of each list by its entry count.
  void UpdateControlStates() override;
  // The lists in order, then UpdateControlStates.
  void DoDataExchange(CDataExchange& dx) override;

  // The binding of the table's row index.
  IniListBinding& List(size_t index) { return lists_.at(index); }

private:
  std::span<const ExclusionListField> fields_;
  std::array<IniListBinding, 4> lists_;
};

// NOLINTBEGIN(readability-identifier-naming): the page classes keep their names.
class Cwm_IniExclAdrPage : public ExclusionListsPage {
public:
  explicit Cwm_IniExclAdrPage(const SharedString& templateName);

  // The list buttons and "Add &Common" of 193.
  void PrepareControls() override;
};

class Cwm_IniExclSubjPage : public ExclusionListsPage {
public:
  explicit Cwm_IniExclSubjPage(const SharedString& templateName);
};

class Cwm_IniExclTextPage : public ExclusionListsPage {
public:
  explicit Cwm_IniExclTextPage(const SharedString& templateName);
};

class Cwm_IniExclHTMLPage : public ExclusionListsPage {
public:
  explicit Cwm_IniExclHTMLPage(const SharedString& templateName);
};

class Cwm_IniExclIPHPage : public ExclusionListsPage {
public:
  explicit Cwm_IniExclIPHPage(const SharedString& templateName);
};

// NOLINTEND(readability-identifier-naming)

} // namespace brask
