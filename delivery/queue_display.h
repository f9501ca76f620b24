// The queue display: every queued message of a QueueManager with its recipients, sender, file,
// priority, queue, times and state, as the lines that the delivery managers write into the server
// log on request (console key Q, the signal file "OQueue.sig"). The labels are fixed texts, not
// translated, so that scripts reading the log find them in every language.
#pragma once

#include "delivery/queue_manager.h"
#include "foundation/ptr_array.h"

namespace brask {

// Appends the display lines of every queue in creation order and every message in queue order:
// an empty line, "     To: " per recipient, "   From: ", "   File: " with the size in kilobytes
// and "K", "   Prio: ", " Object: " with the queue name, "S/N/E/T: " with the queue time, the next
// try and the expiry (each "YY-MM-DD HH:MM") and the attempts, and the state line
// (" Status: Currently running" while the queue is delivered, none after a failed attempt, else
// " Status: Not started, maybe delayed start"); one more empty line after each queue's last
// message. Nothing for no queues. Takes the manager's lock once per queue and once per message
// (copies are displayed, so the display never holds up a delivery for long). Any thread.
void AppendQueueDisplayLines(const QueueManager& queues, StringArray& linesOut);

} // namespace brask
