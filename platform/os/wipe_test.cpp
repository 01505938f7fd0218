#include "platform/os/wipe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {
namespace {

// A wiped secret is empty, and the memory it still owns no longer holds its bytes: a secret held in
// the string's own small buffer as well as one given its own allocation.
TEST(WipeTest, TheSecretsBytesAreGoneFromTheMemoryItKeeps) {
  for (const std::string text : {"short", "a pass phrase too long for a string's own small buffer"}) {
    std::string secret = text;
    const char* memory = secret.data();
    WipeSecret(secret);
    EXPECT_TRUE(secret.empty()) << text;
    ASSERT_EQ(secret.data(), memory) << text;
    EXPECT_TRUE(std::all_of(memory, memory + text.size(), [](char c) { return c == '\0'; })) << text;
  }
  std::vector<uint8_t> key(16, 0xA5);
  const uint8_t* memory = key.data();
  WipeSecret(key);
  EXPECT_TRUE(key.empty());
  EXPECT_TRUE(std::all_of(memory, memory + 16, [](uint8_t b) { return b == 0; }));
}

}  // namespace
}  // namespace platform
