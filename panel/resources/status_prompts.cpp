// The prompt strings: five-language rows for the program's own commands, English strings for the
// frame's standard commands.
#include "panel/resources/status_prompts.h"

#include "foundation/process_state.h"
#include "panel/resources/command_ids.h"

namespace brask {
namespace {

#include "panel/resources/prompt_rows.inc"

struct EnglishPrompt {
  int32_t command;
  const char* text;
};

// The frame's standard commands: their prompts are the toolkit's own and stay English.
constexpr EnglishPrompt kEnglishOnlyPrompts[] = {
    {kCmdFilePrintSetup, "Changes the printer and printing options\nPrint setup"},
    {kCmdFilePrint, "Prints the log view\nPrint"},
    {kCmdEditCopy, "Copies the selection and puts it on the clipboard\nCopy"},
    {kCmdEditCut, "Cuts the selection and puts it on the clipboard\nCut"},
    {kCmdEditFind, "Finds the specified text\nFind"},
    {kCmdEditPaste, "Inserts the clipboard contents\nPaste"},
    {kCmdEditUndo, "Undoes the last action\nUndo"},
    {kCmdAppAbout, "Displays program information and version number\nAbout"},
    {kCmdAppExit, "Quits the program\nExit"},
    {kCmdViewToolbar, "Shows or hides the toolbar\nToggle toolbar"},
    {kCmdViewStatusBar, "Shows or hides the status bar\nToggle status bar"},
};

// Both bounds are inclusive. Numbers outside the range have no localized prompt, even if they are
// commands of the frame.
bool IsOwnCommand(int32_t command) {
  return command >= kFirstOwnCommand && command <= kLastOwnCommand;
}

// 20000 German, 21000 French, 22000 Italian, 23000 Spanish.
int32_t LocalizedOffset(uint32_t language) {
  // Meant for languages 1 to 4 only, which both callers ensure; English has no offset because its
  // prompt sits at the command number itself.
  return kLocalizedPromptBase + kLocalizedPromptStep * static_cast<int32_t>(language);
}

// A linear scan, so it does not depend on the order of the rows. Null means that the command has
// no localized row.
const MessageRow* FindPromptRow(int32_t command) {
  for (const ErrorCodeRow& entry : kPromptRows) {
    if (entry.code == command) {
      return entry.row;
    }
  }
  return nullptr;
}

} // namespace

// Tries the plain command number first, then the English-only table, then the localized ranges;
// textOut is assigned only on a match.
bool LoadPromptString(int32_t number, SharedString& textOut) {
  if (const MessageRow* row = FindPromptRow(number)) {
    textOut = row->text[kLanguageEnglish];
    return true;
  }
  for (const EnglishPrompt& entry : kEnglishOnlyPrompts) {
    if (entry.command == number) {
      textOut = entry.text;
      return true;
    }
  }
  // Undoes each language's offset in turn. For example, 26005 less the German 20000 gives 6005,
  // whose row supplies the German text; less the French 21000 it gives 5005, which is no own
  // command. The offsets lie further apart than the own range is wide, so at most one language
  // fits.
  for (uint32_t language = 1; language <= 4; ++language) {
    const int32_t command = number - LocalizedOffset(language);
    if (!IsOwnCommand(command)) {
      continue;
    }
    if (const MessageRow* row = FindPromptRow(command)) {
      textOut = row->text[language];
      return true;
    }
  }
  return false;
}

int32_t StatusPromptNumber(int32_t command, uint32_t promptLanguage) {
  if (!IsOwnCommand(command) || promptLanguage < 1 || promptLanguage > 4) {
    return command;
  }
  const int32_t localized = command + LocalizedOffset(promptLanguage);
  SharedString ignored;
  // The lookup serves only as an existence test, since not every number in the own range has a
  // row.
  return LoadPromptString(localized, ignored) ? localized : command;
}

SharedString StatusPromptText(int32_t command, uint32_t promptLanguage) {
  SharedString prompt;
  // StatusPromptNumber can return a command without any string, so the load may still fail here.
  if (!LoadPromptString(StatusPromptNumber(command, promptLanguage), prompt)) {
    return SharedString();
  }
  SharedString statusPart;
  // A prompt without a line break has no tool tip part and is returned whole.
  return prompt.SplitAtChar('\n', statusPart) ? statusPart : prompt;
}

std::span<const ErrorCodeRow> LocalizedPromptRows() {
  return kPromptRows;
}

} // namespace brask
