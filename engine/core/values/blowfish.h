// Blowfish, the engine's block cipher: 64-bit blocks, 16 rounds, the standard tables and
// key schedule, so that it reproduces the published test vectors.
//
// The engine uses it in CBC mode per buffer: every buffer (record, page, BLOB block,
// header, remote message body, check value) starts a fresh chain from an all-zero IV, only
// whole 8-byte blocks are enciphered, and a tail shorter than 8 bytes stays plain. Stored
// tables and the remote link depend on exactly this format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace cairn {

// The built-in cipher context. Its size is part of the crypto hook contract (a context
// made by the built-in init reports this many bytes).
struct BlowfishContext {
  uint32_t IV[2];     // initial chaining value as two big-endian halves
  uint32_t Chain[2];  // current chaining value
  uint32_t S[4][256];
  uint32_t P[18];
};
constexpr size_t kBlowfishContextSize = 4184;
static_assert(sizeof(BlowfishContext) == kBlowfishContextSize);
constexpr size_t kBlowfishBlockSize = 8;

// Loads the standard tables, sets IV and chain to `iv` (zeros when null), then runs the
// key schedule. Key bytes cycle when the key is shorter than 72 bytes; a key of length 0
// leaves the tables' P entries unmixed.
void BlowfishInit(BlowfishContext& context, const uint8_t* key, size_t keyLength, const uint8_t* iv = nullptr);

// output := E(input XOR chain); chain := output. Input and output may be the same block.
void BlowfishEncryptCBC(BlowfishContext& context, const uint8_t* input, uint8_t* output);
// output := D(input) XOR chain; chain := input. Input and output may be the same block.
void BlowfishDecryptCBC(BlowfishContext& context, const uint8_t* input, uint8_t* output);
// chain := IV.
void BlowfishResetChain(BlowfishContext& context);

// One block without chaining (the published test vectors are of this form).
void BlowfishEncryptECB(const BlowfishContext& context, const uint8_t* input, uint8_t* output);
void BlowfishDecryptECB(const BlowfishContext& context, const uint8_t* input, uint8_t* output);

// The per-buffer rule in place: whole blocks chained from the IV, the tail left as it is,
// and the chain reset to the IV afterwards.
void BlowfishEncryptBuffer(BlowfishContext& context, uint8_t* buffer, size_t length);
void BlowfishDecryptBuffer(BlowfishContext& context, uint8_t* buffer, size_t length);

// The context held in a byte block made by the built-in init (at least
// kBlowfishContextSize bytes, allocated by the engine's allocator, so suitably aligned).
// Throws std::invalid_argument for a block of another size.
BlowfishContext& BlowfishContextIn(std::span<uint8_t> bytes);

}  // namespace cairn
