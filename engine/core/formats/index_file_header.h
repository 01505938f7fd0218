// Byte layouts of the index file's 512-byte header and its 32 index descriptors of 768 bytes.
//
// Index file: header (0..511), descriptors 0..31 (512..25087; slot 0 the primary index, 1..30 the
// secondary indexes in order, 31 the full-text index), then the pages of P bytes from 25088
// (0x6200). When the table is encrypted the header is enciphered as one buffer and the 32
// descriptors as one buffer of 24576 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/formats/table_header.h"
#include "engine/core/values/buffer_bytes.h"

namespace cairn {

namespace index_header {
constexpr size_t kSize = table_header::kSize;
constexpr size_t kChangeCount = table_header::kChangeCount;
constexpr size_t kVersion = table_header::kVersion;
constexpr size_t kSignature = table_header::kSignature;
constexpr size_t kFirstFreePage = table_header::kFirstFree;  // head of the free-page list
constexpr size_t kNextPage = table_header::kNextNumber;      // pages + 1
constexpr size_t kIndexCount = 33;                           // byte: secondary indexes 0..30
constexpr size_t kRootPages = 34;                            // 32 x int32
constexpr size_t kDataRootPages = 162;                       // 32 x int32
constexpr size_t kHeaderDirty = 290;                         // byte
}  // namespace index_header

constexpr int32_t kIndexSlotCount = 32;
constexpr int32_t kMaxSecondaryIndexes = 30;
constexpr int32_t kFullTextIndex = 31;
constexpr int64_t kIndexFileHeaderSize = 0x6200;  // 512 + 32 x 768
constexpr size_t kIndexDescriptorsSize = 32 * 768;
constexpr int32_t kMaxIndexFields = 128;
constexpr int32_t kMaxKeySize = 4106;
constexpr uint16_t kFullTextKeyLength = 68;
constexpr const char* kFullTextIndexName = "Sys Text";

// How leaf entries are stored (descriptor byte 129).
enum class TIndexCompression : uint8_t { icNone = 0, icDuplicateByte = 1, icTrailingByte = 2, icFull = 3 };

namespace index_descriptor {
constexpr size_t kSize = 768;
constexpr size_t kName = 0;               // short text 60
constexpr size_t kKeyLength = 61;         // uint16
constexpr size_t kDescending = 126;       // byte
constexpr size_t kCaseInsensitive = 127;  // byte
constexpr size_t kUnique = 128;           // byte
constexpr size_t kCompression = 129;      // byte
constexpr size_t kFieldCount = 130;       // byte
constexpr size_t kFieldDescending = 131;  // 128 bytes
constexpr size_t kFieldNumbers = 259;     // 128 x int16
constexpr size_t kNoKeyStatistics = 515;  // byte
constexpr size_t kWorkMarks = 516;        // 2 bytes
constexpr size_t kReserved = 518;         // 250 bytes
constexpr size_t kNameLength = 60;
}  // namespace index_descriptor

// One 768-byte index descriptor image with typed access to its items.
class IndexDescriptor {
 public:
  using Image = std::array<uint8_t, index_descriptor::kSize>;

  IndexDescriptor() { bytes_.fill(0); }
  explicit IndexDescriptor(const Image& image) : bytes_(image) {}

  Image& Bytes() { return bytes_; }
  const Image& Bytes() const { return bytes_; }

