// Base64 encoding and the TextSlice decoders. See base64.h and text_slice.h.
#include "foundation/base64.h"

#include "foundation/text_slice.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

namespace brask {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kPad = 64;      // table value of "="
constexpr uint8_t kSkipped = 127; // table value of every other byte

constexpr std::array<uint8_t, 256> MakeDecodeTable() {
  std::array<uint8_t, 256> table{};
  for (auto& value : table) {
    value = kSkipped;
  }
  for (int i = 0; i < 64; ++i) {
    table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
  }
  table['='] = kPad;
  return table;
}

constexpr std::array<uint8_t, 256> kDecode = MakeDecodeTable();

// Two output characters for each 12-bit value, so that encoding needs two look-ups per group.
struct PairTable {
  std::array<char, 8192> chars{};

  constexpr PairTable() {
    for (size_t v = 0; v < 4096; ++v) {
      chars[2 * v] = kAlphabet[v >> 6];
      chars[2 * v + 1] = kAlphabet[v & 63];
    }
  }
};

constexpr PairTable kPairs;

// Writes the bytes of one group of four values (alphabet values or kPad). Returns false when the
// group holds padding, which ends the data: "=" first or second gives no byte, third one byte,
// fourth two bytes.
bool FlushGroup(const uint8_t* group, uint8_t* dst, int32_t& countOut) {
  if (group[0] == kPad || group[1] == kPad) {
    return false;
  }
  dst[countOut++] = static_cast<uint8_t>(group[0] << 2 | group[1] >> 4);
  if (group[2] == kPad) {
    return false;
  }
  dst[countOut++] = static_cast<uint8_t>(group[1] << 4 | group[2] >> 2);
  if (group[3] == kPad) {
    return false;
  }
  dst[countOut++] = static_cast<uint8_t>(group[2] << 6 | group[3]);
  return true;
}

// Decodes the groups of four alphabet characters in a row at the start of src (n characters) to
// dst, up to the first group that holds any other character or the last complete group. Returns
// the characters used, a multiple of four; dst receives three quarters of that in bytes.
int32_t DecodeFullGroups(const uint8_t* src, int32_t n, uint8_t* dst) {
  int32_t i = 0;
  for (; n - i >= 4; i += 4, dst += 3) {
    const uint32_t v0 = kDecode[src[i]];
    const uint32_t v1 = kDecode[src[i + 1]];
    const uint32_t v2 = kDecode[src[i + 2]];
    const uint32_t v3 = kDecode[src[i + 3]];
    if ((v0 | v1 | v2 | v3) >= 64) {
      break;
    }
    const uint32_t word = v0 << 18 | v1 << 12 | v2 << 6 | v3;
    dst[0] = static_cast<uint8_t>(word >> 16);
    dst[1] = static_cast<uint8_t>(word >> 8);
    dst[2] = static_cast<uint8_t>(word);
  }
  return i;
}

// Decodes a whole text to dst, which holds at least (n / 4) * 3 + 3 bytes; returns the count.
// An unfinished last group is completed with "=" (missing padding is tolerated).
int32_t DecodeWhole(const uint8_t* src, int32_t n, uint8_t* dst) {
  int32_t count = 0;
  int32_t i = 0;
  uint8_t group[4];
  int used = 0;
  while (i < n) {
    if (used == 0) {
      // Groups of four alphabet characters in a row, the common case.
      const int32_t run = DecodeFullGroups(src + i, n - i, dst + count);
      i += run;
      count += run / 4 * 3;
      if (i >= n) {
        break;
      }
    }
    const uint8_t value = kDecode[src[i++]];
    if (value == kSkipped) {
      continue;
    }
    group[used++] = value;
    if (used == 4) {
      if (!FlushGroup(group, dst, count)) {
        return count;
      }
      used = 0;
    }
  }
  if (used > 0) {
    for (int k = used; k < 4; ++k) {
      group[k] = kPad;
    }
    FlushGroup(group, dst, count);
  }
  return count;
}

int32_t DecodedBound(int32_t n) {
  return (n / 4) * 3 + 3;
}

} // namespace

const char* Base64Encode(const void* data, int32_t length, SharedString& textOut) {
  textOut.Clear();
  if (length <= 0 || data == nullptr || length > (INT32_MAX / 4) * 3 - 3) {
    return textOut.CStr();
  }
  const auto* src = static_cast<const uint8_t*>(data);
  const int32_t outLength = (length + 2) / 3 * 4;
  textOut.Reserve(outLength);
  char* dst = textOut.GetBuffer();
  int32_t i = 0;
  int32_t o = 0;
  for (; length - i >= 3; i += 3, o += 4) {
    const size_t word =
        static_cast<size_t>(src[i]) << 16 | static_cast<size_t>(src[i + 1]) << 8 | src[i + 2];
    std::memcpy(dst + o, &kPairs.chars[2 * (word >> 12)], 2);
    std::memcpy(dst + o + 2, &kPairs.chars[2 * (word & 0xFFF)], 2);
  }
  if (length - i == 1) {
    dst[o++] = kAlphabet[src[i] >> 2];
    dst[o++] = kAlphabet[(src[i] & 0x03) << 4];
    dst[o++] = '=';
    dst[o++] = '=';
  } else if (length - i == 2) {
    dst[o++] = kAlphabet[src[i] >> 2];
    dst[o++] = kAlphabet[(src[i] & 0x03) << 4 | src[i + 1] >> 4];
    dst[o++] = kAlphabet[(src[i + 1] & 0x0F) << 2];
    dst[o++] = '=';
  }
  textOut.SetLength(o);
  return textOut.CStr();
}

