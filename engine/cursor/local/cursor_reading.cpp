// The local cursor: reading forwards and backwards, record numbers, bookmarks, read-ahead counts
// and positioning on another cursor.
#include <algorithm>
#include <cstring>

#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/cursor/local/local_cursor.h"

namespace cairn {

int32_t LocalCursor::StepAndRead(std::span<uint8_t> record, bool forward) {
  CheckPositioned();
  return Reading([&] {
    const Direction direction = forward ? Direction::kForward : Direction::kBackward;
    // From an edge the first move goes to the end record itself.
    if (forward ? Bof() : Eof()) {
      GoToEnd(!forward);
    } else {
      MoveBy(forward ? 1 : -1);
    }
    ReadCurrentRecord(direction);
    SettleOnVisible(direction);
    if (forward ? Eof() : Bof()) {
      std::fill(record.begin(), record.end(), 0);
      return static_cast<int32_t>(forward ? CAIRN_EOF : CAIRN_BOF);
    }
    std::copy_n(current_record_.begin(), std::min(record.size(), current_record_.size()), record.begin());
    return 0;
  });
}

int32_t LocalCursor::GetNextRecord(std::span<uint8_t> record) { return StepAndRead(record, true); }
int32_t LocalCursor::GetPriorRecord(std::span<uint8_t> record) { return StepAndRead(record, false); }

bool LocalCursor::SetRecordNumber(int32_t n) {
  CheckPositioned();
  return Reading([&] {
    if (PhysicalOrder()) {
      // Physical order has no logical numbers: the n-th visible record.
      int32_t position = 0;
      if (n >= 1 && view_.VisibleRecords().NextSetBit(position, n)) {
        physical_record_ = position;
        physical_bof_ = physical_eof_ = false;
      }
      ReadCurrentRecord();
      SettleOnVisible(Direction::kForward);
      return false;
    }
    if (KeyListServes()) {
      SeekListedRecordNumber(n);
    } else {
      Tree().SeekRecordNumber(n);
    }
    ReadCurrentRecord(Direction::kForward);
    SettleOnVisible(Direction::kForward);
    return GetRecordNumber() == n;
  });
}

bool LocalCursor::SetToBookmark(std::span<const uint8_t> bookmark, SeekMatch match) {
  const bool nearest = match == SeekMatch::kNearest;
  CheckPositioned();
  if (bookmark.size() < static_cast<size_t>(GetKeySize())) RaiseError(CAIRN_INVALIDINDEXNAME);
  return Reading([&] {
    SeekBookmark(bookmark);
    if (nearest) return true;
    const std::vector<uint8_t> reached = CurrentBookmark();
    return !Bof() && !Eof() && std::equal(reached.begin(), reached.end(), bookmark.begin());
  });
}

int LocalCursor::CompareBookmarks(std::span<const uint8_t> a, std::span<const uint8_t> b) const {
  if (PhysicalOrder()) {
    const int32_t x = bytes::GetI32(a, 0);
    const int32_t y = bytes::GetI32(b, 0);
    return (x > y) - (x < y);
  }
  return index_.key->CompareKeys(a.data(), b.data());
}

bool LocalCursor::CurrentKeyMatches(const uint8_t* key) const {
  return !PhysicalOrder() && Tree().HasPosition() && index_.key->CompareKeys(Tree().GetCurrentKey(), key) == 0;
}

void LocalCursor::SetToCursor(TDataCursor& other) {
  CheckPositioned();
  // A copy: the other cursor may be this one.
  const std::span<const uint8_t> theirs = other.GetCurrentRecordBuffer();
  const std::vector<uint8_t> record(theirs.begin(), theirs.end());
  const int32_t their_number = other.GetPhysicalRecordNumber();
  const bool found = Reading([&] {
    if (record.size() != current_record_.size() || their_number == 0) return false;
    if (PhysicalOrder()) {
      std::vector<uint8_t> bookmark(4);
      bytes::PutI32(bookmark, 0, their_number);
      SeekBookmark(bookmark);
      return !Bof() && !Eof() && physical_record_ == their_number;
    }
    std::vector<uint8_t> key(index_.key->KeyLength());
    index_.key->BuildKey(record, key.data());
    const bool seeked = Tree().SeekKey(key.data(), true);
    ReadCurrentRecord();
    SettleOnVisible(Direction::kForward);
    return seeked && !Bof() && !Eof() && CurrentKeyMatches(key.data());
  });
  if (!found) RaiseError(CAIRN_RECNOTFOUND);
}

int64_t LocalCursor::GetBlobFileSize() {
  if (!active_ || !table_->HasBlobFields()) return 0;
  return table_->FileSize(FileKind::kBlob);
}

// ---------------------------------------------------------------------------------------------
// Read-ahead

int32_t LocalCursor::GetRecordReadAheadCount(int32_t count, bool forward) {
  int32_t result = 1;
  if (count > 1) {
    if (!PhysicalOrder()) {
      if (Tree().HasPosition()) result = std::clamp(Tree().CountConsecutiveRecords(count, forward), 1, count);
    } else {
      // Visible records one after another; a short run of invisible ones is read over.
      const TRecordsBitmap& visible = view_.VisibleRecords();
      const int32_t bridge = count / 4 + 2;
      int32_t position = physical_record_;
      int32_t gap = 0;
      while (result < count) {
        position += forward ? 1 : -1;
        if (position < 1 || position > visible.GetSize()) break;
        if (visible.GetBit(position)) {
          ++result;
          gap = 0;
        } else if (++gap > bridge) {
          break;
        }
      }
    }
  }
  ++read_ahead_calls_;
  read_ahead_total_ += result;
  return result;
}

int32_t LocalCursor::GetBlobReadAheadCount(int32_t count) const {
  return std::max(1, std::min(blob_read_ahead_, count));
}

int32_t LocalCursor::BlobBlocksNeeded(int32_t size, int32_t offset) const {
  const int32_t per_block = table_->DataFile().GetBlobBlockSize() - static_cast<int32_t>(block_header::kSize);
  if (size <= 0 || offset >= size || per_block <= 0) return 1;
  return (size - offset + per_block - 1) / per_block;
}

}  // namespace cairn
