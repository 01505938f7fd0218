// Cipher services: the hook when installed, else the built-in Blowfish.
#include "engine/core/engine/blowfish_services.h"

#include <span>

#include "engine/core/values/blowfish.h"

namespace cairn {
namespace {

using BlockProc = void (*)(BlowfishContext&, const uint8_t*, uint8_t*);
using BufferProc = void (*)(BlowfishContext&, uint8_t*, size_t);

// Runs the same block loop for both directions. The early return skips HookedCryptoReset, so that
// path relies on builtInBuffer to leave the chain reset itself.
void CipherBuffer(const EngineHooks& hooks, const CryptoBlockHook& blockHook, BlockProc builtInBlock,
                  BufferProc builtInBuffer, std::vector<uint8_t>& context, uint8_t* buffer, size_t length) {
  // A reset hook alone is enough to leave the whole-buffer routine, because that routine would
  // bypass the hook.
  if (!blockHook.Installed() && !hooks.OnCryptoReset.Installed()) {
    builtInBuffer(BlowfishContextIn(context), buffer, length);
    return;
  }
  try {
    // Integer division drops the tail: a length of 20 gives 2 blocks and leaves bytes 16 to 19
    // alone.
    for (size_t blocks = length / kBlowfishBlockSize; blocks > 0; --blocks, buffer += kBlowfishBlockSize) {
      if (blockHook.Installed()) {
        blockHook(context, buffer);
      } else {
        builtInBlock(BlowfishContextIn(context), buffer, buffer);
      }
    }
  } catch (...) {
    // Resetting before the rethrow keeps the next use of the context from starting on a chain left
    // in mid-buffer.
    HookedCryptoReset(hooks, context);
    throw;
  }
  HookedCryptoReset(hooks, context);
}

}  // namespace

std::vector<uint8_t> HookedCryptoInit(const EngineHooks& hooks, const uint8_t* key, int32_t keyLength) {
  std::vector<uint8_t> context;
  if (hooks.OnCryptoInit.Installed()) {
    hooks.OnCryptoInit(key, keyLength, context);
    return context;
  }
  context.assign(kBlowfishContextSize, 0);
  // A negative length becomes 0 here; cast directly, -1 would turn into the largest size_t.
  BlowfishInit(BlowfishContextIn(context), key, keyLength > 0 ? static_cast<size_t>(keyLength) : 0);
  return context;
}

void HookedEncryptBlock(const EngineHooks& hooks, std::vector<uint8_t>& context, uint8_t* block8) {
  if (hooks.OnEncryptBlock.Installed()) {
    hooks.OnEncryptBlock(context, block8);
  } else {
    BlowfishEncryptCBC(BlowfishContextIn(context), block8, block8);
  }
}

void HookedDecryptBlock(const EngineHooks& hooks, std::vector<uint8_t>& context, uint8_t* block8) {
  if (hooks.OnDecryptBlock.Installed()) {
    hooks.OnDecryptBlock(context, block8);
  } else {
    BlowfishDecryptCBC(BlowfishContextIn(context), block8, block8);
  }
}

// Size is the only sign of a built-in context. A context of another size is skipped without an
// exception, so after a failed block hook the reset does not replace the hook's exception.
void HookedCryptoReset(const EngineHooks& hooks, std::vector<uint8_t>& context) {
  if (hooks.OnCryptoReset.Installed()) {
    hooks.OnCryptoReset(context);
  } else if (context.size() == kBlowfishContextSize) {
    BlowfishResetChain(BlowfishContextIn(context));
  }
}

void HookedEncryptBuffer(const EngineHooks& hooks, std::vector<uint8_t>& context, uint8_t* buffer, size_t length) {
  CipherBuffer(hooks, hooks.OnEncryptBlock, BlowfishEncryptCBC, BlowfishEncryptBuffer, context, buffer, length);
}

void HookedDecryptBuffer(const EngineHooks& hooks, std::vector<uint8_t>& context, uint8_t* buffer, size_t length) {
  CipherBuffer(hooks, hooks.OnDecryptBlock, BlowfishDecryptCBC, BlowfishDecryptBuffer, context, buffer, length);
}

}  // namespace cairn
