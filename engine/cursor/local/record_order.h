// The orders in which a local cursor walks the records of its table, and its position in one.
//
//   PhysicalOrder     record slot order (index 255): the position is a record number, and the
//                     order walks the view's VisibleRecords (every record that exists, and with
//                     filters those they keep)
//   IndexOrder        the order of an index: its key definition and the cursor's B+-tree walk on
//                     it (TreeCursor), which holds the position and the range
//   FilteredKeyOrder  an index order whose filters keep few records: the keys of the visible
//                     records in index order (the filtered-key list); while filters are active and
//                     the list holds entries, moves, ends and record numbers go from entry to entry
//                     and seek each key exactly, instead of stepping over every entry the filters
//                     hide; otherwise it moves as its index order does
// The cursor holds one order and asks it where it stands; it reads the record stood on, re-tests
// it against the view and settles (cursor_navigation.cpp). An order moves only among the records it
// holds; whether a record qualifies is the view's to say.
//
// The list's position is that of the tree's current key, found by binary search, so every other
// way of moving (searches, bookmarks, writes) keeps it without further bookkeeping.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/database/local_table.h"
#include "engine/cursor/interface/data_cursor.h"
#include "engine/cursor/tree/index_key.h"
#include "engine/cursor/tree/index_tree.h"
#include "engine/cursor/view/cursor_view.h"

namespace cairn {

class IndexOrder;
class PhysicalOrder;

// One entry of the filtered-key list: a visible record's key in the list's index.
struct FilteredKey {
  std::vector<uint8_t> key;
  int32_t record = 0;
};

// Whether a position stands before the first record of its order (BOF) or after the last (EOF).
struct Bounds {
  bool bof = false;
  bool eof = false;
};

// The index number of a cursor that has chosen no order (a repair opens on none).
constexpr uint8_t kNoOrder = 128;

class RecordOrder {
 public:
  virtual ~RecordOrder() = default;

  // The index (kPhysicalOrder for physical order) and its name (empty in physical order and for
  // the default primary index).
  virtual uint8_t IndexNumber() const = 0;
  virtual const std::string& IndexName() const = 0;
  // The index order behind it, for what only an index has (keys, searches, ranges); nullptr in
  // physical order.
  virtual IndexOrder* Index() { return nullptr; }
  virtual const IndexOrder* Index() const { return nullptr; }
  // Physical order, for its walk in runs; nullptr in the orders of an index.
  virtual PhysicalOrder* Physical() { return nullptr; }
  // The order walks the view's VisibleRecords itself (CursorView: RecordSource).
  virtual bool WalksVisibleRecords() const { return false; }
  // After the view's filtered flag may have changed.
  virtual void ViewChanged() {}

  // ---- Position.
  virtual bool Bof() const = 0;
  virtual bool Eof() const = 0;
  virtual void SetBounds(const Bounds& bounds) = 0;
  // No position: BOF and EOF set.
  virtual void ClearPosition() = 0;
  // The physical number of the record stood on; 0 without one.
  virtual int32_t Record() const = 0;
  // Its number in the order, range relative; 0 where the order numbers none (physical order).
  virtual int32_t RecordNumber() const = 0;
  // The records the order holds without filters (the range applied).
  virtual int32_t RecordCount() const = 0;

  // ---- Moves, where the order holds records (the cursor re-tests what they reach).
  // The first (last) record; no position when there is none.
  virtual void GoToEnd(bool last) = 0;
  // n records on (back when negative); at the end of the order the last record one can stand on,
  // with EOF (BOF) set.
  virtual void MoveBy(int32_t n) = 0;
  // After the table or the view changed: the position again, near the cursor's record (its image).
  virtual void Refind(std::span<const uint8_t> record) = 0;
  // Record n of the order (below 1 the first with BOF, past the count the last with EOF); false
  // when the order numbers no records (physical order: the n-th visible record instead).
  virtual bool SeekRecordNumber(int32_t n) = 0;
  // A record this cursor appended at slot: an order that keeps its place by record number stands
  // on it.
  virtual void Appended(int32_t /*slot*/) {}

