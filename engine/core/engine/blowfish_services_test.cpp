/*
 * Runs the cipher services with no hooks, with a full set of toy hooks, and with a context that
 * the built-in cipher did not make. The built-in results are compared with direct calls to the
 * Blowfish routines. The toy hooks count their calls and keep their chain in a one-byte context,
 * which makes block order and resets visible.
 */
#include "engine/core/engine/blowfish_services.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "engine/core/values/blowfish.h"
#include "engine/core/values/md5.h"

namespace cairn {
namespace {

TEST(BlowfishServices, BuiltInContextMatchesTheCipher) {
  const EngineHooks hooks;
  const MD5Digest key = MD5DigestOfString("password");
  std::vector<uint8_t> context = HookedCryptoInit(hooks, key.data(), static_cast<int32_t>(key.size()));
  ASSERT_EQ(context.size(), kBlowfishContextSize);
  BlowfishContext reference;
  BlowfishInit(reference, key.data(), key.size());

  // 37 bytes are four whole blocks and a 5-byte tail, so the comparison also covers the part that
  // stays unencrypted.
  std::vector<uint8_t> buffer(37);
  for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>(255 - i);
  std::vector<uint8_t> expected = buffer;
  BlowfishEncryptBuffer(reference, expected.data(), expected.size());

  const std::vector<uint8_t> plain = buffer;
  HookedEncryptBuffer(hooks, context, buffer.data(), buffer.size());
  EXPECT_EQ(buffer, expected);
  // Nothing resets the context between the two calls, so the round trip works only if encryption
  // left the chain at the IV.
  HookedDecryptBuffer(hooks, context, buffer.data(), buffer.size());
  EXPECT_EQ(buffer, plain);

  // Single blocks chain until the reset.
  uint8_t first[8] = {};
  uint8_t second[8] = {};
  HookedEncryptBlock(hooks, context, first);
  // Both blocks hold the same eight zeros, so only the advanced chain can make their ciphertexts
  // differ.
  HookedEncryptBlock(hooks, context, second);
  EXPECT_NE(std::memcmp(first, second, 8), 0);
  HookedCryptoReset(hooks, context);
  uint8_t again[8] = {};
  HookedEncryptBlock(hooks, context, again);
  EXPECT_EQ(std::memcmp(first, again, 8), 0);
  // Decryption has to start from the chain state under which first was encrypted, which is the IV.
  HookedCryptoReset(hooks, context);
  HookedDecryptBlock(hooks, context, first);
  EXPECT_EQ(std::vector<uint8_t>(first, first + 8), std::vector<uint8_t>(8, 0));
}

// A toy cipher standing in for an application's hooks: XOR with a running counter kept in
// the context, so a missing reset shows in the output.
struct ToyCipher {
  int resets = 0;
  int blocks = 0;
  // Compared with the number of earlier block calls; that count starts at 0, so -1 matches no
  // call.
  int fail_at_block = -1;
};

void ToyInit(void*, const uint8_t*, int32_t, std::vector<uint8_t>& context) { context.assign(1, 0); }
void ToyBlock(void* data, std::vector<uint8_t>& context, uint8_t* block8) {
  auto* toy = static_cast<ToyCipher*>(data);
  // The throw comes before the block and the counter are touched, but the failed call is still
  // counted.
  if (toy->blocks++ == toy->fail_at_block) throw std::runtime_error("hook failed");
  for (int i = 0; i < 8; ++i) block8[i] ^= context[0];
  // XOR with the same counter sequence undoes itself, so one function can serve as both the
  // encrypt and the decrypt hook.
  ++context[0];
}
void ToyReset(void* data, std::vector<uint8_t>& context) {
  ++static_cast<ToyCipher*>(data)->resets;
  context[0] = 0;
}

TEST(BlowfishServices, HooksReplaceTheBuiltInAndTheChainIsResetEvenOnFailure) {
  ToyCipher toy;
  EngineHooks hooks;
  hooks.OnCryptoInit = {&toy, ToyInit};
  hooks.OnEncryptBlock = {&toy, ToyBlock};
  hooks.OnDecryptBlock = {&toy, ToyBlock};
  hooks.OnCryptoReset = {&toy, ToyReset};
  // The null key is acceptable because the init hook returns its context before the built-in key
  // setup is reached, and ToyInit ignores the key.
  std::vector<uint8_t> context = HookedCryptoInit(hooks, nullptr, 0);
  ASSERT_EQ(context.size(), 1u);

  std::vector<uint8_t> buffer(20, 0);
  HookedEncryptBuffer(hooks, context, buffer.data(), buffer.size());
  // The first block is XORed with 0, the second with 1, and the last 4 bytes are no whole block.
  EXPECT_EQ(buffer, std::vector<uint8_t>({0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(toy.resets, 1);
  EXPECT_EQ(context[0], 0);

  // A buffer under 8 bytes is left as it is, but the chain is still reset.
  std::vector<uint8_t> tiny(5, 9);
  HookedDecryptBuffer(hooks, context, tiny.data(), tiny.size());
  EXPECT_EQ(tiny, std::vector<uint8_t>(5, 9));
  EXPECT_EQ(toy.resets, 2);

  toy.blocks = 0;
  // Block 0 succeeds and moves the counter to 1, then block 1 throws. The counter can be 0
  // afterwards only through the reset in the error path.
  toy.fail_at_block = 1;
  EXPECT_THROW(HookedEncryptBuffer(hooks, context, buffer.data(), buffer.size()), std::runtime_error);
  EXPECT_EQ(toy.resets, 3);
  EXPECT_EQ(context[0], 0);
}

TEST(BlowfishServices, BuiltInRoutinesRefuseAForeignContext) {
  EngineHooks hooks;
  std::vector<uint8_t> foreign(16, 0xAB);
  HookedCryptoReset(hooks, foreign);  // not a built-in context: left alone
  EXPECT_EQ(foreign, std::vector<uint8_t>(16, 0xAB));
  uint8_t block[8] = {};
  EXPECT_THROW(HookedEncryptBlock(hooks, foreign, block), std::invalid_argument);
  // With no hooks this takes the whole-buffer path, so the refusal is checked there as well as for
  // single blocks.
  EXPECT_THROW(HookedEncryptBuffer(hooks, foreign, block, 8), std::invalid_argument);
}

}  // namespace
}  // namespace cairn
