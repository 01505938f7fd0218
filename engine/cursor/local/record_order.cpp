// The record orders of the local cursor: physical order, index order and the filtered-key list.
#include "engine/cursor/local/record_order.h"

#include <algorithm>
#include <array>

#include "engine/core/values/buffer_bytes.h"

namespace cairn {

std::vector<uint8_t> RecordOrder::Bookmark() const {
  std::vector<uint8_t> bookmark(static_cast<size_t>(BookmarkSize()));
  WriteBookmark(bookmark);
  return bookmark;
}

// ---------------------------------------------------------------------------------------------
// Physical order

void PhysicalOrder::SetBounds(const Bounds& bounds) {
  bof_ = bounds.bof;
  eof_ = bounds.eof;
}

void PhysicalOrder::ClearPosition() {
  record_ = 0;
  bof_ = eof_ = true;
}

void PhysicalOrder::StandOn(int32_t n) {
  record_ = n;
  bof_ = eof_ = false;
}

void PhysicalOrder::GoToEnd(bool last) {
  int32_t n = last ? view_.VisibleCandidates().GetSize() + 1 : 0;
  if (!view_.StepVisible(n, !last)) {
    ClearPosition();
    return;
  }
  StandOn(n);
}

void PhysicalOrder::MoveBy(int32_t n) {
  const bool forward = n > 0;
  const int32_t steps = forward ? n : -n;
  int32_t position = record_;
  // A step at a time reads only the records it passes; a jump counts on every record settled.
  bool moved = false;
  if (steps == 1) {
    moved = view_.StepVisible(position, forward);
  } else {
    moved = forward ? view_.VisibleRecords().NextSetBit(position, steps)
                    : view_.VisibleRecords().PriorSetBit(position, steps);
  }
  if (moved) {
    record_ = position;
  } else {
    eof_ = forward;
    bof_ = !forward;
  }
}

int32_t PhysicalOrder::NextRecords(std::span<int32_t> records) const {
  if (bof_ || eof_ || record_ == 0) return 0;
  return view_.NextVisibleRecords(record_, records);
}

void PhysicalOrder::Refind(std::span<const uint8_t> /*record*/) {
  // The place is the record number: the record there, or the nearest visible one after it, or
  // before it.
  int32_t n = std::max(record_, 1) - 1;
  if (view_.StepVisible(n, true) || (n = record_, view_.StepVisible(n, false))) {
    record_ = n;
  } else {
    ClearPosition();
  }
}

bool PhysicalOrder::SeekRecordNumber(int32_t n) {
  int32_t position = 0;
  if (n >= 1 && view_.VisibleRecords().NextSetBit(position, n)) StandOn(position);
  return false;
}

void PhysicalOrder::Appended(int32_t slot) { StandOn(slot); }

void PhysicalOrder::WriteBookmark(std::span<uint8_t> destination) const {
  std::array<uint8_t, 4> bookmark{};
  bytes::PutI32(bookmark, 0, record_);
  std::copy_n(bookmark.begin(), std::min(destination.size(), bookmark.size()), destination.begin());
}

std::vector<uint8_t> PhysicalOrder::BookmarkOf(std::span<const uint8_t> /*record*/, int32_t number) const {
  std::vector<uint8_t> bookmark(4);
  bytes::PutI32(bookmark, 0, number);
  return bookmark;
}

void PhysicalOrder::SeekBookmark(std::span<const uint8_t> bookmark) {
  int32_t n = bytes::GetI32(bookmark, 0);
  if (n == 0) return;
  n = std::clamp(n, 1, std::max(view_.VisibleCandidates().GetSize(), 1));
  int32_t at = n - 1;
  if (view_.StepVisible(at, true) || (at = n + 1, view_.StepVisible(at, false))) {
    StandOn(at);
  } else {
    ClearPosition();
  }
}

int PhysicalOrder::CompareBookmarks(std::span<const uint8_t> a, std::span<const uint8_t> b) const {
  const int32_t x = bytes::GetI32(a, 0);
  const int32_t y = bytes::GetI32(b, 0);
  return (x > y) - (x < y);
}

int32_t PhysicalOrder::ReadAheadCount(int32_t count, bool forward) const {
  // A hint: a deleted record not yet cleared is read ahead with the others.
  const TRecordsBitmap& visible = view_.VisibleCandidates();
  const int32_t bridge = count / 4 + 2;
  int32_t result = 1;
  int32_t position = record_;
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
  return result;
}

// ---------------------------------------------------------------------------------------------
// Index order

IndexOrder::IndexOrder(LocalTable& table, uint8_t number, const CharOrder& collation, const CursorView& view)
    : view_(view), number_(number) {
  const IndexDescriptor& descriptor = table.IndexDescriptorAt(number);
  name_ = descriptor.Name();
  index_ = std::make_unique<IndexTree>(table, number, descriptor, collation);
}

void IndexOrder::ViewChanged() {
  // The tree skips invisible records only while filtered.
  Tree().SetVisibleRecords(view_.FiltersActive() ? &view_.VisibleRecords() : nullptr);
}

void IndexOrder::SetBounds(const Bounds& bounds) {
  Tree().SetBof(bounds.bof);
  Tree().SetEof(bounds.eof);
}

void IndexOrder::GoToEnd(bool last) {
  if (last) {
    Tree().SeekRangeLast();
  } else {
    Tree().SeekRangeFirst();
  }
}

void IndexOrder::MoveBy(int32_t n) {
  TreeCursor& tree = Tree();
  if (!tree.HasPosition()) {
    ClearPosition();
    return;
  }
  const bool forward = n > 0;
  const int32_t steps = forward ? n : -n;
  for (int32_t i = 0; i < steps; ++i) {
    const bool moved = forward ? tree.StepNextVisibleInRange() : tree.StepPriorVisibleInRange();
    if (moved) continue;
    // Nothing more that way: stay on the last entry that qualifies and flag the end; when the entry
    // stood on no longer qualifies, the nearest one the other way.
    if (!tree.CurrentEntryQualifies()) {
      const bool back = forward ? tree.StepPriorVisibleInRange() : tree.StepNextVisibleInRange();
      if (!back) {
        ClearPosition();
        return;
      }
    }
    SetBounds({.bof = !forward, .eof = forward});
    return;
  }
  SetBounds({});
}

void IndexOrder::Refind(std::span<const uint8_t> record) {
  // Once per write and per change another process made: the key is built on the stack.
  KeyBuffer key;
  Key().BuildKey(record, key.data());
  RefindKey({key.data(), Key().KeyLength()});
}

void IndexOrder::RefindKey(std::span<const uint8_t> key) {
  Tree().SeekKey(key.data(), {.nearest = true, .keep_bounds = true});
}

bool IndexOrder::SeekRecordNumber(int32_t n) {
  Tree().SeekRecordNumber(n);
  return true;
}

void IndexOrder::WriteBookmark(std::span<uint8_t> destination) const {
  const size_t size = std::min(destination.size(), static_cast<size_t>(Key().KeyLength()));
  if (Tree().HasPosition()) {
    std::copy_n(Tree().GetCurrentKey(), size, destination.begin());
  } else {
    std::fill_n(destination.begin(), size, uint8_t{0});
  }
}

std::vector<uint8_t> IndexOrder::BookmarkOf(std::span<const uint8_t> record, int32_t /*number*/) const {
  std::vector<uint8_t> key(Key().KeyLength());
  Key().BuildKey(record, key.data());
  return key;
}

void IndexOrder::SeekBookmark(std::span<const uint8_t> bookmark) { Tree().SeekKey(bookmark.data(), {.nearest = true}); }

int IndexOrder::CompareBookmarks(std::span<const uint8_t> a, std::span<const uint8_t> b) const {
  return Key().CompareKeys(a.data(), b.data());
}

int32_t IndexOrder::ReadAheadCount(int32_t count, bool forward) const {
  if (!Tree().HasPosition()) return 1;
  return std::clamp(Tree().CountConsecutiveRecords(count, forward), 1, count);
}

void IndexOrder::UpcomingRecords(int32_t limit, bool forward, std::vector<int32_t>& records) const {
  Tree().UpcomingRecords(limit, forward, records);
}

bool IndexOrder::KeyInRange(std::span<const uint8_t> record) const {
  // Asked for every record a range walk reaches: the key is built on the stack.
  KeyBuffer built;
  Key().BuildKey(record, built.data());
  return Key().CompareKeys(built.data(), Tree().RangeStartKey()) >= 0 &&
         Key().CompareKeys(built.data(), Tree().RangeEndKey()) <= 0;
}

bool IndexOrder::CurrentKeyMatches(const uint8_t* key) const {
  return Tree().HasPosition() && Key().CompareKeys(Tree().GetCurrentKey(), key) == 0;
}

// ---------------------------------------------------------------------------------------------
// The filtered-key list

FilteredKeyOrder::FilteredKeyOrder(IndexOrder&& index, std::vector<FilteredKey> keys)
    : IndexOrder(std::move(index)), keys_(std::move(keys)) {}

bool FilteredKeyOrder::KeyLess(const FilteredKey& a, const FilteredKey& b) const {
  return Key().CompareKeys(a.key.data(), b.key.data()) < 0;
}

bool FilteredKeyOrder::Serves() const { return View().FiltersActive() && !keys_.empty(); }

size_t FilteredKeyOrder::ListedPosition(bool& exact) const {
  const IndexKey& key = Key();
  const uint8_t* current = Tree().GetCurrentKey();
  const auto at = std::lower_bound(
      keys_.begin(), keys_.end(), current,
      [&](const FilteredKey& entry, const uint8_t* wanted) { return key.CompareKeys(entry.key.data(), wanted) < 0; });
  exact = at != keys_.end() && key.CompareKeys(at->key.data(), current) == 0;
  return static_cast<size_t>(at - keys_.begin());
}

bool FilteredKeyOrder::SeekListedKey(size_t position) {
  if (!Tree().SeekKey(keys_[position].key.data())) {
    ClearPosition();
    return false;
  }
  SetBounds({});
  return true;
}

void FilteredKeyOrder::SeekListedRecordNumber(int32_t n) {
  // The list is in index order, so the entries' numbers in the whole index ascend: the first
  // entry whose number is not below n, found by seeking the probed keys.
  size_t low = 0;
  size_t high = keys_.size();
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (!SeekListedKey(middle)) return;
    const int32_t number = Tree().GetRecordNumber();
    if (number == n) return;
    if (number < n) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  const bool past_end = low == keys_.size();
  if (!SeekListedKey(past_end ? low - 1 : low)) return;
  if (past_end) SetBounds({.eof = true});
  if (n < 1) SetBounds({.bof = true});
}

void FilteredKeyOrder::GoToEnd(bool last) {
  if (!Serves()) {
    IndexOrder::GoToEnd(last);
    return;
  }
  SeekListedKey(last ? keys_.size() - 1 : 0);
}

void FilteredKeyOrder::MoveBy(int32_t n) {
  if (!Serves() || !Tree().HasPosition()) {
    IndexOrder::MoveBy(n);
    return;
  }
  const bool forward = n > 0;
  const int64_t steps = forward ? n : -static_cast<int64_t>(n);
  bool exact = false;
  const auto at = static_cast<int64_t>(ListedPosition(exact));
  const auto last = static_cast<int64_t>(keys_.size()) - 1;
  // From a key the list does not hold, the first step forward reaches the entry above it.
  const int64_t wanted = forward ? at + steps - (exact ? 0 : 1) : at - steps;
  const int64_t target = std::clamp<int64_t>(wanted, 0, last);
  if (!SeekListedKey(static_cast<size_t>(target))) return;
  // Clamped: nothing more that way.
  if (target != wanted) SetBounds({.bof = !forward, .eof = forward});
}

bool FilteredKeyOrder::SeekRecordNumber(int32_t n) {
  if (!Serves()) return IndexOrder::SeekRecordNumber(n);
  SeekListedRecordNumber(n);
  return true;
}

void FilteredKeyOrder::UpcomingRecords(int32_t limit, bool forward, std::vector<int32_t>& records) const {
  if (!Serves() || !Tree().HasPosition()) {
    IndexOrder::UpcomingRecords(limit, forward, records);
    return;
  }
  records.clear();
  bool exact = false;
  const size_t at = ListedPosition(exact);
  if (forward) {
    // From a key the list does not hold, the entry at its place is the next one.
    for (size_t i = exact ? at + 1 : at; i < keys_.size() && static_cast<int32_t>(records.size()) < limit; ++i)
      records.push_back(keys_[i].record);
  } else {
    for (size_t i = at; i > 0 && static_cast<int32_t>(records.size()) < limit; --i)
      records.push_back(keys_[i - 1].record);
  }
}

void FilteredKeyOrder::RecordWritten(int32_t n, std::span<const uint8_t> record) {
  std::erase_if(keys_, [&](const FilteredKey& entry) { return entry.record == n; });
  if (record[record_layout::kStatus] != record_layout::kLive || !View().VisibleRecords().GetBit(n)) return;
  FilteredKey entry{BookmarkOf(record, n), n};
  const auto place = std::lower_bound(keys_.begin(), keys_.end(), entry,
                                      [&](const FilteredKey& a, const FilteredKey& b) { return KeyLess(a, b); });
  keys_.insert(place, std::move(entry));
}

void FilteredKeyOrder::RecordLeft(int32_t n) {
  std::erase_if(keys_, [&](const FilteredKey& entry) { return entry.record == n; });
}

}  // namespace cairn
