// Layouts of the Advanced Configuration pages, each described as a list of items and built by
// one function.
#include "panel/resources/conf_page_templates.h"

#include "panel/resources/edit_templates.h"
#include "panel/resources/list_dialog_templates.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <array>

namespace brask {
namespace {

// Turns constant tables of layout items into wxWidgets controls, one table for each page. An entry
// in the table of page templates at the end carries a build function bound to one item table; when
// it is called, a LayoutBuilder walks the items in order and then fits the page to them. The
// builder keeps a position: the current row of groups, group, column, field grid and last field
// cell. An item either moves that position or adds controls at it, so the order within a table
// decides the layout.
constexpr int kGap = 6;
// Widths of the fields and the indent of governed check boxes, in dialog units.
constexpr int kTextWidthUnits = 110;
constexpr int kNumberWidthUnits = 40;
constexpr int kComboWidthUnits = 300;
// A height, so it goes through ToPixelsY and not through Units like the widths around it.
constexpr int kListHeightUnits = 60;
constexpr int kIndentUnits = 12;
// Group, Beside and Column only move the builder's position; the other kinds add controls there.
// The switch in LayoutBuilder::Add has no default branch, so a new kind does nothing until it gets
// a case there.
enum class Item : uint8_t {
  Group,    // a new group box with the text as its title; without text controls on the page
  Beside,   // a new group box to the right of the current one
  Column,   // a new column in the current group
  Check,    // a check box
  Governed, // a check box indented below the one that governs it
  Text,     // an edit after its label
  Number,   // a narrow edit for an unsigned number after its label
  Combo,    // a drop-down list after its label (filled by the page)
  Unit,     // a text after the last field (its unit)
  Browse,   // a button after the last field
  Wide,     // an edit on its own line below its label
  List,     // a list box below its label with New, Edit, Delete (ids id + 1 to id + 3) beside
};

// The id is read only for kinds that create a check box, field, button or list; the tables write 0
// for the rest. The text may be null for Group and Beside, where it means no box, and for Column,
// which ignores it. Other kinds dereference it.
struct LayoutItem {
  Item kind;
  int32_t id;
  const MessageRow* text;
};

// Builds the page from its items: group boxes one below the other, columns side by side inside
// a group, check boxes one per line, runs of labelled fields in a two-column grid.
class LayoutBuilder {
public:
  // The outer sizer exists from here on but is handed to the page only by Finish, so each builder
  // has to end with that call.
  LayoutBuilder(wxWindow& page, uint32_t language)
      : page_(page), language_(language), column_(new wxBoxSizer(wxVERTICAL)) {}

