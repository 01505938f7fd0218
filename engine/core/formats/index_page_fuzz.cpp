// Fuzz target: any page image under any entry format either unpacks, packs back to the same
// entries within the page, or is refused; it never reads or writes outside the page.
//
// Input: byte 0-1 key length (mod 400, +1), byte 2 flags (bit 0 unique, bits 1-2 compression,
// bit 3 no key statistics), then the page image (its own 13-byte header first).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/formats/index_page.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cairn;
  if (size < 3 + page_header::kSize) return 0;
  PageFormat format;
  format.key_length = static_cast<uint16_t>((data[0] | (data[1] << 8)) % 400 + 1);
  format.unique = (data[2] & 1) != 0;
  format.compression = static_cast<TIndexCompression>((data[2] >> 1) & 3);
  format.no_key_statistics = (data[2] & 8) != 0;
  const uint8_t* image = data + 3;
  const size_t image_size = size - 3;
  format.page_size = static_cast<int32_t>(image_size);
  const uint8_t type = image[page_header::kType];
  const int32_t count = image[page_header::kEntryCount] | (image[page_header::kEntryCount + 1] << 8);
  const std::vector<uint8_t> area(image + page_header::kSize, image + image_size);
  if (static_cast<int64_t>(count) * MinEntryLength(format, type) > format.Usable()) return 0;

  std::vector<uint8_t> slots(static_cast<size_t>(count) * static_cast<size_t>(format.EntrySlot()));
  if (!UnpackPageEntries(format, type, count, area, slots.data())) return 0;
  std::vector<uint8_t> packed(area.size());
  const size_t used = PackPageEntries(format, type, count, slots.data(), packed);
  if (used > area.size()) __builtin_trap();  // the same entries always fit where they came from
  packed.resize(used);
  std::vector<uint8_t> again(slots.size());
  if (!UnpackPageEntries(format, type, count, packed, again.data())) __builtin_trap();
  const size_t slot = static_cast<size_t>(format.EntrySlot());
  const size_t compared = static_cast<size_t>(format.key_length) + 4;  // key and reference
  for (int32_t i = 0; i < count; ++i) {
    if (std::memcmp(slots.data() + i * slot, again.data() + i * slot, compared) != 0) __builtin_trap();
  }
  return 0;
}
