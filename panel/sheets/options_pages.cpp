// The page classes of the Options sheet by template base name: one row per page class, in the
// order of the groups. A base name without a row (its page class not built yet) is left out of
// its group.
#include "panel/sheets/attachment_pages.h"
#include "panel/sheets/auth_page.h"
#include "panel/sheets/blocking_pages.h"
#include "panel/sheets/disclaimer_page.h"
#include "panel/sheets/dkim_verify_page.h"
#include "panel/sheets/exchange_pages.h"
#include "panel/sheets/exclude_check_pages.h"
#include "panel/sheets/exclude_feature_pages.h"
#include "panel/sheets/exclude_list_pages.h"
#include "panel/sheets/link_pages.h"
#include "panel/sheets/log_pages.h"
#include "panel/sheets/options_advanced_page.h"
#include "panel/sheets/options_pages_private.h"
#include "panel/sheets/phrase_pages.h"
#include "panel/sheets/relay_page.h"
#include "panel/sheets/rule_list_page.h"
#include "panel/sheets/session_pages.h"
#include "panel/sheets/smime_policy_pages.h"
#include "panel/sheets/spam_more_pages.h"
#include "panel/sheets/spam_pages.h"
#include "panel/sheets/system_pages.h"
#include "panel/sheets/virus_pages.h"
#include "panel/sheets/wiz_spam_page.h"

#include <array>

