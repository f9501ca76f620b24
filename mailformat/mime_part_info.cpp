// Stored part records. See mime_part_info.h.
#include "mailformat/mime_part_info.h"

#include "config/app_context.h"
#include "foundation/charset.h"
#include "foundation/disk_file.h"
#include "foundation/path_helpers.h"

namespace brask {

SharedString PartBytesInMemory::WrittenPath() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (released_ || !path_.IsEmpty()) {
    return path_;
  }
  AppContext* context = GetAppContext();
  DiskFile file;
  if (context == nullptr || !context->CreateTempFile(file)) {
    // No name from the scheme of the temporary files, so no later temporary file takes it.
    path_ = FolderPath(context == nullptr ? SharedString("/") : context->GetTempFolder()) +
            "unwritten-part";
    return path_;
  }
  const auto n = static_cast<int32_t>(bytes_.size());
  const bool written = file.Write(bytes_.data(), n) == n;
  if (!file.Close() || !written) {
    (void)DeleteFileAt(file.Path());
  } else {
    made_ = true;
  }
  path_ = file.Path();
  std::string().swap(bytes_);
  return path_;
}

void PartBytesInMemory::Release() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!released_ && made_) {
    (void)DeleteFileAt(path_); // a file already gone is no error here
  }
  released_ = true;
  std::string().swap(bytes_);
}

MimePartInfo MimePartInfo::FromNameAndPath(const WideString& name, const SharedString& path) {
  MimePartInfo part;
  part.displayName = name;
  part.SetPath(path);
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
