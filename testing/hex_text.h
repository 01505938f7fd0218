// Bytes as lower-case hexadecimal text, so a test can compare a frame or file with its golden bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace testing_support {

inline std::string Hex(std::span<const uint8_t> bytes) {
  std::string text;
  char two[3];
  for (uint8_t byte : bytes) {
    std::snprintf(two, sizeof(two), "%02x", byte);
    text += two;
  }
  return text;
}

}  // namespace testing_support
