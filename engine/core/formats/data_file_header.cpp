// Digest items of the data header.
#include "engine/core/formats/data_file_header.h"

#include <cstring>

namespace cairn {

// The caller must keep offset plus the digest's size within the image. The result is a copy, so
// later changes to the image don't reach it.
TDigest GetDigest(std::span<const uint8_t> image, size_t offset) {
  TDigest digest;
  std::memcpy(digest.data(), image.data() + offset, digest.size());
  return digest;
}

// Overwrites exactly the digest's bytes: a 16-byte password check at 173 ends at 188, just before
// the locale ID at 189.
void PutDigest(std::span<uint8_t> image, size_t offset, const TDigest& digest) {
  std::memcpy(image.data() + offset, digest.data(), digest.size());
}

TDigest TDataHeader::Signature() const { return GetDigest(bytes_, data_header::kSignature); }
// Changes only the header image in memory; writing it to the file is a separate step.
void TDataHeader::SetSignature(const TDigest& digest) { PutDigest(bytes_, data_header::kSignature, digest); }
TDigest TDataHeader::PasswordCheck() const { return GetDigest(bytes_, data_header::kPasswordCheck); }
void TDataHeader::SetPasswordCheck(const TDigest& value) { PutDigest(bytes_, data_header::kPasswordCheck, value); }

}  // namespace cairn
