// Before-images of one record write (see write_undo.h).
#include "engine/cursor/tree/write_undo.h"

#include <algorithm>
#include <cstring>

#include "engine/core/database/local_table.h"
#include "engine/core/formats/index_file.h"
#include "engine/core/formats/index_page.h"

namespace cairn {
namespace {

// In 64-byte pieces: the compiler makes a string move of a whole 512-byte copy, whose start costs
// more than the copy itself, and every write of a transaction copies two headers.
void CopyHeader(TableHeader::Image& to, const TableHeader::Image& from) {
  constexpr size_t kPiece = 64;
  // The loop copies whole pieces only, so a size that is no multiple of 64 would make the last
  // round run past the end of both arrays.
  static_assert(std::tuple_size_v<TableHeader::Image> % kPiece == 0);
  for (size_t at = 0; at < to.size(); at += kPiece) std::memcpy(to.data() + at, from.data() + at, kPiece);
}

}  // namespace

// Gives the index shared by old_counts_, headers_ and spare_: 0 for the data file, 1 for the index
// file, 2 for whatever else is passed, which is taken as the BLOB file. It reads table_, so it
// works only while a recording is active.
size_t WriteUndo::FileSlot(const TBufferedFile& file) const {
  if (&file == &table_->DataFile()) return 0;
  if (&file == &table_->IndexFile()) return 1;
  return 2;
}

void WriteUndo::Begin(LocalTable& table) {
  table_ = &table;
  images_.clear();
  keep_images_ = table.IsInTransaction();
  if (!keep_images_) return;
  TDataFile& data = table.DataFile();
  TIndexFile& index = table.IndexFile();
  // The BLOB count stays 0 unless the file is open, and a buffer numbered above its slot's count
  // is treated as new.
  old_counts_ = {data.GetBufferCount(), index.GetBufferCount(), 0};
  // Copied straight from the headers into place: every write of a transaction comes by here.
  CopyHeader(headers_[0], data.Header().Bytes());
  CopyHeader(headers_[1], index.Header().Bytes());
  if (table.HasBlobFields() && table.BlobFile().IsOpen()) {
    old_counts_[2] = table.BlobFile().GetBufferCount();
    CopyHeader(headers_[2], table.BlobFile().Header().Bytes());
  }
}

Pinned<TBuffer> WriteUndo::BufferOf(const Image& image) {
  Pinned<TBuffer> buffer = image.file->GetBuffer(image.number, {}, image.kind);
  // Under the write lock or in a transaction no other process can have changed the table.
  if (!buffer) image.file->RaiseBuffersCorrupt();
  return buffer;
}

void WriteUndo::Remember(TBufferedFile& file, int32_t number) { Keep(file, number, 0); }

void WriteUndo::RememberPage(TIndexFile& file, int32_t number, uint8_t index) { Keep(file, number, index); }

void WriteUndo::Keep(TBufferedFile& file, int32_t number, uint8_t kind) {
  if (table_ == nullptr || !keep_images_) return;
  for (const Image& image : images_) {
    // Only a full copy makes another one needless. If entry 5 was taken out of a page and the page
    // is then split, the images are kRemoved and kCopy: going back restores the copy, which lacks
    // entry 5, and then puts the entry in again.
    if (image.file == &file && image.number == number && image.change == Change::kCopy) return;
  }
  const size_t slot = FileSlot(file);
  Image image;
  image.file = &file;
  image.number = number;
  image.kind = kind;
  // With an old count of 40, buffer 40 is copied, while buffer 41 gets an image with no copy,
  // which tells RollBack that the buffer is new.
  if (number <= old_counts_[slot]) {
    Pinned<TBuffer> buffer = BufferOf(image);
    auto& spare = spare_[slot];
    if (spare.empty()) {
      image.copy = file.NewBuffer();
    } else {
      image.copy = std::move(spare.back());
      spare.pop_back();
    }
    image.copy->SetSize(buffer->Size());
    image.copy->Assign(*buffer);
  }
  images_.push_back(std::move(image));
}

void WriteUndo::RememberAllocation(TBufferedFile& file, int32_t next_free) { Remember(file, next_free); }

WriteUndo::Image WriteUndo::EntryImage(TIndexFile& file, int32_t number, uint8_t index, Change change, bool dirty) {
  Image image;
  image.file = &file;
  image.number = number;
  image.kind = index;
  image.change = change;
  image.was_dirty = dirty;
  return image;
}

// Repeated changes are not merged: each call adds an image. RollBack looks only at the sign of
// delta and moves the count by one, so an image must stand for a single step.
void WriteUndo::RememberCountChange(TIndexFile& file, int32_t number, uint8_t index, int32_t entry, int32_t delta) {
  if (table_ == nullptr || !keep_images_) return;
  Image image = EntryImage(file, number, index, Change::kCount, false);
  image.entry = entry;
  image.delta = delta;
  images_.push_back(std::move(image));
}

void WriteUndo::RememberRemovedEntry(TIndexFile& file, const TPage& page, uint8_t index, int32_t entry) {
  if (table_ == nullptr || !keep_images_) return;
  Image image = EntryImage(file, page.BufferNumber(), index, Change::kRemoved, page.IsDirty());
  image.entry = entry;
  // An offset, not a pointer, because entry_keys_ may move as it grows. With 12-byte keys each
  // entry takes 16 bytes, so the second one starts at 16.
  image.key_at = entry_keys_.size();
  const uint8_t* key = page.GetEntryKey(entry);
  entry_keys_.insert(entry_keys_.end(), key, key + page.Format().key_length);
  const int32_t reference = page.GetEntryRef(entry);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&reference);
  entry_keys_.insert(entry_keys_.end(), bytes, bytes + sizeof reference);
  images_.push_back(std::move(image));
}

