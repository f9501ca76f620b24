// The built-in default lists.
#include "panel/sheets/builtin_lists.h"

#include "foundation/text_slice.h"
#include "panel/resources/attachment_page_templates.h"
#include "panel/resources/blocking_page_templates.h"
#include "panel/resources/exclude_page_templates.h"
#include "panel/resources/phrase_page_templates.h"
#include "panel/resources/spam_page_templates.h"
#include "panel/sheets/builtin_phrase_lists.h"

#include <array>

namespace brask {
namespace {

// The common sender entries of the global exclusion page, which the moderate wizard level also
// merges into "InboundExclBlockFromAddress": none by default (an entry would exempt senders from
// every check).
constexpr std::span<const char* const> kExclAdrCommon{};

// The two DNS white-list zones of the global exclusion SLS/RBL page's "Add &Common" (a zone of
// accredited bulk senders and one of legitimate mail servers): blank by default, like every zone
// of a public service; a site fills in those it uses.
constexpr std::array<const char*, 2> kExclSlsCommon = {"", ""};

// The sender domains of the DKIM and SPF exclusion pages' "Add &Common": none by default. An
// entry exempts that domain's validly signed (or SPF PASS) mail from every check, and a sender
// domain is as easily registered by a spammer as by a bank; which senders a site trusts is its
// own decision.
constexpr std::span<const char* const> kExclDkimCommon{};
constexpr std::span<const char* const> kExclSpfCommon{};

// The three DNS block-list zones of the moderate wizard level: blank by default, so the wizard
// turns no outside service on; a blank slot is skipped.
constexpr std::array<const char*, 3> kWizardZones = {"", "", ""};

// The nine slots of the block-list page's "Add Common" (IP-based zones): four zones of public
// block lists and five spare slots, all blank by default so that the button turns no outside
// service on; a site fills in the zones it subscribes to.
constexpr std::array<const char*, 9> kSlsCommon = {"", "", "", "", "", "", "", "", ""};

// The file-name endings of the Attachment page's "Add Unsafe" buttons (one list for both
// directions): programs, scripts, shortcuts, installer and help files that run code when opened.
constexpr std::array<const char*, 40> kUnsafeAttachmentEndings = {
    ".ade", ".adp", ".bas", ".bat", ".chm", ".cmd", ".com", ".cpl", ".crt", ".exe",
    ".hlp", ".hta", ".inf", ".ins", ".isp", ".js",  ".jse", ".lnk", ".mdb", ".mde",
    ".msc", ".msi", ".msp", ".mst", ".pcd", ".pif", ".reg", ".scr", ".sct", ".shb",
    ".shs", ".url", ".vb",  ".vbe", ".vbs", ".wsc", ".wsf", ".wsh", ".msh", ".ps1"};

// The regional charsets of the Charset page's four "Add Common" buttons.
constexpr std::array<const char*, 2> kCharSetsEasternEurope = {"iso-8859-2", "windows-1250"};
constexpr std::array<const char*, 2> kCharSetsRussia = {"windows-1251", "koi8-r"};
constexpr std::array<const char*, 2> kCharSetsChina = {"big5", "gb2312"};
constexpr std::array<const char*, 3> kCharSetsKorea = {"iso-2022-kr", "EUC-KR", "ks_c_5601-1987"};

constexpr std::array<BuiltinList, 15> kBuiltinLists = {
    BuiltinList{"IniExclAdr", kCtlExclAdrAddCommon, kExclAdrCommon},
    BuiltinList{kIniExclSlsTemplateName, kCtlExclSlsAddCommon, kExclSlsCommon},
    BuiltinList{kIniExclDkimTemplateName, kCtlExclSenderAddCommon, kExclDkimCommon},
    BuiltinList{kIniExclSpfTemplateName, kCtlExclSenderAddCommon, kExclSpfCommon},
    BuiltinList{"IniSLS", kCtlSlsAddCommon, kSlsCommon},
    BuiltinList{kIniAttTemplateName, kCtlAttInboundAddUnsafe, kUnsafeAttachmentEndings},
    BuiltinList{kIniAttTemplateName, kCtlAttOutboundAddUnsafe, kUnsafeAttachmentEndings},
    BuiltinList{kSubjLayout.name, kSubjLayout.inbound.addCommon, kBuiltinSubjectPhrases},
    BuiltinList{kTextLayout.name, kTextLayout.inbound.addCommon, kBuiltinTextPhrases},
    BuiltinList{kHtmlLayout.name, kHtmlLayout.inbound.addCommon, kBuiltinHtmlFragments},
    BuiltinList{kHdrLayout.name, kHdrLayout.inbound.addCommon, kBuiltinHeaderRules},
    BuiltinList{kIniCharSetTemplateName, kCtlCharSetAddEasternEurope, kCharSetsEasternEurope},
    BuiltinList{kIniCharSetTemplateName, kCtlCharSetAddRussia, kCharSetsRussia},
    BuiltinList{kIniCharSetTemplateName, kCtlCharSetAddChina, kCharSetsChina},
    BuiltinList{kIniCharSetTemplateName, kCtlCharSetAddKorea, kCharSetsKorea},
};

bool IsBlank(const char* text) {
  for (; *text != '\0'; ++text) {
    if (*text != ' ') {
      return false;
    }
  }
  return true;
}

} // namespace

std::span<const BuiltinList> BuiltinLists() {
  return kBuiltinLists;
}

StringArray BuiltinListEntries(const char* page, int32_t buttonId) {
  StringArray entries;
  for (const BuiltinList& row : kBuiltinLists) {
    if (row.buttonId == buttonId &&
        TextSlice::FromCString(row.page).EqualsNoCaseExact(TextSlice::FromCString(page))) {
      for (const char* entry : row.entries) {
        if (!IsBlank(entry)) {
          entries.Append(SharedString(entry));
        }
      }
    }
  }
  return entries;
}

StringArray WizardBlockListZones() {
  StringArray zones;
  for (const char* zone : kWizardZones) {
    if (!IsBlank(zone)) {
      zones.Append(SharedString(zone));
    }
  }
  return zones;
}

} // namespace brask
