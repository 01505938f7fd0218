/*
 * Checks the Blowfish routines in three layers: single blocks against known answers, chained
 * blocks with an explicit IV, and whole buffers against results built from the lower layers.
 * Inputs start as hex text or counted byte patterns, are enciphered under a freshly keyed context,
 * compared, and in most tests deciphered again. The chained routines keep their running value in
 * the context, so tests that call them block by block must reset the chain before changing
 * direction. The single-block routines take a const context and need no reset.
 */
#include "engine/core/values/blowfish.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/values/md5.h"

namespace cairn {
namespace {

// Two digits make one byte, so an odd last digit is dropped: "ABC" yields the single byte AB. Text
// that does not start a pair with a hex digit makes std::stoi throw, which fails the test.
std::vector<uint8_t> FromHex(std::string_view hex) {
  std::vector<uint8_t> bytes;
  // Written as i + 1 < size rather than i < size - 1, because the unsigned subtraction would wrap
  // on empty text.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return bytes;
}

// Leaving out the IV passes null, which gives a zero IV and a zero starting chain.
BlowfishContext ContextFor(const std::vector<uint8_t>& key, const uint8_t* iv = nullptr) {
  BlowfishContext context;
  BlowfishInit(context, key.data(), key.size(), iv);
  return context;
}

TEST(Blowfish, PublishedBlockVectors) {
  // Each key here is 8 bytes long, so the key schedule runs through it nine times to cover its 72
  // bytes.
  const struct {
    std::string_view key, plain, cipher;
  } cases[] = {
      {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
      {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
      {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
      {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
      {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
      {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
      {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
      {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
      {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
      {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
      {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
      {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
      {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
      {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
      {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
      {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
      {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
      {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
      {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
      {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
      {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
      {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
      {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
      {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
      {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
      {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
      {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
      {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
      {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
      {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
      {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
  };
  for (const auto& c : cases) {
    const BlowfishContext context = ContextFor(FromHex(c.key));
    const std::vector<uint8_t> plain = FromHex(c.plain);
    uint8_t out[8];
    BlowfishEncryptECB(context, plain.data(), out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), FromHex(c.cipher)) << c.key << " " << c.plain;
    // Deciphers in place, which also checks that input and output may be the same block.
    BlowfishDecryptECB(context, out, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), plain) << c.key;
  }
}

// A short prefix is cycled by the key schedule, so length 1 keys the cipher with F0 repeated, and
// length 3 with F0 E1 D2 repeated.
TEST(Blowfish, PublishedVariableKeyLengthVectors) {
  // Key prefixes of 1 to 24 bytes, plaintext FEDCBA9876543210.
  const std::vector<uint8_t> key = FromHex("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677");
  const std::vector<uint8_t> plain = FromHex("FEDCBA9876543210");
  const std::string_view expected[] = {
      "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05", "B39E44481BDB1E6E",
      "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82", "15750E7A4F4EC577", "122BA70B3AB64AE0",
      "3A833C9AFFC537F6", "9409DA87A90F6BF2", "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F",
      "93142887EE3BE15C", "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
      "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080",
  };
  for (size_t length = 1; length <= 24; ++length) {
    // The key schedule depends on the key length, so each prefix needs its own context.
    BlowfishContext context;
    BlowfishInit(context, key.data(), length);
    uint8_t out[8];
    BlowfishEncryptECB(context, plain.data(), out);
    // The table starts at the one-byte prefix, hence the shift by one: length 8 is checked against
    // expected[7].
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), FromHex(expected[length - 1])) << length;
  }
}

TEST(Blowfish, PublishedChainedVectorWithIV) {
  const std::vector<uint8_t> key = FromHex("0123456789ABCDEFF0E1D2C3B4A59687");
  const std::vector<uint8_t> iv = FromHex("FEDCBA9876543210");
  std::vector<uint8_t> data(32, 0);
  // The text has 28 characters, and the 29th byte copied is its terminator. With the three zeros
  // already in the vector this fills 32 bytes, exactly four blocks, so no tail is left over.
  std::memcpy(data.data(), "7654321 Now is the time for ", 29);
  const std::vector<uint8_t> plain = data;
  BlowfishContext context = ContextFor(key, iv.data());
  // Each call leaves its ciphertext in the context as the chain for the next block, so the blocks
  // must be taken in ascending order.
  for (size_t i = 0; i < data.size(); i += 8) BlowfishEncryptCBC(context, data.data() + i, data.data() + i);
  EXPECT_EQ(data, FromHex("6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC"));
  // Returns the chain to the given IV, not to zero. Without this the first block would be XORed
  // with the last ciphertext block and come out wrong, while the later blocks would still decipher
  // correctly.
  BlowfishResetChain(context);
  for (size_t i = 0; i < data.size(); i += 8) BlowfishDecryptCBC(context, data.data() + i, data.data() + i);
  EXPECT_EQ(data, plain);
}

TEST(Blowfish, BufferChainsWholeBlocksFromZeroAndLeavesTheTailPlain) {
  const MD5Digest key = MD5DigestOfString("secret");
  BlowfishContext context;
  BlowfishInit(context, key.data(), key.size());
  std::vector<uint8_t> plain(20);
  // The bytes run from 1 to 20: two whole blocks and the tail 17, 18, 19, 20. As none is zero, a
  // cleared tail would show up in the comparison.
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i + 1);

  // Expected: c0 = E(p0), c1 = E(p1 XOR c0), tail as it was.
  std::vector<uint8_t> expected = plain;
  // With a zero IV the first XOR changes nothing, so plain single-block encryption already gives
  // c0.
  BlowfishEncryptECB(context, expected.data(), expected.data());
  // Must follow the encryption of the first block, since it mixes in c0 and not p0.
  for (int i = 0; i < 8; ++i) expected[8 + i] ^= expected[i];
  BlowfishEncryptECB(context, expected.data() + 8, expected.data() + 8);

  for (int round = 0; round < 2; ++round) {  // the chain never carries over
    std::vector<uint8_t> buffer = plain;
    BlowfishEncryptBuffer(context, buffer.data(), buffer.size());
    EXPECT_EQ(buffer, expected) << round;
    // The IV is zero here, so a chain that has been reset reads as zero in both halves.
    EXPECT_EQ(context.Chain[0], 0u);
    EXPECT_EQ(context.Chain[1], 0u);
    BlowfishDecryptBuffer(context, buffer.data(), buffer.size());
    EXPECT_EQ(buffer, plain);
  }

  // Below 8 bytes there is no whole block and the buffer must come back unchanged. At length 0 the
  // vector's data pointer may be null.
  for (size_t length : {0u, 1u, 7u}) {
    std::vector<uint8_t> shorter(plain.begin(), plain.begin() + length);
    BlowfishEncryptBuffer(context, shorter.data(), shorter.size());
    EXPECT_EQ(shorter, std::vector<uint8_t>(plain.begin(), plain.begin() + length));
  }
}

TEST(Blowfish, BufferRoutinesAgreeWithSingleBlocksForEveryLength) {
  const std::vector<uint8_t> key = FromHex("0123456789ABCDEF");
  BlowfishContext context = ContextFor(key);
  std::vector<uint8_t> plain(41);
  // The cast keeps the low 8 bits, so i = 7 gives 264 and is stored as 8. The step 37 is odd, so
  // the 41 bytes all differ and a misplaced block cannot match by chance.
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 37 + 5);
  // Runs from the empty buffer to five blocks plus one byte, so each tail length from 0 to 7
  // occurs.
  for (size_t length = 0; length <= plain.size(); ++length) {
    std::vector<uint8_t> buffer(plain.begin(), plain.begin() + length);
    std::vector<uint8_t> blockwise = buffer;
    BlowfishEncryptBuffer(context, buffer.data(), buffer.size());
    // The bound admits whole blocks only: length 20 handles offsets 0 and 8 and leaves the last 4
    // bytes alone, as the buffer routine does.
    for (size_t i = 0; i + 8 <= length; i += 8) BlowfishEncryptCBC(context, blockwise.data() + i, blockwise.data() + i);
    // The single-block calls leave the last ciphertext block in the chain, and the decryption
    // below has to start from the IV again.
    BlowfishResetChain(context);
    EXPECT_EQ(buffer, blockwise) << length;

    for (size_t i = 0; i + 8 <= length; i += 8) BlowfishDecryptCBC(context, blockwise.data() + i, blockwise.data() + i);
    // The context is shared by all lengths, so the chain left by this loop must not reach the
    // buffer call or the next round.
    BlowfishResetChain(context);
    BlowfishDecryptBuffer(context, buffer.data(), buffer.size());
    EXPECT_EQ(buffer, std::vector<uint8_t>(plain.begin(), plain.begin() + length)) << length;
    EXPECT_EQ(blockwise, buffer) << length;
  }
}

}  // namespace
}  // namespace cairn
