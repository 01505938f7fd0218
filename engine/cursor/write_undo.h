// What one record write changed in a table's caches, so that a write that fails after its checks
// (a disk error, a damaged page, a BLOB that cannot be written) leaves the table exactly as it was
// before the call, before the error is passed on or the write is retried.
//
// Two ways back, chosen when the write begins:
//  - Outside a transaction every earlier write was flushed when it ended, so the caches hold
//    nothing of the table that the files do not: dropping every cached buffer and reading the
//    headers and index descriptors again gives the table back as it was (no copies are kept).
//  - Inside a transaction the caches also hold the earlier writes of the transaction, which the
//    files do not have yet. Every buffer is copied before its first change in this write (its
//    bytes and its dirty flag), buffers made past the old end of a file are noted, and the three
//    headers and the index roots are copied at the start; going back puts all of them back and
//    leaves the buffers past the old ends clean, so no flush ever writes them (the next allocation
//    there drops them).
// The record, index and BLOB code of a write reports each buffer before it changes it (Remember)
// and each buffer an allocation is about to take (RememberAllocation); pages of the index trees
// are reported by the trees themselves.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/cache/buffer.h"
#include "engine/core/formats/table_header.h"

namespace cairn {

class LocalTable;

class WriteUndo {
 public:
  WriteUndo() = default;
  WriteUndo(const WriteUndo&) = delete;
  WriteUndo& operator=(const WriteUndo&) = delete;

  // Starts recording one write on the table.
  void Begin(LocalTable& table);
  bool Active() const { return table_ != nullptr; }
  // Before buffer number of the file changes (a number past the file's end at Begin is new). A
  // buffer that is not cached is read here, so an index page must name its index in clear_kind:
  // its entries are unpacked in the format of that index, and a page read under another index's
  // format would be taken apart wrongly and written back damaged. Data records and BLOB blocks
  // take 0.
  void Remember(TBufferedFile& file, int32_t number, uint8_t clear_kind = 0);
  // Before an allocation in the file: the buffer it will take (the free-list head, or a new one).
  void RememberAllocation(TBufferedFile& file, int32_t next_free, uint8_t clear_kind = 0);
  // Before the record count of entry n of index page number (of index clear_kind) moves by delta:
  // what every insertion and deletion does to the branches above its leaf, kept without a copy of
  // the page.
  void RememberCountChange(TBufferedFile& file, int32_t number, uint8_t clear_kind, int32_t entry, int32_t delta);
  // The write succeeded: nothing to give back.
  void Commit();
  // Puts the caches back as they were at Begin; the recording ends.
  void RollBack();

 private:
  // A copy of a buffer, a buffer past the old end (no copy), or a count change (delta not 0).
  struct Image {
    TBufferedFile* file = nullptr;
    int32_t number = 0;
    uint8_t clear_kind = 0;  // what the buffer is read back with, should it have left the cache
    std::unique_ptr<TBuffer> copy;
    int32_t entry = 0;
    int32_t delta = 0;
  };
  static constexpr size_t kFiles = 3;
  size_t FileSlot(const TBufferedFile& file) const;

  LocalTable* table_ = nullptr;
  bool keep_images_ = false;
  std::array<int32_t, kFiles> old_counts_{};
  std::array<TableHeader::Image, kFiles> headers_{};
  std::vector<std::pair<int32_t, int32_t>> roots_;  // per index slot: root page, data root page
  std::vector<Image> images_;
  // Copies of earlier writes, reused so that a write in a long transaction allocates nothing.
  std::array<std::vector<std::unique_ptr<TBuffer>>, kFiles> spare_;
};

}  // namespace cairn
