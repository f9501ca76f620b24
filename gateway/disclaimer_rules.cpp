// Disclaimer rules: "sender:recipient:text file[:HTML file]" entries of "OutboundDisclaimer" and
// the lines of their files, read once per pass when the configuration is applied.
#include "config/app_context.h"
#include "config/config_key_ids.h"
#include "config/config_store.h"
#include "foundation/log.h"
#include "foundation/message_text.h"
#include "gateway/gateway_server.h"
#include "mailformat/text_to_html.h"

namespace brask {

namespace {

#include "gateway/gateway_rows.inc"

// Reads the file's lines (encoding detected) into linesOut. False for a blank name or a file that
// cannot be opened.
bool ReadDisclaimerFile(const SharedString& name, WideStringArray& linesOut) {
  if (name.IsBlank()) {
    return false;
  }
  return linesOut.LoadWideLines(GetAppContext()->ResolveProgramPath(name));
}

void LogDisclaimer(const MessageRow& row, uint32_t position, const char* tag,
                   const SharedString& value) {
  SharedString text =
      ReplaceTag(GetLocalizedText(row), "<POS>", SharedString::FromUnsigned(position));
  LogLineWithTime(ReplaceTag(text, tag, value));
}

} // namespace

uint32_t GatewayServer::LoadDisclaimerRules(const StringArray& entries,
                                            DisclaimerRules& rulesOut) const {
  const bool logSkips = Config().GetIntById(keyid::VerboseDisclaimer) != 0;
  for (uint32_t position = 1;; ++position) {
    SharedString entry;
    if (!entries.GetAt(position, entry)) {
      break;
    }
    // Blanks belong to the fields; a drive letter's ':' would end the text file name.
    SharedString htmlName = entry;
    SharedString sender;
    SharedString recipient;
    if (!htmlName.SplitAtChar(':', sender) || !htmlName.SplitAtChar(':', recipient)) {
      if (logSkips) {
        LogDisclaimer(kRowDisclaimerUnparsable, position, "<ENTRY>", entry);
      }
      continue;
    }
    SharedString textName;
    if (!htmlName.SplitAtChar(':', textName)) {
      textName = htmlName;
      htmlName = SharedString();
    }

    WideStringArray textLines;
    WideStringArray htmlLines;
    const bool textRead = ReadDisclaimerFile(textName, textLines);
    const bool htmlRead = ReadDisclaimerFile(htmlName, htmlLines);
    if (logSkips && !textName.IsBlank() && !textRead) {
      LogDisclaimer(kRowDisclaimerTextUnreadable, position, "<FILE>", textName);
    }
    if (logSkips && !htmlName.IsBlank() && !htmlRead) {
      LogDisclaimer(kRowDisclaimerHtmlUnreadable, position, "<FILE>", htmlName);
    }
    if (!htmlRead && !textLines.IsEmpty()) {
      htmlLines.AppendAll(TextLinesToHtml(textLines));
    }
    if (!textRead && !htmlRead) {
      if (logSkips) {
        LogDisclaimer(kRowDisclaimerNotLoaded, position, "<ENTRY>", entry);
      }
      continue;
    }
    rulesOut.senderPatterns.Append(sender);
    rulesOut.recipientPatterns.Append(recipient);
    rulesOut.textLines.Append(textLines);
    rulesOut.htmlLines.Append(htmlLines);
  }
  rulesOut.loaded = rulesOut.senderPatterns.IsEmpty() ? 0 : 1;
  return rulesOut.loaded;
}

} // namespace brask