  // ---- Bookmarks: the record number (4 bytes, physical order) or the key of the record.
  virtual int32_t BookmarkSize() const = 0;
  // The current position's (zeros without one), into the leading bytes of destination (at most
  // BookmarkSize; the rest stays as it is), without allocating.
  virtual void WriteBookmark(std::span<uint8_t> destination) const = 0;
  std::vector<uint8_t> Bookmark() const;
  // That of a record (its image in the table's layout, its physical number).
  virtual std::vector<uint8_t> BookmarkOf(std::span<const uint8_t> record, int32_t number) const = 0;
  // On the bookmark's record, or the nearest one after it.
  virtual void SeekBookmark(std::span<const uint8_t> bookmark) = 0;
  virtual int CompareBookmarks(std::span<const uint8_t> a, std::span<const uint8_t> b) const = 0;

  // ---- Range and read-ahead.
  virtual bool RangeActive() const { return false; }
  // The range's positions afresh (the table changed).
  virtual void CalcRange() {}
  // Records worth reading ahead from the current one (count > 1): 1 to count.
  virtual int32_t ReadAheadCount(int32_t count, bool forward) const = 0;
  // The records a walk from the current one reaches next (forward or back), in the order it
  // reaches them, at most limit, into records (cleared first), as far as the order knows them
  // without reading; none where the walk reads runs of neighbours instead (physical order).
  virtual void UpcomingRecords(int32_t /*limit*/, bool /*forward*/, std::vector<int32_t>& records) const {
    records.clear();
  }

  // The record distance places on from the current one that a walk would read, where the order
  // knows it without reading (0 where it does not): a hint for prefetching, which may be wrong.
  virtual int32_t RecordAhead(bool /*forward*/, int32_t /*distance*/) const { return 0; }

  // ---- The filtered-key list (kept by FilteredKeyOrder only; nullptr elsewhere).
  virtual const std::vector<FilteredKey>* FilteredKeys() const { return nullptr; }
  // After this cursor wrote record n (its image now; deleted: its entry goes).
  virtual void RecordWritten(int32_t /*n*/, std::span<const uint8_t> /*record*/) {}
  // Record n no longer qualifies.
  virtual void RecordLeft(int32_t /*n*/) {}
};

class PhysicalOrder final : public RecordOrder {
 public:
  explicit PhysicalOrder(const CursorView& view) : view_(view) {}

  uint8_t IndexNumber() const override { return kPhysicalOrder; }
  const std::string& IndexName() const override { return name_; }
  PhysicalOrder* Physical() override { return this; }
  bool WalksVisibleRecords() const override { return true; }

  bool Bof() const override { return bof_; }
  bool Eof() const override { return eof_; }
  void SetBounds(const Bounds& bounds) override;
  void ClearPosition() override;
  int32_t Record() const override { return record_; }
  int32_t RecordNumber() const override { return 0; }
  int32_t RecordCount() const override { return view_.FilteredCount(); }

  void GoToEnd(bool last) override;
  void MoveBy(int32_t n) override;
  void Refind(std::span<const uint8_t> record) override;
  bool SeekRecordNumber(int32_t n) override;
  void Appended(int32_t slot) override;

  int32_t BookmarkSize() const override { return 4; }
  void WriteBookmark(std::span<uint8_t> destination) const override;
  std::vector<uint8_t> BookmarkOf(std::span<const uint8_t> record, int32_t number) const override;
  void SeekBookmark(std::span<const uint8_t> bookmark) override;
  int CompareBookmarks(std::span<const uint8_t> a, std::span<const uint8_t> b) const override;

  // Visible records one after another; a short run of invisible ones is read over.
  int32_t ReadAheadCount(int32_t count, bool forward) const override;

  // A walk in runs: the records single steps forward would stand on next, where the view knows
  // them without reading (CursorView::NextVisibleRecords); none at either end. Moves nothing.
  int32_t NextRecords(std::span<int32_t> records) const;
  // On record n, which NextRecords gave, as the steps to it would leave the order.
  void StandOn(int32_t n);

 private:
  const CursorView& view_;
  const std::string name_;
  int32_t record_ = 0;
  bool bof_ = true;
  bool eof_ = true;
};

class IndexOrder : public RecordOrder {
 public:
  // An index of the table (0 the primary, 1.. the secondary ones, 31 the full-text index) the
  // caller has checked exists.
  IndexOrder(LocalTable& table, uint8_t number, const CharOrder& collation, const CursorView& view);
  IndexOrder(IndexOrder&&) = default;

