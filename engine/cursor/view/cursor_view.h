// The records a cursor shows, as bitmaps over the record slots of the data file, and its filters.
//
//   RangeRecords    the records whose key in the current index lies inside the active range
//   a filter        its own bitmap: the records that satisfy it
//   VisibleRecords  RangeRecords (with a range) ANDed with the bitmap of every active filter; in
//                   physical order without filters, the records that exist
//   FilteredCount   the set bits of VisibleRecords, at most the table's record count
// In physical order without a range or filters, where many records are deleted, the deleted ones
// are cleared from VisibleRecords only when something reads it whole: until then a walk reads each
// record it passes and clears the deleted ones (StepVisible), and FilteredCount is the header's
// count of the records that exist. A cursor opened only to change its order (a statement's) then
// reads no record slot to count deleted ones.
// FiltersActive is set when a filter is active or the cursor's order walks VisibleRecords (physical
// order); only then does navigation consult VisibleRecords, and only then are the bitmaps kept.
//
// The bitmaps may be older than the data (another process wrote since they were built), so a move
// re-tests the record it reaches (IsRecordVisible), which corrects that record's bits.
//
// Filters: the list, the seeds of a run (range, earlier filters for an after-others filter) and
// record-by-record evaluation live here. Making a filter from text, rating its index use and the
// key-range and full-text bitmaps are the cursor's (cursor_filters.cpp, filter_bitmaps.cpp): a run
// asks the source to build the bitmap and evaluates record by record when it does not.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/formats/data_file_header.h"
#include "engine/core/values/records_bitmap.h"
#include "engine/cursor/view/record_columns.h"
#include "engine/expr/exp_token.h"
#include "engine/expr/record_access.h"

namespace cairn {

struct TFilter;

// What the view needs from its cursor.
class RecordSource {
 public:
  virtual ~RecordSource() = default;
  // Record slots of the data file, and the records that exist (the header's count).
  virtual int32_t RecordSlots() = 0;
  virtual int32_t TotalRecords() = 0;
  // Record n of the data file (table layout); a read that finds the table changed is tried again.
  virtual std::span<const uint8_t> ReadRecord(int32_t n) = 0;
  // The same for a scan in ascending record order: the records after it may be read with it.
  virtual std::span<const uint8_t> ScanRecord(int32_t n) { return ReadRecord(n); }
  // The head of the deleted-record chain as the header holds it (each deleted record's link names
  // the next, 0 ends it); 0 where the source keeps no chain. A view that must drop the deleted
  // records reads only them through it where they are few, and the whole table where the chain
  // does not add up to the slots the header leaves uncounted.
  virtual int32_t FirstDeletedRecord() { return 0; }
  // The cursor's order walks VisibleRecords itself (physical order): the bitmaps are kept even
  // without an active filter, and a record the order reaches is taken as the bitmap shows it.
  virtual bool OrderWalksVisibleRecords() const = 0;
  virtual bool RangeActive() const = 0;
  // Sets the bit of every record whose key in the current index lies inside the range.
  virtual void CollectRangeRecords(TRecordsBitmap& bitmap) = 0;
  // Whether the record's key in the current index lies inside the range.
  virtual bool KeyInRange(std::span<const uint8_t> record) = 0;
  // Gives the table read lock back between batches of a long scan, so writers are not held up.
  virtual void PauseReadLock() = 0;
  // Batches of a long scan: the engine's TableMaxReadLockCount.
  virtual int32_t ReadLockBatches() const = 0;
  // Expression evaluation: a run's owner, the table's locale and the engine's custom functions (no
  // row, no reader); the owner named in column tokens; the table's field descriptors by number
  // (nullptr for none).
  virtual ExpEvalContext EvalContext() = 0;
  virtual ExpObject* Owner() = 0;
  virtual const FieldDescriptor* TableField(int16_t number) = 0;
  // The reader of BLOB values for filters that name BLOB columns (nullptr: such filters are refused).
  virtual BlobValueReader* BlobReader() { return nullptr; }
  // Raises the engine error with the cursor's names (and the message text where it has one).
  [[noreturn]] virtual void RaiseFilterError(uint16_t code, std::string_view message = {}) const = 0;
  // Builds the filter's bitmap from indexes where its rating allows (candidates: only the records
  // whose bit is set may stay set); false when the source leaves it to record-by-record evaluation.
  virtual bool BuildFilterBitmap(TFilter& /*filter*/, TRecordsBitmap& /*bitmap*/, bool /*candidates*/) { return false; }
};

// One filter of a cursor.
struct TFilter {
  std::string text;  // the filter text it was made from (empty for trees and callbacks)
  // The tree as checked, before preparing: UpdateFilter prepares it again with new parameter values.
  std::unique_ptr<TExpToken> source;
  bool no_partial_compare = false;
  bool case_insensitive = false;
  bool estimate = false;  // rated with estimates of the records and bytes each condition reads
  std::unique_ptr<TExpToken> expression;
  // A callback filter's test of one record (the table's layout) and its record number: true keeps
  // it; set for a callback filter (no expression then).
  std::function<bool(std::span<const uint8_t> record, int32_t number)> callback;
  RecordColumns columns;  // the expression's column tokens, filled in one pass per record
  TRecordsBitmap bitmap;
  bool active = false;
  // Placed after the ordinary filters and evaluated only on the records they keep.
  bool after_others = false;
  uint8_t optimisation_level = 0;  // 0 none, 1 partial, 2 full
  bool reordered = false;          // the AND chains were reordered when it was made
  bool IsCallback() const { return static_cast<bool>(callback); }
};

class CursorView {
 public:
  explicit CursorView(RecordSource& source) : source_(source) {}
  CursorView(const CursorView&) = delete;
  CursorView& operator=(const CursorView&) = delete;

