// The BLOB calls of one open cursor, as the cursor gives them out (TDataCursor::Blobs).
//
// A BLOB is opened in a record buffer: opening loads its whole value into the cursor and puts a
// handle into the buffer's field; the other calls take the field of a buffer that holds one
// (10030 otherwise) and work on the value in memory. Posting the record writes the changed values.
#pragma once

#include <cstdint>
#include <span>

#include "engine/cursor/interface/field_list.h"

namespace cairn {

// How a BLOB is opened: 1 read, 2 read and write, 3 for trigger handlers (never written back and
// never transferred to a record).
enum class BlobOpenMode : uint8_t { kRead = 1, kReadWrite = 2, kTrigger = 3 };

struct BlobOpenOptions {
  BlobOpenMode mode = BlobOpenMode::kRead;
  FieldNumbering numbering = FieldNumbering::kCursor;
  bool free_on_release = false;  // FreeAll(BlobsToFree::kFreeOnRelease) and FreeRecord free it
};

// Which open BLOBs FreeAll frees.
enum class BlobsToFree : uint8_t { kAll, kFreeOnRelease };

class CursorBlobs {
 public:
  // Returns the BLOB's size.
  virtual int32_t Open(int16_t field, std::span<uint8_t> record, const BlobOpenOptions& options) = 0;
  virtual void Free(int16_t field, std::span<uint8_t> record, FieldNumbering numbering = FieldNumbering::kCursor) = 0;
  // Copies bytes from the offset into destination; returns how many (0 at or past the end).
  virtual int32_t Get(int16_t field, std::span<const uint8_t> record, int32_t offset, std::span<uint8_t> destination,
                      FieldNumbering numbering = FieldNumbering::kCursor) = 0;
  // Read-write BLOBs only (others are left alone without an error).
  virtual void Put(int16_t field, std::span<uint8_t> record, int32_t offset, std::span<const uint8_t> source,
                   FieldNumbering numbering = FieldNumbering::kCursor) = 0;
  virtual void Truncate(int16_t field, std::span<uint8_t> record, int32_t size,
                        FieldNumbering numbering = FieldNumbering::kCursor) = 0;
  virtual int32_t Size(int16_t field, std::span<const uint8_t> record,
                       FieldNumbering numbering = FieldNumbering::kCursor) = 0;
  // Every open BLOB (all), or those opened with free_on_release.
  virtual void FreeAll(BlobsToFree which) = 0;
  // Closes the BLOBs the record opened that hold no changes.
  virtual void FreeRecord(std::span<uint8_t> record) = 0;

 protected:
  // Owned by its cursor, never deleted through this interface.
  ~CursorBlobs() = default;
};

}  // namespace cairn
