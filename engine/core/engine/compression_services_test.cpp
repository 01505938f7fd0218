/*
 * Checks both compression services with a default EngineHooks, where results must equal those of
 * the built-in routines, and with installed hooks, where reversing the bytes takes the place of
 * compression. Each hook is installed as a pair of a data pointer and a function, and the function
 * gets that pointer back as its first argument; the reversing hooks count their calls through it.
 * Failures pass through one helper, which checks the error's text and empty context and returns
 * its code.
 */
#include "engine/core/engine/compression_services.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/values/compression.h"
#include "engine/core/values/compression_test_support.h"
#include "engine/core/values/engine_error.h"

namespace cairn {
namespace {

using compression_testing::kNoLimit;
using compression_testing::Text;

std::vector<uint8_t> ReverseHook(void* calls, std::span<const uint8_t> input, int32_t) {
  ++*static_cast<int*>(calls);
  return std::vector<uint8_t>(input.rbegin(), input.rend());
}
std::vector<uint8_t> ReverseBackHook(void* calls, std::span<const uint8_t> input) {
  ++*static_cast<int*>(calls);
  return std::vector<uint8_t>(input.rbegin(), input.rend());
}
// Throws a genuine engine error with another code, so the test proves that the service replaces
// the code and does not let an ECairnEngineError through.
std::vector<uint8_t> FailingCompressHook(void*, std::span<const uint8_t>, int32_t) {
  throw ECairnEngineError(CAIRN_LOCKED, {});
}
std::vector<uint8_t> FailingDecompressHook(void*, std::span<const uint8_t>) { throw std::runtime_error("no"); }

// Returns CAIRN_NONE when the action does not throw. An exception of another type is not caught
// here and fails the test.
uint16_t StatedCodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ECairnEngineError& error) {
    EXPECT_STREQ(
        error.what(),
        ("Cairn Engine Error # " + std::to_string(error.Code()) + " " + GetErrorMessage(error.Code(), {})).c_str());
    EXPECT_EQ(error.Context().Table, "");
    return error.Code();
  }
  return CAIRN_NONE;
}

TEST(CompressionServices, BuiltInByDefaultAndEveryFailureBecomes15001Or15002) {
  const EngineHooks hooks;
  const std::vector<uint8_t> data = Text(5'000);
  const std::vector<uint8_t> packed = HookedCompressBuffer(hooks, data, 6);
  EXPECT_EQ(packed, CompressBuffer(data, 6));
  EXPECT_EQ(HookedDecompressBuffer(hooks, packed, data.size()), data);

  std::vector<uint8_t> damaged = packed;
  damaged.resize(damaged.size() - 4);
  EXPECT_EQ(StatedCodeOf([&] { HookedDecompressBuffer(hooks, damaged, kNoLimit); }), CAIRN_UNCOMPRESS);
  // The limit is 4999 for 5000 bytes of output, one too few; the same packed data passed above
  // with a limit of 5000.
  EXPECT_EQ(StatedCodeOf([&] { HookedDecompressBuffer(hooks, packed, data.size() - 1); }), CAIRN_UNCOMPRESS);
  EXPECT_EQ(StatedCodeOf([&] { HookedCompressBuffer(hooks, data, 11); }), CAIRN_COMPRESS);
}

TEST(CompressionServices, InstalledHooksReplaceZlib) {
  int calls = 0;
  EngineHooks hooks;
  hooks.OnCompress = {&calls, ReverseHook};
  hooks.OnDecompress = {&calls, ReverseBackHook};
  const std::vector<uint8_t> data = {1, 2, 3};
  EXPECT_EQ(HookedCompressBuffer(hooks, data, 5), std::vector<uint8_t>({3, 2, 1}));
  EXPECT_EQ(HookedDecompressBuffer(hooks, std::vector<uint8_t>{3, 2, 1}, 3), data);
  EXPECT_EQ(calls, 2);
  // The cap holds for the hook's output too.
  EXPECT_EQ(StatedCodeOf([&] { HookedDecompressBuffer(hooks, data, 2); }), CAIRN_UNCOMPRESS);

  hooks.OnCompress = {nullptr, FailingCompressHook};
  hooks.OnDecompress = {nullptr, FailingDecompressHook};
  EXPECT_EQ(StatedCodeOf([&] { HookedCompressBuffer(hooks, data, 5); }), CAIRN_COMPRESS);
  EXPECT_EQ(StatedCodeOf([&] { HookedDecompressBuffer(hooks, data, 100); }), CAIRN_UNCOMPRESS);
}

}  // namespace
}  // namespace cairn
