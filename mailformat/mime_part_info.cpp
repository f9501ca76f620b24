// Stored part records. See mime_part_info.h.
#include "mailformat/mime_part_info.h"

#include "foundation/charset.h"
#include "foundation/path_helpers.h"

namespace brask {

MimePartInfo MimePartInfo::FromNameAndPath(const WideString& name, const SharedString& path) {
  MimePartInfo part;
  part.displayName = name;
  part.path = path;
  return part;
}

MimePartInfo MimePartInfo::FromPath(const SharedString& path) {
  return FromNameAndPath(AnsiToWide(FileNameOfPath(path)), path);
}

void MimePartInfo::Assign(const MimePartInfo& other) {
  if (this != &other) {
    *this = other;
  }
}

} // namespace brask
