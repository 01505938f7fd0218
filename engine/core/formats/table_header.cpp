// Digest items of the table file headers.
#include "engine/core/formats/table_header.h"

#include <cstring>

namespace cairn {

MD5Digest GetDigest(std::span<const uint8_t> image, size_t offset) {
  MD5Digest digest;
  std::memcpy(digest.data(), image.data() + offset, digest.size());
  return digest;
}

void PutDigest(std::span<uint8_t> image, size_t offset, const MD5Digest& digest) {
  std::memcpy(image.data() + offset, digest.data(), digest.size());
}

}  // namespace cairn
