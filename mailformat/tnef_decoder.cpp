// The TNEF attribute reader and MAPI property lists ([MS-OXTNEF] sections 2.1.3.1 to 2.1.3.4),
// the naming of unpacked attachments and DecodeTnefFile. See tnef_decoder.h.
#include "mailformat/tnef_decoder.h"

#include "config/app_context.h"
#include "foundation/charset.h"
#include "foundation/date_time.h"
#include "foundation/path_helpers.h"
#include "mailformat/mime_parser.h"

#include <cstring>

namespace brask {
namespace {

// Unpacks a TNEF stream into temporary files, attachment names and a few descriptive texts.
// DecodeTnefFile finds the signature in a file and hands the stream to a reader, which walks the
// checksummed attributes and descends into property lists, string values and embedded messages,
// the last of which start the same walk one level deeper. All levels share one stream, one set of
// result arrays and one charset, so results from nested messages land beside the outer ones. Any
// malformed part makes the whole decode fail, and the files written so far are then deleted.
constexpr uint8_t kSignature[4] = {0x78, 0x9F, 0x3E, 0x22}; // 0x223E9F78 little-endian

// Attribute levels and identifiers.
constexpr uint8_t kLevelAttachment = 2;
// The upper 16 bits of an attribute identifier are its data type and the lower 16 its number: here
// type 6, number 0x800F.
constexpr uint32_t kAttAttachData = 0x0006800F;
constexpr uint32_t kAttAttachRendData = 0x00069002;
constexpr uint32_t kAttMsgProps = 0x00069003;
constexpr uint32_t kAttRecipTable = 0x00069004;
constexpr uint32_t kAttAttachment = 0x00069005;
constexpr uint32_t kAttOemCodepage = 0x00069007;
constexpr uint32_t kAttTnefVersion = 0x00089006;
// Compared with the upper half of the identifier, so one test covers every date attribute whatever
// its number.
constexpr uint32_t kAttributeTypeDate = 0x0003;
// An attAttachData of this length is not stored.
constexpr uint32_t kSkippedAttachDataLength = 26;

// MAPI property types.
enum : uint32_t {
  kPtI2 = 2,
  kPtLong = 3,
  kPtR4 = 4,
  kPtDouble = 5,
  kPtCurrency = 6,
  kPtAppTime = 7,
  kPtBoolean = 11,
  kPtObject = 13,
  kPtI8 = 20,
  kPtString8 = 30,
  kPtUnicode = 31,
  kPtSysTime = 64,
  kPtClsid = 72,
  kPtBinary = 258,
  // A flag added to a base type: 0x101E is a multi-valued kPtString8, whose values are preceded by
  // a count.
  kMultiValued = 0x1000,
};

// Properties used.
constexpr uint32_t kTagMessageClass8 = 0x001A001E;
// Same property as the tag above, in UTF-16: the upper half 0x001A is the property id, the lower
// half 0x001F is 31, kPtUnicode.
constexpr uint32_t kTagMessageClassW = 0x001A001F;
constexpr uint32_t kTagStartDate = 0x00600040;
constexpr uint32_t kTagEndDate = 0x00610040;
constexpr uint32_t kTagDisplayName8 = 0x3001001E;
constexpr uint32_t kTagDisplayNameW = 0x3001001F;
constexpr uint32_t kTagLongFileName8 = 0x3707001E;
constexpr uint32_t kTagLongFileNameW = 0x3707001F;
constexpr uint32_t kLidWhere = 0x0002;

// PSETID_Meeting {6ED8DA90-450B-101B-98DA-00AA003F1305} and IID_IMessage
// {00020307-0000-0000-C000-000000000046} as they stand in the stream.
constexpr uint8_t kPsetidMeeting[16] = {0x90, 0xDA, 0xD8, 0x6E, 0x0B, 0x45, 0x1B, 0x10,
                                        0x98, 0xDA, 0x00, 0xAA, 0x00, 0x3F, 0x13, 0x05};
// Compared byte for byte with the stream, where the first three GUID fields are little-endian:
// 00020307 stands as 07 03 02 00, while the last eight bytes keep their written order.
constexpr uint8_t kIidIMessage[16] = {0x07, 0x03, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                      0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// Windows code pages 1250..1257 and their charset codes.
constexpr uint32_t kFirstCodePage = 1250;
constexpr uint32_t kLastCodePage = 1257;

// Rounds up to a multiple of 4, the alignment of variable-length values: 5 gives 8, 4 stays 4. In
// 64 bits a 32-bit length close to its maximum cannot wrap to a small number.
uint64_t Padded(uint64_t n) {
  return (n + 3) & ~uint64_t{3};
}

// The names of one attAttachment property list.
struct AttachmentNames {
  WideString displayWide;
  WideString longWide;
  SharedString display8;
  SharedString long8;
};

// One string value as both an 8-bit and a UTF-16 text (joined over the values of a multi-valued
// property).
struct StringValue {
  SharedString narrow;
  WideString wide;
};

// Holds references to the caller's arrays and charset, so results appear there as they are found,
// even when the read fails later. The caller's objects must outlive the reader.
class TnefReader {
public:
  TnefReader(TnefStream& stream, WideStringArray& names, StringArray& files, StringArray& texts,
             int32_t& charset, uint32_t maxFiles)
      : stream_(stream), names_(names), files_(files), texts_(texts), charset_(charset),
        maxFiles_(maxFiles) {}

  bool ReadStream(uint64_t byteLimit, int32_t depth);

private:
  bool HandleAttribute(uint8_t level, uint32_t id, uint32_t length, int32_t depth);
  bool StoreAttachData(uint32_t length);
  bool ReadPropertyList(AttachmentNames* names, int32_t depth);
  bool ReadProperty(AttachmentNames* names, int32_t depth);
  bool ReadStrings(uint32_t type, uint32_t count, bool keep, StringValue& valueOut);
  bool ReadObjects(uint32_t count, int32_t depth);
  void UseString(uint32_t tag, bool where, const StringValue& value, AttachmentNames* names);
  void AddDateTexts(const char* prefix, uint64_t fileTime);
  void NameLastFile(const AttachmentNames& names);

  TnefStream& stream_;
  WideStringArray& names_;
  StringArray& files_;
  StringArray& texts_;
  int32_t& charset_;
  uint32_t maxFiles_;
};

// Reads one complete TNEF stream from the current position: signature, then attributes until the
// data end. It calls itself through ReadObjects for embedded messages, and the depth limit keeps a
// deeply nested file from exhausting the stack. At least one whole attribute is required,
// otherwise the result is false.
bool TnefReader::ReadStream(uint64_t byteLimit, int32_t depth) {
  if (depth > kMaxTnefNesting) {
    return false;
  }
  const uint64_t start = stream_.Position();
  const bool bounded = byteLimit != kTnefNoLimit;
  if (bounded) {
    stream_.PushBound(byteLimit);
  }
  bool ok = false;
  uint8_t head[6];
  // Six bytes are taken: the four of the signature and two more that are read past without being
  // examined.
  if (stream_.Read(head, 6) && std::memcmp(head, kSignature, 4) == 0) {
    uint8_t attribute[9];
    ok = stream_.Read(attribute, 9);
    while (ok) {
      const uint8_t level = attribute[0];
      // The nine header bytes are the level, a 4-byte identifier and a 4-byte length, both
      // little-endian. The top byte is widened before its shift, since shifting it as a signed int
      // could reach the sign bit.
      const uint32_t id = static_cast<uint32_t>(attribute[1]) | (attribute[2] << 8) |
                          (attribute[3] << 16) | (static_cast<uint32_t>(attribute[4]) << 24);
      const uint32_t length = static_cast<uint32_t>(attribute[5]) | (attribute[6] << 8) |
                              (attribute[7] << 16) | (static_cast<uint32_t>(attribute[8]) << 24);
      // The 2 stands for the checksum behind the data. The 64-bit sum keeps a length of 0xFFFFFFFF
      // from wrapping to 1 and passing the test.
      if (uint64_t{length} + 2 > stream_.Remaining()) {
        ok = false;
        break;
      }
      // The bound confines the handler to this attribute's data, so a wrong inner count cannot
      // make it read into the next attribute.
      stream_.PushBound(length);
      stream_.PushSum();
      // A handler must use up exactly the attribute's length; leftover bytes count as damage. The
      // sum and the bound are popped before the result is judged, so that they stay balanced on
      // failure too.
      ok = HandleAttribute(level, id, length, depth) && stream_.Remaining() == 0;
      const uint32_t sum = stream_.PopSum();
      stream_.PopBound();
      uint16_t checksum = 0;
      // The checksum is the sum of the data bytes modulo 65536. It is read after both pops, and so
      // lies outside the bound and the sum.
      if (!ok || !stream_.ReadU16(checksum) || checksum != (sum & 0xFFFF)) {
        ok = false;
        break;
      }
      // A tail shorter than a nine-byte header is taken as the end of the stream, not as an error.
      if ((bounded && stream_.Position() - start >= byteLimit) || stream_.Remaining() < 9) {
        break; // the stream has ended
      }
      ok = stream_.Read(attribute, 9);
    }
  }
  if (bounded) {
    stream_.PopBound();
  }
  return ok;
}

// Must consume the attribute's whole length when it returns true, because ReadStream rejects any
// remainder. Attributes of no interest are skipped, while those with a fixed layout are still
// checked for their length.
bool TnefReader::HandleAttribute(uint8_t level, uint32_t id, uint32_t length, int32_t depth) {
  if (id == kAttAttachData) {
    if (level == kLevelAttachment && length != kSkippedAttachDataLength) {
      return StoreAttachData(length);
    }
    return stream_.Skip(length);
  }
  // Tested before the switch because it matches a type and not a single identifier.
  if ((id >> 16) == kAttributeTypeDate) {
    return length == 14 && stream_.Skip(14);
  }
  switch (id) {
  case kAttAttachRendData:
    return length == 14 && stream_.Skip(14);
  case kAttMsgProps:
    // Without a names object, display and file names in the message's own properties are ignored;
    // message class, dates and the meeting place are still collected.
    return ReadPropertyList(nullptr, depth);
  case kAttRecipTable: {
    uint32_t rows = 0;
    // Each row is a property list that starts with a 4-byte count, so a row number the data cannot
    // hold is refused before the loop.
    if (!stream_.ReadU32(rows) || uint64_t{rows} * 4 > stream_.Remaining()) {
      return false;
    }
    for (uint32_t i = 0; i < rows; ++i) {
      if (!ReadPropertyList(nullptr, depth)) {
        return false;
      }
    }
    return true;
  }
  case kAttAttachment: {
    AttachmentNames names;
    // The check for leftover bytes comes before naming, so a damaged list adds no name.
    if (!ReadPropertyList(&names, depth) || stream_.Remaining() != 0) {
      return false;
    }
    NameLastFile(names);
    return true;
  }
  case kAttOemCodepage: {
    uint32_t codePage = 0;
    if (length != 8 || !stream_.ReadU32(codePage) || !stream_.Skip(4)) {
      return false;
    }
    // Code page 1252 becomes kCharsetWindows1250 + 2. The result applies to 8-bit attachment names
    // read after this attribute, so names that come earlier are decoded with the previous charset.
    charset_ = codePage >= kFirstCodePage && codePage <= kLastCodePage
                   ? static_cast<int32_t>(kCharsetWindows1250 + (codePage - kFirstCodePage))
                   : static_cast<int32_t>(kCharsetOtherCodePage);
    return true;
  }
  case kAttTnefVersion:
    return length == 4 && stream_.Skip(4);
  default:
    return stream_.Skip(length);
  }
}

// Copies the attribute's data to a new temporary file. Reaching maxFiles is a failure and not a
// truncation: the whole decode then returns 0.
bool TnefReader::StoreAttachData(uint32_t length) {
  if (files_.Count() >= maxFiles_) {
    return false;
  }
  AppContext* context = GetAppContext();
  DiskFile file;
  if (context == nullptr || !context->CreateTempFile(file)) {
    return false;
  }
  files_.Append(file.Path()); // listed at once, so that a failure deletes it
  const bool copied = stream_.CopyTo(file, length);
  // Close runs first so that the file is closed even when the copy failed; a failed close also
  // counts, as data may not have reached the disk.
  return file.Close() && copied;
}

bool TnefReader::ReadPropertyList(AttachmentNames* names, int32_t depth) {
  uint32_t count = 0;
  // The smallest property is a tag and one 4-byte value.
  if (!stream_.ReadU32(count) || uint64_t{count} * 8 > stream_.Remaining()) {
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (!ReadProperty(names, depth)) {
      return false;
    }
  }
  return true;
}

// Reads one property: tag, for named properties the name, a count where the type has one, then the
// values. It has to consume exactly the property's bytes, because the next tag follows directly
// and nothing marks its start.
bool TnefReader::ReadProperty(AttachmentNames* names, int32_t depth) {
  uint32_t tag = 0;
  if (!stream_.ReadU32(tag)) {
    return false;
  }
  const uint32_t type = tag & 0xFFFF;
  const uint32_t propertyId = tag >> 16;
  bool where = false;
  // Identifiers in this range are named properties: a GUID, a kind and a value stand between tag
  // and data. The number in the tag is assigned per stream, so the property is recognised by GUID
  // and value instead.
  if (propertyId >= 0x8000 && propertyId <= 0xFFFE) {
    uint8_t guid[16];
    uint32_t kind = 0;
    uint32_t value = 0;
    if (!stream_.Read(guid, 16) || !stream_.ReadU32(kind) || !stream_.ReadU32(value)) {
      return false;
    }
    // With kind 0 the value is itself the numeric name; with any other kind it is the byte length
    // of a name that follows, padded to 4.
    if (kind == 0) {
      where = value == kLidWhere && std::memcmp(guid, kPsetidMeeting, 16) == 0;
    } else if (!stream_.Skip(Padded(value))) { // the UTF-16 name, not used
      return false;
    }
  }
  const uint32_t base = type & ~uint32_t{kMultiValued};
  const bool multi = (type & kMultiValued) != 0;
  uint32_t count = 1;
  // Strings, binaries and objects carry a count even when single-valued; the other single-valued
  // types have none and keep the count of 1.
  if (multi || type == kPtObject || type == kPtString8 || type == kPtUnicode || type == kPtBinary) {
    if (!stream_.ReadU32(count)) {
      return false;
    }
  }
  uint64_t fixedSize = 0;
  switch (type) {
  case kPtI2:
  case kPtLong:
  case kPtR4:
  case kPtBoolean:
  case kMultiValued | kPtLong:
  case kMultiValued | kPtR4:
    fixedSize = 4;
    break;
  case kMultiValued | kPtI2:
    fixedSize = 2;
    break;
  case kPtDouble:
  case kPtCurrency:
  case kPtAppTime:
  case kPtI8:
  case kMultiValued | kPtDouble:
  case kMultiValued | kPtCurrency:
  case kMultiValued | kPtAppTime:
  case kMultiValued | kPtI8:
    fixedSize = 8;
    break;
  case kPtClsid:
  case kMultiValued | kPtClsid:
    fixedSize = 16;
    break;
  case kPtSysTime:
  case kMultiValued | kPtSysTime: {
    uint64_t fileTime = 0;
    // A multi-valued time is accepted when it holds a single value; more values fail the decode.
    if (count != 1 || !stream_.ReadU64(fileTime)) {
      return false;
    }
    if (tag == kTagStartDate) {
      AddDateTexts("PR_START_DATE:", fileTime);
    } else if (tag == kTagEndDate) {
      AddDateTexts("PR_END_DATE:", fileTime);
    }
    return true;
  }
  case kPtString8:
  case kPtUnicode:
  case kPtBinary:
  case kMultiValued | kPtString8:
  case kMultiValued | kPtUnicode:
  case kMultiValued | kPtBinary: {
    where = where && (base == kPtString8 || base == kPtUnicode);
    // Decides before reading whether the text is wanted, so that other strings and all binaries
    // are skipped without being buffered. Names are matched by property id alone, which covers the
    // 8-bit, UTF-16 and multi-valued forms.
    const bool keep =
        base != kPtBinary && (where || tag == kTagMessageClass8 || tag == kTagMessageClassW ||
                              (names != nullptr && ((tag >> 16) == (kTagDisplayName8 >> 16) ||
                                                    (tag >> 16) == (kTagLongFileName8 >> 16))));
    StringValue value;
    if (!ReadStrings(base, count, keep, value)) {
      return false;
    }
    if (keep) {
      // The multi-valued flag is removed so that 0x3001101E is handled as 0x3001001E.
      UseString(tag & ~uint32_t{kMultiValued}, where, value, names);
    }
    return true;
  }
  case kPtObject:
    return ReadObjects(count, depth);
  default:
    return false; // a type whose layout is not known: the rest cannot be read
  }
  // A 32-bit count times at most 16 fits easily in 64 bits, so the product cannot wrap below the
  // remaining size.
  if (uint64_t{count} * fixedSize > stream_.Remaining()) {
    return false;
  }
  return stream_.Skip(uint64_t{count} * fixedSize);
}

// Reads count values, each a 4-byte length and its padded bytes, and appends the texts to both
// forms of valueOut without a separator. With keep false the values are checked and skipped, and
// valueOut stays as it was.
bool TnefReader::ReadStrings(uint32_t type, uint32_t count, bool keep, StringValue& valueOut) {
  if (uint64_t{count} * 4 > stream_.Remaining()) {
    return false;
  }
  std::vector<uint8_t> bytes;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t length = 0;
    if (!stream_.ReadU32(length) || Padded(length) > stream_.Remaining()) {
      return false;
    }
    if (!keep) {
      if (!stream_.Skip(Padded(length))) {
        return false;
      }
      continue;
    }
    // Caps the memory a single value can claim. The part beyond the cap is still skipped below, so
    // the stream stays in step.
    const uint32_t kept = length < static_cast<uint32_t>(kMaxTnefTextBytes)
                              ? length
                              : static_cast<uint32_t>(kMaxTnefTextBytes);
    if (kept == 0) {
      // An empty string adds nothing (and an empty buffer has no bytes to search).
      if (!stream_.Skip(Padded(length))) {
        return false;
      }
      continue;
    }
    bytes.resize(kept);
    // The skip covers both the cut-off part and the padding: a length of 5 kept whole leaves 8 - 5
    // = 3 bytes.
    if (!stream_.Read(bytes.data(), kept) || !stream_.Skip(Padded(length) - kept)) {
      return false;
    }
    if (type == kPtString8) {
      // A zero-terminated 8-bit text, used as it stands and widened from the ANSI code page.
      const auto* text = reinterpret_cast<const char*>(bytes.data());
      const void* zero = std::memchr(text, 0, kept);
      const int32_t n = zero == nullptr
                            ? static_cast<int32_t>(kept)
                            : static_cast<int32_t>(static_cast<const char*>(zero) - text);
      const SharedString narrow = SharedString::FromBytes(text, n);
      valueOut.narrow += narrow;
      valueOut.wide += AnsiToWide(narrow);
    } else {
      // UTF-16LE up to its zero character, used as it stands and converted to the ANSI code page.
      WideString wide;
      // Steps over whole 2-byte units; the condition drops an odd last byte instead of reading
      // past the buffer.
      for (uint32_t j = 0; j + 1 < kept; j += 2) {
        const auto ch = static_cast<char16_t>(bytes[j] | (bytes[j + 1] << 8));
        if (ch == 0) {
          break;
        }
        wide.AppendChar(ch);
      }
      valueOut.narrow += WideToAnsi(wide);
      valueOut.wide += wide;
    }
  }
  return true;
}

bool TnefReader::ReadObjects(uint32_t count, int32_t depth) {
  // Each value holds at least its length and an interface identifier.
  if (uint64_t{count} * 20 > stream_.Remaining()) {
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t length = 0;
    uint8_t iid[16];
    // The length includes the 16-byte interface identifier, so a smaller one would make the
    // subtraction below wrap round.
    if (!stream_.ReadU32(length) || length < 16 || Padded(length) > stream_.Remaining() ||
        !stream_.Read(iid, 16)) {
      return false;
    }
    const uint64_t dataLength = length - 16;
    if (std::memcmp(iid, kIidIMessage, 16) == 0) {
      // An embedded message: a complete TNEF stream inside the object's bytes.
      stream_.PushBound(dataLength);
      // ReadStream may stop with a short tail left; skipping the rest of the bound puts the stream
      // at the end of the object's data.
      const bool ok = ReadStream(dataLength, depth + 1) && stream_.Skip(stream_.Remaining());
      stream_.PopBound();
      if (!ok) {
        return false;
      }
    } else if (!stream_.Skip(dataLength)) {
      return false;
    }
    // The padding lies outside the object's length, hence after the bound is gone: a length of 21
    // is followed by 3 bytes.
    if (!stream_.Skip(Padded(length) - length)) {
      return false;
    }
  }
  return true;
}

// Sorts a kept string into the texts or into the attachment's names. The meeting place is tested
// first because its tag number says nothing about it. A repeated name property replaces the
// earlier value.
void TnefReader::UseString(uint32_t tag, bool where, const StringValue& value,
                           AttachmentNames* names) {
  if (where) {
    (void)texts_.AddIfAbsent(ConcatCStrString("LID_WHERE:", value.narrow));
  } else if (tag == kTagMessageClass8 || tag == kTagMessageClassW) {
    (void)texts_.AddIfAbsent(ConcatCStrString("PR_MESSAGE_CLASS:", value.narrow));
  } else if (names != nullptr) {
    switch (tag) {
    case kTagDisplayName8:
      names->display8 = value.narrow;
      break;
    case kTagDisplayNameW:
      names->displayWide = value.wide;
      break;
    case kTagLongFileName8:
      names->long8 = value.narrow;
      break;
    case kTagLongFileNameW:
      names->longWide = value.wide;
      break;
    default:
      break;
    }
  }
}

// Adds the time in local time, with the same clock text behind two date formats. A time that
// cannot be converted is left out and does not fail the decode.
void TnefReader::AddDateTexts(const char* prefix, uint64_t fileTime) {
  CalendarDate utcDate;
  TimeOfDay utcTime;
  if (!DateTimeFromFileTime(utcDate, utcTime, fileTime)) {
    return;
  }
  CalendarDate date;
  TimeOfDay time;
  ConvertUtcToLocal(utcDate, utcTime, date, time);
  const SharedString clock = ConcatCStrString(" ", FormatTimeOfDay(time, 1));
  SharedString iso = ConcatCStrString(prefix, FormatCalendarDate(date, 2));
  iso += clock;
  SharedString dotted = ConcatCStrString(prefix, FormatCalendarDate(date, 4));
  dotted += clock;
  (void)texts_.AddIfAbsent(iso);
  (void)texts_.AddIfAbsent(dotted);
}

// Adds a name when there are fewer names than files. An attachment whose data were skipped added
// no file, so with 2 files and 2 names its property list adds nothing and the pairing by position
// holds.
void TnefReader::NameLastFile(const AttachmentNames& names) {
  if (names_.Count() >= files_.Count()) {
    return; // this attachment's data were not stored
  }
  const WideString candidates[] = {
      StripControlChars(names.displayWide),
      StripControlChars(names.longWide),
      StripControlChars(DecodeCharset(names.display8, charset_)),
      StripControlChars(DecodeCharset(names.long8, charset_)),
  };
  // The first candidate that is not blank wins. The UTF-16 names come first as they need no
  // charset; the 8-bit ones depend on the code page read so far.
  for (const WideString& name : candidates) {
    if (!name.IsBlank()) {
      names_.Append(name);
      return;
    }
  }
  names_.Append(WideString(u"unknown.tnef"));
}

// The position of the first signature in the file, read in 16 KB blocks (a signature may straddle
// two blocks). Returns false when there is none.
bool FindSignature(DiskFile& file, uint64_t& offsetOut) {
  // Three extra bytes make room for the tail of the previous block in front of a full read.
  std::vector<uint8_t> block(16384 + 3);
  uint64_t blockStart = 0; // file offset of block[0]
  int32_t carried = 0;
  while (true) {
    const int32_t got = file.ReadRaw(block.data() + carried, 16384);
    if (got <= 0) {
      return false;
    }
    const int32_t n = carried + got;
    for (int32_t i = 0; i + 4 <= n; ++i) {
      if (block[i] == kSignature[0] && std::memcmp(&block[i], kSignature, 4) == 0) {
        offsetOut = blockStart + static_cast<uint64_t>(i);
        return true;
      }
    }
    // The last three bytes were too few to test as a start, so they move to the front. After a
    // first full block, positions 0 to 16380 are done, bytes 16381 to 16383 are carried, and
    // blockStart becomes 16381.
    carried = n < 3 ? n : 3;
    std::memmove(block.data(), block.data() + n - carried, static_cast<size_t>(carried));
    blockStart += static_cast<uint64_t>(n - carried);
  }
}

} // namespace

// Returns 1 or 0. On 0 the temporary files made so far still exist and stand in files; deleting
// them is left to the caller.
int ReadTnefAttributes(TnefStream& stream, uint64_t byteLimit, WideStringArray& names,
                       StringArray& files, StringArray& texts, int32_t& charsetInOut, int32_t depth,
                       uint32_t maxFiles) {
  TnefReader reader(stream, names, files, texts, charsetInOut, maxFiles);
  return reader.ReadStream(byteLimit, depth) ? 1 : 0;
}

// Decodes into local names and files first, so the caller's two lists receive entries only after a
// complete success; from then on the temporary files are the caller's to delete.
int DecodeTnefFile(const SharedString& path, WideStringArray& namesOut, StringArray& partFilesOut,
                   StringArray& textsOut, uint32_t maxFiles) {
  DiskFile file(path);
  if (!file.Open(kFileModeRead)) {
    return 0;
  }
  WideStringArray names;
  StringArray files;
  uint64_t offset = 0;
  int result = 0;
  if (FindSignature(file, offset)) {
    TnefStream stream(file);
    // Applies until the stream states a code page of its own.
    int32_t charset = kCharsetIso8859_1;
    result = stream.SeekTo(offset) ? ReadTnefAttributes(stream, kTnefNoLimit, names, files,
                                                        textsOut, charset, 0, maxFiles)
                                   : 0;
  }
  (void)file.Close();
  // Reached both when no signature was found and when reading failed; in the first case the list
  // is empty and the loop does nothing.
  if (result == 0) {
    for (uint32_t i = 1; i <= files.Count(); ++i) {
      (void)DeleteFileAt(*files.At(i)); // nothing more to do when it is already gone
    }
    namesOut.Clear();
    partFilesOut.Clear();
    return 0;
  }
  for (uint32_t i = 1; i <= files.Count(); ++i) {
    partFilesOut.Append(*files.At(i));
    // Names and files are paired by position. There can be fewer names than files, because a name
    // comes from a separate attribute that may be absent.
    namesOut.Append(i <= names.Count() ? *names.At(i) : WideString(u"unknown.tnef"));
  }
  return 1;
}

} // namespace brask
