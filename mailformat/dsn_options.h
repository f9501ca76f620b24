// The option word of delivery status notifications and reports, and its bits. It sits beside the
// envelope because the sender's return option (RET, RFC 3461 section 4.3) is applied to it there;
// the notification and report builders of delivery read the rest.
#pragma once

#include "foundation/path_helpers.h"

#include <cstdint>

namespace brask {

// The option word of notifications and reports.
using DsnOptions = uint64_t;

// The return-content option is not applied and the notification is always written in the RFC
// 3464 form; its envelope sender is its From address.
inline constexpr DsnOptions kDsnNotesRule = uint64_t{1} << 24;
// The returned message is reduced to plain text.
inline constexpr DsnOptions kDsnPlainTextReturn = uint64_t{1} << 36;
// An expired message: a missing status code becomes "4.0.0" and the report speaks of repeated
// problems.
inline constexpr DsnOptions kDsnRepeatedProblem = uint64_t{1} << 42;
// Only the header block of the reported message is returned (the copy flag of CopyToTempFile).
inline constexpr DsnOptions kDsnReturnHeadersOnly = kMessageFlagHeaderOnly;
// The reported message is returned without its attachments.
inline constexpr DsnOptions kDsnReturnWithoutAttachments = uint64_t{1} << 44;

} // namespace brask
