// Little-endian reads and writes of the integers, doubles and short texts that the table file
// formats store. Every helper takes the whole image and an offset so that layouts can be written
// as named offsets; callers check that offset + width lies inside the image.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace cairn::bytes {

inline uint8_t GetU8(std::span<const uint8_t> image, size_t offset) { return image[offset]; }
inline void PutU8(std::span<uint8_t> image, size_t offset, uint8_t value) { image[offset] = value; }

inline uint16_t GetU16(std::span<const uint8_t> image, size_t offset) {
  return static_cast<uint16_t>(image[offset] | (image[offset + 1] << 8));
}
inline void PutU16(std::span<uint8_t> image, size_t offset, uint16_t value) {
  image[offset] = static_cast<uint8_t>(value);
  image[offset + 1] = static_cast<uint8_t>(value >> 8);
}
inline int16_t GetI16(std::span<const uint8_t> image, size_t offset) {
  return static_cast<int16_t>(GetU16(image, offset));
}
inline void PutI16(std::span<uint8_t> image, size_t offset, int16_t value) {
  PutU16(image, offset, static_cast<uint16_t>(value));
}

inline uint32_t GetU32(std::span<const uint8_t> image, size_t offset) {
  return static_cast<uint32_t>(image[offset]) | (static_cast<uint32_t>(image[offset + 1]) << 8) |
         (static_cast<uint32_t>(image[offset + 2]) << 16) | (static_cast<uint32_t>(image[offset + 3]) << 24);
}
inline void PutU32(std::span<uint8_t> image, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) image[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}
inline int32_t GetI32(std::span<const uint8_t> image, size_t offset) {
  return static_cast<int32_t>(GetU32(image, offset));
}
inline void PutI32(std::span<uint8_t> image, size_t offset, int32_t value) {
  PutU32(image, offset, static_cast<uint32_t>(value));
}

inline uint64_t GetU64(std::span<const uint8_t> image, size_t offset) {
  return static_cast<uint64_t>(GetU32(image, offset)) | (static_cast<uint64_t>(GetU32(image, offset + 4)) << 32);
}
inline void PutU64(std::span<uint8_t> image, size_t offset, uint64_t value) {
  PutU32(image, offset, static_cast<uint32_t>(value));
  PutU32(image, offset + 4, static_cast<uint32_t>(value >> 32));
}

inline double GetDouble(std::span<const uint8_t> image, size_t offset) {
  uint64_t bits = GetU64(image, offset);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}
inline void PutDouble(std::span<uint8_t> image, size_t offset, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  PutU64(image, offset, bits);
}

// A short text of capacity n: a length byte and up to n characters (1 + n bytes). A stored length
// above the capacity is damage; the reader cuts it to the capacity rather than read past the slot.
inline std::string GetShortText(std::span<const uint8_t> image, size_t offset, size_t capacity) {
  size_t length = std::min<size_t>(image[offset], capacity);
  return std::string(reinterpret_cast<const char*>(image.data() + offset + 1), length);
}
// Writes the text cut to the capacity; the unused characters of the slot are zeroed.
inline void PutShortText(std::span<uint8_t> image, size_t offset, size_t capacity, std::string_view text) {
  size_t length = std::min(text.size(), capacity);
  image[offset] = static_cast<uint8_t>(length);
  std::memcpy(image.data() + offset + 1, text.data(), length);
  std::memset(image.data() + offset + 1 + length, 0, capacity - length);
}

}  // namespace cairn::bytes
