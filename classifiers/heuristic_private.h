// Reason rows shared by the heuristic tables and the heuristic text checks; they are defined
// once, in heuristic_tables.cpp, from heuristic_rows.rows.
#pragma once

#include "foundation/message_text.h"

namespace brask {

extern const MessageRow kRowSubjectInvalidChars;
extern const MessageRow kRowSubjectPunctuatedWords;
extern const MessageRow kRowSubjectDigitWords;

} // namespace brask
