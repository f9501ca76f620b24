// The datagram of the auto-white-list exchange between gateways (UDP): an 8-byte header of four
// unsigned 16-bit numbers, least significant byte first (length of the whole datagram, identifier,
// kind, text length or answer), followed in a request by the text. Requests are queries, updates
// and deletions; only a query is answered, by an 8-byte answer repeating its identifier.
//
// Also the text a request carries: the correspondent's address, or "address:user key" when the
// list is kept per user or per domain; the listener splits it at its first ':'.
//
// Plain functions on caller-owned buffers; any thread.
#pragma once

#include "foundation/shared_string.h"
#include "foundation/text_slice.h"

#include <cstdint>

namespace brask {

inline constexpr uint32_t kAwlDatagramSize = 512;
inline constexpr uint32_t kAwlHeaderSize = 8;
// The longest text a 512-byte datagram carries.
inline constexpr uint32_t kAwlMaxTextLength = kAwlDatagramSize - kAwlHeaderSize;
inline constexpr uint32_t kAwlDefaultPort = 12177;
// Milliseconds a peer exchange or send may take.
inline constexpr uint32_t kAwlExchangeMs = 4000;

inline constexpr uint16_t kAwlQuery = 1;
inline constexpr uint16_t kAwlAnswer = 2;
inline constexpr uint16_t kAwlUpdate = 3;
inline constexpr uint16_t kAwlDelete = 4;
inline constexpr uint16_t kAwlListed = 1;
inline constexpr uint16_t kAwlNotListed = 2;

// The address with which the peer check tests a peer and which a listener answering every query
// negatively still confirms. Under a reserved domain (RFC 2606), so that it never names a real
// correspondent.
inline constexpr const char* kAwlTestAddress = "awl-check@peer.invalid";

struct AwlHeader {
  uint16_t length = 0;
  uint16_t identifier = 0;
  uint16_t kind = 0;
  uint16_t value = 0; // text length of a request, answer of an answer
};

// Reads the header from the first eight bytes of a buffer of at least eight bytes.
AwlHeader ReadAwlHeader(const uint8_t* bytes);

// Writes a request of the kind with the identifier and the text into buffer (kAwlDatagramSize
// bytes, zero-filled first). False, with nothing written, when the text is longer than
// kAwlMaxTextLength. lengthOut is the datagram's length.
[[nodiscard]] bool BuildAwlRequest(uint16_t kind, uint16_t identifier, const SharedString& text,
                                   uint8_t* buffer, uint32_t& lengthOut);

// Writes the 8-byte answer to a query; returns 8.
uint32_t BuildAwlAnswer(uint16_t identifier, bool listed, uint8_t* buffer);

// True when the reply of count bytes confirms the query with the identifier: its length field
// is not larger than count, and it is an answer with this identifier saying listed.
bool IsAwlConfirmation(const uint8_t* reply, uint32_t count, uint16_t identifier);

// Checks a received request of count bytes held in a buffer of kAwlDatagramSize bytes: false for
// fewer than eight bytes, a length field larger than count, a kind other than query, update and
// delete, or a text reaching past count or past kAwlMaxTextLength. On true, textOut is the text.
bool ParseAwlRequest(const uint8_t* bytes, uint32_t count, AwlHeader& headerOut,
                     TextSlice& textOut);

// A new identifier, 0 to 32767, from the kernel's random source: an off-path sender cannot guess
// which answer a gateway accepts.
uint16_t NewAwlIdentifier();

// The text of a request: the address, or, with a user key, the address, ':' and the key.
SharedString AwlPeerText(const SharedString& address, const SharedString& userKey);

// Splits a request text at its first ':': the part before is the user part, the rest the address
// part; without ':' the user part is empty and the address part all of the text.
void SplitAwlPeerText(const TextSlice& text, SharedString& userOut, SharedString& addressOut);

} // namespace brask
