// The table from the frame's standard command numbers to the toolkit's window ids.
#include "panel/resources/command_ids.h"

namespace brask {
namespace {

struct StandardCommand {
  int32_t number;
  int32_t windowId;
};

// The toolkit takes window ids below 32767 and knows its stock ids in menus; the standard
// numbers lie above that range.
constexpr StandardCommand kStandardCommands[] = {
    {kStdFilePrintSetup, kCmdFilePrintSetup},
    {kStdFilePrint, kCmdFilePrint},
    {kStdEditCopy, kCmdEditCopy},
    {kStdEditCut, kCmdEditCut},
    {kStdEditFind, kCmdEditFind},
    {kStdEditPaste, kCmdEditPaste},
    {kStdEditUndo, kCmdEditUndo},
    {kStdAppAbout, kCmdAppAbout},
    {kStdAppExit, kCmdAppExit},
    {kStdViewToolbar, kCmdViewToolbar},
    {kStdViewStatusBar, kCmdViewStatusBar},
};

} // namespace

int32_t WindowIdOfCommand(int32_t number) {
  for (const StandardCommand& entry : kStandardCommands) {
    if (entry.number == number) {
      return entry.windowId;
    }
  }
  return number;
}

} // namespace brask
