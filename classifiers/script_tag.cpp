// The script test: the three spellings of a script tag found in one pass.
#include "classifiers/script_tag.h"

#include "classifiers/phrase_scanner.h"

#include <algorithm>
#include <vector>

namespace brask {

namespace {

const PhraseScanner& ScriptTagScanner() {
  static const PhraseScanner scanner = [] {
    PhraseScanner built;
    for (const char16_t* tag : {u"</script>", u"<script ", u"< script "}) {
      built.Add(tag, PhraseScanner::Mode::kNoCase);
    }
    built.Build();
    return built;
  }();
  return scanner;
}

} // namespace

bool ContainsScriptTag(const WideString& text) {
  if (text.IsBlank()) {
    return false;
  }
  std::vector<uint32_t> hits;
  ScriptTagScanner().Scan(WideSlice(text), hits);
  return std::any_of(hits.begin(), hits.end(), [](uint32_t hit) { return hit != 0; });
}

} // namespace brask
