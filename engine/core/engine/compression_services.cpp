// Compression services: the hook when installed, else zlib; failures become 15001 / 15002.
#include "engine/core/engine/compression_services.h"

#include "engine/core/values/compression.h"
#include "engine/core/values/engine_error.h"

namespace cairn {

// The built-in routine runs inside the same try block as the hook, so a level it refuses, such as
// 11, also ends as CAIRN_COMPRESS.
std::vector<uint8_t> HookedCompressBuffer(const EngineHooks& hooks, std::span<const uint8_t> input, int32_t level) {
  try {
    if (hooks.OnCompress.Installed()) return hooks.OnCompress(input, level);
    return CompressBuffer(input, level);
  } catch (...) {
    // The caught exception is dropped, so even an engine error thrown by a hook, such as
    // CAIRN_LOCKED, reaches the caller as CAIRN_COMPRESS.
    RaiseEngineError(CAIRN_COMPRESS, MakeErrorContext(CAIRN_COMPRESS));
  }
}

std::vector<uint8_t> HookedDecompressBuffer(const EngineHooks& hooks, std::span<const uint8_t> input,
                                            size_t maxOutputLength) {
  try {
    if (!hooks.OnDecompress.Installed()) return DecompressBuffer(input, maxOutputLength);
    std::vector<uint8_t> output = hooks.OnDecompress(input);
    // Output of exactly the limit is accepted. Longer output leaves the try block and meets the
    // raise below, just as a swallowed exception does.
    if (output.size() <= maxOutputLength) return output;
  } catch (...) {
  }
  RaiseEngineError(CAIRN_UNCOMPRESS, MakeErrorContext(CAIRN_UNCOMPRESS));
}

}  // namespace cairn
