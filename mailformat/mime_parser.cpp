// The parser object's state and part files. See mime_parser.h.
#include "mailformat/mime_parser.h"

#include "foundation/path_helpers.h"
#include "foundation/status_codes.h"

namespace brask {

MimeParser::~MimeParser() {
  if (deletePartFiles_) {
    DeletePartFiles();
  }
}

void MimeParser::PushMultipart(const SharedString& boundary, int32_t type) {
  delimiters_.Append(boundary);
  multipartTypes_.Append(type);
}

void MimeParser::PopMultipart() {
  delimiters_.RemoveAt(delimiters_.Count());
  multipartTypes_.RemoveAt(multipartTypes_.Count());
}

void MimeParser::ClearMultiparts() {
  delimiters_.Clear();
  multipartTypes_.Clear();
}

int32_t MimeParser::CurrentMultipartType() const {
  const int32_t* type = multipartTypes_.Last();
  return type == nullptr ? kMultipartOther : *type;
}

void MimeParser::DeletePartFiles() {
  const uint32_t count = partFiles_.Count();
  for (uint32_t i = 1; i <= count; ++i) {
    (void)DeleteFileAt(*partFiles_.At(i)); // a file already gone is no error here
  }
  partFiles_.Clear();
}

void MimeParser::WritePartBytes(DiskFile& output, const void* bytes, int32_t n) {
  if (n > 0 && output.Write(bytes, n) != n && partStatus_ == kOk) {
    partStatus_ = kStatusWriteFile;
  }
}

} // namespace brask
