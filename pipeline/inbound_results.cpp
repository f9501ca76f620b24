// The scanner report texts, the result lines and the hard-limit texts of the inbound pipeline.
#include "pipeline/inbound_results.h"

#include "config/config_key_ids.h"
#include "config/config_keys.h"
#include "foundation/charset.h"
#include "foundation/message_text.h"

namespace brask {

namespace {

#include "pipeline/inbound_action_rows.inc"

// The number is formatted as ANSI text first and then widened, because the result lines are wide
// texts.
WideString Decimal(int32_t value) {
  return AnsiToWide(SharedString::FromInt(value));
}

} // namespace

WideString ReplaceTwoWideTags(const WideString& text, const char16_t* tag1,
                              const WideString& value1, const char16_t* tag2,
                              const WideString& value2) {
  WideString out = text;
  // The passes run one after the other on the same copy. With tags "<A>" and "<B>", the text "<A>"
  // and a first value "x<B>" become "x<B>", then "x" and the second value.
  out.ReplaceAll(tag1, value1.Data());
  out.ReplaceAll(tag2, value2.Data());
  return out;
}

void AppendScannerOutput(const ConfigStore& config, const SharedString& path,
                         WideStringArray& linesOut) {
  // Lines are only ever appended, so on a blank path or a failed load the caller's earlier lines
  // stay as they were.
  if (path.IsBlank()) {
    return;
  }
  StringArray lines;
  if (!lines.LoadLines(path)) {
    return;
  }
  const int32_t useLine = config.GetIntByName(keyname::VirusPostScannerUseLine);
  // The test for at least 1 comes before the cast, so a negative setting cannot turn into a huge
  // unsigned number. In a report of 5 lines, 3 selects the third line, while 0 or 9 falls through
  // to the loop that appends all five.
  if (useLine >= 1 && static_cast<uint32_t>(useLine) <= lines.Count()) {
    // The selected line is appended even when trimming leaves nothing, so callers must expect a
    // blank entry.
    SharedString line = *lines.At(static_cast<uint32_t>(useLine));
    line.Trim();
    linesOut.Append(AnsiToWide(line));
    return;
  }
  for (uint32_t i = 1; i <= lines.Count(); ++i) {
    linesOut.Append(AnsiToWide(*lines.At(i)));
  }
}

void BuildVirusReportLines(const ConfigStore& config, const WideString& infectedItem,
                           const SharedString& outputPath, WideStringArray& linesOut) {
  // This line goes in before the file is read, so the infection is reported even when the scanner
  // left no readable output.
  linesOut.Append(GetLocalizedWideText(kRowVirusReported) + infectedItem);
  AppendScannerOutput(config, outputPath, linesOut);
}

WideString GetFirstVirusName(const ConfigStore& config, const SharedString& outputPath) {
  WideStringArray lines;
  // Reusing the report reader makes the line setting count here too: a valid setting leaves one
  // entry, the chosen line, and otherwise the name is the file's first line, untrimmed.
  AppendScannerOutput(config, outputPath, lines);
  const WideString* first = lines.First();
  return first != nullptr ? *first : WideString();
}

WideString FormatVirusFinding(const ConfigStore& config, const WideString& infectedItem,
                              const SharedString& outputPath) {
  const WideString name = GetFirstVirusName(config, outputPath);
  // A blank name covers both a missing report and a blank line in it; either would give empty
  // parentheses.
  if (name.IsBlank()) {
    return infectedItem;
  }
  return infectedItem + WideString(u" (") + name + WideString(u")");
}

WideString FormWords(const ContentRemovals& removals) {
  WideString words;
  // The table order is the word order. Each word brings its own comma, so html with tnef gives
  // "HTML,TNEF," and, after the last character is dropped, "HTML,TNEF".
  const std::pair<bool, const char16_t*> table[] = {
      {removals.html, u"HTML,"}, {removals.htmlScript, u"Script,"},
      {removals.tnef, u"TNEF,"}, {removals.statusNotification, u"DSN,"},
      {removals.owa, u"OWA,"},   {removals.calendar, u"Calendar,"},
  };
  for (const auto& [applies, word] : table) {
    if (applies) {
      words += WideString(word);
    }
  }
  if (!words.IsEmpty()) {
    words.DropLast();
  }
  return words;
}

void AppendResultLines(const ConfigStore& config, const ResultLineValues& values,
                       WideStringArray& linesOut) {
  using namespace keyid;
  // Zero stands for a step that did not run, so a computed value of 0 leaves no line either.
  if (values.bayesValue != 0) {
    linesOut.Append(GetLocalizedWideText(kRowResultBayes) + Decimal(values.bayesValue));
  }
  if (values.heuristicPoints != 0) {
    const WideString label = GetLocalizedWideText(kRowResultHeuristic);
    linesOut.Append(label + Decimal(values.heuristicPoints));
    // This sits inside the points test: with 0 points the reason lines are not written, even with
    // the switch on.
    if (config.GetIntById(VerboseHeur) != 0 && !values.heuristicLines.IsEmpty()) {
      WideString joined = WideStringArray::Join(values.heuristicLines, u", ");
      // Join puts the separator after every item; the last one goes.
      joined.DropRight(2);
      linesOut.Append(label + joined);
    }
  }
  if (values.spfResult != 8 && !values.spfText.IsBlank()) {
    linesOut.Append(GetLocalizedWideText(kRowResultSpf) + AnsiToWide(values.spfText));
  }
  // Unlike SPF, the text is not tested here, so an empty one would leave the label alone on its
  // line.
  if (values.dkimStatus != 101) {
    linesOut.Append(GetLocalizedWideText(kRowResultDkim) + values.dkimText);
  }
  // The listed name depends on this switch as well; with it off, a hit adds nothing to these
  // lines.
  if (config.GetIntById(VerboseSURBL) != 0) {
    for (uint32_t i = 1; i <= values.surblQueries.Count(); ++i) {
      linesOut.Append(GetLocalizedWideText(kRowResultSurblQuery) +
                      AnsiToWide(*values.surblQueries.At(i)));
    }
    if (values.surblListed) {
      linesOut.Append(AnsiToWide(ReplaceTwoTags(GetLocalizedText(kRowResultSurblListed), "<DOMAIN>",
                                                values.surblDomain.Data(), "<SURBLSERVICE>",
                                                values.surblService.Data())));
    }
  }
  if (config.GetIntById(VerboseFormat) != 0) {
    const WideString words = FormWords(values.removals);
    if (!words.IsEmpty()) {
      linesOut.Append(GetLocalizedWideText(kRowResultForm) + words);
    }
  }
}

WideString HardLimitWhyLine(InboundOutcome outcome) {
  switch (outcome) {
  case InboundOutcome::kSizeLimit:
    return GetLocalizedWideText(kRowWhySizeLimit);
  case InboundOutcome::kHopCount:
    return GetLocalizedWideText(kRowWhyHopCount);
  case InboundOutcome::kDepth:
    return GetLocalizedWideText(kRowWhyDeepCount);
  case InboundOutcome::kAttachmentCount:
    return GetLocalizedWideText(kRowWhyAttachmentCount);
  default:
    return WideString();
  }
}

void AppendHardLimitReportLines(const ConfigStore& config, InboundOutcome outcome,
                                uint32_t messageSize, WideStringArray& linesOut) {
  if (outcome == InboundOutcome::kSizeLimit) {
    AddMessageSizeLine(messageSize, linesOut);
  } else if (outcome == InboundOutcome::kAttachmentCount) {
    // The count shown is the configured limit, not the number of attachments in the message.
    const SharedString count = SharedString::FromInt(config.GetIntById(keyid::SMTPMaxAttCount));
    linesOut.Append(
        AnsiToWide(ReplaceTag(GetLocalizedText(kRowReportAttachmentCount), "<COUNT>", count)));
  }
}

// The results are string literals, so the caller frees nothing and tests for an empty text, not
// for null.
const char* HardLimitStatusCode(InboundOutcome outcome) {
  switch (outcome) {
  case InboundOutcome::kSizeLimit:
    return "5.3.4";
  case InboundOutcome::kHopCount:
    return "5.4.6";
  case InboundOutcome::kAttachmentCount:
    return "5.6.3";
  default:
    return "";
  }
}

} // namespace brask