void WriteUndo::RememberInsertedEntry(TIndexFile& file, const TPage& page, uint8_t index, int32_t entry) {
  if (table_ == nullptr || !keep_images_) return;
  Image image = EntryImage(file, page.BufferNumber(), index, Change::kInserted, page.IsDirty());
  image.entry = entry;
  images_.push_back(std::move(image));
}

// Also the last step of RollBack. table_ is cleared last because FileSlot needs it to return each
// copy to the spares of its own file.
void WriteUndo::Commit() {
  for (Image& image : images_) {
    if (image.copy) spare_[FileSlot(*image.file)].push_back(std::move(image.copy));
  }
  images_.clear();
  entry_keys_.clear();
  table_ = nullptr;
}

void WriteUndo::RollBack() {
  LocalTable& table = *table_;
  if (!keep_images_) {
    // The recording ends before the discard, so it is over even if rereading the table throws.
    table_ = nullptr;
    table.DiscardBuffers({.reread_headers = true, .reread_index_descriptors = true});
    return;
  }
  // Buffers first: the restored headers may count fewer buffers than are read back here.
  for (auto it = images_.rbegin(); it != images_.rend(); ++it) {
    // Newest first, since an entry number fits the page only as it stood at that change. After an
    // insertion as entry 3 and a removal of entry 5, entry 5 goes back before entry 3 is deleted.
    Image& image = *it;
    if (image.change == Change::kCount) {
      Pinned<TBuffer> buffer = BufferOf(image);
      auto& page = static_cast<TPage&>(*buffer);
      if (image.delta > 0) {
        page.DecEntryRecordCount(image.entry);
      } else {
        page.IncEntryRecordCount(image.entry);
      }
    } else if (image.change == Change::kRemoved || image.change == Change::kInserted) {
      Pinned<TBuffer> buffer = BufferOf(image);
      auto& page = static_cast<TPage&>(*buffer);
      if (image.change == Change::kRemoved) {
        const uint8_t* key = entry_keys_.data() + image.key_at;
        int32_t reference = 0;
        std::memcpy(&reference, key + page.Format().key_length, sizeof reference);
        // The position passed is the one before the entry: 2 to put back entry 3, 0 for the first.
        const int32_t n = page.InsertEntry(key, image.entry - 1);
        page.SetEntryRef(n, reference);
        page.AdjustCompression(n, true);
      } else {
        int32_t n = image.entry;
        // The mirror of the removal case: compression is adjusted while the entry is still on the
        // page, there only once it is back.
        page.AdjustCompression(n, false);
        page.DeleteEntry(n);
      }
      page.SetDirty(image.was_dirty);
    } else if (image.copy) {
      Pinned<TBuffer> buffer = BufferOf(image);
      buffer->Assign(*image.copy);
    } else {
      image.file->ForgetChange(image.number);
    }
  }
  TDataFile& data = table.DataFile();
  TIndexFile& index = table.IndexFile();
  data.RestoreHeaderCopy(headers_[0]);
  index.RestoreHeaderCopy(headers_[1]);
  // Slot 2 was filled in Begin under this same test; otherwise it holds no header of this write.
  if (table.HasBlobFields() && table.BlobFile().IsOpen()) table.BlobFile().RestoreHeaderCopy(headers_[2]);
  Commit();
}

}  // namespace cairn
