// The local cursor: reading forwards and backwards, record numbers, bookmarks, read-ahead counts
// and positioning on another cursor.
#include <algorithm>
#include <cstring>

#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/cursor/local/local_cursor.h"

namespace cairn {

namespace {

// Steps between asking for a record's cache entry and for its data (PrefetchAhead).
constexpr int32_t kPrefetchDistance = 2;

}  // namespace

int32_t LocalCursor::StepAndRead(std::span<uint8_t> record, bool forward) {
  CheckPositioned();
  return Reading([&] { return Step(record, forward); });
}

int32_t LocalCursor::Step(std::span<uint8_t> record, bool forward) {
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
  const std::vector<uint8_t>& current = CurrentRecord();
  std::copy_n(current.begin(), std::min(record.size(), current.size()), record.begin());
  PrefetchAhead(forward);
  return 0;
}

int32_t LocalCursor::GetNextRecords(std::span<uint8_t> records) {
  CheckPositioned();
  const auto size = static_cast<size_t>(GetRecordSize());
  if (size == 0) return 0;
  return Reading([&] {
    const LocalTable& table = *open_->table;
    uint64_t changes = table.ReadLockChanges();
    int32_t read = 0;
    // Only physical order reads in runs: the other orders step record by record, as they did.
    bool runs = open_->order->Physical() != nullptr;
    for (size_t at = 0; at + size <= records.size();) {
      if (table.ReadLockChanges() != changes) {
        // The last record's disk read found another process's commit: the check its own bracket
        // would have left to the next record's runs before that record is read.
        DetectChanges();
        changes = table.ReadLockChanges();
        runs = open_->order->Physical() != nullptr;
      }
      // What the cache holds goes in one run; a step reads the rest (a miss reads ahead).
      int32_t run = runs ? ReadCachedRun(records.subspan(at, (records.size() - at) / size * size)) : 0;
      if (run == 0) {
        if (Step(records.subspan(at, size), true) != 0) break;
        run = 1;
      }
      read += run;
      at += static_cast<size_t>(run) * size;
    }
    return read;
  });
}

int32_t LocalCursor::ReadCachedRun(std::span<uint8_t> records) {
  PhysicalOrder* order = open_->order->Physical();
  if (order == nullptr || GetRecordCount() == 0) return 0;
  const auto size = static_cast<size_t>(open_->record_size);
  TDataFile& data = open_->table->DataFile();
  // A number past the file's records is damage, which the step to it reports.
  const int32_t slots = data.GetBufferCount();
  std::vector<int32_t>& numbers = open_->run;
  const size_t wanted = records.size() / size;
  size_t read = 0;
  // The numbers are taken a few at first, then more while the cache holds them all, so that a run
  // that stops at once (a miss) costs little.
  for (size_t chunk = 8; read < wanted; chunk = std::min<size_t>(chunk * 2, 256)) {
    numbers.resize(std::min(chunk, wanted - read));
    const auto found = static_cast<size_t>(order->NextRecords(numbers));
    const auto count =
        static_cast<size_t>(std::find_if(numbers.begin(), numbers.begin() + static_cast<std::ptrdiff_t>(found),
                                         [&](int32_t n) { return n > slots; }) -
                            numbers.begin());
    const std::span<uint8_t> into = records.subspan(read * size, count * size);
    const auto copied = static_cast<size_t>(data.ReadCachedRecordImages(std::span(numbers).first(count), into));
    // Each record as a step leaves it: its link carries its number (ReadCurrentRecord).
    for (size_t i = 0; i < copied; ++i) bytes::PutI32(into.subspan(i * size, size), record_layout::kLink, numbers[i]);
    if (copied > 0) order->StandOn(numbers[copied - 1]);
    read += copied;
    if (copied < numbers.size()) break;
  }
  if (read == 0) return 0;
  const std::span<const uint8_t> last = records.subspan((read - 1) * size, size);
  std::copy_n(last.begin(), std::min(last.size(), open_->current_image.size()), open_->current_image.begin());
  return static_cast<int32_t>(read);
}

void LocalCursor::PrefetchAhead(bool forward) const {
  const RecordOrder& order = *open_->order;
  const TDataFile& data = open_->table->DataFile();
  // A step takes less time than a fetch from memory, so the fetches run some steps ahead, each
  // reading only what an earlier step fetched: the lookup bucket of the record six steps on now,
  // the entry of the one four steps on (its bucket asked for two steps ago), and the data and
  // recency neighbours of the one two steps on (its entry asked for two steps ago).
  if (const int32_t near = order.RecordAhead(forward, kPrefetchDistance)) data.PrefetchHit(near);
  if (const int32_t far = order.RecordAhead(forward, 2 * kPrefetchDistance)) data.PrefetchLookup(far);
  if (const int32_t farther = order.RecordAhead(forward, 3 * kPrefetchDistance)) data.PrefetchBucket(farther);
}

int32_t LocalCursor::GetNextRecord(std::span<uint8_t> record) { return StepAndRead(record, true); }
int32_t LocalCursor::GetPriorRecord(std::span<uint8_t> record) { return StepAndRead(record, false); }

bool LocalCursor::SetRecordNumber(int32_t n) {
  CheckPositioned();
  return Reading([&] {
    // Physical order numbers no records: it stands on the n-th visible one.
    const bool numbered = open_->order->SeekRecordNumber(n);
    ReadCurrentRecord(numbered ? Direction::kForward : Direction::kNone);
    SettleOnVisible(Direction::kForward);
    return numbered && GetRecordNumber() == n;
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
  return open_->order->CompareBookmarks(a, b);
}

bool LocalCursor::BookmarksCompareAsBytes() const {
  // Physical order compares record numbers, which are not stored big-endian.
  const IndexKey* key = Order() != nullptr ? CurrentIndexKey() : nullptr;
  return key != nullptr && key->Bytewise();
}

void LocalCursor::SetToCursor(TDataCursor& other) {
  CheckPositioned();
  // A copy: the other cursor may be this one.
  const std::span<const uint8_t> theirs = other.GetCurrentRecordBuffer();
  const std::vector<uint8_t> record(theirs.begin(), theirs.end());
  const int32_t their_number = other.GetPhysicalRecordNumber();
  const bool found = Reading([&] {
    if (record.size() != static_cast<size_t>(GetRecordSize()) || their_number == 0) return false;
    const std::vector<uint8_t> wanted = open_->order->BookmarkOf(record, their_number);
    SeekBookmark(wanted);
    return !Bof() && !Eof() && open_->order->CompareBookmarks(CurrentBookmark(), wanted) == 0;
  });
  if (!found) RaiseError(CAIRN_RECNOTFOUND);
}

int64_t LocalCursor::GetBlobFileSize() {
  if (!Active() || !open_->table->HasBlobFields()) return 0;
  return open_->table->FileSize(FileKind::kBlob);
}

// ---------------------------------------------------------------------------------------------
// Read-ahead

int32_t LocalCursor::GetRecordReadAheadCount(int32_t count, bool forward) {
  return count > 1 ? open_->order->ReadAheadCount(count, forward) : 1;
}

int32_t LocalCursor::GetBlobReadAheadCount(int32_t count) const {
  return std::max(1, std::min(open_ ? open_->blob_read_ahead : 0, count));
}

int32_t LocalCursor::BlobBlocksNeeded(int32_t size, int32_t offset) const {
  const int32_t per_block = open_->table->BlobBlockSize() - static_cast<int32_t>(block_header::kSize);
  if (size <= 0 || offset >= size || per_block <= 0) return 1;
  return (size - offset + per_block - 1) / per_block;
}

}  // namespace cairn
