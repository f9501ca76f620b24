// The Disclaimer page of the Options sheet, the one page of the Transit group (template
// "IniDisc", tab "Disclaimer", help anchor "disclaimer"): the first rule of the outbound
// disclaimers and its plain-text file in the program folder, which the server appends to
// outbound messages.
//   227 "Add a disclaimer to outbound messages"  on while the first rule of OutboundDisclaimer
//                                                and its text file could be read; clear empties
//                                                the key on save
//   228 the text (several lines)                 the rule's text file; not blank while 227 is set
//   613 "No disclaimer on reply or forward"      OutboundDisclaimerSuppOnReply, saved only while
//                                                227 is set and the file was written
// A rule is "sender:recipient:text file[:HTML file]" (the first two colons required). Loading
// reads the text file in UTF-16LE (with or without its mark), UTF-8 with its mark, or
// Windows-1252, each line followed by a line end. Saving with 227 set writes the text, one line
// per line of the field (CR LF, a lone CR or a lone LF end a line; a line end at the very end
// adds no empty line), to the file of the loaded name ("odisc-pl.txt" when it is blank) as UTF-8
// with a byte-order mark and CR LF through a durable write, then puts the rule back in the
// first place of the key (appends it to an empty key) with its patterns and HTML file as loaded;
// later rules are kept.
//
// What is kept safe:
// - A key the page could not show (a first rule without two colons, a text file that is missing,
//   is no regular file (a folder, a pipe), is larger than 1 MiB or cannot be read, or a name that
//   is no plain file name of the program folder) is written only when the user clicked 227;
//   otherwise OK leaves it as it was.
// - The text file must be a plain name of the program folder (IsPlainProgramFileName): a rule
//   naming "../x.txt" or "brask.ini" is one the page cannot show, and such a name is never
//   written.
// - A text file that cannot be written is reported ("Unable to write the disclaimer file ...")
//   and neither key changes; the old file stays as it was.
// The text stays in UTF-16 from file to field and back, so characters outside Windows-1252
// survive a visit of the page.
//
// GUI thread only.
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "panel/sheets/config_page.h"

#include <wx/string.h>

#include <cstdint>
#include <vector>

namespace brask {

// The name of the text file when the rule names none.
inline constexpr const char* kDefaultDisclaimerFile = "odisc-pl.txt";
// The largest text file the page shows.
inline constexpr uint64_t kMaxDisclaimerFileBytes = 1024 * 1024;

// NOLINTBEGIN(readability-identifier-naming): the page class keeps its name.
class Cwm_IniDiscPage : public ConfigPage {
public:
  explicit Cwm_IniDiscPage(const SharedString& templateName);

  // The list copy, the no-reply flag, then the first rule and its text file.
  bool LoadFromConfig() override;
  // 227 as the state check of the enabled flag; 228 and 613 mark the page modified.
  void PrepareControls() override;
  // 228 and 613 with the enabled flag.
  void UpdateControlStates() override;
  // Also notes that the user changed 227.
  void Refresh() override;
  // 227; 613; 228 (not blank while 227 is set).
  void DoDataExchange(CDataExchange& dx) override;
  // The text file, then OutboundDisclaimer and OutboundDisclaimerSuppOnReply.
  void SaveFields() override;

  int32_t enable = 0;
  int32_t noReply = 0;
  wxString text;

private:
  StringArray rules_;
  SharedString sender_;
  SharedString recipient_;
  SharedString textFile_;
  SharedString htmlFile_;
  // The key holds rules although the page shows the feature off.
  bool keyNotShown_ = false;
  bool enableClicked_ = false;
};

// NOLINTEND(readability-identifier-naming)

// The lines of text: CR LF, a lone CR and a lone LF each end a line; empty lines between are
// kept and a line end at the very end adds no empty line. An empty text has no lines. Any
// thread.
std::vector<wxString> SplitTextLines(const wxString& text);

} // namespace brask
