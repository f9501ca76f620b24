// Parts that hold further files: a BinHex part decoded into its data fork while the walk stores
// it, and the files of the first TNEF attachment ("WINMAIL.DAT") unpacked after the walk, with
// the texts of a meeting request. See mime_parser.h.
#include "foundation/file_failure.h"
#include "foundation/path_helpers.h"
#include "foundation/status_codes.h"
#include "foundation/text_slice.h"
#include "mailformat/binhex_decoder.h"
#include "mailformat/mail_message.h"
#include "mailformat/mime_parser.h"
#include "mailformat/name_value_list.h"
#include "mailformat/tnef_decoder.h"

#include <algorithm>

namespace brask {
namespace {

// The message classes of a meeting request and of its cancellation, as TNEF texts.
constexpr char kMeetingRequestText[] = "PR_MESSAGE_CLASS:IPM.Schedule.Meeting.Request";
constexpr char kMeetingCanceledText[] = "PR_MESSAGE_CLASS:IPM.Schedule.Meeting.Canceled";

// File names of S/MIME data inside a TNEF attachment.
constexpr const char16_t* kSmimeExtensions[] = {u".p7m", u".p7s", u".p7c", u".p7z"};

// The detail of a TNEF file that holds S/MIME data.
constexpr int32_t kPartDetailSmimeInTnef = 5;

bool IsMeetingText(const SharedString& text) {
  const TextSlice slice(text);
  return slice.EqualsNoCaseExact(TextSlice::FromCString(kMeetingRequestText)) ||
         slice.EqualsNoCaseExact(TextSlice::FromCString(kMeetingCanceledText));
}

bool HasSmimeExtension(const WideString& name) {
  const WideSlice slice(name);
  return std::any_of(std::begin(kSmimeExtensions), std::end(kSmimeExtensions),
                     [&slice](const char16_t* extension) {
                       return slice.EndsWithNoCase(WideSlice::FromCString(extension));
                     });
}

uint64_t FileSizeAt(const SharedString& path) {
  DiskFile file(path);
  const uint64_t size = file.Open(kFileModeRead) ? file.Size() : 0;
  (void)file.Close();
  return size;
}

} // namespace

int MimeParser::StoreBinHexPart(const NameValueList& typePairs,
                                const NameValueList& dispositionPairs, MailMessage& message,
                                uint64_t options) {
  (void)options;
  DiskFile copy;
  if (const int created = CreatePartFile(copy); created != kOk) {
    SkipToDelimiter();
    return created;
  }
  SharedString line;
  bool delimiter = false;
  bool written = true;
  while (ReadPartLine(line, delimiter)) {
    if (!copy.WriteLine(line.Data(), line.Length())) {
      written = false;
      SkipToDelimiter();
      break;
    }
  }
  if (!FinishPartFile(copy)) {
    return kStatusWalkBinHexWrite; // FinishPartFile deleted the copy
  }
  if (!written) {
    (void)DeleteFileAt(copy.Path()); // no orphan file; nothing more to do when it is gone
    return kStatusWalkBinHexWrite;
  }

  // The run-length layer draws on the message's budget of expanded bytes, like inflated parts.
  SharedString dataFork;
  SharedString binHexName;
  if (DecodeBinHexFile(copy.Path(), dataFork, binHexName, inflateBudget_) != kOk) {
    StorePart(message, WideString(u"unknown.hqx"), copy.Path(), kPartAttachment);
    return kOk;
  }
  (void)DeleteFileAt(copy.Path()); // the decoded file replaces it
  const uint64_t size = FileSizeAt(dataFork);
  inflateBudget_ -= std::min(size, inflateBudget_);
  SharedString name;
  if (!dispositionPairs.GetValue(TextSlice("filename", 8), name) &&
      !typePairs.GetValue(TextSlice("name", 4), name)) {
    name = binHexName.IsBlank() ? SharedString("unknown.txt") : binHexName;
  }
  StorePart(message, PartFileName(name), dataFork, kPartAttachment);
  return kOk;
}

void MimeParser::UnpackFirstTnefPart(MailMessage& message) {
  const MimePartInfo* tnef = nullptr;
  for (uint32_t position = 1; position <= message.parts.Count() && tnef == nullptr; ++position) {
    if (message.parts.At(position)->kind == kPartTnef) {
      tnef = message.parts.At(position);
    }
  }
  if (tnef == nullptr) {
    return;
  }
  WideStringArray names;
  StringArray files;
  StringArray texts;
  const uint32_t room = partFileLimit_ - std::min(partFileLimit_, partFiles_.Count());
  // The decoder reads the part file and writes temporary files only: a file operation that
  // failed on the way means a lack of files or room, not a damaged stream.
  ForgetFileFailure();
  if (DecodeTnefFile(tnef->Path(), names, files, texts, room) == 0) {
    if (LastFileFailure().kind != FileFailureKind::kNone) {
      unpackStatus_ = kStatusWalkCreateFile;
    }
    return;
  }
  bool meeting = false;
  for (uint32_t i = 1; i <= texts.Count() && !meeting; ++i) {
    meeting = IsMeetingText(*texts.At(i));
  }
  if (meeting) {
    message.flags |= kMessageMeetingRequest;
    for (uint32_t i = 1; i <= texts.Count(); ++i) {
      message.meetingTexts.Append(*texts.At(i));
    }
  }
  for (uint32_t i = 1; i <= files.Count(); ++i) {
    const WideString& name = *names.At(i);
    MimePartInfo& part = StorePart(message, name, *files.At(i), kPartFromTnef);
    if (HasSmimeExtension(name)) {
      part.detail = kPartDetailSmimeInTnef;
      message.flags |= kMessageSmimeInTnef;
    }
  }
}

} // namespace brask
