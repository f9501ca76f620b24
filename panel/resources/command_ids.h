// Command numbers of the administration program's main window: its menus, toolbar and
// accelerators carry these numbers as their window ids, so that every layout, prompt and handler
// names a command the same way. The program's own commands are 6000..6043. The frame's standard
// commands (exit, print, the edit commands, about) are the toolkit's stock ids, which the
// toolkit's menus know; the toolbar and status-bar toggles, which have none, get 6092 and 6093.
#pragma once

#include <wx/defs.h>

#include <cstdint>

namespace brask {

// The range of the program's own commands; only they have localized prompts, so the localized
// numbers of the four languages (see below) never meet each other or a stock id.
inline constexpr int32_t kFirstOwnCommand = 6000;
inline constexpr int32_t kLastOwnCommand = 6999;

inline constexpr int32_t kCmdHomePage = 6000;
inline constexpr int32_t kCmdOpenLogView = 6001;
inline constexpr int32_t kCmdRefresh = 6002;
inline constexpr int32_t kCmdEditEntry = 6003;
inline constexpr int32_t kCmdDeleteEntry = 6004;
// The Advanced Configuration sheet of the View menu.
inline constexpr int32_t kCmdAdvancedConfiguration = 6006;
// A toolbar command that the main window never enables (the list dialogs use it).
inline constexpr int32_t kCmdToolbarEntry = 6007;
// The record list dialogs of the View menu.
inline constexpr int32_t kCmdAliasList = 6008;
inline constexpr int32_t kCmdBlockList = 6009;
inline constexpr int32_t kCmdUserList = 6010;
// The list of the internal mail server's e-mail domains.
inline constexpr int32_t kCmdDomainList = 6011;
// The statistics list of the View menu and the signal commands of the Signal menu (each drops
// one signal file for the running server).
inline constexpr int32_t kCmdStatList = 6012;
inline constexpr int32_t kCmdSignalDeliverNow = 6013;
inline constexpr int32_t kCmdSignalStatistics = 6014;
inline constexpr int32_t kCmdSignalOutboundQueue = 6015;
inline constexpr int32_t kCmdSignalSendLog = 6016;
inline constexpr int32_t kCmdSignalPackWhiteList = 6017;
// The Help menu's web pages: the documentation pages of the product's web site, the companion
// reporting product's and the add-on maker's sites.
inline constexpr int32_t kCmdHelpDocumentation = 6018;
inline constexpr int32_t kCmdHelpAdminister = 6019;
inline constexpr int32_t kCmdHelpTroubleshooting = 6020;
inline constexpr int32_t kCmdHelpTightenSecurity = 6021;
inline constexpr int32_t kCmdHelpFightSpam = 6022;
inline constexpr int32_t kCmdHelpOperationsGuide = 6023;
inline constexpr int32_t kCmdHelpQuestions = 6024;
// The address translation lists of the View menu: domain, mailbox, domain to e-mail address.
inline constexpr int32_t kCmdTransDomain = 6025;
inline constexpr int32_t kCmdTransMailbox = 6026;
inline constexpr int32_t kCmdTransDomainAddress = 6027;
// The junk-mail folder add-on's sheet of the View menu.
inline constexpr int32_t kCmdAddOnSheet = 6028;
inline constexpr int32_t kCmdHelpReportingSite = 6029;
inline constexpr int32_t kCmdHelpAddOnSite = 6030;
// The service dialog of the View menu.
inline constexpr int32_t kCmdService = 6032;
// The Options menu: one Options sheet group each.
inline constexpr int32_t kCmdOptionsGeneral = 6034;
inline constexpr int32_t kCmdOptionsBlocking = 6035;
inline constexpr int32_t kCmdOptionsSpam = 6036;
inline constexpr int32_t kCmdOptionsSession = 6037;
inline constexpr int32_t kCmdOptionsSystem = 6038;
inline constexpr int32_t kCmdOptionsVirus = 6039;
inline constexpr int32_t kCmdOptionsTransit = 6040;
inline constexpr int32_t kCmdOptionsExclude = 6041;
inline constexpr int32_t kCmdOptionsSmime = 6042;
inline constexpr int32_t kCmdOptionsDkim = 6043;

inline constexpr int32_t kCmdViewToolbar = 6092;
inline constexpr int32_t kCmdViewStatusBar = 6093;

inline constexpr int32_t kCmdFilePrint = wxID_PRINT;
inline constexpr int32_t kCmdFilePrintSetup = wxID_PRINT_SETUP;
inline constexpr int32_t kCmdAppExit = wxID_EXIT;
inline constexpr int32_t kCmdAppAbout = wxID_ABOUT;
inline constexpr int32_t kCmdEditUndo = wxID_UNDO;
inline constexpr int32_t kCmdEditCut = wxID_CUT;
inline constexpr int32_t kCmdEditCopy = wxID_COPY;
inline constexpr int32_t kCmdEditPaste = wxID_PASTE;
inline constexpr int32_t kCmdEditFind = wxID_FIND;

// The frame's standard commands by their numbers (the numbers toolbar slots, accelerator tables
// and prompt tables use).
inline constexpr int32_t kStdFilePrintSetup = 57606;
inline constexpr int32_t kStdFilePrint = 57607;
inline constexpr int32_t kStdEditCopy = 57634;
inline constexpr int32_t kStdEditCut = 57635;
inline constexpr int32_t kStdEditFind = 57636;
inline constexpr int32_t kStdEditPaste = 57637;
inline constexpr int32_t kStdEditUndo = 57643;
inline constexpr int32_t kStdAppAbout = 57664;
inline constexpr int32_t kStdAppExit = 57665;
inline constexpr int32_t kStdViewToolbar = 59392;
inline constexpr int32_t kStdViewStatusBar = 59393;

// The window id of a command number: a standard command's number maps to the toolkit's stock id
// (or 6092/6093 for the bar toggles), every other number (the program's own commands) stays.
int32_t WindowIdOfCommand(int32_t number);

// Status-bar prompts of a localized language have the command number plus this offset
// (languages 1 German .. 4 Spanish).
inline constexpr int32_t kLocalizedPromptBase = 19000;
inline constexpr int32_t kLocalizedPromptStep = 1000;

} // namespace brask
