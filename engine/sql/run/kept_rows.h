// The rows of a canned SELECT result kept in memory, and the cursor a caller reads them through.
//
// A canned result is a temporary table (result_table.h). Writing every row into it costs a record
// buffer, an index key placed in the result's B+-tree and, past the table's small cache, the pages
// read back and written again by the batch commits; reading the rows back costs the same cache
// again. Most results are read once, front to back, by the caller that asked for them. So a
// top-level SELECT keeps its rows in memory while they fit in the session's limit
// (TDataSession::ResultMemoryLimit), sorts them there by the result table's primary index, and
// the caller reads them through a cursor over memory (KeptRowsCursor). The table stays what it is:
// created at preparation with its fields and its index, it answers every question about the
// layout, builds and compares the rows' keys, and takes the rows over whenever memory cannot serve:
//   - spill: the next row would pass the limit; the rows so far go into the table (in one batch
//     transaction over the table alone, as the executor writes), and the rest of the execution
//     writes there directly;
//   - hand-over: a caller asks for what only a table does (a filter, a range, a search, another
//     index or physical order, an edit, a write, a whole-table operation); the rows go into the
//     table, the table's cursor is put where the memory cursor stood, and from then on every call
//     goes to the table until the next execution.
//
// Kept rows are the rows the table would hold: the record layout of the table, status live, each
// row's RecordID as the table would give it (counted from 1 by each execution, or the source
// record's where the executor keeps those), and its link, when read, its slot: the position among
// the rows in the order they were kept, which is the slot the table gives each row when they are
// written over (in that order, their RecordIDs kept). Their order is the primary index's: each
// row's key is built by the table cursor and keys are compared as it compares them, so memory and
// table agree on every tie. A caller that read rows from memory and goes on in the table (after a
// hand-over) finds the same record numbers, bookmarks and records. One thing a row read from
// memory lacks: its RecordHash (zeros), which the table computes for every row it takes. The hash
// of a result's row is compared by nobody (the result table is held exclusively, where writes
// never check a caller's hash), and the RecordHash field read through the cursor gives the hash
// the row's bytes give; so a read from memory, which most rows of a result get, costs no digest.
//
// What must stay true:
//   - the executor appends rows only between Restart and Finish; a caller reads them only after
//     Finish (before it, and after a failed execution, the rows are none);
//   - while rows are in memory the table holds none of this execution's rows, and once the table
//     holds them memory holds none: the rows are in one place;
//   - the bytes kept (rows, keys and positions) never pass the limit: a row that would is written
//     to the table with those before it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/sql/bind/sql_cursor.h"
#include "engine/sql/run/result_table.h"

namespace cairn {

// The rows in memory, in the order kept (slot order) and, after Finish, in key order.
class KeptRows {
 public:
  // Rows of the table cursor's layout and keys of its primary index (the cursor stands on it while
  // rows are added).
  explicit KeptRows(SqlCursor& table);

  // No rows; RecordIDs count from 1 again (as an emptied table's do).
  void Clear();
  // The bytes the rows may take from now on.
  void SetLimit(int64_t limit) { limit_ = limit; }
  // Keeps the row (its RecordID given with keep_id, else the next one, written into the row);
  // false, with nothing kept, when it would pass the limit.
  [[nodiscard]] bool Add(std::span<uint8_t> row, bool keep_id);
  // Keeps the row when fewer than n rows are kept or when it sorts below the last of them, which
  // then goes (TOP n over an order no index serves); false, with nothing changed, when the row
  // would pass the limit.
  [[nodiscard]] bool AddTop(std::span<uint8_t> row, int32_t n);
  // While AddTop keeps n rows: the one that sorts last, which the next row must sort below.
  std::span<const uint8_t> LastOfTop() const { return {Storage(order_.front()), record_size_}; }
  // Drops rows from the end of the key order until at most n remain.
  void TrimTo(int32_t n);
  // Puts the rows in key order and numbers their slots anew in the order they were kept.
  void Finish();

  int32_t Count() const { return static_cast<int32_t>(order_.size()); }
  // Row i (from 0) of the key order, after Finish; its slot (from 1) and key.
  std::span<const uint8_t> Row(int32_t i) const { return {Storage(order_[static_cast<size_t>(i)]), record_size_}; }
  int32_t Slot(int32_t i) const { return static_cast<int32_t>(order_[static_cast<size_t>(i)]) + 1; }
  std::span<const uint8_t> Key(int32_t i) const { return {KeyAt(order_[static_cast<size_t>(i)]), key_size_}; }
  // The first row (from 0) whose key is not below key; Count() when none.
  int32_t LowerBound(std::span<const uint8_t> key) const;
  // The rows in slot order, with their RecordIDs, into the table (which is empty), each counted by
  // the batch (started); the rows held go. A failure leaves them held.
  void WriteTo(SqlCursor& table, ResultTableBatch& batch);
  size_t RecordSize() const { return record_size_; }

 private:
  // Places lie in chunks of kChunkRows rows (and keys), so that growing moves no row.
  static constexpr uint32_t kChunkRows = 1024;
  uint8_t* Storage(uint32_t at) { return rows_[at / kChunkRows].get() + (at % kChunkRows) * record_size_; }
  const uint8_t* Storage(uint32_t at) const { return rows_[at / kChunkRows].get() + (at % kChunkRows) * record_size_; }
  uint8_t* KeyAt(uint32_t at) { return keys_[at / kChunkRows].get() + (at % kChunkRows) * key_size_; }
  const uint8_t* KeyAt(uint32_t at) const { return keys_[at / kChunkRows].get() + (at % kChunkRows) * key_size_; }
  bool KeyLess(uint32_t a, uint32_t b) const;
  // Sorts the places by key (cheaply where keys compare as bytes).
  void SortByKey(std::vector<uint32_t>& places) const;
  // Room for one more row; false when it would pass the limit.
  bool Room() const;
  // Stores the row at a free place (or a new one) with its key; the place.
  uint32_t Store(std::span<const uint8_t> row);

  SqlCursor& table_;
  int64_t limit_ = 0;
  size_t record_size_ = 0;
  size_t key_size_ = 0;
  bool bytewise_ = false;  // the table's keys compare as bytes
  int32_t last_id_ = 0;
  std::vector<std::unique_ptr<uint8_t[]>> rows_;  // the chunks of rows
  std::vector<std::unique_ptr<uint8_t[]>> keys_;  // the chunks of keys
  uint32_t places_ = 0;                           // places made (kept or free)
  std::vector<uint32_t> order_;  // the places of the rows: a heap by key under AddTop, key order after Finish
  std::vector<uint32_t> free_;   // places whose rows went
  std::vector<uint8_t> probe_;   // the key of a row AddTop weighs
};

}  // namespace cairn
