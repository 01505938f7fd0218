// The local cursor: the record blocks with which the database server answers clients that read or
// write several records per request.
//
// Each record of a block that an operation writes or re-reads carries its own result in its
// header: status byte 0 done; 1 deleted by the operation, or not found (link 8708); 2 failed, with
// the engine error code in the link (11047 for other errors). A failed record does not stop the
// block.
#include <algorithm>
#include <cstring>

#include "engine/core/engine/engine_errors.h"
#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/cursor/local/local_cursor.h"

namespace cairn {

namespace {

// Fills and consumes blocks of records laid out back to back in caller-supplied buffers, with a
// parallel run of bookmarks. The block reads put the cursor one step before the wanted record,
// then call StepIntoBlock slot by slot; block.count goes in as the number of slots and comes out
// as the number filled. Refresh and delete go the other way: they take the bookmark in a slot,
// find its record and write the outcome into that slot's header. Add and update handle one record
// per call, decoding its field values with SetBlockFields and returning 1 or 0 as the count
// written.
constexpr uint8_t kResultDone = 0;
constexpr uint8_t kResultGone = 1;
constexpr uint8_t kResultFailed = 2;

void SetResult(std::span<uint8_t> record, uint8_t status, int32_t link) {
  record[record_layout::kStatus] = status;
  bytes::PutI32(record, record_layout::kLink, link);
}

// Wipes the slot before setting the result, because the status and link lie inside the record and
// would be zeroed by a later fill. The zeroed bookmark no longer identifies a record.
void SetNotFound(std::span<uint8_t> record, std::span<uint8_t> bookmark) {
  std::fill(record.begin(), record.end(), 0);
  std::fill(bookmark.begin(), bookmark.end(), 0);
  SetResult(record, kResultGone, CAIRN_KEYORRECDELETED);
}

// Call this only from inside a catch handler: the error code comes from the exception being
// handled. The record's other bytes stay as they were.
void SetFailed(std::span<uint8_t> record) {
  SetResult(record, kResultFailed, EngineErrors::ErrorCodeOf(std::current_exception()));
}

}  // namespace

// Advances one record and copies it, with its bookmark, into the given slot. Returns false with
// the slot zeroed when the cursor runs off the end in that direction. A cursor already standing
// past that end does not move, so repeated calls keep returning false.
bool LocalCursor::StepIntoBlock(RecordBlock& block, int32_t slot, bool forward) {
  // From an edge the first step goes to the end record itself.
  if (forward ? Bof() : Eof()) {
    GoToEnd(!forward);
  } else if (!(forward ? Eof() : Bof())) {
    MoveBy(forward ? 1 : -1);
  }
  const Direction direction = forward ? Direction::kForward : Direction::kBackward;
  ReadCurrentRecord(direction);
  SettleOnVisible(direction);
  const size_t record_size = static_cast<size_t>(record_size_);
  const size_t key_size = static_cast<size_t>(GetKeySize());
  const std::span<uint8_t> record = block.records.subspan(static_cast<size_t>(slot) * record_size, record_size);
  const std::span<uint8_t> bookmark = block.bookmarks.subspan(static_cast<size_t>(slot) * key_size, key_size);
  if (forward ? Eof() : Bof()) {
    std::fill(record.begin(), record.end(), 0);
    std::fill(bookmark.begin(), bookmark.end(), 0);
    return false;
  }
  std::copy(current_record_.begin(), current_record_.end(), record.begin());
  const std::vector<uint8_t> mark = CurrentBookmark();
  std::copy(mark.begin(), mark.end(), bookmark.begin());
  return true;
}

// Fills slots upward from first. With count 5 and three records left, slot 3 fails, count becomes
// 3 and the result is CAIRN_EOF. A block that fills exactly returns 0, even if its last record is
// the table's last.
int32_t LocalCursor::ReadBlockForward(int32_t first, RecordBlock& block) {
  int32_t filled = first;
  int32_t result = 0;
  for (int32_t slot = first; slot < block.count; ++slot) {
    if (!StepIntoBlock(block, slot, true)) {
      result = CAIRN_EOF;
      break;
    }
    filled = slot + 1;
  }
  block.count = filled;
  return result;
}

// Fills from the last slot down, so that records met in backward order still stand in forward
// order in the block.
int32_t LocalCursor::ReadBlockBackward(RecordBlock& block) {
  const size_t record_size = static_cast<size_t>(record_size_);
  const size_t key_size = static_cast<size_t>(GetKeySize());
  int32_t read = 0;
  int32_t result = 0;
  for (int32_t slot = block.count - 1; slot >= 0; --slot) {
    if (!StepIntoBlock(block, slot, false)) {
      result = CAIRN_BOF;
      break;
    }
    ++read;
  }
  if (read < block.count) {
    // The records read stand at the end: they move to the front.
    const size_t skipped = static_cast<size_t>(block.count - read);
    // With count 5 and two records read, slots 3 and 4 move to 0 and 1. The ranges may overlap,
    // which std::copy allows because the destination starts before the source. Slots from the new
    // count on hold leftovers.
    std::copy(block.records.begin() + static_cast<std::ptrdiff_t>(skipped * record_size),
              block.records.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(block.count) * record_size),
              block.records.begin());
    std::copy(block.bookmarks.begin() + static_cast<std::ptrdiff_t>(skipped * key_size),
              block.bookmarks.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(block.count) * key_size),
              block.bookmarks.begin());
  }
  block.count = read;
  return result;
}

