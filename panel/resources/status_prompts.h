// Status-bar prompts of commands. The prompt of a command is the string with the command's
// number: the text before the first "\n" is shown in the status bar while the command is
// highlighted, the text after it is its tool tip. The program's own commands (6000..6043, not
// every one) also have a localized prompt at the command number plus 20000 (German), 21000
// (French), 22000 (Italian) or 23000 (Spanish); the frame's standard commands have their English
// prompt only, which then shows in every language.
//
// All functions read constant tables and may be called from any thread.
#pragma once

#include "foundation/message_text.h"
#include "foundation/shared_string.h"

#include <cstdint>
#include <span>

namespace brask {

// The string with the given number. False, with textOut unchanged, when there is none.
[[nodiscard]] bool LoadPromptString(int32_t number, SharedString& textOut);

// The number of the prompt to show for command. promptLanguage is the program's language, or 0
// while prompts are not localized (English forced, or no application context): for one of the
// program's own commands and a language 1..4, the localized number when a string has it, else the
// command.
int32_t StatusPromptNumber(int32_t command, uint32_t promptLanguage);

// The status-bar part of the prompt StatusPromptNumber chooses; empty when the command has none.
SharedString StatusPromptText(int32_t command, uint32_t promptLanguage);

// The five-language prompt rows by command number, sorted (for tests of every row).
std::span<const ErrorCodeRow> LocalizedPromptRows();

} // namespace brask
