// bench-libs: foundation OpenSSL::Crypto
// Base64 and MD5 of the foundation against OpenSSL's on the same buffers.
#include "foundation/base64.h"
#include "foundation/digest.h"
#include "foundation/text_slice.h"

#include <openssl/evp.h>

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace brask {
namespace {

// One more than a multiple of 3 (3 * 349525 + 1), so the encoded form ends in two padding
// characters and the codecs' tail handling is exercised too.
constexpr int kSize = 1 << 20;

const std::vector<uint8_t>& RandomBytes() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> b(kSize);
    // A fixed seed, so each run encodes, decodes and hashes the same bytes.
    std::mt19937 random(7);
    for (auto& x : b) {
      x = static_cast<uint8_t>(random());
    }
    return b;
  }();
  return bytes;
}

// Encoded once by the foundation's encoder; the decoders of both libraries then read this same
// text.
const std::string& EncodedText() {
  static const std::string text = [] {
    SharedString encoded;
    Base64Encode(RandomBytes().data(), kSize, encoded);
    return std::string(encoded.Data(), encoded.Length());
  }();
  return text;
}

// The same text as a mail part carries it: 76-character lines ended by CR LF.
const std::string& MimeText() {
  static const std::string text = [] {
    std::string lines;
    const std::string& plain = EncodedText();
    // The 1398104 characters make 18396 full lines and a last one of 8, which substr cuts short by
    // itself; that line gets its CR LF as well.
    for (size_t at = 0; at < plain.size(); at += 76) {
      lines += plain.substr(at, 76);
      lines += "\r\n";
    }
    return lines;
  }();
  return text;
}

void BM_Base64Encode_Brask(benchmark::State& state) {
  // Declared outside the loop, so each round encodes into the same string object.
  SharedString text;
  for (auto _ : state) {
    Base64Encode(RandomBytes().data(), kSize, text);
    benchmark::DoNotOptimize(text.Data());
  }
  // The encoders count raw bytes, while the decoders count the encoded text, about a third more.
  // Encode and decode rates are therefore not on the same scale.
  state.SetBytesProcessed(state.iterations() * kSize);
}

BENCHMARK(BM_Base64Encode_Brask);

void BM_Base64Encode_OpenSsl(benchmark::State& state) {
  // EVP_EncodeBlock also writes a terminating NUL. The division rounds down to 349525 groups,
  // giving 1398100 + 8 = 1398108 bytes, against the 1398104 characters and one NUL needed.
  std::vector<unsigned char> out(kSize / 3 * 4 + 8);
  for (auto _ : state) {
    benchmark::DoNotOptimize(EVP_EncodeBlock(out.data(), RandomBytes().data(), kSize));
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}

BENCHMARK(BM_Base64Encode_OpenSsl);

void BM_Base64Decode_Brask(benchmark::State& state) {
  const std::string& text = EncodedText();
  ByteBuffer buffer;
  for (auto _ : state) {
    // Starts from zero each round, while the buffer is kept across rounds.
    int32_t count = 0;
    benchmark::DoNotOptimize(
        TextSlice(text.data(), static_cast<int32_t>(text.size())).Base64Decode(buffer, count));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

BENCHMARK(BM_Base64Decode_Brask);

void BM_Base64Decode_OpenSsl(benchmark::State& state) {
  const std::string& text = EncodedText();
  // Decoding yields 3 bytes for 4 characters, so a buffer as long as the text has room to spare.
  std::vector<unsigned char> out(text.size());
  for (auto _ : state) {
    // EVP_DecodeBlock decodes padding as zero bytes and counts them: it returns 1048578 here, two
    // more than were encoded. It also takes no line breaks inside the text, which is why it gets
    // the unbroken form.
    benchmark::DoNotOptimize(EVP_DecodeBlock(out.data(),
                                             reinterpret_cast<const unsigned char*>(text.data()),
                                             static_cast<int>(text.size())));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

BENCHMARK(BM_Base64Decode_OpenSsl);

// Line-broken input: the foundation decoder skips the line ends; OpenSSL's streaming decoder
// (EVP_DecodeUpdate) is its counterpart for such text.
void BM_Base64DecodeLines_Brask(benchmark::State& state) {
  const std::string& text = MimeText();
  ByteBuffer buffer;
  for (auto _ : state) {
    int32_t count = 0;
    benchmark::DoNotOptimize(
        TextSlice(text.data(), static_cast<int32_t>(text.size())).Base64Decode(buffer, count));
  }
  // The line ends count as processed bytes, so this rate compares with the OpenSSL one below,
  // which reads the same text.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

BENCHMARK(BM_Base64DecodeLines_Brask);

void BM_Base64DecodeLines_OpenSsl(benchmark::State& state) {
  const std::string& text = MimeText();
  std::vector<unsigned char> out(text.size());
  // One context serves all rounds, so its allocation is not timed.
  EVP_ENCODE_CTX* context = EVP_ENCODE_CTX_new();
  for (auto _ : state) {
    // Resets the context, which otherwise carries decoding state over from the round before.
    EVP_DecodeInit(context);
    int n = 0;
    int rest = 0;
    EVP_DecodeUpdate(context, out.data(), &n, reinterpret_cast<const unsigned char*>(text.data()),
                     static_cast<int>(text.size()));
    // The final call writes whatever is still pending, so it must start right after the n bytes
    // already stored.
    EVP_DecodeFinal(context, out.data() + n, &rest);
    benchmark::DoNotOptimize(n + rest);
  }
  EVP_ENCODE_CTX_free(context);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

BENCHMARK(BM_Base64DecodeLines_OpenSsl);

void BM_Md5_Brask(benchmark::State& state) {
  for (auto _ : state) {
    // A fresh context per round, since a digest must start from the initial MD5 state and Md5Final
    // ends the computation.
    Md5Context context;
    context.Update(RandomBytes().data(), kSize);
    uint8_t digest[kDigestSize];
    Md5Final(digest, context);
    benchmark::DoNotOptimize(digest[0]);
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}

BENCHMARK(BM_Md5_Brask);

void BM_Md5_OpenSsl(benchmark::State& state) {
  for (auto _ : state) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Does setup, hashing and finishing in one call, matching the three steps timed for the
    // foundation. A null engine selects the default implementation.
    EVP_Digest(RandomBytes().data(), kSize, digest, &length, EVP_md5(), nullptr);
    benchmark::DoNotOptimize(digest[0]);
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}

BENCHMARK(BM_Md5_OpenSsl);

// Has no OpenSSL counterpart here, so its rate is best read against BM_Md5_Brask, which hashes the
// same bytes.
void BM_Md4_Brask(benchmark::State& state) {
  ByteBuffer digest;
  for (auto _ : state) {
    Md4Digest(RandomBytes().data(), kSize, digest);
    benchmark::DoNotOptimize(digest.Data()[0]);
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}

BENCHMARK(BM_Md4_Brask);

} // namespace
} // namespace brask
