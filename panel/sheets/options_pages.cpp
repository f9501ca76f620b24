// The page classes of the Options sheet by template base name: one row per page class, in the
// order of the groups. A base name without a row (its page class not built yet) is left out of
// its group.
#include "panel/sheets/attachment_pages.h"
#include "panel/sheets/blocking_pages.h"
#include "panel/sheets/dkim_verify_page.h"
#include "panel/sheets/exchange_pages.h"
#include "panel/sheets/options_pages_private.h"
#include "panel/sheets/rule_list_page.h"
#include "panel/sheets/spam_pages.h"
#include "panel/sheets/wiz_spam_page.h"

#include <array>

namespace brask {
namespace {

constexpr std::array<OptionsPageClass, 22> kOptionsPageClasses = {
    OptionsPageClass{"IniStd", MakeOptionsPage<Cwm_IniStdPage>},
    OptionsPageClass{"IniCon", MakeOptionsPage<Cwm_IniConPage>},
    OptionsPageClass{"WizSpam", MakeOptionsPage<Cwm_WizSpamPage>},
    OptionsPageClass{"IniSMIMEVrfy", MakeOptionsPage<Cwm_IniSMIMEVrfyPage>},
    OptionsPageClass{"IniSMIMESign", MakeOptionsPage<Cwm_IniSMIMESignPage>},
    OptionsPageClass{"IniSMIMEDecr", MakeOptionsPage<Cwm_IniSMIMEDecrPage>},
    OptionsPageClass{"IniSMIMEEncr", MakeOptionsPage<Cwm_IniSMIMEEncrPage>},
    OptionsPageClass{"IniDKIMSign", MakeOptionsPage<Cwm_IniDKIMSignPage>},
    OptionsPageClass{"IniDKIMVrfy", MakeOptionsPage<Cwm_IniDKIMVrfyPage>},
    OptionsPageClass{"IniSLS", MakeOptionsPage<Cwm_IniSLSPage>},
    OptionsPageClass{"IniGrey", MakeOptionsPage<Cwm_IniGreyPage>},
    OptionsPageClass{"IniBay", MakeOptionsPage<Cwm_IniBayPage>},
    OptionsPageClass{"IniHeur", MakeOptionsPage<Cwm_IniHeurPage>},
    OptionsPageClass{"IniAtt", MakeOptionsPage<Cwm_IniAttPage>},
    OptionsPageClass{"IniExpl", MakeOptionsPage<Cwm_IniExplPage>},
    OptionsPageClass{"IniCTY", MakeOptionsPage<Cwm_IniCTYPage>},
    OptionsPageClass{"IniCharSet", MakeOptionsPage<Cwm_IniCharSetPage>},
    OptionsPageClass{"IniIPH", MakeOptionsPage<Cwm_IniIPHPage>},
    OptionsPageClass{"IniAdr", MakeOptionsPage<Cwm_IniAdrPage>},
    OptionsPageClass{"IniDSN", MakeOptionsPage<Cwm_IniDSNPage>},
    OptionsPageClass{"IniABIP", MakeOptionsPage<Cwm_IniABIPPage>},
    OptionsPageClass{"IniAbs", MakeOptionsPage<Cwm_IniAbsPage>},
};

} // namespace

std::span<const OptionsPageClass> BuiltinOptionsPageClasses() {
  return kOptionsPageClasses;
}

} // namespace brask
