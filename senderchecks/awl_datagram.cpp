// The auto-white-list datagram: building, checking and reading it.
#include "senderchecks/awl_datagram.h"

#include "foundation/platform/process_info.h"

#include <cstring>

namespace brask {

namespace {

// The two bytes are combined by value, so the result is the same on any host byte order: 0x00 then
// 0x02 gives 0x0200, which is 512.
uint16_t ReadLe16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

void WriteLe16(uint8_t* bytes, uint32_t value) {
  bytes[0] = static_cast<uint8_t>(value & 0xFF);
  bytes[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

// The 32-bit length and value are cut to 16 bits by WriteLe16. Both builders stay far below that
// limit: at most 512 for the length and 504 for the text length.
void WriteHeader(uint8_t* buffer, uint32_t length, uint16_t identifier, uint16_t kind,
                 uint32_t value) {
  WriteLe16(buffer, length);
  WriteLe16(buffer + 2, identifier);
  WriteLe16(buffer + 4, kind);
  WriteLe16(buffer + 6, value);
}

} // namespace

AwlHeader ReadAwlHeader(const uint8_t* bytes) {
  AwlHeader header;
  header.length = ReadLe16(bytes);
  header.identifier = ReadLe16(bytes + 2);
  header.kind = ReadLe16(bytes + 4);
  header.value = ReadLe16(bytes + 6);
  return header;
}

bool BuildAwlRequest(uint16_t kind, uint16_t identifier, const SharedString& text, uint8_t* buffer,
                     uint32_t& lengthOut) {
  // Cleared before the length test, so a caller that gets false also sees a length of 0.
  lengthOut = 0;
  const auto textLength = static_cast<uint32_t>(text.Length());
  if (textLength > kAwlMaxTextLength) {
    return false;
  }
  memset(buffer, 0, kAwlDatagramSize);
  // The text length goes in twice, once with the header and once alone: a text of 20 bytes gives
  // length 28 and value 20. An empty text gives a bare header with length 8 and value 0.
  WriteHeader(buffer, kAwlHeaderSize + textLength, identifier, kind, textLength);
  if (textLength != 0) {
    memcpy(buffer + kAwlHeaderSize, text.Data(), textLength);
  }
  lengthOut = kAwlHeaderSize + textLength;
  return true;
}

uint32_t BuildAwlAnswer(uint16_t identifier, bool listed, uint8_t* buffer) {
  // The answer sits in the header's value field and no text follows, so 8 bytes of buffer are
  // enough. Not listed has its own non-zero number, which keeps a zeroed field from reading as
  // either answer.
  WriteHeader(buffer, kAwlHeaderSize, identifier, kAwlAnswer, listed ? kAwlListed : kAwlNotListed);
  return kAwlHeaderSize;
}

bool IsAwlConfirmation(const uint8_t* reply, uint32_t count, uint16_t identifier) {
  if (count < kAwlHeaderSize) {
    return false;
  }
  const AwlHeader header = ReadAwlHeader(reply);
  // Bytes beyond the stated length are tolerated; a length beyond the bytes received is not. A
  // negative answer, a wrong identifier and a malformed reply all give false, so the caller cannot
  // tell them apart.
  return header.length <= count && header.identifier == identifier && header.kind == kAwlAnswer &&
         header.value == kAwlListed;
}

bool ParseAwlRequest(const uint8_t* bytes, uint32_t count, AwlHeader& headerOut,
                     TextSlice& textOut) {
  if (count < kAwlHeaderSize) {
    return false;
  }
  headerOut = ReadAwlHeader(bytes);
  // An answer is refused here as a request, because its kind is not among the three accepted.
  if (headerOut.length > count || (headerOut.kind != kAwlQuery && headerOut.kind != kAwlUpdate &&
                                   headerOut.kind != kAwlDelete)) {
    return false;
  }
  // The text must lie within the bytes received and the 512-byte datagram.
  if (headerOut.value > kAwlMaxTextLength || kAwlHeaderSize + headerOut.value > count) {
    return false;
  }
  // The slice points into the caller's buffer and has no terminator, so it must be used before
  // that buffer is reused or released.
  textOut = TextSlice(reinterpret_cast<const char*>(bytes + kAwlHeaderSize),
                      static_cast<int32_t>(headerOut.value));
  return true;
}

uint16_t NewAwlIdentifier() {
  uint16_t random = 0;
  if (!FillSecureRandom(&random, sizeof random)) {
    return 0;
  }
  // Clearing the top bit keeps the identifier within 0 to 32767: 0x9234 becomes 0x1234.
  return static_cast<uint16_t>(random & 0x7FFF);
}

SharedString AwlPeerText(const SharedString& address, const SharedString& userKey) {
  if (userKey.IsEmpty()) {
    return address;
  }
  SharedString text = address;
  text += ':';
  text += userKey;
  return text;
}

void SplitAwlPeerText(const TextSlice& text, SharedString& userOut, SharedString& addressOut) {
  // Later colons stay in the address part: "a:b:c" gives "a" and "b:c". A leading colon gives an
  // empty user part.
  const int32_t colon = FindByte(text.pointer, text.length, ':');
  if (colon < 0) {
    userOut = SharedString();
    addressOut = SharedString::FromBytes(text.pointer, text.length);
    return;
  }
  userOut = SharedString::FromBytes(text.pointer, colon);
  addressOut = SharedString::FromBytes(text.pointer + colon + 1, text.length - colon - 1);
}

} // namespace brask
