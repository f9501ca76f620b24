// The page classes of the Options sheet by template base name: one row per page class, in the
// order of the groups. A base name without a row (its page class not built yet) is left out of
// its group.
#include "panel/sheets/options_pages_private.h"
#include "panel/sheets/wiz_spam_page.h"

#include <array>

namespace brask {
namespace {

constexpr std::array<OptionsPageClass, 1> kOptionsPageClasses = {
    OptionsPageClass{"WizSpam", MakeOptionsPage<Cwm_WizSpamPage>},
};

} // namespace

std::span<const OptionsPageClass> BuiltinOptionsPageClasses() {
  return kOptionsPageClasses;
}

} // namespace brask
