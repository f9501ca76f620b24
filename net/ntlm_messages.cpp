// NTLM version 1 negotiate and authenticate messages (MS-NLMP sections 2.2.1.1 and 2.2.1.3).
#include "net/ntlm_messages.h"

#include "foundation/text_slice.h"

#include <ntlm.h>

#include <cstring>
#include <string>

namespace brask {

namespace {

// Builds the two messages a client sends in an NTLM login, the second from the server's challenge.
// MessageWriter zero-fills the caller's buffer, then appends each field's bytes to the payload
// while the field's descriptor goes into the header. The running payload count sits behind the
// payload area, and the two length functions read it back from there, so they need a buffer whose
// build succeeded. The builders check all sizes before they create the writer, because the writer
// itself checks none.
constexpr char kSignature[8] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', '\0'};
constexpr int32_t kResponseSize = 24;

// Challenge message fields (MS-NLMP section 2.2.1.2).
constexpr int32_t kChallengeTargetLength = 12;
constexpr int32_t kChallengeTargetOffset = 16;
constexpr int32_t kChallengeFlags = 20;
constexpr int32_t kChallengeServerChallenge = 24;
constexpr int32_t kChallengeHeaderSize = 32;

void Put16(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value & 0xFF);
  at[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

void Put32(uint8_t* at, uint32_t value) {
  Put16(at, value & 0xFFFF);
  Put16(at + 2, value >> 16);
}

uint32_t Get16(const uint8_t* at) {
  return uint32_t{at[0]} | (uint32_t{at[1]} << 8);
}

uint32_t Get32(const uint8_t* at) {
  return Get16(at) | (Get16(at + 2) << 16);
}

// A message under construction: header size, payload count at the end of the payload area.
class MessageWriter {
public:
  // The buffer is cleared over its whole size, so header fields that are not written go out as
  // zero and the payload count starts at 0. For a negotiate message the size is 32 + 1024 + 4 =
  // 1060.
  MessageWriter(ByteBuffer& buffer, int32_t headerSize, uint32_t type)
      : buffer_(buffer), headerSize_(headerSize) {
    const int32_t size = headerSize + kNtlmPayloadSize + 4;
    buffer_.Grow(size);
    std::memset(buffer_.Data(), 0, static_cast<size_t>(buffer_.Size()));
    std::memcpy(buffer_.Data(), kSignature, sizeof kSignature);
    Put32(buffer_.Data() + 8, type);
  }

  uint8_t* Header() { return buffer_.Data(); }

  int32_t Count() const { return count_; }

  // Appends bytes to the payload and writes their descriptor at descriptorOffset; offsetBase is
  // added to the offset of a non-empty text. An empty text is described as length 0 at the
  // payload count itself.
  void AppendField(int32_t descriptorOffset, const uint8_t* bytes, int32_t n, int32_t offsetBase) {
    uint8_t* descriptor = buffer_.Data() + descriptorOffset;
    if (n <= 0) {
      Put16(descriptor, 0);
      Put16(descriptor + 2, 0);
      Put32(descriptor + 4, static_cast<uint32_t>(count_));
      return;
    }
    Put16(descriptor, static_cast<uint32_t>(n));
    Put16(descriptor + 2, static_cast<uint32_t>(n));
    Put32(descriptor + 4, static_cast<uint32_t>(offsetBase + count_));
    AppendBytes(bytes, n);
  }

  // Has no bounds check: the caller makes sure that the payload stays within 1,024 bytes, or the
  // copy would run over the count behind it. The count is stored again after each append, so it
  // matches the payload at every step.
  void AppendBytes(const uint8_t* bytes, int32_t n) {
    std::memcpy(buffer_.Data() + headerSize_ + count_, bytes, static_cast<size_t>(n));
    count_ += n;
    Put32(buffer_.Data() + headerSize_ + kNtlmPayloadSize, static_cast<uint32_t>(count_));
  }

private:
  ByteBuffer& buffer_;
  int32_t headerSize_;
  int32_t count_ = 0;
};

// The text as UTF-16LE bytes (from the ANSI code page).
std::string Utf16LeBytes(const WideString& text) {
  std::string bytes;
  bytes.reserve(static_cast<size_t>(text.Length()) * 2);
  for (int32_t i = 0; i < text.Length(); ++i) {
    // Low byte first: 'A' (0x0041) becomes 41 00.
    bytes.push_back(static_cast<char>(text.At(i) & 0xFF));
    bytes.push_back(static_cast<char>(text.At(i) >> 8));
  }
  return bytes;
}

const uint8_t* Bytes(const std::string& text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

int32_t Size(const std::string& text) {
  return static_cast<int32_t>(text.size());
}

// Reads the challenge's target name into nameOut (through the ANSI code page, as a domain given
// by the caller would be). False when it does not lie wholly inside the decoded bytes.
bool ReadTargetName(const ByteBuffer& challenge, int32_t challengeLength, WideString& nameOut) {
  const uint8_t* bytes = challenge.Data();
  const uint32_t length = Get16(bytes + kChallengeTargetLength);
  const uint32_t offset = Get32(bytes + kChallengeTargetOffset);
  if (length == 0) {
    nameOut = WideString();
    return true;
  }
  // The offset is tested first so that the subtraction cannot wrap, as a sum of offset and length
  // could. With 48 decoded bytes and offset 40, a length of 8 passes and 10 fails.
  if (offset > static_cast<uint32_t>(challengeLength) ||
      length > static_cast<uint32_t>(challengeLength) - offset) {
    return false;
  }
  WideString name;
  name.Reserve(static_cast<int32_t>(length / 2));
  // An odd last byte is dropped: a length of 5 reads the pairs at 0 and 2.
  for (uint32_t i = 0; i + 1 < length; i += 2) {
    name.AppendChar(static_cast<char16_t>(Get16(bytes + offset + i)));
  }
  nameOut = TextSlice(WideSlice(name).ToAnsi()).AnsiToWide();
  return true;
}

} // namespace

int SplitNtlmDomain(SharedString& login, SharedString& domainOut) {
  for (int32_t i = 0; i < login.Length(); ++i) {
    if (login.At(i) == '\\') {
      // For DOM\bob i is 3, so the domain gets 3 bytes and the user 7 - 3 - 1 = 3. The domain is
      // taken first because the next statement replaces login.
      domainOut = SharedString::FromBytes(login.Data(), i);
      login = SharedString::FromBytes(login.Data() + i + 1, login.Length() - i - 1);
      return 0;
    }
  }
  return -1;
}

bool BuildNtlmNegotiate(ByteBuffer& buffer, const SharedString& user, const SharedString& domain) {
  // Both texts share the payload and may fill it exactly. A refusal comes before the writer
  // exists, so the buffer is then left as it was.
  if (user.Length() + domain.Length() > kNtlmPayloadSize) {
    return false;
  }
  MessageWriter message(buffer, kNtlmNegotiateHeaderSize, 1);
  Put32(message.Header() + 12, kNtlmNegotiateFlags);
  // The texts lie in the payload in the order of these calls: user bob and domain DOM get offsets
  // 32 and 35, and the message is 38 bytes long.
  message.AppendField(16, reinterpret_cast<const uint8_t*>(user.Data()), user.Length(),
                      kNtlmNegotiateHeaderSize);
  message.AppendField(24, reinterpret_cast<const uint8_t*>(domain.Data()), domain.Length(),
                      kNtlmNegotiateHeaderSize);
  return true;
}

int32_t NtlmNegotiateLength(const ByteBuffer& buffer) {
  return kNtlmNegotiateHeaderSize +
         static_cast<int32_t>(Get32(buffer.Data() + kNtlmNegotiateHeaderSize + kNtlmPayloadSize));
}

bool BuildNtlmAuthenticate(const ByteBuffer& challenge, int32_t challengeLength, ByteBuffer& buffer,
                           const SharedString& user, const SharedString& domain,
                           const SharedString& password) {
  // 32 bytes reach to the end of the server challenge (24 + 8), so the fixed fields used below can
  // be read.
  if (challengeLength < kChallengeHeaderSize || challenge.Size() < challengeLength) {
    return false;
  }
  WideString wideDomain;
  // The target name is looked at only for a blank domain; with a domain given, a malformed one
  // does not fail the message.
  if (domain.IsBlank()) {
    if (!ReadTargetName(challenge, challengeLength, wideDomain)) {
      return false;
    }
  } else {
    wideDomain = TextSlice(domain).AnsiToWide();
  }
  const std::string domainBytes = Utf16LeBytes(wideDomain);
  const std::string userBytes = Utf16LeBytes(TextSlice(user).AnsiToWide());
  // The user name counts twice because it is also sent as the workstation. A name of 10 characters
  // takes 40 bytes, which with the 48 of the responses leaves 936 for the domain.
  if (2 * kResponseSize + Size(domainBytes) + 2 * Size(userBytes) > kNtlmPayloadSize) {
    return false;
  }

  const uint8_t* serverChallenge = challenge.Data() + kChallengeServerChallenge;
  uint8_t lmResponse[kResponseSize] = {};
  uint8_t ntResponse[kResponseSize] = {};
  ntlm_smb_encrypt(password.CStr(), serverChallenge, lmResponse);
  ntlm_smb_nt_encrypt(password.CStr(), serverChallenge, ntResponse);

  // The writer clears buffer while the flags are still to be read from challenge, so the two must
  // be different buffers.
  MessageWriter message(buffer, kNtlmAuthenticateHeaderSize, 3);
  message.AppendField(12, lmResponse, kResponseSize, kNtlmAuthenticateHeaderSize);
  message.AppendField(20, ntResponse, kResponseSize, kNtlmAuthenticateHeaderSize);
  message.AppendField(28, Bytes(domainBytes), Size(domainBytes), kNtlmAuthenticateHeaderSize);
  message.AppendField(36, Bytes(userBytes), Size(userBytes), kNtlmAuthenticateHeaderSize);
  message.AppendField(44, Bytes(userBytes), Size(userBytes), kNtlmAuthenticateHeaderSize);
  message.AppendField(52, nullptr, 0, kNtlmAuthenticateHeaderSize);
  Put32(message.Header() + 60, Get32(challenge.Data() + kChallengeFlags));
  std::memset(lmResponse, 0, sizeof lmResponse);
  std::memset(ntResponse, 0, sizeof ntResponse);
  return true;
}

int32_t NtlmAuthenticateLength(const ByteBuffer& buffer) {
  return kNtlmAuthenticateHeaderSize +
         static_cast<int32_t>(
             Get32(buffer.Data() + kNtlmAuthenticateHeaderSize + kNtlmPayloadSize));
}

} // namespace brask
