// The parser object's state and part files. See mime_parser.h.
#include "mailformat/mime_parser.h"

#include "foundation/path_helpers.h"
#include "foundation/status_codes.h"

namespace brask {

// With deletion on, file paths held by a MailMessage stop being usable here, so the record must be
// used before its parser goes.
MimeParser::~MimeParser() {
  if (deletePartFiles_) {
    DeletePartFiles();
  }
}

// The two arrays are parallel and must change together, as they do in PopMultipart and
// ClearMultiparts.
void MimeParser::PushMultipart(const SharedString& boundary, int32_t type) {
  delimiters_.Append(boundary);
  multipartTypes_.Append(type);
}

void MimeParser::PopMultipart() {
  // Positions count from 1, so Count() is the innermost level; one must be open.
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
  for (const std::shared_ptr<PartBytesInMemory>& part : partsInMemory_) {
    part->Release();
  }
  partsInMemory_.clear();
}

void MimeParser::WritePartBytes(DiskFile& output, const void* bytes, int32_t n) {
  if (n <= 0) {
    return;
  }
  if (memoryBody_ != nullptr) {
    // Reaching the limit already counts as too large: with a limit of 100, 90 bytes held and 10
    // more go to a file.
    if (memoryBody_->size() + static_cast<size_t>(n) < memoryLimit_) {
      memoryBody_->append(static_cast<const char*>(bytes), static_cast<size_t>(n));
      return;
    }
    // On success the new bytes follow the moved ones into output below.
    if (!MoveBodyToFile(output)) {
      return;
    }
  }
  if (!output.IsOpen()) {
    // The first failure is kept, so a status set by MoveBodyToFile survives later writes.
    if (partStatus_ == kOk) {
      partStatus_ = kStatusWriteFile;
    }
    return;
  }
  if (output.Write(bytes, n) != n && partStatus_ == kOk) {
    partStatus_ = kStatusWriteFile;
  }
}

bool MimeParser::MoveBodyToFile(DiskFile& output) {
  std::string& body = *memoryBody_;
  // Must come before the WritePartBytes call below, which would otherwise append the body to
  // itself in memory.
  memoryBody_ = nullptr;
  if (const int created = CreatePartFile(output); created != kOk) {
    if (partStatus_ == kOk) {
      partStatus_ = created;
    }
    return false;
  }
  WritePartBytes(output, body.data(), static_cast<int32_t>(body.size()));
  body.clear();
  return true;
}

} // namespace brask
