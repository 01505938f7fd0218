// MD5 (RFC 1321), written for throughput: the 64 steps are unrolled and the message words
// are read little-endian straight from the caller's buffer.
#include "engine/core/values/md5.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace cairn {
namespace {

// Copying through memcpy allows any alignment of the caller's buffer, where reading through a cast
// pointer would be undefined. The swap on big-endian machines gives the same word everywhere:
// bytes 01 02 03 04 load as 0x04030201.
inline uint32_t LoadLE32(const uint8_t* p) {
  uint32_t value;
  std::memcpy(&value, p, 4);
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap32(value);
  return value;
}

inline void StoreLE32(uint8_t* p, uint32_t value) {
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap32(value);
  std::memcpy(p, &value, 4);
}

// Valid for n from 1 to 31, since 0 would shift right by 32, which is undefined; the steps use 4
// to 23.
inline uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The four auxiliary functions, in forms that need fewer operations than the textbook ones.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
// The two terms are masked by z and by its complement, so they share no set bit; the sum has no
// carries and equals the OR of the standard's definition.
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (x & z) + (y & ~z); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// One step updates only its first argument. Instead of moving the four values round after each
// step, the calls pass them in rotated order (a b c d, then d a b c), which returns to the start
// after four steps. The additions rely on unsigned wrap-around at 2^32. The macro expands to two
// statements, so it cannot be the unbraced body of an if or a loop.
#define CAIRN_MD5_STEP(f, a, b, c, d, x, t, s) \
  (a) += f((b), (c), (d)) + (x) + (t);         \
  (a) = RotateLeft((a), (s)) + (b)

}  // namespace

// These are the start values of RFC 1321; stored little-endian they read 01 23 45 67 89 ab cd ef
// and then the same bytes backwards.
MD5Context::MD5Context() : state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476}, buffer_{} {}

