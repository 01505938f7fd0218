/*
 * Checks the digests against the published examples of RFC 1321 and then checks the two ways of
 * computing them against each other. The known values go through the whole-buffer function; the
 * incremental context is tied to them by having to give the same digest for the same bytes.
 */
#include "engine/core/values/md5.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cairn {
namespace {

// Writes two lower-case digits for each byte, high half first, so 0x0C becomes "0c".
std::string Hex(const MD5Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t byte : digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

TEST(MD5, TestSuiteOfTheStandard) {
  const struct {
    std::string_view text;
    std::string_view digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Hex(MD5DigestOfString(c.text)), c.digest) << c.text;
    EXPECT_EQ(Hex(MD5DigestOfBuffer(c.text.data(), c.text.size())), c.digest) << c.text;
  }
}

TEST(MD5, PaddingBoundariesAndPiecewiseUpdatesAgree) {
  // Lengths around the 56- and 64-byte padding edges, fed whole and in uneven pieces.
  std::vector<uint8_t> data(300);
  // The step of 31 makes neighbouring bytes differ, so a byte skipped or taken twice at a piece
  // boundary would change the digest.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + 7);
  for (size_t length : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 300u}) {
    const MD5Digest whole = MD5DigestOfBuffer(data.data(), length);
    // Pieces of 1 and 3 always pass through the buffer, 64 goes straight from the input, and 100
    // mixes both routes.
    for (size_t piece : {1u, 3u, 63u, 64u, 100u}) {
      MD5Context context;
      for (size_t done = 0; done < length; done += piece)
        context.Update(data.data() + done, std::min(piece, length - done));
      EXPECT_EQ(context.Final(), whole) << length << " in pieces of " << piece;
    }
  }
  // A million 'a' (multi-block, length beyond 2^20 bits).
  const std::string million(1'000'000, 'a');
  // A million bytes are exactly 15625 blocks, so the padding forms a block of its own.
  EXPECT_EQ(Hex(MD5DigestOfString(million)), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(MD5, SameDigest) {
  const MD5Digest a = MD5DigestOfString("CAIRN_COMP");
  MD5Digest b = a;
  EXPECT_TRUE(SameDigest(a, b));
  // A single changed bit in the last byte shows that the comparison reaches the end.
  b[15] ^= 1;
  EXPECT_FALSE(SameDigest(a, b));
}

}  // namespace
}  // namespace cairn
