// The pages of the Advanced Configuration sheet.
#include "panel/sheets/advanced_pages.h"

#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "panel/resources/conf_page_templates.h"
#include "panel/resources/wx_text.h"
#include "panel/sheets/advanced_texts.h"
#include "panel/shell/data_exchange.h"
#include "panel/shell/validators.h"

#include <wx/ctrlsub.h>

#include <utility>

namespace brask {
namespace {

// Carries values between the fields a page holds and its controls, and from those fields into the
// configuration store. A page's constructor hands AdvancedConfigPage tables that pair a control id
// with a key name; the base methods that bind, enable, exchange and save walk these tables, so
// many pages consist of a table alone. Pages with drop-down lists or an entry of a text list
// override these steps and handle the extra fields beside the base work. The fields must be filled
// before OnInitDialog runs, and DoDataExchange must have read the controls back before SaveFields,
// which looks only at the fields.
template <typename Field>
Field* FindField(std::vector<Field>& fields, int32_t controlId) {
  for (Field& field : fields) {
    if (field.controlId == controlId) {
      // The pointer leads into the page's own vector, so it holds only while no row is added to or
      // removed from that vector.
      return &field;
    }
  }
  // Null is an ordinary answer for an id without a row in this table; callers test for it.
  return nullptr;
}

void CheckText(CDataExchange& dx, const KeyText& field) {
  switch (field.check) {
  case TextCheck::IpAddress:
    // The last argument lets a blank field pass, so a page can leave an address unset.
    ValidateIpAddress(dx, field.value, true);
    break;
  case TextCheck::SmtpAddress:
    ValidateSmtpAddress(dx, field.value, true);
    break;
  case TextCheck::None:
    break;
  }
}

// A text field's exchange: the text, what "brask.ini" can hold, then the field's own check.
void ExchangeText(CDataExchange& dx, KeyText& field) {
  // The exchange has to come first: when the page is read back, both checks below look at
  // field.value, which until this call still holds the previous text.
  DdxText(dx, field.controlId, field.value);
  ValidateIniText(dx, field.value, IniTextForm::NarrowValue);
  CheckText(dx, field);
}

} // namespace

void FillItems(wxWindow& page, int32_t controlId, std::initializer_list<const MessageRow*> rows) {
  // wxItemContainer is a mix-in beside wxWindow and not derived from it, so only a dynamic_cast
  // gets from the window to the list interface. It also yields null when the id is missing or
  // belongs to a control without items.
  auto* items = dynamic_cast<wxItemContainer*>(page.FindWindow(controlId));
  if (items == nullptr) {
    return;
  }
  // Emptying the list first keeps item numbers equal to row positions even if the template brought
  // items of its own or the list is filled twice.
  items->Clear();
  // The order of the rows is part of the stored format: the pages save the item index or a value
  // derived from it. With three rows the third gets index 2, so reordering a call's rows changes
  // what existing settings mean.
  for (const MessageRow* row : rows) {
    items->Append(WxFromAnsi(GetLocalizedText(*row)));
  }
}

// ---- AdvancedConfigPage ----------------------------------------------------------------------

AdvancedConfigPage::AdvancedConfigPage(const SharedString& templateName,
                                       std::vector<KeyText> textFields,
                                       std::vector<KeyFlag> flagFields,
                                       std::vector<KeyNumber> numberFields)
    : ConfigPage(templateName), texts(std::move(textFields)), flags(std::move(flagFields)),
      numbers(std::move(numberFields)) {
}

// The variant without loading is needed because the fields already hold their values here. Since
// it sets the control states before the exchange fills the controls, UpdateControlStates must
// decide from the fields and not from what the controls show.
bool AdvancedConfigPage::OnInitDialog() {
  return OnInitDialogNoLoad();
}

void AdvancedConfigPage::PrepareControls() {
  for (const KeyText& field : texts) {
    BindChangeNotifications({field.controlId});
  }
  for (KeyFlag& field : flags) {
    // A governing box is bound through BindStateCheck instead of the plain notification, because
    // its click must also switch the boxes that name it in governedBy. On the ESMTP page two of
    // the seventeen flags take this branch.
    if (field.governs) {
      BindStateCheck(field.controlId, field.value);
    } else {
      BindChangeNotifications({field.controlId});
    }
  }
  for (const KeyNumber& field : numbers) {
    BindChangeNotifications({field.controlId});
  }
}

void AdvancedConfigPage::UpdateControlStates() {
  for (const KeyFlag& field : flags) {
    // A flag that names no governing box is passed over, not enabled, so whatever state its
    // control has is left alone.
    if (field.governedBy == 0) {
      continue;
    }
    // The governing box is looked up among this page's own flags; a box on another page cannot
    // govern one here.
    const KeyFlag* governing = FlagField(field.governedBy);
    wxWindow* control = FindWindow(field.controlId);
    // If either side of the pair is not found, the control simply keeps its present state.
    if (governing != nullptr && control != nullptr) {
      // Only the control is switched. The field's value stays as it is, which is why a disabled
      // box still has a meaningful state to save.
      control->Enable(governing->value != 0);
    }
  }
}

// Overrides that add fields call this as well; without that call the fields in the tables would
// neither reach their controls nor be read back.
void AdvancedConfigPage::DoDataExchange(CDataExchange& dx) {
  for (KeyText& field : texts) {
    ExchangeText(dx, field);
  }
  for (KeyFlag& field : flags) {
    DdxCheck(dx, field.controlId, field.value);
  }
  for (KeyNumber& field : numbers) {
    DdxUInt(dx, field.controlId, field.value);
  }
}

// Overrides call this for the table rows and then write their additional keys themselves.
void AdvancedConfigPage::SaveFields() {
  for (const KeyFlag& field : flags) {
    StoreFlagKey(field.key, field.value);
  }
  // As an example, 3000000000 is stored as -1294967296; the sheet's FillKeyFields casts it back to
  // unsigned and shows 3000000000 again.
  for (const KeyNumber& field : numbers) {
    // The key holds the unsigned number's bits (a number above 2^31 - 1 reads back the same).
    StoreIntKey(field.key, static_cast<int32_t>(field.value));
  }
  for (const KeyText& field : texts) {
    StoreTextKey(field.key, field.value, true);
  }
}

// The sheet's runner also uses this, to refill single texts of the IP Address page after the
// general fill.
KeyText* AdvancedConfigPage::TextField(int32_t controlId) {
  return FindField(texts, controlId);
}

// UpdateControlStates uses this to get from a governedBy id to the field whose value decides.
KeyFlag* AdvancedConfigPage::FlagField(int32_t controlId) {
  return FindField(flags, controlId);
}

KeyNumber* AdvancedConfigPage::NumberField(int32_t controlId) {
  return FindField(numbers, controlId);
}

// ---- Mark Subject ----------------------------------------------------------------------------

Cwm_ConfMS1Page::Cwm_ConfMS1Page(const SharedString& templateName)
    : AdvancedConfigPage(templateName,
                         {
                             {kCtlMarkGeneral, keyname::InboundMarkGeneral},
                             {kCtlMarkRemoveHTML, keyname::InboundRemoveHTMLMarkSubj},
                             {kCtlMarkDecodeHTML, keyname::InboundDecodeHTMLMarkSubj},
                             {kCtlMarkRemoveTNEF, keyname::InboundRemoveTNEFMarkSubj},
                             {kCtlMarkRemoveSMIME, keyname::InboundRemoveSMIMEMarkSubj},
                         },
                         {{kCtlMarkSubjRight, keyname::InboundMarkSubjRight}}, {}) {
}

// Passes no flags and no numbers, so the base exchange and save deal with the texts alone.
MarkSubjectReasonPage::MarkSubjectReasonPage(const SharedString& templateName,
                                             std::vector<KeyText> reasonTexts)
    : AdvancedConfigPage(templateName, std::move(reasonTexts), {}, {}) {
}

// Replaces the base rule, which goes by governing flags and would find none on these pages. All
// edits switch together: with a general mark stored, every one is disabled, yet SaveFields still
// writes their texts because it never looks at the enabled state.
void MarkSubjectReasonPage::UpdateControlStates() {
  // The stored general mark decides, not the first page's field: a general mark typed there
  // counts only once it has been written.
  const bool enable = LoadTextKey(keyname::InboundMarkGeneral).IsBlank();
  // The ids come from the same table that fills and saves the texts, so a new row is covered here
  // without further code.
  for (const KeyText& field : texts) {
    if (wxWindow* control = FindWindow(field.controlId)) {
      control->Enable(enable);
    }
  }
}

// Filling, exchange, enabling and saving all walk this table, so a further reason needs just one
// row here and an edit with that id on the template. The key constants follow no strict pattern:
// those for SLS and Bayes lack the "Block" the others have, so take each from keyname instead of
// deriving it.
Cwm_ConfMS2Page::Cwm_ConfMS2Page(const SharedString& templateName)
    : MarkSubjectReasonPage(templateName,
                            {
                                {kCtlMarkAtt, keyname::InboundBlockAttMarkSubj},
                                {kCtlMarkExpl, keyname::InboundBlockExplMarkSubj},
                                {kCtlMarkSubj, keyname::InboundBlockSubjMarkSubj},
                                {kCtlMarkText, keyname::InboundBlockTextMarkSubj},
                                {kCtlMarkHTML, keyname::InboundBlockHTMLMarkSubj},
                                {kCtlMarkHdr, keyname::InboundBlockHdrMarkSubj},
                                {kCtlMarkIPH, keyname::InboundBlockIPHMarkSubj},
                                {kCtlMarkToAdr, keyname::InboundBlockToAdrMarkSubj},
                                {kCtlMarkNoTo, keyname::InboundBlockNoToMarkSubj},
                                {kCtlMarkNoMx, keyname::InboundBlockNoMxMarkSubj},
                                {kCtlMarkNoFrom, keyname::InboundBlockNoFromMarkSubj},
                                {kCtlMarkFromUs, keyname::InboundBlockFromUsMarkSubj},
                                {kCtlMarkAbs, keyname::InboundBlockAbsMarkSubj},
                                {kCtlMarkCTY, keyname::InboundBlockCTYMarkSubj},
                                {kCtlMarkSLS, keyname::InboundSLSMarkSubj},
                                {kCtlMarkBayes, keyname::InboundBayesMarkSubj},
                                {kCtlMarkHeur, keyname::InboundBlockHeurMarkSubj},
                                {kCtlMarkPhi, keyname::InboundBlockPhiMarkSubj},
                                {kCtlMarkSPF, keyname::InboundBlockSPFMarkSubj},
                                {kCtlMarkSURBL, keyname::InboundBlockSURBLMarkSubj},
                                {kCtlMarkEMP, keyname::InboundBlockEMPMarkSubj},
                                {kCtlMarkDSN, keyname::InboundBlockDSNMarkSubj},
                                {kCtlMarkBCKS, keyname::InboundBlockBCKSMarkSubj},
                                {kCtlMarkCCS, keyname::InboundBlockCCSMarkSubj},
                                {kCtlMarkCharSet, keyname::InboundBlockCharSetMarkSubj},
                                {kCtlMarkABIP, keyname::InboundBlockABIPMarkSubj},
                                {kCtlMarkSEBA, keyname::InboundBlockSEBAMarkSubj},
                                {kCtlMarkUDM, keyname::InboundBlockUDMMarkSubj},
                            }) {
}

// Takes its enabling from MarkSubjectReasonPage, so a stored general mark disables these edits
// just as on the second page.
Cwm_ConfMS3Page::Cwm_ConfMS3Page(const SharedString& templateName)
    : MarkSubjectReasonPage(templateName, {
                                              {kCtlMarkSMIME, keyname::InboundBlockSMIMEMarkSubj},
                                              {kCtlMarkDKIM, keyname::InboundBlockDKIMMarkSubj},
                                          }) {
}

// ---- IP Address ------------------------------------------------------------------------------

Cwm_ConfIPPage::Cwm_ConfIPPage(const SharedString& templateName)
    : AdvancedConfigPage(templateName,
                         {
                             {kCtlMainMachineName, keyname::SMTPMainMachineName},
                             {kCtlBindAddress, keyname::SMTPIPAddress, TextCheck::IpAddress},
                         },
                         {},
                         {
                             {kCtlInboundPort, keyname::SMTPInboundPort},
                             {kCtlOutboundPort, keyname::SMTPOutboundPort},
                         }) {
}

// The official address goes through the same steps as ExchangeText but by hand: it is one entry of
// a text list and not a plain text key, so it has no row in texts.
void Cwm_ConfIPPage::DoDataExchange(CDataExchange& dx) {
  DdxText(dx, kCtlOfficialAddress, officialAddress);
  ValidateIniText(dx, officialAddress, IniTextForm::NarrowValue);
  ValidateIpAddress(dx, officialAddress, true);
  AdvancedConfigPage::DoDataExchange(dx);
}

void Cwm_ConfIPPage::SaveFields() {
  AdvancedConfigPage::SaveFields();
  // Without an application context or store the list cannot be read or written, and the method
  // ends after the key fields.
  ConfigStore* store = GetAppContext() == nullptr ? nullptr : GetAppContext()->GetConfig();
  if (store == nullptr) {
    return;
  }
  // Entries and comments are edited as separate copies and then handed back. Both are needed,
  // since a removed entry must take its comment with it to keep the two lists in step.
  StringArray entries =
      StringArray::CopyConstruct(store->GetTextListByName(keyname::SMTPNATWanIPAddress));
  StringArray comments =
      StringArray::CopyConstruct(store->GetCommentsByName(keyname::SMTPNATWanIPAddress));
  SaveFirstListEntry(entries, comments, AnsiFromWxOrQuestionMarks(officialAddress));
  // The comments are written only if the entries were accepted; otherwise shifted comments could
  // end up beside unshifted entries.
  const bool stored = store->SetStringListByName(keyname::SMTPNATWanIPAddress, entries) &&
                      store->SetCommentsByName(keyname::SMTPNATWanIPAddress, comments);
  // The assertion can be compiled out, which would leave the variable unused; the cast below keeps
  // that from causing a warning.
  wxASSERT_MSG(stored, "SMTPNATWanIPAddress is a registered text list");
  (void)stored;
}

// Positions count from 1. Take entries A, B with comments a, b: the field C gives C, B and leaves
// a, b as they are, so C inherits the comment a; a blank field gives B with b.
void SaveFirstListEntry(StringArray& entries, StringArray& comments, const SharedString& field) {
  if (!field.IsBlank()) {
    (void)entries.SetAtGrow(1, field);
    return;
  }
  // With a blank field and no entries there is nothing to remove, and the comments stay untouched.
  if (entries.Count() == 0) {
    return;
  }
  entries.RemoveStringAt(1);
  // The comment list is tested on its own because it may be empty while entries exist. If the
  // first comment stayed behind, it would move to the entry that was second.
  if (comments.Count() != 0) {
    comments.RemoveStringAt(1);
  }
}

// ---- DSN -------------------------------------------------------------------------------------

Cwm_ConfDSNPage::Cwm_ConfDSNPage(const SharedString& templateName)
    : AdvancedConfigPage(templateName,
                         {{kCtlDsnFrom, keyname::NDRFromAddress, TextCheck::SmtpAddress}}, {}, {}) {
}

// The lists are filled here, ahead of the loading exchange, because an index can only be selected
// once its item exists.
void Cwm_ConfDSNPage::PrepareControls() {
  FillItems(*this, kCtlDsnFormat, {&kRowDsnFormatText, &kRowDsnFormatRfc, &kRowDsnFormatExchange});
  FillItems(*this, kCtlDsnReturnContent,
            {&kRowDsnReturnSenderDecides, &kRowDsnReturnFullMessage, &kRowDsnReturnHeaderOnly});
  AdvancedConfigPage::PrepareControls();
  // The two lists have no row in the key field tables, so the base binding does not reach them and
  // they need their own.
  BindChangeNotifications({kCtlDsnFormat, kCtlDsnReturnContent});
}

void Cwm_ConfDSNPage::DoDataExchange(CDataExchange& dx) {
  AdvancedConfigPage::DoDataExchange(dx);
  DdxSelectionIndex(dx, kCtlDsnFormat, format.index);
  DdxSelectionIndex(dx, kCtlDsnReturnContent, returnContent.index);
}

void Cwm_ConfDSNPage::SaveFields() {
  AdvancedConfigPage::SaveFields();
  // The whole ComboField is passed, not just its index, because a stored value such as 7 selects
  // no item and must still be written back as 7.
  StoreIndexField(format, keyname::DSNFormat);
  StoreIndexField(returnContent, keyname::DSNReturnContent);
}

// ---- DNS -------------------------------------------------------------------------------------

Cwm_ConfDNSPage::Cwm_ConfDNSPage(const SharedString& templateName)
    : AdvancedConfigPage(templateName, {}, {}, {}) {
}

// The base method is not called because this page has empty tables; the same goes for its exchange
// and save. Giving the constructor a key field would make the base calls necessary in all three
// overrides.
void Cwm_ConfDNSPage::PrepareControls() {
  FillItems(*this, kCtlDnsUseUdp, {&kRowDnsOverTcp, &kRowDnsOverUdp});
  FillItems(*this, kCtlDnsUseSystemResolver, {&kRowDnsDirect, &kRowDnsSystemResolver});
  BindChangeNotifications({kCtlDnsUseUdp, kCtlDnsUseSystemResolver});
}

void Cwm_ConfDNSPage::DoDataExchange(CDataExchange& dx) {
  DdxSelectionIndex(dx, kCtlDnsUseUdp, udpIndex);
  DdxSelectionIndex(dx, kCtlDnsUseSystemResolver, systemResolverIndex);
}

void Cwm_ConfDNSPage::SaveFields() {
  // Index 1 becomes yes, and any other index becomes no. DnsComboIndex in the sheet's source is
  // the way back, so the two must change together.
  StoreFlagKey(keyname::DNSUseUDP, udpIndex == 1 ? 1 : 0);
  StoreFlagKey(keyname::DNSUseGetHostByName, systemResolverIndex == 1 ? 1 : 0);
}

// ---- Threads, ESMTP, SMTP --------------------------------------------------------------------

Cwm_ConfThrPage::Cwm_ConfThrPage(const SharedString& templateName)
    : AdvancedConfigPage(
          templateName, {},
          {
              {kCtlInboundThreadBayes, keyname::InboundQueueMaxThreadDisableBayes},
              {kCtlThreadWatermark, keyname::InboundSMTPAutoDisableOnThreadWatermark},
              {kCtlOutboundThreadBayes, keyname::OutboundQueueMaxThreadDisableBayes},
          },
          {
              {kCtlInboundMaxThreads, keyname::InboundQueueMaxThread},
              {kCtlOutboundMaxThreads, keyname::OutboundQueueMaxThread},
          }) {
}

// The third value of a row names the box that governs it, and the fourth marks a governing box.
// The two belong together: without the true on the Enable ESMTP row, a click there would only mark
// the page modified and the dependent boxes would not follow it. The outbound group has no
// 8BITMIME row.
Cwm_ConfESMTPPage::Cwm_ConfESMTPPage(const SharedString& templateName)
    : AdvancedConfigPage(
          templateName, {},
          {
              {kCtlInboundEsmtp, keyname::InboundESMTP, 0, true},
              {kCtlInboundEsmtpDsn, keyname::InboundESMTPDSN, kCtlInboundEsmtp},
              {kCtlInboundEsmtpPipelining, keyname::InboundESMTPPIPELINING, kCtlInboundEsmtp},
              {kCtlInboundEsmtpChunking, keyname::InboundESMTPCHUNKING, kCtlInboundEsmtp},
              {kCtlInboundEsmtpSize, keyname::InboundESMTPSIZE, kCtlInboundEsmtp},
              {kCtlInboundEsmtp8BitMime, keyname::InboundESMTP8BITMIME, kCtlInboundEsmtp},
              {kCtlInboundEsmtpNtlm, keyname::InboundESMTPNTLM, kCtlInboundEsmtp},
              {kCtlInboundEsmtpXbdata, keyname::InboundESMTPXBDATA, kCtlInboundEsmtp},
              {kCtlInboundEsmtpPriority, keyname::InboundESMTPPRIORITY, kCtlInboundEsmtp},
              {kCtlOutboundEsmtp, keyname::OutboundESMTP, 0, true},
              {kCtlOutboundEsmtpDsn, keyname::OutboundESMTPDSN, kCtlOutboundEsmtp},
              {kCtlOutboundEsmtpPipelining, keyname::OutboundESMTPPIPELINING, kCtlOutboundEsmtp},
              {kCtlOutboundEsmtpChunking, keyname::OutboundESMTPCHUNKING, kCtlOutboundEsmtp},
              {kCtlOutboundEsmtpSize, keyname::OutboundESMTPSIZE, kCtlOutboundEsmtp},
              {kCtlOutboundEsmtpNtlm, keyname::OutboundESMTPNTLM, kCtlOutboundEsmtp},
              {kCtlOutboundEsmtpXbdata, keyname::OutboundESMTPXBDATA, kCtlOutboundEsmtp},
              {kCtlOutboundEsmtpPriority, keyname::OutboundESMTPPRIORITY, kCtlOutboundEsmtp},
          },
          {}) {
}

// No row names a governing box, so UpdateControlStates skips them all and each box can be set
// independently, the two for the received line included.
Cwm_ConfSMTPPage::Cwm_ConfSMTPPage(const SharedString& templateName)
    : AdvancedConfigPage(
          templateName, {},
          {
              {kCtlExchHonorPermanentError, keyname::OutboundExchHonorPermanentError},
              {kCtlExch4xxIsPermanentError, keyname::OutboundExch4xxIsPermanentError},
              {kCtlExchDataTimeoutIsPermanentError,
               keyname::OutboundExchDATATimeoutIsPermanentError},
              {kCtlIgnoreMailFromError, keyname::OutboundIgnorePermanentErrorInMailFrom},
              {kCtlIgnoreSlsBlockingError, keyname::OutboundIgnoreSLSBlockingError},
              {kCtlSuppressReceivedLine, keyname::SuppRecvLn},
              {kCtlReceivedLineFor, keyname::SuppRecvLnFor},
              {kCtlSizeLimitInSession, keyname::InboundSizeLimitTransCheck},
          },
          {}) {
}

} // namespace brask