  // The first item has to be a Group: it creates the row and, through StartGroup, the first
  // column. Until then row_, lines_ and parent_ are null, and the other cases use them unchecked.
  void Add(const LayoutItem& item) {
    switch (item.kind) {
    case Item::Group:
      // Even a lone group gets a horizontal row of its own, so that a later Beside item can put
      // another group into it.
      row_ = new wxBoxSizer(wxHORIZONTAL); // owned by the page's column
      column_->Add(row_, 0, wxEXPAND);
      StartGroup(item.text);
      break;
    case Item::Beside:
      // row_ stays as it is, which places the new group to the right of the previous one instead
      // of below it.
      StartGroup(item.text);
      break;
    case Item::Column:
      StartColumn();
      break;
    case Item::Check:
    case Item::Governed: {
      // Ends the current run of fields. If the grid stayed set, the next field would join it and
      // appear above this check box instead of below. On "ConfMS1" the general mark is in one
      // grid, then comes the check box, then a second grid with the four remaining texts.
      grid_ = nullptr;
      const int indent = item.kind == Item::Governed ? Units(kIndentUnits) : 0;
      lines_->Add(new wxCheckBox(parent_, item.id, Text(*item.text)), 0, wxLEFT, indent);
      // Half of the gap, 3 pixels, keeps consecutive check boxes closer together than groups or
      // grid rows.
      lines_->AddSpacer(kGap / 2);
      break;
    }
    case Item::Text:
    case Item::Number:
    case Item::Combo:
      AddField(item);
      break;
    case Item::Unit:
      // Goes into the cell of the field added last, so a Unit item belongs directly after its
      // field. Other items do not reset cell_, and before the first field it is null.
      cell_->Add(new wxStaticText(parent_, wxID_ANY, Text(*item.text)), 0,
                 wxALIGN_CENTER_VERTICAL | wxLEFT, kGap);
      break;
    case Item::Browse:
      // Same rule as for Unit: the button joins the last field's cell. After a Text field the edit
      // takes the spare width and the button keeps its natural size.
      cell_->Add(new wxButton(parent_, item.id, Text(*item.text)), 0,
                 wxALIGN_CENTER_VERTICAL | wxLEFT, kGap);
      break;
    case Item::Wide:
      grid_ = nullptr;
      lines_->Add(new wxStaticText(parent_, wxID_ANY, Text(*item.text)));
      // No width is given here: wxEXPAND stretches the edit across the whole column, which the
      // grid's second column could not offer.
      lines_->Add(new wxTextCtrl(parent_, item.id, ""), 0, wxEXPAND | wxTOP | wxBOTTOM, kGap / 2);
      break;
    case Item::List:
      AddList(item);
      break;
    }
  }

  // The page takes the size of its controls; the sheet scrolls its row of tabs when they need
  // more room than the widest page.
  void Finish() { page_.SetSizerAndFit(column_); }

private:
  wxString Text(const MessageRow& row) const { return LayoutRowText(row, language_); }

  // Horizontal dialog units depend on the page's font, so the pixel widths follow the font the
  // page has when it is built. The zero height is only a filler.
  int Units(int units) const { return page_.ConvertDialogToPixels(wxSize(units, 0)).GetWidth(); }

  // Opens a group in the current row and its first column with it, so a table needs a Column item
  // only from the second column on. Expects row_ to be set.
  void StartGroup(const MessageRow* title) {
    columns_ = new wxBoxSizer(wxHORIZONTAL); // owned by the group or the page's column
    if (title != nullptr) {
      auto* group = new wxStaticBoxSizer(wxVERTICAL, &page_, Text(*title));
      // Controls inside a static box sizer are made children of the box itself, as wxWidgets
      // recommends; hence parent_ changes with each group.
      parent_ = group->GetStaticBox();
      group->Add(columns_, 1, wxEXPAND);
      // Proportion 1 lets groups in the same row share its width, as the inbound and outbound
      // groups of "ConfESMTP" do.
      row_->Add(group, 1, wxEXPAND | wxALL, kGap);
    } else {
      parent_ = &page_;
      row_->Add(columns_, 1, wxEXPAND | wxALL, kGap);
    }
    StartColumn();
  }

  void StartColumn() {
    lines_ = new wxBoxSizer(wxVERTICAL); // owned by columns_
    columns_->Add(lines_, 1, wxEXPAND | wxALL, kGap);
    // The old grid belongs to the previous column. Without this reset, the fifteenth text of
    // "ConfMS2" would continue the left grid instead of starting the right one.
    grid_ = nullptr;
  }

