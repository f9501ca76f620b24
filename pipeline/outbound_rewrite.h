// The edits of a delivered outbound message and its output file in "MSG-OUT".
//
// DecideOutboundEdits runs before the checks: whether the message may be taken apart and written
// anew (assembly allowed), and whether its HTML body and its TNEF part are removed; a message
// left without text gets its HTML made text. EditOutboundMessage runs for a message that is
// delivered: the output recipients, the reassembly of every message, the removals, the
// disclaimers, the DKIM key, the gateway's own subject tags, the header rules, the receipt and
// automatic-reply fields, the backscatter marker and the pre-processing field. Body edits need
// the message written anew by the MIME writer (the rewrite path); header edits alone are made
// while the received file is copied (the copy path). WriteOutboundOutput then writes the file
// that goes to delivery: written anew, copied with the header edits, or, for a message without
// edits, a second name of the received file.
//
// All run on the worker thread of the message; the gateway's tables they read lock themselves.
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

class ConfigStore;
class GatewayServer;
class SpoolMessage;
class ThreadBase;
struct OutboundMessageState;

// The values of the outbound edits (OutboundMessageState::edits).
struct OutboundEditValues {
  // Answers of the checks that the delivery path reads (set by the checks before it runs).
  bool addressHit = false;        // the address check raised its reason
  bool discardRecipients = false; // it asked for the per-recipient discard of the listed ones
  bool scanned = false;           // the virus scan ran and reported the message as scanned
  // Filled by DecideOutboundEdits.
  bool partialParse = false; // the parse did not read the whole message: never written anew
  // Filled by EditOutboundMessage.
  bool reassembleAll = false;
  bool rewrite = false;      // written anew by the MIME writer
  bool headerEdits = false;  // copied with removalNames and additionLines
  StringArray removalNames;  // header names with their colon, left out of the copy
  StringArray additionLines; // complete header lines added to the copy
  int32_t preProcessingValue = 0;
};

// What the edits work on: the gateway's rule tables, the settings, the worker (its log lines and
// thread number), the received entry and the message state.
struct OutboundEditContext {
  GatewayServer& gateway;
  const ConfigStore& config;
  const ThreadBase& worker;
  const SpoolMessage& entry;
  OutboundMessageState& state;
};

// The decisions before the checks: state.assemblyAllowed ("OutboundAssembleSMIME", and
// "OutboundAssemblevCalendar" for a message with a calendar part), state.removeHtml and
// state.removeTnef with their exclusion lists, and the HTML body made the text body when the
// text is empty or blank and the HTML goes or every message is reassembled. A message whose
// parse did not read it whole, or that was parsed for its header only, is never written anew
// (assembly not allowed, one log line for the first).
void DecideOutboundEdits(OutboundEditContext& context);

// The delivery path up to the output: fills state.outputRecipients and state.outputSender, edits
// state.message for the rewrite path or fills the removal and addition lists for the copy path.
// Records the message for the mail-loop check when the address check did not hit. Returns false
// (one line with "Verbose", nothing edited) when the per-recipient discard left no recipient:
// such a message cannot be delivered.
bool EditOutboundMessage(OutboundEditContext& context);

// Writes the output file into "MSG-OUT" (state.outputPath): written anew on the rewrite path, a
// copy with the header edits on the copy path, else a second name of the received file. Returns
// 0, or the writer's or the copy's status; then nothing stays in "MSG-OUT" (the caller logs it).
int WriteOutboundOutput(OutboundEditContext& context);

} // namespace brask
