// What the inbound pipeline records between the checks and the action: the texts of a virus
// scanner's report (also used by the outbound pipeline), the result log lines of a message, the
// report lines and " Why: " lines of the four hard limits, and the two-tag replacement of wide
// texts.
//
// Pure functions of their arguments and the configuration; any thread.
#pragma once

#include "config/config_store.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "pipeline/inbound_decision.h"

#include <cstdint>

namespace brask {

// A copy of text with every occurrence of tag1 replaced by value1, then every occurrence of tag2
// by value2 (so a first value holding the second tag is replaced in the second pass).
WideString ReplaceTwoWideTags(const WideString& text, const char16_t* tag1,
                              const WideString& value1, const char16_t* tag2,
                              const WideString& value2);

// Appends the scanner's report file at path to linesOut: nothing for a blank path or a file that
// cannot be read; the one line numbered "VirusPostScannerUseLine" (from 1), trimmed, when that
// setting is at least 1 and the file has that many lines; else every line unchanged. Lines are
// read as ANSI text.
void AppendScannerOutput(const ConfigStore& config, const SharedString& path,
                         WideStringArray& linesOut);

// "Virus: Scanner reported virus infection for " and the infected item, then the scanner output.
void BuildVirusReportLines(const ConfigStore& config, const WideString& infectedItem,
                           const SharedString& outputPath, WideStringArray& linesOut);

// The first line AppendScannerOutput gives for the file; empty when none.
WideString GetFirstVirusName(const ConfigStore& config, const SharedString& outputPath);

// The infected item, then " (" the first virus name ")" when that name is not blank.
WideString FormatVirusFinding(const ConfigStore& config, const WideString& infectedItem,
                              const SharedString& outputPath);

// The content removals that apply to a message, for the " Form: " line.
struct ContentRemovals {
  bool html = false;
  bool htmlScript = false;
  bool tnef = false;
  bool statusNotification = false;
  bool owa = false;
  bool calendar = false;
};

// The values of the result lines; a step that did not run leaves its default.
struct ResultLineValues {
  int32_t bayesValue = 0;
  int32_t heuristicPoints = 0;
  WideStringArray heuristicLines; // the heuristic scorer's reason lines
  int32_t spfResult = 8;          // 8: not evaluated
  SharedString spfText;
  int32_t dkimStatus = 101; // 101: not verified
  WideString dkimText;      // the localized text of the DKIM status
  StringArray surblQueries; // the names the SURBL check asked for
  bool surblListed = false; // reason 23 raised
  SharedString surblDomain;
  SharedString surblService;
  ContentRemovals removals;
};

// The result lines in their order: "Bayes: ", " Heur: " (with "VerboseHeur" also the joined
// scorer lines), "  SPF: ", " DKIM: ", with "VerboseSURBL" the SURBL lines, with "VerboseFormat"
// the " Form: " line. Only the lines whose value is present are appended.
void AppendResultLines(const ConfigStore& config, const ResultLineValues& values,
                       WideStringArray& linesOut);

// The " Form: " words ("HTML,Script,..." without the last comma); empty when no removal applies.
WideString FormWords(const ContentRemovals& removals);

// The " Why: " log line of a hard-limit outcome (kSizeLimit, kHopCount, kDepth,
// kAttachmentCount); empty for another outcome.
WideString HardLimitWhyLine(InboundOutcome outcome);

// The report lines of a hard-limit outcome: the message size line for the size limit, the
// attachment-count line with "SMTPMaxAttCount" for the attachment count, none for the others.
void AppendHardLimitReportLines(const ConfigStore& config, InboundOutcome outcome,
                                uint32_t messageSize, WideStringArray& linesOut);

// The enhanced status code (RFC 3463) of a hard limit's non-delivery report: "5.3.4" for the
// size, "5.4.6" for the hop count, "5.6.3" for the attachment count; empty for the deep count,
// which sends none, and any other outcome.
const char* HardLimitStatusCode(InboundOutcome outcome);

} // namespace brask