bool TextSlice::Base64Decode(ByteBuffer& bufferOut, int32_t& countOut) const {
  countOut = 0;
  if (length <= 0 || pointer == nullptr) {
    return false;
  }
  bufferOut.Grow(DecodedBound(length));
  countOut = DecodeWhole(reinterpret_cast<const uint8_t*>(pointer), length, bufferOut.Data());
  return true;
}

bool TextSlice::Base64DecodeToString(SharedString& textOut) const {
  textOut.Clear();
  if (length <= 0 || pointer == nullptr) {
    return false;
  }
  textOut.Reserve(DecodedBound(length));
  auto* dst = reinterpret_cast<uint8_t*>(textOut.GetBuffer());
  textOut.SetLength(DecodeWhole(reinterpret_cast<const uint8_t*>(pointer), length, dst));
  return true;
}

bool TextSlice::Base64DecodeToBuffer(ByteBuffer& bufferOut, int32_t& lengthOut) const {
  ByteBuffer decoded;
  int32_t count = 0;
  if (!Base64Decode(decoded, count)) {
    return false;
  }
  if (bufferOut.Size() > 0) {
    std::memset(bufferOut.Data(), 0, static_cast<size_t>(bufferOut.Size()));
  }
  bufferOut.Grow(count);
  if (count > 0) {
    std::memcpy(bufferOut.Data(), decoded.Data(), static_cast<size_t>(count));
  }
  lengthOut = count;
  return true;
}

uint32_t Base64Stream::Decode(const char* text, uint32_t n, uint8_t* out) {
  int32_t count = 0;
  const auto* src = reinterpret_cast<const uint8_t*>(text);
  for (uint32_t i = 0; i < n && !ended_; ++i) {
    if (used_ == 0 && n - i >= 4) {
      const int32_t run = DecodeFullGroups(
          src + i, static_cast<int32_t>(std::min<uint32_t>(n - i, INT32_MAX)), out + count);
      i += static_cast<uint32_t>(run);
      count += run / 4 * 3;
      if (i >= n) {
        break;
      }
    }
    const uint8_t value = kDecode[src[i]];
    if (value == kSkipped) {
      continue;
    }
    group_[used_++] = value;
    if (used_ == 4) {
      used_ = 0;
      ended_ = !FlushGroup(group_, out, count);
    }
  }
  return static_cast<uint32_t>(count);
}

uint32_t Base64Stream::Finish(uint8_t* out) {
  int32_t count = 0;
  if (!ended_ && used_ > 0) {
    for (int k = used_; k < 4; ++k) {
      group_[k] = kPad;
    }
    static_cast<void>(FlushGroup(group_, out, count)); // the padding ends it either way
  }
  used_ = 0;
  ended_ = true;
  return static_cast<uint32_t>(count);
}

bool TextSlice::Base64DecodeChunk(ByteBuffer& bufferOut, int32_t& countOut, SharedString& restOut,
                                  bool oneGroup) const {
  countOut = 0;
  if (length <= 0 || pointer == nullptr) {
    return true;
  }
  const auto* src = reinterpret_cast<const uint8_t*>(pointer);
  // At least 1 KB more, and half the size more once the buffer is large, so that a long piece is
  // not copied again for every kilobyte it decodes to.
  const auto growWhenLow = [&](int64_t count) {
    if (count + 100 > bufferOut.Size()) {
      const int64_t size = bufferOut.Size();
      bufferOut.Grow(static_cast<int32_t>(
          std::min<int64_t>(INT32_MAX, size + std::max<int64_t>(1024, size / 2))));
    }
  };
  int32_t i = 0;
  for (;;) {
    if (!oneGroup && length - i >= 4) {
      // Groups of four alphabet characters in a row, the common case, without the group
      // gathering below (same bytes: nothing is skipped or padded inside such a group). The
      // buffer is grown first as it would be group by group.
      const int64_t most = static_cast<int64_t>(length - i) / 4 * 3;
      while (countOut + most + 100 > bufferOut.Size() && bufferOut.Size() < INT32_MAX) {
        growWhenLow(countOut + most);
      }
      const int32_t run = DecodeFullGroups(src + i, length - i, bufferOut.Data() + countOut);
      i += run;
      countOut += run / 4 * 3;
    }
    const int32_t groupStart = i;
    uint8_t group[4];
    int used = 0;
    while (used < 4 && i < length) {
      const uint8_t value = kDecode[src[i++]];
      if (value != kSkipped) {
        group[used++] = value;
      }
    }
    if (used < 4) {
      // The piece ends inside a group: keep its characters for the next piece.
      restOut.AssignSlice(TextSlice(pointer + groupStart, length - groupStart));
      return true;
    }
    if (bufferOut.Size() < countOut + 3) {
      bufferOut.Grow(countOut + 1024);
    }
    if (!FlushGroup(group, bufferOut.Data(), countOut)) {
      return false;
    }
    if (oneGroup) {
      return true;
    }
    growWhenLow(countOut);
  }
}

} // namespace brask
