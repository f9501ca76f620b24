// MimePartInfo: one part of a message stored as a file of its own (the record only names the
// file; whoever created it owns it), and MimePartArray, the parts in the order found. A small
// part may be held in memory by the parser instead (PartBytesInMemory): its file is written the
// first time a reader asks for the path, so a part nothing opens costs no file at all.
//
// Plain records with value semantics; a list belongs to one thread at a time. Path may be called
// from several threads at once, also on copies of one record.
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace brask {

// Kinds of stored parts.
enum : int32_t {
  kPartAttachment = 0,         // ordinary attachment
  kPartLargeText = 1,          // text body too large to load, kept as "NoteText.txt"
  kPartTnef = 2,               // TNEF attachment ("WINMAIL.DAT")
  kPartFromTnef = 3,           // file unpacked from a TNEF attachment
  kPartHtmlBody = 4,           // HTML body file (the body is also loaded)
  kPartHtmlInline = 5,         // inline part of the HTML body (images)
  kPartEmbeddedMessage = 6,    // message/rfc822
  kPartFromEmbedded = 7,       // part taken over from a parsed embedded message
  kPartHeadersOnly = 8,        // header-only embedded message
  kPartDeliveryStatus = 9,     // message/delivery-status
  kPartSmime = 10,             // S/MIME signature or enveloped data
  kPartWholeMessage = 11,      // copy of the whole message file
  kPartDispositionNotice = 12, // message/disposition-notification
  kPartInZip = 13,             // file listed inside a zip attachment
  kPartInRar = 14,             // file listed inside a RAR attachment
  kPartUuencoded = 15,         // uuencoded file found at the start of a stored part
  kPartSmimeEntity = 16,       // signed or encrypted entity stored for verification
};

// The kind or detail argument that stands for every value.
constexpr int32_t kAnyPartValue = 2147483647;
// The detail of a calendar part.
constexpr int32_t kPartDetailCalendar = 4;

// The decoded bytes of a part that has no file yet, shared by the part record (and its copies)
// and the parser that made it. WrittenPath writes the part file on first use, in the temporary
// folder under a temporary-file name as every part file; Release (the parser's clean-up)
// deletes the file once written and drops the bytes.
class PartBytesInMemory {
public:
  explicit PartBytesInMemory(std::string bytes) : bytes_(std::move(bytes)) {}

  PartBytesInMemory(const PartBytesInMemory&) = delete;
  PartBytesInMemory& operator=(const PartBytesInMemory&) = delete;

  // The part file, written now when it is not yet. When it cannot be made or written completely,
  // a path that names no file (the reader then fails to open it as for any missing part file);
  // empty after Release when it was never written.
  SharedString WrittenPath();
  // Deletes the part file when it was written and drops the bytes.
  void Release();

private:
  std::mutex mutex_;
  std::string bytes_;
  SharedString path_;
  bool made_ = false; // path_ names the complete part file
  bool released_ = false;
};

struct MimePartInfo {
  WideString displayName;          // file name shown for the part
  SharedString contentId;          // Content-ID
  SharedString contentDescription; // Content-Description
  SharedString contentLocation;    // Content-Location
  SharedString calendarMethod;     // "method" parameter of a calendar part
  int32_t kind = kPartAttachment;
  int32_t detail = 0;   // 4 calendar, 5 S/MIME file from TNEF, archive entry value, else 0
  int32_t fileType = 0; // file-type code of the content probe, 0 when not probed

  MimePartInfo() = default;
  MimePartInfo(const MimePartInfo& other) = default;
  MimePartInfo& operator=(const MimePartInfo& other) = default;

  // The file holding the decoded part (empty when the part has none). A part held in memory
  // gets its part file written here first.
  SharedString Path() const { return inMemory_ ? inMemory_->WrittenPath() : path_; }

  // True when the part has no file and no bytes that would become one.
  bool HasNoFile() const { return inMemory_ == nullptr && path_.IsEmpty(); }

  // Names the file holding the part (a part held in memory is then no longer).
  void SetPath(const SharedString& path) {
    path_ = path;
    inMemory_.reset();
  }

  // Takes the part's bytes held in memory (see PartBytesInMemory) in place of a file.
  void SetBytesInMemory(std::shared_ptr<PartBytesInMemory> bytes) {
    path_ = SharedString();
    inMemory_ = std::move(bytes);
  }

  // A part of kind 0 with that name and path; the other texts empty, detail and type 0.
  static MimePartInfo FromNameAndPath(const WideString& name, const SharedString& path);
  // FromNameAndPath with the file name and extension of the path (folders dropped) as name.
  static MimePartInfo FromPath(const SharedString& path);
  // Copies all members of other (nothing for itself).
  void Assign(const MimePartInfo& other);

private:
  SharedString path_;                           // the file holding the decoded part
  std::shared_ptr<PartBytesInMemory> inMemory_; // or the bytes that become it on first use
};

class MimePartArray : public PtrArray<MimePartInfo> {
public:
  MimePartArray() = default;
  MimePartArray(const MimePartArray& source) = default;
  ~MimePartArray() override = default;
};

} // namespace brask
