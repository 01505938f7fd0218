// The engine's cipher services: each takes the application's crypto hook when one is
// installed and the built-in Blowfish otherwise. The engine's services part (engine_services.h)
// runs its CryptoInit, EncryptBlock, DecryptBlock, CryptoReset, EncryptBuffer and DecryptBuffer
// here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/engine/engine_hooks.h"

namespace cairn {

// A new context for the key: the hook's, or a built-in Blowfish context of
// kBlowfishContextSize bytes with an all-zero IV. The engine always passes the 16-byte
// MD5 digest of a password as the key.
std::vector<uint8_t> HookedCryptoInit(const EngineHooks& hooks, const uint8_t* key, int32_t keyLength);
// One 8-byte block in place, chained (CBC).
void HookedEncryptBlock(const EngineHooks& hooks, std::vector<uint8_t>& context, uint8_t* block8);
void HookedDecryptBlock(const EngineHooks& hooks, std::vector<uint8_t>& context, uint8_t* block8);
// Chain := IV. The built-in reset leaves a context it did not make untouched.
void HookedCryptoReset(const EngineHooks& hooks, std::vector<uint8_t>& context);
// Every whole 8-byte block of the buffer in place, chained from the IV; the last
// length mod 8 bytes stay as they are; the chain is reset afterwards, also when a hook
// raises (the exception then propagates).
void HookedEncryptBuffer(const EngineHooks& hooks, std::vector<uint8_t>& context, uint8_t* buffer, size_t length);
void HookedDecryptBuffer(const EngineHooks& hooks, std::vector<uint8_t>& context, uint8_t* buffer, size_t length);

}  // namespace cairn
