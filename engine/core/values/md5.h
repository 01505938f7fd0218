// MD5 message digest (RFC 1321): the engine's 16-byte digest for the engine signature,
// password keys and check values, record hashes and the compressed-copy marker.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace cairn {

using MD5Digest = std::array<uint8_t, 16>;

// Incremental digest: Update any number of times, then Final once.
class MD5Context {
 public:
  MD5Context();
  void Update(const void* data, size_t length);
  // The digest of everything given to Update; the context is then spent.
  MD5Digest Final();

 private:
  // A whole buffer at once builds its last blocks in place (a record hash is a block or two).
  friend MD5Digest MD5DigestOfBuffer(const void* data, size_t length);
  void Transform(const uint8_t* blocks, size_t count);
  MD5Digest Digest() const;

  uint32_t state_[4];
  uint64_t length_ = 0;  // bytes seen
  uint8_t buffer_[64];
  size_t buffered_ = 0;
};

MD5Digest MD5DigestOfBuffer(const void* data, size_t length);
// The digest of the text's characters (its length, no terminator).
MD5Digest MD5DigestOfString(std::string_view text);
bool SameDigest(const MD5Digest& a, const MD5Digest& b);

}  // namespace cairn