  // Consecutive fields share one grid, which lines up their labels and edits; the first field
  // after a reset creates it. Each field must add exactly two grid entries, label then cell,
  // because the grid fills its two columns row by row.
  void AddField(const LayoutItem& item) {
    if (grid_ == nullptr) {
      grid_ = new wxFlexGridSizer(2, kGap, kGap); // owned by lines_
      // Only the second column, the one with the fields, takes extra width; the labels keep
      // theirs.
      grid_->AddGrowableCol(1);
      lines_->Add(grid_, 0, wxEXPAND | wxBOTTOM, kGap);
    }
    grid_->Add(new wxStaticText(parent_, wxID_ANY, Text(*item.text)), 0, wxALIGN_CENTER_VERTICAL);
    wxWindow* field = nullptr;
    if (item.kind == Item::Combo) {
      field =
          new wxChoice(parent_, item.id, wxDefaultPosition, wxSize(Units(kComboWidthUnits), -1));
    } else {
      // A Number gets 40 units and a Text 110. The height of -1 leaves the control's default
      // height.
      const int width = Units(item.kind == Item::Number ? kNumberWidthUnits : kTextWidthUnits);
      field = new wxTextCtrl(parent_, item.id, "", wxDefaultPosition, wxSize(width, -1));
    }
    // The field's cell, so that a unit or a button can follow it.
    cell_ = new wxBoxSizer(wxHORIZONTAL); // owned by grid_
    // Only a Text edit stretches within its cell. A Number or Combo keeps its width, so a unit
    // placed after it stays right beside it.
    cell_->Add(field, item.kind == Item::Text ? 1 : 0, wxALIGN_CENTER_VERTICAL);
    grid_->Add(cell_, 0, wxEXPAND);
  }

  // Uses four consecutive window ids, the list's own and the next three, so those must stay free
  // on the page. For the list 545 of "ConfAWL" the buttons become 546, 547 and 548, which have
  // their own constants in the header.
  void AddList(const LayoutItem& item) {
    grid_ = nullptr;
    lines_->Add(new wxStaticText(parent_, wxID_ANY, Text(*item.text)));
    auto* row = new wxBoxSizer(wxHORIZONTAL); // owned by lines_
    // The list starts empty and takes the width that the buttons leave. The extended style allows
    // selecting ranges and several separate lines.
    row->Add(new wxListBox(parent_, item.id, wxDefaultPosition,
                           wxSize(Units(kTextWidthUnits), ToPixelsY(kListHeightUnits)), 0, nullptr,
                           wxLB_EXTENDED),
             1, wxEXPAND);
    auto* buttons = new wxBoxSizer(wxVERTICAL); // owned by row
    // The order fixes the ids: the first text gets id + 1, the last id + 3.
    const MessageRow* texts[] = {&kRowButtonNew, &kRowButtonEdit, &kRowButtonDelete};
    for (int32_t i = 0; i < 3; ++i) {
      buttons->Add(new wxButton(parent_, item.id + 1 + i, Text(*texts[i])), 0, wxEXPAND | wxBOTTOM,
                   kGap / 2);
    }
    row->Add(buttons, 0, wxLEFT, kGap);
    lines_->Add(row, 0, wxEXPAND | wxTOP | wxBOTTOM, kGap / 2);
  }

  // Vertical dialog units have another scale than horizontal ones, so a height cannot be converted
  // by Units.
  int ToPixelsY(int units) const {
    return page_.ConvertDialogToPixels(wxSize(0, units)).GetHeight();
  }

