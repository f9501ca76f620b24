// The content steps of the inbound pipeline after the S/MIME step: whether the message may be
// reassembled and which removals apply to it (calendar parts, HTML, TNEF, the conversion of
// delivery reports, the subject cleaned for web mail clients), then the texts that the checks
// read (the joined HTML source with its links, script detection, the HTML made text, the joined
// text and HTML-as-text).
//
// The removals themselves are made when the output is written; these functions set the flags
// and texts in the message state. They run on the worker thread of the message.
#pragma once

#include "foundation/shared_string.h"
#include "mailformat/spool_message.h"
#include "pipeline/inbound_message_state.h"

#include <cstdint>

namespace brask {

class ConfigStore;

// The subject without the characters that break a web mail client's links: every '\', '&' and
// '%', and a '.' directly followed by '/' or '.'. Returns true when a character was dropped;
// false for an empty subject (cleanedOut then stays empty).
bool CleanOwaSubject(const WideString& subject, WideString& cleanedOut);

// IsReassemblyAllowed with "InboundAssembleSMIME", then "InboundAssembleDKIM": a message that
// carries a "DKIM-Signature" or "DomainKey-Signature" field is not rewritten when that is off.
bool IsInboundReassemblyAllowed(uint32_t messageFlags, bool assembleSmime, bool assembleDkim);

// The reassembly and removal decisions, in order: reassembly, calendar (with
// "InboundAssemblevCalendar" off a message with a calendar part that is not removed is not
// reassembled), HTML (state.removeHtml), TNEF, the delivery-report conversion ("DSNFormat" 2,
// whatever the reassembly) and the subject cleanup; each removal with its exclusion lists.
void DecideInboundRemovals(const ConfigStore& config, const SpoolMessage& entry,
                           InboundMessageState& state);

// Makes the HTML body the text body of a message whose text body is empty or blank: the HTML
// lines made text (HtmlToText) go to textLinesOut and replace the text lines, and the text
// charset becomes the HTML charset (for us-ascii HTML the smallest charset holding the text).
// Logs "Warning: Removing HTML takes to long" (thread number in front) with verbose when the
// conversion was cut off; its text is still used. Returns false (nothing changed) for a message
// without HTML lines or with a text line that is not blank.
bool MakeHtmlTheTextBody(MailMessage& message, bool verbose, uint32_t threadNumber,
                         WideStringArray& textLinesOut);

// The text preparation. userTextRules: per-user text rules exist (they read the joined text as
// the global text rules do). Logs "Warning: Removing HTML takes to long" (thread number in
// front, with "Verbose") when the HTML conversion was cut off; its text is still used.
void PrepareInboundTexts(const ConfigStore& config, const SpoolMessage& entry, bool userTextRules,
                         uint32_t threadNumber, InboundMessageState& state);

} // namespace brask