namespace brask {
namespace {

// Ties each template base name to a function that creates its page object, so a sheet can be put
// together from names alone. BuiltinOptionsPageClasses hands the rows to FindOptionsPage, which
// searches them from the top, ignoring case, after the registrations made at run time; of two rows
// with the same name the second would never be reached. A page has one row however many groups
// show it: IniRel serves both General and System. Row order does not affect tab order, which comes
// from the group lists. The table is a compile-time constant, so it is ready before any code runs.
constexpr auto kOptionsPageClasses = std::to_array<OptionsPageClass>({
    OptionsPageClass{"IniStd", MakeOptionsPage<Cwm_IniStdPage>},
    OptionsPageClass{"IniCon", MakeOptionsPage<Cwm_IniConPage>},
    OptionsPageClass{"IniRas", MakeOptionsPage<Cwm_IniRasPage>},
    OptionsPageClass{"IniSOCK", MakeOptionsPage<Cwm_IniSOCKPage>},
    OptionsPageClass{"IniETRN", MakeOptionsPage<Cwm_IniETRNPage>},
    OptionsPageClass{"IniRel", MakeOptionsPage<Cwm_IniRelPage>},
    OptionsPageClass{"IniAuth", MakeOptionsPage<Cwm_IniAuthPage>},
    OptionsPageClass{"IniLog", MakeOptionsPage<Cwm_IniLogPage>},
    OptionsPageClass{"IniHist", MakeOptionsPage<Cwm_IniHistPage>},
    OptionsPageClass{"IniStat", MakeOptionsPage<Cwm_IniStatPage>},
    OptionsPageClass{"IniAdv", MakeOptionsPage<Cwm_IniAdvPage>},
    OptionsPageClass{"IniViD", MakeOptionsPage<Cwm_IniViDPage>},
    OptionsPageClass{"IniViA", MakeOptionsPage<Cwm_IniViAPage>},
    OptionsPageClass{"IniViO", MakeOptionsPage<Cwm_IniViOPage>},
    OptionsPageClass{"WizSpam", MakeOptionsPage<Cwm_WizSpamPage>},
    OptionsPageClass{"IniDisc", MakeOptionsPage<Cwm_IniDiscPage>},
    OptionsPageClass{"IniSMIMEVrfy", MakeOptionsPage<Cwm_IniSMIMEVrfyPage>},
    OptionsPageClass{"IniSMIMESign", MakeOptionsPage<Cwm_IniSMIMESignPage>},
    OptionsPageClass{"IniSMIMEDecr", MakeOptionsPage<Cwm_IniSMIMEDecrPage>},
    OptionsPageClass{"IniSMIMEEncr", MakeOptionsPage<Cwm_IniSMIMEEncrPage>},
    OptionsPageClass{"IniSMIMEInPol", MakeOptionsPage<Cwm_IniSMIMEInPolPage>},
    OptionsPageClass{"IniSMIMEOutPol", MakeOptionsPage<Cwm_IniSMIMEOutPolPage>},
    OptionsPageClass{"IniSMIMEOpt", MakeOptionsPage<Cwm_IniSMIMEOptPage>},
    OptionsPageClass{"IniDKIMSign", MakeOptionsPage<Cwm_IniDKIMSignPage>},
    OptionsPageClass{"IniDKIMVrfy", MakeOptionsPage<Cwm_IniDKIMVrfyPage>},
    OptionsPageClass{"IniSLS", MakeOptionsPage<Cwm_IniSLSPage>},
    OptionsPageClass{"IniGrey", MakeOptionsPage<Cwm_IniGreyPage>},
    OptionsPageClass{"IniBay", MakeOptionsPage<Cwm_IniBayPage>},
    OptionsPageClass{"IniHeur", MakeOptionsPage<Cwm_IniHeurPage>},
    OptionsPageClass{"IniCCS", MakeOptionsPage<Cwm_IniCCSPage>},
    OptionsPageClass{"IniSPF", MakeOptionsPage<Cwm_IniSPFPage>},
    OptionsPageClass{"IniSURBL", MakeOptionsPage<Cwm_IniSURBLPage>},
    OptionsPageClass{"IniSEBA", MakeOptionsPage<Cwm_IniSEBAPage>},
    OptionsPageClass{"IniBCKS", MakeOptionsPage<Cwm_IniBCKSPage>},
    OptionsPageClass{"IniImg", MakeOptionsPage<Cwm_IniImgPage>},
    OptionsPageClass{"IniEnv", MakeOptionsPage<Cwm_IniEnvPage>},
    OptionsPageClass{"IniUDM", MakeOptionsPage<Cwm_IniUDMPage>},
    OptionsPageClass{"IniApr", MakeOptionsPage<Cwm_IniAprPage>},
    OptionsPageClass{"IniPhi", MakeOptionsPage<Cwm_IniPhiPage>},
    OptionsPageClass{"IniAtt", MakeOptionsPage<Cwm_IniAttPage>},
    OptionsPageClass{"IniExpl", MakeOptionsPage<Cwm_IniExplPage>},
    OptionsPageClass{"IniSubj", MakeOptionsPage<Cwm_IniSubjPage>},
    OptionsPageClass{"IniText", MakeOptionsPage<Cwm_IniTextPage>},
    OptionsPageClass{"IniHTML", MakeOptionsPage<Cwm_IniHTMLPage>},
    OptionsPageClass{"IniHdr", MakeOptionsPage<Cwm_IniHdrPage>},
    OptionsPageClass{"IniCTY", MakeOptionsPage<Cwm_IniCTYPage>},
    OptionsPageClass{"IniCharSet", MakeOptionsPage<Cwm_IniCharSetPage>},
    OptionsPageClass{"IniIPH", MakeOptionsPage<Cwm_IniIPHPage>},
    OptionsPageClass{"IniAdr", MakeOptionsPage<Cwm_IniAdrPage>},
    OptionsPageClass{"IniDSN", MakeOptionsPage<Cwm_IniDSNPage>},
    OptionsPageClass{"IniABIP", MakeOptionsPage<Cwm_IniABIPPage>},
    OptionsPageClass{"IniAbs", MakeOptionsPage<Cwm_IniAbsPage>},
    // The System group: Format, Flags, Suspicious, BCC, TLS/SSL (and the relay page above).
    OptionsPageClass{"IniForm", MakeOptionsPage<Cwm_IniFormPage>},
    OptionsPageClass{"IniFla", MakeOptionsPage<Cwm_IniFlaPage>},
    OptionsPageClass{"IniSusp", MakeOptionsPage<Cwm_IniSuspPage>},
    OptionsPageClass{"IniBCC", MakeOptionsPage<Cwm_IniBCCPage>},
    OptionsPageClass{"IniTLS", MakeOptionsPage<Cwm_IniTLSPage>},
    // The Session group: Recipient, Verify, Session.
    OptionsPageClass{"IniRcpt", MakeOptionsPage<Cwm_IniRcptPage>},
    OptionsPageClass{"IniVrfy", MakeOptionsPage<Cwm_IniVrfyPage>},
    OptionsPageClass{"IniSes", MakeOptionsPage<Cwm_IniSesPage>},
    // The Global Exclude group.
    OptionsPageClass{"IniExclAdr", MakeOptionsPage<Cwm_IniExclAdrPage>},
    OptionsPageClass{"IniExclSubj", MakeOptionsPage<Cwm_IniExclSubjPage>},
    OptionsPageClass{"IniExclText", MakeOptionsPage<Cwm_IniExclTextPage>},
    OptionsPageClass{"IniExclHTML", MakeOptionsPage<Cwm_IniExclHTMLPage>},
    OptionsPageClass{"IniExclIPH", MakeOptionsPage<Cwm_IniExclIPHPage>},
    OptionsPageClass{"IniExclAWL", MakeOptionsPage<Cwm_IniExclAWLPage>},
    OptionsPageClass{"IniExclSLS", MakeOptionsPage<Cwm_IniExclSLSPage>},
    OptionsPageClass{"IniExclDKIM", MakeOptionsPage<Cwm_IniExclDKIMPage>},
    OptionsPageClass{"IniExclSPF", MakeOptionsPage<Cwm_IniExclSPFPage>},
    OptionsPageClass{"IniExclOth", MakeOptionsPage<Cwm_IniExclOthPage>},
    OptionsPageClass{"IniExclDNSWL", MakeOptionsPage<Cwm_IniExclDNSWLPage>},
    OptionsPageClass{"IniExclOpt", MakeOptionsPage<Cwm_IniExclOptPage>},
});

} // namespace

// The span points into the constant table, so it stays valid for the life of the program and the
// caller owns nothing. Its length follows the rows, because to_array counts them; a new page needs
// a row here, its header, and a place in a group list to be shown.
std::span<const OptionsPageClass> BuiltinOptionsPageClasses() {
  return kOptionsPageClasses;
}

} // namespace brask
