// SMTP message data transparency (RFC 5321 section 4.5.2) in both directions, on blocks of bytes
// and with the state carried from block to block: the receiving side removes the transparency
// dots and finds the end of the data, the sending side sends every line end as CR LF and doubles
// every dot that begins a line.
// Both run in linear time over what the peer or the file holds.
//
// The objects belong to one transfer in one thread.
#pragma once

#include <cstdint>

namespace brask {

// The most octets of a line of message text, its CR LF not counted (RFC 5321 section
// 4.5.3.1.6: 1000 with CR LF; RFC 5322 section 2.1.1).
constexpr uint32_t kMaxTextLineOctets = 998;

// Receiving side. Lines end at CR LF only: a bare LF neither starts a line nor helps to end the
// data, so that no peer can hide an end of data from one server and show it to another (the
// "SMTP smuggling" of lenient parsers). The data ends at CR LF "." CR LF, or at "." CR LF as
// its very first bytes; a dot that begins a line (after CR LF, or first) is removed.
class MessageDataParser {
public:
  // Scans the bytes and copies the data they carry to out, which must hold size + 1 bytes (a CR
  // held back from an earlier block may come out in front). consumedOut is the number of bytes
  // scanned: all of them, or up to and including the LF that ends the data. producedOut is the
  // number of bytes written to out. Returns true once the end of the data has been scanned.
  bool Feed(const uint8_t* bytes, uint32_t size, uint8_t* out, uint32_t& consumedOut,
            uint32_t& producedOut);

  bool Ended() const { return state_ == State::kEnded; }

private:
  enum class State : uint8_t {
    kLineStart, // after CR LF, or before the first byte
    kInside,    // inside a line
    kInsideCr,  // inside a line, after CR
    kDot,       // after a dot that began a line (held back: it is removed)
    kDotCr,     // after such a dot and CR (the CR held back: it may end the data)
    kEnded,
  };

  State state_ = State::kLineStart;
};

// Sending side. Every line end goes out as CR LF: a bare CR and a bare LF each become CR LF
// (RFC 5321 section 2.3.8: a client sends CR and LF only together, as a line end), so that no
// receiver, however it cuts lines, finds a line in the data that this side did not send as one,
// and with dot-stuffing on (DATA, section 4.5.2) a dot that begins a line is doubled. A CR that
// ends a block is held until the next block (or Finish) shows whether an LF follows it.
// No line goes out longer than kMaxTextLineOctets (section 4.5.3.1.6; a doubled dot not
// counted): a longer line is broken after that many octets, as relays break it. In the header
// block (up to the first empty line) the break is CR LF and a space, which folds the field
// (RFC 5322 section 2.2.3); in the body it is CR LF alone, which a base64 or quoted-printable
// decoder, an HTML reader and a text reader take as a line break and nothing more.
class WireDataEncoder {
public:
  explicit WireDataEncoder(bool stuffDots) : stuffDots_(stuffDots) {}

  // Copies the bytes to out, which must hold 2 x size + 2 bytes, with the line ends made CR LF
  // and (with dot-stuffing) the dots doubled. Returns the number of bytes written.
  uint32_t Encode(const uint8_t* bytes, uint32_t size, uint8_t* out);
  // The end of the data: a CR held back goes out as CR LF (into out, which must hold 2 bytes).
  // Returns the number of bytes written.
  uint32_t Finish(uint8_t* out);

  // True when the bytes written so far end with CR LF (false before any byte).
  bool EndsWithLineEnd() const { return wrote_ && atLineStart_; }

private:
  bool stuffDots_;
  bool atLineStart_ = true;
  bool heldCr_ = false;
  bool wrote_ = false;
  bool inHeader_ = true;    // no empty line yet
  uint32_t lineOctets_ = 0; // octets of the line written so far (a doubled dot not counted)
};

} // namespace brask
