// RC4 and its hexadecimal text form. See rc4.h.
#include "foundation/rc4.h"

#include "foundation/hex_text.h"

#include <memory>

namespace brask {
namespace {

// Runs the RC4 cipher over byte buffers and wraps it for strings, writing enciphered bytes as
// hexadecimal text. The key schedule fills an Rc4State, which Rc4Crypt then advances by one step
// per byte, so the same call enciphers and deciphers. Both hex functions work on a private copy
// under a fresh state, and overwrite state and copy before they return.
void WipeBytes(uint8_t* bytes, int32_t n) {
  // Writing through volatile keeps the compiler from dropping stores to memory that is not read
  // again.
  volatile uint8_t* wipe = bytes;
  for (int32_t k = 0; k < n; ++k) {
    wipe[k] = 0;
  }
}

void WipeState(Rc4State& state) {
  WipeBytes(reinterpret_cast<uint8_t*>(&state), static_cast<int32_t>(sizeof state));
}

} // namespace

void Rc4KeySchedule(const uint8_t* key, int32_t keyLength, Rc4State& stateOut) {
  static const uint8_t kZeroKey = 0;
  if (keyLength <= 0 || key == nullptr) {
    key = &kZeroKey;
    keyLength = 1;
  }
  for (int k = 0; k < 256; ++k) {
    stateOut.s[k] = static_cast<uint8_t>(k);
  }
  uint8_t j = 0;
  for (int k = 0; k < 256; ++k) {
    // The key repeats (with 3 key bytes, k = 3 uses key[0] again) and j wraps at 256, which keeps
    // it inside s.
    j = static_cast<uint8_t>(j + stateOut.s[k] + key[k % keyLength]);
    const uint8_t t = stateOut.s[k];
    stateOut.s[k] = stateOut.s[j];
    stateOut.s[j] = t;
  }
  stateOut.i = 0;
  stateOut.j = 0;
}

void Rc4Crypt(uint8_t* data, int32_t length, Rc4State& state) {
  uint8_t i = state.i;
  uint8_t j = state.j;
  for (int32_t k = 0; k < length; ++k) {
    i = static_cast<uint8_t>(i + 1);
    j = static_cast<uint8_t>(j + state.s[i]);
    const uint8_t t = state.s[i];
    state.s[i] = state.s[j];
    state.s[j] = t;
    // The cast wraps the index: 200 + 100 selects s[44].
    data[k] ^= state.s[static_cast<uint8_t>(state.s[i] + state.s[j])];
  }
  state.i = i;
  state.j = j;
}

void SharedString::InitRc4State(Rc4State& stateOut) const {
  Rc4KeySchedule(reinterpret_cast<const uint8_t*>(Data()), Length(), stateOut);
}

SharedString Rc4HexEncipher(const SharedString& text, const SharedString& key) {
  SharedString out("23");
  const int32_t n = text.Length();
  if (n <= 0) {
    return out;
  }
  std::unique_ptr<uint8_t[]> work(new uint8_t[n]);
  for (int32_t k = 0; k < n; ++k) {
    work[k] = static_cast<uint8_t>(text.At(k));
  }
  Rc4State state;
  key.InitRc4State(state);
  Rc4Crypt(work.get(), n, state);
  WipeState(state);
  out.Reserve(2 + 2 * n);
  for (int32_t k = 0; k < n; ++k) {
    out.AppendString(ByteToHex(work[k]));
  }
  WipeBytes(work.get(), n);
  return out;
}

SharedString Rc4HexDecipher(const SharedString& text, const SharedString& key) {
  if (text.Length() < 4) {
    return SharedString();
  }
  // A leftover single character is ignored: length 7 gives 2 pairs.
  const int32_t n = (text.Length() - 2) / 2;
  std::unique_ptr<uint8_t[]> work(new uint8_t[n]);
  for (int32_t k = 0; k < n; ++k) {
    // "4F" gives 4 * 16 + 15 = 79.
    const int value = HexDigitValue(text.At(2 + 2 * k)) * 16 + HexDigitValue(text.At(3 + 2 * k));
    work[k] = static_cast<uint8_t>(value & 0xFF);
  }
  Rc4State state;
  key.InitRc4State(state);
  Rc4Crypt(work.get(), n, state);
  WipeState(state);
  int32_t plainLength = 0;
  while (plainLength < n && work[plainLength] != 0) {
    ++plainLength;
  }
  SharedString out =
      SharedString::FromBytes(reinterpret_cast<const char*>(work.get()), plainLength);
  WipeBytes(work.get(), n);
  return out;
}

} // namespace brask
