// NTLM version 1 client messages: the negotiate message (type 1) and the authenticate message
// (type 3) that answers a server's challenge (type 2), for AUTH NTLM towards a smart host and for
// HTTP servers that answer 401 with "WWW-Authenticate: NTLM". The LM and NT responses come from
// libntlm; Base64 coding and transport belong to the callers.
//
// Each message is built in a caller's zero-filled buffer: the fixed header (32 bytes negotiate,
// 64 bytes authenticate), a payload area of 1,024 bytes, then the little-endian 32-bit count of
// payload bytes used. Numbers in the messages are little-endian; a text field is described by
// length (16 bits), maximum length (16 bits, the same) and offset (32 bits).
//
// No shared state: any thread, on buffers of its own.
#pragma once

#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

constexpr int32_t kNtlmPayloadSize = 1024;
constexpr int32_t kNtlmNegotiateHeaderSize = 32;
constexpr int32_t kNtlmAuthenticateHeaderSize = 64;
constexpr int32_t kNtlmNegotiateBufferSize = kNtlmNegotiateHeaderSize + kNtlmPayloadSize + 4;
constexpr int32_t kNtlmAuthenticateBufferSize = kNtlmAuthenticateHeaderSize + kNtlmPayloadSize + 4;
// The buffer that a decoded challenge message goes into.
constexpr int32_t kNtlmChallengeBufferSize = 4096;
// Flags of the negotiate message: Unicode, OEM, request target, NTLM, OEM domain supplied, OEM
// workstation supplied, always sign.
constexpr uint32_t kNtlmNegotiateFlags = 0x0000B207;

// When login holds '\', domainOut receives the text before the first one, login keeps the text
// after it (the user name) and the result is 0. Otherwise -1 and both stay unchanged.
int SplitNtlmDomain(SharedString& login, SharedString& domainOut);

// Fills buffer (grown to kNtlmNegotiateBufferSize and zero-filled) with the negotiate message:
// the user name in the first descriptor (offset 16) and the domain in the second (offset 24),
// both as stored bytes, each empty one described as length 0 at the payload count. Returns false
// (the buffer then holds no message) when the two texts do not fit the payload area.
[[nodiscard]] bool BuildNtlmNegotiate(ByteBuffer& buffer, const SharedString& user,
                                      const SharedString& domain);
// The length of the negotiate message in buffer: 32 plus its payload count.
int32_t NtlmNegotiateLength(const ByteBuffer& buffer);

// Fills buffer (grown to kNtlmAuthenticateBufferSize and zero-filled) with the authenticate
// message that answers the challenge, whose first challengeLength bytes were decoded into
// challenge: LM and NT responses of the password to the server challenge (offsets 64 and 88),
// then domain, user name and workstation (the user name again) as UTF-16LE, and the challenge's
// flags. A blank domain is replaced by the challenge's target name. Returns false (no message)
// when the challenge is shorter than its 32-byte header, when its target name does not lie
// wholly inside the decoded bytes, or when the texts do not fit the payload area.
[[nodiscard]] bool BuildNtlmAuthenticate(const ByteBuffer& challenge, int32_t challengeLength,
                                         ByteBuffer& buffer, const SharedString& user,
                                         const SharedString& domain, const SharedString& password);
// The length of the authenticate message in buffer: 64 plus its payload count.
int32_t NtlmAuthenticateLength(const ByteBuffer& buffer);

} // namespace brask