  wxWindow& page_;
  uint32_t language_;
  wxBoxSizer* column_;              // owned by the page once set
  wxWindow* parent_ = nullptr;      // the group box or the page
  wxBoxSizer* row_ = nullptr;       // the groups side by side
  wxBoxSizer* columns_ = nullptr;   // the columns of the current group
  wxBoxSizer* lines_ = nullptr;     // the current column
  // Null means that the next field opens a new grid. AddField alone sets it; check boxes, wide
  // edits, lists and new columns clear it.
  wxFlexGridSizer* grid_ = nullptr; // the current run of labelled fields
  wxBoxSizer* cell_ = nullptr;      // the last field's cell in grid_
};

// The builder lives only for this call; the sizers and controls it made stay behind with the page.
template <size_t N>
void BuildLayout(wxWindow& page, uint32_t language, const std::array<LayoutItem, N>& items) {
  LayoutBuilder builder(page, language);
  for (const LayoutItem& item : items) {
    builder.Add(item);
  }
  builder.Finish();
}

// The array's length is deduced from its items, so adding one needs no count to be changed, here
// or in the tables below.
constexpr std::array kMS1Items = {
    LayoutItem{Item::Group, 0, &kRowGroupMarkSubject},
    LayoutItem{Item::Text, kCtlMarkGeneral, &kRowLabelMarkGeneral},
    LayoutItem{Item::Check, kCtlMarkSubjRight, &kRowCheckMarkSubjRight},
    LayoutItem{Item::Text, kCtlMarkRemoveHTML, &kRowLabelRemoveHTML},
    LayoutItem{Item::Text, kCtlMarkDecodeHTML, &kRowLabelDecodeHTML},
    LayoutItem{Item::Text, kCtlMarkRemoveTNEF, &kRowLabelRemoveTNEF},
    LayoutItem{Item::Text, kCtlMarkRemoveSMIME, &kRowLabelRemoveSMIME},
};

// The Column item splits the texts into two grids of fourteen, whose label widths are independent
// of each other.
constexpr std::array kMS2Items = {
    LayoutItem{Item::Group, 0, &kRowGroupMarkSubject},
    LayoutItem{Item::Text, kCtlMarkAtt, &kRowLabelMarkAtt},
    LayoutItem{Item::Text, kCtlMarkExpl, &kRowLabelMarkExpl},
    LayoutItem{Item::Text, kCtlMarkSubj, &kRowLabelMarkSubj},
    LayoutItem{Item::Text, kCtlMarkText, &kRowLabelMarkText},
    LayoutItem{Item::Text, kCtlMarkHTML, &kRowLabelMarkHTML},
    LayoutItem{Item::Text, kCtlMarkHdr, &kRowLabelMarkHdr},
    LayoutItem{Item::Text, kCtlMarkIPH, &kRowLabelMarkIPH},
    LayoutItem{Item::Text, kCtlMarkToAdr, &kRowLabelMarkToAdr},
    LayoutItem{Item::Text, kCtlMarkNoTo, &kRowLabelMarkNoTo},
    LayoutItem{Item::Text, kCtlMarkNoMx, &kRowLabelMarkNoMx},
    LayoutItem{Item::Text, kCtlMarkNoFrom, &kRowLabelMarkNoFrom},
    LayoutItem{Item::Text, kCtlMarkFromUs, &kRowLabelMarkFromUs},
    LayoutItem{Item::Text, kCtlMarkAbs, &kRowLabelMarkAbs},
    LayoutItem{Item::Text, kCtlMarkCTY, &kRowLabelMarkCTY},
    LayoutItem{Item::Column, 0, nullptr},
    LayoutItem{Item::Text, kCtlMarkSLS, &kRowLabelMarkSLS},
    LayoutItem{Item::Text, kCtlMarkBayes, &kRowLabelMarkBayes},
    LayoutItem{Item::Text, kCtlMarkHeur, &kRowLabelMarkHeur},
    LayoutItem{Item::Text, kCtlMarkPhi, &kRowLabelMarkPhi},
    LayoutItem{Item::Text, kCtlMarkSPF, &kRowLabelMarkSPF},
    LayoutItem{Item::Text, kCtlMarkSURBL, &kRowLabelMarkSURBL},
    LayoutItem{Item::Text, kCtlMarkEMP, &kRowLabelMarkEMP},
    LayoutItem{Item::Text, kCtlMarkDSN, &kRowLabelMarkDSN},
    LayoutItem{Item::Text, kCtlMarkBCKS, &kRowLabelMarkBCKS},
    LayoutItem{Item::Text, kCtlMarkCCS, &kRowLabelMarkCCS},
    LayoutItem{Item::Text, kCtlMarkCharSet, &kRowLabelMarkCharSet},
    LayoutItem{Item::Text, kCtlMarkABIP, &kRowLabelMarkABIP},
    LayoutItem{Item::Text, kCtlMarkSEBA, &kRowLabelMarkSEBA},
    LayoutItem{Item::Text, kCtlMarkUDM, &kRowLabelMarkUDM},
};

// The null title puts the two fields straight on the page, without a box around them.
constexpr std::array kMS3Items = {
    LayoutItem{Item::Group, 0, nullptr},
    LayoutItem{Item::Text, kCtlMarkSMIME, &kRowLabelMarkSMIME},
    LayoutItem{Item::Text, kCtlMarkDKIM, &kRowLabelMarkDKIM},
};

constexpr std::array kIPItems = {
    LayoutItem{Item::Group, 0, &kRowGroupNat},
    LayoutItem{Item::Text, kCtlOfficialAddress, &kRowLabelOfficialAddress},
    LayoutItem{Item::Text, kCtlMainMachineName, &kRowLabelFqdn},
    LayoutItem{Item::Group, 0, &kRowGroupBindAddress},
    LayoutItem{Item::Text, kCtlBindAddress, &kRowLabelInboundAddress},
    LayoutItem{Item::Group, 0, &kRowGroupBindPort},
    LayoutItem{Item::Number, kCtlInboundPort, &kRowLabelInboundPort},
    LayoutItem{Item::Number, kCtlOutboundPort, &kRowLabelOutboundPort},
};

constexpr std::array kDSNItems = {
    LayoutItem{Item::Group, 0, &kRowGroupDsn},
    LayoutItem{Item::Text, kCtlDsnFrom, &kRowLabelDsnFrom},
    LayoutItem{Item::Combo, kCtlDsnFormat, &kRowLabelDsnFormat},
    LayoutItem{Item::Combo, kCtlDsnReturnContent, &kRowLabelDsnReturnContent},
};

constexpr std::array kDNSItems = {
    LayoutItem{Item::Group, 0, &kRowGroupDns},
    LayoutItem{Item::Combo, kCtlDnsUseUdp, &kRowLabelDnsTransport},
    LayoutItem{Item::Combo, kCtlDnsUseSystemResolver, &kRowLabelDnsResolver},
};

// Both groups use the same label row for the thread limit; only the ids, 385 and 386, tell the two
// edits apart.
constexpr std::array kThrItems = {
    LayoutItem{Item::Group, 0, &kRowGroupInboundThreads},
    LayoutItem{Item::Number, kCtlInboundMaxThreads, &kRowLabelMaxThreads},
    LayoutItem{Item::Check, kCtlInboundThreadBayes, &kRowCheckInboundThreadBayes},
    LayoutItem{Item::Check, kCtlThreadWatermark, &kRowCheckThreadWatermark},
    LayoutItem{Item::Group, 0, &kRowGroupOutboundThreads},
    LayoutItem{Item::Number, kCtlOutboundMaxThreads, &kRowLabelMaxThreads},
    LayoutItem{Item::Check, kCtlOutboundThreadBayes, &kRowCheckOutboundThreadBayes},
};

// Governed affects only the indent. Nothing in the builder links such a box to the Check above it,
// so enabling or disabling it is not part of the layout.
constexpr std::array kESMTPItems = {
    LayoutItem{Item::Group, 0, &kRowGroupInboundEsmtp},
    LayoutItem{Item::Check, kCtlInboundEsmtp, &kRowCheckEsmtp},
    LayoutItem{Item::Governed, kCtlInboundEsmtpDsn, &kRowCheckEsmtpDsn},
    LayoutItem{Item::Governed, kCtlInboundEsmtpPipelining, &kRowCheckEsmtpPipelining},
    LayoutItem{Item::Governed, kCtlInboundEsmtpChunking, &kRowCheckEsmtpChunking},
    LayoutItem{Item::Governed, kCtlInboundEsmtpSize, &kRowCheckEsmtpSize},
    LayoutItem{Item::Governed, kCtlInboundEsmtp8BitMime, &kRowCheckEsmtpEightBitMime},
    LayoutItem{Item::Governed, kCtlInboundEsmtpNtlm, &kRowCheckEsmtpNtlm},
    LayoutItem{Item::Governed, kCtlInboundEsmtpXbdata, &kRowCheckEsmtpXbdata},
    LayoutItem{Item::Governed, kCtlInboundEsmtpPriority, &kRowCheckEsmtpPriority},
    LayoutItem{Item::Beside, 0, &kRowGroupOutboundEsmtp},
    LayoutItem{Item::Check, kCtlOutboundEsmtp, &kRowCheckEsmtp},
    LayoutItem{Item::Governed, kCtlOutboundEsmtpDsn, &kRowCheckEsmtpDsn},
    LayoutItem{Item::Governed, kCtlOutboundEsmtpPipelining, &kRowCheckEsmtpPipelining},
    LayoutItem{Item::Governed, kCtlOutboundEsmtpChunking, &kRowCheckEsmtpChunking},
    LayoutItem{Item::Governed, kCtlOutboundEsmtpSize, &kRowCheckEsmtpSize},
    LayoutItem{Item::Governed, kCtlOutboundEsmtpNtlm, &kRowCheckEsmtpNtlm},
    LayoutItem{Item::Governed, kCtlOutboundEsmtpXbdata, &kRowCheckEsmtpXbdata},
    LayoutItem{Item::Governed, kCtlOutboundEsmtpPriority, &kRowCheckEsmtpPriority},
};

// Window ids are unique within a page, not across the sheet: 560 is the first check box here and
// also the character set text on "ConfMS2". A search for a control by id has to start at its page.
constexpr std::array kSMTPItems = {
    LayoutItem{Item::Group, 0, &kRowGroupExchangeSmtp},
    LayoutItem{Item::Check, kCtlExchHonorPermanentError, &kRowCheckExchPermanent},
    LayoutItem{Item::Check, kCtlExch4xxIsPermanentError, &kRowCheckExch4xx},
    LayoutItem{Item::Check, kCtlExchDataTimeoutIsPermanentError, &kRowCheckExchDataTimeout},
    LayoutItem{Item::Group, 0, &kRowGroupOutboundSmtp},
    LayoutItem{Item::Check, kCtlIgnoreMailFromError, &kRowCheckIgnoreMailFromError},
    LayoutItem{Item::Check, kCtlIgnoreSlsBlockingError, &kRowCheckIgnoreSlsBlocking},
    LayoutItem{Item::Group, 0, &kRowGroupInboundSmtp},
    LayoutItem{Item::Check, kCtlSuppressReceivedLine, &kRowCheckSuppressReceived},
    LayoutItem{Item::Check, kCtlReceivedLineFor, &kRowCheckReceivedFor},
    LayoutItem{Item::Check, kCtlSizeLimitInSession, &kRowCheckSizeLimitInSession},
};

// The Browse item must stay directly after the log path, whose cell it joins. The font, its size
// and the path form one grid.
constexpr std::array kAdmItems = {
    LayoutItem{Item::Group, 0, &kRowGroupLogfile},
    LayoutItem{Item::Check, kCtlShowLogFile, &kRowCheckShowLogFile},
    LayoutItem{Item::Text, kCtlLogFont, &kRowLabelLogFont},
    LayoutItem{Item::Number, kCtlLogFontSize, &kRowLabelLogFontSize},
    LayoutItem{Item::Text, kCtlLogPath, &kRowLabelLogPath},
    LayoutItem{Item::Browse, kCtlLogBrowse, &kRowButtonBrowse},
    LayoutItem{Item::Group, 0, &kRowGroupInput},
    LayoutItem{Item::Check, kCtlCheckDir, &kRowCheckCheckDir},
};

// The check boxes and the list break up the fields: the first protocol list stands in a grid of
// its own, while the master's address and the second protocol list share one.
constexpr std::array kAWLItems = {
    LayoutItem{Item::Group, 0, &kRowGroupAwlSync},
    LayoutItem{Item::Check, kCtlAwlMaster, &kRowCheckAwlMaster},
    LayoutItem{Item::List, kCtlAwlAllowed, &kRowLabelAwlAllowed},
    LayoutItem{Item::Combo, kCtlAwlMasterUdp, &kRowLabelProtocol},
    LayoutItem{Item::Check, kCtlAwlClient, &kRowCheckAwlClient},
    LayoutItem{Item::Text, kCtlAwlMasterAddress, &kRowLabelAwlMaster},
    LayoutItem{Item::Combo, kCtlAwlClientUdp, &kRowLabelProtocol},
    LayoutItem{Item::Check, kCtlAwlCacheNeg, &kRowCheckAwlCacheNeg},
    LayoutItem{Item::Check, kCtlAwlVerbose, &kRowCheckVerboseAwl},
};

// The megabytes unit follows the disk threshold and lands in its cell. The wide edit then ends
// that grid, so the language list at the bottom starts another.
constexpr std::array kAdvItems = {
    LayoutItem{Item::Group, 0, &kRowGroupAdvancedOptions},
    LayoutItem{Item::Text, kCtlTempPath, &kRowLabelTempPath},
    LayoutItem{Item::Number, kCtlDiskFullAlert, &kRowLabelDiskFullAlert},
    LayoutItem{Item::Unit, 0, &kRowUnitMegabytes},
    LayoutItem{Item::Wide, kCtlSpamFolder, &kRowLabelSpamFolder},
    LayoutItem{Item::Check, kCtlForceScreenOutput, &kRowCheckForceScreenOutput},
    LayoutItem{Item::Check, kCtlInboundPerRecipient, &kRowCheckInboundPerRecipient},
    LayoutItem{Item::Check, kCtlOutboundPerRecipient, &kRowCheckOutboundPerRecipient},
    LayoutItem{Item::Combo, kCtlLanguage, &kRowLabelLanguage},
};

// Taking the table as a template argument gives each page its own plain function with the
// signature that PageTemplate stores, with no captured state. The argument has to be an object
// with static storage duration, which the tables at namespace scope are.
template <const auto& Items>
void BuildPage(wxWindow& page, uint32_t language) {
  BuildLayout(page, language, Items);
}

// The length is written out here: a thirteenth entry does not compile until it is raised, while
// removing one without lowering it leaves an empty entry at the end.
constexpr std::array<PageTemplate, 12> kConfPageTemplates = {
    PageTemplate{kConfMS1TemplateName, true, &kRowCaptionConfMS1, BuildPage<kMS1Items>},
    PageTemplate{kConfMS2TemplateName, true, &kRowCaptionConfMS2, BuildPage<kMS2Items>},
    PageTemplate{kConfMS3TemplateName, true, &kRowCaptionConfMS3, BuildPage<kMS3Items>},
    PageTemplate{kConfIPTemplateName, true, &kRowCaptionConfIP, BuildPage<kIPItems>},
    PageTemplate{kConfDSNTemplateName, true, &kRowCaptionConfDSN, BuildPage<kDSNItems>},
    PageTemplate{kConfDNSTemplateName, true, &kRowCaptionConfDNS, BuildPage<kDNSItems>},
    PageTemplate{kConfThrTemplateName, true, &kRowCaptionConfThr, BuildPage<kThrItems>},
    PageTemplate{kConfESMTPTemplateName, true, &kRowCaptionConfESMTP, BuildPage<kESMTPItems>},
    PageTemplate{kConfSMTPTemplateName, true, &kRowCaptionConfSMTP, BuildPage<kSMTPItems>},
    PageTemplate{kConfAdmTemplateName, true, &kRowCaptionConfAdm, BuildPage<kAdmItems>},
    PageTemplate{kConfAWLTemplateName, true, &kRowCaptionConfAWL, BuildPage<kAWLItems>},
    PageTemplate{kConfAdvTemplateName, true, &kRowCaptionConfAdv, BuildPage<kAdvItems>},
};

} // namespace

// The span refers to a constant with static storage, so callers may keep it for the life of the
// program.
std::span<const PageTemplate> ConfPageTemplates() {
  return kConfPageTemplates;
}

} // namespace brask