  std::string Name() const {
    return bytes::GetShortText(bytes_, index_descriptor::kName, index_descriptor::kNameLength);
  }
  void SetName(std::string_view name) {
    bytes::PutShortText(bytes_, index_descriptor::kName, index_descriptor::kNameLength, name);
  }
  uint16_t KeyLength() const { return bytes::GetU16(bytes_, index_descriptor::kKeyLength); }
  void SetKeyLength(uint16_t value) { bytes::PutU16(bytes_, index_descriptor::kKeyLength, value); }
  bool Descending() const { return bytes_[index_descriptor::kDescending] != 0; }
  void SetDescending(bool value) { bytes_[index_descriptor::kDescending] = value ? 1 : 0; }
  bool CaseInsensitive() const { return bytes_[index_descriptor::kCaseInsensitive] != 0; }
  void SetCaseInsensitive(bool value) { bytes_[index_descriptor::kCaseInsensitive] = value ? 1 : 0; }
  bool Unique() const { return bytes_[index_descriptor::kUnique] != 0; }
  void SetUnique(bool value) { bytes_[index_descriptor::kUnique] = value ? 1 : 0; }
  TIndexCompression Compression() const {
    return static_cast<TIndexCompression>(bytes_[index_descriptor::kCompression]);
  }
  uint8_t CompressionByte() const { return bytes_[index_descriptor::kCompression]; }
  void SetCompression(TIndexCompression value) { bytes_[index_descriptor::kCompression] = static_cast<uint8_t>(value); }
  uint8_t FieldCount() const { return bytes_[index_descriptor::kFieldCount]; }
  void SetFieldCount(uint8_t value) { bytes_[index_descriptor::kFieldCount] = value; }
  bool FieldDescending(int32_t i) const {
    return bytes_[index_descriptor::kFieldDescending + static_cast<size_t>(i)] != 0;
  }
  void SetFieldDescending(int32_t i, bool value) {
    bytes_[index_descriptor::kFieldDescending + static_cast<size_t>(i)] = value ? 1 : 0;
  }
  // Field i (0-based): -1 RecordID, -2 RecordHash, 0 ends the list.
  int16_t FieldNumber(int32_t i) const {
    return bytes::GetI16(bytes_, index_descriptor::kFieldNumbers + 2 * static_cast<size_t>(i));
  }
  void SetFieldNumber(int32_t i, int16_t value) {
    bytes::PutI16(bytes_, index_descriptor::kFieldNumbers + 2 * static_cast<size_t>(i), value);
  }
  // The listed fields up to the first 0.
  int32_t ListedFieldCount() const {
    int32_t count = 0;
    while (count < kMaxIndexFields && FieldNumber(count) != 0) ++count;
    return count;
  }
  bool NoKeyStatistics() const { return bytes_[index_descriptor::kNoKeyStatistics] != 0; }
  void SetNoKeyStatistics(bool value) { bytes_[index_descriptor::kNoKeyStatistics] = value ? 1 : 0; }
  // Clears the work marks and the reserved bytes (516 and 518..767).
  void ClearWorkAreas() {
    bytes_[index_descriptor::kWorkMarks] = 0;
    std::fill(bytes_.begin() + index_descriptor::kReserved, bytes_.end(), 0);
  }

 private:
  Image bytes_;
};

// The default primary index of a table without a user primary key: RecordID, unique, key 5.
IndexDescriptor MakeDefaultPrimaryDescriptor();
// The full-text descriptor of slot 31 over the given fields (none for a table without one).
IndexDescriptor MakeFullTextDescriptor(std::span<const int16_t> fields = {});

// The 512-byte index header image.
class IndexHeader : public TableHeader {
 public:
  IndexHeader() : TableHeader(index_header::kHeaderDirty) {}

  uint8_t IndexCount() const { return bytes_[index_header::kIndexCount]; }
  void SetIndexCount(uint8_t value) { bytes_[index_header::kIndexCount] = value; }
  int32_t RootPage(int32_t i) const { return I32(index_header::kRootPages + 4 * static_cast<size_t>(i)); }
  void SetRootPage(int32_t i, int32_t page) { SetI32(index_header::kRootPages + 4 * static_cast<size_t>(i), page); }
  int32_t DataRootPage(int32_t i) const { return I32(index_header::kDataRootPages + 4 * static_cast<size_t>(i)); }
  void SetDataRootPage(int32_t i, int32_t page) {
    SetI32(index_header::kDataRootPages + 4 * static_cast<size_t>(i), page);
  }
};

}  // namespace cairn
