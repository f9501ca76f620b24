// Removal of the BATV tag from a sender address.
#include "senderchecks/batv_tag.h"

#include <cstring>

namespace brask {

bool StripBatvTag(TextSlice& sender, SharedString& out) {
  static const TextSlice kPrefix = TextSlice::FromCString("prvs=");
  if (!sender.StartsWithNoCase(kPrefix)) {
    return false;
  }
  sender.Advance(kPrefix.length);
  const void* equals = sender.IsEmpty()
                           ? nullptr
                           : std::memchr(sender.pointer, '=', static_cast<size_t>(sender.length));
  if (equals == nullptr) {
    return false;
  }
  sender.Advance(static_cast<int32_t>(static_cast<const char*>(equals) - sender.pointer) + 1);
  out.Append(sender.pointer, sender.length);
  return true;
}

} // namespace brask
