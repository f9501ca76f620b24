// The Advanced page of the Options sheet's General group.
#include "panel/sheets/options_advanced_page.h"

#include "config/config_keys.h"
#include "panel/resources/log_page_templates.h"
#include "panel/resources/wx_text.h"
#include "panel/sheets/advanced_more_pages.h"
#include "panel/sheets/advanced_pages.h"
#include "panel/sheets/advanced_sheet.h"
#include "panel/sheets/page_controls.h"
#include "panel/shell/data_exchange.h"

#include <climits>

namespace brask {
namespace {

// Lets the user edit retry times, two checks, two size limits and the language, moving the values
// from configuration keys to fields, from fields to controls and back. LoadFromConfig fills the
// fields, DoDataExchange carries them to or from the controls, and SaveFields writes them to the
// keys. SizeLimitField sits between a byte count and a check box with kilobytes, and remembers
// what it loaded so that an untouched limit is stored unchanged. Load therefore has to run before
// ValueToStore, and the exchange has to check typed kilobytes before they are shifted back to
// bytes.
constexpr uint32_t kKilobyteShift = 10;

// A limit's kilobytes with the range check of a changed number of a ticked limit.
void DdxKilobytes(CDataExchange& dx, int32_t controlId, SizeLimitField& field) {
  DdxUInt(dx, controlId, field.kilobytes, {0, kLargestSizeLimitKilobytes});
  // An unchanged number is exempt because a stored value may load above the limit: -1 loads as
  // 4194303 kilobytes, which DdvMinMaxInt would refuse although nobody typed it.
  if (!dx.IsSaving() || dx.Failed() || field.limit == 0 || !field.Changed()) {
    return;
  }
  // A number beyond the signed range is refused like any other out-of-range number.
  const int32_t typed = field.kilobytes > static_cast<uint32_t>(INT32_MAX)
                            ? -1
                            : static_cast<int32_t>(field.kilobytes);
  // Typed 3000000 arrives as itself and exceeds 2097151, while 3000000000 arrives as -1 and falls
  // below the minimum 0.
  DdvMinMaxInt(dx, typed, 0, static_cast<int32_t>(kLargestSizeLimitKilobytes));
}

} // namespace

// ---- SizeLimitField --------------------------------------------------------------------------

void SizeLimitField::Load(const char* name) {
  stored_ = LoadIntKey(name);
  // The cast makes the shift unsigned, so a negative key reads as a large limit. 1536 bytes give 1
  // kilobyte, and 1023 give 0 and a clear box.
  kilobytes = static_cast<uint32_t>(stored_) >> kKilobyteShift;
  limit = kilobytes != 0 ? 1 : 0;
  if (kilobytes == 0) {
    kilobytes = kDefaultSizeLimitKilobytes;
  }
  // Taken after the default is filled in, so the 5120 shown for a clear box counts as loaded and
  // not as a change.
  loadedLimit_ = limit;
  loadedKilobytes_ = kilobytes;
}

int32_t SizeLimitField::ValueToStore() const {
  // The box is compared as on or off, not by its number. A stored 1536 shows as 1 kilobyte and,
  // left alone, goes back as 1536 instead of 1024.
  if ((limit != 0) == (loadedLimit_ != 0) && kilobytes == loadedKilobytes_) {
    return stored_;
  }
  if (limit == 0) {
    return 0;
  }
  // The exchange has refused changed kilobytes beyond kLargestSizeLimitKilobytes; unchanged ones
  // of a box ticked anew are at most the loaded 5120.
  return static_cast<int32_t>(kilobytes << kKilobyteShift);
}

void SizeLimitField::Store(const char* name) const {
  StoreIntKey(name, ValueToStore());
}

bool SizeLimitField::Changed() const {
  return kilobytes != loadedKilobytes_;
}

// ---- Cwm_IniAdvPage --------------------------------------------------------------------------

Cwm_IniAdvPage::Cwm_IniAdvPage(const SharedString& templateName) : ConfigPage(templateName) {
}

bool Cwm_IniAdvPage::OnInitDialog() {
  (void)LoadFromConfig();
  // The items must exist before the loading exchange in OnInitDialogNoLoad can select one by its
  // index.
  FillItems(*this, kCtlAdvLanguage,
            {&kRowLanguageAutoDetect, &kRowLanguageEnglish, &kRowLanguageGerman,
             &kRowLanguageFrench, &kRowLanguageItalian, &kRowLanguageSpanish});
  return OnInitDialogNoLoad();
}

bool Cwm_IniAdvPage::LoadFromConfig() {
  smtpNextTry = LoadNumber(keyname::SMTPOutboundNormalNextTry);
  smtpExpire = LoadNumber(keyname::SMTPOutboundNormalExpire);
  dsnExpire = LoadNumber(keyname::SMTPOutboundDSNExpire);
  exchangeNextTry = LoadNumber(keyname::ExchOutboundNormalNextTry);
  exchangeExpire = LoadNumber(keyname::ExchOutboundNormalExpire);
  checkExchange = LoadIntKey(keyname::CheckExchange);
  checkOnAccess = LoadIntKey(keyname::CheckOnAccessScanner);
  inboundLimit.Load(keyname::InboundSizeLimit);
  outboundLimit.Load(keyname::OutboundSizeLimit);
  languageIndex = LanguageComboIndex(LoadTextKey(keyname::Language));
  return ConfigPage::LoadFromConfig();
}

void Cwm_IniAdvPage::PrepareControls() {
  BindStateCheck(kCtlAdvInboundLimit, inboundLimit.limit);
  BindStateCheck(kCtlAdvOutboundLimit, outboundLimit.limit);
  BindChangeNotifications({kCtlAdvSmtpExpire, kCtlAdvSmtpNextTry, kCtlAdvDsnExpire,
                           kCtlAdvInboundKilobytes, kCtlAdvOutboundKilobytes, kCtlAdvCheckExchange,
                           kCtlAdvCheckOnAccess, kCtlAdvLanguage});
}

void Cwm_IniAdvPage::UpdateControlStates() {
  // Reads the field and not the control, so the limit must have been exchanged before the call.
  EnableControls(*this, {kCtlAdvInboundKilobytes}, inboundLimit.limit != 0);
  EnableControls(*this, {kCtlAdvOutboundKilobytes}, outboundLimit.limit != 0);
}

void Cwm_IniAdvPage::DoDataExchange(CDataExchange& dx) {
  DdxUInt(dx, kCtlAdvSmtpExpire, smtpExpire);
  DdxUInt(dx, kCtlAdvDsnExpire, dsnExpire);
  DdxUInt(dx, kCtlAdvSmtpNextTry, smtpNextTry);
  DdxUInt(dx, kCtlAdvExchExpire, exchangeExpire);
  DdxUInt(dx, kCtlAdvExchNextTry, exchangeNextTry);
  DdxCheck(dx, kCtlAdvCheckExchange, checkExchange);
  DdxCheck(dx, kCtlAdvCheckOnAccess, checkOnAccess);
  // Each box goes before its kilobytes because DdxKilobytes reads the limit to decide whether the
  // number is checked.
  DdxCheck(dx, kCtlAdvInboundLimit, inboundLimit.limit);
  DdxKilobytes(dx, kCtlAdvInboundKilobytes, inboundLimit);
  DdxCheck(dx, kCtlAdvOutboundLimit, outboundLimit.limit);
  DdxKilobytes(dx, kCtlAdvOutboundKilobytes, outboundLimit);
  DdxSelectionIndex(dx, kCtlAdvLanguage, languageIndex);
  // Runs in both directions, so the kilobyte fields follow their boxes after loading as well as
  // after saving.
  UpdateControlStates();
}

void Cwm_IniAdvPage::SaveFields() {
  StoreNumber(keyname::SMTPOutboundNormalExpire, smtpExpire);
  StoreNumber(keyname::SMTPOutboundDSNExpire, dsnExpire);
  StoreNumber(keyname::SMTPOutboundNormalNextTry, smtpNextTry);
  StoreNumber(keyname::ExchOutboundNormalExpire, exchangeExpire);
  StoreNumber(keyname::ExchOutboundNormalNextTry, exchangeNextTry);
  StoreFlagKey(keyname::CheckExchange, checkExchange);
  StoreFlagKey(keyname::CheckOnAccessScanner, checkOnAccess);
  inboundLimit.Store(keyname::InboundSizeLimit);
  outboundLimit.Store(keyname::OutboundSizeLimit);
  // Turns the selected position back into its code, so the item order in OnInitDialog must match
  // the one LanguageCodeOfItem uses.
  StoreTextKey(keyname::Language, WxFromAnsi(LanguageCodeOfItem(languageIndex)), false);
}

} // namespace brask
