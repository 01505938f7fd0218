// One record of the data file as a cache buffer.
//
// Record layout (R bytes, enciphered with the table):
//   0   status byte: 0 live, 1 deleted
//   1   int32 link: in a deleted record the next record of the deleted-record chain (0 = end)
//   5   int32 RecordID
//   9   16-byte RecordHash
//   25  per non-computed field, at its descriptor's offset: the null byte (1 = has a value), then
//       the value (size bytes); then zero padding up to R
// R = 25 + sum(size + 1) rounded up to a multiple of 8, at most 65534 (so at most 65528).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/core/cache/buffer.h"

namespace cairn {

namespace record_layout {
constexpr size_t kStatus = 0;
constexpr size_t kLink = 1;
constexpr size_t kRecordID = 5;
constexpr size_t kRecordHash = 9;
constexpr size_t kRecordHashSize = 16;
constexpr uint8_t kLive = 0;
constexpr uint8_t kDeleted = 1;
// RecordIDs run from 1 to this; a table whose counter has reached it is full. A counter of
// 2147483647 is damage to verification, so no record holds that id either.
constexpr int32_t kMaxRecordID = 2'147'483'646;
}  // namespace record_layout

class TDataFile;

class TRecord : public TBuffer {
 public:
  explicit TRecord(TDataFile& file, std::span<uint8_t> storage = {});

  void Assign(const TBuffer& other) override;
  void Clear(uint8_t kind) override;
  void LoadImage(std::span<uint8_t> disk_image) override;
  void SaveImage(std::span<uint8_t> disk_image) override;

  uint8_t GetStatus() const;
  void SetStatus(uint8_t status);
  // The link when the record is deleted, else 0.
  int32_t GetNextFree() const;
  void SetNextFree(int32_t link);
  int32_t GetRecordID() const;
  void SetRecordID(int32_t id);
  MD5Digest GetRecordHash() const;
  void SetRecordHash(const MD5Digest& hash);
  // Stores the record's own physical number in the link without marking the buffer dirty.
  void SetPhysicalNumber(int32_t number);

 private:
  // The owning data file (the owner is always one: only a data file makes records).
  TDataFile& File() const;
};

}  // namespace cairn
