// The leading items that the 512-byte headers of the data, index and BLOB files share.
//
// Bytes 0..32 have one layout in all three files (little-endian):
//   0   uint32  change count: +1 at every header write and every MarkHeaderDirty
//   4   4 bytes reserved, 0
//   8   byte    format version (6; 0..5 are older formats)
//   9   16 bytes MD5 digest of the engine signature text
//   25  int32   first free buffer: head of the free list (deleted records, free pages, free
//               blocks), 0 = none
//   29  int32   next buffer number: buffers in the file + 1
// Each kind keeps a header-dirty byte of the memory image at its own offset (data 197, index 290,
// BLOB 33); it is written as the image holds it and cleared on reading.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/md5.h"

namespace cairn {

namespace table_header {
constexpr size_t kSize = 512;
constexpr size_t kChangeCount = 0;  // uint32
constexpr size_t kVersion = 8;      // byte
constexpr size_t kSignature = 9;    // 16 bytes
constexpr size_t kFirstFree = 25;   // int32
constexpr size_t kNextNumber = 29;  // int32
}  // namespace table_header

// The format version of files this engine writes (table format 4.00); 0..5 are older formats.
constexpr uint8_t kTableFormatVersion = 6;

// The change count of a file read or written directly, past its cache (a journal's playback, a
// restore, a probe of a file that is not open as a table): the header's first four bytes,
// little-endian. Writers move it on with TBufferedFile::NextChangeCount, never back.
template <class File>
std::optional<uint32_t> ReadFileChangeCount(File& file) {
  std::array<uint8_t, 4> image{};
  if (file.ReadAt(table_header::kChangeCount, image.data(), 4) != 4) return std::nullopt;
  return bytes::GetU32(image, 0);
}
template <class File>
void WriteFileChangeCount(File& file, uint32_t count) {
  std::array<uint8_t, 4> image{};
  bytes::PutU32(image, 0, count);
  file.WriteAt(table_header::kChangeCount, image.data(), 4);
}

// Reads and writes a 16-byte digest at an offset of an image.
MD5Digest GetDigest(std::span<const uint8_t> image, size_t offset);
void PutDigest(std::span<uint8_t> image, size_t offset, const MD5Digest& digest);

// A 512-byte header image with typed access to the shared items; each file kind's header adds its
// own items and names the offset of its header-dirty byte.
class TableHeader {
 public:
  using Image = std::array<uint8_t, table_header::kSize>;

  Image& Bytes() { return bytes_; }
  const Image& Bytes() const { return bytes_; }
  void Zero() { bytes_.fill(0); }

  uint32_t ChangeCount() const { return bytes::GetU32(bytes_, table_header::kChangeCount); }
  void SetChangeCount(uint32_t value) { bytes::PutU32(bytes_, table_header::kChangeCount, value); }
  uint8_t Version() const { return bytes_[table_header::kVersion]; }
  void SetVersion(uint8_t value) { bytes_[table_header::kVersion] = value; }
  MD5Digest Signature() const { return GetDigest(bytes_, table_header::kSignature); }
  void SetSignature(const MD5Digest& digest) { PutDigest(bytes_, table_header::kSignature, digest); }
  int32_t FirstFree() const { return I32(table_header::kFirstFree); }
  void SetFirstFree(int32_t value) { SetI32(table_header::kFirstFree, value); }
  int32_t NextNumber() const { return I32(table_header::kNextNumber); }
  void SetNextNumber(int32_t value) { SetI32(table_header::kNextNumber, value); }
  bool Dirty() const { return bytes_[dirty_offset_] != 0; }
  void SetDirty(bool value) { bytes_[dirty_offset_] = value ? 1 : 0; }

 protected:
  explicit TableHeader(size_t dirty_offset) : dirty_offset_(dirty_offset) { bytes_.fill(0); }
  int32_t I32(size_t offset) const { return bytes::GetI32(bytes_, offset); }
  void SetI32(size_t offset, int32_t value) { bytes::PutI32(bytes_, offset, value); }

  Image bytes_;

 private:
  size_t dirty_offset_;
};

}  // namespace cairn