int32_t LocalCursor::ReadFirstRecordBlock(RecordBlock& block) {
  CheckPositioned();
  return Reading([&] {
    GoToEnd(false);
    // Steps off the first record to the edge before it, so that the first StepIntoBlock lands on
    // that record instead of the second.
    MoveBy(-1);
    return ReadBlockForward(0, block);
  });
}

int32_t LocalCursor::ReadNextRecordBlock(RecordBlock& block) {
  CheckPositioned();
  return Reading([&] { return ReadBlockForward(0, block); });
}

int32_t LocalCursor::ReadPriorRecordBlock(RecordBlock& block) {
  CheckPositioned();
  return Reading([&] { return ReadBlockBackward(block); });
}

int32_t LocalCursor::ReadLastRecordBlock(RecordBlock& block) {
  CheckPositioned();
  return Reading([&] {
    GoToEnd(true);
    MoveBy(1);
    return ReadBlockBackward(block);
  });
}

int32_t LocalCursor::ReadAbsoluteRecordBlock(int32_t n, RecordBlock& block) {
  CheckPositioned();
  return Reading([&] {
    SetRecordNumber(n - 1);
    // For n = 10 the cursor stands on 9 and the first step reads 10. For n = 1 or less there is no
    // record to stand before, so the start flag is set and the first step goes to the first
    // record.
    if (n - 1 < 1) SetBounds(true, false);
    return ReadBlockForward(0, block);
  });
}

int32_t LocalCursor::ReadBookmarkRecordBlock(int32_t offset, std::span<const uint8_t> bookmark, RecordBlock& block,
                                             bool restore) {
  CheckPositioned();
  return Reading([&] {
    if (!SetToBookmark(bookmark)) {
      block.count = 0;
      return static_cast<int32_t>(CAIRN_EOF);
    }
    // Stops one short of the target, since the first step moves on by one: offset 0 begins the
    // block at the bookmarked record, offset 1 at the one after it.
    MoveBy(offset - 1);
    // Keeps the start flag but clears the end flag, because StepIntoBlock does not move a forward
    // cursor while Eof() is set.
    SetBounds(Bof(), false);
    const int32_t result = ReadBlockForward(0, block);
    if (restore) SetToBookmark(bookmark, SeekMatch::kNearest);
    return result;
  });
}

void LocalCursor::RefreshRecordBlock(RecordBlock& block) {
  CheckPositioned();
  if (!GetSession().StrictChangeDetection) Refresh();
  const size_t record_size = static_cast<size_t>(record_size_);
  const size_t key_size = static_cast<size_t>(GetKeySize());
  for (int32_t i = 0; i < block.count; ++i) {
    const std::span<uint8_t> record = block.records.subspan(static_cast<size_t>(i) * record_size, record_size);
    const std::span<uint8_t> bookmark = block.bookmarks.subspan(static_cast<size_t>(i) * key_size, key_size);
    try {
      if (!SetToBookmark(bookmark)) {
        SetNotFound(record, bookmark);
        continue;
      }
      CheckError(static_cast<uint16_t>(GetCurrentRecord(record)));
      // Writes back the link just read, so only the status byte changes.
      SetResult(record, kResultDone, bytes::GetI32(record, record_layout::kLink));
      const std::vector<uint8_t> mark = CurrentBookmark();
      std::copy(mark.begin(), mark.end(), bookmark.begin());
    } catch (...) {
      SetFailed(record);
    }
  }
}