// Reads exactly count * 64 bytes and folds them into state_, leaving length_ and the buffer alone,
// so the callers do that bookkeeping. The state stays in locals across the blocks and is written
// back once at the end; a count of 0 changes nothing.
void MD5Context::Transform(const uint8_t* blocks, size_t count) {
  uint32_t a = state_[0];
  uint32_t b = state_[1];
  uint32_t c = state_[2];
  uint32_t d = state_[3];
  for (; count > 0; --count, blocks += 64) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = LoadLE32(blocks + 4 * i);
    // Kept for the additions after the last round.
    const uint32_t aa = a, bb = b, cc = c, dd = d;

    // The first round takes the message words in order, 0 to 15.
    CAIRN_MD5_STEP(F, a, b, c, d, x[0], 0xd76aa478, 7);
    CAIRN_MD5_STEP(F, d, a, b, c, x[1], 0xe8c7b756, 12);
    CAIRN_MD5_STEP(F, c, d, a, b, x[2], 0x242070db, 17);
    CAIRN_MD5_STEP(F, b, c, d, a, x[3], 0xc1bdceee, 22);
    CAIRN_MD5_STEP(F, a, b, c, d, x[4], 0xf57c0faf, 7);
    CAIRN_MD5_STEP(F, d, a, b, c, x[5], 0x4787c62a, 12);
    CAIRN_MD5_STEP(F, c, d, a, b, x[6], 0xa8304613, 17);
    CAIRN_MD5_STEP(F, b, c, d, a, x[7], 0xfd469501, 22);
    CAIRN_MD5_STEP(F, a, b, c, d, x[8], 0x698098d8, 7);
    CAIRN_MD5_STEP(F, d, a, b, c, x[9], 0x8b44f7af, 12);
    CAIRN_MD5_STEP(F, c, d, a, b, x[10], 0xffff5bb1, 17);
    CAIRN_MD5_STEP(F, b, c, d, a, x[11], 0x895cd7be, 22);
    CAIRN_MD5_STEP(F, a, b, c, d, x[12], 0x6b901122, 7);
    CAIRN_MD5_STEP(F, d, a, b, c, x[13], 0xfd987193, 12);
    CAIRN_MD5_STEP(F, c, d, a, b, x[14], 0xa679438e, 17);
    CAIRN_MD5_STEP(F, b, c, d, a, x[15], 0x49b40821, 22);

    // The word index here starts at 1 and goes up by 5 modulo 16: 1, 6, 11, 0, 5 and so on, using
    // each word once.
    CAIRN_MD5_STEP(G, a, b, c, d, x[1], 0xf61e2562, 5);
    CAIRN_MD5_STEP(G, d, a, b, c, x[6], 0xc040b340, 9);
    CAIRN_MD5_STEP(G, c, d, a, b, x[11], 0x265e5a51, 14);
    CAIRN_MD5_STEP(G, b, c, d, a, x[0], 0xe9b6c7aa, 20);
    CAIRN_MD5_STEP(G, a, b, c, d, x[5], 0xd62f105d, 5);
    CAIRN_MD5_STEP(G, d, a, b, c, x[10], 0x02441453, 9);
    CAIRN_MD5_STEP(G, c, d, a, b, x[15], 0xd8a1e681, 14);
    CAIRN_MD5_STEP(G, b, c, d, a, x[4], 0xe7d3fbc8, 20);
    CAIRN_MD5_STEP(G, a, b, c, d, x[9], 0x21e1cde6, 5);
    CAIRN_MD5_STEP(G, d, a, b, c, x[14], 0xc33707d6, 9);
    CAIRN_MD5_STEP(G, c, d, a, b, x[3], 0xf4d50d87, 14);
    CAIRN_MD5_STEP(G, b, c, d, a, x[8], 0x455a14ed, 20);
    CAIRN_MD5_STEP(G, a, b, c, d, x[13], 0xa9e3e905, 5);
    CAIRN_MD5_STEP(G, d, a, b, c, x[2], 0xfcefa3f8, 9);
    CAIRN_MD5_STEP(G, c, d, a, b, x[7], 0x676f02d9, 14);
    CAIRN_MD5_STEP(G, b, c, d, a, x[12], 0x8d2a4c8a, 20);

    // The index starts at 5 and goes up by 3 modulo 16: 5, 8, 11, 14, 1.
    CAIRN_MD5_STEP(H, a, b, c, d, x[5], 0xfffa3942, 4);
    CAIRN_MD5_STEP(H, d, a, b, c, x[8], 0x8771f681, 11);
    CAIRN_MD5_STEP(H, c, d, a, b, x[11], 0x6d9d6122, 16);
    CAIRN_MD5_STEP(H, b, c, d, a, x[14], 0xfde5380c, 23);
    CAIRN_MD5_STEP(H, a, b, c, d, x[1], 0xa4beea44, 4);
    CAIRN_MD5_STEP(H, d, a, b, c, x[4], 0x4bdecfa9, 11);
    CAIRN_MD5_STEP(H, c, d, a, b, x[7], 0xf6bb4b60, 16);
    CAIRN_MD5_STEP(H, b, c, d, a, x[10], 0xbebfbc70, 23);
    CAIRN_MD5_STEP(H, a, b, c, d, x[13], 0x289b7ec6, 4);
    CAIRN_MD5_STEP(H, d, a, b, c, x[0], 0xeaa127fa, 11);
    CAIRN_MD5_STEP(H, c, d, a, b, x[3], 0xd4ef3085, 16);
    CAIRN_MD5_STEP(H, b, c, d, a, x[6], 0x04881d05, 23);
    CAIRN_MD5_STEP(H, a, b, c, d, x[9], 0xd9d4d039, 4);
    CAIRN_MD5_STEP(H, d, a, b, c, x[12], 0xe6db99e5, 11);
    CAIRN_MD5_STEP(H, c, d, a, b, x[15], 0x1fa27cf8, 16);
    CAIRN_MD5_STEP(H, b, c, d, a, x[2], 0xc4ac5665, 23);

    // The index starts at 0 and goes up by 7 modulo 16: 0, 7, 14, 5, 12.
    CAIRN_MD5_STEP(I, a, b, c, d, x[0], 0xf4292244, 6);
    CAIRN_MD5_STEP(I, d, a, b, c, x[7], 0x432aff97, 10);
    CAIRN_MD5_STEP(I, c, d, a, b, x[14], 0xab9423a7, 15);
    CAIRN_MD5_STEP(I, b, c, d, a, x[5], 0xfc93a039, 21);
    CAIRN_MD5_STEP(I, a, b, c, d, x[12], 0x655b59c3, 6);
    CAIRN_MD5_STEP(I, d, a, b, c, x[3], 0x8f0ccc92, 10);
    CAIRN_MD5_STEP(I, c, d, a, b, x[10], 0xffeff47d, 15);
    CAIRN_MD5_STEP(I, b, c, d, a, x[1], 0x85845dd1, 21);
    CAIRN_MD5_STEP(I, a, b, c, d, x[8], 0x6fa87e4f, 6);
    CAIRN_MD5_STEP(I, d, a, b, c, x[15], 0xfe2ce6e0, 10);
    CAIRN_MD5_STEP(I, c, d, a, b, x[6], 0xa3014314, 15);
    CAIRN_MD5_STEP(I, b, c, d, a, x[13], 0x4e0811a1, 21);
    CAIRN_MD5_STEP(I, a, b, c, d, x[4], 0xf7537e82, 6);
    CAIRN_MD5_STEP(I, d, a, b, c, x[11], 0xbd3af235, 10);
    CAIRN_MD5_STEP(I, c, d, a, b, x[2], 0x2ad7d2bb, 15);
    CAIRN_MD5_STEP(I, b, c, d, a, x[9], 0xeb86d391, 21);

    // For a known block the 64 steps can be run backwards; adding the values from before the block
    // prevents that and chains the blocks together.
    a += aa;
    b += bb;
    c += cc;
    d += dd;
  }
  state_[0] = a;
  state_[1] = b;
  state_[2] = c;
  state_[3] = d;
}

