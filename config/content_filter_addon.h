// Whether the separately installed content-filter add-on is present and enabled. Both programs
// ask: the server's inbound pipeline before it hands a message to the add-on, the administration
// program to show the add-on's pages. The add-on records itself in two registry values (the
// registry stand-in of config/app_context.h), each a 32-bit number:
//   HKEY_LOCAL_MACHINE\SOFTWARE\Tarnwick\BRASKFilter\ContentFilter  "Enabled"
//   HKEY_LOCAL_MACHINE\SOFTWARE\Tarnwick\BRASKFilter                "BRASKFilterPresent"
// A missing value, or one that is not a decimal number, counts as 0.
#pragma once

#include <cstdint>

namespace brask {

// 1 when "AdminBRFQueryStatus" of the current AppContext's store is 1 (the add-on is taken as
// present without looking), else the answer of ProbeContentFilterAddOn. That answer is kept
// while the registry file stays the same file in the same version (FileStamp::IsSameVersionAs of
// foundation/file_stamp.h) and had not been changed for two seconds when it was read, so a call
// costs one file lookup instead of two reads of the file (and a missing file gives 0 at once);
// any change to the file is seen at the next call. Needs a current AppContext with an open
// store; any thread.
int32_t IsContentFilterAddOnEnabled();

// 1 when either registry value equals 1, else 0. Reads the registry stand-in on every call; any
// thread.
int32_t ProbeContentFilterAddOn();

} // namespace brask
