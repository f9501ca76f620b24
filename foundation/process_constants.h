// Process-wide values set up once at start and only read afterwards: the moment the process
// started, the fixed networks that the address checks test against (local and private
// networks, the block-list answer network), the service networks exempt from country blocking
// (a setting, empty unless configured), and the product name text of generated reports.
#pragma once

#include "foundation/date_time.h"
#include "foundation/ip_address.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

// The local date and time at which the process started, read from the clock when the program
// is loaded (before main). Thread-safe to read.
CalendarDate ProcessStartDate();
TimeOfDay ProcessStartTime();
// Reads the start moment again from the current clock. For tests that install a clock;
// not to be called while other threads read the start moment.
void RecordProcessStart();

// The six fixed IPv4 networks of local and private addresses: 127.0.0.0/24, 10.0.0.0/8,
// 172.16.0.0/12, 192.168.0.0/16, 169.254.0.0/16, 224.0.0.0/8. Thread-safe.
const IpNetworkArray& LocalPrivateNetworks();
// 127.0.0.0/8: a DNS block-list answer counts only when it lies in this network.
const IpNetwork& BlockListAnswerNetwork();
// True when a DNS block-list answer address lies in BlockListAnswerNetwork. Thread-safe.
bool IsBlockListAnswer(const IpAddress& answer);

// The networks of the maker's service hosts that country blocking never blocks. Empty unless
// configured, so that it exempts nothing by default. Thread-safe (the array has its lock on).
const IpNetworkArray& ServiceNetworks();
// Replaces the service networks by the entries (address[/bits] as ParseIpPrefix reads them).
// Returns the number of entries that did not parse; those are left out (and so match nothing),
// and the caller warns about them. Called at start, before the worker threads run.
[[nodiscard]] int SetServiceNetworks(const StringArray& entries);

// The product name written after "Diagnostic-Code: X-" in delivery status notifications.
// Thread-safe.
SharedString ProductNameText();
// Sets the product name text; the run routine does so once before the worker threads start.
// Thread-safe.
void SetProductNameText(const SharedString& text);

} // namespace brask
