// The value after a leading keyword of a protocol line.
#include "net/keyword_text.h"

namespace brask {

int TakeAfterKeyword(const SharedString& line, const TextSlice& keyword, SharedString& valueOut) {
  const TextSlice whole(line);
  if (whole.length < keyword.length || !whole.StartsWithNoCase(keyword)) {
    return 0;
  }
  SharedString value =
      SharedString::FromBytes(line.Data() + keyword.length, line.Length() - keyword.length);
  value.ChopCrLf();
  valueOut = value;
  return 1;
}

} // namespace brask