  bool FiltersActive() const { return filters_active_; }
  // FiltersActive := an active filter exists or the order walks VisibleRecords.
  void UpdateFilteredFlag();
  int32_t FilteredCount() const { return filtered_count_; }
  // Every deleted record cleared (read out first where that was put off).
  const TRecordsBitmap& VisibleRecords() const;
  // n moved to the next (forward) or prior visible record; false (n undefined) where none is.
  // Reads only the records it passes while the deleted ones are not cleared yet.
  bool StepVisible(int32_t& n, bool forward) const;
  // The visible records after n in ascending order, as StepVisible forward would reach them one by
  // one, into records (at most its size), where that needs no reading: none while the deleted
  // records are not cleared yet. Returns how many.
  int32_t NextVisibleRecords(int32_t n, std::span<int32_t> records) const;
  // VisibleRecords as it stands, a set that may still hold deleted records: for hints only.
  const TRecordsBitmap& VisibleCandidates() const { return visible_; }
  const TRecordsBitmap& RangeRecords() const { return range_; }

  // RangeRecords sized to the slots and filled from the range.
  void BuildRangeBitmap();
  // VisibleRecords and FilteredCount from RangeRecords and the active filters' bitmaps.
  void CountFilteredRecords();
  // Clears the bit of every deleted record among the set bits.
  void ClearDeletedRecords(TRecordsBitmap& bitmap);
  // Re-tests record n (its image in record) against the range and every active filter, correcting
  // their bits; a deleted record is never visible. An order that walks VisibleRecords: true.
  bool IsRecordVisible(int32_t n, std::span<const uint8_t> record);
  // After this cursor wrote record n (its new image; a deleted record after a delete): the range
  // and filter bits of that record, VisibleRecords and FilteredCount follow it without a rebuild.
  void TakeInRecord(int32_t n, std::span<const uint8_t> record);
  // Rebuilds the bitmaps of every active filter, in list order (range, table or index changed).
  void RunAllFilters();