#undef CAIRN_MD5_STEP

// Tops up a partly filled buffer first, then transforms whole blocks straight from the caller's
// memory, and keeps the rest for later. Two calls of 100 bytes show it: the first transforms 64
// and buffers 36; the second takes 28 to fill that block, transforms one more directly and buffers
// 8.
void MD5Context::Update(const void* data, size_t length) {
  if (length == 0) return;
  const auto* bytes = static_cast<const uint8_t*>(data);
  length_ += length;
  if (buffered_ > 0) {
    const size_t take = std::min(length, sizeof(buffer_) - buffered_);
    std::memcpy(buffer_ + buffered_, bytes, take);
    buffered_ += take;
    bytes += take;
    length -= take;
    // Still short of a block means that all the input was taken, so nothing is left to process.
    if (buffered_ < sizeof(buffer_)) return;
    Transform(buffer_, 1);
    // Between calls buffered_ stays below 64, which the padding sizes in Final depend on.
    buffered_ = 0;
  }
  const size_t blocks = length / 64;
  if (blocks > 0) {
    Transform(bytes, blocks);
    bytes += blocks * 64;
    length -= blocks * 64;
  }
  if (length > 0) {
    std::memcpy(buffer_, bytes, length);
    buffered_ = length;
  }
}

MD5Digest MD5Context::Final() {
  // Taken before the padding goes in, because the Update calls below add to length_ too.
  const uint64_t bit_length = length_ * 8;
  // Padding: one 0x80 byte, zeros up to 56 mod 64, then the bit length little-endian.
  uint8_t padding[72] = {0x80};
  // Always between 1 and 64, so the 0x80 byte is always included: 55 buffered bytes need 1, 56
  // need 64 and 63 need 57. The 8 length bytes then complete a block exactly, which leaves the
  // buffer empty and the whole message in state_.
  const size_t pad = (buffered_ < 56) ? 56 - buffered_ : 120 - buffered_;
  Update(padding, pad);
  uint8_t length_bytes[8];
  StoreLE32(length_bytes, static_cast<uint32_t>(bit_length));
  StoreLE32(length_bytes + 4, static_cast<uint32_t>(bit_length >> 32));
  Update(length_bytes, 8);

  return Digest();
}

// Only writes out state_, so it gives a finished digest only once the padded last block has been
// transformed.
MD5Digest MD5Context::Digest() const {
  MD5Digest digest;
  for (int i = 0; i < 4; ++i) StoreLE32(digest.data() + 4 * i, state_[i]);
  return digest;
}

// Works past the context's buffer and length_, calling Transform directly on the whole blocks and
// then on a padded copy of the tail.
MD5Digest MD5DigestOfBuffer(const void* data, size_t length) {
  MD5Context context;
  const auto* bytes = static_cast<const uint8_t*>(data);
  const size_t whole = length / 64;
  if (whole > 0) context.Transform(bytes, whole);
  // The tail, the 0x80 byte, zeros and the bit length little-endian: one block, or two when the
  // tail leaves no room for the length (Final's padding, written straight into place).
  const size_t tail = length % 64;
  // A tail of 55 bytes with the 0x80 byte and 8 length bytes makes exactly 64; a tail of 56 would
  // make 65.
  const size_t blocks = tail < 56 ? 1 : 2;
  uint8_t last[128];
  std::memset(last, 0, blocks * 64);
  // The test keeps memcpy from being given a null pointer when an empty buffer has none.
  if (tail > 0) std::memcpy(last, bytes + whole * 64, tail);
  last[tail] = 0x80;
  const uint64_t bit_length = static_cast<uint64_t>(length) * 8;
  // The length takes the last 8 bytes of the final block, at offset 56 or 120, low half first.
  StoreLE32(last + blocks * 64 - 8, static_cast<uint32_t>(bit_length));
  StoreLE32(last + blocks * 64 - 4, static_cast<uint32_t>(bit_length >> 32));
  context.Transform(last, blocks);
  return context.Digest();
}

MD5Digest MD5DigestOfString(std::string_view text) { return MD5DigestOfBuffer(text.data(), text.size()); }

bool SameDigest(const MD5Digest& a, const MD5Digest& b) { return a == b; }

}  // namespace cairn
