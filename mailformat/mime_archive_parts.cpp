// The archive step of the parser: zip and RAR attachments are listed, and their entries become
// parts right after them. Extraction draws on one budget per top-level parse (nested archives
// and embedded messages share it), so a small message of nested archives cannot fill the
// temporary folder; once the budget is spent the entries are still listed, without files, so
// that their names and flags reach the attachment checks.
#include "foundation/ptr_array.h"
#include "foundation/status_codes.h"
#include "mailformat/archive_listing.h"
#include "mailformat/file_type_probe.h"
#include "mailformat/mail_message.h"
#include "mailformat/mime_parser.h"

namespace brask {
namespace {

// The detail of an entry's part from its flag word: the first of encrypted, method not
// supported and volume part that is set.
int32_t EntryDetail(int32_t flags) {
  if ((flags & kArchiveEntryEncrypted) != 0) {
    return 1;
  }
  if ((flags & kArchiveEntryMethodUnsupported) != 0) {
    return 2;
  }
  if ((flags & kArchiveEntryVolumePart) != 0) {
    return 3;
  }
  return 0;
}

} // namespace

void MimeParser::ListArchiveParts(MailMessage& message, uint64_t options) {
  for (uint32_t position = 1; position <= message.parts.Count() && position <= kMaxArchivePositions;
       ++position) {
    const MimePartInfo& archive = *message.parts.At(position);
    const bool isZip = archive.fileType == kFileTypeZip;
    // Parts taken over from an embedded message were listed by its own parse, which ran with
    // the same options: listing them again would repeat every entry and unpack it twice.
    if ((!isZip && archive.fileType != kFileTypeRar) || archive.kind == kPartFromEmbedded) {
      continue;
    }
    // Without kParseExtractArchives only nested archives are unpacked, to be listed in turn.
    // A parse that holds its cap of part files unpacks nothing more.
    int32_t mode =
        (options & kParseExtractArchives) != 0 ? kArchiveExtractAll : kArchiveExtractNested;
    if (partFiles_.Count() >= partFileLimit_) {
      mode = kArchiveExtractNone;
    }
    const SharedString archivePath = archive.Path();
    WideStringArray names;
    StringArray paths;
    IntArray flags;
    const SharedString noPassword;
    // The result only says why a listing ended; the entries listed before are kept either way.
    // An entry that could not be unpacked for want of a file or of room ends the parse's
    // verdict: the checks would see its name without its content.
    if (isZip) {
      const int32_t listed =
          ListZipArchive(archivePath, mode, false, noPassword, names, paths, flags, archiveBudget_);
      if (listed == kZipTempFileFailed || listed == kZipShortWrite) {
        unpackStatus_ = kStatusWalkCreateFile;
      }
    } else {
      const int32_t listed =
          ListRarArchive(archivePath, mode, false, noPassword, names, paths, flags, archiveBudget_);
      if (listed == kRarTempFileFailed || listed == kRarShortWrite) {
        unpackStatus_ = kStatusWalkCreateFile;
      }
    }
    for (uint32_t j = 1; j <= names.Count(); ++j) {
      MimePartInfo entry;
      entry.displayName = *names.At(j);
      const SharedString& path = *paths.At(j);
      entry.SetPath(path);
      entry.kind = isZip ? kPartInZip : kPartInRar;
      entry.detail = EntryDetail(*flags.At(j));
      entry.fileType = ProbeFileType(path);
      if (!path.IsEmpty()) {
        partFiles_.Append(path);
      }
      message.parts.InsertAt(position + j, entry);
    }
  }
}

} // namespace brask
