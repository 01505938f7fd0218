// The BLOB calls of a remote cursor (remote_cursor_blobs.cpp): the values of the BLOBs opened on the
// server, kept here by the server's handle that the records carry.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/core/remote/message_items.h"
#include "engine/cursor/interface/cursor_blobs.h"
#include "engine/cursor/remote/remote_cursor.h"

namespace cairn {

class RemoteCursor::RemoteBlobs final : public CursorBlobs {
 public:
  explicit RemoteBlobs(RemoteCursor& cursor) : cursor_(cursor) {}
  ~RemoteBlobs() = default;

  int32_t Open(int16_t field, std::span<uint8_t> record, const BlobOpenOptions& options) override;
  void Free(int16_t field, std::span<uint8_t> record, FieldNumbering numbering) override;
  int32_t Get(int16_t field, std::span<const uint8_t> record, int32_t offset, std::span<uint8_t> destination,
              FieldNumbering numbering) override;
  void Put(int16_t field, std::span<uint8_t> record, int32_t offset, std::span<const uint8_t> source,
           FieldNumbering numbering) override;
  void Truncate(int16_t field, std::span<uint8_t> record, int32_t size, FieldNumbering numbering) override;
  int32_t Size(int16_t field, std::span<const uint8_t> record, FieldNumbering numbering) override;
  void FreeAll(BlobsToFree which) override;
  void FreeRecord(std::span<uint8_t> record) override;

  // The changed values of the BLOBs the record refers to, as a record write carries them: int32
  // count; per BLOB int32 handle, byte free on release, int32 size and, above 0, an item of the bytes.
  void WriteChanges(std::span<const uint8_t> record, ItemWriter& items) const;
  // After the write: the values sent are the stored ones; those freed on release are gone on both ends.
  void Written(std::span<const uint8_t> record);
  // The twin closed: its BLOBs went with it.
  void Forget() { open_.clear(); }

 private:
  struct Entry {
    int32_t handle = 0;       // the server's, negative, as the records carry it
    int32_t first_block = 0;  // what the record held before the open
    int16_t field = 0;
    BlobOpenMode mode = BlobOpenMode::kRead;
    bool free_on_release = false;
    std::vector<uint8_t> data;
    bool modified = false;
    int32_t open_count = 1;
  };
  const FieldDescriptor& BlobField(int16_t field, FieldNumbering numbering) const;
  Entry* Find(int32_t handle);
  const Entry* Find(int32_t handle) const { return const_cast<RemoteBlobs*>(this)->Find(handle); }
  Entry& EntryOf(int16_t field, std::span<const uint8_t> record, FieldNumbering numbering);
  // Tells the twin (650) while the cursor is open, puts the first block back into the record at the
  // slot and forgets the BLOB.
  void Release(const Entry& entry, std::span<uint8_t> record, size_t slot);
  // The changed BLOBs the record refers to, in field order.
  std::vector<const Entry*> Changed(std::span<const uint8_t> record) const;

  RemoteCursor& cursor_;
  std::vector<Entry> open_;
};

}  // namespace cairn