  uint8_t IndexNumber() const override { return number_; }
  const std::string& IndexName() const override { return name_; }
  IndexOrder* Index() override { return this; }
  const IndexOrder* Index() const override { return this; }
  void ViewChanged() override;
  const IndexKey& Key() const { return index_->Key(); }
  TreeCursor& Tree() const { return index_->Tree(); }

  bool Bof() const override { return Tree().Bof(); }
  bool Eof() const override { return Tree().Eof(); }
  void SetBounds(const Bounds& bounds) override;
  void ClearPosition() override { Tree().ClearPosition(); }
  int32_t Record() const override { return Tree().HasPosition() ? Tree().GetCurrentRecord() : 0; }
  int32_t RecordNumber() const override { return Tree().GetRecordNumber(); }
  int32_t RecordCount() const override { return Tree().GetRecordCount(); }

  void GoToEnd(bool last) override;
  void MoveBy(int32_t n) override;
  void Refind(std::span<const uint8_t> record) override;
  // Refind by the key of the record the cursor stood on (its bookmark) instead of its image.
  void RefindKey(std::span<const uint8_t> key);
  bool SeekRecordNumber(int32_t n) override;

  int32_t BookmarkSize() const override { return Key().KeyLength(); }
  void WriteBookmark(std::span<uint8_t> destination) const override;
  std::vector<uint8_t> BookmarkOf(std::span<const uint8_t> record, int32_t number) const override;
  void SeekBookmark(std::span<const uint8_t> bookmark) override;
  int CompareBookmarks(std::span<const uint8_t> a, std::span<const uint8_t> b) const override;

  bool RangeActive() const override { return Tree().RangeActive(); }
  void CalcRange() override { Tree().CalcRangePositions(); }
  // Consecutive record numbers in the current leaf.
  int32_t ReadAheadCount(int32_t count, bool forward) const override;
  // The records of the next entries that qualify for the walk, along the index's leaves.
  void UpcomingRecords(int32_t limit, bool forward, std::vector<int32_t>& records) const override;
  // The neighbour entries in the current leaf.
  int32_t RecordAhead(bool forward, int32_t distance) const override {
    return Tree().NeighbourRecord(forward, distance);
  }
  // Whether the record's key lies inside the range.
  bool KeyInRange(std::span<const uint8_t> record) const;
  // Whether the current entry's key equals the key.
  bool CurrentKeyMatches(const uint8_t* key) const;

 protected:
  const CursorView& View() const { return view_; }

 private:
  const CursorView& view_;
  uint8_t number_;
  std::string name_;
  // Held apart so that the tree's reference to the key survives a move of the order.
  std::unique_ptr<IndexTree> index_;
};

class FilteredKeyOrder final : public IndexOrder {
 public:
  // The index order goes on with the list (sorted in its index order).
  FilteredKeyOrder(IndexOrder&& index, std::vector<FilteredKey> keys);

  const std::vector<FilteredKey>* FilteredKeys() const override { return &keys_; }

  void GoToEnd(bool last) override;
  void MoveBy(int32_t n) override;
  bool SeekRecordNumber(int32_t n) override;
  void RecordWritten(int32_t n, std::span<const uint8_t> record) override;
  void RecordLeft(int32_t n) override;
  // The records of the next entries of the list.
  void UpcomingRecords(int32_t limit, bool forward, std::vector<int32_t>& records) const override;

 private:
  // Filters are active and the list holds entries: moves go through it.
  bool Serves() const;
  // The list position of the first entry not below the tree's current key (which must exist);
  // exact when that entry is the current key.
  size_t ListedPosition(bool& exact) const;
  // Positions exactly on the list entry (BOF and EOF cleared); false, with no position, when the
  // index no longer holds it as a visible entry.
  bool SeekListedKey(size_t position);
  // Record n (its number in the whole index) through the list: that record, else the next listed
  // one, else the last with EOF; below 1 the first with BOF.
  void SeekListedRecordNumber(int32_t n);
  bool KeyLess(const FilteredKey& a, const FilteredKey& b) const;

  std::vector<FilteredKey> keys_;
};

}  // namespace cairn
