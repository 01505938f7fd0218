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
//    headers (the index roots among the index header's bytes) are copied at the start; going back
//    puts all of them back and leaves the buffers past the old ends clean, so no flush ever writes
//    them (the next allocation there drops them).
// The record, index and BLOB code of a write reports each buffer before it changes it (Remember)
// and each buffer an allocation is about to take (RememberAllocation); pages of the index trees
// are reported by the trees themselves, with their index (RememberPage): a page's entry format
// follows its index, and a page this record reads from the file must be read in that format, or
// the cache would keep a page whose entries it cannot read (and the next flush would write it so).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/cache/buffer.h"
#include "engine/core/formats/table_header.h"

namespace cairn {

class LocalTable;
class TIndexFile;
class TPage;

class WriteUndo {
 public:
  WriteUndo() = default;
  WriteUndo(const WriteUndo&) = delete;
  WriteUndo& operator=(const WriteUndo&) = delete;

  // Starts recording one write on the table.
  void Begin(LocalTable& table);
  bool Active() const { return table_ != nullptr; }
  // Before record or BLOB block number of the file changes (a number past the file's end at Begin
  // is new).
  void Remember(TBufferedFile& file, int32_t number);
  // Before an allocation in the data or BLOB file: the buffer it will take (the free-list head, or
  // a new one).
  void RememberAllocation(TBufferedFile& file, int32_t next_free);
  // Before page number of the index file changes, or is allocated for the index.
  void RememberPage(TIndexFile& file, int32_t number, uint8_t index);
  // Before the record count of entry n of the index's page number moves by delta: what every
  // insertion and deletion does to the branches above its leaf, kept without a copy of the page.
  void RememberCountChange(TIndexFile& file, int32_t number, uint8_t index, int32_t entry, int32_t delta);
  // Before entry n is taken out of the leaf page, or a key goes into it as entry n: what every
  // deletion and insertion does to its leaf, kept as the entry (or its place) without a copy of
  // the page. Whatever does more to the page in the same write (a split, a merge, freeing it)
  // reports the page before it (RememberPage); going back puts that copy back first.
  void RememberRemovedEntry(TIndexFile& file, const TPage& page, uint8_t index, int32_t entry);
  void RememberInsertedEntry(TIndexFile& file, const TPage& page, uint8_t index, int32_t entry);
  // The write succeeded: nothing to give back.
  void Commit();
  // Puts the caches back as they were at Begin; the recording ends.
  void RollBack();

 private:
  enum class Change : uint8_t {
    kCopy,      // a copy of the buffer; none for a buffer past the old end
    kCount,     // the record count of a branch entry moved by delta
    kRemoved,   // a leaf entry taken out: its key and reference at key_at of entry_keys_
    kInserted,  // a leaf entry put in
  };
  struct Image {
    TBufferedFile* file = nullptr;
    int32_t number = 0;
    uint8_t kind = 0;  // what the buffer is read with: its index for an index page, else 0
    Change change = Change::kCopy;
    bool was_dirty = false;  // kRemoved, kInserted: the page before the change
    std::unique_ptr<TBuffer> copy;
    int32_t entry = 0;
    int32_t delta = 0;
    size_t key_at = 0;
  };
  static Image EntryImage(TIndexFile& file, int32_t number, uint8_t index, Change change, bool dirty);
  static constexpr size_t kFiles = 3;
  size_t FileSlot(const TBufferedFile& file) const;
  void Keep(TBufferedFile& file, int32_t number, uint8_t kind);
  // The buffer of the image, pinned, read as its kind when the cache no longer holds it.
  static Pinned<TBuffer> BufferOf(const Image& image);

  LocalTable* table_ = nullptr;
  bool keep_images_ = false;
  std::array<int32_t, kFiles> old_counts_{};
  std::array<TableHeader::Image, kFiles> headers_{};
  std::vector<Image> images_;
  // The keys and references of the leaf entries taken out, one after the other.
  std::vector<uint8_t> entry_keys_;
  // Copies of earlier writes, reused so that a write in a long transaction allocates nothing.
  std::array<std::vector<std::unique_ptr<TBuffer>>, kFiles> spare_;
};

}  // namespace cairn
