// The engine's compression services: the application's compression hook when one is
// installed, else the built-in zlib routines. Every failure of either becomes the engine
// error 15001 (compressing) or 15002 (uncompressing) with an empty context; the
// underlying text does not reach the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/core/engine/engine_hooks.h"

namespace cairn {

std::vector<uint8_t> HookedCompressBuffer(const EngineHooks& hooks, std::span<const uint8_t> input, int32_t level);
// Output longer than `maxOutputLength` (from the hook too) is a failure: 15002.
std::vector<uint8_t> HookedDecompressBuffer(const EngineHooks& hooks, std::span<const uint8_t> input,
                                            size_t maxOutputLength);

}  // namespace cairn