// Decodes the values in the order of fields_, skipping computed fields. An ordinary field takes a
// presence byte plus its full size, even when absent, so a 4-byte field takes 5 bytes. A blob
// takes a presence byte, a 4-byte length and its data, so 3 bytes of data take 8.
void LocalCursor::SetBlockFields(std::span<const uint8_t> values, std::span<uint8_t> record) {
  size_t position = 0;
  // The values come from a client: every length is checked against what is left.
  const auto need = [&](size_t count) {
    // Subtracting cannot wrap, as position never passes the end; adding count to position instead
    // could overflow.
    if (count > values.size() - position) RaiseError(CAIRN_OUTOFRANGE);
  };
  for (const FieldDescriptor& field : fields_) {
    if (field.Computed()) continue;
    if (field.Type() == kFieldTypeBlob) {
      need(5);
      const bool present = values[position] != 0;
      const int32_t length = bytes::GetI32(values, position + 1);
      position += 5;
      // Must come before the cast to size_t, which would turn a negative length into a huge one.
      if (length < 0) RaiseError(CAIRN_OUTOFRANGE);
      need(static_cast<size_t>(length));
      OpenBlob(field.Number(), record,
               {.mode = BlobOpenMode::kReadWrite, .numbering = FieldNumbering::kTable, .free_on_release = true});
      // Emptied first, so that a shorter new value leaves no tail of the old one and an absent
      // value leaves the blob empty.
      TruncateBlob(field.Number(), record, 0, FieldNumbering::kTable);
      if (present)
        PutBlob(field.Number(), record, 0, values.subspan(position, static_cast<size_t>(length)),
                FieldNumbering::kTable);
      position += static_cast<size_t>(length);
      continue;
    }
    need(1 + static_cast<size_t>(field.FieldSize()));
    const bool present = values[position] != 0;
    SetFieldData(field.Number(), record, present ? values.data() + position + 1 : nullptr);
    position += 1 + field.FieldSize();
  }
}

int32_t LocalCursor::AddRecordBlock(std::span<const uint8_t> values, std::span<uint8_t> bookmark,
                                    std::span<uint8_t> record) {
  int32_t count = 0;
  try {
    InitRecordBuffer(record);
    SetBlockFields(values, record);
    AppendRecord(record, {.resync = true});
    SetResult(record, kResultDone, bytes::GetI32(record, record_layout::kLink));
    const std::vector<uint8_t> mark = CurrentBookmark();
    // Copies no more than the caller's bookmark buffer can hold.
    std::copy_n(mark.begin(), std::min(mark.size(), bookmark.size()), bookmark.begin());
    count = 1;
  } catch (...) {
    CancelRecord();
    SetFailed(record);
  }
  // Reached after success and failure alike, because SetBlockFields may have opened blobs before a
  // later field failed.
  FreeRecordBlobs(record);
  return count;
}

int32_t LocalCursor::UpdateRecordBlock(std::span<const uint8_t> values, std::span<uint8_t> bookmark,
                                       std::span<uint8_t> record) {
  int32_t count = 0;
  try {
    if (!SetToBookmark(bookmark)) {
      SetNotFound(record, bookmark);
      // Leaves before any blob has been opened, so there is nothing to free.
      return 0;
    }
    CheckError(static_cast<uint16_t>(GetCurrentRecord(record, RecordLock::kForEdit)));
    try {
      SetBlockFields(values, record);
    } catch (...) {
      // The record was fetched with the edit lock, so bad values cancel the edit here; the rethrow
      // lets the outer handler put the original error in the header.
      CancelRecord();
      throw;
    }
    ModifyRecord(record, {.unlock = true, .resync = true});
    SetResult(record, kResultDone, bytes::GetI32(record, record_layout::kLink));
    const std::vector<uint8_t> mark = CurrentBookmark();
    std::copy_n(mark.begin(), std::min(mark.size(), bookmark.size()), bookmark.begin());
    count = 1;
  } catch (...) {
    SetFailed(record);
  }
  FreeRecordBlobs(record);
  return count;
}

int32_t LocalCursor::DeleteRecordBlock(RecordBlock& block) {
  CheckPositioned();
  const size_t record_size = static_cast<size_t>(record_size_);
  const size_t key_size = static_cast<size_t>(GetKeySize());
  int32_t deleted = 0;
  for (int32_t i = 0; i < block.count; ++i) {
    const std::span<uint8_t> record = block.records.subspan(static_cast<size_t>(i) * record_size, record_size);
    const std::span<uint8_t> bookmark = block.bookmarks.subspan(static_cast<size_t>(i) * key_size, key_size);
    try {
      if (!SetToBookmark(bookmark)) {
        SetNotFound(record, bookmark);
        continue;
      }
      DeleteRecord(record);
      Reading([&] { MoveBy(-1); });
      // Link 0 tells a record deleted here from one that was not found, which has the same status
      // but carries CAIRN_KEYORRECDELETED.
      SetResult(record, kResultGone, 0);
      ++deleted;
    } catch (...) {
      SetFailed(record);
    }
  }
  return deleted;
}

}  // namespace cairn
