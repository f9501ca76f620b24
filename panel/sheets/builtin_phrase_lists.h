// The built-in lists of the Subject, Text, HTML and Header pages' "Add Common" buttons, in the
// order the buttons append them: common spam phrases of subjects and plain texts, HTML fragments
// of spam and the "X-Mailer" header lines of bulk-mail programs. The phrases use the pattern forms
// of the phrase lists (a phrase between two spaces matches whole words, '*' any run, '?' one
// character, '#' a run of digits); a header rule is the field name, ':' and the data, without a
// space after the colon.
//
// Any thread (the tables are constant).
#pragma once

#include <array>

namespace brask {

extern const std::array<const char*, 67> kBuiltinSubjectPhrases;
extern const std::array<const char*, 225> kBuiltinTextPhrases;
extern const std::array<const char*, 12> kBuiltinHtmlFragments;
extern const std::array<const char*, 67> kBuiltinHeaderRules;

} // namespace brask