  // ---- Filters (at most 64). A new filter is inactive; one with after_others goes last, any
  // other before the first after-others filter.
  // Takes the tree, ready for evaluation; refuses (10051) a tree that reads an unknown column (or a
  // BLOB column when the source has no BLOB reader).
  TFilter& AddFilter(std::unique_ptr<TExpToken> expression, bool after_others);
  // Takes a filter made ready by the cursor (expression bound, rated) or a callback filter.
  TFilter& InsertFilter(std::unique_ptr<TFilter> filter);
  // Activates and builds (nullptr: every filter); 10050 for a filter that is not in the list. A
  // build that fails leaves the filters it was activating inactive and passes the error on.
  void ActivateFilter(TFilter* filter);
  // Clears the active flag (nullptr: every filter); the bitmaps stay; 10050 as above.
  void DeactivateFilter(TFilter* filter);
  // Rebuilds one active filter's bitmap (its constants were re-folded) and recounts.
  void RerunFilter(TFilter& filter);
  const std::vector<std::unique_ptr<TFilter>>& Filters() const { return filters_; }
  bool HasActiveCallbackFilter() const;
  // Frees the filter (nullptr: every filter) and updates the flag; 10050 for one not in the list.
  void DropFilter(TFilter* filter);
  bool HasFilters() const { return !filters_.empty(); }
  // Everything back to its state before the first open (Close).
  void Reset();

  // Per-record evaluation of node (a part of the filter's expression; nullptr: the whole filter,
  // its callback for a callback filter) over the bitmap's records: with candidates only the set
  // bits are visited, else every slot is set and visited. A deleted record, a FALSE or NULL answer,
  // and a record another user changed while it was evaluated (8708) clear the bit.
  void EvaluateRecords(TFilter& filter, const TExpToken* node, TRecordsBitmap& bitmap, bool candidates);

 private:
  enum class Mode : uint8_t { kAllRecords, kCandidates };
  void RunFilter(TFilter& filter);
  bool EvaluateRecord(TFilter& filter, const TExpToken* node, std::span<const uint8_t> record, int32_t n);
  // The one visibility rule: record n (its image in record) shows when it exists, its key lies in
  // the active range and every active filter keeps it. While the bitmaps are kept (FiltersActive)
  // the range's and each active filter's bit of the record follow their answers.
  bool Retest(int32_t n, std::span<const uint8_t> record);
  // Sized to the slots with every bit set.
  void SetAllSlots(TRecordsBitmap& bitmap);
  void CheckListed(const TFilter* filter) const;
  // VisibleRecords sized to the slots, its count kept (growing adds no set bit).
  void SizeVisible(int32_t slots);
  // Clears the bit of every record of the deleted-record chain; false (having cleared none) where
  // the chain is not worth walking or does not hold exactly the deleted records.
  // set_bits: the bitmap's set bits where the caller knows them, else -1.
  bool ClearDeletedChain(TRecordsBitmap& bitmap, int64_t set_bits);
  // Reads every record whose bit is set and clears the bits of the deleted ones.
  void ReadOutDeleted(TRecordsBitmap& bitmap) const;
  // Clears the deleted records from VisibleRecords where that was put off, and counts it again.
  void SettleDeleted() const;
  // Calls visit for each record of the scan; gives the read lock back between batches.
  template <class Visit>
  void Scan(const TRecordsBitmap& bitmap, Mode mode, Visit visit) const;

  RecordSource& source_;
  std::vector<std::unique_ptr<TFilter>> filters_;
  // Settled on first use (SettleDeleted), hence mutable with its counts.
  mutable TRecordsBitmap visible_;
  TRecordsBitmap range_;
  // The set bits of VisibleRecords, kept with every change of it so that a write need not count
  // them again (while deleted_unread_, the records that exist).
  mutable int32_t visible_count_ = 0;
  mutable int32_t filtered_count_ = 0;
  // VisibleRecords may still hold deleted records.
  mutable bool deleted_unread_ = false;
  bool filters_active_ = false;
};

}  // namespace cairn
