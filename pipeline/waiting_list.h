// The waiting lists of received messages: messages that wait for a processing worker, ordered by
// priority (1 highest first, 5 lowest last; equal priorities keep their order of arrival).
//
// Both functions take the list's own lock for the change, so any thread may call them on a shared
// list (SpoolMessageArray::Create).
#pragma once

#include "mailformat/spool_message.h"

namespace brask {

// Inserts a copy of message (the caller keeps its own) in priority order: after every item of
// the same or a higher priority, before the first of a lower one. Priority 5, an empty list and a
// last item of the same priority append without a scan. Priorities compare as unsigned numbers,
// so a damaged value outside 1..5 sorts after 5.
void EnqueueByPriority(SpoolMessageArray& list, const SpoolMessage& message);

// Copies the first item into messageOut (SpoolMessage::Assign) and removes it. Returns false,
// leaving messageOut untouched, when the list is empty; the count is read once without the lock
// and again under it.
bool TakeFirstMessage(SpoolMessageArray& list, SpoolMessage& messageOut);

} // namespace brask
