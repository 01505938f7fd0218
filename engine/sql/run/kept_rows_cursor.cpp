// The cursor over a canned result's rows kept in memory (kept_rows_cursor.h).
#include "engine/sql/run/kept_rows_cursor.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/core/formats/data_file.h"
#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/md5.h"

namespace cairn {

namespace {

// The field number of the RecordHash in a cursor's calls (data_cursor.h).
constexpr int16_t kRecordHashNumber = -2;

}  // namespace

// The table cursor must be open with its fields and primary index before this runs: rows_ takes
// the record and key sizes from it here, and current_ gets its one allocation of a whole record.
KeptRowsCursor::KeptRowsCursor(CannedResult& result)
    : TDataCursor(*result.directory), result_(result), rows_(*result.cursor) {
  SqlCursor& table = *result.cursor;
  SetFlags(table.Flags());
  SetTableName(table.RealTableName());
  SetDisplayName(table.DisplayName());
  options_ = table.OpenOptions();
  named_ = true;
  current_.assign(static_cast<size_t>(table.GetRecordSize()), 0);
}

KeptRowsCursor::~KeptRowsCursor() = default;

// ---------------------------------------------------------------------------------------------
// The executor's side

void KeptRowsCursor::Restart(int64_t limit) {
  // The table needs emptying only when the last execution left its rows there, so this test has to
  // come before in_memory_ is set again below.
  if (!in_memory_ && table().Active()) table().EmptyTable();
  rows_.Clear();
  // The limit counts record, key and eight bytes for each row. With records of 100 bytes and keys
  // of 20, a limit of 1280 holds ten rows and refuses the eleventh; a limit of 0 refuses the first
  // row, which sends the execution straight to the table.
  rows_.SetLimit(limit);
  in_memory_ = true;
  finished_ = false;
  Clear();
}

// Moves the rows kept so far into the table within the caller's batch, which is started here but
// left for the caller to finish. A second call finds in_memory_ false and does nothing.
void KeptRowsCursor::Spill(ResultTableBatch& batch) {
  if (!in_memory_) return;
  batch.Start();
  in_memory_ = false;
  try {
    rows_.WriteTo(table(), batch);
  } catch (...) {
    // WriteTo lets go of the rows only after the last one is written, so after a failure they are
    // still held and the flag must say so again.
    in_memory_ = true;
    throw;
  }
}

void KeptRowsCursor::Finish() {
  // Set before First(), which shows no rows in memory until the execution is finished. The sort in
  // rows_.Finish() must also come first, since position 0 means the lowest key.
  finished_ = true;
  if (in_memory_) rows_.Finish();
  First();
}

void KeptRowsCursor::HandOver() {
  if (!in_memory_) return;
  // The position and the key under it are copied before the spill, because WriteTo frees the
  // chunks that Key() points into.
  const int32_t pos = pos_;
  const bool bof = bof_;
  const bool eof = eof_;
  const std::vector<uint8_t> key =
      pos >= 0 ? std::vector<uint8_t>(rows_.Key(pos).begin(), rows_.Key(pos).end()) : std::vector<uint8_t>();
  // Rows of an execution that did not finish are none.
  if (!finished_) rows_.Clear();
  {
    // The block ends the batch before the table's cursor is moved below.
    ResultTableBatch batch(result_);
    Spill(batch);
    batch.Finish();
  }
  SqlCursor& cursor = table();
  // The saved key belongs to the primary index, so the table has to stand on that index before the
  // key can serve as a bookmark.
  cursor.SetIndexByNumber(0);
  // The edge flags are carried over by going to the edge itself: a cursor at the first row with
  // BOF set must still get that row from its next step forward, which a seek by key would not
  // promise.
  if (pos < 0 || bof) {
    cursor.First();
  } else if (eof) {
    cursor.Last();
  } else {
    cursor.SetToBookmark(key);
  }
}

// ---------------------------------------------------------------------------------------------
// The position

void KeptRowsCursor::Clear() {
  // No position is -1 with both flags set. GetCurrentRecord and Step rely on this pair to tell an
  // empty result from a cursor at one edge.
  pos_ = -1;
  bof_ = true;
  eof_ = true;
  current_read_ = false;
}

// Every move to a row goes through here, so that the copy in current_ is marked stale together
// with the change of position. BOF is set only with position 0 and EOF only with the last row.
void KeptRowsCursor::Stand(int32_t pos, bool bof, bool eof) {
  pos_ = pos;
  bof_ = bof;
  eof_ = eof;
  current_read_ = false;
}

// Copies as much of the row as the buffer holds; with no row the buffer is zeroed. Bytes of the
// buffer past the record's size are left as they were.
void KeptRowsCursor::CopyCurrent(std::span<uint8_t> record) const {
  if (pos_ < 0) {
    std::fill(record.begin(), record.end(), 0);
    return;
  }
  const std::span<const uint8_t> row = rows_.Row(pos_);
  const size_t size = std::min(record.size(), row.size());
  std::copy_n(row.begin(), size, record.begin());
  // The stored link is zero, because Finish may still renumber the slots; the final slot is put
  // into the copy at each read. A buffer too short to hold the link goes without.
  if (size >= record_layout::kLink + 4) bytes::PutI32(record, record_layout::kLink, rows_.Slot(pos_));
}

// Copies the row on the first request after a move and reuses it until the next one. The span
// refers to the one buffer current_, so its contents change when a later row is read.
std::span<const uint8_t> KeptRowsCursor::CurrentRecord() const {
  if (!current_read_) {
    CopyCurrent(current_);
    current_read_ = true;
  }
  return current_;
}

bool KeptRowsCursor::GetFieldData(int16_t field, std::span<const uint8_t> record, std::span<uint8_t> value,
                                  FieldNumbering numbering) const {
  const auto hash = record.subspan(std::min(record.size(), record_layout::kRecordHash), record_layout::kRecordHashSize);
  // Only a request for the RecordHash of a record whose hash bytes are all zero is answered here.
  // A record that came from the table brings its own hash, and every other field is decoded by the
  // table's cursor from the bytes passed in, wherever the rows are.
  const bool unhashed = field == kRecordHashNumber && hash.size() == record_layout::kRecordHashSize &&
                        std::all_of(hash.begin(), hash.end(), [](uint8_t byte) { return byte == 0; });
  if (!unhashed) return table().GetFieldData(field, record, value, numbering);
  // A row read from memory carries no hash: the one the table gives a statement result's record,
  // over its fields with the hidden ones left out.
  const FieldList fields = table().TableFields();
  RecordHashInput({&*fields.begin(), static_cast<size_t>(fields.Count())},
                  record.first(std::min(record.size(), static_cast<size_t>(GetRecordSize()))), false, true,
                  hash_input_);
  const MD5Digest digest = MD5DigestOfBuffer(hash_input_.data(), hash_input_.size());
  std::copy_n(digest.begin(), std::min(digest.size(), value.size()), value.begin());
  return false;
}

void KeptRowsCursor::First() {
  if (!in_memory_) return table().First();
  table().CheckPositioned();
  if (rows_.Count() == 0 || !finished_) return Clear();
  // BOF stays set on row 0, so the first step forward returns this row instead of passing over it.
  Stand(0, true, false);
}

void KeptRowsCursor::Last() {
  if (!in_memory_) return table().Last();
  table().CheckPositioned();
  if (rows_.Count() == 0 || !finished_) return Clear();
  Stand(rows_.Count() - 1, false, true);
}

// With three rows, after First() the steps forward reach positions 0, 1 and 2; the fourth stays at
// 2, sets EOF, zeroes the record and returns CAIRN_EOF. A step back from there returns row 2
// itself, because the edge flag is tested before the position.
int32_t KeptRowsCursor::Step(std::span<uint8_t> record, bool forward) {
  if (!in_memory_) return forward ? table().GetNextRecord(record) : table().GetPriorRecord(record);
  table().CheckPositioned();
  const int32_t count = finished_ ? rows_.Count() : 0;
  if (count == 0) {
    // Clear sets both flags, so the check below returns the end code for either direction.
    Clear();
  } else if (forward ? bof_ : eof_) {
    // From an edge the first step goes to the end row itself.
    Stand(forward ? 0 : count - 1, false, false);
  } else if (pos_ < 0) {
    Clear();
  } else if (forward ? pos_ + 1 < count : pos_ > 0) {
    Stand(pos_ + (forward ? 1 : -1), false, false);
  } else {
    // Nothing more that way: the end row stays, flagged.
    Stand(pos_, !forward, forward);
  }
  if (forward ? eof_ : bof_) {
    std::fill(record.begin(), record.end(), 0);
    return forward ? CAIRN_EOF : CAIRN_BOF;
  }
  CopyCurrent(record);
  // The rows lie in memory in the order they were kept, not in key order: the row a walk reaches
  // some steps on and its key (which the dataset takes as its bookmark) are fetched while the
  // caller works on this one. (Written here: a function that only prefetches may be dropped as
  // doing nothing.)
  if (const int32_t ahead = pos_ + (forward ? kPrefetchDistance : -kPrefetchDistance); ahead >= 0 && ahead < count) {
    const std::span<const uint8_t> row = rows_.Row(ahead);
    const std::span<const uint8_t> key = rows_.Key(ahead);
    for (size_t at = 0; at < row.size(); at += 64) __builtin_prefetch(row.data() + at);
    // A row need not begin on a cache line, so strides of 64 can miss its last one. A row of 100
    // bytes that starts 60 bytes into a line is touched at 60 and 124, while its last byte lies at
    // 159, in the third line.
    __builtin_prefetch(row.data() + row.size() - 1);
    __builtin_prefetch(key.data());
    __builtin_prefetch(key.data() + key.size() - 1);
  }
  return 0;
}

int32_t KeptRowsCursor::GetRecordNumber() {
  if (!in_memory_) return table().GetRecordNumber();
  return GetRecordCount() == 0 || pos_ < 0 ? 0 : pos_ + 1;
}

// The slot follows the order the rows were kept in, not the key order. Rows kept as C, A, B are
// read as A, B, C and give 2, 3, 1.
int32_t KeptRowsCursor::GetPhysicalRecordNumber() {
  if (!in_memory_) return table().GetPhysicalRecordNumber();
  return GetRecordCount() == 0 || pos_ < 0 ? 0 : rows_.Slot(pos_);
}

// A number outside the rows moves to the nearer edge and answers false. With five rows, 0 stands
// on row 1 with BOF, 9 on row 5 with EOF, and 3 on position 2 with true.
bool KeptRowsCursor::SetRecordNumber(int32_t n) {
  if (!in_memory_) return table().SetRecordNumber(n);
  table().CheckPositioned();
  const int32_t count = GetRecordCount();
  if (count == 0) {
    Clear();
  } else if (n < 1) {
    Stand(0, true, false);
  } else if (n > count) {
    Stand(count - 1, false, true);
  } else {
    Stand(n - 1, false, false);
  }
  return GetRecordNumber() == n;
}

std::vector<uint8_t> KeptRowsCursor::GetBookmark() {
  if (!in_memory_) return table().GetBookmark();
  std::vector<uint8_t> bookmark(static_cast<size_t>(GetKeySize()), 0);
  GetBookmark(bookmark);
  return bookmark;
}

// The bookmark is the row's primary key as the table's cursor built it, so it still finds the row
// after a hand-over. Without a row it is all zeros.
void KeptRowsCursor::GetBookmark(std::span<uint8_t> destination) {
  if (!in_memory_) return table().GetBookmark(destination);
  const size_t size = std::min(destination.size(), static_cast<size_t>(GetKeySize()));
  if (pos_ < 0) {
    std::fill_n(destination.begin(), size, uint8_t{0});
    return;
  }
  std::copy_n(rows_.Key(pos_).begin(), size, destination.begin());
}

bool KeptRowsCursor::SetToBookmark(std::span<const uint8_t> bookmark, SeekMatch match) {
  if (!in_memory_) return table().SetToBookmark(bookmark, match);
  table().CheckPositioned();
  const auto key_size = static_cast<size_t>(GetKeySize());
  // A bookmark shorter than a key is refused before the cursor moves; the bytes of a longer one
  // past the key are ignored.
  if (bookmark.size() < key_size) RaiseError(CAIRN_INVALIDINDEXNAME);
  const std::span<const uint8_t> key = bookmark.first(key_size);
  const int32_t count = GetRecordCount();
  if (count == 0) {
    Clear();
    return match == SeekMatch::kNearest;
  }
  // On the bookmark's row, or the first after it; past every row the last, with EOF.
  const int32_t at = rows_.LowerBound(key);
  if (at == count) {
    Stand(count - 1, false, true);
  } else {
    Stand(at, false, false);
  }
  if (match == SeekMatch::kNearest) return true;
  // The cursor has moved even when the answer is false. With keys 10, 20 and 30, a bookmark of 25
  // stands on 30, and an exact match fails because the bytes differ; 40 stands on 30 with EOF and
  // fails by the flag.
  return !bof_ && !eof_ && std::equal(key.begin(), key.end(), rows_.Key(pos_).begin());
}

std::span<const uint8_t> KeptRowsCursor::GetCurrentRecordBuffer() const {
  return in_memory_ ? CurrentRecord() : table().GetCurrentRecordBuffer();
}

int32_t KeptRowsCursor::GetCurrentRecord(std::span<uint8_t> record, RecordLock lock) {
  // Table() hands the rows over before it returns the table's cursor, while table() reaches that
  // cursor and leaves the rows where they are. A read for edit needs the first, since its record
  // will be written back to the table.
  if (!in_memory_ || lock == RecordLock::kForEdit) return Table().GetCurrentRecord(record, lock);
  table().CheckPositioned();
  const auto refuse = [&](uint16_t code) {
    std::fill(record.begin(), record.end(), 0);
    return static_cast<int32_t>(code);
  };
  // Both flags together mean no row at all and must be tested first, or an empty result would be
  // reported as BOF.
  if (bof_ && eof_) return refuse(CAIRN_NOCURRREC);
  if (bof_) return refuse(CAIRN_BOF);
  if (eof_) return refuse(CAIRN_EOF);
  CopyCurrent(record);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// What memory leaves to the table

void KeptRowsCursor::Close(const CloseOptions& options) {
  // The rows are dropped, not handed over, so closing writes none of them into the table.
  rows_.Clear();
  in_memory_ = true;
  finished_ = false;
  Clear();
  EndCallerUse();
  table().Close(options);
}

void KeptRowsCursor::SetIndexName(std::string_view name) {
  // The primary index by its name is where the rows stand already.
  if (in_memory_ && name == table().IndexName()) return;
  Table().SetIndexName(name);
}

void KeptRowsCursor::SetIndexByNumber(uint8_t number) {
  // Without this test, a caller that merely names the index in use would pay for writing every row
  // into the table.
  if (in_memory_ && number == table().IndexNumber()) return;
  Table().SetIndexByNumber(number);
}

bool KeptRowsCursor::FindKey(const KeySearch& search) { return Table().FindKey(search); }
bool KeptRowsCursor::Locate(const LocateRequest& request) { return Table().Locate(request); }
void KeptRowsCursor::SetRange(const RangeBound& start, const RangeBound& end) { Table().SetRange(start, end); }

void KeptRowsCursor::ResetRange() {
  // Rows in memory have no range to reset.
  if (!in_memory_) table().ResetRange();
}

void KeptRowsCursor::SetToCursor(TDataCursor& other) { Table().SetToCursor(other); }
int32_t KeptRowsCursor::CloneCurrentRecord(std::span<uint8_t> record) { return Table().CloneCurrentRecord(record); }

void KeptRowsCursor::AppendRecord(std::span<uint8_t> record, const AppendOptions& options) {
  Table().AppendRecord(record, options);
}

void KeptRowsCursor::ModifyRecord(std::span<uint8_t> record, const ModifyOptions& options) {
  Table().ModifyRecord(record, options);
}

void KeptRowsCursor::DeleteRecord(std::span<uint8_t> record, const DeleteOptions& options) {
  Table().DeleteRecord(record, options);
}

void KeptRowsCursor::CancelRecord() {
  // Rows in memory are never edited: an edit hands them over first.
  if (!in_memory_) table().CancelRecord();
}

FilterHandle KeptRowsCursor::AddFilter(std::string_view text, const FilterOptions& options) {
  return Table().AddFilter(text, options);
}

FilterHandle KeptRowsCursor::AddFilter(std::unique_ptr<TExpToken> tree, const FilterOptions& options) {
  return Table().AddFilter(std::move(tree), options);
}

FilterHandle KeptRowsCursor::AddCallbackFilter(FilterCallback callback, const FilterOptions& options) {
  return Table().AddCallbackFilter(std::move(callback), options);
}

void KeptRowsCursor::ActivateFilter(FilterHandle filter) { Table().ActivateFilter(filter); }
void KeptRowsCursor::DeactivateFilter(FilterHandle filter) { Table().DeactivateFilter(filter); }
void KeptRowsCursor::DropFilter(FilterHandle filter) { Table().DropFilter(filter); }
// Asking for a filter's state moves no rows: filters are added through Table(), so the table's
// cursor holds them already.
FilterState KeptRowsCursor::GetFilterState(FilterHandle filter) const { return table().GetFilterState(filter); }
TExpToken* KeptRowsCursor::FilterSource(FilterHandle filter) { return Table().FilterSource(filter); }
void KeptRowsCursor::UpdateFilter(FilterHandle filter) { Table().UpdateFilter(filter); }

void KeptRowsCursor::SaveChangeCounters() {
  // While the rows are in memory the table holds none of them, so this call and the two after it
  // have nothing to bring up to date.
  if (!in_memory_) table().SaveChangeCounters();
}

void KeptRowsCursor::Refresh() {
  if (!in_memory_) table().Refresh();
}

void KeptRowsCursor::SyncWithTable() {
  if (!in_memory_) table().SyncWithTable();
}

std::span<const FieldDescriptor> KeptRowsCursor::FieldDescriptors(FieldNumbering numbering) const {
  const FieldList fields = numbering == FieldNumbering::kTable ? table().TableFields() : table().Fields();
  // An empty list has no first element to take the address of, so it is answered before the line
  // below.
  if (fields.Count() == 0) return {};
  return {&*fields.begin(), static_cast<size_t>(fields.Count())};
}

// ---------------------------------------------------------------------------------------------
// Whole-table operations

template <class Operation>
auto KeptRowsCursor::HandedOverOperations::Run(Operation operation) {
  // The hand-over happens here, before the hooks are exchanged, so the caller's hooks are not on
  // the table's cursor while the rows are written into it.
  SqlCursor& table = owner_.Table();
  // The caller installed its hooks on this cursor: the table's cursor hears them for the length of
  // the operation, and what the operation leaves of them comes back.
  owner_.Hooks().Exchange(table.Hooks());
  struct Back {
    CursorHooks& ours;
    CursorHooks& theirs;
    ~Back() { ours.Exchange(theirs); }
  } back{owner_.Hooks(), table.Hooks()};
  // The result is made before back is destroyed, and its destructor exchanges the hooks again even
  // when the operation throws.
  return operation(table);
}

// The cursor passed in is not used, here or in the operations below: Run works on the table of
// owner_. A request taken by value is moved on, since it is needed once.
void KeptRowsCursor::HandedOverOperations::CreateTable(TDataCursor&, CreateTableRequest request) {
  Run([&](SqlCursor& table) { table.CreateTable(std::move(request)); });
}
void KeptRowsCursor::HandedOverOperations::DeleteTable(TDataCursor&) {
  Run([](SqlCursor& table) { table.DeleteTable(); });
}
void KeptRowsCursor::HandedOverOperations::RenameTable(TDataCursor&, std::string_view new_name) {
  Run([&](SqlCursor& table) { table.RenameTable(new_name); });
}
void KeptRowsCursor::HandedOverOperations::EmptyTable(TDataCursor&) {
  Run([](SqlCursor& table) { table.EmptyTable(); });
}
int32_t KeptRowsCursor::HandedOverOperations::OptimizeTable(TDataCursor&, const OptimizeOptions& options) {
  return Run([&](SqlCursor& table) { return table.OptimizeTable(options); });
}
bool KeptRowsCursor::HandedOverOperations::AlterTable(TDataCursor&, AlterTableRequest request) {
  return Run([&](SqlCursor& table) { return table.AlterTable(std::move(request)); });
}
void KeptRowsCursor::HandedOverOperations::CopyTable(TDataCursor&, const CopyTableRequest& request) {
  Run([&](SqlCursor& table) { table.CopyTable(request); });
}
void KeptRowsCursor::HandedOverOperations::AddPrimaryIndex(TDataCursor&, IndexDescriptor definition,
                                                           const AddIndexOptions& options) {
  Run([&](SqlCursor& table) { table.AddPrimaryIndex(std::move(definition), options); });
}
void KeptRowsCursor::HandedOverOperations::AddSecondaryIndex(TDataCursor&, IndexDescriptor definition,
                                                             const AddIndexOptions& options) {
  Run([&](SqlCursor& table) { table.AddSecondaryIndex(std::move(definition), options); });
}
void KeptRowsCursor::HandedOverOperations::DeleteIndex(TDataCursor&, std::string_view name) {
  Run([&](SqlCursor& table) { table.DeleteIndex(name); });
}
void KeptRowsCursor::HandedOverOperations::DeleteAllIndexes(TDataCursor&) {
  Run([](SqlCursor& table) { table.DeleteAllIndexes(); });
}
bool KeptRowsCursor::HandedOverOperations::VerifyOrRepairTable(TDataCursor&, const VerifyOptions& options) {
  return Run([&](SqlCursor& table) { return table.VerifyOrRepairTable(options); });
}
void KeptRowsCursor::HandedOverOperations::UpgradeTable(TDataCursor&, const UpgradeOptions& options) {
  Run([&](SqlCursor& table) { table.UpgradeTable(options); });
}
// The options go through by reference, so whatever the import changes in them reaches the caller.
int32_t KeptRowsCursor::HandedOverOperations::ImportTable(TDataCursor&, DelimitedTextOptions& options) {
  return Run([&](SqlCursor& table) { return table.ImportTable(options); });
}
int32_t KeptRowsCursor::HandedOverOperations::ExportTable(TDataCursor&, const DelimitedTextOptions& options) {
  return Run([&](SqlCursor& table) { return table.ExportTable(options); });
}
std::vector<uint8_t> KeptRowsCursor::HandedOverOperations::SaveToStream(TDataCursor&, const StreamOptions& options) {
  return Run([&](SqlCursor& table) { return table.SaveToStream(options); });
}
void KeptRowsCursor::HandedOverOperations::LoadFromStream(TDataCursor&, std::span<const uint8_t> stream,
                                                          const StreamOptions& options) {
  Run([&](SqlCursor& table) { table.LoadFromStream(stream, options); });
}

}  // namespace cairn
